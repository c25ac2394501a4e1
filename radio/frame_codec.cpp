#include "radio/frame_codec.h"

namespace wavepost {

namespace {

void appendEscaped(quint8 x, QByteArray &frame)
{
    if (x == kEnd) {
        frame.append(char(kEsc));
        frame.append(char(kEscEnd));
    } else if (x == kEsc) {
        frame.append(char(kEsc));
        frame.append(char(kEscEsc));
    } else {
        frame.append(char(x));
    }
}

// Enough for every frame the program builds itself, and for typical radio frames, without regrowth.
constexpr qsizetype kInitialCapacity = 512;

} // namespace

void appendEscaped(quint8 x, QByteArray &frame, qint32 &crc)
{
    appendEscaped(x, frame);
    crc = crcUpdate(crc, x);
}

QByteArray encodeFrame(const QByteArray &payload)
{
    QByteArray frame;
    // Worst case: every byte escaped, plus two escaped CRC bytes and two ENDs.
    frame.reserve(payload.size() * 2 + 6);
    qint32 crc = kCrcInitial;
    frame.append(char(kEnd));
    for (const char c : payload)
        appendEscaped(quint8(c), frame, crc);
    appendEscaped(quint8((crc >> 8) & 0xFF), frame);
    appendEscaped(quint8(crc & 0xFF), frame);
    frame.append(char(kEnd));
    return frame;
}

FrameDecoder::FrameDecoder(Acceptance acceptance)
    : m_acceptance(std::move(acceptance))
{
    m_rawFrame.reserve(kInitialCapacity);
    m_decodedFrame.reserve(kInitialCapacity);
    m_rawFrame.append(char(kEnd));
}

void FrameDecoder::step(quint8 x)
{
    if (x == kEnd) {
        m_rawFrame.append(char(x));
        if (m_acceptance)
            m_acceptance(*this);
        reset();
        return;
    }
    if (m_oversized)
        return;
    if (m_rawFrame.size() >= kMaxRawFrame) {
        // Keep the bytes seen so far but collect no more; the frame is dropped at its END.
        m_oversized = true;
        return;
    }
    m_rawFrame.append(char(x));
    if (x == kEsc) {
        m_escapePending = true;
        return;
    }
    if (m_escapePending) {
        if (x == kEscEnd)
            x = kEnd;
        else if (x == kEscEsc)
            x = kEsc;
        m_escapePending = false;
    }
    m_crcRegister = crcUpdate(m_crcRegister, x);
    m_decodedFrame.append(char(x));
}

void FrameDecoder::feed(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    const char *const end = p + bytes.size();
    while (p < end) {
        // A run of plain bytes needs nothing but its CRC: it is checked in one pass and copied into both
        // buffers at once. END, ESC, an escaped byte and an oversized frame take the byte step.
        if (!m_escapePending && !m_oversized) {
            const qsizetype room = kMaxRawFrame - m_rawFrame.size();
            const char *const limit = end - p > room ? p + room : end;
            const char *q = p;
            qint32 crc = m_crcRegister;
            while (q < limit) {
                const quint8 x = quint8(*q);
                if (x == kEnd || x == kEsc)
                    break;
                crc = crcUpdate(crc, x);
                ++q;
            }
            if (q > p) {
                m_rawFrame.append(p, q - p);
                m_decodedFrame.append(p, q - p);
                m_crcRegister = crc;
                p = q;
                continue;
            }
        }
        step(quint8(*p++));
    }
}

void FrameDecoder::reset()
{
    // resize(0) keeps the buffers' capacity, so steady-state decoding does not allocate. A buffer that
    // the acceptance test kept a copy of detaches here once; reserve brings its capacity back.
    m_rawFrame.resize(0);
    m_decodedFrame.resize(0);
    if (m_rawFrame.capacity() < kInitialCapacity)
        m_rawFrame.reserve(kInitialCapacity);
    if (m_decodedFrame.capacity() < kInitialCapacity)
        m_decodedFrame.reserve(kInitialCapacity);
    m_rawFrame.append(char(kEnd));
    m_crcRegister = kCrcInitial;
    m_oversized = false;
    // The escape state is deliberately kept: an END right after an ESC leaves it pending.
}

bool serialAccepts(const FrameDecoder &decoder)
{
    return !decoder.isOversized() && decoder.decodedFrame().size() >= 4 && decoder.crcRegister() == 0;
}

} // namespace wavepost
