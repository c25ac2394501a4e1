#include "components/qt_tcp_socket.h"

#include "support/printers.h"
#include "support/wait.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <memory>
#include <sys/socket.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

using namespace wavepost;

namespace {

// Records every event of a socket, in order.
struct EventLog
{
    QStringList events;
    QByteArray received;
    qint16 errorNumber = 0;
    QString errorText;

    void attach(QtTcpSocket &socket)
    {
        TcpSocket::Events e;
        e.onConnect = [this, &socket]() { events << QString("connect:%1").arg(socket.state()); };
        e.onClose = [this, &socket]() { events << QString("close:%1").arg(socket.state()); };
        e.onDataArrival = [this, &socket](qint32 total) {
            events << "data";
            const QByteArray got = socket.getData();
            EXPECT_EQ(got.size(), total);
            received += got;
        };
        e.onError = [this, &socket](qint16 number, const QString &text) {
            events << QString("error:%1:%2").arg(number).arg(socket.state());
            errorNumber = number;
            errorText = text;
        };
        socket.setEvents(e);
    }
};

QByteArray allBytes()
{
    QByteArray bytes(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        bytes[i] = char(i);
    return bytes;
}

class QtTcpSocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        log.attach(socket);
    }

    // Connects to the test server and returns the server side of the connection.
    QTcpSocket *connectToServer()
    {
        socket.setRemoteHost("127.0.0.1");
        socket.setRemotePort(server.serverPort());
        socket.connect();
        EXPECT_TRUE(socket.state() == TcpSocket::Connecting || socket.state() == TcpSocket::Connected);
        if (!server.waitForNewConnection(5000))
            return nullptr;
        QTcpSocket *peer = server.nextPendingConnection();
        EXPECT_TRUE(waitUntil([&] { return socket.state() == TcpSocket::Connected; }, 5000, "the Connect event"));
        return peer;
    }

    QTcpServer server;
    QtTcpSocket socket;
    EventLog log;
};

TEST_F(QtTcpSocketTest, ConnectRoundTripAndClose)
{
    EXPECT_EQ(socket.state(), TcpSocket::Closed);
    QTcpSocket *peer = connectToServer();
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(log.events.value(0), QString("connect:7"));

    // Every byte value, both ways, unchanged.
    const QByteArray bytes = allBytes() + allBytes();
    socket.sendData(bytes);
    QByteArray atServer;
    ASSERT_TRUE(waitUntil([&] { return (atServer += peer->readAll()).size() >= bytes.size(); }, 5000, "the bytes at the server"));
    EXPECT_EQ(atServer, bytes);
    peer->write(bytes);
    peer->flush();
    ASSERT_TRUE(waitUntil([&] { return log.received.size() >= bytes.size(); }, 5000, "the bytes from the server"));
    EXPECT_EQ(log.received, bytes);

    // close(): at once, no event, and nothing from this connection is delivered afterwards.
    peer->write("late");
    peer->flush();
    const int before = int(log.events.size());
    socket.close();
    EXPECT_EQ(socket.state(), TcpSocket::Closed);
    watchFor(100);
    EXPECT_EQ(log.events.size(), before);
    EXPECT_THROW(socket.sendData("x"), ComponentError);
    EXPECT_EQ(socket.socketDescriptor(), -1);
}

TEST_F(QtTcpSocketTest, NoDelayIsSetOnTheConnection)
{
    QTcpSocket *peer = connectToServer();
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(log.events.size(), 1);
    const qintptr fd = socket.socketDescriptor();
    ASSERT_GE(fd, 0);
    int noDelay = 0;
    socklen_t length = sizeof noDelay;
    ASSERT_EQ(::getsockopt(int(fd), IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_NE(noDelay, 0);
}

TEST_F(QtTcpSocketTest, PeerCloseGivesCloseNotError)
{
    QTcpSocket *peer = connectToServer();
    ASSERT_NE(peer, nullptr);
    peer->write("bye");
    peer->flush();
    peer->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return log.events.contains("close:8"); }, 5000, "the Close event"));
    EXPECT_EQ(socket.state(), TcpSocket::Closing);
    EXPECT_EQ(log.received, QByteArray("bye"));
    EXPECT_EQ(log.errorNumber, 0);
    EXPECT_THROW(socket.sendData("x"), ComponentError);
    // state() stays 8 until close().
    watchFor(50);
    EXPECT_EQ(socket.state(), TcpSocket::Closing);
    socket.close();
    EXPECT_EQ(socket.state(), TcpSocket::Closed);

    // The socket can connect again after close().
    log.events.clear();
    QTcpSocket *second = connectToServer();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(log.events.value(0), QString("connect:7"));
}

