// What the server sends: login answers before login, contact and relaying to the radio once logged in.
#include "server_link_fixture.h"
#include "support/wait.h"

#include <QCoreApplication>

using namespace wavepost;
using namespace wavepost::test;

namespace {

QByteArray hex(const char *text)
{
    // fromHex reads two digits per byte, so "0102034455" gives five bytes. Zero bytes survive,
    // which a payload written as a plain C string would lose at the first one.
    return QByteArray::fromHex(text);
}

} // namespace

// Each row runs a fresh connection up to the point where the server answers, with a warning box
// standing, then feeds one answer in. Accepted answers log in, send a keep-alive and close the
// box. Refused and unknown ones leave the session and the warning as they were. Matching is exact:
// "ok" and "OKAY" count as unknown, get no line and keep the 10000 interval.
TEST_F(ServerLinkTest, LoginAnswers)
{
    struct Row
    {
        QByteArray payload;
        QString line;  // empty: no line
        QString panel; // empty: panel untouched
        bool accepted;
        // Expected supervisor interval in milliseconds after the answer: the two named refusals
        // stretch it to 60000, everything else gives 10000.
        int interval;
    };
    const Row rows[] = {
        {"OK", "Connected", "Connected to Nexora ", true, 10000},
        {"UPDATE", "Connected. Source update available!", "Connected - update available ", true, 10000},
        {"INACTIVE", "<WARNING> Nexora has set this source to be inactive", "Source Inactive! ", true, 10000},
        {"CNTD", "Password in use by another Source!", "", false, 60000},
        {"BADPASS", "Invalid Password!", "", false, 60000},
        {"ok", "", "", false, 10000},
        {"OKAY", "", "", false, 10000},
        {hex("0102034455"), "", "", false, 10000},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.payload.toStdString());
        // The previous row left its connection up. Marking the socket closed makes the next
        // supervision connect anew, so each row starts from a session awaiting login.
        socket.socketState = TcpSocket::Closed;
        link.superviseConnection();
        socket.fireConnect();
        // A second pass on the connected socket raises the session's count from 0 to 1. That is
        // why the rejected rows expect awaitingLogin(1): the answer neither clears nor raises it.
        link.superviseConnection();
        // A failed ASSERT inside the helper only leaves the helper, so the wrapper is needed to
        // stop this test too. The helper also closes a box left by a refused row and clears the
        // records, so the counts below belong to the answer alone.
        ASSERT_NO_FATAL_FAILURE(showWarningAt(7));

        socket.fireDataArrival(reference::frame(row.payload));

        EXPECT_EQ(view.lines, row.line.isEmpty() ? QStringList{} : QStringList{row.line});
        EXPECT_EQ(view.panelHistory, row.panel.isEmpty() ? QStringList{} : QStringList{"net=" + row.panel});
        // Acceptance restarts the count at 0.
        EXPECT_EQ(link.session(), row.accepted ? loggedIn(0) : awaitingLogin(1));
        EXPECT_EQ(socket.sends, row.accepted ? QList<QByteArray>{kKeepAliveA} : QList<QByteArray>{});
        EXPECT_EQ(link.warning().ticks(), row.accepted ? 0 : 7);
        EXPECT_EQ(view.warningOpen(), !row.accepted);
        EXPECT_EQ(view.closeWarningCount, row.accepted ? 1 : 0);
        EXPECT_EQ(link.warning().state(), row.accepted ? ConnectionWarning::State::Quiet : ConnectionWarning::State::Shown);
        // The link health is refreshed once for every answer, even one that is not recognised.
        EXPECT_EQ(view.linkHealthCount, 1);
        EXPECT_EQ(supervisorTimer.interval(), row.interval);
        EXPECT_TRUE(serialPort.written.isEmpty());
    }
}

