#pragma once

#include "config/settings.h"

#include "components/serial_port.h"
#include "core/guard.h"
#include "core/link_view.h"
#include "core/relay_statistics.h"
#include "radio/frame_codec.h"

#include <QTimer>

#include <functional>

namespace wavepost {

// The serial side of the relay: opens the port (tryPort), polls it (pollSerial) and hands every good
// radio frame to the frame filter.
//
// A port that failed to open or was lost is tried again every [COM] Retry Seconds (0: never).
// Each outage is logged once, when it starts; the retries are quiet, and the way back is logged once as
// "Serial Port COMn reopened". A retry touches the serial port only, and reopens the device that went
// (SerialPort::reopenPort): a modem behind a link is waited for, never replaced by the built-in port.
class SerialLink
{
public:
    // The serial poll: reception works by polling the port this often.
    static constexpr int kPollMs = 200;

    // Receives the raw frame and its decoded bytes, CRC included.
    using FrameSink = std::function<void(const QByteArray &rawFrame, const QByteArray &decoded)>;

    // The settings are the owner's record, read when the port is opened and at each retry. The frames from
    // the modem that the serial path refuses, the server's frames lost with the port and the port's
    // outages are counted in `statistics`.
    SerialLink(SerialPort &port, LinkView &view, RelayStatistics &statistics, FrameSink sink,
               const AppSettingsRecord &settings);
    ~SerialLink();

    SerialLink(const SerialLink &) = delete;
    SerialLink &operator=(const SerialLink &) = delete;

    // (Re)opens the port with the settings' port number, line settings and flow control; sets the "com" panel.
    void tryPort();
    // The 200 ms poll: reads every waiting byte and feeds the serial decoder.
    void pollSerial();

    // [COM] Retry Seconds changed in the record: a retry that waits is rescheduled by it.
    void retryIntervalChanged();
    // The retry timer's handler: one quiet attempt to reopen the port.
    void retryPort();
    // Single-shot; runs while a retry is due.
    const QTimer &retryTimer() const { return m_retryTimer; }
    // No more retries until the next tryPort (the window unloading, the program ending): a loss found by
    // a last poll is logged but schedules nothing.
    void stopRetrying()
    {
        m_retriesStopped = true;
        m_retryTimer.stop();
    }
    // Runs when a retry has reopened the port: portFailed(), the panel and the colours are settled, the
    // log line is not written yet.
    void setOnReopened(std::function<void()> handler) { m_onReopened = std::move(handler); }

    // True while the last opening of the port failed (or the open port was lost).
    bool portFailed() const { return m_portFailed; }
    // The device the port was last opened on, as an operator looks for it; empty before one opened.
    const QString &openedDevice() const { return m_openedDevice; }
    // True when the port's number now stands for another device than the one last opened (a link in
    // ports/ pointed at a new modem): a reopening is needed to use it.
    bool deviceMoved() const;

    // Counts the server's frames that the port has discarded since the last call as dropped for `reason`
    // (a close, a reopening or a loss throws away what waits for the modem). Returns how many.
    qint64 settleServerFrames(ServerDrop reason);

private:
    LogFn log();
    void acceptFrame(const FrameDecoder &decoder);
    // The open device went away: reported like a failed opening, with its own log line.
    void portLost();
    // Closes the port if open and opens it with these parameters, on the device of the last opening when
    // sameDevice; throws on failure.
    void openPort(qint16 number, const QString &settings, bool flowControl, bool sameDevice = false);
    // Sets the "com" panel for the open port, clears portFailed() and shows the link health.
    void showOpen(qint16 number, const QString &settings);
    void showFailed(qint16 number);
    void scheduleRetry();

    SerialPort &m_port;
    LinkView &m_view;
    RelayStatistics &m_statistics;
    const AppSettingsRecord &m_settings;
    FrameSink m_sink;
    FrameDecoder m_decoder;
    bool m_portFailed = false;
    // The number the port was last opened with, for the lost-device report.
    qint16 m_portNumber = 0;
    QString m_openedDevice;
    QTimer m_retryTimer;
    bool m_retriesStopped = false;
    std::function<void()> m_onReopened;
};

} // namespace wavepost
