#include "components/port_name.h"
#include "components/qt_serial_port.h"

#include "support/printers.h"
#include "support/pseudo_terminal.h"
#include "support/wait.h"

#include <QSocketNotifier>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <sys/socket.h>
#include <csignal>
#include <unistd.h>

using namespace wavepost;

namespace {

QByteArray allBytes()
{
    QByteArray bytes(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        bytes[i] = char(i);
    return bytes;
}

TEST(PortNameTest, MapsNumbersToDevices)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath("ports");
    ASSERT_TRUE(QFile::link("/dev/null", dir.filePath("ports/com2")));
    // A link whose target is gone is still the port asked for: its opening fails, no other device is used.
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("ports/com3")));

    EXPECT_EQ(serialDeviceName(1, dir.path()), QString("/dev/ttyS0"));
    EXPECT_EQ(serialDeviceName(2, dir.path()), dir.filePath("ports/com2"));
    EXPECT_EQ(serialDeviceName(3, dir.path()), dir.filePath("ports/com3"));
    EXPECT_EQ(serialDeviceName(12, dir.path()), QString("/dev/ttyS11"));
    EXPECT_THROW(serialDeviceName(0, dir.path()), ComponentError);
    EXPECT_THROW(serialDeviceName(-5, dir.path()), ComponentError);

    // The link that stands for a number is named whether it exists or not: a reopening keeps to it.
    EXPECT_EQ(serialPortLink(1, dir.path()), dir.filePath("ports/com1"));
    EXPECT_EQ(serialPortLink(1, QString()), QString());
    EXPECT_THROW(serialPortLink(0, dir.path()), ComponentError);
}

// What the log shows for a port: the device, or the link with where it points and where that ends.
TEST(PortNameTest, DescribesTheDeviceBehindANumber)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(dir.path()).mkpath("ports");
    const QString device = dir.filePath("device");
    QFile file(device);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    ASSERT_TRUE(QFile::link(device, dir.filePath("by-id")));
    ASSERT_TRUE(QFile::link(device, dir.filePath("ports/com2")));
    ASSERT_TRUE(QFile::link(dir.filePath("by-id"), dir.filePath("ports/com3")));
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("ports/com4")));
    ASSERT_TRUE(QFile::copy(device, dir.filePath("ports/com5"))); // a file in place of a link

    const struct
    {
        qint16 port;
        QString expected;
    } cases[] = {
        {1, QStringLiteral("/dev/ttyS0")},
        {2, dir.filePath("ports/com2") + " -> " + device},
        {3, dir.filePath("ports/com3") + " -> " + dir.filePath("by-id") + " -> " + device},
        {4, dir.filePath("ports/com4") + " -> " + dir.filePath("gone")},
        {5, dir.filePath("ports/com5")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.port);
        EXPECT_EQ(describeSerialDevice(c.port, dir.path()), c.expected);
    }
    EXPECT_THROW(describeSerialDevice(0, dir.path()), ComponentError);

    QtSerialPort port(dir.path());
    port.setCommPort(3);
    EXPECT_EQ(port.deviceDescription(), cases[2].expected);
}

