/*
 * Opens a terminal pair, sets it up to carry binary data, and publishes the slave's path through a
 * symbolic link. open() must come before linkAt(), because the link's target is the slave path
 * that open() stores. Failures are thrown as exceptions, and descriptors already opened by then
 * are closed by the destructor. The link is removed only while it still names this slave.
 */
#include "pseudo_terminal.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace wavepost::sim {

namespace {
// Reads errno, so it has to be called before anything else can overwrite the failed call's value.
std::runtime_error systemError(const QString &what)
{
    return std::runtime_error((what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)))
                                  .toStdString());
}
} // namespace

PseudoTerminal::~PseudoTerminal()
{
    // The link goes first: once the descriptors are closed, the system may give the same slave
    // name to another terminal.
    removeLink();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

void PseudoTerminal::open()
{
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        throw systemError(QStringLiteral("cannot open a pseudo-terminal"));
    m_slavePath = QString::fromLocal8Bit(name);

    // Raw on the slave: no echo, no line editing, no byte translation; frames must pass unchanged.
    struct termios settings = {};
    if (::tcgetattr(m_slave, &settings) != 0)
        throw systemError(QStringLiteral("cannot read the terminal settings of ") + m_slavePath);
    ::cfmakeraw(&settings);
    if (::tcsetattr(m_slave, TCSANOW, &settings) != 0)
        throw systemError(QStringLiteral("cannot set raw mode on ") + m_slavePath);

    // Keeps both ends from leaking into a program started through exec.
    for (int fd : {m_master, m_slave})
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Only the master becomes non-blocking; the existing flags are read first so that they are
    // kept.
    const int flags = ::fcntl(m_master, F_GETFL);
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0)
        throw systemError(QStringLiteral("cannot make the pseudo-terminal non-blocking"));
}

void PseudoTerminal::linkAt(const QString &path)
{
    const QByteArray linkPath = QFile::encodeName(path);
    struct stat existing = {};
    // lstat looks at the link itself, so a dangling link still counts as a link and may be
    // replaced.
    if (::lstat(linkPath.constData(), &existing) == 0 && !S_ISLNK(existing.st_mode))
        throw std::runtime_error(
            (QStringLiteral("will not replace ") + path + QStringLiteral(": it exists and is not a symbolic link"))
                .toStdString());

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error((QStringLiteral("cannot create the folder ") + folder).toStdString());

    // A fresh link renamed over the old one: the path never goes missing for a program polling it.
    const QByteArray temporary = linkPath + ".nexora-sim-" + QByteArray::number(::getpid());
    ::unlink(temporary.constData());
    // The temporary link sits in the same folder because rename cannot cross file systems.
    if (::symlink(QFile::encodeName(m_slavePath).constData(), temporary.constData()) != 0)
        throw systemError(QStringLiteral("cannot create a link beside ") + path);
    if (::rename(temporary.constData(), linkPath.constData()) != 0) {
        // The error is captured before the clean-up below, since unlink may change errno.
        const std::runtime_error error = systemError(QStringLiteral("cannot create the link ") + path);
        ::unlink(temporary.constData());
        throw error;
    }
    // Set only after success, so removeLink() does nothing for a path that was not published.
    m_linkPath = path;
}

void PseudoTerminal::removeLink()
{
    if (m_linkPath.isEmpty())
        return;
    const QByteArray linkPath = QFile::encodeName(m_linkPath);
    char target[4096];
    // readlink adds no terminating zero, so the returned length marks the end of the target.
    const ssize_t length = ::readlink(linkPath.constData(), target, sizeof target);
    // Another simulator may have taken the path over since; its link is left alone.
    if (length > 0 && QFile::decodeName(QByteArray(target, int(length))) == m_slavePath)
        ::unlink(linkPath.constData());
    m_linkPath.clear();
}

} // namespace wavepost::sim
