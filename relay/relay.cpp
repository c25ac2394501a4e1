#include "relay/relay.h"

#include "core/guard.h"
#include "core/status_panels.h"

namespace wavepost {

Relay::Relay(SerialPort &serialPort, TcpSocket &socket, LinkView &view, const AppSettingsRecord &settings)
    : m_serialPort(serialPort)
    , m_socket(socket)
    , m_view(view)
    , m_serialLink(serialPort, view, m_statistics,
                   [this](const QByteArray &rawFrame, const QByteArray &decoded) {
                       m_frameFilter.filterAndForward(rawFrame, decoded);
                   },
                   settings)
    , m_frameFilter(socket, view, m_statistics, [this] { return m_serverLink.takesRadioFrames(); }, settings)
    , m_serverLink(socket, serialPort, m_serialLink, view, m_statistics, m_timers.supervisor, settings)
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
}

void Relay::logStatistics()
{
    m_view.addLogLine(statisticsLine(m_statistics));
}

void Relay::restart()
{
    const QString label = QStringLiteral("init");
    const LogFn log = m_view.log();
    // What the modem sent since the last poll goes out on the connection it came for, before the restart
    // closes it and reopens the port.
    m_serialLink.pollSerial();
    const qint64 restartDropsBefore = m_statistics.server.dropped(int(ServerDrop::Restart));
    bool connected = false;
    guard(log, label, [&] { connected = m_socket.state() == TcpSocket::Connected; });
    // What the server sent and was not read yet is not meant for a port opened with other settings.
    if (connected)
        m_serverLink.dropUnread(ServerDrop::Restart);
    // The links' new state comes first: a line logged below may open a modal box, and the timer and socket
    // handlers that run inside it must already find the links restarted.
    m_serverLink.restartSession();
    m_view.showLinkHealth();
    m_timers.restartSupervision();
    if (connected) {
        guard(log, label, [&] { m_socket.close(); });
        const qint64 lost = m_serverLink.connectionClosed(true);
        m_view.setPanelText(kNetPanel, kNotConnected);
        m_view.addLogLine(QStringLiteral("<DISCONNECT> Nexora"));
        m_serverLink.logRadioFramesLost(lost);
    }
    guard(log, label, [&] { m_serialLink.tryPort(); });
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
    m_serialLink.stopRetrying();
    // The last poll: what the modem sent since the one before goes out (or is counted) before the
    // connection closes.
    m_serialLink.pollSerial();
    const QString label = QStringLiteral("unload");
    const LogFn log = m_view.log();
    // What the server sent and was not read yet ends here too: counted, not relayed to a port that closes.
    bool connected = false;
    attempt([&] { connected = m_socket.state() == TcpSocket::Connected; });
    if (connected)
        m_serverLink.dropUnread(ServerDrop::Shutdown);
    guard(log, label, [&] {
        if (m_socket.state() != TcpSocket::Closed)
            m_socket.close();
    });
    // The program's own end is no disconnection; what the socket and the port still held is counted.
    m_serverLink.connectionClosed(false);
    guard(log, label, [&] {
        if (m_serialPort.portOpen())
            m_serialPort.setPortOpen(false);
    });
    m_serialLink.settleServerFrames(ServerDrop::Shutdown);
    logStatistics();
}

} // namespace wavepost