TEST(QtSerialPortSettingsTest, AcceptsAndRefusesSettingsTexts)
{
    QtSerialPort port("/nonexistent");
    for (const char *good : {"4800,n,8,1", "9600,E,7,2", "115200,o,5,1.5", "300,M,6,1", "1200,s,8,2",
                             "19200, n, 8, 1"}) {
        SCOPED_TRACE(good);
        EXPECT_NO_THROW(port.setSettings(good));
        EXPECT_EQ(port.settings(), QString(good));
    }
    port.setSettings("4800,n,8,1");
    for (const char *bad : {"", "4800", "4800,n,8", "4800,n,8,1,1", "0,n,8,1", "-9600,n,8,1", "abc,n,8,1",
                            "4800,x,8,1", "4800,n,9,1", "4800,n,4,1", "4800,n,8,3", "4800,n,8,0",
                            "99999999999,n,8,1", "4800,,8,1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(port.setSettings(bad), ComponentError);
        // A refused text leaves the last good one in place.
        EXPECT_EQ(port.settings(), QString("4800,n,8,1"));
    }
    EXPECT_NO_THROW(port.setHandshaking(2));
    EXPECT_EQ(port.handshaking(), 2);
    EXPECT_THROW(port.setHandshaking(7), ComponentError);
    EXPECT_EQ(port.handshaking(), 2);
}

TEST(QtSerialPortSettingsTest, ClosedPortAnswers)
{
    QtSerialPort port("/nonexistent");
    EXPECT_FALSE(port.portOpen());
    EXPECT_EQ(port.inBufferCount(), 0);
    EXPECT_THROW(port.output("x"), ComponentError);
    EXPECT_THROW(port.input(), ComponentError);
    EXPECT_NO_THROW(port.setPortOpen(false));

    port.setCommPort(0);
    EXPECT_THROW(port.setPortOpen(true), ComponentError);
    EXPECT_FALSE(port.portOpen());
}

class QtSerialPortPtyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(pty.isValid());
        ASSERT_TRUE(pty.linkAs(dir.path(), 1));
        port.setProgramFolder(dir.path());
        port.setCommPort(1);
        port.setSettings("4800,n,8,1");
    }

    // Polls the way the program does until `count` bytes came.
    QByteArray receive(qsizetype count)
    {
        QByteArray got;
        EXPECT_TRUE(waitUntil([&] {
            if (port.inBufferCount() > 0)
                got += port.input();
            return got.size() >= count;
        }, 5000, std::to_string(count) + " bytes from the port"))
            << got.size() << " came";
        return got;
    }

    // Reads at the modem's side until `count` bytes came.
    QByteArray modemReceives(qsizetype count)
    {
        QByteArray got;
        EXPECT_TRUE(waitUntil([&] {
            got += pty.available();
            return got.size() >= count;
        }, 5000, std::to_string(count) + " bytes at the modem"))
            << got.size() << " came";
        return got;
    }

    QTemporaryDir dir;
    PseudoTerminal pty;
    QtSerialPort port;
};

TEST_F(QtSerialPortPtyTest, EveryByteBothWaysUnchanged)
{
    port.setHandshaking(0);
    port.setPortOpen(true);
    ASSERT_TRUE(port.portOpen());
    EXPECT_THROW(port.setPortOpen(true), ComponentError);
    EXPECT_THROW(port.setCommPort(2), ComponentError);

    // Modem to program: every value, including CR, LF, XON, XOFF, ^C, ^D and DEL.
    const QByteArray bytes = allBytes() + allBytes();
    ASSERT_TRUE(pty.write(bytes));
    EXPECT_EQ(receive(bytes.size()), bytes);

    // Program to modem, in the other order, so that an echo of what the modem sent (which would come
    // first) cannot pass for it.
    QByteArray back = bytes;
    std::reverse(back.begin(), back.end());
    port.output(back);
    EXPECT_EQ(modemReceives(back.size()), back);

    // The line really is raw: no echo, no CR/LF mapping, no XON/XOFF, no signals, 8 bits.
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.slaveFd(), &t), 0);
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t(CS8));
}

// The modem's side read directly, without running the event loop: only bytes the component handed to
// the device itself are there. (The fixture's modemReceives runs the event loop between reads.)
class DirectModemTest : public QtSerialPortPtyTest
{
protected:
    void SetUp() override
    {
        QtSerialPortPtyTest::SetUp();
        // A second terminal of our own as com2, whose master side this test reads itself.
        ASSERT_TRUE(m_modem.open()) << m_modem.errorString().toStdString();
        ASSERT_TRUE(m_modem.linkAt(dir.filePath("ports/com2"))) << m_modem.errorString().toStdString();
        m_master = m_modem.masterFd();
        port.setCommPort(2);
    }
    void TearDown() override { port.setPortOpen(false); }

    QByteArray modemReads(qsizetype count, int ms = 2000) { return readFromFd(m_master, count, ms); }

    pty::PseudoTerminal m_modem;
    int m_master = -1;
};

