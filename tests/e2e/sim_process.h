#pragma once

// A running nexora-sim whose output lines a test waits for, each wait bounded by a deadline.
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <optional>

namespace wavepost::test {

class SimProcess
{
public:
    static constexpr int kWaitMs = 20000;

    explicit SimProcess(const QStringList &arguments)
    {
        m_process.setProgram(QStringLiteral(NEXORA_SIM_PATH));
        m_process.setArguments(arguments);
        m_process.start();
        m_started = m_process.waitForStarted(kWaitMs);
    }

    ~SimProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(kWaitMs))
            m_process.kill();
        m_process.waitForFinished(kWaitMs);
    }

    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    bool started() const { return m_started; }
    QProcess &process() { return m_process; }

    // The next line, after those already matched, that matches the whole pattern; nothing at the deadline
    // or when the program ended without printing it.
    std::optional<QRegularExpressionMatch> waitForLine(const QString &pattern, int timeoutMs = kWaitMs)
    {
        const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            collect();
            for (qsizetype i = m_next; i < m_lines.size(); ++i) {
                const QRegularExpressionMatch match = re.match(m_lines[i]);
                if (match.hasMatch()) {
                    m_next = i + 1;
                    return match;
                }
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return std::nullopt;
            m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
        }
    }

    // Waits for the end of the program; false at the deadline.
    bool waitForExit(int timeoutMs = kWaitMs)
    {
        const bool finished = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
        collect();
        return finished;
    }

    const QStringList &lines()
    {
        collect();
        return m_lines;
    }
    // Everything printed so far, for failure messages.
    QString transcript()
    {
        collect();
        return m_lines.join(QLatin1Char('\n')) + QStringLiteral("\n[stderr] ")
               + QString::fromLocal8Bit(m_errors);
    }

private:
    void collect()
    {
        m_partial += m_process.readAllStandardOutput();
        m_errors += m_process.readAllStandardError();
        qsizetype end;
        while ((end = m_partial.indexOf('\n')) >= 0) {
            m_lines << QString::fromLatin1(m_partial.left(end));
            m_partial.remove(0, end + 1);
        }
    }

    QProcess m_process;
    bool m_started = false;
    QByteArray m_partial;
    QByteArray m_errors;
    QStringList m_lines;
    qsizetype m_next = 0;
};

} // namespace wavepost::test