// The keep-alive sent on acceptance carries the port's condition: B while the serial port has
// failed, where the rows of LoginAnswers get A.
TEST_F(ServerLinkTest, AcceptedLoginSendsBWhileThePortFailed)
{
    serialPort.failOn(SerialOp::SetPortOpen, "No such device");
    // The failure has to be noted by the serial link before the login answer arrives, since the
    // keep-alive is chosen at that moment.
    serialLink.tryPort();
    ASSERT_TRUE(serialLink.portFailed());
    link.superviseConnection();
    socket.fireConnect();
    forget();
    socket.fireDataArrival(reference::frame("INACTIVE"));
    EXPECT_EQ(socket.sends, QList<QByteArray>{kKeepAliveB});
    // The log colour is checked after the link's state is settled, and the line comes last: a line may
    // open a modal box in which the links go on running.
    EXPECT_EQ(view.actions.mid(view.actions.size() - 2),
              (QStringList{"showLinkHealth", "addLogLine:<WARNING> Nexora has set this source to be inactive"}));
}

// The "OK" frame is 6 bytes: 2 of payload and 4 of framing and CRC. The first 3 must change
// nothing and log nothing; the decoder keeps them until the rest arrives.
TEST_F(ServerLinkTest, LoginAnswerSplitOverTwoArrivalsActsAtTheClosingEnd)
{
    link.superviseConnection();
    socket.fireConnect();
    forget();
    const QByteArray frame = reference::frame("OK");
    socket.fireDataArrival(frame.left(3));
    EXPECT_EQ(link.session(), awaitingLogin(0));
    EXPECT_TRUE(view.actions.isEmpty());
    socket.fireDataArrival(frame.mid(3));
    EXPECT_EQ(link.session(), loggedIn(0));
    EXPECT_EQ(view.lines, QStringList{"Connected"});
}

// Once logged in, payloads lose their login meaning: "OK" and "INACTIVE" go to the radio like any
// other. The line shows the first three payload bytes in decimal, so "AA" reads 65.65.0, with 0
// for the missing third byte. A missing byte 2 or 3 adds an error line but does not stop the
// relay.
TEST_F(ServerLinkTest, LoggedInFramesAreContactAndAllButARelayed)
{
    struct Row
    {
        QByteArray payload;
        QStringList lines; // the <TX> line last
    };
    const QString missing2 = "<ERROR> DataArrival (Payload has no byte 2)";
    const QString missing3 = "<ERROR> DataArrival (Payload has no byte 3)";
    const Row rows[] = {
        {"B", {missing2, missing3, "<TX> RMI (66.0.0) 5 bytes"}},
        {"a", {missing2, missing3, "<TX> RMI (97.0.0) 5 bytes"}},
        {"AA", {missing3, "<TX> RMI (65.65.0) 6 bytes"}},
        {"OK", {missing3, "<TX> RMI (79.75.0) 6 bytes"}},
        {"INACTIVE", {"<TX> RMI (73.78.65) 12 bytes"}},
        {hex("0000000A0B0C"), {"<TX> RMI (0.0.0) 10 bytes"}},
        {hex("FF1020304050"), {"<TX> RMI (255.16.32) 10 bytes"}},
        // Escapes are relayed as they came and counted as raw bytes.
        {hex("0AC0DB01"), {"<TX> RMI (10.192.219) " + QString::number(reference::frame(hex("0AC0DB01")).size()) + " bytes"}},
    };
    logIn();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.payload.toHex().toStdString());
        // Both counters start above zero so that the zeros expected below can only come from this
        // frame.
        link.setSession(loggedIn(7));
        link.warning().setTicks(3);
        forget();
        const QByteArray frame = reference::frame(row.payload);
        socket.fireDataArrival(frame);
        EXPECT_EQ(serialPort.written, frame);
        EXPECT_EQ(outputs(), 1);
        EXPECT_EQ(view.lines, row.lines);
        EXPECT_EQ(link.session(), loggedIn(0));
        EXPECT_EQ(link.warning().ticks(), 0);
        EXPECT_EQ(view.linkHealthCount, 1);
        EXPECT_TRUE(socket.sends.isEmpty()); // no keep-alive from here
    }

    // "A" is contact only.
    link.setSession(loggedIn(7));
    link.warning().setTicks(3);
    forget();
    // Unlike the rows above, this frame must not touch the serial port at all, yet it clears both
    // counters just as they do.
    socket.fireDataArrival(kKeepAliveA);
    EXPECT_EQ(link.session(), loggedIn(0));
    EXPECT_EQ(link.warning().ticks(), 0);
    EXPECT_TRUE(view.lines.isEmpty());
    EXPECT_TRUE(serialPort.calls.isEmpty());
}