TEST_F(DirectModemTest, OutputReachesTheDeviceWithinTheCall)
{
    port.setPortOpen(true);
    const QByteArray frame = QByteArray::fromHex("C0090807AABBCCDB DC1122C0");
    port.output(frame);
    // No turn of the event loop in between: the write is the caller's own, not a later one's.
    EXPECT_EQ(modemReads(frame.size()), frame);
    EXPECT_EQ(port.bytesToWrite(), 0);
}

TEST_F(DirectModemTest, HeldOutputGoesOutTogetherOnRelease)
{
    port.setPortOpen(true);
    const QByteArray a = QByteArray::fromHex("C00102030405C0");
    const QByteArray b = QByteArray::fromHex("C0DBDCDBDD06C0");
    port.holdOutput();
    port.output(a);
    port.output(b);
    // Held: counted as waiting, not yet at the modem.
    EXPECT_EQ(port.bytesToWrite(), a.size() + b.size());
    EXPECT_TRUE(modemReads(1, 200).isEmpty());
    port.releaseOutput();
    EXPECT_EQ(modemReads(a.size() + b.size()), a + b);
    EXPECT_EQ(port.bytesToWrite(), 0);

    // Released means released: the next output() goes out at once.
    port.output(a);
    EXPECT_EQ(modemReads(a.size()), a);

    // The queue's bound counts held bytes, and closing the port drops them.
    port.holdOutput();
    const QByteArray big(700 * 1024, 'x');
    port.output(big);
    EXPECT_THROW(port.output(big), ComponentError);
    port.setPortOpen(false);
    port.releaseOutput();
    port.setPortOpen(true);
    EXPECT_EQ(port.bytesToWrite(), 0);
    EXPECT_TRUE(modemReads(1, 200).isEmpty());
}

TEST_F(DirectModemTest, OutputInTheTurnOfTheQueuesOwnWriteNeitherOvertakesNorLosesThePort)
{
    // A notifier of the program's own that the event loop serves before the port's (registered first),
    // as the socket is: its handler writes to the modem in the same turn in which the port's queue is
    // due to be written, on the readiness both were polled with.
    int pipe[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pipe), 0);
    QSocketNotifier first(pipe[0], QSocketNotifier::Read);
    QByteArray sent;
    quint32 n = 0;
    const auto chunk = [&](int size) {
        QByteArray c(size, Qt::Uninitialized);
        for (char &ch : c)
            ch = char(n++ % 251);
        sent += c;
        return c;
    };
    QByteArray inTheTurn;
    QObject::connect(&first, &QSocketNotifier::activated, [&] {
        char b;
        while (::read(pipe[0], &b, 1) == 1) {
        }
        port.output(inTheTurn);
    });
    int lost = 0;
    port.setOnLost([&] { ++lost; });
    port.setPortOpen(true);

    // The device full and bytes queued in the port.
    for (int i = 0; i < 2000 && port.bytesToWrite() == 0; ++i)
        port.output(chunk(1000));
    ASSERT_GT(port.bytesToWrite(), 0);
    // The modem takes everything; one turn lets the port hand its whole queue to the device, and the
    // port's write is still under way (it reports at its next turn).
    QByteArray got = modemReads(sent.size(), 200);
    QCoreApplication::processEvents();
    ASSERT_EQ(port.bytesToWrite(), 0);
    // Now a write from the first notifier, larger than the room left, in the turn of the port's report.
    inTheTurn = chunk(200 * 1024);
    ASSERT_EQ(::write(pipe[1], "x", 1), 1);
    QDeadlineTimer deadline(10000);
    while (got.size() < sent.size() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        got += modemReads(sent.size() - got.size(), 5);
    }
    ::close(pipe[0]);
    ::close(pipe[1]);
    EXPECT_EQ(lost, 0) << "a full device was taken for a lost one";
    EXPECT_TRUE(port.portOpen());
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "bytes reordered or altered";
}

