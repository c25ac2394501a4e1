/*
 * Puts the relay's counts and link state into plain sentences for a person to read.
 * statisticsSummary() gathers five lines, each built by its own function from the statistics or
 * the link state passed in. Numbers go through groupedNumber(), and counted() adds the singular or
 * plural noun. Nothing is stored between calls, so each summary shows the counts as they stand
 * when it is made.
 */
#include "core/statistics_summary.h"

#include <QStringList>

namespace wavepost {
namespace {

// "1 login", "2 logins".
QString counted(qint64 count, const QString &one, const QString &many)
{
    // Only exactly 1 takes the singular, so zero reads "0 logins".
    return groupedNumber(count) + QLatin1Char(' ') + (count == 1 ? one : many);
}

// Both directions share this wording; Reason picks the reasonLabel() overload and has to match the
// ledger passed in.
template <typename Reason>
QString framesSummary(const QString &title, const QString &sentTo, const FrameLedger &ledger)
{
    QString text = title + QStringLiteral(": ") + groupedNumber(ledger.in()) + QStringLiteral(" received, ")
                   + groupedNumber(ledger.relayed()) + QStringLiteral(" sent to ") + sentTo + QStringLiteral(", ")
                   + groupedNumber(ledger.dropped()) + QStringLiteral(" dropped");
    QStringList reasons;
    // Stops at the shorter of the ledger's reasons and the enum's: past the first, dropped() would
    // throw, and past the second there is no label.
    for (int reason = 0; reason < ledger.reasonCount() && reason < int(Reason::Count); ++reason) {
        // A zero count is false here, so reasons that never occurred are left out. If none remain,
        // the line ends at "dropped" with no colon after it.
        if (const qint64 count = ledger.dropped(reason))
            reasons << groupedNumber(count) + QLatin1Char(' ') + reasonLabel(Reason(reason));
    }
    if (!reasons.isEmpty())
        text += QStringLiteral(": ") + reasons.join(QStringLiteral(", "));
    return text;
}

} // namespace

QString groupedNumber(qint64 value)
{
    // By hand rather than through QLocale: the same separator whatever the user's locale, like the labels.
    QString text = QString::number(value);
    const qsizetype firstDigit = value < 0 ? 1 : 0;
    // Working from the right keeps the positions still to come valid after an insert. For 1234567
    // the commas go in at 4 and then at 1, giving 1,234,567. For -123 the first position is 1,
    // which equals firstDigit, so no comma lands behind the minus sign.
    for (qsizetype at = text.size() - 3; at > firstDigit; at -= 3)
        text.insert(at, QLatin1Char(','));
    return text;
}

// Wording for display only, kept apart from reasonName(), whose strings are read by scripts and
// metrics; it can change without affecting them.
QString reasonLabel(ModemDrop reason)
{
    switch (reason) {
    case ModemDrop::BadCrc: return QStringLiteral("bad CRC");
    case ModemDrop::TooShort: return QStringLiteral("too short");
    case ModemDrop::TooLong: return QStringLiteral("too long");
    case ModemDrop::OtherNetwork: return QStringLiteral("other network");
    case ModemDrop::NotLoggedIn: return QStringLiteral("not logged in");
    case ModemDrop::ServerNotTaking: return QStringLiteral("Nexora not reading");
    case ModemDrop::ConnectionEnded: return QStringLiteral("connection ended");
    // No default here, so that the compiler can point out a reason added without a label. Count
    // itself, or a value outside the enum, falls through to "unknown".
    case ModemDrop::Count: break;
    }
    return QStringLiteral("unknown");
}

QString reasonLabel(ServerDrop reason)
{
    switch (reason) {
    case ServerDrop::BadCrc: return QStringLiteral("bad CRC");
    case ServerDrop::TooShort: return QStringLiteral("too short");
    case ServerDrop::TooLong: return QStringLiteral("too long");
    case ServerDrop::ModemNotTaking: return QStringLiteral("modem not reading");
    case ServerDrop::NoPort: return QStringLiteral("port closed");
    case ServerDrop::PortLost: return QStringLiteral("port lost");
    case ServerDrop::Restart: return QStringLiteral("restart");
    case ServerDrop::Shutdown: return QStringLiteral("shutdown");
    case ServerDrop::Count: break;
    }
    return QStringLiteral("unknown");
}

QString modemFramesSummary(const FrameLedger &modem)
{
    return framesSummary<ModemDrop>(QStringLiteral("Radio frames from the modem"), QStringLiteral("Nexora"), modem);
}

QString serverFramesSummary(const FrameLedger &server)
{
    return framesSummary<ServerDrop>(QStringLiteral("Frames from Nexora to the modem"), QStringLiteral("the modem"),
                                     server);
}

QString connectionsSummary(const RelayStatistics &statistics)
{
    return QStringLiteral("Connections: ")
           + counted(statistics.logins, QStringLiteral("login"), QStringLiteral("logins")) + QStringLiteral(", ")
           + counted(statistics.disconnections, QStringLiteral("disconnection"), QStringLiteral("disconnections"))
           + QStringLiteral(", ")
           + counted(statistics.portOutages, QStringLiteral("port outage"), QStringLiteral("port outages"));
}

QString uptimeText(qint64 seconds)
{
    // Negative input counts as zero. Each division drops the remainder: 360000 seconds are 6000
    // minutes, 100 hours and 4 days, shown as "4 days, 4 hours" since 100 % 24 is 4.
    const qint64 minutes = qMax<qint64>(seconds, 0) / 60;
    const qint64 hours = minutes / 60;
    const qint64 days = hours / 24;
    // Largest unit first, and the first one above zero decides the form. Hours accompany days even
    // when they are 0, while 90 minutes read as just "1 hour".
    if (days > 0)
        return counted(days, QStringLiteral("day"), QStringLiteral("days")) + QStringLiteral(", ")
               + counted(hours % 24, QStringLiteral("hour"), QStringLiteral("hours"));
    if (hours > 0)
        return counted(hours, QStringLiteral("hour"), QStringLiteral("hours"));
    if (minutes > 0)
        return counted(minutes, QStringLiteral("minute"), QStringLiteral("minutes"));
    return QStringLiteral("less than a minute");
}

QString linkStateText(LinkState state)
{
    // The two flags are independent, so all four combinations can appear.
    return (state.loggedIn ? QStringLiteral("Logged in to Nexora") : QStringLiteral("Not logged in to Nexora"))
           + (state.portOpen ? QStringLiteral(", serial port open") : QStringLiteral(", serial port out"));
}

StatisticsSummary statisticsSummary(const RelayStatistics &statistics, LinkState link)
{
    // Filled by position, and every field is a QString: swapping two lines here, or two fields in
    // the struct, still compiles but shows text in the wrong place.
    return {
        modemFramesSummary(statistics.modem),
        serverFramesSummary(statistics.server),
        connectionsSummary(statistics),
        QStringLiteral("Running for ") + uptimeText(statistics.uptimeSeconds()),
        linkStateText(link),
    };
}

} // namespace wavepost
