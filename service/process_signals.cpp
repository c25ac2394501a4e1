/*
 * Carries process signals from an asynchronous handler to the event loop over a socket pair.
 * Handler and object share the pair through a file-wide array, filled before the handlers are
 * installed and emptied after they are removed. When bytes arrive, the notifier calls drain(),
 * which decides which Qt signals to emit.
 */
#include "service/process_signals.h"

#include <QByteArray>
#include <QSocketNotifier>

#include <utility>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace wavepost {

#ifdef Q_OS_UNIX
namespace {

// [0] is read by the event loop, [1] written by the handler.
int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1};

extern "C" void onProcessSignal(int signalNumber)
{
    // The handler can run between a failed system call and the interrupted code's look at errno,
    // so errno must come out unchanged.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a request to end, or enough requests for the statistics line; losing
    // this one changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace
#endif

ProcessSignals::ProcessSignals(QObject *parent)
    : QObject(parent)
{
#ifdef Q_OS_UNIX
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    // Non-blocking at both ends: the handler cannot stall on a full buffer, and the loop in
    // drain() ends once the buffer is empty.
    for (int fd : g_pipe) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ProcessSignals::drain);

    // Installed last, when the pair and its notifier are ready to take a byte.
    struct sigaction action = {};
    action.sa_handler = onProcessSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals)
        ::sigaction(number, &action, nullptr);
#endif
}

ProcessSignals::~ProcessSignals()
{
#ifdef Q_OS_UNIX
    // The default actions come back before the descriptors close, so the handler cannot write to a
    // closed or reused number.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : kSignals)
        ::sigaction(number, &action, nullptr);
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
#endif
}

SignalsBlockedForNewThreads::SignalsBlockedForNewThreads()
{
#ifdef Q_OS_UNIX
    sigset_t handled;
    sigemptyset(&handled);
    for (int number : kSignals)
        sigaddset(&handled, number);
    ::pthread_sigmask(SIG_BLOCK, &handled, &m_previous);
#endif
}

SignalsBlockedForNewThreads::~SignalsBlockedForNewThreads()
{
#ifdef Q_OS_UNIX
    ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
#endif
}

void ProcessSignals::drain()
{
#ifdef Q_OS_UNIX
    if (g_pipe[0] < 0)
        return;
    // Everything waiting is collected before anything is emitted, so that an end request behind a
    // reload is seen in time.
    QByteArray received;
    unsigned char buffer[16];
    for (;;) {
        const ssize_t count = ::read(g_pipe[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        received.append(reinterpret_cast<const char *>(buffer), count);
    }
    // The end wins over a reload that came with it: a reload after the stop would start the links again.
    const bool ending = received.contains(char(SIGTERM)) || received.contains(char(SIGINT));
    // For example, SIGUSR1, SIGHUP, SIGTERM, SIGUSR1 in one batch emits the statistics request,
    // then the termination request for SIGTERM, and stops there.
    for (const char byte : std::as_const(received)) {
        const int number = static_cast<unsigned char>(byte);
        if (number == SIGUSR1) {
            emit statisticsRequested();
        } else if (number == SIGHUP && ending) {
            continue;
        } else {
            emit terminationRequested(number);
            if (ending)
                break; // nothing after the end
        }
    }
#endif
}

} // namespace wavepost
