#pragma once

#include <QObject>

#ifdef Q_OS_UNIX
#include <csignal>
#endif

class QSocketNotifier;

namespace wavepost {

// Turns SIGTERM, SIGINT and SIGHUP (the request to end) and SIGUSR1 (the request for the statistics line)
// into Qt signals on the user-interface thread. The handler itself only writes the signal's number into a
// pipe; the event loop reads it and emits the Qt signals in the order the signals came. Of what one read
// finds, SIGTERM or SIGINT ends it: a SIGHUP beside it is dropped (headless it would reload the settings
// and restart the links being stopped), and nothing after it is emitted. One instance per program.
// Elsewhere than on Unix it does nothing.
//
// That holds only if one thread takes the signals: the kernel gives a signal to any thread that does not
// block it, and a handler on another thread could write its byte just after the loop has read. The
// program's own threads are therefore started with these signals blocked (SignalsBlockedForNewThreads),
// and the main thread takes them all, each handler before the loop runs again.
class ProcessSignals : public QObject
{
    Q_OBJECT

public:
    explicit ProcessSignals(QObject *parent = nullptr);
    ~ProcessSignals() override;

signals:
    void terminationRequested(int signalNumber);
    void statisticsRequested();

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};

// For its lifetime, the signals ProcessSignals handles are blocked on the calling thread; a thread started
// meanwhile keeps them blocked for good. Whatever mask was there before comes back at the end.
class SignalsBlockedForNewThreads
{
public:
    SignalsBlockedForNewThreads();
    ~SignalsBlockedForNewThreads();

    SignalsBlockedForNewThreads(const SignalsBlockedForNewThreads &) = delete;
    SignalsBlockedForNewThreads &operator=(const SignalsBlockedForNewThreads &) = delete;

private:
#ifdef Q_OS_UNIX
    sigset_t m_previous;
#endif
};

} // namespace wavepost
