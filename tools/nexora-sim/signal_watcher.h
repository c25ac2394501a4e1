#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace wavepost::sim {

// Turns SIGINT and SIGTERM into a Qt signal on the event loop (self-pipe), so shutdown runs the normal
// destructors: the modem's link is removed and the summary printed.
class SignalWatcher : public QObject
{
    Q_OBJECT
public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    // False when the pipe or the handlers could not be set up; the program should not run then.
    bool ok() const { return m_notifier != nullptr; }

signals:
    void stopRequested(int signalNumber);

private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace wavepost::sim