TEST_F(QtTcpSocketTest, BytesLeftUnreadWhenThePeerClosesStayReadableUntilClose)
{
    // A handler that reads nothing: the bytes wait, as they do while the modem is behind.
    TcpSocket::Events e;
    bool closed = false;
    e.onClose = [&] { closed = true; };
    socket.setEvents(e);
    QTcpSocket *peer = connectToServer();
    ASSERT_NE(peer, nullptr);
    const QByteArray sent = allBytes().repeated(40);
    peer->write(sent);
    peer->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return closed; }, 5000, "the Close event"));

    EXPECT_EQ(socket.getData(), sent);
    socket.close();
    EXPECT_TRUE(socket.getData().isEmpty());
}

TEST_F(QtTcpSocketTest, RefusedConnectionGivesError10061)
{
    const quint16 port = server.serverPort();
    server.close();
    socket.setRemoteHost("127.0.0.1");
    socket.setRemotePort(port);
    socket.connect();
    ASSERT_TRUE(waitUntil([&] { return !log.events.isEmpty(); }, 5000, "the Error event"));
    EXPECT_EQ(log.events[0], QString("error:10061:9"));
    EXPECT_FALSE(log.errorText.isEmpty());
    EXPECT_EQ(socket.state(), TcpSocket::Error);
    EXPECT_TRUE(socket.getData().isEmpty()) << "a connection that never stood has nothing to read";
    // connect() again without close() is refused at once; close() makes it possible.
    EXPECT_THROW(socket.connect(), ComponentError);
    socket.close();
    EXPECT_EQ(socket.state(), TcpSocket::Closed);
}

TEST_F(QtTcpSocketTest, UnknownHostGivesError11001)
{
    socket.setRemoteHost("no-such-host.invalid");
    socket.setRemotePort(3607);
    socket.connect();
    EXPECT_TRUE(socket.state() == TcpSocket::ResolvingHost || socket.state() == TcpSocket::Connecting);
    ASSERT_TRUE(waitUntil([&] { return !log.events.isEmpty(); }, 30000, "the Error event"));
    EXPECT_EQ(log.events[0], QString("error:11001:9"));
}

TEST_F(QtTcpSocketTest, BadPortOrHostThrowsAtOnce)
{
    struct Case
    {
        const char *host;
        qint32 port;
    };
    for (const Case &c : {Case{"127.0.0.1", 0}, Case{"127.0.0.1", -1}, Case{"127.0.0.1", 65536},
                          Case{"", 3607}, Case{"   ", 3607}}) {
        SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port));
        socket.setRemoteHost(c.host);
        socket.setRemotePort(c.port);
        EXPECT_THROW(socket.connect(), ComponentError);
        EXPECT_EQ(socket.state(), TcpSocket::Closed);
    }
    watchFor(50);
    EXPECT_TRUE(log.events.isEmpty());
    EXPECT_THROW(socket.sendData("x"), ComponentError);
}

TEST_F(QtTcpSocketTest, CloseInsideHandlersIsSafe)
{
    // close() from the data handler while more data and the peer's close are still queued.
    TcpSocket::Events e;
    int data = 0, closes = 0;
    e.onDataArrival = [&](qint32) {
        ++data;
        socket.close();
    };
    e.onClose = [&]() { ++closes; };
    socket.setEvents(e);
    QTcpSocket *peer = connectToServer();
    ASSERT_NE(peer, nullptr);
    peer->write("one");
    peer->flush();
    peer->disconnectFromHost();
    ASSERT_TRUE(waitUntil([&] { return data == 1; }, 5000, "the DataArrival event"));
    watchFor(100);
    EXPECT_EQ(data, 1);
    EXPECT_EQ(closes, 0);
    EXPECT_EQ(socket.state(), TcpSocket::Closed);

    // close() and connect() again from inside an error handler.
    const quint16 port = server.serverPort();
    server.close();
    int errors = 0;
    e.onError = [&](qint16, const QString &) {
        if (++errors == 1) {
            socket.close();
            socket.connect();
        }
    };
    socket.setEvents(e);
    socket.setRemotePort(port);
    socket.connect();
    ASSERT_TRUE(waitUntil([&] { return errors == 2; }, 5000, "the second Error event"));
    EXPECT_EQ(socket.state(), TcpSocket::Error);
}

