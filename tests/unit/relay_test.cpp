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
    // Empty until a test sets it, so lines logged during the setup are recorded without being
    // checked.
    std::function<void(const QString &)> onLine;
    void addLogLine(const QString &text) noexcept override
    {
        // Recorded before the callback runs, so the callback already finds this line among the
        // recorded ones.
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
        // More than zero, since the tests of the stop need a retry timer that can run; zero
        // seconds would turn retries off.
        settings.comRetrySeconds = 5;
    }

    ScopedGlobals globals;
    AppSettingsRecord settings;
    FakeTcpSocket socket;
    FakeSerialPort serialPort;
    WatchingView view;
    // Declared last because it holds references to the members above. The tests change settings
    // after this point and expect the relay to see the new values.
    Relay relay{serialPort, socket, view, settings};
};

} // namespace

TEST_F(RelayTest, RestartSettlesTheLinksBeforeItLogsTheDisconnectionThenOpensThePort)
{
    // Connection and session are set by hand instead of through a login, so the socket's list of
    // calls holds nothing but what the restart does.
    socket.socketState = TcpSocket::Connected;
    relay.serverLink().setSession(loggedIn(4));
    // The checks sit inside a callback. Without this flag the test would pass if the line never
    // came.
    bool looked = false;
    view.onLine = [&](const QString &line) {
        if (line != QStringLiteral("<DISCONNECT> Nexora"))
            return;
        looked = true;
        // A box this line opens runs the timers and socket events: they must find the links restarted.
        EXPECT_EQ(relay.serverLink().session(), awaitingLogin(0));
        EXPECT_TRUE(relay.timers().supervisor.isActive());
        // One millisecond, so the first attempt after a restart comes at the next turn of the
        // event loop and not after a normal wait.
        EXPECT_EQ(relay.timers().supervisor.interval(), 1);
        EXPECT_TRUE(relay.timers().trouble.isActive());
        EXPECT_EQ(socket.calls, (QStringList{"getData", "close"})) << "what was unread is read before the close";
        EXPECT_EQ(serialPort.openCount, 0) << "the port opens after the line";
    };

    relay.restart();

    EXPECT_TRUE(looked);
    // The whole sequence is compared: colours and network panel are settled before the line, and
    // the port's panel and a second recolouring follow it.
    EXPECT_EQ(view.actions, (QStringList{"showLinkHealth", "panel:net=Not Connected to Nexora ",
                                         "addLogLine:<DISCONNECT> Nexora",
                                         "panel:com=COM 1 (4800,n,8,1)  (No Handshaking)", "showLinkHealth"}));
    EXPECT_EQ(serialPort.openCount, 1);
}

TEST_F(RelayTest, RestartAbandonsAPendingAttemptQuietlyAndTheNextOneGoesToTheNewAddress)
{
    // The test makes the supervisor's ticks itself, so the timer must not add one.
    relay.timers().supervisor.stop();
    relay.serverLink().superviseConnection();
    ASSERT_EQ(socket.socketState, TcpSocket::Connecting);
    view.clear();
    socket.calls.clear();

    // The settings now name another server: no login may ever go to the old one.
    settings.serverAddress = QStringLiteral("other.example");
    relay.restart();
    // No getData here, unlike the restart of a standing connection: an attempt that is still
    // pending has delivered nothing to read.
    EXPECT_EQ(socket.calls, QStringList{"close"});
    // Nothing was connected, so there is no disconnection to report.
    EXPECT_TRUE(view.lines.isEmpty());
    EXPECT_EQ(relay.serverLink().session(), awaitingLogin(0));
    EXPECT_EQ(relay.timers().supervisor.interval(), 1);

    // The old attempt's outcome can no longer arrive; the next tick connects to the new address.
    relay.serverLink().superviseConnection();
    EXPECT_EQ(socket.remoteHost, "other.example");
    // One connect for the abandoned attempt and one for the new address.
    EXPECT_EQ(socket.connectCount, 2);
    EXPECT_EQ(view.lines, QStringList{"Attempting to connect to Nexora [other.example]..."});
}

TEST_F(RelayTest, APortLostInTheLastPollIsLoggedButNotRetriedAfterTheStop)
{
    // start sets the timers going and restart opens the port; the loss below needs an open port.
    relay.start();
    relay.restart();
    ASSERT_FALSE(relay.serialLink().portFailed());
    // The start of a frame without its end. It only gives the last poll something to read, so that
    // the hook below can lose the port in the middle of that poll.
    serialPort.incoming = QByteArray("\xC0\x01", 2);
    serialPort.onInput = [&] { serialPort.fireLost(); };
    relay.stop();
    EXPECT_TRUE(view.lines.contains("<ERROR> Serial Port COM1 lost"));
    EXPECT_FALSE(relay.serialLink().retryTimer().isActive()) << "the stopped relay would reopen the port";
}

