// The counts in the window's plain words, and the last hour's traffic a minute at a time.
#include "core/statistics_summary.h"
#include "core/traffic_history.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace wavepost;

namespace {

// Arrivals and relays are counted separately, so a caller can leave a gap between them for drops
// to fill. The ledger is not told of drops here; the tests add those through RelayStatistics.
void countFrames(FrameLedger &ledger, qint64 in, qint64 relayed)
{
    for (qint64 i = 0; i < in; ++i)
        ledger.countIn();
    for (qint64 i = 0; i < relayed; ++i)
        ledger.countRelayed(10);
}

} // namespace

TEST(StatisticsSummary, NumbersAreGroupedByThousands)
{
    // The values sit on both sides of each point where a comma appears: 999 has none, 1000 has
    // one, 999999 still has one and 1000000 has two.
    const QList<std::pair<qint64, const char *>> cases = {
        {0, "0"},           {7, "7"},           {999, "999"},
        {1000, "1,000"},    {1234, "1,234"},    {999999, "999,999"},
        {1000000, "1,000,000"}, {1234567890, "1,234,567,890"},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(groupedNumber(value).toStdString(), text) << value;
}

TEST(StatisticsSummary, EachDirectionSaysWhatCameInWhatWentOnAndOnlyTheReasonsThatCount)
{
    RelayStatistics statistics;
    // 1,234 received less 1,230 sent leaves 4, which the drops below account for as 3 + 1.
    // Counting a drop does not raise the received figure, so the frame must be counted in as well.
    countFrames(statistics.modem, 1234, 1230);
    for (int i = 0; i < 3; ++i)
        statistics.dropModemFrame(ModemDrop::BadCrc);
    statistics.dropModemFrame(ModemDrop::OtherNetwork);
    EXPECT_EQ(modemFramesSummary(statistics.modem).toStdString(),
              "Radio frames from the modem: 1,234 received, 1,230 sent to Nexora, 4 dropped: 3 bad CRC, 1 other network");

    // Reasons in a fixed order, whatever order the drops came in.
    countFrames(statistics.server, 12, 7);
    // The drops are made in a different order from the one expected in the text, and the two
    // NoPort drops must come out as one entry with the count 2. The total is 1 + 1 + 2 + 1 = 5,
    // which is 12 - 7.
    statistics.dropServerFrame(ServerDrop::Shutdown);
    statistics.dropServerFrame(ServerDrop::NoPort);
    statistics.dropServerFrame(ServerDrop::NoPort);
    statistics.dropServerFrame(ServerDrop::BadCrc);
    statistics.dropServerFrame(ServerDrop::ModemNotTaking);
    EXPECT_EQ(serverFramesSummary(statistics.server).toStdString(),
              "Frames from Nexora to the modem: 12 received, 7 sent to the modem, 5 dropped: 1 bad CRC, 1 modem not "
              "reading, 2 port closed, 1 shutdown");

    // Nothing dropped: no list of reasons.
    RelayStatistics quiet;
    countFrames(quiet.modem, 2, 2);
    EXPECT_EQ(modemFramesSummary(quiet.modem).toStdString(),
              "Radio frames from the modem: 2 received, 2 sent to Nexora, 0 dropped");
    // The server side was never touched, and its line still appears with zeros.
    EXPECT_EQ(serverFramesSummary(quiet.server).toStdString(),
              "Frames from Nexora to the modem: 0 received, 0 sent to the modem, 0 dropped");
}

TEST(StatisticsSummary, EveryReasonHasPlainWordsOfItsOwn)
{
    // The raw names are for scripts; a person reads words, and two reasons never read alike.
    const auto check = [](const QString &label, const QString &rawName, QSet<QString> &seen) {
        EXPECT_FALSE(label.isEmpty()) << rawName.toStdString();
        EXPECT_FALSE(label.contains(QLatin1Char('_'))) << label.toStdString();
        // A label that reads "unknown" counts as no label at all, so a reason cannot pass by
        // sharing a catch-all word.
        EXPECT_NE(label, QStringLiteral("unknown")) << rawName.toStdString();
        // Uniqueness holds within one direction only. Each direction has its own set, since both
        // may use the same words, as they do for "bad CRC".
        EXPECT_FALSE(seen.contains(label)) << label.toStdString();
        seen.insert(label);
    };
    QSet<QString> modemLabels;
    // Running up to Count takes in a newly added reason without a change here, as long as the
    // reasons are numbered from 0 without gaps and Count stays last.
    for (int reason = 0; reason < int(ModemDrop::Count); ++reason)
        check(reasonLabel(ModemDrop(reason)), reasonName(ModemDrop(reason)), modemLabels);
    QSet<QString> serverLabels;
    for (int reason = 0; reason < int(ServerDrop::Count); ++reason)
        check(reasonLabel(ServerDrop(reason)), reasonName(ServerDrop(reason)), serverLabels);
}

TEST(StatisticsSummary, ConnectionsCountInTheSingularAndThePlural)
{
    RelayStatistics statistics;
    // Zero takes the plural.
    EXPECT_EQ(connectionsSummary(statistics).toStdString(), "Connections: 0 logins, 0 disconnections, 0 port outages");
    statistics.logins = 1;
    statistics.disconnections = 1;
    statistics.portOutages = 1;
    EXPECT_EQ(connectionsSummary(statistics).toStdString(), "Connections: 1 login, 1 disconnection, 1 port outage");
    // Large counts go through the same grouping by thousands as the frame counts.
    statistics.logins = 1502;
    statistics.disconnections = 1501;
    statistics.portOutages = 2;
    EXPECT_EQ(connectionsSummary(statistics).toStdString(),
              "Connections: 1,502 logins, 1,501 disconnections, 2 port outages");
}

TEST(StatisticsSummary, UptimeReadsAsDaysAndHoursOrUnderAnHourAsMinutes)
{
    constexpr qint64 kMinute = 60, kHour = 3600, kDay = 86400;
    // Whatever is left below the smallest unit shown is cut off, never rounded up: 179 seconds is
    // 2 minutes and 7,199 seconds is 1 hour. Hours stand alone below a day; from one day on they
    // are shown even when they are 0.
    const QList<std::pair<qint64, const char *>> cases = {
        {0, "less than a minute"},
        {59, "less than a minute"},
        {kMinute, "1 minute"},
        {2 * kMinute + 59, "2 minutes"},
        {kHour - 1, "59 minutes"},
        {kHour, "1 hour"},
        {2 * kHour - 1, "1 hour"},
        {kDay - 1, "23 hours"},
        {kDay, "1 day, 0 hours"},
        {kDay + kHour, "1 day, 1 hour"},
        {3 * kDay + 4 * kHour + 59 * kMinute + 59, "3 days, 4 hours"},
        {1200 * kDay + 5 * kHour, "1,200 days, 5 hours"},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(uptimeText(seconds).toStdString(), text) << seconds << " s";
}

TEST(StatisticsSummary, LinkStateNamesBothLinks)
{
    // The first flag is the login and the second the serial port. All four combinations are
    // listed, so neither link's words can depend on the other.
    const QList<std::pair<LinkState, const char *>> cases = {
        {{true, true}, "Logged in to Nexora, serial port open"},
        {{true, false}, "Logged in to Nexora, serial port out"},
        {{false, true}, "Not logged in to Nexora, serial port open"},
        {{false, false}, "Not logged in to Nexora, serial port out"},
    };
    for (const auto &[state, text] : cases)
        EXPECT_EQ(linkStateText(state).toStdString(), text);
}

TEST(TrafficHistory, EachSampleKeepsWhatTheCountsMovedInItsMinute)
{
    RelayStatistics statistics;
    TrafficHistory history;
    EXPECT_TRUE(history.minutes().isEmpty());

    countFrames(statistics.modem, 5, 3);
    statistics.dropModemFrame(ModemDrop::BadCrc);
    countFrames(statistics.server, 2, 2);
    history.sample(statistics);
    // With unchanged totals this sample must still add an entry of zeros, or later minutes would
    // move up and the history would no longer match the clock.
    history.sample(statistics); // a quiet minute
    countFrames(statistics.modem, 1, 0);
    // Dropped in this minute, come in during the one before.
    statistics.dropModemFrame(ModemDrop::TooShort);
    // A minute can hold more drops than arrivals: this one has a server drop and no server frame
    // in.
    statistics.dropServerFrame(ServerDrop::NoPort);
    history.sample(statistics);

    // The fields are modem frames in, modem drops, server frames in and server drops. The
    // statistics keep running totals, so each entry is a difference: modem arrivals stand at 5, 5
    // and 6 at the three samples, which gives 5, 0 and 1. Relayed frames do not appear.
    const QList<TrafficMinute> expected = {{5, 1, 2, 0}, {0, 0, 0, 0}, {1, 1, 0, 1}};
    EXPECT_EQ(history.minutes(), expected);
}

TEST(TrafficHistory, KeepsTheLastHourOnlyOldestFirst)
{
    // Minute m has m frames from the modem, m % 3 of them dropped, and 2m from Nexora.
    RelayStatistics statistics;
    TrafficHistory history;
    // The totals are never reset between calls, so the history has to work out each minute's share
    // itself. Minute 5 adds 5 modem frames, 3 relayed and 2 dropped, and 10 server frames, and
    // should be kept as {5, 2, 10, 0}. Every minute has its own figures, so a lost, repeated or
    // misplaced one shows.
    const auto sampleMinute = [&](int minute) {
        countFrames(statistics.modem, minute, minute - minute % 3);
        for (int i = 0; i < minute % 3; ++i)
            statistics.dropModemFrame(ModemDrop::OtherNetwork);
        countFrames(statistics.server, 2 * minute, 2 * minute);
        history.sample(statistics);
    };
    // Both ends are included, so 91 to 150 makes 60 entries.
    const auto expectedFrom = [](int first, int last) {
        QList<TrafficMinute> minutes;
        for (int minute = first; minute <= last; ++minute)
            minutes.append({minute, minute % 3, 2 * minute, 0});
        return minutes;
    };

    for (int minute = 1; minute <= 60; ++minute)
        sampleMinute(minute);
    EXPECT_EQ(history.minutes(), expectedFrom(1, 60)) << "a full hour, nothing lost yet";

    // One sample past the full hour pushes out exactly one entry, minute 1.
    sampleMinute(61);
    EXPECT_EQ(history.minutes(), expectedFrom(2, 61)) << "the minute older than an hour is gone";

    // Round the ring more than once.
    for (int minute = 62; minute <= 150; ++minute)
        sampleMinute(minute);
    // The oldest minute kept is 150 - 59 = 91. As 150 is not a multiple of 60, the order must hold
    // when the newest entry does not fall at the end of a full round.
    EXPECT_EQ(history.minutes(), expectedFrom(91, 150));
}
