/*
 * Serves the relay without a window: log lines and warnings go to standard output with a stamp,
 * and panel texts are kept by key.
 */
#include "shell/headless_host.h"

#include "shell/stdout_log.h"

#include <utility>

namespace wavepost {

HeadlessHost::HeadlessHost(SerialPort &serialPort, TcpSocket &socket)
    : m_relay(serialPort, socket, *this, appSettings)
{
}

void HeadlessHost::addLogLine(const QString &text) noexcept
{
    // As in the window, the log never reports its own failures.
    attempt([&] { StdoutLog::post(m_stamp.now() + text); });
}

void HeadlessHost::showWarning(const QString &message) noexcept
{
    m_warningShown = true;
    addLogLine(QStringLiteral("<WARNING> ") + message);
}

void HeadlessHost::closeWarning() noexcept
{
    // Reads and clears the flag in one step, so repeated calls after one warning log a single
    // line.
    if (!std::exchange(m_warningShown, false))
        return;
    addLogLine(QStringLiteral("Contact with Nexora restored"));
}

void HeadlessHost::setPanelText(const QString &key, const QString &text) noexcept
{
    attempt([&] { m_panels.insert(key, text); });
}

} // namespace wavepost
