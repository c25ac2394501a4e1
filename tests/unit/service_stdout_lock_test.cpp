// The pieces of unattended operation that need no window: the log's copy on standard output (one line
// each and promptly; an output that stops or fails never holds up the caller nor loses lines unnoticed;
// repeats folded into a count), and the lock that lets one copy run per settings folder.
#include "service/instance_lock.h"
#include "service/journal_priority.h"
#include "service/stdout_log.h"
#include "support/printers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/wait.h"
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace wavepost;

namespace {

// A pipe whose write end stands in for standard output.
class Pipe
{
public:
    Pipe()
    {
        if (::pipe2(m_fds, O_CLOEXEC) != 0)
            m_fds[0] = m_fds[1] = -1;
    }
    ~Pipe()
    {
        for (int fd : m_fds)
            if (fd >= 0)
                ::close(fd);
    }
    int writeEnd() const { return m_fds[1]; }
    // Reads until `until` holds for what came, or `ms` passed.
    QByteArray read(const std::function<bool(const QByteArray &)> &until, int ms = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!until(m_received) && clock.elapsed() < ms) {
            pollfd p{m_fds[0], POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(m_fds[0], buffer, sizeof buffer);
            if (n > 0)
                m_received.append(buffer, n);
        }
        return m_received;
    }
    int pipeCapacity() const { return ::fcntl(m_fds[1], F_GETPIPE_SZ); }
    void closeReadEnd()
    {
        ::close(m_fds[0]);
        m_fds[0] = -1;
    }
    // As another process may leave it: a write that finds the pipe full fails with EAGAIN.
    bool makeNonBlocking() const { return ::fcntl(m_fds[1], F_SETFL, ::fcntl(m_fds[1], F_GETFL) | O_NONBLOCK) == 0; }
    // Fills the pipe from here, so that the next write blocks; returns how much went in.
    qsizetype fill() const
    {
        const int flags = ::fcntl(m_fds[1], F_GETFL);
        ::fcntl(m_fds[1], F_SETFL, flags | O_NONBLOCK);
        const QByteArray block(4096, '.');
        qsizetype total = 0;
        for (ssize_t n; (n = ::write(m_fds[1], block.constData(), size_t(block.size()))) > 0;)
            total += n;
        ::fcntl(m_fds[1], F_SETFL, flags);
        return total;
    }

private:
    int m_fds[2] = {-1, -1};
    QByteArray m_received;
};

// Processor time of the whole process so far: a writer that spins while it waits shows here.
qint64 cpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

QStringList taskIds()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// The signals a thread of this process blocks, as /proc shows them.
quint64 blockedSignals(const QString &taskId)
{
    QFile status(QStringLiteral("/proc/self/task/%1/status").arg(taskId));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigBlk:"))
            return line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return 0;
}

const QRegularExpression &notePattern()
{
    static const QRegularExpression note(
        QStringLiteral("^\\((\\d+) log line\\(s\\) not written here: standard output was not taking them\\)$"));
    return note;
}

TEST(StdoutLog, WritesEachPostedLinePromptlyAsOneLine)
{
    Pipe pipe;
    ASSERT_GE(pipe.writeEnd(), 0);
    StdoutLog log(pipe.writeEnd());
    StdoutLog::post(QStringLiteral("2024/01/02 03:04:05 Connected"));
    EXPECT_EQ(pipe.read([](const QByteArray &r) { return r.endsWith('\n'); }), "2024/01/02 03:04:05 Connected\n");
    // Line breaks and other control characters inside a text cannot split or forge a line; other
    // characters arrive as UTF-8.
    StdoutLog::post(QStringLiteral("a\nb\rc\x1b[31md\te \u00e9"));
    EXPECT_EQ(pipe.read([](const QByteArray &r) { return r.count('\n') == 2; }),
              "2024/01/02 03:04:05 Connected\na b c [31md\te \xC3\xA9\n");
}

// What came out: lines equal to `body`, the lines the notes say were dropped, and anything else.
struct Accounting
{
    qint64 written = 0;
    qint64 dropped = 0;
    qint64 notes = 0;
    qint64 other = 0;
};

Accounting account(const QByteArray &out, const QByteArray &body)
{
    Accounting a;
    const QList<QByteArray> lines = out.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) { // the part after the last line end is not a line yet
        if (lines[i] == body) {
            ++a.written;
            continue;
        }
        const QRegularExpressionMatch m = notePattern().match(QString::fromUtf8(lines[i]));
        if (m.hasMatch()) {
            ++a.notes;
            a.dropped += m.captured(1).toLongLong();
        } else {
            ++a.other;
        }
    }
    return a;
}

