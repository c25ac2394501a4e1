#include "shell/headless_host.h"

#include "core/restart_timer.h"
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
    , m_serverLink(socket, serialPort, m_serialLink, *this, supervisorTimer, AppSettings)
{
    serialPollTimer.setInterval(SerialLink::kPollMs);
    supervisorTimer.setInterval(ServerLink::kSuperviseMs);
    troubleTimer.setInterval(ServerLink::kTroubleTickMs);
    QObject::connect(&serialPollTimer, &QTimer::timeout, shielded([this] { m_serialLink.pollSerial(); }));
    QObject::connect(&supervisorTimer, &QTimer::timeout, shielded([this] { m_serverLink.superviseConnection(); }));
    QObject::connect(&troubleTimer, &QTimer::timeout, shielded([this] { m_serverLink.checkConnectionTrouble(); }));
}

HeadlessHost::~HeadlessHost()
{
    serialPollTimer.stop();
    supervisorTimer.stop();
    troubleTimer.stop();
    // The components outlive the host: nothing of theirs may call into it any more.
    m_socket.setEvents({});
    m_port.setOnLost({});
}

void HeadlessHost::load()
{
    if (!m_shutDown && !serialPollTimer.isActive())
        serialPollTimer.start();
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
    guard(m_log, label, [&] { restartTimer(supervisorTimer, 1); });
    guard(m_log, label, [&] {
        if (!troubleTimer.isActive())
            troubleTimer.start();
    });
    guard(m_log, label, [&] { m_serialLink.tryPort(); });
}

void HeadlessHost::shutdown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    serialPollTimer.stop();
    supervisorTimer.stop();
    troubleTimer.stop();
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
