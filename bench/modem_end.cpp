/*
 * Plays the modem on the master side of a pseudo-terminal, driven by two socket notifiers.
 * Incoming bytes are read until the terminal has no more, pass through the frame decoder and reach
 * onData when a frame is good. Outgoing bytes gather in one buffer, with an offset marking how far
 * it has been written.
 */
#include "bench/modem_end.h"

#include "bench/bench_frames.h"

#include <cerrno>
#include <unistd.h>

namespace wavepost::bench {

ModemEnd::ModemEnd(QObject *parent)
    : QObject(parent)
    , m_decoder([this](const FrameDecoder &d) { acceptFrame(d); })
{
}

ModemEnd::~ModemEnd() = default;

bool ModemEnd::open(const QString &linkPath)
{
    if (!m_pty.open() || !m_pty.linkAt(linkPath))
        return false;
    const int master = m_pty.masterFd();
    m_readNotifier = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Read);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, [this] { readMaster(); });
    m_writeNotifier = std::make_unique<QSocketNotifier>(master, QSocketNotifier::Write);
    // A terminal with room reports itself writable again and again, so this notifier stays off
    // while nothing is queued.
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, [this] { writeMaster(); });
    return true;
}

void ModemEnd::send(const QByteArray &bytes)
{
    // The buffer is emptied only once all of it is written; until then m_outDone must keep
    // pointing at the first unsent byte.
    if (m_outDone == m_out.size()) {
        m_out.resize(0);
        m_outDone = 0;
    }
    m_out += bytes;
    writeMaster();
}

void ModemEnd::writeMaster()
{
    while (m_outDone < m_out.size()) {
        const ssize_t n = ::write(m_pty.masterFd(), m_out.constData() + m_outDone, size_t(m_out.size() - m_outDone));
        if (n > 0) {
            m_outDone += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // full for now (EAGAIN): the write notifier brings us back
    }
    m_writeNotifier->setEnabled(m_outDone < m_out.size());
}

void ModemEnd::readMaster()
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_pty.masterFd(), buffer, sizeof buffer);
        if (n > 0) {
            // Stamped before decoding, so decoder time is left out; frames completed by the same
            // read share one stamp.
            m_readNs = nowNs();
            m_decoder.feed(QByteArray::fromRawData(buffer, qsizetype(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
}

void ModemEnd::acceptFrame(const FrameDecoder &decoder)
{
    const QByteArray &decoded = decoder.decodedFrame();
    // Short and oversized frames are dropped without counting as bad.
    if (decoded.size() < 4 || decoder.isOversized())
        return;
    // Running the CRC over the payload and its own two CRC bytes leaves zero for an intact frame.
    if (decoder.crcRegister() != 0) {
        ++m_badFrames;
        return;
    }
    if (onData)
        onData(decoded.first(decoded.size() - 2), m_readNs);
}

} // namespace wavepost::bench
