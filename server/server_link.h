#pragma once

#include "config/settings.h"

#include "components/serial_port.h"
#include "components/tcp_socket.h"
#include "core/link_view.h"
#include "core/relay_statistics.h"
#include "radio/frame_codec.h"
#include "server/connection_warning.h"
#include "server/modem_flow_control.h"
#include "server/server_session.h"

#include <QTimer>

namespace wavepost {

class SerialLink;

// The server side of the relay: the connection supervisor (its timer, the connection-trouble warning, the
// socket's events) and the handling of everything the server sends. Installs itself as the socket's event
// handler, and hears from the serial link when its port is back. Counts the server's data frames, the
// logins and the connections that ended, and the radio frames that a connection took with it.
class ServerLink
{
public:
    // The supervisor's tick.
    static constexpr int kSuperviseMs = 10000;

    ServerLink(TcpSocket &socket, SerialPort &serialPort, SerialLink &serialLink, LinkView &view,
               RelayStatistics &statistics, QTimer &supervisorTimer, const AppSettingsRecord &settings = appSettings);
    ~ServerLink();
    ServerLink(const ServerLink &) = delete;
    ServerLink &operator=(const ServerLink &) = delete;

    void superviseConnection();
    void onServerConnected();
    void onServerClosed();
    void onServerDataArrival(qint32 bytesTotal);
    void onServerError(qint16 number, const QString &description);
    // The serial port was reopened by a retry: logged in, the server hears "A" at once.
    void serialPortReopened();

    // The links restart or stop: what the server sent and the program has not read yet is read and
    // counted as dropped for `reason`, not relayed (the modem may be another one by now). Returns how many
    // data frames that was.
    qint64 dropUnread(ServerDrop reason);
    // The socket was closed or the connection ended: the radio frames it still held are counted as
    // dropped, and a connection that stood as a disconnection when `counted` (not the program's own end).
    // Returns the frames.
    qint64 connectionClosed(bool counted);
    // One line for radio frames that a connection took with it; none for 0.
    void logRadioFramesLost(qint64 frames);

    const ServerSession &session() const { return m_session; }
    // The links restart: the session waits for a new login.
    void restartSession() { m_session.restart(); }
    // Puts the session in a given state (tests).
    void setSession(ServerSession session) { m_session = session; }
    // True while radio frames can go to the server: logged in on a standing connection. Throws when the
    // socket's state cannot be read.
    bool takesRadioFrames() const;

    // The connection-trouble warning: its tick is the relay's trouble timer; server contact resets it.
    ConnectionWarning &warning() { return m_warning; }

    ModemFlowControl &modemFlow() { return m_modemFlow; }

private:
    enum ReadMode { ReadPaced, ReadAll };

    // Reads what the server sent and relays its frames: as much as the modem's queue has room for, or all
    // of it when the connection ends.
    void readFromServer(ReadMode mode);
    void connectAttempt();
    void sendKeepAlive();
    void onServerFrame(const FrameDecoder &decoder);
    // Counts a server frame dropped for `reason`, with its line unless unread frames are being dropped.
    void dropServerFrame(ServerDrop reason, const QString &line = {});
    void onLoginAnswer(const QByteArray &payload);
    void onLoggedInFrame(QByteArrayView payload, const QByteArray &rawFrame);

    TcpSocket &m_socket;
    SerialPort &m_serialPort;
    SerialLink &m_serialLink;
    LinkView &m_view;
    RelayStatistics &m_statistics;
    const AppSettingsRecord &m_settings;
    QTimer &m_supervisorTimer;
    ServerSession m_session;
    ConnectionWarning m_warning{m_view};
    // Where the guarded steps of an arrival report: the view's log, after the modem has been given what is
    // held, since an error line may open a modal box.
    LogFn m_arrivalLog;
    FrameDecoder m_decoder;
    // Set while an arrival is being decoded: an arrival delivered from a nested event loop (a modal box
    // opened by a log line) is left waiting and read by the outer handler, so frames stay in order.
    bool m_receiving = false;
    // The server closed while an arrival was being decoded; the close is handled once it is done.
    bool m_closePending = false;
    // The connection of the last attempt stood (connected); cleared when its end is counted.
    bool m_connectionStood = false;
    // Set while unread frames are read to be dropped rather than relayed, with the reason.
    bool m_droppingUnread = false;
    ServerDrop m_unreadReason = ServerDrop::Restart;
    ModemFlowControl m_modemFlow;
};

} // namespace wavepost
