/*
 * Sends single datagrams to the socket that the environment names, and reads from the environment
 * how often a watchdog ping is expected. The variables are read anew on each call and each message
 * gets its own socket, so nothing is kept between calls. Failures come back as false or as an
 * empty optional.
 */
#include "service/systemd_notify.h"

#include <QtGlobal>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace wavepost {
namespace {

// The socket address NOTIFY_SOCKET names, with its length; nothing for an empty, relative or too long name.
std::optional<std::pair<sockaddr_un, socklen_t>> notifyAddress()
{
    const QByteArray name = qgetenv("NOTIFY_SOCKET");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path needs one byte more than its name for the terminator, an abstract name does not:
    // where sun_path has 108 bytes, a path may have 107 characters and an abstract name 108, its
    // '@' included.
    if (name.size() < 2 || (name[0] != '/' && name[0] != '@')
        || std::size_t(name.size()) > sizeof(address.sun_path) - (name[0] == '/' ? 1 : 0))
        return std::nullopt;
    // The copy brings no terminator; the zeroed structure already holds it.
    std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
    if (name[0] == '@')
        address.sun_path[0] = '\0';
    // An abstract name is exactly as long as given; a path ends at its terminator.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(name.size())
                                  + (name[0] == '/' ? 1 : 0));
    return std::make_pair(address, length);
}

} // namespace

bool serviceManagerListens()
{
    return notifyAddress().has_value();
}

bool notifyServiceManager(const QByteArray &message)
{
    const auto address = notifyAddress();
    if (!address || message.isEmpty())
        return false;
    // Non-blocking, so a full receiver makes the send fail instead of holding up the caller; only
    // an interrupted send is repeated.
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    ssize_t sent;
    do {
        sent = ::sendto(fd, message.constData(), std::size_t(message.size()), MSG_NOSIGNAL,
                        reinterpret_cast<const sockaddr *>(&address->first), address->second);
    } while (sent < 0 && errno == EINTR);
    ::close(fd);
    return sent == message.size();
}

std::optional<std::chrono::microseconds> serviceWatchdogInterval()
{
    bool ok = false;
    const QByteArray pid = qgetenv("WATCHDOG_PID");
    // The conversion sets ok before the right-hand side tests it, so text that is no number is
    // refused too.
    if (!pid.isEmpty() && (pid.toLongLong(&ok) != qint64(::getpid()) || !ok))
        return std::nullopt;
    const qulonglong usec = qgetenv("WATCHDOG_USEC").toULongLong(&ok);
    if (!ok || usec == 0)
        return std::nullopt;
    // The count is signed, so a larger value would turn negative without this cap.
    return std::chrono::microseconds(qMin<qulonglong>(usec, qulonglong(INT64_MAX)));
}

} // namespace wavepost