// A signal goes to any thread that does not block it. Were the writer to take SIGHUP while the main thread
// takes SIGTERM, the event loop could read the reload before the stop that came with it.
TEST(StdoutLog, ItsWriterLeavesTheProcessSignalsToTheThreadThatStartedIt)
{
    quint64 handled = 0;
    for (const int number : {SIGTERM, SIGINT, SIGHUP, SIGUSR1})
        handled |= quint64(1) << (number - 1);
    const QString self = QString::number(::gettid());
    const quint64 selfBefore = blockedSignals(self);
    ASSERT_EQ(selfBefore & handled, 0u) << "a thread started here would block them anyway";

    Pipe pipe;
    ASSERT_GE(pipe.writeEnd(), 0);
    const QStringList before = taskIds();
    StdoutLog log(pipe.writeEnd());
    QStringList started = taskIds();
    for (const QString &id : before)
        started.removeOne(id);
    ASSERT_EQ(started.size(), 1) << started.join(u' ').toStdString();
    // A thread is born with every signal blocked and sets its own mask once it runs: a line that came out
    // shows that it ran.
    StdoutLog::post(QStringLiteral("2024/01/02 03:04:05 Connected"));
    ASSERT_TRUE(pipe.read([](const QByteArray &r) { return r.endsWith('\n'); }).endsWith('\n'));

    EXPECT_EQ(blockedSignals(started.front()) & handled, handled);
    EXPECT_EQ(blockedSignals(self), selfBefore) << "the starting thread's own mask changed";
}

TEST(StdoutLog, AnOutputThatIsNotReadNeverHoldsTheCallerUp)
{
    Pipe pipe;
    ASSERT_GE(pipe.writeEnd(), 0);
    const qsizetype limit = 64 * 1024;
    const QByteArray body(99, 'x'); // 100 bytes a line with its end
    // Three times what the pipe and the queue hold together, posted while nobody reads. Were the caller
    // held up by the output, this would never end (and the test would time out).
    const qint64 lines = (pipe.pipeCapacity() + limit) / 100 * 3;
    StdoutLog log(pipe.writeEnd(), limit);
    for (qint64 i = 0; i < lines; ++i)
        log.write(QString::fromLatin1(body));

    // Once the output moves again, every line posted is either written whole or counted in a note.
    const QByteArray out = pipe.read([&](const QByteArray &r) {
        const Accounting a = account(r, body);
        return a.written + a.dropped >= lines;
    });
    const Accounting a = account(out, body);
    EXPECT_EQ(a.written + a.dropped, lines);
    EXPECT_GE(a.notes, 1);
    EXPECT_GT(a.dropped, 0);
    EXPECT_EQ(a.other, 0);
    EXPECT_TRUE(out.endsWith('\n'));

    log.write(QStringLiteral("after"));
    EXPECT_TRUE(pipe.read([](const QByteArray &r) { return r.endsWith("after\n"); }).endsWith("after\n"));
}

