/*
 * Takes an exclusive flock() on the settings folder when constructed and keeps the descriptor open
 * until destruction, which releases it. The outcome stays in the state for the caller to act on.
 * The system's error text is kept only for failures other than another holder.
 */
#include "service/instance_lock.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace wavepost {

InstanceLock::InstanceLock(const QString &folder)
{
#ifdef Q_OS_UNIX
    const QByteArray path = QFile::encodeName(folder);
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor and holding the
    // lock after this process ends.
    m_fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    int result = 0;
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        m_state = State::Held;
        return;
    }
    // close() may change errno, and a lost EWOULDBLOCK would report a held folder as Unavailable.
    const int error = errno;
    ::close(m_fd);
    m_fd = -1;
    if (error == EWOULDBLOCK) {
        m_state = State::HeldElsewhere;
        return;
    }
    m_error = QString::fromLocal8Bit(std::strerror(error));
#else
    Q_UNUSED(folder);
    m_error = QStringLiteral("not supported on this system");
#endif
}

InstanceLock::~InstanceLock()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd);
#endif
}

QString InstanceLock::alreadyRunningText(const QString &folder)
{
    return QStringLiteral("Wavepost is already running with the settings in %1.")
        .arg(QDir::toNativeSeparators(folder));
}

QString InstanceLock::unavailableText(const QString &folder) const
{
    return QStringLiteral("cannot lock %1 against a second copy (%2); starting anyway")
        .arg(QDir::toNativeSeparators(folder), m_error);
}

} // namespace wavepost
