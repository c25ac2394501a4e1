// The connection supervisor: supervisorTimer ticks, the socket's connect/close/error events and the no-contact
// warning of troubleTimer, driven handler by handler.
#include "server_link_fixture.h"
#include "support/wait.h"

#include "wavepost_version.h"

using namespace wavepost;
using namespace wavepost::test;

namespace {

const QString kNotConnected = QStringLiteral("Not Connected to Nexora ");
const QString kTimeout = QStringLiteral("<DISCONNECT> Nexora Timeout");
const QString kAttempt = QStringLiteral("Attempting to connect to Nexora [nexora.example]...");

} // namespace

TEST_F(ServerLinkTest, TimelineFromFirstAttemptThroughLoginTimeoutToSilenceTimeout)
{
    // First attempt, right after init.
    link.superviseConnection();
    EXPECT_EQ(view.lines, QStringList{kAttempt});
    EXPECT_EQ(socket.calls, (QStringList{"setRemoteHost(nexora.example)", "setRemotePort(3607)", "connect"}));
    EXPECT_EQ(link.session(), awaitingLogin(0));
    EXPECT_EQ(view.panel("net"), kNotConnected);
    EXPECT_EQ(view.linkHealthCount, 1);
    EXPECT_EQ(supervisorTimer.interval(), 10000);
    EXPECT_TRUE(supervisorTimer.isActive());

    // Still connecting: the tick does nothing at all.
    forget();
    supervisorTimer.setInterval(1234);
    link.superviseConnection();
    EXPECT_TRUE(view.actions.isEmpty());
    EXPECT_EQ(socket.calls, QStringList{});
    EXPECT_EQ(supervisorTimer.interval(), 1234);

    // The connection stands: the login frame goes out, the next tick comes at once.
    socket.fireConnect();
    ASSERT_EQ(kVersionNumber, 2602);
    ASSERT_EQ(socket.sends.size(), 1);
    EXPECT_EQ(socket.sends[0], reference::frame("S2602:pa:ss\xE9"));
    EXPECT_TRUE(socket.sends[0].startsWith("\xC0S2602:pa:ss\xE9")); // the password's bytes as they are
    EXPECT_EQ(supervisorTimer.interval(), 1);
    EXPECT_TRUE(supervisorTimer.isActive());

    // No answer: ticks count 1, 2, and 3 closes the connection without sending anything.
    for (const qint32 expected : {1, 2}) {
        link.superviseConnection();
        EXPECT_EQ(link.session(), awaitingLogin(expected));
        EXPECT_EQ(supervisorTimer.interval(), 10000);
    }
    forget();
    link.superviseConnection();
    EXPECT_EQ(link.session(), awaitingLogin(3));
    // What waited unread is read before the wait is given up on (nothing here); nothing is sent.
    EXPECT_EQ(socket.calls, (QStringList{"getData", "close"}));
    EXPECT_EQ(socket.socketState, TcpSocket::Closed);
    // Link state first, then its line: a line may open a modal box in which the links go on running.
    EXPECT_EQ(view.actions, (QStringList{"showLinkHealth", "panel:net=" + kNotConnected, "addLogLine:" + kTimeout}));
    EXPECT_EQ(supervisorTimer.interval(), 30000);
    EXPECT_TRUE(supervisorTimer.isActive());

    // Next attempt; this time the server accepts and the keep-alive goes out at once.
    link.superviseConnection();
    EXPECT_EQ(link.session(), awaitingLogin(0));
    socket.fireConnect();
    link.superviseConnection();
    forget();
    socket.fireDataArrival(reference::frame("OK"));
    EXPECT_EQ(link.session(), loggedIn(0));
    EXPECT_EQ(view.lines, QStringList{"Connected"});
    EXPECT_EQ(view.panel("net"), "Connected to Nexora ");
    EXPECT_EQ(socket.sends, QList<QByteArray>{kKeepAliveA});

    // Silent server: a keep-alive at 101 to 111, then 112 closes without one.
    forget();
    for (qint32 expected = 1; expected <= 11; ++expected) {
        link.superviseConnection();
        EXPECT_EQ(link.session(), loggedIn(expected));
        EXPECT_EQ(supervisorTimer.interval(), 10000);
    }
    EXPECT_EQ(socket.sends, QList<QByteArray>(11, kKeepAliveA));
    EXPECT_TRUE(view.lines.isEmpty());
    forget();
    link.superviseConnection();
    EXPECT_EQ(link.session(), loggedIn(12));
    EXPECT_TRUE(socket.sends.isEmpty());
    EXPECT_EQ(socket.calls, (QStringList{"getData", "close"}));
    EXPECT_EQ(view.lines, QStringList{kTimeout});
    EXPECT_EQ(supervisorTimer.interval(), 30000);

    // The counter is left as it was until the next attempt.
    EXPECT_EQ(link.session(), loggedIn(12));
    link.superviseConnection();
    EXPECT_EQ(link.session(), awaitingLogin(0));
}

