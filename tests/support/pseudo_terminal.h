#pragma once

// A pseudo-terminal standing in for a serial device: its slave is linked as <folder>/ports/com<n>, the
// test talks through the master side. The terminal itself is the shared one; this adds what tests need.
#include "support/wait.h"
#include "tools/pty/pseudo_terminal.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace wavepost {

// Reads from either side of a terminal until `count` bytes came or `ms` passed.
inline QByteArray readFromFd(int fd, qsizetype count, int ms)
{
    QByteArray out;
    QDeadlineTimer deadline(ms);
    while (out.size() < count && !deadline.hasExpired()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            out.append(buffer, n);
    }
    return out;
}

class PseudoTerminal
{
public:
    PseudoTerminal() { m_pty.open(); }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return m_pty.isOpen(); }
    QString slaveName() const { return m_pty.slaveName(); }
    int slaveFd() const { return m_pty.slaveFd(); }

    // Creates <folder>/ports/com<n> pointing at the slave.
    bool linkAs(const QString &folder, int n)
    {
        return m_pty.linkAt(QDir(folder).filePath(QStringLiteral("ports/com%1").arg(n)));
    }

    // Writes every byte to the master side (what the modem sends), waiting while the terminal is full.
    [[nodiscard]] ::testing::AssertionResult write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        int error = 0;
        const auto written = waitUntil([&] {
            while (done < bytes.size()) {
                const ssize_t n = ::write(m_pty.masterFd(), bytes.constData() + done, size_t(bytes.size() - done));
                if (n > 0)
                    done += n;
                else if (n < 0 && errno == EINTR)
                    continue;
                else {
                    error = n < 0 && errno != EAGAIN ? errno : 0;
                    break;
                }
            }
            return done == bytes.size() || error != 0;
        }, 5000, "the terminal to take " + std::to_string(bytes.size()) + " bytes");
        if (!written || error != 0)
            return ::testing::AssertionFailure() << "the terminal took " << done << " of " << bytes.size()
                                                 << " bytes: " << (error ? std::strerror(error) : written.message());
        return ::testing::AssertionSuccess();
    }

    // Everything the master side holds right now (what the modem has received), without waiting; at
    // most `max` bytes of it, for a modem slower than the line.
    QByteArray available(qsizetype max = std::numeric_limits<qsizetype>::max())
    {
        QByteArray out;
        char buffer[4096];
        ssize_t n;
        while (out.size() < max
               && ((n = ::read(m_pty.masterFd(), buffer, size_t(qMin<qsizetype>(sizeof buffer, max - out.size())))) > 0
                   || (n < 0 && errno == EINTR))) {
            if (n > 0)
                out.append(buffer, n);
        }
        return out;
    }

    // The device goes away: the slave side sees a hang-up.
    void closeMaster() { m_pty.closeMaster(); }
    void closeSlave() { m_pty.closeSlave(); }

private:
    pty::PseudoTerminal m_pty;
};

} // namespace wavepost
