/*
 * Checks the framing of radio packets in both directions: payload and CRC are escaped between END
 * bytes (C0), and a decoder fed pieces of any length finds the frames again. The encoder and the
 * CRC table are held against a separate reference implementation and against bytes written out by
 * hand. For the decoder, a recorder copies each frame at the moment it is handed over and applies
 * the serial acceptance rule to it. That keeps apart what the decoder delivers, which includes
 * empty and damaged frames, and what a receiver would take.
 */
#include "radio/frame_codec.h"

#include "support/printers.h"
#include "support/reference_frames.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace wavepost;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// Runs the table-driven CRC over unescaped bytes. With no data the result is the initial value,
// 0x1D0F.
qint32 tableCrc(const QByteArray &data)
{
    qint32 crc = kCrcInitial;
    // The cast matters where char is signed: a byte such as C0 would otherwise reach the CRC as a
    // negative number.
    for (const char c : data)
        crc = crcUpdate(crc, quint8(c));
    return crc;
}

using reference::withCrc;

// A copy of the decoder's state at delivery. The decoded bytes still end with the two CRC bytes,
// and the default crc of -1 lies outside the 16-bit range, so it can't pass for a real register
// value.
struct Delivered
{
    QByteArray raw;
    QByteArray decoded;
    qint32 crc = -1;
    bool oversized = false;
};

// Collects every frame the decoder hands to its acceptance test.
class Recorder
{
public:
    Recorder()
        : decoder([this](const FrameDecoder &d) {
            // Copied inside the callback because the decoder starts its next frame afterwards and
            // its buffers then hold other bytes.
            frames.push_back({d.rawFrame(), d.decodedFrame(), d.crcRegister(), d.isOversized()});
            if (serialAccepts(d))
                accepted.push_back(d.decodedFrame());
        })
    {
    }
    std::vector<Delivered> frames;
    std::vector<QByteArray> accepted;
    // Declared after the vectors its callback fills, so they exist before it and outlive it. The
    // callback holds this, so a copied Recorder would still write to the first one.
    FrameDecoder decoder;
};

using FrameCodecTest = ::testing::Test;

TEST_F(FrameCodecTest, TableMatchesKnownEntriesAndBitwiseCrc)
{
    EXPECT_EQ(kCrcTable[0], 0);
    EXPECT_EQ(kCrcTable[1], 0x1021);
    EXPECT_EQ(kCrcTable[128], 0x9188);
    EXPECT_EQ(kCrcTable[255], 0x1EF0);
    // This entry is the step for payload 41: the high byte of 0x1D0F, 1D, XOR 41 gives index 5C,
    // and 0x9B79 XOR 0x0F00 gives 0x9479, the CRC in the worked examples below.
    EXPECT_EQ(kCrcTable[0x5C], 0x9B79);
    for (qint32 v : kCrcTable)
        EXPECT_TRUE(v >= 0 && v <= 0xFFFF);

    EXPECT_EQ(tableCrc("123456789"), 0xE5CC);
    EXPECT_EQ(reference::crc16("123456789"), 0xE5CC);

    // A fixed seed makes a failing round repeatable. Lengths run from 0 to 299, so empty data can
    // occur.
    std::mt19937 rng(20240611);
    for (int round = 0; round < 200; ++round) {
        QByteArray data(int(rng() % 300), Qt::Uninitialized);
        for (char &c : data)
            c = char(rng() & 0xFF);
        ASSERT_EQ(tableCrc(data), reference::crc16(data)) << "round " << round;
    }
}

TEST_F(FrameCodecTest, AddPacketEscapesAndRunsCrcOverUnescapedByte)
{
    // Starts with a byte already in the buffer to show that escaping appends. C0 becomes DB DC, DB
    // becomes DB DD, and 41 stays as it is, while the CRC sees just the three original bytes.
    QByteArray frame("x");
    qint32 crc = kCrcInitial;
    appendEscaped(0xC0, frame, crc);
    appendEscaped(0xDB, frame, crc);
    appendEscaped(0x41, frame, crc);
    EXPECT_EQ(frame, hex("78DBDCDBDD41"));
    EXPECT_EQ(crc, qint32(reference::crc16(hex("C0DB41"))));
}