TEST_F(ServerLinkTest, ConnectedTickByCounterValue)
{
    struct Row
    {
        ServerSession before;
        bool keepAlive;
        bool timeout;
    };
    // 3 ticks awaiting the login and 12 logged in are the time-outs exactly; past them (a close() that
    // failed) counting simply goes on, and no count of ticks ever makes a login.
    const Row rows[] = {{awaitingLogin(0), false, false},  {awaitingLogin(1), false, false},
                        {awaitingLogin(2), false, true},   {awaitingLogin(3), false, false},
                        {awaitingLogin(99), false, false}, {loggedIn(0), true, false},
                        {loggedIn(10), true, false},       {loggedIn(11), false, true},
                        {loggedIn(12), true, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.before));
        socket.socketState = TcpSocket::Connected;
        link.setSession(row.before);
        supervisorTimer.setInterval(1);
        forget();
        link.superviseConnection();
        EXPECT_EQ(link.session(), ServerSession(row.before.state(), row.before.ticks() + 1));
        EXPECT_EQ(socket.sends, row.keepAlive ? QList<QByteArray>{kKeepAliveA} : QList<QByteArray>{});
        EXPECT_EQ(socket.calls.contains("close"), row.timeout);
        EXPECT_EQ(view.lines, row.timeout ? QStringList{kTimeout} : QStringList{});
        EXPECT_EQ(supervisorTimer.interval(), row.timeout ? 30000 : 10000);
    }
}

TEST_F(ServerLinkTest, KeepAliveFollowsThePortState)
{
    logIn();
    serialPort.failOn(SerialOp::SetPortOpen, "Port in use", 1);
    serialLink.tryPort();
    ASSERT_TRUE(serialLink.portFailed());
    link.superviseConnection();
    serialLink.tryPort();
    ASSERT_FALSE(serialLink.portFailed());
    link.superviseConnection();
    EXPECT_EQ(socket.sends, (QList<QByteArray>{kKeepAliveB, kKeepAliveA}));
    EXPECT_EQ(kKeepAliveB, reference::frame("B"));
    EXPECT_EQ(kKeepAliveA, reference::frame("A"));
}

TEST_F(ServerLinkTest, AttemptClosesASocketLeftClosingOrFailedFirst)
{
    // From the second row on an attempt is under way, so the socket ran ahead of its event: the end path
    // reads what a connection that stood may still hold before it closes.
    const QStringList attempt{"setRemoteHost(nexora.example)", "setRemotePort(3607)", "connect"};
    const std::pair<qint16, QStringList> rows[] = {
        {TcpSocket::Closing, QStringList{"close"} + attempt},
        {TcpSocket::Error, QStringList{"getData", "close"} + attempt},
        {TcpSocket::Open, QStringList{"close"} + attempt},
    };
    for (const auto &[state, calls] : rows) {
        SCOPED_TRACE(state);
        socket.socketState = state;
        forget();
        link.superviseConnection();
        EXPECT_EQ(socket.calls, calls);
        EXPECT_EQ(view.lines, QStringList{kAttempt});
        EXPECT_EQ(supervisorTimer.interval(), 10000);
    }
}

