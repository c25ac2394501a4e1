#include "server/server_link.h"

#include "config/settings.h"
#include "core/guard.h"
#include "core/status_panels.h"
#include "radio/link_counter.h"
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


// LinkCounter values at which the supervisor gives up on the connection: no login answer after the
// third tick, no valid server frame for twelve ticks.
constexpr qint32 kLoginTimeout = 3;
constexpr qint32 kSilenceTimeout = kLoggedIn + 12;

constexpr int kRetryMs = 30000;
constexpr int kRefusedMs = 60000;
constexpr int kAtOnceMs = 1;

// NoContactTicks from which the warning is shown; 255 and above mean the user dismissed it.
constexpr qint32 kWarnFromTicks = 6;
constexpr qint32 kDismissedTicks = 255;

const QString kWarningText = QStringLiteral("Could not connect to Nexora. Check Internet connection");

// Server frames wait in the serial queue for at most this much line time before reading pauses.
constexpr qint64 kQueueLineMs = 2000;
constexpr qint64 kMinHighWater = 1024;
// How often a paused reading looks whether the modem has drained.
constexpr int kResumePollMs = 50;
// A modem that takes nothing for this long is given up on until it drains: frames are dropped whole.
constexpr qint64 kStallMs = 10000;

} // namespace

ServerLink::ServerLink(TcpSocket &socket, SerialPort &serialPort, SerialLink &serialLink, LinkView &view,
                       QTimer &supervisorTimer,
                       const AppSettingsRecord &settings)
    : m_socket(socket)
    , m_serialPort(serialPort)
    , m_serialLink(serialLink)
    , m_view(view)
    , m_settings(settings)
    , m_supervisorTimer(supervisorTimer)
    , m_log([this](const QString &line) {
        releaseSerialOutput();
        m_view.addLogLine(line);
    })
    , m_decoder([this](const FrameDecoder &decoder) { onServerFrame(decoder); })
    , m_modemStallMs(kStallMs)
    , m_serialDrops([this](const QString &line) { logLine(line); },
                    QStringLiteral("<WARNING> Dropped %1 frame(s) from Nexora: the modem is not taking data"))
{
    m_resumeTimer.setSingleShot(true);
    m_resumeTimer.setInterval(kResumePollMs);
    QObject::connect(&m_resumeTimer, &QTimer::timeout, [this] { onServerDataArrival(0); });
    // Reading that waits for the modem goes on at the next turn after the modem took bytes; the timer
    // above is the fallback, and it also notices a modem that takes nothing.
    m_serialPort.setOnBytesWritten([this] {
        if (m_resumeTimer.isActive())
            m_resumeTimer.start(0);
    });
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
    m_serialPort.setOnBytesWritten({});
    m_serialLink.setOnReopened({});
    m_socket.setEvents({});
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

    qint32 counter = 0;
    guard(log, kTimerLabel, [&] {
        counter = linkCounter(m_socket) + 1;
        setLinkCounter(m_socket, counter);
    });

    if (counter == kLoginTimeout || counter == kSilenceTimeout) {
        guard(log, kTimerLabel, [&] { m_socket.close(); });
        guard(log, kTimerLabel, [&] { m_view.checkBackground(); });
        guard(log, kTimerLabel, [&] { m_view.setPanelText(kNetPanel, kNotConnected); });
        guard(log, kTimerLabel, [&] { m_supervisorTimer.setInterval(kRetryMs); });
        guard(log, kTimerLabel, [&] { m_view.addLogLine(QStringLiteral("<DISCONNECT> Nexora Timeout")); });
        return;
    }

    if (counter >= kLoggedIn)
        guard(log, kTimerLabel, [&] { sendKeepAlive(); });
    guard(log, kTimerLabel, [&] { m_supervisorTimer.setInterval(kSuperviseMs); });
}

