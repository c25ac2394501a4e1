#include "service/stdout_log.h"

#include "service/journal_priority.h"
#include "service/process_signals.h"

#include <QByteArrayView>
#include <QtGlobal>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace wavepost {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<StdoutLog *> g_current{nullptr};

// While the output takes nothing, how often the writer looks whether the destructor has given up on it.
constexpr int kStopCheckMs = 100;

// Whether the line starts with a time stamp, "yyyy/MM/dd hh:mm:ss ".
bool hasStamp(QByteArrayView line)
{
    static constexpr char kShape[] = "0000/00/00 00:00:00 ";
    static_assert(qsizetype(sizeof kShape) - 1 == StdoutLog::kStampLength);
    if (line.size() < StdoutLog::kStampLength)
        return false;
    for (qsizetype i = 0; i < StdoutLog::kStampLength; ++i) {
        const char c = line[i];
        if (kShape[i] == '0' ? (c < '0' || c > '9') : c != kShape[i])
            return false;
    }
    return true;
}

} // namespace

struct StdoutLog::Shared
{
    enum class Sent { All, Closed, Abandoned };

    int fd = 1;
    qsizetype limit = kQueueLimit;
    // The output is the journal's stream: each line starts with its priority.
    bool journal = false;

    std::mutex mutex;
    std::condition_variable wake;     // a line came, a repeat was counted, or the end was asked for
    std::condition_variable finished; // the writer has left
    QByteArray queued;
    // A gap is open: every line is dropped and counted until what was queued before it is out.
    bool dropping = false;
    qint64 dropped = 0;

    // The last line queued, with its line end, while later lines may still be folded into it (until
    // runEnd); empty when none may.
    QByteArray last;
    Clock::time_point runEnd;
    qint64 repeats = 0;
    QByteArray lastRepeat;

    // The writer waits for a line and nobody has woken it yet: only then does a new line wake it.
    bool asleep = false;
    bool stopping = false;
    bool closed = false;                // EPIPE or EBADF: nothing is written any more
    std::atomic<bool> abandoned{false}; // the destructor has left without the writer
    bool done = false;

    void wakeWriter()
    {
        // Waking a thread costs more than writing the line; a writer already awake takes it with the rest.
        if (asleep) {
            asleep = false;
            wake.notify_one();
        }
    }

    // Queues `bytes`, which stand for `lines` lines, unless a gap is open or they do not fit.
    void queue(const QByteArray &bytes, qint64 lines)
    {
        if (dropping || queued.size() + bytes.size() > limit) {
            dropping = true;
            dropped += lines;
            last.clear(); // a repeat of a line that is not written is no repeat on the output
            wakeWriter(); // a line longer than the whole queue leaves it empty, and the note is due
            return;
        }
        queued.append(bytes);
        wakeWriter();
    }

    // Queues the count of the repeats folded into `last`, if any; later lines start a new run.
    void endRun()
    {
        if (repeats > 0 && !last.isEmpty()) {
            const qint64 count = std::exchange(repeats, 0);
            QByteArray line = lastRepeat.left(kStampLength);
            line += QByteArrayView(last).sliced(kStampLength).chopped(1);
            line += " (repeated " + QByteArray::number(count) + (count == 1 ? " more time)\n" : " more times)\n");
            queue(marked(std::move(line), QByteArrayView(last).sliced(kStampLength)), count);
        }
        repeats = 0;
        last.clear();
    }

    // The line as it goes out: behind its priority when the output is the journal. `text` is what
    // decides the priority, the line after its time stamp.
    QByteArray marked(QByteArray line, QByteArrayView text) const
    {
        if (journal)
            line.prepend(journalPrefix(logLinePriority(text)));
        return line;
    }

    bool repeatsDue() const { return repeats > 0 && (stopping || Clock::now() >= runEnd); }

    // Writes all of `batch` unless the output is closed or the destructor gives up on the writer. Called
    // without the lock.
    Sent send(const QByteArray &batch)
    {
        const char *data = batch.constData();
        qsizetype left = batch.size();
        bool failing = false;
        while (left > 0) {
            const ssize_t n = ::write(fd, data, size_t(left));
            if (n > 0) {
                data += n;
                left -= n;
                continue;
            }
            const int error = n < 0 ? errno : 0;
            if (error == EINTR)
                continue;
            if (error == EPIPE || error == EBADF)
                return Sent::Closed;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                // Full for now (a non-blocking pipe that nobody reads): wait for room, and look now and
                // then whether the destructor still waits for us.
                pollfd ready{fd, POLLOUT, 0};
                if (::poll(&ready, 1, kStopCheckMs) < 0 && errno != EINTR)
                    std::this_thread::sleep_for(std::chrono::milliseconds(kStopCheckMs)); // never a spin
                if (abandoned)
                    return Sent::Abandoned;
                continue;
            }
            // Failing (a full disk, an I/O error): what is not out is tried again later. The lines that
            // come meanwhile are dropped, and the note that counts them follows this batch.
            std::unique_lock lock(mutex);
            if (!failing) {
                failing = true;
                endRun(); // the count of a run before the gap belongs before the note
                dropping = true;
            }
            if (wake.wait_for(lock, std::chrono::milliseconds(kRetryMs), [this] { return abandoned.load(); }))
                return Sent::Abandoned;
        }
        return Sent::All;
    }
};

