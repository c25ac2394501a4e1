#include "relay/metrics_file.h"

#include "core/guard.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavepost {

namespace {

[[noreturn]] void fail(const char *what, int error)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(error));
}

} // namespace

void replaceFile(const QString &folder, const QString &name, const QByteArray &contents)
{
    // The service's working folder is no place to guess from.
    if (!QDir::isAbsolutePath(folder))
        throw std::runtime_error("not an absolute path");
    const QByteArray target = QFile::encodeName(QDir(folder).filePath(name));
    const QByteArray temporary = QFile::encodeName(QDir(folder).filePath(u'.' + name + QStringLiteral(".new")));
    // One temporary name, so that a write cut short leaves no more than one file behind; it is ours, and
    // unlink removes a link itself, never what it points at. What keeps it from going stops the open.
    ::unlink(temporary.constData());
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        fail("cannot create the temporary file", errno);
    const auto abandon = [&](const char *what) {
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.constData());
        fail(what, error);
    };
    // The collector runs as another user; the umask (the service's is 0077) would keep it out.
    if (::fchmod(fd, 0644) != 0)
        abandon("cannot set the file's permissions");
    for (qsizetype written = 0; written < contents.size();) {
        const ssize_t n = ::write(fd, contents.constData() + written, size_t(contents.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            abandon("cannot write");
        written += n;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        fail("cannot write", error);
    }
    // The rename replaces whatever stands at the name, a link included, in one step.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        fail("cannot rename the temporary file", error);
    }
}

MetricsFile::MetricsFile(std::function<QByteArray()> contents, std::function<void(const QString &)> log,
                         std::chrono::milliseconds interval)
    : m_contents(std::move(contents))
    , m_log(std::move(log))
{
    m_timer.setInterval(interval);
    QObject::connect(&m_timer, &QTimer::timeout, shielded([this] { write(); }));
}

void MetricsFile::setFolder(const QString &folder)
{
    if (m_stopped || folder == m_folder)
        return;
    m_folder = folder;
    m_failing = false;
    if (m_folder.isEmpty()) {
        m_timer.stop();
        return;
    }
    m_timer.start();
    write();
}

void MetricsFile::stop()
{
    if (std::exchange(m_stopped, true))
        return;
    m_timer.stop();
    if (!m_folder.isEmpty())
        write();
}

void MetricsFile::write()
{
    const QString path = QDir(m_folder).filePath(fileName());
    const std::optional<QString> failure = attempt([&] { replaceFile(m_folder, fileName(), m_contents()); });
    if (failure && !std::exchange(m_failing, true)) {
        m_log(QStringLiteral("<WARNING> Metrics file %1 cannot be written (%2); the relay goes on without it")
                  .arg(QDir::toNativeSeparators(path), *failure));
    } else if (!failure && std::exchange(m_failing, false)) {
        m_log(QStringLiteral("Metrics file %1 written again").arg(QDir::toNativeSeparators(path)));
    }
}

} // namespace wavepost