struct Example
{
    const char *payload;
    qint32 crc;
    const char *frame;
};

TEST_F(FrameCodecTest, WorkedExamplesEncodeAndDecode)
{
    // 66 is chosen for its CRC, 0xC0FC, whose high byte equals END and so goes out as DB DC. With
    // C0 the payload itself needs the escape.
    const Example examples[] = {
        {"41", 0x9479, "C0419479C0"},
        {"42", 0xA41A, "C042A41AC0"},
        {"66", 0xC0FC, "C066DBDCFCC0"},
        {"C0", 0x15D0, "C0DBDC15D0C0"},
        {"", 0x1D0F, "C01D0FC0"},
    };
    for (const Example &e : examples) {
        SCOPED_TRACE(e.frame);
        const QByteArray payload = hex(e.payload);
        EXPECT_EQ(tableCrc(payload), e.crc);
        EXPECT_EQ(encodeFrame(payload), hex(e.frame));
        // The tests' own encoder, which the other tests trust, agrees.
        EXPECT_EQ(reference::frame(payload), hex(e.frame));

        Recorder r;
        r.decoder.feed(hex(e.frame));
        // The opening END closes the empty frame of the initial state, then the frame itself.
        ASSERT_EQ(r.frames.size(), 2u);
        // The decoder begins as if an END had been seen, so the first END on the wire completes a
        // frame of two ENDs with nothing between them.
        EXPECT_EQ(r.frames[0].raw, hex("C0C0"));
        EXPECT_TRUE(r.frames[0].decoded.isEmpty());
        EXPECT_EQ(r.frames[1].raw, hex(e.frame));
        // The CRC travels high byte first: payload 41 decodes to 41 94 79.
        EXPECT_EQ(r.frames[1].decoded, payload + char(e.crc >> 8) + char(e.crc & 0xFF));
        // Running the CRC on over its own two bytes brings the register to 0, which is how a
        // receiver recognises a good frame.
        EXPECT_EQ(r.frames[1].crc, 0);
    }
    // Wire bytes the tests write out by hand.
    EXPECT_EQ(reference::frame("A"), reference::kKeepAliveA);
    EXPECT_EQ(reference::frame("B"), reference::kKeepAliveB);
    EXPECT_EQ(reference::frame("OK"), reference::kOk);
}

TEST_F(FrameCodecTest, CrcBytesAreEscapedLikePayload)
{
    // Find payloads whose CRC high or low byte is END or ESC and check the frame round-trips.
    int found = 0;
    for (int a = 0; a < 256 && found < 4; ++a) {
        for (int b = 0; b < 256; ++b) {
            const QByteArray payload = QByteArray(1, char(a)) + char(b);
            const quint16 crc = reference::crc16(payload);
            const quint8 hi = quint8(crc >> 8), lo = quint8(crc);
            const bool special = hi == kEnd || hi == kEsc || lo == kEnd || lo == kEsc;
            if (!special)
                continue;
            const QByteArray expected = reference::frame(payload);
            // Without escapes a two-byte payload takes 2 + 2 CRC + 2 END = 6 bytes, so anything
            // longer contains an escape.
            ASSERT_GT(expected.size(), payload.size() + 4) << "the CRC bytes need escaping";
            EXPECT_EQ(encodeFrame(payload), expected);
            Recorder r;
            r.decoder.feed(expected);
            ASSERT_EQ(r.accepted.size(), 1u);
            EXPECT_EQ(r.accepted[0], payload + char(hi) + char(lo));
            ++found;
            // At most one payload is taken for each first byte, so the four samples differ in it.
            break;
        }
    }
    // Without this the test would pass even if the search had found nothing to check.
    EXPECT_EQ(found, 4);
}