TEST_F(RelayTest, StopHaltsTimersAndRetriesBeforeClosingTheSocketThenThePort)
{
    // Fails once, which is enough to leave the port closed with a retry waiting for the stop to
    // cancel.
    serialPort.failOn(SerialOp::SetPortOpen, QStringLiteral("No such device"), 1);
    relay.start();
    relay.restart();
    ASSERT_TRUE(relay.serialLink().retryTimer().isActive());
    ASSERT_TRUE(relay.timers().serialPoll.isActive());
    // Both closes fail, so that each leaves a line at its moment.
    serialPort.open = true;
    // With the port opened by hand above and the socket marked connected, the stop has two things
    // to close.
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

    // Two failed closes and the final counts. The number also proves that the checks in the
    // callback ran.
    EXPECT_EQ(linesSeen, 3);
    ASSERT_EQ(view.lines.size(), 3);
    // The socket's error stands before the port's, which shows the order of the two closes.
    EXPECT_EQ(view.lines.mid(0, 2), (QStringList{"<ERROR> unload (Connection reset)", "<ERROR> unload (Input/output error)"}));
    EXPECT_TRUE(view.lines[2].startsWith(QStringLiteral("<STATS> modem.in=0 "))) << "the counts come last";
    EXPECT_TRUE(relay.isStopped());

    // Stopped is for good: a later stop closes nothing, a later start polls nothing.
    view.clear();
    // Cleared so that a close made by the second stop would show.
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
    // Both conditions are needed, and each false row breaks at least one. The number in the
    // session does not matter: 0 and 11 both send on a standing connection.
    const Row rows[] = {
        {loggedIn(0), TcpSocket::Connected, true},     {loggedIn(11), TcpSocket::Connected, true},
        {awaitingLogin(2), TcpSocket::Connected, false}, {ServerSession(), TcpSocket::Connected, false},
        {loggedIn(0), TcpSocket::Connecting, false},   {loggedIn(12), TcpSocket::Closed, false},
        {loggedIn(0), TcpSocket::Closing, false},
    };
    // The first three bytes are the address 1.2.3 that the expected log line names; the fourth is
    // the content.
    const QByteArray frame = reference::frame(QByteArray("\x01\x02\x03\x41", 4));
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.session) + ", state " + std::to_string(row.state));
        relay.serverLink().setSession(row.session);
        socket.socketState = row.state;
        // Lets the fake take a send in any state, so a frame sent on a connection that does not
        // stand would be recorded below instead of being refused by the fake.
        socket.sendRequiresConnected = false;
        socket.sends.clear();
        view.clear();
        // Set again for each row, so that no row depends on what the one before left behind.
        serialPort.open = true;
        serialPort.incoming = frame;
        relay.serialLink().pollSerial();
        // The frame is logged as received whether or not it can be sent; the warning comes as a
        // second line.
        QStringList expected{"<RX> RMI (1.2.3) 8 bytes"};
        if (!row.sent)
            expected << "<WARNING> No connection to Nexora";
        EXPECT_EQ(view.lines, expected);
        EXPECT_EQ(socket.sends, row.sent ? QList<QByteArray>{frame} : QList<QByteArray>{});
    }
}

namespace {

const QByteArray kRadioFrame = reference::frame(QByteArray("\x01\x02\x03\x41", 4));
// One byte longer than the first frame, so the two sizes differ and a number of discarded bytes
// can point to this one.
const QByteArray kRadioFrame2 = reference::frame(QByteArray("\x01\x02\x03\x42\x43", 5));
// Two bytes between END bytes: no room for an address and a CRC.
const QByteArray kTwoByteFrame = QByteArray("\xC0\x01\x02\xC0", 4);

// in = relayed + dropped, and dropped is the sum of its reasons.
template <typename Reason>
void expectBalanced(const FrameLedger &ledger)
{
    // The loop depends on the reasons being numbered from 0 without gaps and on Count standing
    // last. A reason added before Count is then included by itself.
    qint64 byReason = 0;
    for (int reason = 0; reason < int(Reason::Count); ++reason)
        byReason += ledger.dropped(reason);
    EXPECT_EQ(ledger.in(), ledger.relayed() + ledger.dropped());
    EXPECT_EQ(ledger.dropped(), byReason);
}

} // namespace

