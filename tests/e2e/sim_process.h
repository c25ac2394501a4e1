#pragma once

// A running nexora-sim whose output lines a test waits for, each wait bounded by a deadline.
#include "support/wait.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <string>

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

    // Waits for the next line, after those already matched, that matches the whole pattern; lastMatch()
    // holds it. Fails at the deadline or when the program ended without printing it.
    [[nodiscard]] ::testing::AssertionResult waitForLine(const QString &pattern, int timeoutMs = kWaitMs)
    {
        const QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
        bool found = false;
        const auto ended = waitUntil([&] {
            // Read after looking at the state, so that lines printed just before the end are seen.
            const bool running = m_process.state() != QProcess::NotRunning;
            collect();
            for (qsizetype i = m_next; i < m_lines.size() && !found; ++i) {
                m_lastMatch = re.match(m_lines[i]);
                if (m_lastMatch.hasMatch()) {
                    m_next = i + 1;
                    found = true;
                }
            }
            return found || !running;
        }, timeoutMs, "the line \"" + pattern.toStdString() + "\"");
        if (found)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << (ended ? "the program ended without printing the line \"" + pattern.toStdString() + "\""
                         : std::string(ended.message()))
               << "; it printed:\n" << transcript().toStdString();
    }
    const QRegularExpressionMatch &lastMatch() const { return m_lastMatch; }

    // Waits for the end of the program.
    [[nodiscard]] ::testing::AssertionResult waitForExit(int timeoutMs = kWaitMs)
    {
        const auto finished =
            waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs, "nexora-sim to end");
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
    QRegularExpressionMatch m_lastMatch;
};

// The next `count` complete frames (raw, END to END) from the simulator's other end. `readByte(char &)`
// takes one byte if one is waiting: one at a time, so that bytes of later frames stay for the next call.
template <typename ReadByte>
QList<QByteArray> readSimFrames(int count, ReadByte readByte, const std::string &from)
{
    QList<QByteArray> frames;
    QByteArray open; // since the last END, that END included
    EXPECT_TRUE(waitUntil([&] {
        char byte;
        while (frames.size() < count && readByte(byte)) {
            if (byte != '\xC0') {
                open += byte;
                continue;
            }
            if (open.size() > 1)
                frames << open + byte;
            open = QByteArray(1, byte);
        }
        return frames.size() >= count;
    }, SimProcess::kWaitMs, std::to_string(count) + " frame(s) from " + from))
        << frames.size() << " came";
    return frames;
}

} // namespace wavepost::test