TEST_F(QtTcpSocketTest, ConnectThatHangsTimesOutWith10060)
{
    // A listener with a full backlog leaves further connects unanswered.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    // One connection the system completed and nobody accepted fills a queue of length 0.
    QTcpSocket filler;
    filler.connectToHost(QHostAddress::LocalHost, ntohs(address.sin_port));
    ASSERT_TRUE(waitUntil([&] { return filler.state() == QAbstractSocket::ConnectedState; }, 5000,
                          "the filler's connection"));

    socket.setConnectTimeout(300);
    socket.setRemoteHost("127.0.0.1");
    socket.setRemotePort(ntohs(address.sin_port));
    socket.connect();
    ASSERT_TRUE(waitUntil([&] { return !log.events.isEmpty(); }, 5000, "the Error event"));
    EXPECT_EQ(log.events[0], QString("error:10060:9"));
    ::close(listener);
}

TEST_F(QtTcpSocketTest, StateWaitsForTheEventThatReportsIt)
{
    // The system's answer is taken in at once (waitForConnected runs Qt's own handling), but the program
    // has not been told yet: state() must not show it before the event does.
    socket.setRemoteHost("127.0.0.1");
    socket.setRemotePort(server.serverPort());
    socket.connect();
    ASSERT_TRUE(socket.qtSocket().waitForConnected(5000));
    EXPECT_EQ(socket.state(), TcpSocket::Connecting) << "connected before the Connect event";
    EXPECT_TRUE(log.events.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !log.events.isEmpty(); }, 5000));
    EXPECT_EQ(log.events, QStringList{"connect:7"});

    // The same for a failure: refused, reported, and state() 9 only with the onError event.
    socket.close();
    log.events.clear();
    const quint16 port = server.serverPort();
    server.close();
    socket.setRemotePort(port);
    socket.connect();
    EXPECT_FALSE(socket.qtSocket().waitForConnected(5000));
    EXPECT_EQ(socket.state(), TcpSocket::Connecting) << "failed before the Error event";
    ASSERT_TRUE(waitUntil([&] { return !log.events.isEmpty(); }, 5000));
    EXPECT_EQ(log.events, QStringList{"error:10061:9"});
}

TEST_F(QtTcpSocketTest, CloseWhoseFlushFailsRaisesNoEvent)
{
    QTcpSocket *peer = connectToServer();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(waitUntil([&] { return log.events.size() == 1; }, 5000));

    // The server resets the connection; before the program has heard of it, it sends and closes. The
    // close's flush then runs into the reset.
    const linger hard{1, 0};
    ASSERT_EQ(::setsockopt(int(peer->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard), 0);
    peer->abort();
    socket.sendData(QByteArray(64 * 1024, 'x'));
    socket.close();
    EXPECT_EQ(socket.state(), TcpSocket::Closed);
    // "Never" is watched for a while that covers many turns of the event loop.
    watchFor(300);
    EXPECT_EQ(log.events, QStringList{"connect:7"}) << "an event came from the program's own Close";
    EXPECT_EQ(socket.state(), TcpSocket::Closed);
}

TEST_F(QtTcpSocketTest, WouldBlockIsPassedOnAndChangesNothing)
{
    QTcpSocket *peer = connectToServer();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(waitUntil([&] { return log.events.size() == 1; }, 5000));
    emit socket.qtSocket().errorOccurred(QAbstractSocket::TemporaryError);
    ASSERT_TRUE(waitUntil([&] { return log.events.size() == 2; }, 5000));
    EXPECT_EQ(log.events[1], QString("error:10035:7"));
    EXPECT_EQ(socket.state(), TcpSocket::Connected);
    socket.sendData("still");
    QByteArray atServer;
    EXPECT_TRUE(waitUntil([&] { return (atServer += peer->readAll()) == "still"; }, 5000));
}

TEST_F(QtTcpSocketTest, DataArrivalComesInTheTurnTheBytesCame)
{
    QTcpSocket *peer = connectToServer();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(waitUntil([&] { return log.events.size() == 1; }, 5000));

    // A slot connected after the component's own sees Qt's readyRead right after it: by then the
    // program's handler has the bytes, with no turn of the event loop in between.
    int readyReads = 0;
    QStringList seenAtReadyRead;
    QObject::connect(&socket.qtSocket(), &QIODevice::readyRead, &socket.qtSocket(), [&] {
        ++readyReads;
        seenAtReadyRead = log.events;
    });
    peer->write("now");
    peer->flush();
    ASSERT_TRUE(waitUntil([&] { return readyReads > 0; }, 5000));
    EXPECT_EQ(seenAtReadyRead, (QStringList{"connect:7", "data"}));
    EXPECT_EQ(log.received, QByteArray("now"));
}

TEST_F(QtTcpSocketTest, ReconnectFromTheDataHandlerInTheTurnOfTheBytes)
{
    // The handler runs inside Qt's own readyRead now; closing and connecting anew from there must leave a
    // working socket (the supervisor does so when a login answer opens a box whose loop times out).
    TcpSocket::Events e;
    QByteArray received;
    int data = 0;
    e.onConnect = [&] { log.events << "connect"; };
    e.onDataArrival = [&](qint32) {
        received += socket.getData();
        if (++data == 1) {
            socket.close();
            socket.connect();
        }
    };
    socket.setEvents(e);
    QTcpSocket *first = connectToServer();
    ASSERT_NE(first, nullptr);
    first->write("bye");
    first->flush();
    ASSERT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }, 5000));
    QTcpSocket *second = server.nextPendingConnection();
    ASSERT_TRUE(waitUntil([&] { return socket.state() == TcpSocket::Connected; }, 5000));
    second->write("hello");
    second->flush();
    ASSERT_TRUE(waitUntil([&] { return data == 2; }, 5000));
    EXPECT_EQ(received, QByteArray("byehello"));
    socket.sendData("back");
    QByteArray atServer;
    EXPECT_TRUE(waitUntil([&] { return (atServer += second->readAll()) == "back"; }, 5000));
}

