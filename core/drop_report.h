#pragma once

#include <QString>
#include <QTimer>

#include <functional>

namespace wavepost {

// Counts frames dropped because a peer is not keeping up and reports them in the log at most once a
// second: the first drop at once, later ones as one line with their number, so that a stall of hours
// costs a line a second rather than a line a frame.
class DropReport
{
public:
    // `text` holds %1 for the number of frames, e.g. "<WARNING> ... %1 frames dropped".
    DropReport(std::function<void(const QString &)> log, QString text);

    DropReport(const DropReport &) = delete;
    DropReport &operator=(const DropReport &) = delete;

    void count();
    // Frames dropped since the program started.
    qint64 total() const { return m_total; }

    static constexpr int kIntervalMs = 1000;

private:
    void report();

    std::function<void(const QString &)> m_log;
    QString m_text;
    QTimer m_timer;
    qint64 m_pending = 0;
    qint64 m_total = 0;
};

} // namespace wavepost
