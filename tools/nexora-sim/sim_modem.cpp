/*
 * Runs both directions of the simulated modem on one non-blocking master descriptor. Outgoing
 * payloads come from the pacer, are encoded in send() and queue in a bounded buffer that
 * writePending() empties as far as the terminal accepts. Incoming bytes go from readMaster() into
 * the decoder, which calls handleFrame() for each completed frame. The counters advance in quiet
 * mode too, so the summary covers frames whose lines were not printed.
 */
#include "sim_modem.h"

#include "frame_report.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <unistd.h>

namespace wavepost::sim {

namespace {
// Reading stops after this much per wake-up so that sending and signals get their turn.
constexpr qsizetype kReadPerWakeUp = 64 * 1024;
}

SimModem::SimModem(const Options &options, EventPrinter &printer, QObject *parent)
    : QObject(parent), m_options(options), m_printer(printer), m_pacer(options.plan),
      m_decoder([this](const FrameDecoder &decoder) { handleFrame(decoder); })
{
    connect(&m_pacer, &FramePacer::frameDue, this, &SimModem::send);
    connect(&m_pacer, &FramePacer::allSent, this,
            [this](qint64 count) { m_printer.event(QStringLiteral("tx-done %1 frames").arg(count)); });
}

// The notifiers are declared after m_pty and are therefore destroyed before it, so they do not
// outlive the object that supplied their descriptor.
SimModem::~SimModem() = default;

void SimModem::start()
{
    if (!m_pty.open() || (!m_options.link.isEmpty() && !m_pty.linkAt(m_options.link)))
        throw std::runtime_error(m_pty.errorString().toStdString());

    m_readNotifier = std::make_unique<QSocketNotifier>(m_pty.masterFd(), QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &SimModem::readMaster);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_pty.masterFd(), QSocketNotifier::Write);
    // Off until data is left over: a terminal with room is writable all the time and would keep
    // waking the event loop.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &SimModem::writePending);

    m_printer.event(QStringLiteral("pty %1 link %2")
                        .arg(m_pty.slaveName(), m_options.link.isEmpty() ? QStringLiteral("-") : m_options.link));
    // Even with a delay of 0 the pacer starts from the event loop, after this method has returned
    // and the "pty" line is out.
    if (!m_options.plan.addresses.isEmpty())
        QTimer::singleShot(m_options.startDelayMs, &m_pacer, &FramePacer::start);
}

void SimModem::printSummary() const
{
    m_printer.event(QStringLiteral("summary tx %1 tx-dropped %2 rx %3 bad-crc %4 short %5 oversized %6")
                        .arg(m_txFrames)
                        .arg(m_txDropped)
                        .arg(m_rxFrames)
                        .arg(m_badCrc)
                        .arg(m_short)
                        .arg(m_oversized));
}

void SimModem::readMaster()
{
    char buffer[4096];
    qsizetype total = 0;
    // The limit is tested between reads, so 16 full buffers of 4096 bytes end a wake-up. The
    // notifier fires again for whatever is still unread.
    while (total < kReadPerWakeUp) {
        const ssize_t n = ::read(m_pty.masterFd(), buffer, sizeof buffer);
        if (n > 0) {
            // The byte array only borrows the buffer, which the next read overwrites, so the data
            // is valid just for the duration of this call.
            m_decoder.feed(QByteArray::fromRawData(buffer, int(n)));
            total += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // The slave is held open here, so this should not happen; stop reading rather than spin on it.
        m_printer.event(QStringLiteral("error reading the pseudo-terminal: %1")
                            .arg(n == 0 ? QStringLiteral("end of file")
                                        : QString::fromLocal8Bit(std::strerror(errno))));
        m_readNotifier->setEnabled(false);
        return;
    }
}

void SimModem::writePending()
{
    while (!m_pending.isEmpty()) {
        const ssize_t n = ::write(m_pty.masterFd(), m_pending.constData(), size_t(m_pending.size()));
        if (n > 0) {
            // A write may take only part of the queue: with 100 bytes pending and 60 accepted, 40
            // stay at the front for the next attempt.
            m_pending.remove(0, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        m_printer.event(QStringLiteral("error writing the pseudo-terminal: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
        m_pending.clear();
        break;
    }
    // Leftover bytes turn the notifier on so that sending resumes when there is room; an empty
    // queue turns it off again.
    m_writeNotifier->setEnabled(!m_pending.isEmpty());
}

void SimModem::send(const QByteArray &payload)
{
    const QByteArray frame = encodeFrame(payload);
    // A frame is queued whole or not at all, so the stream never holds a cut one. With 262100
    // bytes pending, a frame of 50 would exceed 262144 and is dropped. The pacer has counted it
    // already, so the "tx-done" figure includes dropped frames.
    if (m_pending.size() + frame.size() > kMaxPending) {
        ++m_txDropped;
        m_printer.frame(FrameReport::radioLine(QStringLiteral("tx-dropped"), frame, payload, m_options.rawHex));
        return;
    }
    // Counts frames accepted into the queue, not frames the other side has read.
    ++m_txFrames;
    m_printer.frame(FrameReport::radioLine(QStringLiteral("tx"), frame, payload, m_options.rawHex));
    m_pending += frame;
    writePending();
}

void SimModem::handleFrame(const FrameDecoder &decoder)
{
    const FrameReport report = FrameReport::inspect(decoder, m_options.checkCrc);
    switch (report.kind()) {
    case FrameReport::Kind::Empty:
        return;
    case FrameReport::Kind::Good:
        ++m_rxFrames;
        m_printer.frame(FrameReport::radioLine(QStringLiteral("rx"), report.raw(), report.payload(), m_options.rawHex));
        return;
    case FrameReport::Kind::BadCrc:
        ++m_badCrc;
        break;
    case FrameReport::Kind::Short:
        ++m_short;
        break;
    case FrameReport::Kind::Oversized:
        ++m_oversized;
        break;
    }
    // Only the three fault kinds get here. Their lines go through event(), so they appear in quiet
    // mode as well.
    m_printer.event(report.faultLine());
}

} // namespace wavepost::sim
