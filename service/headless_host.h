#pragma once

#include "components/serial_port.h"
#include "components/tcp_socket.h"
#include "core/link_view.h"
#include "relay/relay.h"
#include "service/log_stamp.h"
#include "service/service_notifier.h"

#include <QHash>

namespace wavepost {

// The relay's view without a window: the event log goes to standard output only. Nothing here waits for a
// person: the connection-trouble warning is one "<WARNING>" line with its text when it would open, and one
// line when the server is heard again; there is no placement to save at the end.
class HeadlessHost : public LinkView
{
public:
    // The components are the program's for the whole run; they must outlive the host.
    HeadlessHost(SerialPort &serialPort, TcpSocket &socket);

    HeadlessHost(const HeadlessHost &) = delete;
    HeadlessHost &operator=(const HeadlessHost &) = delete;

    Relay &relay() { return m_relay; }
    ServiceNotifier &serviceNotifier() { return m_notifier; }

    // The record the relay runs with; the start hands over what it read.
    const AppSettingsRecord &settings() const { return m_settings; }
    void useSettings(const AppSettingsRecord &settings) { m_settings = settings; }

    // Reads the settings file again (SIGHUP), as the start reads it, and applies what changed and only
    // that: new server settings restart the connection to the server, new serial settings (or a link in
    // ports/ that now points at another device) reopen the port, the network filter, the port's retry and
    // the metrics file's folder take effect with both links standing. A file that cannot be used keeps the
    // settings in use. One line says what changed and what restarted. Once the host is ending, nothing.
    void reloadSettings();
    // The run ends: the service manager hears STOPPING=1 and the relay stops, once; no reload follows.
    void end();

    // LinkView
    void addLogLine(const QString &text) noexcept override;
    void setPanelText(const QString &key, const QString &text) noexcept override;
    void showLinkHealth() noexcept override {}
    bool warningOpen() const noexcept override { return m_warningShown; }
    bool showWarning(const QString &message) noexcept override;
    void closeWarning() noexcept override;
    void restoreFromMinimised() noexcept override {}

    // The texts the status bar would show, by key ("net", "com").
    QString panelText(const QString &key) const { return m_panels.value(key); }

private:
    QHash<QString, QString> m_panels;
    LogStamp m_stamp;
    // The warning's line was written and the server has not been heard since.
    bool m_warningShown = false;
    bool m_ending = false;
    AppSettingsRecord m_settings;
    Relay m_relay;
    ServiceNotifier m_notifier{m_relay};
};

} // namespace wavepost
