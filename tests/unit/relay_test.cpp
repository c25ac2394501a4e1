// The relay both hosts hold: the order of its restart and stop, and what its links ask each other.
#include "config/settings.h"
#include "relay/relay.h"
#include "support/fake_serial_port.h"
#include "support/fake_tcp_socket.h"
#include "support/printers.h"
#include "support/recording_view.h"
#include "support/reference_frames.h"
#include "support/scoped_globals.h"
#include "support/server_sessions.h"

#include <gtest/gtest.h>

#include <functional>

using namespace wavepost;

namespace {

// Records, with every log line, what the relay's timers and links were at that moment.
class WatchingView : public RecordingView
{
public:
    std::function<void(const QString &)> onLine;
    void addLogLine(const QString &text) noexcept override
    {
        RecordingView::addLogLine(text);
        if (onLine)
            onLine(text);
    }
};

class RelayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settings.comPort = 1;
        settings.comSettings = QStringLiteral("4800,n,8,1");
        settings.serverAddress = QStringLiteral("nexora.example");
        settings.serverPort = 3607;
        settings.comRetrySeconds = 5;
    }

    ScopedGlobals globals;
    AppSettingsRecord settings;
    FakeTcpSocket socket;
    FakeSerialPort serialPort;
    WatchingView view;
    Relay relay{serialPort, socket, view, settings};
};

} // namespace

TEST_F(RelayTest, RestartSettlesTheLinksBeforeItLogsTheDisconnectionThenOpensThePort)
{
    socket.socketState = TcpSocket::Connected;
    relay.serverLink().setSession(loggedIn(4));
    bool looked = false;
    view.onLine = [&](const QString &line) {
        if (line != QStringLiteral("<DISCONNECT> Nexora"))
            return;
        looked = true;
        // A box this line opens runs the timers and socket events: they must find the links restarted.
        EXPECT_EQ(relay.serverLink().session(), awaitingLogin(0));
        EXPECT_TRUE(relay.timers().supervisor.isActive());
        EXPECT_EQ(relay.timers().supervisor.interval(), 1);
        EXPECT_TRUE(relay.timers().trouble.isActive());
        EXPECT_EQ(socket.calls, QStringList{"close"});
        EXPECT_EQ(serialPort.openCount, 0) << "the port opens after the line";
    };

    relay.restart();

    EXPECT_TRUE(looked);
    EXPECT_EQ(view.actions, (QStringList{"showLinkHealth", "panel:net=Not Connected to Nexora ",
                                         "addLogLine:<DISCONNECT> Nexora",
                                         "panel:com=COM 1 (4800,n,8,1)  (No Handshaking)", "showLinkHealth"}));
    EXPECT_EQ(serialPort.openCount, 1);
}

TEST_F(RelayTest, RestartWithoutAConnectionLogsNothingAndLeavesTheSocketAlone)
{
    socket.socketState = TcpSocket::Connecting;
    relay.restart();
    EXPECT_TRUE(view.lines.isEmpty());
    EXPECT_TRUE(socket.calls.isEmpty());
    EXPECT_EQ(relay.serverLink().session(), awaitingLogin(0));
}

TEST_F(RelayTest, StopHaltsTimersAndRetriesBeforeClosingTheSocketThenThePort)
{
    serialPort.failOn(SerialOp::SetPortOpen, QStringLiteral("No such device"), 1);
    relay.start();
    relay.restart();
    ASSERT_TRUE(relay.serialLink().retryTimer().isActive());
    ASSERT_TRUE(relay.timers().serialPoll.isActive());
    // Both closes fail, so that each leaves a line at its moment.
    serialPort.open = true;
    socket.socketState = TcpSocket::Connected;
    socket.failOn(SocketOp::Close, QStringLiteral("Connection reset"), 1);
    serialPort.failOn(SerialOp::SetPortOpen, QStringLiteral("Input/output error"), 1);
    view.clear();
    int linesSeen = 0;
    view.onLine = [&](const QString &) {
        ++linesSeen;
        EXPECT_FALSE(relay.timers().serialPoll.isActive());
        EXPECT_FALSE(relay.timers().supervisor.isActive());
        EXPECT_FALSE(relay.timers().trouble.isActive());
        EXPECT_FALSE(relay.serialLink().retryTimer().isActive());
    };

    relay.stop();

    EXPECT_EQ(linesSeen, 2);
    EXPECT_EQ(view.lines, (QStringList{"<ERROR> unload (Connection reset)", "<ERROR> unload (Input/output error)"}));
    EXPECT_TRUE(relay.isStopped());

    // Stopped is for good: a later stop closes nothing, a later start polls nothing.
    view.clear();
    socket.calls.clear();
    relay.stop();
    relay.start();
    EXPECT_TRUE(socket.calls.isEmpty());
    EXPECT_TRUE(view.lines.isEmpty());
    EXPECT_FALSE(relay.timers().serialPoll.isActive());
}

TEST_F(RelayTest, RadioFramesGoToTheServerOnlyWhileLoggedInOnAStandingConnection)
{
    struct Row
    {
        ServerSession session;
        qint16 state;
        bool sent;
    };
    const Row rows[] = {
        {loggedIn(0), TcpSocket::Connected, true},     {loggedIn(11), TcpSocket::Connected, true},
        {awaitingLogin(2), TcpSocket::Connected, false}, {ServerSession(), TcpSocket::Connected, false},
        {loggedIn(0), TcpSocket::Connecting, false},   {loggedIn(12), TcpSocket::Closed, false},
        {loggedIn(0), TcpSocket::Closing, false},
    };
    const QByteArray frame = reference::frame(QByteArray("\x01\x02\x03\x41", 4));
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.session) + ", state " + std::to_string(row.state));
        relay.serverLink().setSession(row.session);
        socket.socketState = row.state;
        socket.sendRequiresConnected = false;
        socket.sends.clear();
        view.clear();
        serialPort.open = true;
        serialPort.incoming = frame;
        relay.serialLink().pollSerial();
        QStringList expected{"<RX> RMI (1.2.3) 8 bytes"};
        if (!row.sent)
            expected << "<WARNING> No connection to Nexora";
        EXPECT_EQ(view.lines, expected);
        EXPECT_EQ(socket.sends, row.sent ? QList<QByteArray>{frame} : QList<QByteArray>{});
    }
}
