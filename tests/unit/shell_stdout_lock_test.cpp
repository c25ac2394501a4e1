// The pieces of unattended operation that need no window: the log's copy on standard output, and the lock
// that lets one copy run per settings folder.
#include "shell/instance_lock.h"
#include "shell/stdout_log.h"
#include "support/printers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "support/wait.h"
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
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

private:
    int m_fds[2] = {-1, -1};
    QByteArray m_received;
};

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
    static const QRegularExpression note(
        QStringLiteral("^\\((\\d+) log line\\(s\\) not written here: standard output was not taking them\\)$"));
    Accounting a;
    const QList<QByteArray> lines = out.split('\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) { // the part after the last line end is not a line yet
        if (lines[i] == body) {
            ++a.written;
            continue;
        }
        const QRegularExpressionMatch m = note.match(QString::fromUtf8(lines[i]));
        if (m.hasMatch()) {
            ++a.notes;
            a.dropped += m.captured(1).toLongLong();
        } else {
            ++a.other;
        }
    }
    return a;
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
    // The writer left behind finds the pipe closed when the test ends, as the program does at its end.
    std::signal(SIGPIPE, SIG_IGN);
    Pipe pipe;
    ASSERT_GE(pipe.writeEnd(), 0);
    QElapsedTimer clock;
    {
        StdoutLog log(pipe.writeEnd());
        const QString line(1000, u'y');
        for (int i = 0; i < 2 * pipe.pipeCapacity() / 1000; ++i)
            log.write(line);
        clock.start();
    }
    EXPECT_LT(clock.elapsed(), StdoutLog::kFinishMs + 3000);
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
}

} // namespace
