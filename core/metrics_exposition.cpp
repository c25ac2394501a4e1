/*
 * Renders the relay's counts and link state as one block of Prometheus text. metricsExposition()
 * writes through a local Exposition, which appends to a single string and remembers the metric
 * name last announced, so family() must come before the samples that belong to it. Drop counts are
 * written by a template that walks a direction's reason enum, and the finished text leaves as
 * UTF-8.
 */
#include "core/metrics_exposition.h"

#include <QStringList>

#include <utility>

namespace wavepost {

namespace {

class Exposition
{
public:
    // Writes the HELP and TYPE lines and makes this name the current one for the samples that
    // follow. The help text goes in unescaped, so it has to stay on one line.
    void family(const char *name, const char *type, const char *help)
    {
        m_name = QString::fromLatin1(name);
        m_text += QStringLiteral("# HELP %1 %2\n# TYPE %1 %3\n").arg(m_name, QString::fromLatin1(help),
                                                                    QString::fromLatin1(type));
    }

    // One sample of the current family; labels as name/value pairs.
    void sample(const QList<std::pair<const char *, QString>> &labels, const QString &value)
    {
        m_text += m_name;
        // Without labels the braces are left out altogether, giving a name, a space and the value,
        // as for the login count.
        if (!labels.isEmpty()) {
            QStringList pairs;
            for (const auto &[label, labelValue] : labels)
                pairs << QString::fromLatin1(label) + QStringLiteral("=\"") + escapedLabelValue(labelValue) + u'"';
            m_text += u'{' + pairs.join(u',') + u'}';
        }
        m_text += u' ' + value + u'\n';
    }
    void sample(const QList<std::pair<const char *, QString>> &labels, qint64 value)
    {
        sample(labels, QString::number(value));
    }

    QByteArray text() const { return m_text.toUtf8(); }

private:
    QString m_name;
    QString m_text;
};

const QString kModem = QStringLiteral("modem");
const QString kServer = QStringLiteral("server");

// The enum type sets both the loop's end and the reason names, so it must be the one the ledger
// was sized for; an index past the ledger's reasons makes dropped() throw. Zero counts are written
// too, which keeps each series present from the first scrape.
template <typename Reason>
void droppedSamples(Exposition &out, const QString &direction, const FrameLedger &ledger)
{
    for (int reason = 0; reason < int(Reason::Count); ++reason)
        out.sample({{"direction", direction}, {"reason", reasonName(Reason(reason))}}, ledger.dropped(reason));
}

} // namespace

QString escapedLabelValue(const QString &value)
{
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        // One pass over the input, so a backslash added here is never escaped a second time. A
        // value of three characters, a, double quote, b, comes out as four, with a backslash
        // before the quote.
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'"')
            escaped += QStringLiteral("\\\"");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else
            escaped += c;
    }
    return escaped;
}

QByteArray metricsExposition(const RelayStatistics &statistics, const MetricsState &state)
{
    Exposition out;
    out.family("wavepost_frames_received_total", "counter",
               "Data frames that came in: direction modem from the radio modem, server from Nexora.");
    out.sample({{"direction", kModem}}, statistics.modem.in());
    out.sample({{"direction", kServer}}, statistics.server.in());

    out.family("wavepost_frames_relayed_total", "counter",
               "Data frames handed on: direction modem to Nexora, server to the radio modem.");
    out.sample({{"direction", kModem}}, statistics.modem.relayed());
    out.sample({{"direction", kServer}}, statistics.server.relayed());

    out.family("wavepost_frames_dropped_total", "counter",
               "Data frames that came in and were not relayed, by direction and reason.");
    droppedSamples<ModemDrop>(out, kModem, statistics.modem);
    droppedSamples<ServerDrop>(out, kServer, statistics.server);

    out.family("wavepost_logins_total", "counter", "Logins Nexora accepted.");
    out.sample({}, statistics.logins);
    out.family("wavepost_disconnections_total", "counter",
               "Connections to Nexora that stood and ended, apart from the relay's own stop.");
    out.sample({}, statistics.disconnections);
    out.family("wavepost_port_outages_total", "counter",
               "Times the serial port went out: an opening that failed, or an open port lost.");
    out.sample({}, statistics.portOutages);

    out.family("wavepost_server_logged_in", "gauge", "1 while logged in to Nexora, else 0.");
    out.sample({}, state.serverLoggedIn ? 1 : 0);
    out.family("wavepost_port_open", "gauge", "1 while the serial port is open, else 0.");
    out.sample({}, state.portOpen ? 1 : 0);
    out.family("wavepost_start_time_seconds", "gauge", "When the relay started counting, in seconds since 1970.");
    // Milliseconds become seconds with three decimals, so 1500 gives 1.500. The fixed format 'f'
    // matters: a number this large would otherwise turn to exponent form and lose digits.
    out.sample({}, QString::number(double(state.startTimeMs) / 1000.0, 'f', 3));
    out.family("wavepost_build_info", "gauge", "Always 1; the label names the program's version.");
    // The version travels as a label because a sample's value can only be a number; the constant 1
    // just carries it.
    out.sample({{"version", state.version}}, 1);
    return out.text();
}

} // namespace wavepost