TEST_F(ServerLinkTest, FailingAttemptGoesOnAndReportsTheLastFailure)
{
    socket.socketState = TcpSocket::Error;
    socket.failOn(SocketOp::Close, "Close refused", 1);
    socket.failOn(SocketOp::Connect, "Invalid argument", 1);
    link.setSession(loggedIn(5));
    link.superviseConnection();
    EXPECT_EQ(socket.calls,
              (QStringList{"close", "setRemoteHost(nexora.example)", "setRemotePort(3607)", "connect"}));
    EXPECT_EQ(link.session(), awaitingLogin(0));
    EXPECT_EQ(view.linkHealthCount, 1);
    EXPECT_EQ(view.panel("net"), kNotConnected);
    EXPECT_EQ(view.lines, (QStringList{kAttempt, "Could not connect to Server (Invalid argument)"}));
    EXPECT_EQ(supervisorTimer.interval(), 30000);
    EXPECT_TRUE(supervisorTimer.isActive());
}

TEST_F(ServerLinkTest, FailuresOutsideTheAttemptAreConnectionTimerErrors)
{
    logIn();
    socket.failOn(SocketOp::SendData, "Connection reset by peer", 1);
    link.superviseConnection();
    EXPECT_EQ(view.lines, QStringList{"<ERROR> Connection Timer (Connection reset by peer)"});
    EXPECT_EQ(supervisorTimer.interval(), 10000);

    // Without a readable state the tick does nothing else.
    forget();
    supervisorTimer.setInterval(1);
    socket.failOn(SocketOp::State, "Object disposed", 1);
    link.superviseConnection();
    EXPECT_EQ(view.lines, QStringList{"<ERROR> Connection Timer (Object disposed)"});
    EXPECT_TRUE(socket.calls.isEmpty());
    EXPECT_EQ(link.session(), loggedIn(1));
    EXPECT_EQ(supervisorTimer.interval(), 1);
}

TEST_F(ServerLinkTest, LoginSendFailureIsLoggedWithoutThePasswordAndTheTimerStillRestarts)
{
    link.superviseConnection();
    socket.failOn(SocketOp::SendData, "Socket is not connected", 1);
    socket.fireConnect();
    EXPECT_EQ(view.lines.last(), "<ERROR> connect (Socket is not connected)");
    EXPECT_EQ(supervisorTimer.interval(), 1);
    EXPECT_TRUE(supervisorTimer.isActive());

    // Whatever happens on the way, the password never reaches the log.
    socket.fireConnect();
    link.superviseConnection();
    socket.fireDataArrival(reference::frame("BADPASS"));
    for (const QString &line : view.lines)
        EXPECT_FALSE(line.contains(appSettings.serverPassword)) << line.toStdString();
    EXPECT_FALSE(view.panel("net").contains(appSettings.serverPassword));
}

TEST_F(ServerLinkTest, SocketErrors)
{
    // Would-block: not a trace.
    socket.socketState = TcpSocket::Connecting;
    supervisorTimer.setInterval(10000);
    link.onServerError(TcpSocket::WouldBlock, "Operation would block");
    EXPECT_TRUE(view.actions.isEmpty());
    EXPECT_TRUE(socket.calls.isEmpty());
    EXPECT_EQ(supervisorTimer.interval(), 10000);

    // An error on a socket that is already closed is only logged.
    socket.socketState = TcpSocket::Closed;
    link.onServerError(TcpSocket::ConnectionRefused, "Connection refused");
    EXPECT_EQ(view.actions, QStringList{"addLogLine:Nexora Connection Error (Connection refused)"});
    EXPECT_TRUE(socket.calls.isEmpty());
    EXPECT_EQ(supervisorTimer.interval(), 10000);

    // Otherwise the socket is closed and the next attempt comes in 30 s; the panel is left alone.
    forget();
    view.setPanelText("net", "Connected to Nexora ");
    socket.fireError(TcpSocket::HostNotFound, "Host not found");
    EXPECT_EQ(view.lines, QStringList{"Nexora Connection Error (Host not found)"});
    // What the component holds is read first, for the modem.
    EXPECT_EQ(socket.calls, (QStringList{"getData", "close"}));
    EXPECT_EQ(view.linkHealthCount, 1);
    EXPECT_EQ(view.panel("net"), "Connected to Nexora ");
    EXPECT_EQ(supervisorTimer.interval(), 30000);
    EXPECT_TRUE(supervisorTimer.isActive());
}

