/*
 * Counts a running process's system calls by attaching strace, letting the caller's work run and
 * then interrupting strace so that it writes its summary. That file is parsed into a total and the
 * part spent in event-loop waits. The pauses around attaching turn the event loop rather than
 * block, so strace's messages and the caller's own events are served meanwhile.
 */
#include "bench/call_count.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTimer>

#include <signal.h>

namespace wavepost::bench {
namespace {

bool isWait(const QString &call)
{
    // Whole names are compared, so a related call such as epoll_ctl does not count as a wait.
    static const QStringList waits{QStringLiteral("poll"),       QStringLiteral("ppoll"),
                                   QStringLiteral("select"),     QStringLiteral("pselect6"),
                                   QStringLiteral("epoll_wait"), QStringLiteral("epoll_pwait"),
                                   QStringLiteral("epoll_pwait2")};
    return waits.contains(call);
}

// Runs the event loop until `done` holds or `ms` passed.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= ms)
            return false;
        // The 10 ms timer ends each turn, so `done` is tested again even when no other event
        // arrives. The time limit can therefore be overshot by about one turn.
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace

std::optional<CallCounts> parseStraceSummary(const QString &text)
{
    // Rows: "% time  seconds  usecs/call  calls  [errors]  syscall"; the "total" row sums them.
    CallCounts counts;
    // strace writes nothing at all for a process that made no call.
    if (text.trimmed().isEmpty())
        return counts;
    bool total = false;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QStringList fields = line.trimmed().split(blanks, Qt::SkipEmptyParts);
        // A row has five fields without an error count and six with one. That is why the call name
        // is taken from the end, while the number of calls stays at index 3.
        if (fields.size() < 5)
            continue;
        bool number = false;
        fields[0].toDouble(&number);
        if (!number)
            continue; // the heading and the rules
        const QString &call = fields.last();
        const qint64 calls = fields[3].toLongLong(&number);
        if (!number)
            return std::nullopt;
        // Rows of 20 poll, 15 read and 35 total give calls = 35 and waits = 20. The read row adds
        // to neither directly, as the total already holds it.
        if (call == QLatin1String("total")) {
            counts.calls = calls;
            total = true;
        } else if (isWait(call)) {
            counts.waits += calls;
        }
    }
    // Without a total row the summary counts as unreadable, and the waits gathered so far are
    // discarded.
    if (!total)
        return std::nullopt;
    return counts;
}

std::optional<CallCounts> countCalls(qint64 pid, const QString &summaryFile, const std::function<void()> &work,
                                     QString &error)
{
    // Removing an old summary keeps an earlier run's counts from being taken for this one's if
    // strace writes none.
    QFile::remove(summaryFile);
    QProcess strace;
    strace.setProcessChannelMode(QProcess::SeparateChannels);
    QString said;
    QObject::connect(&strace, &QProcess::readyReadStandardError, &strace,
                     [&] { said += QString::fromLocal8Bit(strace.readAllStandardError()); });
    // -f with -p takes every thread of the process, the relay's log writer among them.
    strace.start(QStringLiteral("strace"), {QStringLiteral("-f"), QStringLiteral("-c"), QStringLiteral("-o"), summaryFile,
                                            QStringLiteral("-p"), QString::number(pid)});
    if (!strace.waitForStarted(5000)) {
        error = QStringLiteral("strace did not start: %1").arg(strace.errorString());
        return std::nullopt;
    }
    // An exit of strace also ends the wait, so a refused attach is reported at once with strace's
    // own text. The state is tested again afterwards because that exit makes the wait return true.
    if (!waitFor([&] { return said.contains(QLatin1String("attached")) || strace.state() == QProcess::NotRunning; },
                 5000)
        || strace.state() == QProcess::NotRunning) {
        strace.kill();
        strace.waitForFinished(2000);
        error = QStringLiteral("strace did not attach: %1").arg(said.trimmed());
        return std::nullopt;
    }
    // Every thread attached before the work starts: strace reports each as it takes it.
    waitFor([] { return false; }, 300);
    work();
    ::kill(pid_t(strace.processId()), SIGINT);
    // On SIGINT strace detaches and writes its summary, so the file is opened only after strace
    // has exited.
    if (!strace.waitForFinished(10000)) {
        strace.kill();
        strace.waitForFinished(2000);
        error = QStringLiteral("strace did not detach");
        return std::nullopt;
    }
    QFile file(summaryFile);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("no strace summary in %1").arg(summaryFile);
        return std::nullopt;
    }
    const auto counts = parseStraceSummary(QString::fromLocal8Bit(file.readAll()));
    if (!counts)
        error = QStringLiteral("cannot read the strace summary in %1").arg(summaryFile);
    return counts;
}

} // namespace wavepost::bench
