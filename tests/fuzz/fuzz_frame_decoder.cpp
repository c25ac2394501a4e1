// The frame decoder on any byte stream, fed in any chunking, with the serial and the server acceptance.
//
// Input: mode byte, two chunking bytes, then the stream. When the mode's low five bits are 1E or 1F, a
// run of one byte (1E; the top three bits choose it) or of the stream's own bytes without END (1F) goes
// into the middle of the stream, long enough to bring a frame just below, at or just above the size
// bound. Other modes take the stream as it is.

#include "fuzz_support.h"
#include "support/reference_frames.h"

#include "radio/frame_codec.h"

#include <vector>

using namespace wavepost;
using namespace wavepost::fuzz;

namespace {

constexpr qsizetype kMax = FrameDecoder::kMaxRawFrame;

struct Frame
{
    QByteArray raw;
    QByteArray decoded;
    qint32 crc = 0;
    bool oversized = false;
    bool escapeAfter = false;
    bool good = false;
};

// The server path's test: fewer than 3 decoded bytes are noise, a wrong CRC or a cut frame is bad.
bool serverAccepts(const FrameDecoder &d)
{
    return !d.isOversized() && d.decodedFrame().size() >= 3 && d.crcRegister() == 0;
}

// What must hold of the decoder's state at any END, whatever the stream.
void checkAtEnd(const FrameDecoder &d)
{
    const QByteArray &raw = d.rawFrame();
    FUZZ_CHECK(raw.size() >= 2 && raw.size() <= kMax + 1, QByteArray::number(raw.size()));
    FUZZ_CHECK(quint8(raw.front()) == kEnd && quint8(raw.back()) == kEnd, hex(raw.left(16)));
    FUZZ_CHECK(raw.count(char(kEnd)) == 2, "an END inside the raw frame");
    FUZZ_CHECK(d.decodedFrame().size() <= raw.size() - 2, QByteArray::number(d.decodedFrame().size()));
    // Allocation stays in proportion to the bound, not to the stream.
    FUZZ_CHECK(raw.capacity() <= 2 * (kMax + 1) && d.decodedFrame().capacity() <= 2 * (kMax + 1),
               QByteArray::number(raw.capacity()));
    FUZZ_CHECK(d.crcRegister() >= 0 && d.crcRegister() <= 0xFFFF, QByteArray::number(d.crcRegister()));
}

Frame snapshot(const FrameDecoder &d, bool good)
{
    return Frame{d.rawFrame(), d.decodedFrame(), d.crcRegister(), d.isOversized(), d.escapePending(), good};
}

// The frame a fresh decoder makes of raw alone, in the escape state the original frame started in: a
// decoder fed "DB C0" first has the escape pending, as an END right after an ESC leaves it.
Frame redecode(const QByteArray &raw, bool escapeBefore)
{
    Frame last;
    int count = 0;
    FrameDecoder fresh([&](const FrameDecoder &d) {
        last = snapshot(d, false);
        ++count;
    });
    if (escapeBefore) {
        fresh.feed(QByteArray::fromHex("DBC0"));
        FUZZ_CHECK(fresh.escapePending(), "ESC END did not leave the escape pending");
        count = 0;
    }
    fresh.feed(raw);
    // The raw frame's opening END closes an empty frame; its closing END delivers the frame.
    FUZZ_CHECK(count == 2, QByteArray::number(count));
    return last;
}

// True when raw is written the way the encoder writes: every ESC followed by DC or DD.
bool canonical(const QByteArray &raw)
{
    for (qsizetype i = 1; i + 1 < raw.size(); ++i) {
        if (quint8(raw[i]) == kEsc) {
            const quint8 next = quint8(raw[i + 1]);
            if (next != kEscEnd && next != kEscEsc)
                return false;
            ++i;
        }
    }
    return true;
}

std::uint32_t nextRandom(std::uint32_t &state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

QByteArray buildStream(Input &in, std::uint8_t mode)
{
    QByteArray stream = in.rest();
    // Rare, since every such input costs a frame's worth of bytes at the bound.
    if ((mode & 0x1F) < 0x1E)
        return stream;
    // A run that brings the frame it lands in just below, at or just above the bound: of one byte, or of
    // the stream's own bytes with the END bytes left out.
    static constexpr quint8 kFillers[] = {0x00, 0x41, 0x7F, kEsc, kEscEnd, kEscEsc, 0xFF, 0xC1};
    QByteArray unit = (mode & 0x1F) == 0x1E ? QByteArray(1, char(kFillers[mode >> 5])) : stream;
    unit.replace(char(kEnd), QByteArray());
    if (unit.isEmpty())
        unit = QByteArray(1, char(kFillers[mode >> 5]));
    const qsizetype length = kMax - 4 + (stream.size() % 9);
    QByteArray run;
    run.reserve(length + unit.size());
    while (run.size() < length)
        run += unit;
    run.truncate(length);
    stream.insert(stream.size() / 2, run);
    return stream;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    const std::uint8_t mode = in.byte();
    std::uint32_t random = 0x9E3779B9u ^ in.byte();
    const int maxChunk = 1 + in.byte();
    const QByteArray stream = buildStream(in, mode);

    // The serial decoder gets the stream in chunks, byte steps and feeds mixed; the server decoder all at
    // once. Chunking must not change a single frame.
    std::vector<Frame> serialFrames;
    std::vector<bool> serverGood;
    FrameDecoder serial([&](const FrameDecoder &d) {
        checkAtEnd(d);
        serialFrames.push_back(snapshot(d, serialAccepts(d)));
    });
    FrameDecoder server([&](const FrameDecoder &d) {
        checkAtEnd(d);
        const std::size_t i = serverGood.size();
        FUZZ_CHECK(i < serialFrames.size(), "more frames fed whole than in chunks");
        const Frame &chunked = serialFrames[i];
        FUZZ_CHECK(d.rawFrame() == chunked.raw && d.decodedFrame() == chunked.decoded
                       && d.crcRegister() == chunked.crc && d.isOversized() == chunked.oversized
                       && d.escapePending() == chunked.escapeAfter,
                   "frame " + QByteArray::number(qsizetype(i)) + " differs between chunked and whole feeding");
        serverGood.push_back(serverAccepts(d));
    });
    for (qsizetype at = 0; at < stream.size();) {
        const qsizetype chunk = 1 + qsizetype(nextRandom(random) % std::uint32_t(maxChunk));
        if (chunk == 1)
            serial.step(quint8(stream[at]));
        else
            serial.feed(stream.mid(at, chunk));
        at += chunk;
    }
    server.feed(stream);

    // Between frames the buffers hold at most the bound as well.
    FUZZ_CHECK(serial.rawFrame().size() <= kMax && serial.decodedFrame().size() <= kMax,
               QByteArray::number(serial.rawFrame().size()));

    FUZZ_CHECK(qsizetype(serialFrames.size()) == stream.count(char(kEnd)),
               QByteArray::number(qsizetype(serialFrames.size())));
    FUZZ_CHECK(serialFrames.size() == serverGood.size(), "chunking changed the number of frames");

    qsizetype segmentStart = 0;
    bool escape = false;
    for (std::size_t i = 0; i < serialFrames.size(); ++i) {
        const Frame &frame = serialFrames[i];

        // The raw frame is the received bytes exactly: every byte since the last END, up to the bound.
        const qsizetype segmentEnd = stream.indexOf(char(kEnd), segmentStart);
        const QByteArray segment = stream.mid(segmentStart, segmentEnd - segmentStart);
        segmentStart = segmentEnd + 1;
        const bool cut = segment.size() >= kMax;
        FUZZ_CHECK(frame.oversized == cut, QByteArray::number(segment.size()));
        const QByteArray expectedRaw = char(kEnd) + segment.left(kMax - 1) + char(kEnd);
        FUZZ_CHECK(frame.raw == expectedRaw, "raw " + hex(frame.raw.left(32)) + " expected " + hex(expectedRaw.left(32)));

        // Decoded bytes and CRC by the format's rules, computed apart from the decoder.
        const bool escapeBefore = escape;
        const QByteArray expectedDecoded = reference::unescape(frame.raw.mid(1, frame.raw.size() - 2), escape);
        FUZZ_CHECK(frame.decoded == expectedDecoded, "decoded " + hex(frame.decoded.left(32)));
        FUZZ_CHECK(frame.escapeAfter == escape, "escape state after frame " + QByteArray::number(qsizetype(i)));
        const qint32 crc = reference::crc16(frame.decoded);
        FUZZ_CHECK(frame.crc == crc, QByteArray::number(frame.crc, 16));

        // Frame exactness: the raw frame alone, through a fresh decoder, gives the same frame.
        const Frame again = redecode(frame.raw, escapeBefore);
        FUZZ_CHECK(again.decoded == frame.decoded && again.crc == frame.crc, hex(frame.raw.left(32)));

        if (frame.good) {
            FUZZ_CHECK(crc == 0 && frame.decoded.size() >= 4 && !frame.oversized,
                       hex(frame.raw.left(32)));
        } else {
            FUZZ_CHECK(frame.oversized || frame.decoded.size() < 4 || crc != 0,
                       "a good frame dropped on the serial path: " + hex(frame.raw.left(32)));
        }
        if (serverGood[i]) {
            FUZZ_CHECK(crc == 0 && frame.decoded.size() >= 3 && !frame.oversized,
                       hex(frame.raw.left(32)));
            // The encoder writes the same payload as a frame that decodes back to it, and as exactly the
            // received frame when that was written the encoder's way.
            const QByteArray payload = frame.decoded.chopped(2);
            const QByteArray formed = encodeFrame(payload);
            const Frame reformed = redecode(formed, false);
            FUZZ_CHECK(reformed.decoded == frame.decoded && reformed.crc == 0 && formed.count(char(kEnd)) == 2,
                       hex(formed.left(32)));
            if (!escapeBefore && canonical(frame.raw))
                FUZZ_CHECK(formed == frame.raw, hex(formed.left(32)) + " vs " + hex(frame.raw.left(32)));
        }
    }
    return 0;
}
