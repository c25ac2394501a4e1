#pragma once

#include <QObject>

class QSocketNotifier;

namespace wavepost {

// Turns SIGTERM, SIGINT and SIGHUP (the request to end) and SIGUSR1 (the request for the statistics line)
// into Qt signals on the user-interface thread. The handler itself only writes the signal's number into a
// pipe; the event loop reads it and emits the Qt signals in the order the signals came. Of what one read
// finds, SIGTERM or SIGINT ends it: a SIGHUP beside it is dropped (headless it would reload the settings
// and restart the links being stopped), and nothing after it is emitted. One instance per program.
// Elsewhere than on Unix it does nothing.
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

} // namespace wavepost