class RelayCountTest : public RelayTest
{
protected:
    // The base goes first because tryPort needs the port settings it fills in. The session is set
    // after the connect, which brings the link's own traffic; that is cleared so the tests see
    // only relayed frames.
    void SetUp() override
    {
        RelayTest::SetUp();
        relay.serialLink().tryPort();
        socket.fireConnect();
        relay.serverLink().setSession(loggedIn(0));
        // The login is the link's own.
        socket.sends.clear();
        view.clear();
    }
    // Polls once and directly, so everything in bytes has been handled and counted when this
    // returns.
    void fromModem(const QByteArray &bytes)
    {
        serialPort.incoming = bytes;
        relay.serialLink().pollSerial();
    }
    const RelayStatistics &counts() const { return relay.statistics(); }
};

TEST_F(RelayCountTest, EachDataFrameIsCountedOnceWithWhereItWent)
{
    // From the modem: relayed, then each reason the serial path and the filter have.
    fromModem(kRadioFrame + reference::badCrcFrame("\x01\x02\x03\x41") + kTwoByteFrame + QByteArray("\xC0\xC0", 2));
    // Only the session changes; the connection still stands, so the drop is due to the missing
    // login alone.
    relay.serverLink().setSession(awaitingLogin(1));
    fromModem(kRadioFrame);
    relay.serverLink().setSession(loggedIn(0));
    settings.useNetworkId = true;
    settings.networkId = 7; // 1.2.3 lies in block 16
    // The filter wants network 7 and the frame belongs to 16, so it is dropped although the link
    // is logged in.
    fromModem(kRadioFrame);
    settings.useNetworkId = false;

    const FrameLedger &modem = counts().modem;
    // Three from the first input (relayed, bad CRC, too short), one without a login and one from
    // the other network make 5.
    EXPECT_EQ(modem.in(), 5) << "the empty frame between two END bytes is no frame";
    EXPECT_EQ(modem.relayed(), 1);
    EXPECT_EQ(modem.dropped(int(ModemDrop::BadCrc)), 1);
    EXPECT_EQ(modem.dropped(int(ModemDrop::TooShort)), 1);
    EXPECT_EQ(modem.dropped(int(ModemDrop::NotLoggedIn)), 1);
    EXPECT_EQ(modem.dropped(int(ModemDrop::OtherNetwork)), 1);
    expectBalanced<ModemDrop>(modem);
    EXPECT_EQ(socket.sends, QList<QByteArray>{kRadioFrame});

    // From the server: the keep-alive is the link's own; a data frame, a bad and a short one, and one for a
    // closed port.
    socket.fireDataArrival(reference::frame("A") + reference::frame("OK") + reference::badCrcFrame("xyz")
                           + kTwoByteFrame);
    // Closed only now, so the "OK" frame above reached the modem and "B" finds no port.
    serialPort.open = false;
    socket.fireDataArrival(reference::frame("B"));

    const FrameLedger &server = counts().server;
    // "OK", the bad, the short and the late "B" make 4, and "A" is left out. "OK" is plain data
    // here because the session is already logged in.
    EXPECT_EQ(server.in(), 4);
    EXPECT_EQ(server.relayed(), 1);
    EXPECT_EQ(server.dropped(int(ServerDrop::BadCrc)), 1);
    EXPECT_EQ(server.dropped(int(ServerDrop::TooShort)), 1);
    EXPECT_EQ(server.dropped(int(ServerDrop::NoPort)), 1);
    expectBalanced<ServerDrop>(server);
    EXPECT_EQ(serialPort.written, reference::frame("OK"));
}