TEST_F(ServerLinkTest, ServerClosesTheConnection)
{
    logIn();
    socket.fireClose();
    EXPECT_EQ(socket.calls, (QStringList{"getData", "close"}));
    EXPECT_EQ(view.actions,
              (QStringList{"showLinkHealth", "panel:net=" + kNotConnected, "addLogLine:Nexora forced disconnection..."}));
    EXPECT_EQ(supervisorTimer.interval(), 30000);
    EXPECT_TRUE(supervisorTimer.isActive());
    // Logged-in count kept; nothing is sent any more because the socket is not connected.
    EXPECT_EQ(link.session(), loggedIn(0));
}

TEST_F(ServerLinkTest, RefusedLoginWaitsSixtySecondsThenTimesOut)
{
    for (const char *answer : {"CNTD", "BADPASS"}) {
        SCOPED_TRACE(answer);
        socket.socketState = TcpSocket::Closed;
        link.superviseConnection();
        socket.fireConnect();
        link.superviseConnection();
        socket.fireDataArrival(reference::frame(answer));
        EXPECT_EQ(supervisorTimer.interval(), 60000);
        EXPECT_EQ(link.session(), awaitingLogin(1));
        link.superviseConnection();
        EXPECT_EQ(link.session(), awaitingLogin(2));
        EXPECT_EQ(supervisorTimer.interval(), 10000);
        forget();
        link.superviseConnection();
        EXPECT_EQ(view.lines, QStringList{kTimeout});
        EXPECT_EQ(supervisorTimer.interval(), 30000);
        EXPECT_TRUE(socket.sends.isEmpty());
    }
}

TEST_F(ServerLinkTest, WarningFromTheSixthSilentTickRestoringTheWindowFirst)
{
    ConnectionWarning &warning = link.warning();
    for (int tick = 1; tick <= 5; ++tick)
        warning.tick();
    EXPECT_TRUE(view.actions.isEmpty());
    EXPECT_EQ(warning.ticks(), 5);

    view.whileWarningShown = [&] { view.dismiss(); };
    warning.tick();
    // The box opens once the tick has returned, so that the ticks go on while it is up.
    EXPECT_EQ(view.actions, QStringList{"restoreFromMinimised"});
    ASSERT_TRUE(waitUntil([&] { return !view.warnings.isEmpty(); }, 1000, "the warning"));
    EXPECT_EQ(view.actions, (QStringList{"restoreFromMinimised",
                                         "showWarning:Could not connect to Nexora. Check Internet connection"}));
    // Dismissed by the user: quiet from now on, while the count goes on rising.
    EXPECT_EQ(warning.state(), ConnectionWarning::State::Dismissed);
    EXPECT_EQ(warning.ticks(), 255);
    forget();
    for (int tick = 0; tick < 20; ++tick)
        warning.tick();
    EXPECT_TRUE(view.actions.isEmpty());
    EXPECT_EQ(warning.ticks(), 275);

    // Contact starts the count again.
    logIn();
    EXPECT_EQ(warning.ticks(), 0);
    for (int tick = 1; tick <= 6; ++tick)
        warning.tick();
    EXPECT_TRUE(waitUntil([&] { return view.warnings.size() == 1; }, 1000, "the warning again"));
}

TEST_F(ServerLinkTest, TicksDuringTheOpenWarningCountAndNeverOpenASecondBox)
{
    ConnectionWarning &warning = link.warning();
    warning.setTicks(5);
    view.whileWarningShown = [&] {
        warning.tick();
        warning.tick();
        view.dismiss();
    };
    warning.tick();
    ASSERT_TRUE(waitUntil([&] { return !view.warnings.isEmpty(); }, 1000, "the warning"));
    watchFor(20);
    EXPECT_EQ(view.warnings.size(), 1);
    EXPECT_EQ(view.restoreCount, 3);
    EXPECT_EQ(warning.ticks(), 255);
}

