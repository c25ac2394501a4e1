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
const QString kParseLabel = QStringLiteral("Parse");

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
    , m_sender(socket, statistics, view.log())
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
    // The end under way sets the next tick itself.
    if (m_state == State::Ending)
        return;
    const LogFn log = m_view.log();

    qint16 state = TcpSocket::Closed;
    // Without the state there is nothing sound to do; the next tick looks again.
    if (!guard(log, kTimerLabel, [&] { state = m_socket.state(); }))
        return;

    if (!TcpSocket::attemptUnderWay(state)) {
        connectAttempt();
        return;
    }
    if (state != TcpSocket::Connected)
        return; // still connecting: the outcome comes as an event

    if (m_session.nextTickEndsWait()) {
        // Contact is what the server sent, not what the modem had room for: before the wait runs out,
        // what waits unread is read (the time-out's end would read it anyway), and a frame among it is
        // contact.
        const quint64 ends = m_ends;
        readFromServer(ReadMode::All);
        if (m_ends != ends)
            return;
    }
    if (m_session.countTick()) {
        endConnection(m_session.isLoggedIn() ? EndCause::SilenceTimeout : EndCause::LoginTimeout);
        return;
    }

    if (m_session.isLoggedIn())
        guard(log, kTimerLabel, [&] { sendKeepAlive(); });
    m_supervisorTimer.setInterval(kSuperviseMs);
}

void ServerLink::moveTo(State next)
{
    m_state = next;
    switch (next) {
    case State::Idle:
        break; // what an end entails differs by its cause: connectionEnd()'s row, in endConnection()
    case State::Connecting:
        // A new attempt: the login is awaited anew, and the log is not white until it is accepted.
        m_session.restart();
        m_view.showLinkHealth();
        m_view.setPanelText(kNetPanel, kNotConnected);
        m_supervisorTimer.setInterval(kSuperviseMs);
        break;
    case State::Connected:
        // The first tick of the new connection comes at once and counts the login wait from there.
        restartTimer(m_supervisorTimer, kAtOnceMs);
        break;
    case State::Ending:
        // A handler that read from the server learns from this count that the connection ended meanwhile.
        ++m_ends;
        break;
    }
}

void ServerLink::connectAttempt()
{
    // A connection whose end no event reported (a component that ran ahead to Closing or Error) ends by
    // the one end path first, quietly: what it received is read, what it took with it counted.
    if (m_state == State::Connecting || m_state == State::Connected) {
        endConnection(EndCause::Unreported);
        if (m_state != State::Idle)
            return; // the end waits for a read under way; the next tick makes the attempt
    }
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
            closeSocket();
    });
    step([&] { m_socket.setRemoteHost(m_settings.serverAddress); });
    step([&] { m_socket.setRemotePort(m_settings.serverPort); });
    step([&] { m_socket.connect(); });
    moveTo(State::Connecting);
    if (lastFailure) {
        // An attempt that failed at once has ended already; the next one comes at the retry interval.
        moveTo(State::Idle);
        m_supervisorTimer.setInterval(kRetryMs);
        m_view.addLogLine(QStringLiteral("Could not connect to Server (") + *lastFailure + QStringLiteral(")"));
    }
}

void ServerLink::closeSocket()
{
    m_socket.close();
}

qint64 ServerLink::countConnectionEnd(bool stood)
{
    if (stood)
        ++m_statistics.disconnections;
    return m_sender.connectionEnded();
}

void ServerLink::endConnection(EndCause cause, const QString &description)
{
    // A read under way (a modal box's loop below on the stack) finishes first, so that frames stay in
    // order; it then ends the connection. The program's own end does not wait for a box.
    if (m_reading && cause != EndCause::Stop) {
        if (!m_pendingEnd)
            m_pendingEnd = PendingEnd{cause, description};
        return;
    }
    // An end inside an end (an event from a nested loop) is this end already.
    if (m_state == State::Ending)
        return;

    const ConnectionEnd end = connectionEnd(cause);
    // A state that cannot be read is taken as a connection to close: nothing may be left standing.
    qint16 socketState = TcpSocket::Error;
    const std::optional<QString> stateFailure = attempt([&] { socketState = m_socket.state(); });
    const bool open = socketState != TcpSocket::Closed;
    const bool connected = socketState == TcpSocket::Connected;
    const bool stood = m_state == State::Connected;
    moveTo(State::Ending);

    // What the server sent, in order; a pending attempt has nothing to read.
    if (TcpSocket::connectionStood(socketState) && end.unread != ConnectionEnd::Unread::ReadByTick) {
        m_unreadReason = end.unreadReason;
        readFromServer(end.unread == ConnectionEnd::Unread::Relay ? ReadMode::All : ReadMode::Count);
    }
    const std::optional<QString> closeFailure = open ? attempt([&] { closeSocket(); }) : std::nullopt;
    const qint64 lost = countConnectionEnd(stood && end.countsDisconnection);

    // The new state is settled before any line: a line may open a modal box, and the handlers that run in
    // its loop must find the link as it now is.
    moveTo(State::Idle);
    if (end.restartsSession)
        m_session.restart();
    if (end.showsLinkHealth && (open || end.restartsSession))
        m_view.showLinkHealth();
    if (end.panel == ConnectionEnd::Panel::NotConnected
        || (end.panel == ConnectionEnd::Panel::NotConnectedIfConnected && connected))
        m_view.setPanelText(kNetPanel, kNotConnected);
    switch (end.retry) {
    case ConnectionEnd::Retry::Leave:
        break;
    case ConnectionEnd::Retry::In30sIfOpen:
        if (!open)
            break;
        [[fallthrough]];
    case ConnectionEnd::Retry::In30s:
        restartTimer(m_supervisorTimer, kRetryMs);
        break;
    case ConnectionEnd::Retry::AtOnce:
        restartTimer(m_supervisorTimer, kAtOnceMs);
        break;
    case ConnectionEnd::Retry::Stopped:
        m_supervisorTimer.stop();
        break;
    }

    if (!end.closeLabel.isEmpty()) {
        for (const std::optional<QString> &failure : {stateFailure, closeFailure}) {
            if (failure)
                logError(m_view.log(), end.closeLabel, *failure);
        }
    }
    if (!end.line.isEmpty() && (connected || !end.lineOnlyIfConnected))
        m_view.addLogLine(end.line.contains(QLatin1String("%1")) ? end.line.arg(description) : end.line);
    logRadioFramesLost(lost);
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
    m_sender.sendControl(encodeFrame(payload));
}

