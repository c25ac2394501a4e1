#include "relay/relay.h"

#include "core/guard.h"
#include "core/status_panels.h"

namespace wavepost {

Relay::Relay(SerialPort &serialPort, TcpSocket &socket, LinkView &view, const AppSettingsRecord &settings)
    : m_serialPort(serialPort)
    , m_socket(socket)
    , m_view(view)
    , m_serialLink(serialPort, view,
                   [this](const QByteArray &rawFrame, const QByteArray &decoded) {
                       m_frameFilter.filterAndForward(rawFrame, decoded);
                   },
                   settings)
    , m_frameFilter(socket, view, [this] { return m_serverLink.takesRadioFrames(); }, settings)
    , m_serverLink(socket, serialPort, m_serialLink, view, m_timers.supervisor, settings)
{
    m_timers.drive(m_serialLink, m_serverLink);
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
    if (!m_stopped && !m_timers.serialPoll.isActive())
        m_timers.serialPoll.start();
}

void Relay::restart()
{
    const QString label = QStringLiteral("init");
    const LogFn log = m_view.log();
    bool connected = false;
    guard(log, label, [&] { connected = m_socket.state() == TcpSocket::Connected; });
    // The links' new state comes first: a line logged below may open a modal box, and the timer and socket
    // handlers that run inside it must already find the links restarted.
    m_serverLink.restartSession();
    m_view.showLinkHealth();
    m_timers.restartSupervision();
    if (connected) {
        guard(log, label, [&] { m_socket.close(); });
        m_view.setPanelText(kNetPanel, kNotConnected);
        m_view.addLogLine(QStringLiteral("<DISCONNECT> Nexora"));
    }
    guard(log, label, [&] { m_serialLink.tryPort(); });
}

void Relay::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    // Stopped before the components close: a line their failure logs may open a modal box, whose nested
    // loop must neither poll nor reconnect the links being closed.
    m_timers.stop();
    m_serialLink.stopRetrying();
    const QString label = QStringLiteral("unload");
    const LogFn log = m_view.log();
    guard(log, label, [&] {
        if (m_socket.state() != TcpSocket::Closed)
            m_socket.close();
    });
    guard(log, label, [&] {
        if (m_serialPort.portOpen())
            m_serialPort.setPortOpen(false);
    });
}

} // namespace wavepost