TEST_F(ServerLinkTest, ContactInsideTheWarningsLoopClosesItAndLeavesTheCountAtZero)
{
    ConnectionWarning &warning = link.warning();
    logIn();
    warning.setTicks(5);
    view.whileWarningShown = [&] {
        // Everything the nested loop may deliver while the box waits.
        warning.tick();
        link.superviseConnection();
        socket.fireDataArrival(reference::frame(QByteArray::fromHex("0102034444")));
        warning.tick();
    };
    warning.tick();
    ASSERT_TRUE(waitUntil([&] { return !view.warnings.isEmpty(); }, 1000, "the warning"));
    EXPECT_EQ(view.warnings.size(), 1);
    EXPECT_EQ(view.closeWarningCount, 1);
    EXPECT_FALSE(view.warningOpen());
    EXPECT_EQ(warning.ticks(), 1);
    EXPECT_EQ(socket.sends, QList<QByteArray>{kKeepAliveA});
    EXPECT_EQ(outputs(), 1);

    // Closed by contact, not dismissed: the warning comes back after six more silent ticks.
    view.whileWarningShown = {};
    for (int tick = 0; tick < 5; ++tick)
        warning.tick();
    EXPECT_TRUE(waitUntil([&] { return view.warnings.size() == 2; }, 1000, "the warning again"));
}

TEST_F(ServerLinkTest, ContactBetweenTheTickAndTheWarningsOpeningOpensNoBox)
{
    ConnectionWarning &warning = link.warning();
    logIn();
    warning.setTicks(5);
    warning.tick();
    EXPECT_TRUE(view.warnings.isEmpty()) << "opened from inside the tick";
    // The server is heard before the event loop comes to the box.
    socket.fireDataArrival(reference::frame("A"));
    watchFor(50);
    EXPECT_TRUE(view.warnings.isEmpty());
    EXPECT_EQ(warning.ticks(), 0);
}

TEST_F(ServerLinkTest, TickWhileTheSocketsReportWaitsInTheQueue)
{
    // An unanswered connect times out while a tick is due: the error waits in the queue and state() still
    // says connecting, so the tick leaves the attempt alone; the error then closes and waits 30 s.
    link.superviseConnection();
    ASSERT_EQ(socket.socketState, TcpSocket::Connecting);
    socket.queueError(TcpSocket::TimedOut, "Connection timed out");
    forget();
    link.superviseConnection();
    EXPECT_TRUE(socket.calls.isEmpty()) << socket.calls.join(", ").toStdString();
    EXPECT_EQ(supervisorTimer.interval(), 10000);
    socket.deliverQueued();
    EXPECT_EQ(view.lines, QStringList{"Nexora Connection Error (Connection timed out)"});
    EXPECT_EQ(socket.calls, (QStringList{"getData", "close"}));
    EXPECT_EQ(supervisorTimer.interval(), 30000);

    // A component whose state() ran ahead of its queued event would have the tick start a new attempt,
    // whose close() drops the old news: no stray line, no second close, the new attempt stands.
    forget();
    socket.socketState = TcpSocket::Error;
    socket.queueError(TcpSocket::TimedOut, "Connection timed out");
    link.superviseConnection();
    socket.deliverQueued();
    EXPECT_EQ(view.lines, QStringList{kAttempt});
    EXPECT_EQ(socket.socketState, TcpSocket::Connecting);
    EXPECT_EQ(supervisorTimer.interval(), 10000);
}