TEST_F(QtTcpSocketTest, ManyBytesInOneTurnGoToTheSystemAsTheyAreSent)
{
    QTcpSocket *peer = connectToServer();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(waitUntil([&] { return log.events.size() == 1; }, 5000));

    // A serial poll's worth of radio frames at 20,000 frames/s: 4000 frames of 64 bytes, sent in one turn
    // of the event loop. What waits afterwards must be what the system refused, not the whole tick, or
    // the modem's frames would be dropped as if the server had stopped reading.
    const QByteArray frame(64, 'f');
    for (int i = 0; i < 4000; ++i)
        socket.sendData(frame);
    EXPECT_LT(socket.bytesToSend(), 64 * 1024);
    QByteArray atServer;
    EXPECT_TRUE(waitUntil([&] { return (atServer += peer->readAll()).size() == 4000 * 64; }, 5000));
}

TEST_F(QtTcpSocketTest, BytesBeforeTheConnectEventWaitBehindIt)
{
    socket.setRemoteHost("127.0.0.1");
    socket.setRemotePort(server.serverPort());
    socket.connect();
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket *peer = server.nextPendingConnection();
    // The server speaks first; Qt takes in the connection and the bytes before the program has been told
    // of the connection.
    peer->write("first");
    peer->flush();
    ASSERT_TRUE(socket.qtSocket().waitForConnected(5000));
    ASSERT_TRUE(socket.qtSocket().waitForReadyRead(5000));
    EXPECT_EQ(socket.state(), TcpSocket::Connecting);
    EXPECT_TRUE(log.events.isEmpty()) << "data delivered before the connection was";
    ASSERT_TRUE(waitUntil([&] { return log.events.size() == 2; }, 5000));
    EXPECT_EQ(log.events, (QStringList{"connect:7", "data"}));
    EXPECT_EQ(log.received, QByteArray("first"));
}

TEST(QtTcpSocketMappingTest, ErrorNumbers)
{
    // Every error the component maps, as its documentation lists them; the connection's state only
    // matters for errors without a number of their own.
    struct Row
    {
        QAbstractSocket::SocketError error;
        bool wasConnected;
        qint16 number;
    };
    const Row rows[] = {
        {QAbstractSocket::ConnectionRefusedError, false, 10061},
        {QAbstractSocket::HostNotFoundError, false, 11001},
        {QAbstractSocket::SocketTimeoutError, false, 10060},
        {QAbstractSocket::NetworkError, true, 10051},
        {QAbstractSocket::SocketAccessError, false, 10013},
        {QAbstractSocket::SocketResourceError, true, 10055},
        {QAbstractSocket::AddressInUseError, false, 10048},
        {QAbstractSocket::SocketAddressNotAvailableError, false, 10049},
        {QAbstractSocket::UnsupportedSocketOperationError, false, 10045},
        {QAbstractSocket::TemporaryError, true, 10035},
        {QAbstractSocket::UnknownSocketError, true, 10054},
        {QAbstractSocket::RemoteHostClosedError, true, 10054},
        {QAbstractSocket::UnknownSocketError, false, 10053},
        {QAbstractSocket::ProxyConnectionRefusedError, false, 10053},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string("error ") + std::to_string(int(row.error)) + (row.wasConnected ? " connected" : ""));
        EXPECT_EQ(QtTcpSocket::errorNumber(row.error, row.wasConnected), row.number);
    }
}

} // namespace
