#pragma once

#include "config/settings.h"

#include "components/serial_port.h"
#include "components/tcp_socket.h"
#include "core/drop_report.h"
#include "core/guard.h"
#include "core/link_view.h"
#include "core/restart_timer.h"
#include "radio/frame_codec.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

namespace wavepost {

class SerialLink;

// The server side of the relay: the connection supervisor (supervisorTimer, troubleTimer, the socket's events) and the
// handling of everything the server sends. Installs itself as the socket's event handler, and hears from
// the serial link when its port is back.
class ServerLink
{
public:
    // The supervisor's tick, and the connection-trouble count's.
    static constexpr int kSuperviseMs = 10000;
    static constexpr int kTroubleTickMs = 10000;

    ServerLink(TcpSocket &socket, SerialPort &serialPort, SerialLink &serialLink, LinkView &view,
               QTimer &supervisorTimer,
               const AppSettingsRecord &settings = AppSettings);
    ~ServerLink();
    ServerLink(const ServerLink &) = delete;
    ServerLink &operator=(const ServerLink &) = delete;

    void superviseConnection();
    void checkConnectionTrouble();
    void onServerConnected();
    void onServerClosed();
    void onServerDataArrival(qint32 bytesTotal);
    void onServerError(qint16 number, const QString &description);
    // The serial port was reopened by a retry: logged in, the server hears "A" at once.
    void serialPortReopened();

    // How long a modem may take nothing before frames for it are dropped (kept short by tests).
    void setModemStallMs(qint64 ms) { m_modemStallMs = ms; }

    // 10-second ticks since the last server contact; 255 once the user dismissed the warning.
    qint32 NoContactTicks() const { return m_noContactTicks; }
    void setNoContactTicks(qint32 ticks) { m_noContactTicks = ticks; }

private:
    void connectAttempt();
    void sendKeepAlive();
    void onServerFrame(const FrameDecoder &decoder);
    void onLoginAnswer(const QByteArray &payload);
    void onLoggedInFrame(QByteArrayView payload, const QByteArray &rawFrame);
    // How many bytes may be taken from the server now: 0 while the modem is behind, -1 for all.
    qint64 serialRoom();
    qint64 highWater();
    // A line of the arrival's: written now, or after the held frames have gone to the modem.
    void logLine(const QString &line);
    // Ends a hold of the serial output: what the frames of the read so far wrote goes to the modem.
    void releaseSerialOutput();

    TcpSocket &m_socket;
    SerialPort &m_serialPort;
    SerialLink &m_serialLink;
    LinkView &m_view;
    const AppSettingsRecord &m_settings;
    QTimer &m_supervisorTimer;
    // Where the guarded steps report: the view's log, after the modem has been given what is held, since
    // an error line may open a modal box.
    LogFn m_log;
    FrameDecoder m_decoder;
    qint32 m_noContactTicks = 0;
    // Set while an arrival is being decoded: an arrival delivered from a nested event loop (a modal box
    // opened by a log line) is left waiting and read by the outer handler, so frames stay in order.
    bool m_receiving = false;
    // The serial output is held while the frames of one read from the socket are decoded.
    bool m_holdingOutput = false;
    QStringList m_heldLines;

    // Reading from the server pauses while the modem is behind; this looks again.
    QTimer m_resumeTimer;
    QElapsedTimer m_heldSince;
    qint64 m_heldQueued = 0;
    // The serial queue's bound and the line settings it was worked out from.
    qint64 m_highWater = 0;
    QString m_highWaterSettings;
    bool m_modemStalled = false;
    qint64 m_modemStallMs;
    DropReport m_serialDrops;
};

} // namespace wavepost
