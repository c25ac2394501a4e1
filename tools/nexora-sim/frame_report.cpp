/*
 * Sorts a completed frame into one kind from the decoder's state, then builds the report text from
 * that stored result. The raw bytes are kept for each kind so that a fault can be shown as
 * received, while the payload is filled for good frames alone.
 */
#include "frame_report.h"

#include "event_printer.h"
#include "sim_address.h"

namespace wavepost::sim {

FrameReport FrameReport::inspect(const FrameDecoder &decoder, bool checkCrc)
{
    FrameReport report;
    report.m_raw = decoder.rawFrame();
    const QByteArray &decoded = decoder.decodedFrame();
    // The order matters: the size limit is tested before the decoded bytes are looked at, and the
    // length before the CRC.
    if (decoder.isOversized())
        report.m_kind = Kind::Oversized;
    else if (decoded.isEmpty())
        report.m_kind = Kind::Empty;
    else if (decoded.size() < 3)
        report.m_kind = Kind::Short;
    else if (checkCrc && decoder.crcRegister() != 0)
        report.m_kind = Kind::BadCrc;
    else {
        report.m_kind = Kind::Good;
        // The last two bytes are the CRC: 10 decoded bytes leave a payload of 8, and the minimum
        // of 3 leaves 1.
        report.m_payload = decoded.left(decoded.size() - 2);
    }
    return report;
}

QString FrameReport::faultLine() const
{
    switch (m_kind) {
    case Kind::Short:
        return QStringLiteral("short %1 bytes %2").arg(m_raw.size()).arg(EventPrinter::hex(m_raw));
    case Kind::BadCrc:
        return QStringLiteral("bad-crc %1 bytes %2").arg(m_raw.size()).arg(EventPrinter::hex(m_raw));
    case Kind::Oversized:
        return QStringLiteral("oversized over %1 bytes").arg(FrameDecoder::kMaxRawFrame);
    case Kind::Empty:
    case Kind::Good:
        break;
    }
    return {};
}

QString FrameReport::radioLine(const QString &direction, const QByteArray &raw, const QByteArray &payload,
                               bool rawHex)
{
    return QStringLiteral("%1 radio %2 %3 bytes %4")
        .arg(direction, addressText(payload))
        .arg(raw.size())
        .arg(EventPrinter::hex(rawHex ? raw : payload));
}

} // namespace wavepost::sim
