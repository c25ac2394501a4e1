#include "pseudo_terminal.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace wavepost::pty {

PseudoTerminal::~PseudoTerminal()
{
    removeLink();
    closeMaster();
    closeSlave();
}

bool PseudoTerminal::fail(const QString &what)
{
    m_error = what;
    return false;
}

bool PseudoTerminal::failWithErrno(const QString &what)
{
    return fail(what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
}

bool PseudoTerminal::open()
{
    closeMaster();
    closeSlave();
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return failWithErrno(QStringLiteral("cannot open a pseudo-terminal"));
    }
    m_slaveName = QString::fromLocal8Bit(name);

    const auto giveUp = [this](const QString &what) {
        const bool result = failWithErrno(what);
        closeMaster();
        closeSlave();
        return result;
    };
    for (int fd : {m_master, m_slave})
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    // Raw on the slave from the start: no echo, no line editing, no byte translation, so that frames pass
    // unchanged even before a program opens the port and sets it up itself.
    struct termios settings = {};
    if (::tcgetattr(m_slave, &settings) != 0)
        return giveUp(QStringLiteral("cannot read the terminal settings of ") + m_slaveName);
    ::cfmakeraw(&settings);
    if (::tcsetattr(m_slave, TCSANOW, &settings) != 0)
        return giveUp(QStringLiteral("cannot set raw mode on ") + m_slaveName);
    const int flags = ::fcntl(m_master, F_GETFL);
    if (flags < 0 || ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK) != 0)
        return giveUp(QStringLiteral("cannot make the pseudo-terminal non-blocking"));
    m_error.clear();
    return true;
}

bool PseudoTerminal::linkAt(const QString &path)
{
    const QByteArray linkPath = QFile::encodeName(path);
    struct stat existing = {};
    if (::lstat(linkPath.constData(), &existing) == 0 && !S_ISLNK(existing.st_mode))
        return fail(QStringLiteral("will not replace ") + path + QStringLiteral(": it exists and is not a symbolic link"));

    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return fail(QStringLiteral("cannot create the folder ") + folder);

    // A fresh link renamed over the old one: the path never goes missing for a program polling it.
    const QByteArray temporary = linkPath + ".link-" + QByteArray::number(::getpid());
    ::unlink(temporary.constData());
    if (::symlink(QFile::encodeName(m_slaveName).constData(), temporary.constData()) != 0)
        return failWithErrno(QStringLiteral("cannot create a link beside ") + path);
    if (::rename(temporary.constData(), linkPath.constData()) != 0) {
        failWithErrno(QStringLiteral("cannot create the link ") + path);
        ::unlink(temporary.constData());
        return false;
    }
    // One link per terminal: one made earlier at another path goes (if it still points here).
    if (!m_linkPath.isEmpty() && m_linkPath != path)
        removeLink();
    m_linkPath = path;
    m_error.clear();
    return true;
}

void PseudoTerminal::removeLink()
{
    if (m_linkPath.isEmpty())
        return;
    const QByteArray linkPath = QFile::encodeName(m_linkPath);
    char target[4096];
    const ssize_t length = ::readlink(linkPath.constData(), target, sizeof target);
    // Another terminal may have taken the path over since; its link is left alone.
    if (length > 0 && QFile::decodeName(QByteArray(target, int(length))) == m_slaveName)
        ::unlink(linkPath.constData());
    m_linkPath.clear();
}

void PseudoTerminal::closeMaster()
{
    if (m_master >= 0) {
        ::close(m_master);
        m_master = -1;
    }
}

void PseudoTerminal::closeSlave()
{
    if (m_slave >= 0) {
        ::close(m_slave);
        m_slave = -1;
    }
}

} // namespace wavepost::pty