TEST_F(ServerLinkTest, BackToBackFramesAreWrittenOneByOne)
{
    logIn();
    const QByteArray p = reference::frame(hex("01020311"));
    const QByteArray q = reference::frame(hex("04050622"));
    // The expected lines below spell out "8 bytes". That holds only while neither frame needs an
    // escape: 4 payload bytes plus 4 of framing and CRC.
    ASSERT_EQ(p.size(), 8);
    ASSERT_EQ(q.size(), 8);
    socket.fireDataArrival(p + q);
    EXPECT_EQ(outputs(), 2);
    EXPECT_EQ(serialPort.written, p + q);
    EXPECT_EQ(view.lines, (QStringList{"<TX> RMI (1.2.3) 8 bytes", "<TX> RMI (4.5.6) 8 bytes"}));
}

TEST_F(ServerLinkTest, DroppedFramesAreNoContact)
{
    QByteArray badCrc = reference::frame("INACTIVE");
    // Changes one payload byte and leaves the CRC as it was computed for the original text.
    badCrc[3] = 'X';
    struct Row
    {
        const char *what;
        QByteArray bytes;
        QStringList lines;
    };
    const Row rows[] = {
        {"empty frames between ENDs", hex("C0C0C0"), {}},
        {"one decoded byte", hex("C041C0"), {}},
        {"empty payload, good CRC", reference::frame(""), {}},
        {"bad CRC", badCrc, {"<RX> Nexora ??"}},
        {"far too long for a frame", QByteArray(FrameDecoder::kMaxRawFrame + 10, 'x') + hex("C0"), {"<RX> Nexora ??"}},
    };
    logIn();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        link.setSession(loggedIn(5));
        ASSERT_NO_FATAL_FAILURE(showWarningAt(7));
        socket.fireDataArrival(row.bytes);
        EXPECT_EQ(view.lines, row.lines);
        EXPECT_EQ(link.session(), loggedIn(5));
        EXPECT_EQ(link.warning().ticks(), 7);
        EXPECT_TRUE(view.warningOpen());
        EXPECT_TRUE(serialPort.calls.isEmpty());
    }

    // The decoder is back in step: the next frame is relayed and is contact.
    forget();
    // The box from the last row is still up here, so this one frame shows both that decoding
    // recovered and that contact closes the box.
    const QByteArray next = reference::frame(hex("01020311"));
    socket.fireDataArrival(next);
    EXPECT_EQ(view.lines, QStringList{"<TX> RMI (1.2.3) 8 bytes"});
    EXPECT_EQ(serialPort.written, next);
    EXPECT_EQ(link.warning().ticks(), 0);
    EXPECT_FALSE(view.warningOpen());
}

// Contact is judged by the valid frame, not by whether it could be passed on: the counts 9 and 4
// both return to 0 although no output is attempted.
TEST_F(ServerLinkTest, ClosedPortCannotTakeTheFrameButItIsStillContact)
{
    logIn();
    serialPort.open = false;
    link.setSession(loggedIn(9));
    link.warning().setTicks(4);
    socket.fireDataArrival(reference::frame(hex("01020311")));
    EXPECT_EQ(view.lines, QStringList{"<RX> Nexora - Can't send to serial port"});
    EXPECT_FALSE(serialPort.calls.contains("output"));
    EXPECT_EQ(link.session(), loggedIn(0));
    EXPECT_EQ(link.warning().ticks(), 0);
}

TEST_F(ServerLinkTest, FailedWriteIsAnErrorAndNotReportedAsSent)
{
    logIn();
    // The last argument limits the failure to one output, so the second frame below can succeed
    // without resetting the fake.
    serialPort.failOn(SerialOp::Output, "Device not ready", 1);
    socket.fireDataArrival(reference::frame(hex("01020311")));
    EXPECT_EQ(view.lines, QStringList{"<ERROR> DataArrival (Device not ready)"});

    // The next frame goes out as usual.
    forget();
    socket.fireDataArrival(reference::frame(hex("01020312")));
    EXPECT_EQ(view.lines, QStringList{"<TX> RMI (1.2.3) 8 bytes"});
}

