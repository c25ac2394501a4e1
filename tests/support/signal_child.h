#pragma once

// Signals a child process the test started, only while it runs: once it has ended, QProcess reports a pid
// of 0, and kill(0, ...) would signal the test's whole process group (ctest and the shell with it).
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>

namespace wavepost {

[[nodiscard]] inline ::testing::AssertionResult signalChild(const QProcess &process, int signalNumber)
{
    const qint64 pid = process.processId();
    if (process.state() != QProcess::Running || pid <= 0)
        return ::testing::AssertionFailure() << "the child does not run (pid " << pid << "), not signalled";
    if (::kill(pid_t(pid), signalNumber) != 0)
        return ::testing::AssertionFailure() << "kill(" << pid << ", " << signalNumber << "): " << std::strerror(errno);
    return ::testing::AssertionSuccess();
}

} // namespace wavepost