TEST_F(DirectModemTest, BytesBehindAQueueKeepTheirOrder)
{
    port.setPortOpen(true);
    // The modem reads nothing until the device is full and the component queues.
    QByteArray sent;
    quint32 n = 0;
    const auto chunk = [&n] {
        QByteArray c(1000, Qt::Uninitialized);
        for (char &ch : c)
            ch = char(n++ % 251);
        return c;
    };
    for (int i = 0; i < 2000 && port.bytesToWrite() == 0; ++i) {
        const QByteArray c = chunk();
        port.output(c);
        sent += c;
    }
    ASSERT_GT(port.bytesToWrite(), 0) << "the device never filled";
    // More output, held and not, while bytes wait in the queue: none may overtake them.
    for (int i = 0; i < 3; ++i) {
        const QByteArray c = chunk();
        port.output(c);
        sent += c;
    }
    port.holdOutput();
    const QByteArray held = chunk();
    port.output(held);
    sent += held;
    port.releaseOutput();
    // The queue goes out from the event loop as the modem reads.
    QByteArray got;
    QDeadlineTimer deadline(10000);
    while (got.size() < sent.size() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        got += modemReads(sent.size() - got.size(), 10);
    }
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "bytes reordered or altered";
}

TEST_F(QtSerialPortPtyTest, InBufferCountAndInputTrackWaitingBytes)
{
    port.setPortOpen(true);
    EXPECT_EQ(port.inBufferCount(), 0);
    ASSERT_TRUE(pty.write("hello"));
    ASSERT_TRUE(waitUntil([&] { return port.inBufferCount() >= 5; }, 5000, "5 bytes waiting"));
    EXPECT_EQ(port.inBufferCount(), 5);
    EXPECT_EQ(port.input(), QByteArray("hello"));
    EXPECT_EQ(port.inBufferCount(), 0);

    port.setPortOpen(false);
    EXPECT_FALSE(port.portOpen());
    EXPECT_EQ(port.inBufferCount(), 0);
    EXPECT_THROW(port.output("x"), ComponentError);

    // Reopening works with new settings, including parity, data bits and a handshake that a
    // pseudo-terminal cannot take; what it can take (the speed) is set.
    port.setSettings("9600,e,7,2");
    port.setHandshaking(2);
    port.setPortOpen(true);
    EXPECT_TRUE(port.portOpen());
    EXPECT_EQ(port.handshaking(), 2);
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.slaveFd(), &t), 0);
    EXPECT_EQ(cfgetispeed(&t), speed_t(B9600));
    ASSERT_TRUE(pty.write(allBytes()));
    EXPECT_EQ(receive(256), allBytes());
}

TEST_F(QtSerialPortPtyTest, RefusedOpenings)
{
    // No such port: ports/com4 does not exist and /dev/ttyS3 is no usable device here either way.
    QFile::link(dir.filePath("missing"), dir.filePath("ports/com4"));
    port.setCommPort(4);
    EXPECT_THROW(port.setPortOpen(true), ComponentError);
    EXPECT_FALSE(port.portOpen());

    // A device that is no terminal at all cannot be opened as a serial port.
    QFile::link("/dev/null", dir.filePath("ports/com5"));
    port.setCommPort(5);
    EXPECT_THROW(port.setPortOpen(true), ComponentError);
    EXPECT_FALSE(port.portOpen());

    port.setCommPort(1);
    EXPECT_NO_THROW(port.setPortOpen(true));
}

#if !defined(WAVEPOST_EMULATED)
// Whether the terminal at `path` is in exclusive mode, from an opening of the test's own (root may open it
// either way); -1 when that cannot be told.
int exclusiveMode(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    int exclusive = -1;
    if (::ioctl(fd, TIOCGEXCL, &exclusive) != 0)
        exclusive = -1;
    ::close(fd);
    return exclusive;
}
#endif