void ServerLink::connectAttempt()
{
    const LogFn log = m_view.log();

    guard(log, kTimerLabel, [&] {
        m_view.addLogLine(QStringLiteral("Attempting to connect to Nexora [") + m_settings.ServerAddress
                        + QStringLiteral("]..."));
    });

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
    step([&] { m_socket.setRemoteHost(m_settings.ServerAddress); });
    step([&] { m_socket.setRemotePort(m_settings.ServerPort); });
    step([&] { m_socket.connect(); });
    step([&] { setLinkCounter(m_socket, 0); });
    step([&] { m_view.checkBackground(); });
    step([&] { m_view.setPanelText(kNetPanel, kNotConnected); });

    if (lastFailure) {
        guard(log, kTimerLabel, [&] { m_supervisorTimer.setInterval(kRetryMs); });
        guard(log, kTimerLabel, [&] {
            m_view.addLogLine(QStringLiteral("Could not connect to Server (") + *lastFailure + QStringLiteral(")"));
        });
    } else {
        guard(log, kTimerLabel, [&] { m_supervisorTimer.setInterval(kSuperviseMs); });
    }
}

void ServerLink::sendKeepAlive()
{
    // "B" tells the server that the radio side is down.
    const QByteArray payload = m_serialLink.PortFailed() ? QByteArrayLiteral("B") : QByteArrayLiteral("A");
    m_socket.sendData(FormPacket(payload));
}

void ServerLink::serialPortReopened()
{
    const LogFn log = m_view.log();
    bool loggedIn = false;
    attempt([&] { loggedIn = m_socket.state() == TcpSocket::Connected && linkCounter(m_socket) >= kLoggedIn; });
    // Not logged in, the login's own keep-alive will say it.
    if (loggedIn)
        guard(log, kTimerLabel, [&] { sendKeepAlive(); });
}

void ServerLink::onServerConnected()
{
    const LogFn log = m_view.log();

    // The server needs the password itself, so it travels inside the frame as it is; it is never logged.
    guard(log, kConnectLabel, [&] {
        const QByteArray payload = QByteArrayLiteral("S") + QByteArray::number(kVersionNumber)
                                   + QByteArrayLiteral(":") + m_settings.ServerPassword.toLatin1();
        m_socket.sendData(FormPacket(payload));
    });
    // The first tick of the new connection comes at once and counts the login wait from there.
    guard(log, kConnectLabel, [&] { restartTimer(m_supervisorTimer, kAtOnceMs); });
}

void ServerLink::onServerClosed()
{
    qint16 state = TcpSocket::Closing;
    attempt([&] { state = m_socket.state(); });
    if (state != TcpSocket::Closed) {
        attempt([&] { m_socket.close(); });
        attempt([&] { m_view.checkBackground(); });
    }
    attempt([&] { m_view.setPanelText(kNetPanel, kNotConnected); });
    attempt([&] { restartTimer(m_supervisorTimer, kRetryMs); });
    attempt([&] { m_view.addLogLine(QStringLiteral("Nexora forced disconnection...")); });
}

void ServerLink::onServerError(qint16 number, const QString &description)
{
    if (number == TcpSocket::kWouldBlock)
        return;

    // Nothing to close when the socket is closed already; the supervisor's interval then stands.
    qint16 state = TcpSocket::Error;
    attempt([&] { state = m_socket.state(); });
    if (state != TcpSocket::Closed) {
        attempt([&] { m_socket.close(); });
        attempt([&] { m_view.checkBackground(); });
        attempt([&] { restartTimer(m_supervisorTimer, kRetryMs); });
    }
    attempt([&] { m_view.addLogLine(QStringLiteral("Nexora Connection Error (") + description + QStringLiteral(")")); });
}

void ServerLink::checkConnectionTrouble()
{
    ++m_noContactTicks;
    if (m_noContactTicks < kWarnFromTicks || m_noContactTicks >= kDismissedTicks)
        return;

    attempt([&] { m_view.restoreFromMinimised(); });

    // A tick that comes while the warning waits in its modal loop only counts: one box at a time.
    bool open = false;
    attempt([&] { open = m_view.warningOpen(); });
    if (open)
        return;

    // Waits in a nested event loop until the user or server contact closes the box; every handler of
    // this link may run meanwhile, so nothing is done here after it returns.
    attempt([&] { m_view.showWarning(kWarningText); });
}

