#include "service/headless_host.h"

#include "config/app_settings_loader.h"
#include "config/settings_check.h"
#include "config/settings_schema.h"
#include "core/event_log_hook.h"
#include "service/settings_reload.h"
#include "service/stdout_log.h"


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
    attempt([&] { m_notifier.stateMayHaveChanged(); });
}

void HeadlessHost::reloadSettings()
{
    // A reload that comes after the end would restart the stopped links and tell the service manager
    // RELOADING=1 after STOPPING=1.
    if (m_ending)
        return;
    m_notifier.reloading();
    const AppSettingsRecord inUse = appSettings;
    const QString path = inUse.iniPath;
    QStringList problems;
    // The same check as wavepost --check: a file the program would not read as written is not applied.
    for (const SettingsProblem &problem : checkSettingsFile(path)) {
        if (problem.unusable) {
            problems << problem.toString();
            break;
        }
    }
    if (problems.isEmpty()) {
        // The settings' readers report through the event log; what they report while the file is read
        // again decides, so it is collected rather than written.
        const LogFn collect = [&problems](const QString &line) { problems << line; };
        setEventLogHook(collect);
        loadAppSettings(collect, QStringLiteral("Reload"), settingKeys::kHeadlessRetrySeconds);
        setEventLogHook([this](const QString &line) { addLogLine(line); });
    }
    const AppSettingsRecord fresh = appSettings;
    appSettings = inUse;
    const SettingsReload reload = compareReloadedSettings(inUse, fresh, problems);

    if (!reload.refusal.isEmpty()) {
        addLogLine(QStringLiteral("<WARNING> Settings not reloaded from %1 (%2): the settings in use stay")
                       .arg(path, reload.refusal));
    } else if (reload.changed.isEmpty()) {
        addLogLine(QStringLiteral("Settings reloaded from %1: nothing changed").arg(path));
    } else {
        appSettings = fresh;
        addLogLine(QStringLiteral("Settings reloaded from %1: %2 changed").arg(path, reload.changed.join(QStringLiteral(", "))));
        m_relay.restart();
    }
    m_notifier.reloaded(reload.refusal);
}

void HeadlessHost::end()
{
    if (std::exchange(m_ending, true))
        return;
    m_notifier.stopping();
    m_relay.stop();
}

bool HeadlessHost::showWarning(const QString &message) noexcept
{
    // Nobody is there to close a box: the line stands until the server is heard again.
    m_warningShown = true;
    addLogLine(QStringLiteral("<WARNING> ") + message);
    return false;
}

void HeadlessHost::closeWarning() noexcept
{
    if (!std::exchange(m_warningShown, false))
        return;
    addLogLine(QStringLiteral("Contact with Nexora restored"));
}

void HeadlessHost::setPanelText(const QString &key, const QString &text) noexcept
{
    attempt([&] { m_panels.insert(key, text); });
}

} // namespace wavepost
