#pragma once

// Frames as a peer of the program builds and reads them, written apart from the program's own codec so
// that the program is checked against an independent one: SLIP framing (END C0, ESC DB; C0 sent as DB DC,
// DB as DB DD) around payload + CRC-16 (polynomial 0x1021, initial 0x1D0F, not reflected, no final XOR,
// high byte first), computed bit by bit. Header-only and free of the program's libraries, so unit, e2e and
// fuzz targets alike can use it.
#include <QByteArray>
#include <QList>

#include <cstdint>

// Fuzz targets steer by the code under test, not by these helpers: no coverage hooks in them.
#if defined(__clang__)
#define WAVEPOST_REFERENCE_CODE inline __attribute__((no_sanitize("coverage")))
#else
#define WAVEPOST_REFERENCE_CODE inline
#endif

namespace wavepost::reference {

// The CRC of `bytes` from `crc`. Over a payload followed by its two CRC bytes it ends in 0.
WAVEPOST_REFERENCE_CODE std::uint16_t crc16(const QByteArray &bytes, std::uint16_t crc = 0x1D0F)
{
    for (const char c : bytes) {
        crc ^= std::uint16_t(std::uint8_t(c)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

// The payload followed by its CRC, high byte first: what a good frame decodes to.
WAVEPOST_REFERENCE_CODE QByteArray withCrc(const QByteArray &payload, std::uint16_t crcFlip = 0)
{
    const std::uint16_t crc = crc16(payload) ^ crcFlip;
    return payload + char(crc >> 8) + char(crc & 0xFF);
}

WAVEPOST_REFERENCE_CODE QByteArray escaped(const QByteArray &bytes)
{
    QByteArray out;
    out.reserve(bytes.size() + 8);
    for (const char c : bytes) {
        if (std::uint8_t(c) == 0xC0)
            out.append("\xDB\xDC", 2);
        else if (std::uint8_t(c) == 0xDB)
            out.append("\xDB\xDD", 2);
        else
            out.append(c);
    }
    return out;
}

// The frame on the wire for `payload`; `crcFlip` is XORed into the CRC to make a frame that fails its check.
WAVEPOST_REFERENCE_CODE QByteArray frame(const QByteArray &payload, std::uint16_t crcFlip = 0)
{
    return char(0xC0) + escaped(withCrc(payload, crcFlip)) + char(0xC0);
}

WAVEPOST_REFERENCE_CODE QByteArray badCrcFrame(const QByteArray &payload)
{
    return frame(payload, 0x0101);
}

// The bytes between two END bytes unescaped: ESC sets the escape, the next byte other than ESC is
// translated (DC to C0, DD to DB, any other kept as it is) and clears it. `escape` carries the state in
// and out, since an END does not clear it.
WAVEPOST_REFERENCE_CODE QByteArray unescape(const QByteArray &body, bool &escape)
{
    QByteArray out;
    for (const char c : body) {
        std::uint8_t x = std::uint8_t(c);
        if (x == 0xDB) {
            escape = true;
            continue;
        }
        if (escape) {
            if (x == 0xDC)
                x = 0xC0;
            else if (x == 0xDD)
                x = 0xDB;
            escape = false;
        }
        out.append(char(x));
    }
    return out;
}

// Splits a byte stream into the frames it holds, END bytes included; the empty frame between two adjacent
// END bytes and any unfinished tail are left out.
WAVEPOST_REFERENCE_CODE QList<QByteArray> splitFrames(const QByteArray &stream)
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

// The payload of a raw frame (END to END) that passes its CRC check; empty when it fails or is too short
// to hold a CRC.
WAVEPOST_REFERENCE_CODE QByteArray payloadOf(const QByteArray &rawFrame)
{
    bool escape = false;
    const QByteArray decoded = unescape(rawFrame.mid(1, rawFrame.size() - 2), escape);
    if (decoded.size() < 2 || crc16(decoded) != 0)
        return {};
    return decoded.chopped(2);
}

// Known wire bytes, written out by hand and checked against frame() in the codec's test: the keep-alives
// and the "OK" answer.
inline const QByteArray kKeepAliveA = QByteArray::fromHex("C0419479C0");
inline const QByteArray kKeepAliveB = QByteArray::fromHex("C042A41AC0");
inline const QByteArray kOk = QByteArray::fromHex("C04F4B609DC0");

} // namespace wavepost::reference

#undef WAVEPOST_REFERENCE_CODE
