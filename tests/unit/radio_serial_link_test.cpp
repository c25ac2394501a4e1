/*
 * Checks how the serial link opens its port, turns polled bytes into frames and reports trouble.
 * tryPort applies the current settings and opens the port, and each pollSerial call then takes the
 * waiting bytes, feeds them to a decoder that lives on between calls, and passes accepted frames
 * to a callback. Most tests script a fake port and read the outcome from a recording view and the
 * collected frames. The last one drives a real port on a pseudo-terminal through opening,
 * receiving, losing the device and failing to open.
 */
#include "radio/serial_link.h"

#include "support/fake_serial_port.h"
#include "components/qt_serial_port.h"
#include "config/settings.h"

#include "support/printers.h"
#include "support/pseudo_terminal.h"
#include "support/recording_view.h"
#include "support/reference_frames.h"
#include "support/scoped_globals.h"
#include "support/wait.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace wavepost;

namespace {

using Frame = std::pair<QByteArray, QByteArray>; // origString, stream

// The link works on the port, view, statistics and frames beside it, so it is declared last: they
// are built before it and destroyed after it.
class SerialLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts from default settings, so nothing another test changed reaches this one; the port
        // values below are the ones the expected panel texts rely on.
        appSettings = AppSettingsRecord{};
        appSettings.comPort = 1;
        appSettings.comSettings = "4800,n,8,1";
        appSettings.flowControl = true;
    }

    // The decoded bytes of a good frame: the payload and its CRC.
    static QByteArray stream(const QByteArray &payload) { return reference::withCrc(payload); }
    static QByteArray frame(const QByteArray &payload) { return reference::frame(payload); }

    ScopedGlobals globals;
    FakeSerialPort port;
    RecordingView view;
    std::vector<Frame> frames;
    RelayStatistics statistics;
    SerialLink link{port, view, statistics, [this](const QByteArray &orig, const QByteArray &s) { frames.push_back({orig, s}); }, appSettings};
};

TEST_F(SerialLinkTest, TryPortSetsThePortUpAndShowsIt)
{
    struct Case
    {
        bool flowControl;
        qint16 comPort;
        const char *settings;
        const char *panel;
    };
    const Case cases[] = {
        {true, 1, "4800,n,8,1", "COM 1 (4800,n,8,1)  (RTS/CTS)"},
        {false, 1, "4800,n,8,1", "COM 1 (4800,n,8,1)  (No Handshaking)"},
        {false, 12, "9600,E,7,2", "COM 12 (9600,E,7,2)  (No Handshaking)"},
    };
    // One link serves all rows, and the settings change after it was built: tryPort has to read
    // them anew on each call.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.panel);
        appSettings.flowControl = c.flowControl;
        appSettings.comPort = c.comPort;
        appSettings.comSettings = c.settings;
        port.calls.clear();
        view.clear();
        link.tryPort();
        EXPECT_EQ(view.panel("com"), QString(c.panel));
        EXPECT_FALSE(link.portFailed());
        EXPECT_TRUE(port.open);
        // The view was cleared just before, so this means one health update per attempt.
        EXPECT_EQ(view.linkHealthCount, 1);
        EXPECT_TRUE(view.lines.isEmpty());
        EXPECT_EQ(port.portNumber, c.comPort);
        EXPECT_EQ(port.lineSettings, QString(c.settings));
        // 2 stands for RTS/CTS here and 0 for no handshaking.
        EXPECT_EQ(port.handshake, c.flowControl ? 2 : 0);
    }
    // The second and third call found the port open: closed first, then set up and reopened.
    EXPECT_EQ(port.calls, QStringList({"setPortOpen(false)", "setCommPort(12)", "setSettings(9600,E,7,2)",
                                       "setHandshaking(0)", "setPortOpen(true)"}));
    // The count isn't cleared between rows, so it shows that each attempt really opened the port
    // again.
    EXPECT_EQ(port.openCount, 3);
}