StdoutLog::StdoutLog(int fd, qsizetype queueLimit)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->fd = fd;
    m_shared->limit = queueLimit;
    m_shared->journal = isJournalStream(fd, qgetenv("JOURNAL_STREAM"));
    {
        // The main thread takes the process's signals, so that a stop and a reload sent together are
        // seen together.
        const SignalsBlockedForNewThreads blocked;
        m_thread = std::thread(&StdoutLog::run, m_shared);
    }
    g_current.store(this);
}

StdoutLog::~StdoutLog()
{
    StdoutLog *self = this;
    g_current.compare_exchange_strong(self, nullptr);

    std::unique_lock lock(m_shared->mutex);
    m_shared->stopping = true;
    m_shared->asleep = false;
    m_shared->wake.notify_all();
    // What is queued is written if the output takes it; an output that hangs cannot hold up the end.
    const bool left = m_shared->finished.wait_for(lock, std::chrono::milliseconds(kFinishMs),
                                                  [this] { return m_shared->done; });
    if (!left) {
        // A writer that waits for room or for a retry leaves at once; one inside a blocking write
        // may never come back, and the process ends around it.
        m_shared->abandoned = true;
        m_shared->wake.notify_all();
    }
    lock.unlock();
    if (left)
        m_thread.join();
    else
        m_thread.detach(); // it owns its share of the state
}

QByteArray StdoutLog::droppedNote(qint64 count)
{
    return QByteArrayLiteral("(") + QByteArray::number(count)
           + QByteArrayLiteral(" log line(s) not written here: standard output was not taking them)\n");
}

void StdoutLog::write(const QString &line)
{
    QByteArray bytes = line.toUtf8();
    for (char &c : bytes) {
        if ((uchar(c) < 0x20 && c != '\t') || uchar(c) == 0x7F)
            c = ' ';
    }
    bytes.append('\n');
    const Clock::time_point now = Clock::now();
    const bool stamped = hasStamp(bytes);

    Shared &s = *m_shared;
    std::lock_guard lock(s.mutex);
    if (s.closed)
        return;
    if (stamped && !s.last.isEmpty() && now < s.runEnd
        && QByteArrayView(bytes).sliced(kStampLength) == QByteArrayView(s.last).sliced(kStampLength)) {
        // A writer asleep without a time limit is to write the count once the run's time is over.
        if (s.repeats++ == 0)
            s.wakeWriter();
        s.lastRepeat = std::move(bytes);
        return;
    }
    s.endRun();
    if (stamped) {
        s.last = bytes;
        s.runEnd = now + std::chrono::milliseconds(kRepeatMs);
    }
    const QByteArrayView text = stamped ? QByteArrayView(bytes).sliced(kStampLength) : QByteArrayView(bytes);
    s.queue(s.marked(bytes, text), 1);
}

void StdoutLog::post(const QString &line)
{
    if (StdoutLog *log = g_current.load())
        log->write(line);
}

void StdoutLog::run(std::shared_ptr<Shared> shared)
{
    Shared &s = *shared;
    std::unique_lock lock(s.mutex);
    for (;;) {
        while (!s.stopping && (s.closed || (s.queued.isEmpty() && !s.dropping && !s.repeatsDue()))) {
            s.asleep = true;
            if (s.repeats > 0 && !s.closed)
                s.wake.wait_until(lock, s.runEnd);
            else
                s.wake.wait(lock);
        }
        s.asleep = false;
        if (s.closed)
            break; // and stopping
        if (!s.stopping) {
            // Lines that follow within a moment go out with this one: one wake-up and one write for a
            // burst of frames rather than one each, and still long before anyone could read them.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(kGatherMs));
            lock.lock();
        }
        if (s.repeatsDue())
            s.endRun();
        QByteArray batch;
        batch.swap(s.queued);
        if (s.dropping) {
            // Every line queued before the gap is in this batch, and every line after it is queued
            // behind the note.
            batch.append(s.journal ? journalPrefix(LogPriority::Warning) + droppedNote(s.dropped)
                                   : droppedNote(s.dropped));
            s.dropped = 0;
            s.dropping = false;
        }
        if (batch.isEmpty()) {
            if (s.stopping)
                break; // everything is out
            continue;
        }
        lock.unlock();
        const Shared::Sent sent = s.send(batch);
        batch = QByteArray(); // not held while the next batch gathers
        lock.lock();
        if (sent == Shared::Sent::Abandoned)
            break;
        if (sent == Shared::Sent::Closed) {
            // Nobody will read what follows either.
            s.closed = true;
            s.queued = QByteArray();
            s.dropping = false;
            s.dropped = 0;
            s.repeats = 0;
            s.last.clear();
        }
    }
    s.done = true;
    s.finished.notify_all();
}

} // namespace wavepost
