#pragma once

#include "components/tcp_socket.h"

#include <QTcpSocket>
#include <QTimer>

#include <optional>

namespace wavepost {

// The TCP socket component over QTcpSocket, with TCP_NODELAY on every connection.
//
// state() follows a connection's whole life: Closed, ResolvingHost, Connecting, Connected, Closing once
// the peer closed, Error after an error; it stays Closing or Error until close(), which makes it Closed at
// once. Events are delivered from the event loop, never from inside a call, so a handler may call close()
// or connect() freely. Connected, Closing and Error are taken on when their event is delivered, not when
// the system reports them: what the system reported since waits in the event queue, and state() does not
// run ahead of it.
// DataArrival skips the queue when nothing of its connection waits there and no handler is running: it
// is then delivered in the turn in which the bytes came, which is where a queued one would stand first.
// close() and connect() drop every event not yet delivered, and nothing they do themselves ever raises one.
// A would-block error changes no state. Errors map onto TcpSocket::ErrorNumber in errorNumber().
class QtTcpSocket : public TcpSocket
{
public:
    static constexpr int kDefaultConnectTimeoutMs = 20000;

    QtTcpSocket();
    ~QtTcpSocket() override;

    QtTcpSocket(const QtTcpSocket &) = delete;
    QtTcpSocket &operator=(const QtTcpSocket &) = delete;

    static qint16 errorNumber(QAbstractSocket::SocketError error, bool wasConnected);

    // How long a connect may stay unanswered before it fails with TimedOut.
    void setConnectTimeout(int ms) { m_connectTimer.setInterval(ms); }

    // The system's socket of the current connection, -1 when there is none.
    qintptr socketDescriptor() const { return m_socket.socketDescriptor(); }

    qint16 state() const override { return m_state; }
    void setRemoteHost(const QString &host) override { m_remoteHost = host; }
    void setRemotePort(qint32 port) override { m_remotePort = port; }
    void connect() override;
    void close() override;
    void sendData(const QByteArray &bytes) override;
    qint64 bytesToSend() const override;
    qint64 bytesDiscarded() const override;
    using TcpSocket::getData;
    QByteArray getData(qint64 maxBytes) override;

    // The Qt socket underneath, so that tests can play a system report the network cannot be made to
    // give on demand (a would-block error).
    QTcpSocket &qtSocket() { return m_socket; }

private:
    // Queues an event for the current connection; `state` is taken on when it is delivered (none: no
    // change). After a connection-ending event nothing more is queued until close() or connect().
    template <typename Fn>
    void post(std::optional<StateNumber> state, bool ending, Fn fn);
    void onStateChanged(QAbstractSocket::SocketState state);
    void onConnected();
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);
    void onDisconnected();
    void onConnectTimeout();
    // Hands the waiting bytes to the DataArrival handler, if there are any.
    void deliverDataArrival();
    void abortQuietly();
    // A new connection's events from here on; everything queued before is dropped.
    void startGeneration();

    QTcpSocket m_socket;
    QTimer m_connectTimer;
    QString m_remoteHost;
    qint32 m_remotePort = 0;
    qint16 m_state = Closed;
    // Bumped by close() and connect(): an event posted for an earlier connection is not delivered.
    quint64 m_generation = 0;
    bool m_dataArrivalPosted = false;
    // Events of the current connection posted and not yet delivered.
    int m_queued = 0;
    // Handlers of this socket running now (more than one when a handler's modal loop delivers another).
    int m_delivering = 0;
    // The system's view, ahead of state() while an event waits: the connection stands, or has ended.
    bool m_linkUp = false;
    bool m_endingPosted = false;
    // Every byte passed to sendData(), and those the system has taken: the rest is queued or was
    // discarded, wherever Qt let it go.
    qint64 m_handed = 0;
    qint64 m_written = 0;
};

} // namespace wavepost