TEST(StdoutLog, EndsInTimeWhenTheOutputIsStuck)
{
    // The writer left behind in a write finds the pipe closed, as it does at the program's end.
    std::signal(SIGPIPE, SIG_IGN);
    for (const bool nonBlocking : {true, false}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking pipe" : "blocking pipe");
        Pipe pipe;
        ASSERT_GE(pipe.writeEnd(), 0);
        if (nonBlocking) {
            ASSERT_TRUE(pipe.makeNonBlocking());
        }
        const int threadsBefore = threadCount();
        QElapsedTimer clock;
        {
            StdoutLog log(pipe.writeEnd());
            const QString line(1000, u'y');
            for (int i = 0; i < 2 * pipe.pipeCapacity() / 1000; ++i)
                log.write(line);
            clock.start();
        }
        EXPECT_LT(clock.elapsed(), StdoutLog::kFinishMs + 3000);
        // A writer that waits for room leaves by itself; one inside a write, once the reader is gone. Either
        // has left before its descriptor can be reused by another pipe.
        if (!nonBlocking)
            pipe.closeReadEnd();
        EXPECT_TRUE(waitUntil([&] { return threadCount() <= threadsBefore; }, 3000, "the writer to leave"));
    }
}

// Follows an output of lines "<n> ..." posted with n = 0, 1, 2...: each line written must be the next one,
// and a note must stand exactly where lines went missing, counting them.
struct Sequence
{
    qint64 next = 0; // lines accounted for, written or noted
    qint64 notes = 0;
    qint64 dropped = 0;
    QString fault; // the first line out of place
};

Sequence follow(const QByteArray &out)
{
    Sequence s;
    const QList<QByteArray> lines = out.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size() && s.fault.isEmpty(); ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        const QRegularExpressionMatch note = notePattern().match(line);
        bool numbered = false;
        const qint64 n = line.section(u' ', 0, 0).toLongLong(&numbered);
        if (note.hasMatch()) {
            ++s.notes;
            s.dropped += note.captured(1).toLongLong();
            s.next += note.captured(1).toLongLong();
        } else if (numbered && n == s.next) {
            ++s.next;
        } else {
            s.fault = QStringLiteral("\"%1\" where line %2 or a note was due").arg(line.left(40)).arg(s.next);
        }
    }
    return s;
}

QString numbered(qint64 n, int length)
{
    const QString head = QString::number(n) + u' ';
    return head + QString(qMax(0, length - int(head.size())), u'z');
}

TEST(StdoutLog, ANonBlockingOutputThatFillsUpIsWaitedForAndLosesNothing)
{
    Pipe pipe;
    ASSERT_GE(pipe.writeEnd(), 0);
    ASSERT_TRUE(pipe.makeNonBlocking());
    StdoutLog log(pipe.writeEnd());
    // Three pipes full, well within the queue: the pipe fills, and nobody reads it for a while.
    const qint64 lines = 3 * pipe.pipeCapacity() / 100;
    for (qint64 i = 0; i < lines; ++i)
        log.write(numbered(i, 99));
    const qint64 cpuBefore = cpuMs();
    watchFor(500);
    EXPECT_LT(cpuMs() - cpuBefore, 250) << "the writer spins while the pipe is full";

    const QByteArray out = pipe.read([&](const QByteArray &r) { return follow(r).next >= lines; });
    const Sequence s = follow(out);
    EXPECT_EQ(s.fault, QString());
    EXPECT_EQ(s.next, lines);
    EXPECT_EQ(s.notes, 0);

    log.write(numbered(lines, 10));
    EXPECT_EQ(follow(pipe.read([&](const QByteArray &r) { return follow(r).next > lines; })).next, lines + 1);
}

