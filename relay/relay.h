#pragma once

#include "config/settings.h"

#include "components/serial_port.h"
#include "components/tcp_socket.h"
#include "core/link_view.h"
#include "core/relay_statistics.h"
#include "radio/frame_filter.h"
#include "radio/serial_link.h"
#include "relay/link_timers.h"
#include "relay/metrics_file.h"
#include "server/server_link.h"

namespace wavepost {

// The relay between the modem and the server: the serial link, the frame filter, the server link and the
// timers that drive them, for the main window and the headless host alike. The host gives it the two
// components, the view the links report to, and the settings record they read, which stays the host's.
class Relay
{
public:
    // The components and the view must outlive the relay.
    Relay(SerialPort &serialPort, TcpSocket &socket, LinkView &view, const AppSettingsRecord &settings);
    ~Relay();

    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    // Starts polling the serial port. Does nothing once running or stopped.
    void start();
    // Restarts the links with the current settings, both by default: the server link's connection ends (a
    // pending attempt is abandoned), the session waits for a new login, the supervisor ticks at once and
    // the trouble count runs; the port is opened again. A reload restarts only what its change needs.
    // Nothing once stopped.
    void restart(bool serverLink = true, bool port = true);
    // The end: the timers, the port's retries, the socket, the port, then the statistics line and the
    // metrics file's last write. Later calls do nothing.
    void stop();
    // The metrics file follows the record's [Metrics] Folder: it starts, stops or moves. The start follows
    // it by itself; a reload calls this after it changed the record. Nothing before the start or once stopped.
    void followMetricsFolder();
    bool isStopped() const { return m_stopped; }

    // The record the links run with: the host's, which it may change between calls (a reload).
    const AppSettingsRecord &settings() const { return m_settings; }
    // The session's login, which the log's colour follows: it stays until the next attempt after an end.
    bool isLoggedIn() const { return m_serverLink.session().isLoggedIn(); }
    // Logged in on a standing connection, so radio frames go to the server now: what the status line, the
    // metrics and the statistics box tell. False when the socket's state cannot be read.
    bool takesRadioFrames() const noexcept;
    bool portFailed() const { return m_serialLink.portFailed(); }

    // What the relay has counted since it was made.
    const RelayStatistics &statistics() const { return m_statistics; }
    // Writes the statistics line to the log: at the end, once an hour while running, and when asked.
    void logStatistics();
    static constexpr int kStatisticsIntervalMs = 3600 * 1000;
    // The counts and the links' state as the metrics file holds them.
    QByteArray metricsText() const;
    const MetricsFile &metricsFile() const { return m_metricsFile; }

    SerialLink &serialLink() { return m_serialLink; }
    FrameFilter &frameFilter() { return m_frameFilter; }
    ServerLink &serverLink() { return m_serverLink; }
    LinkTimers &timers() { return m_timers; }

private:
    const AppSettingsRecord &m_settings;
    SerialPort &m_serialPort;
    TcpSocket &m_socket;
    LinkView &m_view;
    RelayStatistics m_statistics;
    LinkTimers m_timers;
    SerialLink m_serialLink;
    FrameFilter m_frameFilter;
    ServerLink m_serverLink;
    QTimer m_statisticsTimer;
    // When the counting began, on the wall clock (ms since 1970).
    qint64 m_startTimeMs = 0;
    MetricsFile m_metricsFile;
    bool m_stopped = false;
};

} // namespace wavepost
