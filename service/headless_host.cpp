#include "service/headless_host.h"

#include "config/app_settings_loader.h"
#include "config/settings_check.h"
#include "config/settings_schema.h"
#include "service/settings_reload.h"
#include "service/stdout_log.h"

#include <QDir>

#include <utility>

namespace wavepost {

HeadlessHost::HeadlessHost(SerialPort &serialPort, TcpSocket &socket)
    : m_relay(serialPort, socket, *this, m_settings)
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
    const QString path = appSettings.iniPath;
    // The same reading as at the start and for wavepost --check: a file the program would not read as
    // written is not applied. The reading's own steps report here; the accessors' lines go to the log.
    QStringList problems;
    const SettingsReading fresh = readAppSettings([&problems](const QString &line) { problems << line; },
                                                  QStringLiteral("Reload"), settingKeys::kHeadlessRetrySeconds);
    if (!fresh.usable())
        problems.prepend(fresh.refusal());
    const SettingsReload reload = compareReloadedSettings(m_settings, fresh.record, problems);
    const bool moved = reload.refusal.isEmpty() && !reload.reopensPort && m_relay.serialLink().deviceMoved();

    if (!reload.refusal.isEmpty()) {
        addLogLine(QStringLiteral("<WARNING> Settings not reloaded from %1 (%2): the settings in use stay")
                       .arg(path, reload.refusal));
    } else if (reload.changed.isEmpty() && !moved) {
        addLogLine(QStringLiteral("Settings reloaded from %1: nothing changed").arg(path));
    } else {
        const QString wasDevice = m_relay.serialLink().openedDevice();
        const bool retryChanged = m_settings.comRetrySeconds != fresh.record.comRetrySeconds;
        const bool metricsMoved = m_settings.metricsFolder != fresh.record.metricsFolder;
        // Handed over before anything restarts: the links read the host's record from here on.
        m_settings = fresh.record;
        const bool serverLink = reload.restartsServerLink;
        const bool port = reload.reopensPort || moved;
        QStringList what;
        if (!reload.changed.isEmpty())
            what << reload.changed.join(QStringLiteral(", ")) + QStringLiteral(" changed");
        if (moved)
            what << QStringLiteral("COM%1 no longer stands for %2").arg(QString::number(m_settings.comPort), wasDevice);
        if (metricsMoved && m_settings.metricsFolder.isEmpty())
            what << QStringLiteral("no metrics file is written");
        else if (metricsMoved)
            what << QStringLiteral("the metrics file is written into %1")
                        .arg(QDir::toNativeSeparators(pathFromSetting(m_settings.metricsFolder)));
        if (serverLink && port)
            what << QStringLiteral("both links restart");
        else if (serverLink)
            what << QStringLiteral("the connection to Nexora restarts");
        else if (port)
            what << QStringLiteral("the serial port reopens");
        else
            what << QStringLiteral("both links stay as they are");
        addLogLine(QStringLiteral("Settings reloaded from %1: %2").arg(path, what.join(QStringLiteral("; "))));
        if (metricsMoved)
            m_relay.followMetricsFolder();
        if (serverLink || port)
            m_relay.restart(serverLink, port);
        // A reopened port schedules its retries afresh; otherwise one that waits takes the new interval.
        if (retryChanged && !port)
            m_relay.serialLink().retryIntervalChanged();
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