TEST_F(ServerLinkTest, LongArrivalIsReadToTheLastByte)
{
    logIn();
    QByteArray arrival;
    int frames = 0;
    // The frame's number is part of its payload, so all frames differ and a lost, repeated or
    // swapped one would show in the comparison with the whole arrival. The loop stops with the
    // first frame that takes the total past 70000 bytes.
    while (arrival.size() <= 70000) {
        arrival += reference::frame(hex("0102030405060708") + QByteArray::number(frames));
        ++frames;
    }
    socket.fireDataArrival(arrival);
    EXPECT_EQ(outputs(), frames);
    EXPECT_EQ(serialPort.written, arrival);
    EXPECT_EQ(view.lines.size(), frames);
}

TEST_F(ServerLinkTest, ReadFailureIsLogged)
{
    logIn();
    socket.failOn(SocketOp::GetData, "Not enough memory", 1);
    socket.fireDataArrival(reference::frame(hex("01020311")));
    EXPECT_EQ(view.lines, QStringList{"<ERROR> DataArrival (Not enough memory)"});
    // The bytes were not lost: the next arrival reads them together with its own.
    forget();
    socket.fireDataArrival(reference::frame(hex("01020312")));
    // Two outputs: the frame whose read failed and the new one.
    EXPECT_EQ(outputs(), 2);
}

// A log line may open a modal box (the first error while the window is hidden), whose nested loop can
// deliver the next arrival before the current frame is done.
class NestingView : public LineWatchingView
{
public:
    std::function<void()> onFirstLine;
    void addLogLine(const QString &text) noexcept override
    {
        LineWatchingView::addLogLine(text);
        // The callback is emptied before it runs. Lines written from inside it come back through
        // this method and would otherwise start it again without end.
        if (auto run = std::exchange(onFirstLine, nullptr))
            run();
    }
};

// A logged-in link whose view runs something at its first line, as a box's nested loop would.
class ServerLinkNesting : public ::testing::Test
{
protected:
    void SetUp() override
    {
        serialPort.open = true;
        socket.socketState = TcpSocket::Connected;
        // The state is set directly instead of going through a login, so the first line a test
        // sees comes from its own frames.
        link.setSession(loggedIn(0));
    }

    FakeTcpSocket socket;
    FakeSerialPort serialPort;
    NestingView view;
    RecordingView serialView;
    RelayStatistics statistics;
    SerialLink serialLink{serialPort, serialView, statistics, {}, appSettings};
    QTimer supervisorTimer;
    // Members are built in the order of declaration, so the link has to stay below everything
    // passed to it here.
    ServerLink link{socket, serialPort, serialLink, view, statistics, supervisorTimer, appSettings};
};

// The arrival of r is fired from inside the first line, that of p, while q has yet to be logged.
// Handled on the spot, r would cut in ahead of q's line; it has to wait its turn.
TEST_F(ServerLinkNesting, ArrivalFromANestedLoopIsHandledAfterTheCurrentFrameInOrder)
{
    const QByteArray p = reference::frame(hex("01020311"));
    const QByteArray q = reference::frame(hex("04050622"));
    const QByteArray r = reference::frame(hex("07080933"));
    view.onFirstLine = [&] { socket.fireDataArrival(r); };
    socket.fireDataArrival(p + q);

    EXPECT_EQ(serialPort.written, p + q + r);
    EXPECT_EQ(serialPort.calls.count("output"), 3);
    EXPECT_EQ(view.lines,
              (QStringList{"<TX> RMI (1.2.3) 8 bytes", "<TX> RMI (4.5.6) 8 bytes", "<TX> RMI (7.8.9) 8 bytes"}));
}