TEST(StdoutLog, NoLineFromAfterAGapComesBeforeItsNote)
{
    Pipe pipe;
    ASSERT_GE(pipe.writeEnd(), 0);
    // The writer's first write blocks, so the queue fills and lines are dropped.
    const qsizetype filled = pipe.fill();
    ASSERT_GT(filled, 0);
    StdoutLog log(pipe.writeEnd(), 16 * 1024);
    // Long and short lines by turns: when a long one no longer fits, a short one still would.
    const qint64 lines = 200;
    for (qint64 i = 0; i < lines; ++i)
        log.write(numbered(i, i % 2 == 0 ? 999 : 9));

    QByteArray out = pipe.read([&](const QByteArray &r) { return r.size() > filled && follow(r.mid(filled)).next >= lines; });
    ASSERT_GT(out.size(), filled);
    out.remove(0, filled);
    const Sequence s = follow(out);
    EXPECT_EQ(s.fault, QString());
    EXPECT_EQ(s.next, lines);
    EXPECT_GE(s.notes, 1);
    EXPECT_GT(s.dropped, 0);

    log.write(numbered(lines, 9));
    out = pipe.read([&](const QByteArray &r) { return follow(r.mid(filled)).next > lines; }).mid(filled);
    EXPECT_EQ(follow(out).fault, QString());
    EXPECT_EQ(follow(out).next, lines + 1);
}

