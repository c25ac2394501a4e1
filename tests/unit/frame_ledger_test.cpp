// The count of one direction's frames, and the statistics line made from both.
#include "core/frame_ledger.h"
#include "core/relay_statistics.h"

#include <gtest/gtest.h>

using namespace wavepost;

namespace {

enum Reason { Lost, Refused, Other, kReasons };

void expectBalanced(const FrameLedger &ledger)
{
    qint64 byReason = 0;
    for (int reason = 0; reason < ledger.reasonCount(); ++reason)
        byReason += ledger.dropped(reason);
    EXPECT_EQ(ledger.in(), ledger.relayed() + ledger.dropped());
    EXPECT_EQ(ledger.dropped(), byReason);
}

} // namespace

TEST(FrameLedger, DiscardedBytesTakeTheNewestFramesWithThem)
{
    struct Case
    {
        const char *name;
        qint64 discarded;    // bytes the component threw away, the newest ones
        qint64 queued;       // bytes it still holds
        qint64 lost;         // frames of 10 bytes counted as dropped
        qsizetype inFlight;  // frames still waiting in the component
    };
    const Case cases[] = {
        {"nothing lost, all sent", 0, 0, 0, 0},
        {"nothing lost, last frame queued", 0, 10, 0, 1},
        {"the last frame", 10, 0, 1, 0},
        {"one byte of the last frame", 1, 0, 1, 0},
        {"half the middle frame and the last", 15, 0, 2, 0},
        {"all three", 30, 0, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameLedger ledger(kReasons);
        ledger.countIn();
        ledger.countDropped(Other);
        for (int i = 0; i < 3; ++i) {
            ledger.countIn();
            ledger.countRelayed(10);
        }

        EXPECT_EQ(ledger.settle(c.discarded, c.queued, Lost), c.lost);
        EXPECT_EQ(ledger.in(), 4);
        EXPECT_EQ(ledger.relayed(), 3 - c.lost);
        EXPECT_EQ(ledger.dropped(Lost), c.lost);
        EXPECT_EQ(ledger.dropped(Other), 1);
        EXPECT_EQ(ledger.inFlight(), c.inFlight);
        expectBalanced(ledger);
    }
}

TEST(FrameLedger, FramesThatLeftStayRelayedWhenALaterConnectionLosesItsOwn)
{
    FrameLedger ledger(kReasons);
    ledger.countIn();
    ledger.countRelayed(10);
    ledger.countIn();
    ledger.countRelayed(10);
    EXPECT_EQ(ledger.settle(0, 0, Lost), 0); // both left
    EXPECT_EQ(ledger.inFlight(), 0);

    // The next connection takes two frames and ends with 12 bytes unsent.
    ledger.countIn();
    ledger.countRelayed(8);
    ledger.countIn();
    ledger.countRelayed(8);
    EXPECT_EQ(ledger.settle(12, 0, Lost), 2);
    // Settling again with the same total changes nothing.
    EXPECT_EQ(ledger.settle(12, 0, Lost), 0);
    EXPECT_EQ(ledger.relayed(), 2);
    EXPECT_EQ(ledger.dropped(Lost), 2);

    // And one after that loses only its own.
    ledger.countIn();
    ledger.countRelayed(5);
    ledger.countIn();
    ledger.countRelayed(5);
    EXPECT_EQ(ledger.settle(17, 0, Lost), 1);
    EXPECT_EQ(ledger.relayed(), 3);
    expectBalanced(ledger);
}

TEST(FrameLedger, ARefusedFrameIsDroppedOnceEvenWhenTheCallAlreadySettledIt)
{
    FrameLedger ledger(kReasons);
    ledger.countIn();
    ledger.countRelayed(10);
    ledger.countIn();
    ledger.countRelayed(7);
    ledger.refused(7, Refused);
    EXPECT_EQ(ledger.relayed(), 1);
    EXPECT_EQ(ledger.dropped(Refused), 1);
    EXPECT_EQ(ledger.inFlight(), 1);

    // The component lost its port during the call: both frames were settled as lost before the refusal.
    ledger.countIn();
    ledger.countRelayed(6);
    EXPECT_EQ(ledger.settle(16, 0, Lost), 2);
    ledger.refused(6, Refused);
    EXPECT_EQ(ledger.dropped(Lost), 2);
    EXPECT_EQ(ledger.dropped(Refused), 1);
    EXPECT_EQ(ledger.relayed(), 0);
    expectBalanced(ledger);
}

TEST(FrameLedger, ControlBytesOnTheSameStreamTakeNoDataFrameWithThem)
{
    // F1 (8 bytes) has left; a keep-alive (5) and F2 (8) are unsent when the connection ends: only F2 is lost.
    FrameLedger ledger(kReasons);
    ledger.countIn();
    ledger.countRelayed(8);
    ledger.countControl(5);
    ledger.countIn();
    ledger.countRelayed(8);
    EXPECT_EQ(ledger.settle(13, 0, Lost), 1);
    EXPECT_EQ(ledger.relayed(), 1);
    EXPECT_EQ(ledger.dropped(Lost), 1);
    expectBalanced(ledger);

    // A keep-alive the component refused never entered its stream: a later loss of 4 bytes is F3's alone.
    ledger.countIn();
    ledger.countRelayed(4);
    ledger.countControl(5);
    ledger.controlRefused(5);
    EXPECT_EQ(ledger.settle(17, 0, Lost), 1);
    EXPECT_EQ(ledger.relayed(), 1);
    EXPECT_EQ(ledger.dropped(Lost), 2);
    expectBalanced(ledger);
}

TEST(FrameLedger, AFrameCountedInWithoutAFateShowsAsAGap)
{
    FrameLedger ledger(kReasons);
    ledger.countIn();
    ledger.countIn();
    ledger.countRelayed(4);
    EXPECT_EQ(ledger.in(), 2);
    EXPECT_EQ(ledger.relayed() + ledger.dropped(), 1) << "a frame nobody gave a fate went unnoticed";
}

TEST(RelayStatistics, LineNamesEveryCountWithItsReasonsZerosIncluded)
{
    RelayStatistics statistics;
    for (int i = 0; i < 3; ++i)
        statistics.modem.countIn();
    statistics.dropModemFrame(ModemDrop::BadCrc);
    statistics.dropModemFrame(ModemDrop::ConnectionEnded);
    statistics.modem.countRelayed(20);
    statistics.server.countIn();
    statistics.server.countIn();
    statistics.server.countRelayed(30);
    statistics.dropServerFrame(ServerDrop::Shutdown);
    statistics.logins = 2;
    statistics.disconnections = 1;
    statistics.portOutages = 3;

    EXPECT_EQ(statisticsLine(statistics).toStdString(),
              "<STATS> modem.in=3 modem.relayed=1 modem.dropped=2 modem.dropped.bad_crc=1 modem.dropped.too_short=0 "
              "modem.dropped.too_long=0 modem.dropped.other_network=0 modem.dropped.not_logged_in=0 "
              "modem.dropped.server_not_taking=0 modem.dropped.connection_ended=1 server.in=2 server.relayed=1 "
              "server.dropped=1 server.dropped.bad_crc=0 server.dropped.too_short=0 server.dropped.too_long=0 "
              "server.dropped.modem_not_taking=0 server.dropped.no_port=0 server.dropped.port_lost=0 "
              "server.dropped.restart=0 server.dropped.shutdown=1 logins=2 disconnections=1 port.outages=3 uptime=0");
}
