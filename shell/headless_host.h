#pragma once

#include "components/serial_port.h"
#include "components/tcp_socket.h"
#include "core/guard.h"
#include "core/link_view.h"
#include "radio/frame_filter.h"
#include "radio/serial_link.h"
#include "server/server_link.h"
#include "shell/link_timers.h"
#include "shell/log_stamp.h"

#include <QHash>

namespace wavepost {

// What the main window is to the links, without a window: the same three timers and both links, the
// event log written to standard output only. Nothing here waits for a person: the warning box is never
// shown (the lines before it say what is wrong), and there is no placement to save at the end.
class HeadlessHost : public LinkView
{
public:
    // The components are the program's for the whole run; they must outlive the host.
    HeadlessHost(SerialPort &serialPort, TcpSocket &socket);
    ~HeadlessHost() override;

    HeadlessHost(const HeadlessHost &) = delete;
    HeadlessHost &operator=(const HeadlessHost &) = delete;

    // Starts the serial poll, as loading the main window does.
    void load();
    // Restarts both links with the current settings, as the main window's init does.
    void init();
    // The end: the timers stop and both links close. Later calls do nothing.
    void shutdown();
    bool isShutDown() const { return m_shutDown; }

    // LinkView
    void addLogLine(const QString &text) override;
    void setPanelText(const QString &key, const QString &text) override;
    void checkBackground() override {}
    bool warningOpen() const override { return false; }
    void showWarning(const QString &) override {}
    void closeWarning() override {}
    void restoreFromMinimised() override {}

    // The texts the status bar would show, by key ("net", "com").
    QString panelText(const QString &key) const { return m_panels.value(key); }

    SerialLink &serialLink() { return m_serialLink; }
    ServerLink &serverLink() { return m_serverLink; }

    LinkTimers timers;

private:
    SerialPort &m_port;
    TcpSocket &m_socket;
    const LogFn m_log;
    SerialLink m_serialLink;
    FrameFilter m_filter;
    ServerLink m_serverLink;
    QHash<QString, QString> m_panels;
    bool m_shutDown = false;
    LogStamp m_stamp;
};

} // namespace wavepost