// A small file system of its own (tmpfs), which the test can fill up and free again.
class SmallDisk
{
public:
    SmallDisk()
    {
        if (!m_dir.isValid()) {
            error = QStringLiteral("no temporary folder");
            return;
        }
        if (::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
                    "size=64k")
            != 0) {
            error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        m_mounted = true;
    }
    ~SmallDisk()
    {
        free();
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Takes every block left with a file of its own.
    bool fill()
    {
        m_filler = ::open(QFile::encodeName(filePath(QStringLiteral("filler"))).constData(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const QByteArray block(4096, 'f');
        while (m_filler >= 0 && ::write(m_filler, block.constData(), size_t(block.size())) > 0) {
        }
        return m_filler >= 0 && errno == ENOSPC;
    }
    void free()
    {
        if (m_filler < 0)
            return;
        ::close(m_filler);
        m_filler = -1;
        ::unlink(QFile::encodeName(filePath(QStringLiteral("filler"))).constData());
    }

    QString error;

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    int m_filler = -1;
};

TEST(StdoutLog, AFailingOutputIsTriedAgainAndTheGapIsNotedWhereItWas)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system to fill takes root";
    SmallDisk disk;
    ASSERT_TRUE(disk.error.isEmpty()) << disk.error.toStdString();
    const QString path = disk.filePath(QStringLiteral("out"));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const auto written = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_TRUE(disk.fill());

    qint64 lines = 0;
    {
        StdoutLog log(fd);
        // A line every 20 ms for over a second while the disk is full: the first fails, the writer
        // tries again a second later, and the lines that come meanwhile are dropped.
        const qint64 cpuBefore = cpuMs();
        for (; lines < 60; ++lines) {
            log.write(numbered(lines, 30));
            watchFor(20);
        }
        EXPECT_LT(cpuMs() - cpuBefore, 600) << "the writer spins while the disk is full";
        EXPECT_EQ(written(), QByteArray());

        // Room again, and no further line to set the writer going: it tries by itself.
        disk.free();
        EXPECT_TRUE(waitUntil([&] { return follow(written()).next >= lines; }, StdoutLog::kRetryMs + 3000,
                              "the lines and the note after the disk was freed"));
        Sequence s = follow(written());
        EXPECT_EQ(s.fault, QString());
        EXPECT_EQ(s.next, lines);
        EXPECT_EQ(s.notes, 1);
        EXPECT_GT(s.dropped, 0);

        log.write(numbered(lines, 30));
        EXPECT_TRUE(waitUntil([&] { return follow(written()).next > lines; }, 3000, "the line after the gap"));
        s = follow(written());
        EXPECT_EQ(s.fault, QString());
        EXPECT_EQ(s.next, lines + 1);
    }
    ::close(fd);
}

// Lines posted at once: what comes out of them, everything written by the time the log is gone.
struct RepeatCase
{
    const char *name;
    QStringList posted;
    QString expected;
};

TEST(StdoutLog, ALineThatRepeatsTheOneBeforeIsWrittenOnceAndThenCounted)
{
    const QString s1 = QStringLiteral("2024/01/02 03:04:05 ");
    const QString s2 = QStringLiteral("2024/01/02 03:04:06 ");
    const QString warning = QStringLiteral("<WARNING> No connection to Nexora");
    const QString rx = QStringLiteral("<RX> Nexora - Can't send to serial port");
    const QString unstamped = QStringLiteral("not a time stamp, this: repeated text");
    const RepeatCase cases[] = {
        {"repeats with other time stamps, then another line",
         {s1 + warning, s1 + warning, s2 + warning, s2 + rx},
         "2024/01/02 03:04:05 <WARNING> No connection to Nexora\n"
         "2024/01/02 03:04:06 <WARNING> No connection to Nexora (repeated 2 more times)\n"
         "2024/01/02 03:04:06 <RX> Nexora - Can't send to serial port\n"},
        {"one repeat, counted at the end",
         {s1 + rx, s2 + rx},
         "2024/01/02 03:04:05 <RX> Nexora - Can't send to serial port\n"
         "2024/01/02 03:04:06 <RX> Nexora - Can't send to serial port (repeated 1 more time)\n"},
        {"two runs in turn",
         {s1 + warning, s1 + warning, s1 + rx, s1 + rx, s1 + rx},
         "2024/01/02 03:04:05 <WARNING> No connection to Nexora\n"
         "2024/01/02 03:04:05 <WARNING> No connection to Nexora (repeated 1 more time)\n"
         "2024/01/02 03:04:05 <RX> Nexora - Can't send to serial port\n"
         "2024/01/02 03:04:05 <RX> Nexora - Can't send to serial port (repeated 2 more times)\n"},
        {"only the line just before counts",
         {s1 + warning, s1 + rx, s1 + warning},
         "2024/01/02 03:04:05 <WARNING> No connection to Nexora\n"
         "2024/01/02 03:04:05 <RX> Nexora - Can't send to serial port\n"
         "2024/01/02 03:04:05 <WARNING> No connection to Nexora\n"},
        {"the same time stamp with another text",
         {s1 + warning, s1 + warning.chopped(1)},
         "2024/01/02 03:04:05 <WARNING> No connection to Nexora\n"
         "2024/01/02 03:04:05 <WARNING> No connection to Nexor\n"},
        {"lines without a time stamp",
         {unstamped, unstamped},
         "not a time stamp, this: repeated text\nnot a time stamp, this: repeated text\n"},
    };
    for (const RepeatCase &c : cases) {
        SCOPED_TRACE(c.name);
        Pipe pipe;
        ASSERT_GE(pipe.writeEnd(), 0);
        {
            StdoutLog log(pipe.writeEnd());
            for (const QString &line : c.posted)
                log.write(line);
        }
        const QByteArray expected = c.expected.toUtf8();
        EXPECT_EQ(QString::fromUtf8(pipe.read([&](const QByteArray &r) { return r.size() >= expected.size(); })),
                  c.expected);
    }
}

TEST(StdoutLog, TheFirstOfARepeatedLineGoesOutAtOnceAndTheCountWhenItsSecondIsOver)
{
    Pipe pipe;
    ASSERT_GE(pipe.writeEnd(), 0);
    StdoutLog log(pipe.writeEnd());
    const QString line = QStringLiteral("2024/01/02 03:04:05 <WARNING> No connection to Nexora");
    const QString first = line + u'\n';
    const QString count = line + QStringLiteral(" (repeated 2 more times)\n");
    const auto lines = [&](qsizetype n) {
        return QString::fromUtf8(pipe.read([n](const QByteArray &r) { return r.count('\n') >= n; }));
    };
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 3; ++i)
        log.write(line);

    EXPECT_EQ(lines(1), first);
    EXPECT_LT(clock.elapsed(), StdoutLog::kRepeatMs);

    EXPECT_EQ(lines(2), first + count);
    EXPECT_GE(clock.elapsed(), StdoutLog::kRepeatMs);
    EXPECT_LT(clock.elapsed(), StdoutLog::kRepeatMs + 2000);

    // Its second over, the same line is written again, at once.
    clock.restart();
    log.write(line);
    EXPECT_EQ(lines(3), first + count + first);
    EXPECT_LT(clock.elapsed(), StdoutLog::kRepeatMs);
}

// JOURNAL_STREAM as systemd sets it for a service, "DEV:INODE" of the file on `fd`; empty when fstat fails.
QByteArray journalStreamOf(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return {};
    return QByteArray::number(qulonglong(info.st_dev)) + ':' + QByteArray::number(qulonglong(info.st_ino));
}

// Sets JOURNAL_STREAM for one test and puts back what was there.
class ScopedJournalStream
{
public:
    explicit ScopedJournalStream(const QByteArray &value)
        : m_had(qEnvironmentVariableIsSet("JOURNAL_STREAM"))
        , m_old(qgetenv("JOURNAL_STREAM"))
    {
        qputenv("JOURNAL_STREAM", value);
    }
    ~ScopedJournalStream()
    {
        if (m_had)
            qputenv("JOURNAL_STREAM", m_old);
        else
            qunsetenv("JOURNAL_STREAM");
    }

private:
    bool m_had;
    QByteArray m_old;
};

TEST(JournalPriority, EachLineByItsText)
{
    const struct
    {
        const char *text;
        LogPriority priority;
    } cases[] = {
        {"<ERROR> Could not open Serial Port COM1", LogPriority::Error},
        {"<ERROR> Timer1 (Port is not open)", LogPriority::Error},
        {"<WARNING> No connection to Nexora", LogPriority::Warning},
        {"<WARNING> Dropped 3 radio frame(s): Nexora is not taking data", LogPriority::Warning},
        {"<DISCONNECT> Nexora", LogPriority::Notice},
        {"<DISCONNECT> Nexora Timeout", LogPriority::Notice},
        {"Nexora Timeout", LogPriority::Notice},
        {"<STATS> modem.in=1 modem.relayed=1 uptime=5", LogPriority::Info},
        // Something needs a person.
        {"Invalid Password!", LogPriority::Warning},
        {"Invalid Password!\n", LogPriority::Warning},
        {"Password in use by another Source!", LogPriority::Warning},
        {"<WARNING> Nexora has set this source to be inactive", LogPriority::Warning},
        // Every end of a connection, every failed attempt, the way back.
        {"Nexora forced disconnection...", LogPriority::Notice},
        {"Nexora Connection Error (Connection refused)", LogPriority::Notice},
        {"Could not connect to Server (Invalid argument)", LogPriority::Notice},
        {"Connected", LogPriority::Notice},
        {"Connected. Source update available!", LogPriority::Notice},
        {"Serial Port COM1 reopened", LogPriority::Notice},
        {"Contact with Nexora restored", LogPriority::Notice},
        // The reason beside "<ERROR> Could not open Serial Port COM1".
        {"Serial Port COM1 is /dev/ttyUSB0: Permission denied", LogPriority::Error},
        {"Serial Port COM1: Permission denied", LogPriority::Error},
        // The traffic and the rest.
        {"<RX> RMI (1.2.3) 20 bytes", LogPriority::Info},
        {"<TX> RMI (9.8.7) 12 bytes", LogPriority::Info},
        {"Attempting to connect to Nexora [127.0.0.1]...", LogPriority::Info},
        {"Connected to Nexora", LogPriority::Info},
        {"", LogPriority::Info},
        // Only a tag at the start counts, and only as written.
        {" <ERROR> indented", LogPriority::Info},
        {"Text about an <ERROR> in the middle", LogPriority::Info},
        {"<error> lower case", LogPriority::Info},
        {"<ERROR", LogPriority::Info},
        {"nexora timeout", LogPriority::Info},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(int(logLinePriority(c.text)), int(c.priority));
    }
    EXPECT_EQ(journalPrefix(LogPriority::Error), "<3>");
    EXPECT_EQ(journalPrefix(LogPriority::Warning), "<4>");
    EXPECT_EQ(journalPrefix(LogPriority::Notice), "<5>");
    EXPECT_EQ(journalPrefix(LogPriority::Info), "<6>");
}

TEST(JournalPriority, TheJournalIsTheFileTheVariableNames)
{
    Pipe pipe;
    Pipe other;
    ASSERT_GE(pipe.writeEnd(), 0);
    ASSERT_GE(other.writeEnd(), 0);
    const QByteArray mine = journalStreamOf(pipe.writeEnd());
    ASSERT_FALSE(mine.isEmpty());
    const QByteArray device = mine.left(mine.indexOf(':'));
    const QByteArray inode = mine.mid(mine.indexOf(':') + 1);
    EXPECT_TRUE(isJournalStream(pipe.writeEnd(), mine));
    const QByteArray notIt[] = {
        journalStreamOf(other.writeEnd()), "", ":", device, device + ':', ':' + inode, mine + ":1", ' ' + mine,
        mine + ' ', '+' + mine, device + ":-" + inode, device + ':' + inode + '0', "x" + mine,
        // Beyond 64 bits: no number at all, not one cut to fit.
        device + ":18446744073709551616" + inode,
    };
    for (const QByteArray &value : notIt) {
        SCOPED_TRACE(value.toStdString());
        EXPECT_FALSE(isJournalStream(pipe.writeEnd(), value));
    }
    EXPECT_FALSE(isJournalStream(-1, mine)) << "no file at all";
}

// What a service's standard output gets: every line behind its priority, the repeat count with the
// priority of the line it counts, the gap's note as a warning; the text after the prefix as it always was.
TEST(JournalPriority, OnTheJournalEveryLineStartsWithItsPriority)
{
    Pipe pipe;
    ASSERT_GE(pipe.writeEnd(), 0);
    const QString stamp = QStringLiteral("2024/01/02 03:04:05 ");
    const QStringList posted = {
        stamp + QStringLiteral("Attempting to connect to Nexora [127.0.0.1]..."),
        stamp + QStringLiteral("<ERROR> Could not open Serial Port COM1"),
        stamp + QStringLiteral("<ERROR> Could not open Serial Port COM1"),
        stamp + QStringLiteral("<WARNING> No connection to Nexora"),
        stamp + QStringLiteral("<DISCONNECT> Nexora Timeout"),
        stamp + QStringLiteral("Nexora Timeout"),
        stamp + QStringLiteral("<STATS> modem.in=0 uptime=1"),
        QStringLiteral("<ERROR> without a time stamp"),
    };
    const QByteArray expected = "<6>2024/01/02 03:04:05 Attempting to connect to Nexora [127.0.0.1]...\n"
                                "<3>2024/01/02 03:04:05 <ERROR> Could not open Serial Port COM1\n"
                                "<3>2024/01/02 03:04:05 <ERROR> Could not open Serial Port COM1 (repeated 1 more time)\n"
                                "<4>2024/01/02 03:04:05 <WARNING> No connection to Nexora\n"
                                "<5>2024/01/02 03:04:05 <DISCONNECT> Nexora Timeout\n"
                                "<5>2024/01/02 03:04:05 Nexora Timeout\n"
                                "<6>2024/01/02 03:04:05 <STATS> modem.in=0 uptime=1\n"
                                "<3><ERROR> without a time stamp\n";
    {
        ScopedJournalStream journal(journalStreamOf(pipe.writeEnd()));
        StdoutLog log(pipe.writeEnd());
        for (const QString &line : posted)
            StdoutLog::post(line);
    }
    EXPECT_EQ(pipe.read([&](const QByteArray &r) { return r.size() >= expected.size(); }), expected);

    // A line that overflows the queue opens a gap; its note comes as a warning, the line after it as its own.
    Pipe small;
    ASSERT_GE(small.writeEnd(), 0);
    const QString tooLong = stamp + QString(200, u'x');
    const QByteArray afterGap = "<5>2024/01/02 03:04:05 <DISCONNECT> Nexora\n";
    {
        ScopedJournalStream journal(journalStreamOf(small.writeEnd()));
        StdoutLog log(small.writeEnd(), 100);
        log.write(tooLong);
        ASSERT_TRUE(small.read([](const QByteArray &r) { return r.endsWith('\n'); }).endsWith(")\n"));
        log.write(stamp + QStringLiteral("<DISCONNECT> Nexora"));
    }
    EXPECT_EQ(small.read([&](const QByteArray &r) { return r.endsWith(afterGap); }),
              "<4>" + StdoutLog::droppedNote(1) + afterGap);
}

TEST(JournalPriority, AnyOtherOutputGetsTheLinesWithoutPriority)
{
    Pipe pipe;
    Pipe journal;
    ASSERT_GE(pipe.writeEnd(), 0);
    ASSERT_GE(journal.writeEnd(), 0);
    const QByteArray line = "2024/01/02 03:04:05 <ERROR> Could not open Serial Port COM1\n";
    for (const QByteArray &value : {journalStreamOf(journal.writeEnd()), QByteArray()}) {
        SCOPED_TRACE(value.isEmpty() ? "unset" : "names another pipe");
        Pipe out;
        ASSERT_GE(out.writeEnd(), 0);
        {
            ScopedJournalStream stream(value);
            if (value.isEmpty())
                qunsetenv("JOURNAL_STREAM");
            StdoutLog log(out.writeEnd());
            log.write(QString::fromUtf8(line.chopped(1)));
        }
        EXPECT_EQ(out.read([&](const QByteArray &r) { return r.size() >= line.size(); }), line);
    }
    // The choice is made once, at the start: the variable changed later changes nothing.
    ScopedJournalStream stream("0:0");
    StdoutLog log(pipe.writeEnd());
    qputenv("JOURNAL_STREAM", journalStreamOf(pipe.writeEnd()));
    log.write(QString::fromUtf8(line.chopped(1)));
    EXPECT_EQ(pipe.read([&](const QByteArray &r) { return r.size() >= line.size(); }), line);
}

TEST(InstanceLock, OneHolderPerFolderUntilItGoes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString link = folder.path() + QStringLiteral("-link");
    ASSERT_TRUE(QFile::link(folder.path(), link));
    {
        InstanceLock first(folder.path());
        EXPECT_EQ(first.state(), InstanceLock::State::Held) << first.errorString().toStdString();
        EXPECT_EQ(InstanceLock(folder.path()).state(), InstanceLock::State::HeldElsewhere);
        EXPECT_EQ(InstanceLock(link).state(), InstanceLock::State::HeldElsewhere);
        // Nothing is written into the folder.
        EXPECT_TRUE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
    EXPECT_EQ(InstanceLock(folder.path()).state(), InstanceLock::State::Held);
    QFile::remove(link);

    InstanceLock missing(folder.filePath(QStringLiteral("no-such-folder")));
    EXPECT_EQ(missing.state(), InstanceLock::State::Unavailable);
    EXPECT_EQ(missing.errorString(), QStringLiteral("No such file or directory"));
    EXPECT_EQ(missing.unavailableText(QStringLiteral("/srv/site")),
              QStringLiteral("cannot lock /srv/site against a second copy (No such file or directory); starting anyway"));
}

} // namespace
