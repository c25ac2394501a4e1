// The counts in Prometheus's text format: every sample read back by a reader of the format's own and
// compared with the counts the test set, every reason present, label values escaped.
#include "core/metrics_exposition.h"
#include "support/metrics_text.h"

#include <gtest/gtest.h>

using namespace wavepost;
using metrics::sampleKey;

namespace {

// Counts that differ from each other, so that a sample given another's value shows.
RelayStatistics knownCounts()
{
    // Each direction balances: 11 modem frames come in, 4 are relayed and 3 + 2 + 1 + 1 are
    // dropped. 9 server frames come in, 5 are relayed and 1 + 3 are dropped. Keep that when
    // changing a number, and change the expected table with it.
    RelayStatistics s;
    const auto in = [](FrameLedger &ledger, int n) {
        for (int i = 0; i < n; ++i)
            ledger.countIn();
    };
    in(s.modem, 11);
    // The arguments 12 here and 20 for the server turn up as no expected sample, so one that
    // showed them instead of the number of calls would fail.
    for (int i = 0; i < 4; ++i)
        s.modem.countRelayed(12);
    for (int i = 0; i < 3; ++i)
        s.dropModemFrame(ModemDrop::BadCrc);
    for (int i = 0; i < 2; ++i)
        s.dropModemFrame(ModemDrop::OtherNetwork);
    s.dropModemFrame(ModemDrop::ConnectionEnded);
    s.dropModemFrame(ModemDrop::ServerNotTaking);
    in(s.server, 9);
    for (int i = 0; i < 5; ++i)
        s.server.countRelayed(20);
    s.dropServerFrame(ServerDrop::NoPort);
    for (int i = 0; i < 3; ++i)
        s.dropServerFrame(ServerDrop::Shutdown);
    s.logins = 6;
    s.disconnections = 13;
    s.portOutages = 7;
    return s;
}

// Holds the three characters the text format escapes in a label value: a double quote, a backslash
// and a newline.
const QString kVersion = QStringLiteral("2.6.2 \"rc\" C:\\build\nsecond line");

struct Expected
{
    const char *name;
    QList<std::pair<QString, QString>> labels;
    // A double because the start time has a fraction; the counts and the 0 or 1 states fit it
    // exactly.
    double value;
};

QList<std::pair<QString, QString>> dropped(const char *direction, const char *reason)
{
    return {{QStringLiteral("direction"), QString::fromLatin1(direction)},
            {QStringLiteral("reason"), QString::fromLatin1(reason)}};
}

QList<std::pair<QString, QString>> direction(const char *value)
{
    return {{QStringLiteral("direction"), QString::fromLatin1(value)}};
}

TEST(MetricsExposition, EverySampleHoldsItsCountAndNothingElseIsThere)
{
    // The first two flags become the logged-in and port-open gauges, 1 and 0 here. They differ, so
    // swapping them would show. The start time goes in as milliseconds and comes out as seconds:
    // 1766047151250 becomes 1766047151.25.
    const MetricsState state{true, false, 1766047151250, kVersion};
    const metrics::Exposition parsed = metrics::parseExposition(metricsExposition(knownCounts(), state));
    ASSERT_TRUE(parsed.errors.isEmpty()) << parsed.errors.join(u'\n').toStdString();

    // Reasons that were never counted are listed too, with 0: a missing sample fails just as a
    // wrong one does. A new drop reason needs its own row here.
    const Expected table[] = {
        {"wavepost_frames_received_total", direction("modem"), 11},
        {"wavepost_frames_received_total", direction("server"), 9},
        {"wavepost_frames_relayed_total", direction("modem"), 4},
        {"wavepost_frames_relayed_total", direction("server"), 5},
        {"wavepost_frames_dropped_total", dropped("modem", "bad_crc"), 3},
        {"wavepost_frames_dropped_total", dropped("modem", "too_short"), 0},
        {"wavepost_frames_dropped_total", dropped("modem", "too_long"), 0},
        {"wavepost_frames_dropped_total", dropped("modem", "other_network"), 2},
        {"wavepost_frames_dropped_total", dropped("modem", "not_logged_in"), 0},
        {"wavepost_frames_dropped_total", dropped("modem", "server_not_taking"), 1},
        {"wavepost_frames_dropped_total", dropped("modem", "connection_ended"), 1},
        {"wavepost_frames_dropped_total", dropped("server", "bad_crc"), 0},
        {"wavepost_frames_dropped_total", dropped("server", "too_short"), 0},
        {"wavepost_frames_dropped_total", dropped("server", "too_long"), 0},
        {"wavepost_frames_dropped_total", dropped("server", "modem_not_taking"), 0},
        {"wavepost_frames_dropped_total", dropped("server", "no_port"), 1},
        {"wavepost_frames_dropped_total", dropped("server", "port_lost"), 0},
        {"wavepost_frames_dropped_total", dropped("server", "restart"), 0},
        {"wavepost_frames_dropped_total", dropped("server", "shutdown"), 3},
        {"wavepost_logins_total", {}, 6},
        {"wavepost_disconnections_total", {}, 13},
        {"wavepost_port_outages_total", {}, 7},
        {"wavepost_server_logged_in", {}, 1},
        {"wavepost_port_open", {}, 0},
        {"wavepost_start_time_seconds", {}, 1766047151.25},
        {"wavepost_build_info", {{QStringLiteral("version"), kVersion}}, 1},
    };
    QStringList expectedKeys;
    for (const Expected &row : table) {
        const QString key = sampleKey(QString::fromLatin1(row.name), row.labels);
        expectedKeys << key;
        const std::optional<double> value = parsed.value(key);
        // Must stop the test when the sample is missing, because the next line dereferences the
        // optional.
        ASSERT_TRUE(value.has_value()) << "missing: " << key.toStdString();
        EXPECT_DOUBLE_EQ(*value, row.value) << key.toStdString();
        const QString family = QString::fromLatin1(row.name);
        // The type follows from the name: a family ending in _total is a counter, any other a
        // gauge, wavepost_build_info included.
        const QString type = family.endsWith(QLatin1String("_total")) ? QStringLiteral("counter") : QStringLiteral("gauge");
        EXPECT_EQ(parsed.types.value(family), type) << family.toStdString();
        EXPECT_FALSE(parsed.helps.value(family).isEmpty()) << family.toStdString() << " has no HELP";
    }
    expectedKeys.sort();
    // Catches samples the table doesn't know, which the loop can't see. The lists are compared
    // position by position, so the expected keys are sorted first.
    EXPECT_EQ(QStringList(parsed.samples.keys()), expectedKeys);
}

TEST(MetricsExposition, LabelValuesAreEscapedAsTheFormatSays)
{
    const QByteArray text = metricsExposition(RelayStatistics{}, MetricsState{false, true, 0, kVersion});
    // The newline at each end of the pattern ties it to one whole line. In the text the quote
    // reads as backslash and quote, the backslash is doubled, and the line break becomes a
    // backslash and the letter n, so the sample stays on one line.
    EXPECT_TRUE(text.contains("\nwavepost_build_info{version=\"2.6.2 \\\"rc\\\" C:\\\\build\\nsecond line\"} 1\n"))
        << text.toStdString();
    // Zero milliseconds still print with three decimals.
    EXPECT_TRUE(text.contains("\nwavepost_start_time_seconds 0.000\n")) << text.toStdString();
}

} // namespace
