#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <thread>

namespace wavepost {

// Copies every event-log line to standard output (the journal, when the program runs as a service), one
// line each, written within kGatherMs of being posted (lines posted meanwhile go out in the same write).
//
// The writing is done by a thread of its own: a terminal held with Ctrl-S or a reader that stops reading
// blocks that thread, never the relay. What the output does:
// - Not taking more for now (EAGAIN, a non-blocking pipe that is full): the thread waits until it can
//   write again and goes on; nothing is lost by that.
// - Failing (a full disk, EIO, ...): the thread tries again every kRetryMs for as long as it lasts.
// - Closed (EPIPE, EBADF): the writing ends for good; later lines are thrown away at once.
// What waits meanwhile is bounded (kQueueLimit bytes). A gap opens when a line finds the queue full or
// the output failing: from then on every line is dropped and counted, until what was queued before is
// out; then one note with the count (droppedNote) is written, where the gap is, before any line after it.
//
// Repeats are folded here, not in the event log: a line whose text (what follows the kStampLength
// characters of its time stamp) is that of the line before, within kRepeatMs of the first of them, is
// counted instead of written. The first is written as any line is; the count goes out as the last
// repeat's time stamp and the text with " (repeated N more time(s))" when a different line comes or the
// kRepeatMs are over. A line without a time stamp is never folded.
//
// When the output is the journal's stream (JOURNAL_STREAM names the file open on fd, looked at once, in
// the constructor), every line goes out behind its syslog priority ("<3>" ... "<6>", logLinePriority):
// a repeat count has the priority of the line it counts, the note of a gap is a warning.
class StdoutLog
{
public:
    static constexpr qsizetype kQueueLimit = 1 << 20;
    // How long the writer, once woken, waits for further lines before it writes.
    static constexpr int kGatherMs = 20;
    // How long the destructor waits for queued lines to be written before it leaves them.
    static constexpr int kFinishMs = 2000;
    // How often a failing output is tried again.
    static constexpr int kRetryMs = 1000;
    // How long after a line its repeats are folded into one line.
    static constexpr int kRepeatMs = 1000;
    // "yyyy/MM/dd hh:mm:ss " (LogStamp).
    static constexpr qsizetype kStampLength = 20;

    // fd: where the lines go (standard output unless a test gives a pipe). The new object is the one
    // that post() reaches until it is destroyed.
    explicit StdoutLog(int fd = 1, qsizetype queueLimit = kQueueLimit);
    ~StdoutLog();

    StdoutLog(const StdoutLog &) = delete;
    StdoutLog &operator=(const StdoutLog &) = delete;

    // Queues one line (time stamp and text, without line end). Control characters become blanks, so a
    // line stays one line. Never blocks on the output.
    void write(const QString &line);

    // Queues the line with the StdoutLog that exists now; nothing when there is none.
    static void post(const QString &line);

    // The text of the note written after lines were dropped.
    static QByteArray droppedNote(qint64 count);

private:
    struct Shared;
    static void run(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

} // namespace wavepost
