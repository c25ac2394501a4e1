/*
 * The signal handler writes the signal number into a pipe, and a notifier on the read end turns it
 * into a Qt signal on the event loop. The pipe is global because a plain handler receives nothing
 * but the number, so just one watcher may exist at a time.
 */
#include "signal_watcher.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace wavepost::sim {

namespace {
int g_pipe[2] = {-1, -1};

void onSignal(int signalNumber)
{
    // The handler can interrupt code that is about to check errno, so the value is put back
    // afterwards.
    const int saved = errno;
    const char byte = char(signalNumber);
    // Nothing else is async-signal-safe enough to do here; a full pipe just means a stop is already pending.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}
} // namespace

SignalWatcher::SignalWatcher(QObject *parent) : QObject(parent)
{
    if (::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return;
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGINT, &action, nullptr) != 0 || ::sigaction(SIGTERM, &action, nullptr) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SignalWatcher::readPipe);
}

SignalWatcher::~SignalWatcher()
{
    // Default handling returns before the pipe closes; otherwise a late signal could write to a
    // closed or reused descriptor.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    m_notifier.reset();
    for (int &fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void SignalWatcher::readPipe()
{
    char byte = 0;
    int last = 0;
    // Drains the pipe, so SIGINT followed by SIGTERM gives one stopRequested carrying the later
    // number.
    while (::read(g_pipe[0], &byte, 1) == 1)
        last = byte;
    if (last != 0)
        emit stopRequested(last);
}

} // namespace wavepost::sim
