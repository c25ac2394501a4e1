#pragma once

#include "config/settings.h"

#include "components/serial_port.h"
#include "components/tcp_socket.h"
#include "core/link_view.h"
#include "core/relay_statistics.h"
#include "radio/frame_codec.h"
#include "server/connection_end.h"
#include "server/connection_warning.h"
#include "server/modem_flow_control.h"
#include "server/server_sender.h"
#include "server/server_session.h"

#include <QTimer>

#include <optional>

namespace wavepost {

class SerialLink;

// The server side of the relay: the connection to the server as one state machine, driven by the
// supervisor's ticks and the socket's events; the login, the keep-alives and the radio frames sent to the
// server; everything the server sends, relayed to the modem; the connection-trouble warning that server
// contact resets. Installs itself as the socket's event handler, and hears from the serial link when its
// port is back.
//
//   Idle --tick: attempt--> Connecting --onConnect: login--> Connected --end(cause)--> Ending --> Idle
//                           Connecting --end(error, restart, stop)--> Ending --> Idle
//
// moveTo() is the one place the state changes. While Connected, the session says whether the login was
// accepted and counts the ticks of the wait. Every end, whatever its cause, goes through endConnection();
// what differs by cause is connectionEnd()'s table.
class ServerLink
{
public:
    enum class State {
        Idle,       // no connection: before the first attempt, or since one ended
        Connecting, // an attempt is under way; its outcome comes as an event
        Connected,  // the connection stands; the session tells awaiting login from logged in
        Ending,     // the end path runs: what the server sent is read, the socket closed, the losses counted
    };

    // The supervisor's tick.
    static constexpr int kSuperviseMs = 10000;

    ServerLink(TcpSocket &socket, SerialPort &serialPort, SerialLink &serialLink, LinkView &view,
               RelayStatistics &statistics, QTimer &supervisorTimer, const AppSettingsRecord &settings);
    ~ServerLink();
    ServerLink(const ServerLink &) = delete;
    ServerLink &operator=(const ServerLink &) = delete;

    State state() const { return m_state; }

    void superviseConnection();
    void onServerConnected();
    void onServerClosed();
    void onServerDataArrival(qint32 bytesTotal);
    void onServerError(qint16 number, const QString &description);
    // The serial port was reopened by a retry: logged in, the server hears "A" at once.
    void serialPortReopened();

    // A radio frame that the filter let through: sent while logged in on a standing connection, else
    // counted and warned about.
    void forwardRadioFrame(const QByteArray &rawFrame);

    // The links restart: a standing connection ends (what the server sent and was not read is counted,
    // not relayed to a port about to be reopened), a pending attempt is abandoned, the session waits for
    // a new login and the next attempt follows at once.
    void restart() { endConnection(EndCause::Restart); }
    // The program ends: the connection ends without counting as a disconnection.
    void stop() { endConnection(EndCause::Stop); }

    const ServerSession &session() const { return m_session; }
    // Puts the session in a given state (tests).
    void setSession(ServerSession session) { m_session = session; }
    // True while radio frames can go to the server: logged in on a standing connection. Throws when the
    // socket's state cannot be read.
    bool takesRadioFrames() const;

    // The connection-trouble warning: its tick is the relay's trouble timer; server contact resets it.
    ConnectionWarning &warning() { return m_warning; }

    ModemFlowControl &modemFlow() { return m_modemFlow; }

private:
    enum class ReadMode {
        Paced, // as much as the modem's queue has room for, once logged in
        All,   // everything the component holds, for the modem
        Count, // everything the component holds, counted as dropped for m_unreadReason
    };
    struct PendingEnd
    {
        EndCause cause;
        QString description;
    };

    // The one place the state changes, with what entering each state entails.
    void moveTo(State next);
    // The one end path.
    void endConnection(EndCause cause, const QString &description = {});
    // The one place that closes the socket; throws what the socket throws.
    void closeSocket();
    // Counts what a connection took with it: the radio frames it still held, and a disconnection when
    // `stood`. Returns the frames.
    qint64 countConnectionEnd(bool stood);
    void logRadioFramesLost(qint64 frames);

    void readFromServer(ReadMode mode);
    void connectAttempt();
    void sendKeepAlive();
    void onServerFrame(const FrameDecoder &decoder);
    // Counts a server frame dropped for `reason`, with its line unless unread frames are being counted.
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
    State m_state = State::Idle;
    ServerSession m_session;
    // Ends so far: a handler that read from the server learns whether the connection ended meanwhile.
    quint64 m_ends = 0;
    ConnectionWarning m_warning{m_view};
    // Where the guarded steps of an arrival report: the view's log, after the modem has been given what is
    // held, since an error line may open a modal box.
    LogFn m_arrivalLog;
    FrameDecoder m_decoder;
    // The read under way, if any. An arrival delivered from a nested event loop (a modal box opened by a
    // log line) is left waiting and read by the outer read, so frames stay in order; an end that comes
    // meanwhile waits in m_pendingEnd until that read is done.
    std::optional<ReadMode> m_reading;
    ServerDrop m_unreadReason = ServerDrop::Restart;
    std::optional<PendingEnd> m_pendingEnd;
    ServerSender m_sender;
    ModemFlowControl m_modemFlow;
};

} // namespace wavepost