void ServerLink::serialPortReopened()
{
    bool loggedIn = false;
    attempt([&] { loggedIn = takesRadioFrames(); });
    // Not logged in, the login's own keep-alive will say it.
    if (loggedIn)
        guard(m_view.log(), kTimerLabel, [&] { sendKeepAlive(); });
}

void ServerLink::forwardRadioFrame(const QByteArray &rawFrame)
{
    const LogFn log = m_view.log();
    bool ready = false;
    guard(log, kParseLabel, [&] { ready = takesRadioFrames(); });
    if (!ready) {
        m_statistics.dropModemFrame(ModemDrop::NotLoggedIn);
        m_view.addLogLine(QStringLiteral("<WARNING> No connection to Nexora"));
        return;
    }
    m_sender.sendRadioFrame(rawFrame, log, kParseLabel);
}

void ServerLink::onServerConnected()
{
    // The server needs the password itself, so it travels inside the frame as it is; it is never logged.
    guard(m_view.log(), kConnectLabel, [&] {
        const QByteArray payload = QByteArrayLiteral("S") + QByteArray::number(kVersionNumber)
                                   + QByteArrayLiteral(":") + m_settings.serverPassword.toLatin1();
        m_sender.sendControl(encodeFrame(payload));
    });
    moveTo(State::Connected);
}

void ServerLink::onServerClosed()
{
    endConnection(EndCause::ServerClosed);
}

void ServerLink::onServerError(qint16 number, const QString &description)
{
    if (number == TcpSocket::WouldBlock)
        return;
    endConnection(EndCause::SocketError, description);
}

void ServerLink::onServerDataArrival(qint32 bytesTotal)
{
    Q_UNUSED(bytesTotal); // everything waiting is read, whatever the event announced
    readFromServer(ReadMode::Paced);
}

void ServerLink::readFromServer(ReadMode mode)
{
    if (m_reading)
        return; // the read below on the stack takes these bytes once its current frame is done

    const LogFn &log = m_arrivalLog;
    m_reading = mode;
    {
        const auto done = qScopeGuard([this] {
            m_modemFlow.release(m_arrivalLog, kArrivalLabel);
            m_reading.reset();
        });

        // Read until nothing is waiting: bytes that came during a nested event loop are taken in order here.
        for (;;) {
            // Paced, the modem's queue sets how much is read once logged in; before the login nothing goes
            // to the modem, and the answer must not wait for it. Everything else reads to the end, which
            // is bounded by what the component holds.
            const bool paced = mode == ReadMode::Paced && m_session.isLoggedIn();
            const qint64 room = paced ? m_modemFlow.room() : -1;
            if (room == 0)
                break; // the modem is behind; reading goes on once it has taken bytes
            QByteArray bytes;
            if (mode == ReadMode::Count) {
                if (attempt([&] { bytes = m_socket.getData(); }) || bytes.isEmpty())
                    break;
                attempt([&] { m_decoder.feed(bytes); });
                continue;
            }
            if (!guard(log, kArrivalLabel, [&] { bytes = m_socket.getData(room); }) || bytes.isEmpty())
                break;
            // The frames of this read are written to the modem together, once they are all decoded: one
            // write for the read instead of one per frame.
            m_modemFlow.hold();
            guard(log, kArrivalLabel, [&] { m_decoder.feed(bytes); });
            m_modemFlow.release(m_arrivalLog, kArrivalLabel);
        }
    }
    if (m_pendingEnd) {
        const PendingEnd end = *std::exchange(m_pendingEnd, std::nullopt);
        endConnection(end.cause, end.description);
    }
}

void ServerLink::dropServerFrame(ServerDrop reason, const QString &line)
{
    m_statistics.dropServerFrame(reason);
    if (!line.isEmpty() && m_reading != ReadMode::Count)
        m_modemFlow.logLine(line);
}

void ServerLink::onServerFrame(const FrameDecoder &decoder)
{
    const QByteArray &decoded = decoder.decodedFrame();
    if (decoded.isEmpty() && !decoder.isOversized())
        return; // the empty frame between two END bytes
    if (decoder.isOversized() || decoded.size() < 3 || decoder.crcRegister() != 0) {
        // Not a frame the program can read: whatever it was meant to be, it is counted as a data frame.
        m_statistics.server.countIn();
        if (decoder.isOversized())
            dropServerFrame(ServerDrop::TooLong, kUnreadable);
        else if (decoded.size() < 3)
            dropServerFrame(ServerDrop::TooShort);
        else
            dropServerFrame(ServerDrop::BadCrc, kUnreadable);
        return;
    }

    const QByteArrayView payload(decoded.constData(), decoded.size() - 2);
    const bool keepAlive = payload.size() == 1 && payload.front() == 'A';
    // The login answer and the server's keep-alive are the link's own; everything else is data for the modem.
    const bool data = m_session.isLoggedIn() && !keepAlive;
    if (data)
        m_statistics.server.countIn();
    if (m_reading == ReadMode::Count) {
        if (data)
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
