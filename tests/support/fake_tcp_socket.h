#pragma once

#include "components/tcp_socket.h"
#include "support/failure_script.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace wavepost {

// The members of the socket that a test can make fail; state() fails only for calls through state().
enum class SocketOp { State, SetRemoteHost, SetRemotePort, Connect, Close, SendData, GetData };

// A TCP socket for tests: records what the program did, lets the test set state() and fire each event,
// and throws on request. Nothing happens by itself: connect() only records, fireConnect() completes it.
//
//   FakeTcpSocket socket;
//   socket.fireConnect();                       // state() 7, onConnect
//   socket.fireDataArrival(QByteArray(...));    // queued for getData(), onDataArrival(total waiting)
//   socket.failOn(SocketOp::SendData, "Not connected");
//   ... socket.sent, socket.calls, socket.connectCount ...
//
// Events can also wait in a queue, as the real component's do between the system's report and their
// delivery: queueError(...) leaves state() alone (or set `socketState` yourself to play a component that ran
// ahead), a handler or tick runs, then deliverQueued() sets each event's state() and calls its handler.
// close() and connect() drop what is queued, as the real component does.
class FakeTcpSocket : public TcpSocket, public FailureScript<SocketOp>
{
public:
    // Public state, read and set by tests directly.
    qint16 socketState = Closed;
    QString remoteHost;
    qint32 remotePort = 0;
    QByteArray incoming;      // received, not yet read by getData()
    QByteArray sent;          // everything passed to sendData(), in order
    QList<QByteArray> sends;  // each sendData() call's bytes
    QStringList calls;        // member names in call order, e.g. "connect", "sendData"
    int connectCount = 0;
    int closeCount = 0;
    qint64 unsent = 0;        // what bytesToSend() reports
    qint64 discarded = 0;     // what bytesDiscarded() reports
    // When false, sendData() records without checking state() (for tests that do not care).
    bool sendRequiresConnected = true;

    // Events, as the real socket delivers them. Each sets state() first, then calls the handler if any.
    void fireConnect()
    {
        queueConnect();
        deliverQueued();
    }
    void fireClose()
    {
        queueClose();
        deliverQueued();
    }
    void fireDataArrival(const QByteArray &bytes)
    {
        queueDataArrival(bytes);
        deliverQueued();
    }
    void fireError(qint16 number, const QString &description)
    {
        queueError(number, description);
        deliverQueued();
    }

    // The same events, queued and not yet delivered; state() is left as it is until deliverQueued().
    void queueConnect()
    {
        m_queued.push_back([this] {
            socketState = Connected;
            if (events().onConnect)
                events().onConnect();
        });
    }
    void queueClose()
    {
        m_queued.push_back([this] {
            socketState = Closing;
            if (events().onClose)
                events().onClose();
        });
    }
    // The bytes are waiting for getData() at once, as with the real socket; the event comes later.
    void queueDataArrival(const QByteArray &bytes)
    {
        incoming += bytes;
        m_queued.push_back([this] {
            if (events().onDataArrival)
                events().onDataArrival(qint32(incoming.size()));
        });
    }
    void queueError(qint16 number, const QString &description)
    {
        m_queued.push_back([this, number, description] {
            if (number != WouldBlock)
                socketState = Error;
            if (events().onError)
                events().onError(number, description);
        });
    }
    int queuedEvents() const { return int(m_queued.size()); }
    // Delivers the queued events in order; one that a handler's close() or connect() dropped is not delivered.
    void deliverQueued()
    {
        while (!m_queued.isEmpty()) {
            const std::function<void()> event = m_queued.takeFirst();
            event();
        }
    }

    qint16 state() const override
    {
        const_cast<FakeTcpSocket *>(this)->check(SocketOp::State);
        return socketState;
    }

    void setRemoteHost(const QString &host) override
    {
        record(QStringLiteral("setRemoteHost(%1)").arg(host), SocketOp::SetRemoteHost);
        remoteHost = host;
    }
    void setRemotePort(qint32 port) override
    {
        record(QStringLiteral("setRemotePort(%1)").arg(port), SocketOp::SetRemotePort);
        remotePort = port;
    }

    void connect() override
    {
        record(QStringLiteral("connect"), SocketOp::Connect);
        ++connectCount;
        m_queued.clear();
        socketState = Connecting;
    }
    void close() override
    {
        record(QStringLiteral("close"), SocketOp::Close);
        ++closeCount;
        m_queued.clear();
        socketState = Closed;
        incoming.clear();
    }
    void sendData(const QByteArray &bytes) override
    {
        record(QStringLiteral("sendData"), SocketOp::SendData);
        if (sendRequiresConnected && socketState != Connected)
            throw ComponentError(
                QStringLiteral("Wrong protocol or connection state for the requested transaction or request"));
        sent += bytes;
        sends << bytes;
    }
    qint64 bytesToSend() const override { return unsent; }
    qint64 bytesDiscarded() const override { return discarded; }
    using TcpSocket::getData;
    QByteArray getData(qint64 maxBytes) override
    {
        record(QStringLiteral("getData"), SocketOp::GetData);
        QByteArray out;
        if (maxBytes < 0 || maxBytes >= incoming.size()) {
            out.swap(incoming);
        } else {
            out = incoming.left(maxBytes);
            incoming.remove(0, maxBytes);
        }
        return out;
    }

private:
    void record(const QString &call, SocketOp operation)
    {
        calls << call;
        check(operation);
    }

    QList<std::function<void()>> m_queued;
};

} // namespace wavepost
