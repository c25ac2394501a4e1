#include "relay/relay.h"

#include "core/guard.h"
#include "core/metrics_exposition.h"
#include "core/status_panels.h"
#include "wavepost_version.h"

#include <QDateTime>

namespace wavepost {

Relay::Relay(SerialPort &serialPort, TcpSocket &socket, LinkView &view, const AppSettingsRecord &settings)
    : m_settings(settings)
    , m_serialPort(serialPort)
    , m_socket(socket)
    , m_view(view)
    , m_serialLink(serialPort, view, m_statistics,
                   [this](const QByteArray &rawFrame, const QByteArray &decoded) {
                       m_frameFilter.filterAndForward(rawFrame, decoded);
                   },
                   settings)
    , m_frameFilter(view, m_statistics, [this](const QByteArray &rawFrame) { m_serverLink.forwardRadioFrame(rawFrame); },
                    settings)
    , m_serverLink(socket, serialPort, m_serialLink, view, m_statistics, m_timers.supervisor, settings)
    , m_startTimeMs(QDateTime::currentMSecsSinceEpoch() - m_statistics.running.elapsed())
    , m_metricsFile([this] { return metricsText(); }, [this](const QString &line) { m_view.addLogLine(line); })
{
    m_timers.drive(m_serialLink, m_serverLink);
    m_statisticsTimer.setInterval(kStatisticsIntervalMs);
    QObject::connect(&m_statisticsTimer, &QTimer::timeout, [this] { logStatistics(); });
}

Relay::~Relay()
{
    m_timers.stop();
    // The components outlive the relay: nothing of theirs may call into it any more.
    m_socket.setEvents({});
    m_serialPort.setOnLost({});
}

void Relay::start()
{
    if (m_stopped || m_timers.serialPoll.isActive())
        return;
    m_timers.serialPoll.start();
    m_statisticsTimer.start();
    followMetricsFolder();
}

void Relay::followMetricsFolder()
{
    // The serial poll runs from the start to the stop, and only then.
    if (!m_timers.serialPoll.isActive())
        return;
    m_metricsFile.setFolder(pathFromSetting(m_settings.metricsFolder));
}

bool Relay::takesRadioFrames() const noexcept
{
    bool taking = false;
    attempt([&] { taking = m_serverLink.takesRadioFrames(); });
    return taking;
}

QByteArray Relay::metricsText() const
{
    // A stopped relay holds neither link, whatever the session and the port last were.
    const MetricsState state{!m_stopped && takesRadioFrames(), !m_stopped && !portFailed(), m_startTimeMs,
                             QStringLiteral("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision)};
    return metricsExposition(m_statistics, state);
}

void Relay::logStatistics()
{
    m_view.addLogLine(statisticsLine(m_statistics));
}

void Relay::restart(bool serverLink, bool port)
{
    // A stopped relay stays stopped: nothing may reopen the port or reconnect during the end.
    if (m_stopped)
        return;
    // What the modem sent since the last poll goes out on the connection it came for, before the restart
    // ends it or reopens the port.
    m_serialLink.pollSerial();
    const qint64 restartDropsBefore = m_statistics.server.dropped(int(ServerDrop::Restart));
    if (serverLink) {
        // The trouble count runs from here on; the server link's end sets the supervisor's next tick before
        // it logs, so that the handlers a modal box runs find both links restarted.
        m_timers.startTroubleCount();
        m_serverLink.restart();
    }
    if (port)
        guard(m_view.log(), QStringLiteral("init"), [&] { m_serialLink.tryPort(); });
    const qint64 dropped = m_statistics.server.dropped(int(ServerDrop::Restart)) - restartDropsBefore;
    if (dropped > 0)
        m_view.addLogLine(QStringLiteral("<WARNING> Dropped %1 frame(s) from Nexora: the links restarted").arg(dropped));
}

void Relay::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    // Stopped before the components close: a line their failure logs may open a modal box, whose nested
    // loop must neither poll nor reconnect the links being closed.
    m_timers.stop();
    m_statisticsTimer.stop();
    // For good: a loss that the last poll finds is logged, but schedules no retry.
    m_serialLink.stopRetrying();
    // The last poll: what the modem sent since the one before goes out (or is counted) before the
    // connection closes.
    m_serialLink.pollSerial();
    // What the server sent and was not read yet ends here too: counted, not relayed to a port that closes.
    m_serverLink.stop();
    guard(m_view.log(), QStringLiteral("unload"), [&] {
        if (m_serialPort.portOpen())
            m_serialPort.setPortOpen(false);
    });
    m_serialLink.settleServerFrames(ServerDrop::Shutdown);
    logStatistics();
    // The final counts, the same as the line's.
    m_metricsFile.stop();
}

} // namespace wavepost
