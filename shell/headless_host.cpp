#include "shell/headless_host.h"

#include "core/status_panels.h"
#include "radio/link_counter.h"
#include "shell/stdout_log.h"


namespace wavepost {

HeadlessHost::HeadlessHost(SerialPort &serialPort, TcpSocket &socket)
    : m_port(serialPort)
    , m_socket(socket)
    , m_log([this](const QString &text) { addLogLine(text); })
    , m_serialLink(serialPort, *this,
                   [this](const QByteArray &origString, const QByteArray &stream) {
                       m_filter.parse(origString, stream);
                   },
                   AppSettings)
    , m_filter(socket, *this, AppSettings)
    , m_serverLink(socket, serialPort, m_serialLink, *this, timers.supervisor, AppSettings)
{
    timers.drive(m_serialLink, m_serverLink);
}

HeadlessHost::~HeadlessHost()
{
    timers.stop();
    // The components outlive the host: nothing of theirs may call into it any more.
    m_socket.setEvents({});
    m_port.setOnLost({});
}

void HeadlessHost::load()
{
    if (!m_shutDown && !timers.serialPoll.isActive())
        timers.serialPoll.start();
}

void HeadlessHost::init()
{
    const QString label = QStringLiteral("init");
    bool connected = false;
    guard(m_log, label, [&] { connected = m_socket.state() == TcpSocket::Connected; });
    if (connected) {
        guard(m_log, label, [&] { m_socket.close(); });
        guard(m_log, label, [&] { addLogLine(QStringLiteral("<DISCONNECT> Nexora")); });
        guard(m_log, label, [&] { setPanelText(kNetPanel, kNotConnected); });
    }
    guard(m_log, label, [&] { setLinkCounter(m_socket, 0); });
    guard(m_log, label, [&] { checkBackground(); });
    guard(m_log, label, [&] { timers.restartSupervision(); });
    guard(m_log, label, [&] { m_serialLink.tryPort(); });
}

void HeadlessHost::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    timers.stop();
    m_serialLink.stopRetrying();
    const QString label = QStringLiteral("unload");
    guard(m_log, label, [&] {
        if (m_socket.state() != TcpSocket::Closed)
            m_socket.close();
    });
    guard(m_log, label, [&] {
        if (m_port.portOpen())
            m_port.setPortOpen(false);
    });
}

void HeadlessHost::addLogLine(const QString &text)
{
    // As in the window, the log never reports its own failures.
    attempt([&] { StdoutLog::post(m_stamp.now() + text); });
}

void HeadlessHost::setPanelText(const QString &key, const QString &text)
{
    m_panels.insert(key, text);
}

} // namespace wavepost