TEST_F(ServerLinkTest, EveryEndTakesTheSameStepsAndDiffersOnlyByItsCause)
{
    const QByteArray data = reference::frame("\x09\x08\x07" "data");
    QByteArray garbled = data;
    garbled[3] = 'X'; // its CRC no longer checks
    const QString relayed = QStringLiteral("<TX> RMI (9.8.7) %1 bytes").arg(data.size());
    const QString lost = QStringLiteral("<WARNING> Dropped 1 radio frame(s): the connection to Nexora ended before they were sent");
    const QString connected = QStringLiteral("Connected to Nexora ");
    const QByteArray radioFrame = reference::frame(QByteArray("\x01\x02\x03\x41", 4));

    struct Row
    {
        const char *name;
        std::function<void()> end;
        // What the server sent and the program had not read when the end came.
        QByteArray unread;
        QByteArray toModem;
        ServerDrop reason;
        qint64 disconnections;
        ServerSession session;
        QString panel;
        int interval; // 0: the supervisor is stopped
        QStringList lines;
    };
    const Row rows[] = {
        {"login time-out", [&] { link.setSession(awaitingLogin(2)); link.superviseConnection(); }, garbled, {},
         ServerDrop::BadCrc, 1, awaitingLogin(3), kNotConnected, 30000, {"<RX> Nexora ??", kTimeout, lost}},
        {"silence time-out", [&] { link.setSession(loggedIn(11)); link.superviseConnection(); }, garbled, {},
         ServerDrop::BadCrc, 1, loggedIn(12), kNotConnected, 30000, {"<RX> Nexora ??", kTimeout, lost}},
        {"closed by the server", [&] { socket.fireClose(); }, data, data, ServerDrop::Count, 1, loggedIn(0),
         kNotConnected, 30000, {relayed, "Nexora forced disconnection...", lost}},
        {"socket error", [&] { socket.fireError(TcpSocket::ConnectionReset, "Connection reset by peer"); }, data, data,
         ServerDrop::Count, 1, loggedIn(0), connected, 30000,
         {relayed, "Nexora Connection Error (Connection reset by peer)", lost}},
        {"restart", [&] { link.restart(); }, data, {}, ServerDrop::Restart, 1, awaitingLogin(0), kNotConnected, 1,
         {"<DISCONNECT> Nexora", lost}},
        {"stop", [&] { link.stop(); }, data, {}, ServerDrop::Shutdown, 0, loggedIn(0), connected, 0, {lost}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        socket.socketState = TcpSocket::Closed;
        logIn();
        // A radio frame that the connection will take with it, and bytes the server sent that wait unread.
        link.forwardRadioFrame(radioFrame);
        socket.discarded += radioFrame.size();
        socket.incoming = row.unread;
        const RelayStatistics before = statistics;
        forget();
        view.setPanelText("net", connected);

        row.end();

        EXPECT_EQ(link.state(), ServerLink::State::Idle);
        EXPECT_EQ(socket.calls.count("close"), 1);
        EXPECT_TRUE(socket.incoming.isEmpty());
        EXPECT_EQ(serialPort.written, row.toModem);
        EXPECT_EQ(statistics.server.relayed() - before.server.relayed(), row.toModem.isEmpty() ? 0 : 1);
        if (row.reason != ServerDrop::Count) {
            EXPECT_EQ(statistics.server.dropped(int(row.reason)) - before.server.dropped(int(row.reason)), 1);
        }
        EXPECT_EQ(statistics.server.in(), statistics.server.relayed() + statistics.server.dropped());
        EXPECT_EQ(statistics.modem.dropped(int(ModemDrop::ConnectionEnded)) - before.modem.dropped(int(ModemDrop::ConnectionEnded)), 1);
        EXPECT_EQ(statistics.disconnections - before.disconnections, row.disconnections);
        EXPECT_EQ(link.session(), row.session);
        EXPECT_EQ(view.panel("net"), row.panel);
        EXPECT_EQ(supervisorTimer.isActive(), row.interval != 0);
        if (row.interval != 0) {
            EXPECT_EQ(supervisorTimer.interval(), row.interval);
        }
        EXPECT_EQ(view.lines, row.lines);
        link.setSession(awaitingLogin(0));
        restartTimer(supervisorTimer, 1);
    }
}

TEST_F(ServerLinkTest, TheLoginAnswerIsReadWhileTheModemIsBehind)
{
    link.superviseConnection();
    socket.fireConnect();
    link.superviseConnection();
    // The modem's queue is at its high water: nothing goes to the modem before the login anyway.
    serialPort.unwritten = 1920;
    socket.fireDataArrival(reference::frame("OK"));
    EXPECT_EQ(link.session(), loggedIn(0));
    EXPECT_EQ(view.lines.last(), "Connected");
}

TEST_F(ServerLinkTest, AFrameThatWaitedForTheModemIsContactBeforeTheSilenceTimeOut)
{
    logIn();
    serialPort.unwritten = 1920;
    const QByteArray data = reference::frame("\x09\x08\x07" "data");
    socket.fireDataArrival(data);
    ASSERT_EQ(outputs(), 0) << "the modem was not behind";
    link.setSession(loggedIn(11));

    link.superviseConnection();

    EXPECT_FALSE(socket.calls.contains("close")) << "the server sent, the program had not read it";
    EXPECT_EQ(link.session(), loggedIn(1));
    EXPECT_EQ(serialPort.written, data);
    EXPECT_EQ(socket.sends, QList<QByteArray>{kKeepAliveA});
}
