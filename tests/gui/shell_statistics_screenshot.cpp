// Not a test: draws the statistics box with known counts in an offscreen window and saves it as a PNG,
// for the documentation's screenshot.
//   shell_statistics_screenshot docs/statistics-box.png
#include "core/statistics_summary.h"
#include "core/traffic_history.h"
#include "shell/statistics_box.h"

#include <QApplication>
#include <QLabel>
#include <QPixmap>

#include <cmath>
#include <cstdio>

using namespace wavepost;

namespace {

// An hour of a site's traffic: a daily swing, a burst of interference half an hour ago, Nexora quieter.
void runAnHour(RelayStatistics &statistics, TrafficHistory &traffic)
{
    for (int minute = 0; minute < TrafficHistory::kMinutes; ++minute) {
        const int fromModem = 18 + int(8 * std::sin(minute / 9.0)) + (minute * 7) % 5;
        const int badCrc = (minute >= 28 && minute <= 31) ? 3 + minute % 3 : (minute % 17 == 0 ? 1 : 0);
        for (int i = 0; i < fromModem; ++i)
            statistics.modem.countIn();
        for (int i = 0; i < fromModem - badCrc; ++i)
            statistics.modem.countRelayed(14);
        for (int i = 0; i < badCrc; ++i)
            statistics.dropModemFrame(ModemDrop::BadCrc);
        const int fromServer = 6 + (minute * 5) % 4;
        for (int i = 0; i < fromServer; ++i)
            statistics.server.countIn();
        for (int i = 0; i < fromServer - (minute == 44 ? 1 : 0); ++i)
            statistics.server.countRelayed(11);
        if (minute == 44)
            statistics.dropServerFrame(ServerDrop::ModemNotTaking);
        traffic.sample(statistics);
    }
    statistics.dropModemFrame(ModemDrop::OtherNetwork);
    statistics.modem.countIn();
    statistics.logins = 3;
    statistics.disconnections = 2;
    statistics.portOutages = 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: shell_statistics_screenshot <file.png>\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    RelayStatistics statistics;
    TrafficHistory traffic;
    runAnHour(statistics, traffic);
    StatisticsBox box(statistics, traffic, [] { return LinkState{true, true}; });
    box.show();
    // A relay that has run for days: the counts are this run's, the uptime is told.
    box.uptimeLabel->setText(QStringLiteral("Running for ") + uptimeText(3 * 86400 + 4 * 3600 + 17 * 60));
    QApplication::processEvents();

    const QString path = QString::fromLocal8Bit(argv[1]);
    if (!box.grab().save(path)) {
        std::fprintf(stderr, "could not save the box into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