TEST_F(QtSerialPortPtyTest, AnotherOpeningIsRefusedAndAHolderThatIsKilledLeavesThePortFree)
{
    // A holder in a process of its own, killed while it holds the port: nothing it took outlives it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QtSerialPort holder;
        holder.setProgramFolder(dir.path());
        holder.setCommPort(1);
        char answer = 'n';
        try {
            holder.setPortOpen(true);
            answer = 'y';
        } catch (...) {
        }
        (void)!::write(ready[1], &answer, 1);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    ASSERT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(answer, 'y') << "the holder could not open the port";

    // Refused by Qt's lock file where its folder is shared (here), else by the lock on the device (a
    // service's private /tmp): "Device or resource busy".
    EXPECT_THROW(port.setPortOpen(true), ComponentError) << "a second opening of a held port was let through";
    EXPECT_FALSE(port.portOpen());
    // User-mode QEMU does not pass TIOCGEXCL through: there the mode cannot be read, only the openings.
#if !defined(WAVEPOST_EMULATED)
    EXPECT_EQ(exclusiveMode(pty.slaveName()), 0) << "the holder left the terminal in exclusive mode";
#endif

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
#if !defined(WAVEPOST_EMULATED)
    EXPECT_EQ(exclusiveMode(pty.slaveName()), 0);
#endif
    EXPECT_NO_THROW(port.setPortOpen(true));
    EXPECT_TRUE(port.portOpen());
}

TEST_F(DirectModemTest, OnlyWhatACloseThrowsAwayCountsAsDiscarded)
{
    port.setPortOpen(true);
    // A modem that reads nothing until the device is full and bytes wait in the component's queue.
    for (int i = 0; i < 2000 && port.bytesToWrite() == 0; ++i)
        port.output(QByteArray(1000, 'q'));
    ASSERT_GT(port.bytesToWrite(), 0) << "the device never filled";
    for (int i = 0; i < 40; ++i)
        port.output(QByteArray(1000, 'q'));
    port.holdOutput();
    port.output(QByteArray(500, 'h'));
    port.releaseOutput();
    EXPECT_EQ(port.bytesDiscarded(), 0);

    // The modem reads slowly: bytes the device took and the port has not reported yet are not lost.
    QDeadlineTimer deadline(5000);
    qint64 read = 0;
    while (read < 20000 && !deadline.hasExpired()) {
        read += modemReads(2000, 10).size();
        QCoreApplication::processEvents();
        ASSERT_EQ(port.bytesDiscarded(), 0) << "after the modem read " << read << " bytes";
    }
    ASSERT_GT(port.bytesToWrite(), 0) << "the queue drained before the close";

    port.holdOutput();
    port.output(QByteArray(300, 'h'));
    const qint64 queued = port.bytesToWrite();
    port.setPortOpen(false);
    EXPECT_EQ(port.bytesDiscarded(), queued) << "the queue and the held bytes go with the close";
}

TEST_F(QtSerialPortPtyTest, LostDeviceClosesThePortAndReports)
{
    int lost = 0;
    port.setOnLost([&]() {
        ++lost;
        EXPECT_FALSE(port.portOpen());
    });
    port.setPortOpen(true);
    ASSERT_TRUE(port.portOpen());

    pty.closeSlave();
    pty.closeMaster();
    // The poll notices the loss, or the event loop does first; either way it is reported once.
    int countedWhileLost = 0;
    ASSERT_TRUE(waitUntil([&] {
        countedWhileLost += port.inBufferCount();
        return lost > 0;
    }, 5000, "the loss to be reported"));
    EXPECT_EQ(countedWhileLost, 0) << "bytes waiting on a port whose device is gone";
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(port.portOpen());
    EXPECT_EQ(port.inBufferCount(), 0);
    EXPECT_THROW(port.output("x"), ComponentError);
    // Whatever the loss had set going (a queued report, a read notification) has run by now.
    handlePendingEvents();
    EXPECT_EQ(lost, 1);
}

