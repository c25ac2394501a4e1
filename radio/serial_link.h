#pragma once

#include "components/serial_port.h"
#include "core/guard.h"
#include "core/link_view.h"
#include "radio/frame_codec.h"

#include <functional>

namespace wavepost {

// The serial side of the relay: opens the port (tryPort), polls it (Timer1_Timer) and hands every good
// radio frame to the frame filter.
class SerialLink
{
public:
    // Receives origString (the raw frame) and stream (its decoded bytes, CRC included).
    using FrameSink = std::function<void(const QByteArray &origString, const QByteArray &stream)>;

    SerialLink(SerialPort &port, LinkView &view, FrameSink sink);
    ~SerialLink();

    SerialLink(const SerialLink &) = delete;
    SerialLink &operator=(const SerialLink &) = delete;

    // (Re)opens the port with AppSettings' ComPort, ComSettings and FlowControl; sets the "com" panel.
    void tryPort();
    // The 200 ms poll: reads every waiting byte and feeds the serial decoder.
    void Timer1_Timer();
    // The component's OnComm event: nothing to do, reception works by polling.
    void MSComm1_OnComm() {}

    // True while the last opening of the port failed (or the open port was lost).
    bool PortFailed() const { return m_portFailed; }

private:
    LogFn log();
    void acceptFrame(const FrameDecoder &decoder);
    // The open device went away: reported like a failed opening, with its own log line.
    void portLost();

    SerialPort &m_port;
    LinkView &m_view;
    FrameSink m_sink;
    FrameDecoder m_decoder;
    bool m_portFailed = false;
    // The number the port was last opened with, for the lost-device report.
    qint16 m_portNumber = 0;
};

} // namespace wavepost
