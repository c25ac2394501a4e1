#include "shell/stdout_log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <cerrno>
#include <unistd.h>

namespace wavepost {

namespace {

std::atomic<StdoutLog *> g_current{nullptr};

} // namespace

struct StdoutLog::Shared
{
    int fd = 1;
    qsizetype limit = kQueueLimit;

    std::mutex mutex;
    std::condition_variable wake;     // a line came, or the end was asked for
    std::condition_variable finished; // the writer has left
    QByteArray queued;
    qint64 dropped = 0;
    // The writer waits for a line and nobody has woken it yet: only then does a new line wake it.
    bool asleep = false;
    bool stopping = false;
    bool done = false;
};

StdoutLog::StdoutLog(int fd, qsizetype queueLimit)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->fd = fd;
    m_shared->limit = queueLimit;
    m_thread = std::thread(&StdoutLog::run, m_shared);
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
    lock.unlock();
    if (left)
        m_thread.join();
    else
        m_thread.detach(); // it owns its share of the state; the process ends around it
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

    std::lock_guard lock(m_shared->mutex);
    if (m_shared->queued.size() + bytes.size() > m_shared->limit) {
        ++m_shared->dropped;
        return;
    }
    m_shared->queued.append(bytes);
    // Waking a thread costs more than writing the line; a writer already awake takes it with the rest.
    if (m_shared->asleep) {
        m_shared->asleep = false;
        m_shared->wake.notify_one();
    }
}

void StdoutLog::post(const QString &line)
{
    if (StdoutLog *log = g_current.load())
        log->write(line);
}

void StdoutLog::run(std::shared_ptr<Shared> shared)
{
    bool broken = false;
    std::unique_lock lock(shared->mutex);
    const auto due = [&] { return !shared->queued.isEmpty() || shared->dropped > 0 || shared->stopping; };
    for (;;) {
        while (!due()) {
            shared->asleep = true;
            shared->wake.wait(lock);
        }
        shared->asleep = false;
        if (!shared->stopping) {
            // Lines that follow within a moment go out with this one: one wake-up and one write for a
            // burst of frames rather than one each, and still long before anyone could read them.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(kGatherMs));
            lock.lock();
        }
        if (shared->queued.isEmpty() && shared->dropped == 0)
            break; // stopping, and everything is out
        QByteArray batch;
        batch.swap(shared->queued);
        const qint64 dropped = shared->dropped;
        shared->dropped = 0;
        lock.unlock();

        // Lines are dropped only while the queue is full, so they went missing after the queued ones.
        if (dropped > 0)
            batch.append(droppedNote(dropped));
        const char *data = batch.constData();
        qsizetype left = broken ? 0 : batch.size();
        while (left > 0) {
            const ssize_t n = ::write(shared->fd, data, size_t(left));
            if (n > 0) {
                data += n;
                left -= n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                // EPIPE, EBADF, a full disk: nobody will read what follows either.
                broken = true;
                break;
            }
        }
        lock.lock();
    }
    shared->done = true;
    shared->finished.notify_all();
}

} // namespace wavepost
