#pragma once

#include "radio/frame_codec.h"

#include <QByteArray>
#include <QString>

namespace wavepost::sim {

// What one completed frame turned out to be, and the line that reports it.
class FrameReport
{
public:
    enum class Kind {
        Empty,      // two adjacent END bytes: nothing to report
        Short,      // fewer than 3 decoded bytes: no room for a payload and its CRC
        BadCrc,     // CRC check asked for and failed
        Oversized,  // longer than the decoder keeps
        Good,       // payload available
    };

    // Reads the decoder's state at an END. Without checkCrc every frame long enough counts as good.
    static FrameReport inspect(const FrameDecoder &decoder, bool checkCrc);

    Kind kind() const { return m_kind; }
    const QByteArray &raw() const { return m_raw; }
    const QByteArray &payload() const { return m_payload; }

    // "short|bad-crc <n> bytes <raw hex>", "oversized over <limit> bytes"; empty for Empty and Good frames.
    QString faultLine() const;

    // "<direction> radio <a.b.c|-> <raw length> bytes <hex>", the hex being the payload, or the raw frame
    // when rawHex is set.
    static QString radioLine(const QString &direction, const QByteArray &raw, const QByteArray &payload,
                             bool rawHex);

private:
    Kind m_kind = Kind::Empty;
    QByteArray m_raw;
    QByteArray m_payload;
};

} // namespace wavepost::sim
