#pragma once

#include "components/serial_port.h"
#include "components/tcp_socket.h"
#include "core/link_view.h"
#include "core/restart_timer.h"
#include "radio/frame_codec.h"

#include <QTimer>

namespace wavepost {

class SerialLink;

// The server side of the relay: the connection supervisor (Timer2, Timer5, the socket's events) and the
// handling of everything the server sends. Installs itself as the socket's event handler.
class ServerLink
{
public:
    ServerLink(TcpSocket &socket, SerialPort &serialPort, const SerialLink &serialLink, LinkView &view,
               QTimer &timer2);
    ~ServerLink();
    ServerLink(const ServerLink &) = delete;
    ServerLink &operator=(const ServerLink &) = delete;

    void Timer2_Timer();
    void Timer5_Timer();
    void wsNexora_Connect();
    void wsNexora_Close();
    void wsNexora_DataArrival(qint32 bytesTotal);
    void wsNexora_Error(qint16 number, const QString &description);

    // 10-second ticks since the last server contact; 255 once the user dismissed the warning.
    qint32 NoContactTicks() const { return m_noContactTicks; }
    void setNoContactTicks(qint32 ticks) { m_noContactTicks = ticks; }

private:
    void connectAttempt();
    void sendKeepAlive();
    void onServerFrame(const FrameDecoder &decoder);
    void onLoginAnswer(const QByteArray &payload);
    void onLoggedInFrame(const QByteArray &payload, const QByteArray &rawFrame);

    TcpSocket &m_socket;
    SerialPort &m_serialPort;
    const SerialLink &m_serialLink;
    LinkView &m_view;
    QTimer &m_timer2;
    FrameDecoder m_decoder;
    qint32 m_noContactTicks = 0;
    // Set while an arrival is being decoded: an arrival delivered from a nested event loop (a modal box
    // opened by a log line) is left waiting and read by the outer handler, so frames stay in order.
    bool m_receiving = false;
};

} // namespace wavepost