// The close arrives during p's line. Acting on it at once would put the disconnection line ahead
// of q's, so it is put off until both frames are logged, and the socket is then closed exactly
// once.
TEST_F(ServerLinkNesting, CloseFromANestedLoopIsHandledOnceTheArrivalIsRead)
{
    const QByteArray p = reference::frame(hex("01020311"));
    const QByteArray q = reference::frame(hex("04050622"));
    view.onFirstLine = [&] { socket.fireClose(); };
    socket.fireDataArrival(p + q);

    EXPECT_EQ(serialPort.written, p + q);
    EXPECT_EQ(view.lines, (QStringList{"<TX> RMI (1.2.3) 8 bytes", "<TX> RMI (4.5.6) 8 bytes",
                                       "Nexora forced disconnection..."}));
    EXPECT_EQ(socket.closeCount, 1);
}

// Normally a full serial queue leaves frames unread in the socket. When the connection ends there
// is no later chance to read them, so they are relayed despite the queue, and before the line that
// reports the end.
TEST_F(ServerLinkTest, WhatTheServerSentBeforeTheConnectionEndedReachesAModemThatIsBehind)
{
    // The literal is split because a hex escape takes every hex digit that follows: written as
    // one, "\x07data" would swallow the "da".
    const QByteArray data = reference::frame("\x09\x08\x07" "data");
    struct Row
    {
        const char *name;
        std::function<void(FakeTcpSocket &)> end;
        QString line;
    };
    const Row rows[] = {
        {"closed by the server", [](FakeTcpSocket &s) { s.fireClose(); }, "Nexora forced disconnection..."},
        {"reset", [](FakeTcpSocket &s) { s.fireError(TcpSocket::ConnectionReset, "Connection reset by peer"); },
         "Nexora Connection Error (Connection reset by peer)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        socket.socketState = TcpSocket::Closed;
        logIn();
        // At the high water: the frames wait in the socket.
        serialPort.unwritten = 1920;
        socket.fireDataArrival(data + data);
        ASSERT_EQ(outputs(), 0);

        row.end(socket);

        EXPECT_EQ(serialPort.written, data + data);
        const QString relayed = QStringLiteral("<TX> RMI (9.8.7) %1 bytes").arg(data.size());
        EXPECT_EQ(view.lines, (QStringList{relayed, relayed, row.line}));
        EXPECT_TRUE(socket.incoming.isEmpty());
        // With the queue still at 1920, the next row's login answer would be held back as well.
        serialPort.unwritten = 0;
    }
}

TEST_F(ServerLinkTest, FramesOfOneReadGoToTheModemInOneWriteBeforeTheirLines)
{
    logIn();
    const QByteArray p = reference::frame(hex("0102031111"));
    const QByteArray q = reference::frame(hex("0405062222"));
    const QByteArray r = reference::frame(hex("0708093333"));
    QList<qsizetype> writesAtLine;
    // Notes how many device writes had been made when each line appeared. Writing and logging
    // frame by frame would give 1, 2, 3; one write ahead of all the lines gives 1, 1, 1.
    view.onLine = [&](const QString &) { writesAtLine << serialPort.writes.size(); };
    socket.fireDataArrival(p + q + r);

    // Each frame is still its own output() and its own line, in order; the device gets them in one go,
    // before the log's work.
    EXPECT_EQ(outputs(), 3);
    EXPECT_EQ(serialPort.writes, QList<QByteArray>{p + q + r});
    EXPECT_EQ(view.lines, (QStringList{QStringLiteral("<TX> RMI (1.2.3) %1 bytes").arg(p.size()),
                                       QStringLiteral("<TX> RMI (4.5.6) %1 bytes").arg(q.size()),
                                       QStringLiteral("<TX> RMI (7.8.9) %1 bytes").arg(r.size())}));
    EXPECT_EQ(writesAtLine, (QList<qsizetype>{1, 1, 1}));
    EXPECT_FALSE(serialPort.holdingOutput());

    // The next arrival is a write of its own.
    socket.fireDataArrival(q);
    EXPECT_EQ(serialPort.writes, (QList<QByteArray>{p + q + r, q}));
}

TEST_F(ServerLinkTest, AnErrorLineInAnArrivalComesAfterTheFramesBeforeItWentOut)
{
    logIn();
    const QByteArray p = reference::frame(hex("0102031111"));
    // A payload of one byte, 90 in decimal, lacks bytes 2 and 3 and so causes two error lines
    // before its own <TX> line.
    const QByteArray shortOne = reference::frame("Z");
    const QByteArray q = reference::frame(hex("0405062222"));
    QList<qsizetype> writesAtLine;
    view.onLine = [&](const QString &) { writesAtLine << serialPort.writes.size(); };
    socket.fireDataArrival(p + shortOne + q);

    // An error line may open a modal box: what came before it is at the modem and in the log first.
    const QString shortLine = QStringLiteral("<TX> RMI (90.0.0) %1 bytes").arg(shortOne.size());
    EXPECT_EQ(view.lines, (QStringList{"<TX> RMI (1.2.3) 9 bytes", "<ERROR> DataArrival (Payload has no byte 2)",
                                       "<ERROR> DataArrival (Payload has no byte 3)", shortLine,
                                       "<TX> RMI (4.5.6) 9 bytes"}));
    // Stops here if lines are missing, since the indexing below would run past the end of the
    // list.
    ASSERT_EQ(writesAtLine.size(), 5);
    EXPECT_EQ(writesAtLine[0], 1);
    EXPECT_EQ(writesAtLine[1], 1) << "the error line came before the frame ahead of it was written";
    EXPECT_EQ(serialPort.written, p + shortOne + q);
    EXPECT_FALSE(serialPort.holdingOutput());
}

TEST_F(ServerLinkTest, ModemBehindPausesReadingAndResumesWhenItDrains)
{
    logIn();
    // 9600 baud: the serial queue may hold 1920 bytes (2 s of line time) before reading pauses.
    ASSERT_EQ(serialPort.lineSettings, "9600,n,8,1");
    // A 9600,n,8,1 line spends 10 bits on a byte, so it carries 960 bytes a second and 1920 in
    // two. Reaching that figure exactly is enough to pause.
    serialPort.unwritten = 1920;
    const QByteArray data = reference::frame("\x09\x08\x07" "data");
    socket.fireDataArrival(data + data);
    EXPECT_FALSE(socket.calls.contains("getData")) << "read from the server while the modem is behind";
    EXPECT_EQ(outputs(), 0);

    // The modem takes bytes: reading goes on at the next turn of the event loop.
    serialPort.fireBytesWritten(0);
    // Still nothing: reading does not resume inside the port's own notification, only once the
    // event loop runs.
    EXPECT_EQ(outputs(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(outputs(), 2) << "reading did not resume once the modem took bytes";
    EXPECT_EQ(serialPort.written, data + data);
}

// The queue stays at 5000, so after the stall time the link reads on and discards the frames. The
// first loss is reported on its own and the next two together in a later line, which makes 3 in
// all. None is sent in part.
TEST_F(ServerLinkTest, ModemThatTakesNothingIsGivenUpOnAndItsFramesDroppedWhole)
{
    logIn();
    // Shortens the wait before the modem is given up on to 100 ms, well inside the 3000 ms limits
    // below.
    link.modemFlow().setStallMs(100);
    serialPort.unwritten = 5000;
    const QByteArray data = reference::frame("\x09\x08\x07" "data");
    socket.fireDataArrival(data + data + data);
    ASSERT_TRUE(waitUntil([&] { return socket.incoming.isEmpty(); }, 3000))
        << "the server link waits for good on a modem that takes nothing";
    EXPECT_EQ(outputs(), 0);
    EXPECT_EQ(view.lines.filter("Dropped"),
              QStringList{"<WARNING> Dropped 1 frame(s) from Nexora: the modem is not taking data"});
    ASSERT_TRUE(waitUntil([&] { return view.lines.filter("Dropped").size() == 2; }, 3000));
    EXPECT_EQ(view.lines.filter("Dropped").last(), "<WARNING> Dropped 2 frame(s) from Nexora: the modem is not taking data");
    // Still server contact, and once the modem drains frames go out again.
    EXPECT_EQ(link.session(), loggedIn(0));
    serialPort.unwritten = 0;
    socket.fireDataArrival(data);
    // Only the new frame appears: the three dropped ones are not kept for later.
    EXPECT_EQ(serialPort.written, data);
}
