// The frame filter: radio address, network-ID block, log line, and the frames it hands on.
#include "config/settings.h"
#include "radio/frame_codec.h"
#include "radio/frame_filter.h"
#include "support/printers.h"
#include "support/recording_view.h"
#include "support/reference_frames.h"
#include "support/scoped_globals.h"

#include <gtest/gtest.h>

using namespace wavepost;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

class FrameFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appSettings.useNetworkId = false;
        appSettings.networkId = 0;
    }
    // Hands a frame to the filter as the serial path does: raw bytes and decoded bytes (CRC included).
    void receive(const QByteArray &raw)
    {
        FrameDecoder decoder([&](const FrameDecoder &d) {
            if (d.decodedFrame().size() >= 4 && d.crcRegister() == 0)
                filter.filterAndForward(d.rawFrame(), d.decodedFrame());
        });
        decoder.feed(raw);
    }
    // A good frame whose address bytes are a.b.c.
    void receiveFrom(quint8 a, quint8 b, quint8 c)
    {
        const char bytes[] = {char(a), char(b), char(c), 0x41};
        receive(reference::frame(QByteArray(bytes, 4)));
    }

    ScopedGlobals globals;
    RecordingView view;
    RelayStatistics statistics;
    // What the filter let through, in order; sending them is the server side's (its own tests).
    QList<QByteArray> forwarded;
    FrameFilter filter{view, statistics, [this](const QByteArray &rawFrame) { forwarded << rawFrame; }, appSettings};
};

} // namespace

TEST_F(FrameFilterTest, WorkedExamplesAreLoggedAndForwardedUnchanged)
{
    struct Row
    {
        QByteArray frame;
        QString line;
    };
    const Row rows[] = {
        {hex("C0010203411B72C0"), "<RX> RMI (1.2.3) 8 bytes"},
        {hex("C00000000A0B0C55CF15C0"), "<RX> RMI (10.11.12) 11 bytes"},
        // Three zero bytes and a six-byte stream: byte 4 and the two CRC bytes make the address.
        {hex("C0000000202A72C0"), "<RX> RMI (32.42.114) 8 bytes"},
        // Escapes travel as they came and count as raw bytes.
        {reference::frame(hex("0AC0DB01")), "<RX> RMI (10.192.219) 10 bytes"},
    };
    ASSERT_EQ(rows[3].frame.left(6), hex("C00ADBDCDBDD"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        view.clear();
        forwarded.clear();
        receive(row.frame);
        EXPECT_EQ(view.lines, QStringList{row.line});
        EXPECT_EQ(forwarded, QList<QByteArray>{row.frame});
    }
}

TEST_F(FrameFilterTest, NetworkBlocks)
{
    struct Row
    {
        qint32 networkId;
        quint8 a, b, c;
        bool passes;
    };
    const Row rows[] = {
        {0, 0, 0, 1, true},         {0, 0, 15, 255, true},       {0, 0, 16, 0, false},
        {32, 2, 0, 0, true},        {32, 2, 15, 255, true},      {32, 2, 16, 0, false},
        {32, 1, 255, 255, false},   {32, 1, 2, 3, false},        {4095, 255, 240, 0, true},
        {4095, 255, 255, 255, true}, {4095, 255, 239, 255, false}, {4096, 255, 255, 255, false},
        {-1, 0, 0, 1, false},       {-524288, 0, 0, 1, false},
    };
    appSettings.useNetworkId = true;
    for (const Row &row : rows) {
        SCOPED_TRACE(QStringLiteral("ID %1, %2.%3.%4").arg(row.networkId).arg(row.a).arg(row.b).arg(row.c).toStdString());
        appSettings.networkId = row.networkId;
        view.clear();
        forwarded.clear();
        receiveFrom(row.a, row.b, row.c);
        EXPECT_EQ(view.lines.size(), row.passes ? 1 : 0);
        EXPECT_EQ(forwarded.size(), row.passes ? 1 : 0);
    }

    // With the filter off every address passes.
    appSettings.useNetworkId = false;
    appSettings.networkId = 32;
    view.clear();
    receiveFrom(9, 9, 9);
    EXPECT_EQ(view.lines, QStringList{"<RX> RMI (9.9.9) 8 bytes"});
}

TEST_F(FrameFilterTest, ZeroAddressInAFiveByteStreamStaysZero)
{
    const QByteArray frame = reference::frame(hex("000000"));
    appSettings.useNetworkId = true;
    appSettings.networkId = 1;
    receive(frame);
    EXPECT_TRUE(view.lines.isEmpty());

    appSettings.networkId = 0;
    receive(frame);
    EXPECT_EQ(view.lines, QStringList{"<RX> RMI (0.0.0) " + QString::number(frame.size()) + " bytes"});
    EXPECT_EQ(forwarded, QList<QByteArray>{frame});
}

TEST_F(FrameFilterTest, NetworkIdWhoseBlockLeavesThe32BitRangeIsAnError)
{
    appSettings.useNetworkId = true;
    for (const qint32 id : {524288, -524289, 2147483647}) {
        SCOPED_TRACE(id);
        appSettings.networkId = id;
        view.clear();
        receiveFrom(1, 2, 3);
        EXPECT_EQ(view.lines, QStringList{"<ERROR> Parse (Overflow)"});
        EXPECT_TRUE(forwarded.isEmpty());
    }
    // The largest ID whose bounds still fit: no error, and no 24-bit address lies in its block.
    appSettings.networkId = 524287;
    view.clear();
    receiveFrom(255, 255, 255);
    EXPECT_TRUE(view.lines.isEmpty());
    EXPECT_TRUE(forwarded.isEmpty());
}
