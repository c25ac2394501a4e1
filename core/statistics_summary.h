#pragma once

#include "core/relay_statistics.h"

#include <QString>

namespace wavepost {

// The relay's counts as a person reads them: grouped, in plain words, numbers with thousands separators.
// The raw names stay in the statistics line; these are for the window.

// How the links stand at the moment of reading.
struct LinkState
{
    bool loggedIn = false;
    bool portOpen = false;
};

// 1234567 -> "1,234,567".
QString groupedNumber(qint64 value);

// The plain words for a reason ("bad CRC", "other network").
QString reasonLabel(ModemDrop reason);
QString reasonLabel(ServerDrop reason);

// "Radio frames from the modem: 1,234 received, 1,230 sent to Nexora, 4 dropped: 3 bad CRC, 1 other
// network"; only the reasons that count.
QString modemFramesSummary(const FrameLedger &modem);
// The same for the frames from Nexora to the modem.
QString serverFramesSummary(const FrameLedger &server);
// "Connections: 3 logins, 2 disconnections, 1 port outage".
QString connectionsSummary(const RelayStatistics &statistics);
// "3 days, 4 hours"; under a day, hours alone; under an hour, minutes.
QString uptimeText(qint64 seconds);
// "Logged in to Nexora, serial port open".
QString linkStateText(LinkState state);

// Every line the window shows, in its order.
struct StatisticsSummary
{
    QString modemFrames;
    QString serverFrames;
    QString connections;
    QString uptime;
    QString link;
};
StatisticsSummary statisticsSummary(const RelayStatistics &statistics, LinkState link);

} // namespace wavepost
