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
// blocks that thread, never the relay. What waits for it is bounded (kQueueLimit bytes); lines beyond
// are dropped and counted, and a note with the count is written once the output moves again. A closed
// output (EPIPE, EBADF) ends the writing for good.
class StdoutLog
{
public:
    static constexpr qsizetype kQueueLimit = 1 << 20;
    // How long the writer, once woken, waits for further lines before it writes.
    static constexpr int kGatherMs = 20;
    // How long the destructor waits for queued lines to be written before it leaves them.
    static constexpr int kFinishMs = 2000;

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
