#include "server/server_link.h"

#include "config/settings.h"
#include "core/guard.h"
#include "core/restart_timer.h"
#include "core/status_panels.h"
#include "radio/serial_link.h"

#include "wavepost_version.h"

#include <QScopeGuard>

#include <optional>
#include <stdexcept>

namespace wavepost {

namespace {

const QString kTimerLabel = QStringLiteral("Connection Timer");
const QString kConnectLabel = QStringLiteral("connect");
const QString kArrivalLabel = QStringLiteral("DataArrival");

constexpr int kRetryMs = 30000;
constexpr int kRefusedMs = 60000;
constexpr int kAtOnceMs = 1;

const QString kUnreadable = QStringLiteral("<RX> Nexora ??");

} // namespace

ServerLink::ServerLink(TcpSocket &socket, SerialPort &serialPort, SerialLink &serialLink, LinkView &view,
                       RelayStatistics &statistics, QTimer &supervisorTimer, const AppSettingsRecord &settings)
    : m_socket(socket)
    , m_serialPort(serialPort)
    , m_serialLink(serialLink)
    , m_view(view)
    , m_statistics(statistics)
    , m_settings(settings)
    , m_supervisorTimer(supervisorTimer)
    , m_arrivalLog([this](const QString &line) {
        m_modemFlow.release(m_arrivalLog, kArrivalLabel);
        m_view.addLogLine(line);
    })
    , m_decoder([this](const FrameDecoder &decoder) { onServerFrame(decoder); })
    , m_modemFlow(serialPort, view, [this] { onServerDataArrival(0); })
{
    TcpSocket::Events events;
    events.onConnect = [this] { onServerConnected(); };
    events.onClose = [this] { onServerClosed(); };
    events.onDataArrival = [this](qint32 bytesTotal) { onServerDataArrival(bytesTotal); };
    events.onError = [this](qint16 number, const QString &description) { onServerError(number, description); };
    m_socket.setEvents(std::move(events));
    m_serialLink.setOnReopened([this] { serialPortReopened(); });
}

ServerLink::~ServerLink()
{
    m_serialLink.setOnReopened({});
    m_socket.setEvents({});
}

bool ServerLink::takesRadioFrames() const
{
    return m_session.isLoggedIn() && m_socket.state() == TcpSocket::Connected;
}

void ServerLink::superviseConnection()
{
    const LogFn log = m_view.log();

    qint16 state = TcpSocket::Closed;
    // Without the state there is nothing sound to do; the next tick looks again.
    if (!guard(log, kTimerLabel, [&] { state = m_socket.state(); }))
        return;

    if (state < TcpSocket::ConnectionPending || state > TcpSocket::Connected) {
        connectAttempt();
        return;
    }
    if (state != TcpSocket::Connected)
        return; // still connecting: the outcome comes as an event

    if (m_session.countTick()) {
        guard(log, kTimerLabel, [&] { m_socket.close(); });
        const qint64 lost = connectionClosed(true);
        m_view.showLinkHealth();
        m_view.setPanelText(kNetPanel, kNotConnected);
        m_supervisorTimer.setInterval(kRetryMs);
        m_view.addLogLine(QStringLiteral("<DISCONNECT> Nexora Timeout"));
        logRadioFramesLost(lost);
        return;
    }

    if (m_session.isLoggedIn())
        guard(log, kTimerLabel, [&] { sendKeepAlive(); });
    m_supervisorTimer.setInterval(kSuperviseMs);
}

void ServerLink::connectAttempt()
{
    m_view.addLogLine(QStringLiteral("Attempting to connect to Nexora [") + m_settings.serverAddress
                      + QStringLiteral("]..."));

    // One group: every step is tried, and the last failure is what the log line reports.
    std::optional<QString> lastFailure;
    const auto step = [&lastFailure](auto &&action) {
        if (auto failure = attempt(action))
            lastFailure = std::move(failure);
    };
    step([&] {
        if (m_socket.state() != TcpSocket::Closed)
            m_socket.close();
    });
    step([&] { m_socket.setRemoteHost(m_settings.serverAddress); });
    step([&] { m_socket.setRemotePort(m_settings.serverPort); });
    step([&] { m_socket.connect(); });
    // A connection that ended with an error was counted then; one still standing (a Closing state whose
    // event never came) is counted now.
    const qint64 lost = connectionClosed(true);
    m_session.restart();
    m_view.showLinkHealth();
    m_view.setPanelText(kNetPanel, kNotConnected);

    if (lastFailure) {
        m_supervisorTimer.setInterval(kRetryMs);
        m_view.addLogLine(QStringLiteral("Could not connect to Server (") + *lastFailure + QStringLiteral(")"));
    } else {
        m_supervisorTimer.setInterval(kSuperviseMs);
    }
    logRadioFramesLost(lost);
}

qint64 ServerLink::connectionClosed(bool counted)
{
    if (m_connectionStood && counted)
        ++m_statistics.disconnections;
    m_connectionStood = false;
    qint64 lost = 0;
    attempt([&] {
        lost = m_statistics.modem.settle(m_socket.bytesDiscarded(), m_socket.bytesToSend(),
                                         int(ModemDrop::ConnectionEnded));
    });
    return lost;
}

void ServerLink::logRadioFramesLost(qint64 frames)
{
    if (frames > 0)
        m_view.addLogLine(QStringLiteral("<WARNING> Dropped %1 radio frame(s): the connection to Nexora ended before they were sent")
                              .arg(frames));
}

void ServerLink::sendKeepAlive()
{
    // "B" tells the server that the radio side is down.
    const QByteArray payload = m_serialLink.portFailed() ? QByteArrayLiteral("B") : QByteArrayLiteral("A");
    m_socket.sendData(encodeFrame(payload));
}

void ServerLink::serialPortReopened()
{
    bool loggedIn = false;
    attempt([&] { loggedIn = takesRadioFrames(); });
    // Not logged in, the login's own keep-alive will say it.
    if (loggedIn)
        guard(m_view.log(), kTimerLabel, [&] { sendKeepAlive(); });
}

void ServerLink::onServerConnected()
{
    // The server needs the password itself, so it travels inside the frame as it is; it is never logged.
    guard(m_view.log(), kConnectLabel, [&] {
        const QByteArray payload = QByteArrayLiteral("S") + QByteArray::number(kVersionNumber)
                                   + QByteArrayLiteral(":") + m_settings.serverPassword.toLatin1();
        m_socket.sendData(encodeFrame(payload));
    });
    m_connectionStood = true;
    // The first tick of the new connection comes at once and counts the login wait from there.
    restartTimer(m_supervisorTimer, kAtOnceMs);
}

void ServerLink::onServerClosed()
{
    if (m_receiving) {
        // An arrival below on the stack (a modal box's loop) is still decoding: it reads on, then closes.
        m_closePending = true;
        return;
    }
    qint16 state = TcpSocket::Closing;
    attempt([&] { state = m_socket.state(); });
    qint64 lost = 0;
    if (state != TcpSocket::Closed) {
        // Everything the server sent before it closed goes to the modem first, in order.
        readFromServer(ReadAll);
        attempt([&] { m_socket.close(); });
        lost = connectionClosed(true);
        m_view.showLinkHealth();
    }
    m_view.setPanelText(kNetPanel, kNotConnected);
    restartTimer(m_supervisorTimer, kRetryMs);
    m_view.addLogLine(QStringLiteral("Nexora forced disconnection..."));
    logRadioFramesLost(lost);
}

void ServerLink::onServerError(qint16 number, const QString &description)
{
    if (number == TcpSocket::WouldBlock)
        return;

    // Nothing to close when the socket is closed already; the supervisor's interval then stands.
    qint16 state = TcpSocket::Error;
    attempt([&] { state = m_socket.state(); });
    qint64 lost = 0;
    if (state != TcpSocket::Closed) {
        // What the component had already taken from the system still goes to the modem; the rest is gone
        // with the connection.
        readFromServer(ReadAll);
        attempt([&] { m_socket.close(); });
        lost = connectionClosed(true);
        m_view.showLinkHealth();
        restartTimer(m_supervisorTimer, kRetryMs);
    }
    m_view.addLogLine(QStringLiteral("Nexora Connection Error (") + description + QStringLiteral(")"));
    logRadioFramesLost(lost);
}

void ServerLink::onServerDataArrival(qint32 bytesTotal)
{
    Q_UNUSED(bytesTotal); // everything waiting is read, whatever the event announced
    readFromServer(ReadPaced);
}

void ServerLink::readFromServer(ReadMode mode)
{
    if (m_receiving)
        return; // the handler below on the stack reads these bytes once its current frame is done

    const LogFn &log = m_arrivalLog;
    m_receiving = true;
    {
        const auto done = qScopeGuard([this] {
            m_modemFlow.release(m_arrivalLog, kArrivalLabel);
            m_receiving = false;
        });

        // Read until nothing is waiting: bytes that came during a nested event loop are taken in order here.
        for (;;) {
            // Paced, the modem's queue sets how much is read; a connection that ends is read to its end,
            // which is bounded by what the component holds.
            const qint64 room = mode == ReadAll ? -1 : m_modemFlow.room();
            if (room == 0)
                break; // the modem is behind; reading goes on once it has taken bytes
            QByteArray bytes;
            if (!guard(log, kArrivalLabel, [&] { bytes = m_socket.getData(room); }) || bytes.isEmpty())
                break;
            // The frames of this read are written to the modem together, once they are all decoded: one
            // write for the read instead of one per frame.
            m_modemFlow.hold();
            guard(log, kArrivalLabel, [&] { m_decoder.feed(bytes); });
            m_modemFlow.release(m_arrivalLog, kArrivalLabel);
        }
    }
    if (m_closePending) {
        m_closePending = false;
        onServerClosed();
    }
}

qint64 ServerLink::dropUnread(ServerDrop reason)
{
    if (m_receiving)
        return 0; // an arrival below on the stack reads them once its frame is done
    const qint64 before = m_statistics.server.dropped(int(reason));
    m_receiving = true;
    m_droppingUnread = true;
    m_unreadReason = reason;
    {
        const auto done = qScopeGuard([this] {
            m_droppingUnread = false;
            m_receiving = false;
        });
        for (;;) {
            QByteArray bytes;
            if (attempt([&] { bytes = m_socket.getData(); }) || bytes.isEmpty())
                break;
            attempt([&] { m_decoder.feed(bytes); });
        }
    }
    return m_statistics.server.dropped(int(reason)) - before;
}

void ServerLink::dropServerFrame(ServerDrop reason, const QString &line)
{
    m_statistics.dropServerFrame(reason);
    if (!line.isEmpty() && !m_droppingUnread)
        m_modemFlow.logLine(line);
}

void ServerLink::onServerFrame(const FrameDecoder &decoder)
{
    if (decoder.isOversized()) {
        dropServerFrame(ServerDrop::TooLong, kUnreadable);
        return;
    }
    const QByteArray &decoded = decoder.decodedFrame();
    if (decoded.isEmpty())
        return; // the empty frame between two END bytes
    if (decoded.size() < 3) {
        dropServerFrame(ServerDrop::TooShort);
        return;
    }
    if (decoder.crcRegister() != 0) {
        dropServerFrame(ServerDrop::BadCrc, kUnreadable);
        return;
    }

    const QByteArrayView payload(decoded.constData(), decoded.size() - 2);
    const bool keepAlive = payload.size() == 1 && payload.front() == 'A';
    if (m_droppingUnread) {
        // The login answer and the keep-alive are no data; everything else was meant for the modem.
        if (m_session.isLoggedIn() && !keepAlive)
            m_statistics.dropServerFrame(m_unreadReason);
        return;
    }
    if (!m_session.isLoggedIn())
        onLoginAnswer(payload.toByteArray());
    else
        onLoggedInFrame(payload, decoder.rawFrame());
}

void ServerLink::onLoginAnswer(const QByteArray &payload)
{
    // What the answer means for the link is settled first, its line written last.
    QString line;
    if (payload == "OK" || payload == "UPDATE" || payload == "INACTIVE") {
        QString panel;
        if (payload == "OK") {
            line = QStringLiteral("Connected");
            panel = QStringLiteral("Connected to Nexora ");
        } else if (payload == "UPDATE") {
            line = QStringLiteral("Connected. Source update available!");
            panel = QStringLiteral("Connected - update available ");
        } else {
            line = QStringLiteral("<WARNING> Nexora has set this source to be inactive");
            panel = QStringLiteral("Source Inactive! ");
        }
        m_session.serverHeard();
        ++m_statistics.logins;
        m_view.setPanelText(kNetPanel, panel);
    } else if (payload == "CNTD" || payload == "BADPASS") {
        line = payload == "CNTD" ? QStringLiteral("Password in use by another Source!")
                                 : QStringLiteral("Invalid Password!");
        restartTimer(m_supervisorTimer, kRefusedMs);
    }

    if (m_session.isLoggedIn()) {
        // The server hears from us at once, not only at the next supervisor tick.
        guard(m_arrivalLog, kArrivalLabel, [&] { sendKeepAlive(); });
        m_warning.serverHeard();
    }
    m_view.showLinkHealth();
    if (!line.isEmpty())
        m_modemFlow.logLine(line);
}

void ServerLink::onLoggedInFrame(QByteArrayView payload, const QByteArray &rawFrame)
{
    const LogFn &log = m_arrivalLog;

    m_session.serverHeard();
    m_view.showLinkHealth();
    m_warning.serverHeard();

    if (payload.size() == 1 && payload.front() == 'A')
        return; // the server's keep-alive is for us, not for the radio

    // The radio address is the first three payload bytes; a shorter payload shows 0 for each missing one.
    qint32 address[3] = {0, 0, 0};
    for (qsizetype i = 0; i < 3; ++i) {
        if (i < payload.size())
            address[i] = quint8(payload.at(i));
        else
            logError(log, kArrivalLabel, QStringLiteral("Payload has no byte %1").arg(i + 1));
    }

    bool portOpen = false;
    guard(log, kArrivalLabel, [&] { portOpen = m_serialPort.portOpen(); });
    if (!portOpen) {
        dropServerFrame(ServerDrop::NoPort, QStringLiteral("<RX> Nexora - Can't send to serial port"));
        return;
    }
    if (!m_modemFlow.modemTakesFrame()) {
        dropServerFrame(ServerDrop::ModemNotTaking);
        return;
    }
    // Frames the modem has taken since the last one are settled here, so the ledger stays small.
    m_serialLink.settleServerFrames(ServerDrop::ModemNotTaking);
    FrameLedger &ledger = m_statistics.server;
    ledger.countRelayed(rawFrame.size());
    // Relayed byte for byte as it came; the line is only written for a frame that went out.
    if (!guard(log, kArrivalLabel, [&] { m_serialPort.output(rawFrame); })) {
        ledger.refused(rawFrame.size(), int(ServerDrop::ModemNotTaking));
    } else {
        // One pass over the pattern, not one per argument: this line is written for every frame.
        m_modemFlow.logLine(QStringLiteral("<TX> RMI (%1.%2.%3) %4 bytes")
                                .arg(QString::number(address[0]), QString::number(address[1]),
                                     QString::number(address[2]), QString::number(rawFrame.size())));
    }
}

} // namespace wavepost