TEST_F(FrameCodecTest, DecoderEdgeCases)
{
    struct Case
    {
        const char *name;
        const char *bytes;
        const char *decoded; // of the last delivered frame
    };
    // These frames carry no valid CRC, so the test looks at what was delivered and not at what was
    // accepted.
    const Case cases[] = {
        {"ESC then ordinary byte is taken literally", "C0DB41C0", "41"},
        {"two ESC in a row keep the escape pending", "C0DBDBDCC0", "C0"},
        {"ESC ESC_ESC gives ESC", "C0DBDDC0", "DB"},
        {"bytes without ESC are plain", "C0DCDDC0", "DCDD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        r.decoder.feed(hex(c.bytes));
        ASSERT_FALSE(r.frames.empty());
        EXPECT_EQ(r.frames.back().decoded, hex(c.decoded));
        // The raw copy keeps each wire byte, even an ESC that left no trace in the decoded bytes.
        EXPECT_EQ(r.frames.back().raw, hex(c.bytes).mid(hex(c.bytes).indexOf(char(kEnd))));
        EXPECT_FALSE(r.decoder.escapePending());
    }
}

TEST_F(FrameCodecTest, BackToBackFramesAreDeliveredOnceEach)
{
    const QByteArray f = reference::frame("ff");
    const QByteArray g = reference::frame("gg");
    Recorder r;
    r.decoder.feed(f + g); // C0 f C0 C0 g C0
    ASSERT_EQ(r.accepted.size(), 2u);
    EXPECT_EQ(r.accepted[0], withCrc("ff"));
    EXPECT_EQ(r.accepted[1], withCrc("gg"));
    // Initial empty frame, f, the empty frame between the two ENDs, g.
    ASSERT_EQ(r.frames.size(), 4u);
    EXPECT_EQ(r.frames[1].raw, f);
    EXPECT_EQ(r.frames[2].raw, hex("C0C0"));
    EXPECT_EQ(r.frames[3].raw, g);
    EXPECT_EQ(r.frames[3].raw.count(char(kEnd)), 2);
}

TEST_F(FrameCodecTest, FirstFrameNeedsNoOpeningEnd)
{
    const QByteArray frame = reference::frame("hello");
    Recorder r;
    r.decoder.feed(frame.mid(1)); // no opening END
    ASSERT_EQ(r.accepted.size(), 1u);
    EXPECT_EQ(r.accepted[0], withCrc("hello"));
    EXPECT_EQ(r.frames[0].raw, frame); // the initial state counts as having seen an END
}

TEST_F(FrameCodecTest, EndAfterEscLeavesEscapePending)
{
    Recorder r;
    // The END closes the frame although an ESC came just before it, but the pending escape
    // outlives the frame.
    r.decoder.feed(hex("C041DBC0"));
    EXPECT_TRUE(r.decoder.escapePending());
    // The next frame's first data byte is translated.
    r.decoder.feed(hex("DC"));
    EXPECT_FALSE(r.decoder.escapePending());
    EXPECT_EQ(r.decoder.decodedFrame(), hex("C0"));
    // The END that closed the last frame also stands as the opening END of this one.
    EXPECT_EQ(r.decoder.rawFrame(), hex("C0DC"));
}

TEST_F(FrameCodecTest, SerialAcceptance)
{
    struct Case
    {
        const char *name;
        QByteArray wire;
        bool accepted;
    };
    // Acceptance needs at least four decoded bytes and a CRC register of 0. "A" gives 1 + 2 = 3
    // bytes and fails with a correct CRC; "AB" gives 4 and passes.
    const Case cases[] = {
        {"1-byte payload (3 decoded bytes)", reference::frame("A"), false},
        {"2-byte payload", reference::frame("AB"), true},
        {"bad CRC", reference::badCrcFrame("ab"), false},
        {"empty frame between ENDs", hex("C0C0"), false},
        {"empty payload", reference::frame(""), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        r.decoder.feed(c.wire);
        EXPECT_EQ(r.accepted.size(), c.accepted ? 1u : 0u);
    }
}

TEST_F(FrameCodecTest, OversizedFrameIsDroppedAndMemoryStaysBounded)
{
    Recorder r;
    const QByteArray good = reference::frame("after the flood");
    // 10 MB of noise without END, also containing ESC bytes.
    QByteArray chunk(64 * 1024, 'x');
    chunk[100] = char(kEsc);
    for (int i = 0; i < 160; ++i) {
        r.decoder.feed(chunk);
        // Checked after each chunk, since a buffer that grew and was emptied later would escape a
        // check at the end.
        ASSERT_LE(r.decoder.rawFrame().size(), FrameDecoder::kMaxRawFrame);
        ASSERT_LE(r.decoder.decodedFrame().size(), FrameDecoder::kMaxRawFrame);
    }
    EXPECT_TRUE(r.decoder.isOversized());
    // The opening END of this frame ends the flood, which is why the flood is delivered first and
    // no empty frame precedes it.
    r.decoder.feed(good);
    ASSERT_EQ(r.accepted.size(), 1u);
    EXPECT_EQ(r.accepted[0], withCrc("after the flood"));
    // The flood reached its acceptance test flagged, then the state was reset.
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_TRUE(r.frames[0].oversized);
    EXPECT_FALSE(r.frames[1].oversized);
    EXPECT_FALSE(r.decoder.isOversized());
}

TEST_F(FrameCodecTest, OversizedFrameFailsEvenWithGoodCrc)
{
    // A frame just over the bound with a correct CRC is still dropped.
    QByteArray payload(FrameDecoder::kMaxRawFrame, 'p');
    Recorder r;
    r.decoder.feed(reference::frame(payload));
    EXPECT_TRUE(r.accepted.empty());
    ASSERT_EQ(r.frames.size(), 2u);
    EXPECT_TRUE(r.frames[1].oversized);

    // One just under the bound passes.
    Recorder s;
    // Leaves room for the two ENDs and two CRC bytes, which take up to four when both are escaped:
    // 6 at most, so the raw frame stays 2 below the bound.
    payload.resize(FrameDecoder::kMaxRawFrame - 8);
    s.decoder.feed(reference::frame(payload));
    ASSERT_EQ(s.accepted.size(), 1u);
    EXPECT_EQ(s.accepted[0], withCrc(payload));
}

TEST_F(FrameCodecTest, RandomRoundTripInRandomChunks)
{
    std::mt19937 rng(7);
    std::vector<QByteArray> payloads;
    QByteArray wire;
    for (int i = 0; i < 500; ++i) {
        // At least two bytes, because the acceptance rule refuses shorter payloads.
        QByteArray p(int(2 + rng() % 200), Qt::Uninitialized);
        for (char &c : p) {
            // Plenty of END and ESC bytes.
            const quint32 pick = rng() % 8;
            c = pick == 0 ? char(kEnd) : pick == 1 ? char(kEsc) : char(rng() & 0xFF);
        }
        payloads.push_back(p);
        const QByteArray f = encodeFrame(p);
        ASSERT_EQ(f, reference::frame(p)) << "payload " << i;
        wire += f;
    }
    Recorder r;
    qsizetype pos = 0;
    while (pos < wire.size()) {
        // Pieces of 1 to 97 bytes can split a frame anywhere, even between an ESC and the byte
        // after it.
        const qsizetype n = qMin<qsizetype>(1 + rng() % 97, wire.size() - pos);
        r.decoder.feed(wire.mid(pos, n));
        pos += n;
    }
    ASSERT_EQ(r.accepted.size(), payloads.size());
    for (std::size_t i = 0; i < payloads.size(); ++i)
        ASSERT_EQ(r.accepted[i], withCrc(payloads[i])) << "frame " << i;
}

} // namespace
