/*
 * Flattens the relay's counts into an ordered list of names and values, and joins that list into
 * one line of text. Both directions go through the same template, which takes the reason enum as
 * its parameter, and the totals for logins, disconnections, outages and uptime follow.
 * statisticsLine() adds no counts of its own, so a new entry in statisticsEntries() reaches the
 * line by itself.
 */
#include "core/relay_statistics.h"

#include <QStringList>

namespace wavepost {

// These strings end up in the statistics line and as metric label values, so renaming one breaks
// whatever reads them. They hold no space or equals sign, which the line uses as separators.
QString reasonName(ModemDrop reason)
{
    switch (reason) {
    case ModemDrop::BadCrc: return QStringLiteral("bad_crc");
    case ModemDrop::TooShort: return QStringLiteral("too_short");
    case ModemDrop::TooLong: return QStringLiteral("too_long");
    case ModemDrop::OtherNetwork: return QStringLiteral("other_network");
    case ModemDrop::NotLoggedIn: return QStringLiteral("not_logged_in");
    case ModemDrop::ServerNotTaking: return QStringLiteral("server_not_taking");
    case ModemDrop::ConnectionEnded: return QStringLiteral("connection_ended");
    // Count is a bound, not a reason. Listing it instead of a default lets the compiler warn when
    // a new reason has no name here.
    case ModemDrop::Count: break;
    }
    return QStringLiteral("unknown");
}

QString reasonName(ServerDrop reason)
{
    switch (reason) {
    case ServerDrop::BadCrc: return QStringLiteral("bad_crc");
    case ServerDrop::TooShort: return QStringLiteral("too_short");
    case ServerDrop::TooLong: return QStringLiteral("too_long");
    case ServerDrop::ModemNotTaking: return QStringLiteral("modem_not_taking");
    case ServerDrop::NoPort: return QStringLiteral("no_port");
    case ServerDrop::PortLost: return QStringLiteral("port_lost");
    case ServerDrop::Restart: return QStringLiteral("restart");
    case ServerDrop::Shutdown: return QStringLiteral("shutdown");
    case ServerDrop::Count: break;
    }
    return QStringLiteral("unknown");
}

namespace {

// Reason cannot be deduced from the arguments, so the caller names it and must pair it with the
// right ledger. Entries come out as modem.in, modem.relayed, modem.dropped, then one such as
// modem.dropped.bad_crc for each reason, zeros included.
template <typename Reason>
void appendDirection(QList<StatisticsEntry> &entries, const QString &direction, const FrameLedger &ledger)
{
    entries.append({direction + QStringLiteral(".in"), ledger.in()});
    entries.append({direction + QStringLiteral(".relayed"), ledger.relayed()});
    entries.append({direction + QStringLiteral(".dropped"), ledger.dropped()});
    for (int reason = 0; reason < int(Reason::Count); ++reason)
        entries.append({direction + QStringLiteral(".dropped.") + reasonName(Reason(reason)), ledger.dropped(reason)});
}

} // namespace

QList<StatisticsEntry> statisticsEntries(const RelayStatistics &statistics)
{
    QList<StatisticsEntry> entries;
    appendDirection<ModemDrop>(entries, QStringLiteral("modem"), statistics.modem);
    appendDirection<ServerDrop>(entries, QStringLiteral("server"), statistics.server);
    entries.append({QStringLiteral("logins"), statistics.logins});
    entries.append({QStringLiteral("disconnections"), statistics.disconnections});
    entries.append({QStringLiteral("port.outages"), statistics.portOutages});
    // Read from the running timer at this moment, so two calls may differ here even when no count
    // has moved.
    entries.append({QStringLiteral("uptime"), statistics.uptimeSeconds()});
    return entries;
}

QString statisticsLine(const RelayStatistics &statistics)
{
    QStringList fields;
    for (const StatisticsEntry &entry : statisticsEntries(statistics))
        fields.append(entry.name + QLatin1Char('=') + QString::number(entry.value));
    return QStringLiteral("<STATS> ") + fields.join(QLatin1Char(' '));
}

} // namespace wavepost
