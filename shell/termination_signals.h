#pragma once

#include <QObject>

class QSocketNotifier;

namespace wavepost {

// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the user-interface thread. The handler itself only
// writes the signal's number into a pipe; the event loop reads it and emits received(). One instance per
// program. Elsewhere than on Unix it does nothing.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier *m_notifier = nullptr;
};

} // namespace wavepost