TEST_F(RelayCountTest, FramesAConnectionOrAPortTakesWithItAreDroppedWithOneLine)
{
    fromModem(kRadioFrame + kRadioFrame2);
    // A frame counts as relayed once it is handed to the socket, even while it is still queued
    // there.
    ASSERT_EQ(counts().modem.relayed(), 2);
    // The second frame was still queued when the server closed.
    socket.discarded = kRadioFrame2.size();
    view.clear();
    socket.fireClose();
    // The lost frame moves from relayed to dropped and is not counted again: 2 relayed and 0
    // dropped become 1 and 1, with 2 received throughout.
    EXPECT_EQ(counts().modem.relayed(), 1);
    EXPECT_EQ(counts().modem.dropped(int(ModemDrop::ConnectionEnded)), 1);
    EXPECT_EQ(counts().disconnections, 1);
    EXPECT_EQ(view.lines, (QStringList{"Nexora forced disconnection...",
                                      "<WARNING> Dropped 1 radio frame(s): the connection to Nexora ended before they were sent"}));

    // Three frames for the modem; the port is lost with the last two still queued.
    socket.fireConnect();
    relay.serverLink().setSession(loggedIn(0));
    // This frame is one byte shorter than the next, so counting back from the wrong end of the
    // queue would not come out at two whole frames.
    const QByteArray one = reference::frame("\x09\x08\x07one");
    const QByteArray two = reference::frame("\x09\x08\x07two!");
    // Tells the link that the last two frames have not left the port yet, so they must stay on its
    // account.
    serialPort.unwritten = 2 * two.size();
    socket.fireDataArrival(one + two + two);
    ASSERT_EQ(counts().server.relayed(), 3);
    // The same number of bytes is lost with the port: 3 relayed and 0 dropped become 1 and 2.
    serialPort.discarded = 2 * two.size();
    view.clear();
    serialPort.fireLost();
    EXPECT_EQ(counts().server.relayed(), 1);
    EXPECT_EQ(counts().server.dropped(int(ServerDrop::PortLost)), 2);
    EXPECT_EQ(counts().portOutages, 1);
    // The dropped frames are counted and logged before the line about the lost port.
    EXPECT_EQ(view.lines, (QStringList{"<WARNING> Dropped 2 frame(s) from Nexora: they were waiting for Serial Port COM1",
                                      "<ERROR> Serial Port COM1 lost"}));
    expectBalanced<ModemDrop>(counts().modem);
    expectBalanced<ServerDrop>(counts().server);
}

TEST_F(RelayCountTest, RestartCountsWhatTheServerSentAndWasNotReadAsDropped)
{
    // Put in the socket without an arrival event, so the restart is the first to read it. The "A"
    // in the middle is a keep-alive, which makes two data frames and not three.
    socket.incoming = reference::frame("\x09\x08\x07one") + reference::frame("A") + reference::frame("\x09\x08\x07two");
    relay.restart();
    EXPECT_TRUE(serialPort.written.isEmpty()) << "the frames are not meant for the port opened anew";
    EXPECT_EQ(counts().server.in(), 2);
    EXPECT_EQ(counts().server.dropped(int(ServerDrop::Restart)), 2);
    // Restarting a standing connection counts as a disconnection; stopping the relay does not.
    EXPECT_EQ(counts().disconnections, 1);
    EXPECT_TRUE(view.lines.contains(QStringLiteral("<WARNING> Dropped 2 frame(s) from Nexora: the links restarted")))
        << view.lines.join(QLatin1Char('\n')).toStdString();
}

TEST_F(RelayCountTest, TheEndCountsWhatTheServerSentAndWasNotReadAndIsNoDisconnection)
{
    // One data frame and a keep-alive, unread when the stop begins; only the first enters the
    // ledger.
    socket.incoming = reference::frame("\x09\x08\x07one") + reference::frame("A");
    relay.stop();
    EXPECT_TRUE(serialPort.written.isEmpty());
    EXPECT_EQ(counts().server.in(), 1);
    // The same unread frames have their own reason here, apart from that of a restart.
    EXPECT_EQ(counts().server.dropped(int(ServerDrop::Shutdown)), 1);
    EXPECT_EQ(counts().disconnections, 0);
    ASSERT_FALSE(view.lines.isEmpty());
    // The line with the counts comes after the unread input has been counted, so it already holds
    // the frame dropped at the end.
    EXPECT_TRUE(view.lines.last().contains(QStringLiteral(" server.in=1 server.relayed=0 server.dropped=1 ")))
        << view.lines.last().toStdString();
}

TEST_F(RelayCountTest, WhatTheModemSentSinceTheLastPollGoesOutBeforeARestartOrTheEnd)
{
    // Waits in the port with no poll made, so the restart has to fetch it while the old connection
    // can still carry it.
    serialPort.incoming = kRadioFrame;
    relay.restart();
    EXPECT_EQ(socket.sends, QList<QByteArray>{kRadioFrame}) << "on the connection it came for, before the restart";
    EXPECT_EQ(counts().modem.relayed(), 1);

    // The restart closed the connection and dropped the login, so both are made anew; otherwise
    // the next frame would be dropped as not logged in.
    socket.fireConnect();
    relay.serverLink().setSession(loggedIn(0));
    socket.sends.clear();
    serialPort.incoming = kRadioFrame2;
    relay.stop();
    EXPECT_EQ(socket.sends, QList<QByteArray>{kRadioFrame2}) << "before the end closes the connection";
    // The ledger runs on across the restart: one frame before it and one before the end.
    EXPECT_EQ(counts().modem.in(), 2);
    EXPECT_EQ(counts().modem.relayed(), 2);
    expectBalanced<ModemDrop>(counts().modem);
}
