#pragma once

#include "components/tcp_socket.h"

#include <QHash>
#include <QStringList>

namespace wavepost {

// A TCP socket for tests: records what the program did, lets the test set State and fire each event,
// and throws on request. Nothing happens by itself: Connect() only records, fireConnect() completes it.
//
//   FakeTcpSocket socket;
//   socket.fireConnect();                       // State 7, onConnect
//   socket.fireDataArrival(QByteArray(...));    // queued for GetData, onDataArrival(total waiting)
//   socket.failOn("SendData", "Not connected");
//   ... socket.sent, socket.calls, socket.connectCount ...
class FakeTcpSocket : public TcpSocket
{
public:
    // Public state, read and set by tests directly.
    qint16 state = Closed;
    QString remoteHost;
    qint32 remotePort = 0;
    QByteArray incoming;      // received, not yet read by GetData()
    QByteArray sent;          // everything passed to SendData(), in order
    QList<QByteArray> sends;  // each SendData() call's bytes
    QStringList calls;        // member names in call order, e.g. "Connect", "SendData"
    int connectCount = 0;
    int closeCount = 0;
    // When false, SendData records without checking State (for tests that do not care).
    bool sendRequiresConnected = true;

    // The next `times` calls of `member` ("Connect", "Close", "SendData", "GetData", "setRemoteHost",
    // "setRemotePort", "State"; -1 = every call) throw ComponentError(description) before doing anything.
    // "State" failures apply to calls through State() only.
    void failOn(const QString &member, const QString &description, int times = -1)
    {
        m_failures.insert(member, Failure{description, times});
    }
    void clearFailure(const QString &member) { m_failures.remove(member); }
    void clearFailures() { m_failures.clear(); }

    // Events, as the real socket delivers them. Each sets State first, then calls the handler if any.
    void fireConnect()
    {
        state = Connected;
        if (events().onConnect)
            events().onConnect();
    }
    void fireClose()
    {
        state = Closing;
        if (events().onClose)
            events().onClose();
    }
    void fireDataArrival(const QByteArray &bytes)
    {
        incoming += bytes;
        if (events().onDataArrival)
            events().onDataArrival(qint32(incoming.size()));
    }
    void fireError(qint16 number, const QString &description)
    {
        state = Error;
        if (events().onError)
            events().onError(number, description);
    }

    qint16 State() const override
    {
        const_cast<FakeTcpSocket *>(this)->check("State");
        return state;
    }

    void setRemoteHost(const QString &host) override
    {
        record(QStringLiteral("setRemoteHost(%1)").arg(host), "setRemoteHost");
        remoteHost = host;
    }
    void setRemotePort(qint32 port) override
    {
        record(QStringLiteral("setRemotePort(%1)").arg(port), "setRemotePort");
        remotePort = port;
    }

    void Connect() override
    {
        record(QStringLiteral("Connect"), "Connect");
        ++connectCount;
        state = Connecting;
    }
    void Close() override
    {
        record(QStringLiteral("Close"), "Close");
        ++closeCount;
        state = Closed;
        incoming.clear();
    }
    void SendData(const QByteArray &bytes) override
    {
        record(QStringLiteral("SendData"), "SendData");
        if (sendRequiresConnected && state != Connected)
            throw ComponentError(
                QStringLiteral("Wrong protocol or connection state for the requested transaction or request"));
        sent += bytes;
        sends << bytes;
    }
    QByteArray GetData() override
    {
        record(QStringLiteral("GetData"), "GetData");
        QByteArray out;
        out.swap(incoming);
        return out;
    }

private:
    struct Failure
    {
        QString description;
        int times = -1;
    };

    void record(const QString &call, const char *member)
    {
        calls << call;
        check(member);
    }

    void check(const char *member)
    {
        auto it = m_failures.find(QString::fromLatin1(member));
        if (it == m_failures.end())
            return;
        const QString description = it->description;
        if (it->times > 0 && --it->times == 0)
            m_failures.erase(it);
        throw ComponentError(description);
    }

    QHash<QString, Failure> m_failures;
};

} // namespace wavepost
