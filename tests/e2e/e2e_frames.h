#pragma once

// Frames as a peer of the relay builds them, written apart from the program's own codec so that the
// program is checked against an independent encoder: SLIP framing around payload + CRC-16 (polynomial
// 0x1021, initial 0x1D0F, high byte first), computed bit by bit.
#include <QByteArray>
#include <QList>

#include <cstdint>

namespace wavepost::e2e {

inline std::uint16_t crc16(const QByteArray &bytes)
{
    std::uint16_t crc = 0x1D0F;
    for (const char c : bytes) {
        crc ^= std::uint16_t(std::uint8_t(c)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

inline void appendEscaped(QByteArray &out, std::uint8_t x)
{
    if (x == 0xC0)
        out.append("\xDB\xDC", 2);
    else if (x == 0xDB)
        out.append("\xDB\xDD", 2);
    else
        out.append(char(x));
}

// The frame on the wire for `payload`; `crcFlip` is XORed into the CRC to make a frame that fails its check.
inline QByteArray frame(const QByteArray &payload, std::uint16_t crcFlip = 0)
{
    const std::uint16_t crc = crc16(payload) ^ crcFlip;
    QByteArray out(1, char(0xC0));
    for (const char c : payload)
        appendEscaped(out, std::uint8_t(c));
    appendEscaped(out, std::uint8_t(crc >> 8));
    appendEscaped(out, std::uint8_t(crc & 0xFF));
    out.append(char(0xC0));
    return out;
}

inline QByteArray badCrcFrame(const QByteArray &payload)
{
    return frame(payload, 0x0101);
}

// A radio payload: the 24-bit sender address a.b.c, then `body`.
inline QByteArray radioPayload(std::uint8_t a, std::uint8_t b, std::uint8_t c, const QByteArray &body)
{
    QByteArray out;
    out.append(char(a)).append(char(b)).append(char(c));
    return out + body;
}

// A body that brings END and ESC values into the payload, so escaping is on the path.
inline QByteArray escapingBody(int tag)
{
    QByteArray body;
    body.append(char(tag)).append('\xC0').append('\x01').append('\xDB').append("radio");
    return body;
}

// Splits a byte stream into the frames it holds, END bytes included; the empty frame between two adjacent
// END bytes and any unfinished tail are left out.
inline QList<QByteArray> splitFrames(const QByteArray &stream)
{
    QList<QByteArray> frames;
    qsizetype start = stream.indexOf(char(0xC0));
    while (start >= 0) {
        const qsizetype end = stream.indexOf(char(0xC0), start + 1);
        if (end < 0)
            break;
        if (end > start + 1)
            frames << stream.mid(start, end - start + 1);
        start = end;
    }
    return frames;
}

// The keep-alives as they must appear on the wire.
inline const QByteArray kKeepAliveA = QByteArray::fromHex("C0419479C0");
inline const QByteArray kKeepAliveB = QByteArray::fromHex("C042A41AC0");
inline const QByteArray kOk = QByteArray::fromHex("C04F4B609DC0");

} // namespace wavepost::e2e