TEST_F(SerialLinkTest, TryPortFailurePath)
{
    struct Case
    {
        const char *name;
        qint16 comPort;
        SerialOp failing;
        const char *line;
        const char *reason;
        const char *panel;
    };
    // A failure at any of the three steps gives the same report: a line naming the port, a line
    // with the device and the reason, and the error panel. Only the port number differs between
    // the rows.
    const Case cases[] = {
        {"port cannot open", 0, SerialOp::SetPortOpen, "<ERROR> Could not open Serial Port COM0",
         "Serial Port COM0 is /dev/ttyFAKE0: Invalid port number", "COM0 Error! "},
        {"port number refused", 7, SerialOp::SetCommPort, "<ERROR> Could not open Serial Port COM7",
         "Serial Port COM7 is /dev/ttyFAKE0: Invalid port number", "COM7 Error! "},
        {"settings refused", 3, SerialOp::SetSettings, "<ERROR> Could not open Serial Port COM3",
         "Serial Port COM3 is /dev/ttyFAKE0: Invalid port number", "COM3 Error! "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        port.clearFailures();
        // Without this a port left open would be closed first, and the row would not start from
        // the same state as the others.
        port.open = false;
        port.calls.clear();
        view.clear();
        appSettings.comPort = c.comPort;
        port.failOn(c.failing, "Invalid port number");
        link.tryPort();
        EXPECT_EQ(view.lines, (QStringList{c.line, c.reason}));
        EXPECT_EQ(view.panel("com"), QString(c.panel));
        EXPECT_TRUE(link.portFailed());
        EXPECT_EQ(view.linkHealthCount, 1);
        EXPECT_FALSE(port.open);
        // The remaining steps were skipped.
        if (c.failing != SerialOp::SetPortOpen) {
            // The first row is left out because opening is the very step that fails there.
            EXPECT_FALSE(port.calls.contains("setPortOpen(true)"));
        }
    }
    // A later successful attempt clears the flag.
    port.clearFailures();
    appSettings.comPort = 2;
    link.tryPort();
    EXPECT_FALSE(link.portFailed());
    EXPECT_EQ(view.panel("com"), QString("COM 2 (4800,n,8,1)  (RTS/CTS)"));
}

TEST_F(SerialLinkTest, TickDeliversGoodFramesInOrder)
{
    link.tryPort();
    const QByteArray f = frame("first");
    // A payload made of END and ESC tells the two halves of a frame apart: the raw half holds DB
    // DC DB DD for it, the decoded half C0 DB.
    const QByteArray g = frame(QByteArray("\xC0\xDB", 2));
    port.incoming = f + g;
    link.pollSerial();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], Frame(f, stream("first")));
    EXPECT_EQ(frames[1], Frame(g, stream(QByteArray("\xC0\xDB", 2))));
    // One poll takes all that is waiting, not just the first frame.
    EXPECT_TRUE(port.incoming.isEmpty());
    EXPECT_TRUE(view.lines.isEmpty());
}

TEST_F(SerialLinkTest, FrameSpreadOverSeveralTicks)
{
    link.tryPort();
    const QByteArray f = frame("spread over ticks");
    for (qsizetype i = 0; i < f.size(); i += 4) {
        // Checked before each piece is handed over, so a frame delivered before its last byte
        // fails here.
        EXPECT_TRUE(frames.empty());
        port.incoming = f.mid(i, 4);
        link.pollSerial();
    }
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0], Frame(f, stream("spread over ticks")));
}

TEST_F(SerialLinkTest, ShortAndBadFramesAreDroppedSilently)
{
    link.tryPort();
    // "A" and the empty payload are too short with their CRC, 3 and 2 bytes. The five bytes of
    // noise lie between two ENDs and so form a frame of their own, long enough but with a wrong
    // CRC. Only "AB" is left.
    port.incoming = frame("A") + reference::badCrcFrame("xy") + frame("AB") + QByteArray("noise") + frame("");
    link.pollSerial();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].second, stream("AB"));
    EXPECT_TRUE(view.lines.isEmpty());
}

TEST_F(SerialLinkTest, NoBytesWaitingDoesNothing)
{
    link.tryPort();
    // Forgets the calls made while opening, so that the list below shows the poll alone.
    port.calls.clear();
    view.clear();
    link.pollSerial();
    // With a count of zero the link must not go on to read.
    EXPECT_EQ(port.calls, QStringList{"inBufferCount"});
    EXPECT_TRUE(view.actions.isEmpty());
    EXPECT_TRUE(frames.empty());
}

TEST_F(SerialLinkTest, TickFailureIsLoggedAndNothingFed)
{
    link.tryPort();
    port.incoming = frame("lost");
    // The last argument limits the failure to one call. The bytes stay in the fake port, so the
    // same frame can still arrive on the third poll.
    port.failOn(SerialOp::Input, "Overflow", 1);
    link.pollSerial();
    EXPECT_EQ(view.lines, QStringList{"<ERROR> Timer1 (Overflow)"});
    EXPECT_TRUE(frames.empty());

    // This time the poll fails one step earlier, when asking how much is waiting.
    port.failOn(SerialOp::InBufferCount, "Operation valid only when the port is open", 1);
    link.pollSerial();
    EXPECT_EQ(view.lines.last(), QString("<ERROR> Timer1 (Operation valid only when the port is open)"));

    // The next tick starts afresh.
    link.pollSerial();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].second, stream("lost"));
}