void ServerLink::onServerDataArrival(qint32 bytesTotal)
{
    Q_UNUSED(bytesTotal); // everything waiting is read, whatever the event announced
    if (m_receiving)
        return; // the handler below on the stack reads these bytes once its current frame is done

    const LogFn &log = m_log;
    m_receiving = true;
    const auto done = qScopeGuard([this] {
        releaseSerialOutput();
        m_receiving = false;
    });
    m_highWater = highWater();

    // Read until nothing is waiting: bytes that came during a nested event loop are taken in order here.
    for (;;) {
        const qint64 room = serialRoom();
        if (room == 0) {
            // The modem is behind: what the server sent waits in the socket, and TCP holds the server
            // back until the serial queue drains.
            m_resumeTimer.start(kResumePollMs);
            return;
        }
        QByteArray bytes;
        if (!guard(log, kArrivalLabel, [&] { bytes = m_socket.getData(room); }) || bytes.isEmpty())
            return;
        // The frames of this read are written to the modem together, once they are all decoded: one
        // write for the read instead of one per frame.
        m_holdingOutput = !attempt([&] { m_serialPort.holdOutput(); });
        guard(log, kArrivalLabel, [&] { m_decoder.feed(bytes); });
        releaseSerialOutput();
    }
}

void ServerLink::releaseSerialOutput()
{
    if (!m_holdingOutput)
        return;
    m_holdingOutput = false;
    guard(m_log, kArrivalLabel, [&] { m_serialPort.releaseOutput(); });
    // Then the lines of the frames just written, in their order.
    QStringList lines;
    lines.swap(m_heldLines);
    for (const QString &line : std::as_const(lines))
        attempt([&] { m_view.addLogLine(line); });
}

void ServerLink::logLine(const QString &line)
{
    // While the frames of a read are held for the modem, their lines wait too: the modem gets its bytes
    // before the log does its work. They are written in the same handler, in order.
    if (m_holdingOutput)
        m_heldLines.append(line);
    else
        m_view.addLogLine(line);
}

qint64 ServerLink::highWater()
{
    // Worked out again only when the line settings change.
    QString settings;
    attempt([&] { settings = m_serialPort.settings(); });
    if (m_highWater > 0 && settings == m_highWaterSettings)
        return m_highWater;
    m_highWaterSettings = settings;
    // The serial queue holds at most kQueueLineMs of line time (10 bits a byte), so that a frame behind
    // it, the server's keep-alive among them, is read long before the silence time-out.
    const qint64 baud = settings.section(QLatin1Char(','), 0, 0).trimmed().toLongLong();
    return qMax(kMinHighWater, baud / 10 * kQueueLineMs / 1000);
}

qint64 ServerLink::serialRoom()
{
    bool open = false;
    qint64 queued = 0;
    attempt([&] {
        open = m_serialPort.portOpen();
        if (open)
            queued = m_serialPort.bytesToWrite();
    });
    const qint64 high = m_highWater;
    if (!open || queued < high) {
        // A closed port drops each frame with its own line; an open one takes what fits.
        m_heldSince.invalidate();
        m_modemStalled = false;
        return open ? high - queued : -1;
    }
    if (!m_heldSince.isValid() || queued < m_heldQueued) {
        // Held back afresh, or the modem took something since: the wait for it starts again.
        m_heldSince.start();
        m_heldQueued = queued;
    }
    if (m_heldSince.elapsed() < m_modemStallMs)
        return 0;
    // The modem takes nothing at all (its flow control held off): the server link must not stall on it.
    // Frames are read on and dropped whole until it drains.
    m_modemStalled = true;
    return -1;
}