TEST_F(QtSerialPortPtyTest, LostDeviceNoticedByTheEventLoopAlone)
{
    int lost = 0;
    port.setOnLost([&]() { ++lost; });
    port.setPortOpen(true);
    pty.closeSlave();
    pty.closeMaster();
    // No poll at all: the event loop's read notification finds the hang-up.
    ASSERT_TRUE(waitUntil([&] { return lost > 0; }, 5000, "the event loop to report the loss"));
    EXPECT_FALSE(port.portOpen());
    handlePendingEvents();
    EXPECT_EQ(lost, 1);

    // A reopening after the loss is a plain opening again: with a device behind the name once more, the
    // port opens and reads. (Not the old name as it was: the system may already have given its terminal
    // number to a terminal of another test.)
    PseudoTerminal replacement;
    ASSERT_TRUE(replacement.isValid());
    ASSERT_TRUE(replacement.linkAs(dir.path(), 1));
    port.setPortOpen(true);
    EXPECT_TRUE(port.portOpen());
    ASSERT_TRUE(replacement.write("back"));
    EXPECT_EQ(receive(4), QByteArray("back"));
    // Closed while both the replacement and the counter are still here.
    port.setPortOpen(false);
    port.setOnLost({});
}

// The device goes away and its link with it for a while (a script rewriting it, a replug under
// /dev/serial/by-id): reopening keeps to the link, missing or pointing elsewhere by now, and never lets
// /dev/ttyS0 (a built-in port on many machines) stand in for COM1.
TEST_F(QtSerialPortPtyTest, AReopeningKeepsToTheLinkThatTheLostOpeningWentThrough)
{
    const QString link = dir.filePath("ports/com1");
    int lost = 0;
    port.setOnLost([&]() { ++lost; });
    port.setPortOpen(true);
    ASSERT_EQ(port.openedDeviceName(), link);
    pty.closeSlave();
    pty.closeMaster();
    ASSERT_TRUE(waitUntil([&] { return port.inBufferCount() == 0 && lost > 0; }, 5000, "the loss"));
    ASSERT_TRUE(QFile::remove(link));

    // Still out, retry after retry: a failed reopening keeps to the link as well.
    for (int retry = 0; retry < 2; ++retry) {
        SCOPED_TRACE(retry);
        EXPECT_THROW(port.reopenPort(), ComponentError);
        EXPECT_FALSE(port.portOpen());
        EXPECT_EQ(port.openedDeviceName(), link);
    }

    PseudoTerminal replacement;
    ASSERT_TRUE(replacement.isValid());
    ASSERT_TRUE(replacement.linkAs(dir.path(), 1));
    ASSERT_NO_THROW(port.reopenPort());
    EXPECT_TRUE(port.portOpen());
    ASSERT_TRUE(replacement.write("back"));
    EXPECT_EQ(receive(4), QByteArray("back"));
    port.setPortOpen(false);
    port.setOnLost({});
}

// Only a link is kept to. An opening afresh (the start, the options dialog) takes the link when there
// is one, else /dev/ttyS<n-1>; a reopening after a fallback opening, or for another number, chooses the
// same way. A high number keeps every fallback here off any real device.
TEST_F(QtSerialPortPtyTest, OpeningsAfreshChooseTheLinkOrTheFallback)
{
    const QString link = dir.filePath("ports/com90");
    // Tries to open and forgets the outcome: which device was tried is what counts here.
    const auto tried = [&](const std::function<void()> &opening) {
        try {
            opening();
        } catch (const ComponentError &) {
        }
        const QString name = port.openedDeviceName();
        port.setPortOpen(false);
        return name;
    };
    const auto afresh = [&] { port.setPortOpen(true); };
    const auto reopen = [&] { port.reopenPort(); };

    // A dangling link at the start (the modem not there yet) is kept to by the retries.
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), link));
    port.setCommPort(90);
    EXPECT_EQ(tried(afresh), link);
    ASSERT_TRUE(QFile::remove(link));
    EXPECT_EQ(tried(reopen), link);

    // Afresh with the link missing: the fallback, and reopenings after it choose as an opening afresh does.
    EXPECT_EQ(tried(afresh), QString("/dev/ttyS89"));
    EXPECT_EQ(tried(reopen), QString("/dev/ttyS89"));
    ASSERT_TRUE(pty.linkAs(dir.path(), 90));
    EXPECT_EQ(tried(reopen), link) << "a link made since is taken, as an opening afresh takes it";

    // What went through COM90's link says nothing about COM91.
    port.setCommPort(91);
    EXPECT_EQ(tried(reopen), QString("/dev/ttyS90"));
}

} // namespace