TEST_F(SerialLinkTest, FailingSinkCostsNoOtherFrame)
{
    std::vector<QByteArray> got;
    // Throws for the first frame only, after noting it. Both frames come from a single poll, so
    // the second arrives only if the exception is caught around each frame and not around the
    // whole batch.
    SerialLink throwing(port, view, statistics, [&](const QByteArray &, const QByteArray &s) {
        got.push_back(s);
        if (got.size() == 1)
            throw ComponentError("boom");
    }, appSettings);
    throwing.tryPort();
    port.incoming = frame("one") + frame("two");
    throwing.pollSerial();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], stream("two"));
    EXPECT_EQ(view.lines, QStringList{"<ERROR> Timer1 (boom)"});
}

TEST_F(SerialLinkTest, LostDeviceIsReported)
{
    appSettings.comPort = 3;
    link.tryPort();
    view.clear();
    port.fireLost();
    // The loss is reported from the port's own signal, before any further poll.
    EXPECT_TRUE(link.portFailed());
    EXPECT_EQ(view.lines, QStringList{"<ERROR> Serial Port COM3 lost"});
    EXPECT_EQ(view.panel("com"), QString("COM3 Error! "));
    EXPECT_EQ(view.linkHealthCount, 1);
    // Polling a lost port is quiet.
    link.pollSerial();
    // Still the one line from the loss: a poll that logged an error on the closed port would
    // repeat it on each tick.
    EXPECT_EQ(view.lines.size(), 1);
    // The next tryPort opens it again.
    link.tryPort();
    EXPECT_FALSE(link.portFailed());
}

TEST_F(SerialLinkTest, RealPortOnAPseudoTerminal)
{
    QTemporaryDir dir;
    PseudoTerminal pty;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(pty.isValid());
    ASSERT_TRUE(pty.linkAs(dir.path(), 1));
    // Looks for its devices in the temporary folder, where the pseudo-terminal was linked as port
    // 1, so no real hardware is touched.
    QtSerialPort real(dir.path());
    RecordingView realView;
    std::vector<Frame> got;
    RelayStatistics realStatistics;
    SerialLink realLink(real, realView, realStatistics, [&](const QByteArray &o, const QByteArray &s) { got.push_back({o, s}); },
                        appSettings);

    // A pseudo-terminal has no RTS and CTS wires, so hardware handshaking is turned off.
    appSettings.flowControl = false;
    realLink.tryPort();
    ASSERT_FALSE(realLink.portFailed()) << realView.lines.join('\n').toStdString();
    EXPECT_EQ(realView.panel("com"), QString("COM 1 (4800,n,8,1)  (No Handshaking)"));

    QByteArray payload(256, Qt::Uninitialized);
    // All 256 byte values, among them END, ESC, carriage return and the XON/XOFF codes, which a
    // terminal not in raw mode would change or swallow.
    for (int i = 0; i < 256; ++i)
        payload[i] = char(i);
    const QByteArray f = frame(payload);
    const QByteArray g = frame("second");
    ASSERT_TRUE(pty.write(f + g));
    // The bytes may arrive in several pieces, so the link is polled until both frames are there or
    // five seconds have passed.
    ASSERT_TRUE(waitUntil([&] {
        realLink.pollSerial();
        return got.size() >= 2;
    }, 5000, "two frames from the port"))
        << got.size() << " came";
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], Frame(f, stream(payload)));
    EXPECT_EQ(got[1], Frame(g, stream("second")));
    EXPECT_TRUE(realView.lines.isEmpty());

    // The modem goes away.
    pty.closeSlave();
    // With the master closed the open serial side is hung up, which the link has to notice as a
    // lost device.
    pty.closeMaster();
    ASSERT_TRUE(waitUntil([&] {
        realLink.pollSerial();
        return realLink.portFailed();
    }, 5000, "the lost port to be reported"))
        << realView.lines.join('\n').toStdString();
    // Repeated polling while waiting must not add a second line.
    EXPECT_EQ(realView.lines, QStringList{"<ERROR> Serial Port COM1 lost"});
    EXPECT_EQ(realView.panel("com"), QString("COM1 Error! "));

    // A missing port.
    appSettings.comPort = 0;
    // Also shows that a link which has lost its device can be tried again and reports the new
    // failure. The line about the loss is still in the view, so only the last two lines are
    // compared.
    realLink.tryPort();
    EXPECT_TRUE(realLink.portFailed());
    // No device stands for the number: the reason alone.
    EXPECT_EQ(realView.lines.mid(realView.lines.size() - 2),
              (QStringList{"<ERROR> Could not open Serial Port COM0", "Serial Port COM0: Invalid port number"}));
    EXPECT_EQ(realView.panel("com"), QString("COM0 Error! "));
}

} // namespace