void ServerLink::onServerFrame(const FrameDecoder &decoder)
{
    const LogFn &log = m_log;
    const auto badFrame = [&] { guard(log, kArrivalLabel, [&] { logLine(QStringLiteral("<RX> Nexora ??")); }); };

    if (decoder.Oversized()) {
        badFrame();
        return;
    }
    const QByteArray &decoded = decoder.DecodedFrame();
    if (decoded.size() < 3)
        return; // noise, or the empty frame between two END bytes
    if (decoder.CrcRegister() != 0) {
        badFrame();
        return;
    }

    const QByteArrayView payload(decoded.constData(), decoded.size() - 2);
    if (linkCounter(m_socket) < kLoggedIn)
        onLoginAnswer(payload.toByteArray());
    else
        onLoggedInFrame(payload, decoder.RawFrame());
}

void ServerLink::onLoginAnswer(const QByteArray &payload)
{
    const LogFn &log = m_log;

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
        guard(log, kArrivalLabel, [&] { setLinkCounter(m_socket, kLoggedIn); });
        guard(log, kArrivalLabel, [&] { m_view.setPanelText(kNetPanel, panel); });
    } else if (payload == "CNTD" || payload == "BADPASS") {
        line = payload == "CNTD" ? QStringLiteral("Password in use by another Source!")
                                 : QStringLiteral("Invalid Password!");
        guard(log, kArrivalLabel, [&] { restartTimer(m_supervisorTimer, kRefusedMs); });
    }

    if (linkCounter(m_socket) >= kLoggedIn) {
        // The server hears from us at once, not only at the next supervisor tick.
        guard(log, kArrivalLabel, [&] { sendKeepAlive(); });
        m_noContactTicks = 0;
        guard(log, kArrivalLabel, [&] {
            if (m_view.warningOpen())
                m_view.closeWarning();
        });
    }
    guard(log, kArrivalLabel, [&] { m_view.checkBackground(); });
    if (!line.isEmpty())
        guard(log, kArrivalLabel, [&] { logLine(line); });
}

void ServerLink::onLoggedInFrame(QByteArrayView payload, const QByteArray &rawFrame)
{
    const LogFn &log = m_log;

    guard(log, kArrivalLabel, [&] { setLinkCounter(m_socket, kLoggedIn); });
    guard(log, kArrivalLabel, [&] { m_view.checkBackground(); });
    // Zero before the box closes, so that its close handler does not mark the warning as dismissed.
    m_noContactTicks = 0;
    guard(log, kArrivalLabel, [&] {
        if (m_view.warningOpen())
            m_view.closeWarning();
    });

    if (payload.size() == 1 && payload.front() == 'A')
        return; // the server's keep-alive is for us, not for the radio

    // The radio address is the first three payload bytes; a shorter payload shows 0 for each missing one.
    qint32 address[3] = {0, 0, 0};
    for (qsizetype i = 0; i < 3; ++i) {
        guard(log, kArrivalLabel, [&] {
            if (i >= payload.size())
                throw std::out_of_range(QStringLiteral("Payload has no byte %1").arg(i + 1).toStdString());
            address[i] = quint8(payload.at(i));
        });
    }

    bool portOpen = false;
    guard(log, kArrivalLabel, [&] { portOpen = m_serialPort.portOpen(); });
    if (!portOpen) {
        guard(log, kArrivalLabel, [&] { logLine(QStringLiteral("<RX> Nexora - Can't send to serial port")); });
        return;
    }
    if (m_modemStalled) {
        qint64 queued = 0;
        attempt([&] { queued = m_serialPort.bytesToWrite(); });
        if (queued >= m_highWater) {
            m_serialDrops.count();
            return;
        }
    }
    // Relayed byte for byte as it came; the line is only written for a frame that went out.
    if (guard(log, kArrivalLabel, [&] { m_serialPort.output(rawFrame); })) {
        guard(log, kArrivalLabel, [&] {
            // One pass over the pattern, not one per argument: this line is written for every frame.
            logLine(QStringLiteral("<TX> RMI (%1.%2.%3) %4 bytes")
                                .arg(QString::number(address[0]), QString::number(address[1]),
                                     QString::number(address[2]), QString::number(rawFrame.size())));
        });
    }
}

} // namespace wavepost
