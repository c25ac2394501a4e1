#pragma once

// A pseudo-terminal standing in for a serial device: its slave is linked as <folder>/ports/com<n>, the
// test talks through the master side.
#include "support/wait.h"

#include <QByteArray>
#include <QDir>

#include <limits>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace wavepost {

class PseudoTerminal
{
public:
    PseudoTerminal()
    {
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
            m_master = m_slave = -1;
            return;
        }
        m_slaveName = QString::fromLocal8Bit(name);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        // A program started by the test must not inherit either side, or closing the master would not
        // hang up the slave.
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
        // Raw from the start, so nothing written before the component opens is echoed or mapped.
        termios t{};
        ::tcgetattr(m_slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_slave, TCSANOW, &t);
    }
    ~PseudoTerminal()
    {
        closeMaster();
        if (m_slave >= 0)
            ::close(m_slave);
        if (!m_link.isEmpty())
            QFile::remove(m_link);
    }
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    bool isValid() const { return m_master >= 0; }
    QString slaveName() const { return m_slaveName; }
    int slaveFd() const { return m_slave; }

    // Creates <folder>/ports/com<n> pointing at the slave.
    bool linkAs(const QString &folder, int n)
    {
        QDir(folder).mkpath(QStringLiteral("ports"));
        m_link = QDir(folder).filePath(QStringLiteral("ports/com%1").arg(n));
        QFile::remove(m_link);
        return QFile::link(m_slaveName, m_link);
    }

    // Writes every byte to the master side (what the modem sends), waiting while the terminal is full.
    [[nodiscard]] ::testing::AssertionResult write(const QByteArray &bytes)
    {
        qsizetype done = 0;
        int error = 0;
        const auto written = waitUntil([&] {
            while (done < bytes.size()) {
                const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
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
               && ((n = ::read(m_master, buffer, size_t(qMin<qsizetype>(sizeof buffer, max - out.size())))) > 0
                   || (n < 0 && errno == EINTR))) {
            if (n > 0)
                out.append(buffer, n);
        }
        return out;
    }

    // The device goes away: the slave side sees a hang-up.
    void closeMaster()
    {
        if (m_master >= 0) {
            ::close(m_master);
            m_master = -1;
        }
    }
    void closeSlave()
    {
        if (m_slave >= 0) {
            ::close(m_slave);
            m_slave = -1;
        }
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slaveName;
    QString m_link;
};

} // namespace wavepost
