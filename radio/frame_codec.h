#pragma once

// The one frame format of both links: SLIP framing (END 0xC0, ESC 0xDB) around payload + CRC-16
// (polynomial 0x1021, initial 0x1D0F, high byte first). Pure functions and state, no I/O.

#include <QByteArray>

#include <array>
#include <cstdint>
#include <functional>

namespace wavepost {

inline constexpr quint8 kEnd = 0xC0;
inline constexpr quint8 kEsc = 0xDB;
inline constexpr quint8 kEscEnd = 0xDC;
inline constexpr quint8 kEscEsc = 0xDD;
inline constexpr qint32 kCrcInitial = 0x1D0F;

// The CRC-16 (polynomial 0x1021) of each byte value: 256 entries, each a 16-bit value, made by the compiler.
inline constexpr std::array<qint32, 256> kCrcTable = [] {
    std::array<qint32, 256> table{};
    for (qint32 i = 0; i < 256; ++i) {
        qint32 v = i * 256;
        for (int bit = 0; bit < 8; ++bit) {
            if (v < 0x8000)
                v = v * 2;
            else
                v = ((v - 0x8000) * 2) ^ 0x1021;
        }
        table[std::size_t(i)] = v;
    }
    return table;
}();

// crc <- ((crc * 256) AND 0xFFFF) XOR kCrcTable[(crc div 256) XOR x]
inline qint32 crcUpdate(qint32 crc, quint8 x)
{
    return ((crc << 8) & 0xFFFF) ^ kCrcTable[((crc >> 8) ^ x) & 0xFF];
}

// Appends x to frame in escaped form and runs the CRC over the unescaped x.
void appendEscaped(quint8 x, QByteArray &frame, qint32 &crc);

// The complete frame for a payload of the program's own (login, keep-alives).
QByteArray encodeFrame(const QByteArray &payload);

// The receiving state of one path (serial or server). At every END the completed frame is handed to
// the path's acceptance test, then the state resets.
class FrameDecoder
{
public:
    // A frame longer than this on the wire is no real frame: its bytes stop being collected and it is
    // dropped at its closing END, which keeps memory bounded on any byte stream.
    static constexpr qsizetype kMaxRawFrame = 64 * 1024;

    using Acceptance = std::function<void(const FrameDecoder &)>;

    explicit FrameDecoder(Acceptance acceptance);

    void step(quint8 x);
    void feed(const QByteArray &bytes);

    // Valid inside the acceptance test: the frame as received (from its opening END to the closing END),
    // its unescaped bytes (payload + 2 CRC bytes) and the CRC register (0 for a good frame).
    const QByteArray &rawFrame() const { return m_rawFrame; }
    const QByteArray &decodedFrame() const { return m_decodedFrame; }
    qint32 crcRegister() const { return m_crcRegister; }
    bool escapePending() const { return m_escapePending; }
    // True when the frame outgrew kMaxRawFrame; such a frame must be dropped.
    bool isOversized() const { return m_oversized; }

private:
    void reset();

    Acceptance m_acceptance;
    QByteArray m_rawFrame;
    QByteArray m_decodedFrame;
    qint32 m_crcRegister = kCrcInitial;
    bool m_escapePending = false;
    bool m_oversized = false;
};

// The serial path's acceptance test: at least 4 decoded bytes, CRC register 0, not oversized.
bool serialAccepts(const FrameDecoder &decoder);

} // namespace wavepost
