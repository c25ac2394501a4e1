#include "config/app_settings_loader.h"

#include "config/numbers.h"
#include "config/password.h"
#include "config/settings.h"

#include <QDir>

#include <stdexcept>

namespace wavepost {

QString iniPathFor(const QString &folder)
{
    if (folder.isEmpty())
        throw std::invalid_argument("The program's folder is unknown");
    QString path = QDir::toNativeSeparators(folder);
    if (!path.endsWith(QDir::separator()))
        path += QDir::separator();
    return path + QStringLiteral("wavepost.ini");
}

void loadAppSettings(const LogFn &log, const QString &label, qint32 retrySecondsDefault)
{
    AppSettingsRecord &s = AppSettings;
    guard(log, label, [&] { s.ComPort = narrowToInt16(GetSettingInt("COM", "Port", 1)); });
    guard(log, label, [&] { s.ComSettings = GetSettingStr("COM", "Settings", "4800,n,8,1"); });
    guard(log, label, [&] { s.ServerPort = GetSettingInt("Server", "TCP Port", 3607); });
    guard(log, label, [&] { s.NetworkId = GetSettingInt("Network", "ID", 0); });
    guard(log, label, [&] { s.ServerAddress = GetSettingStr("Server", "IP Address", "127.0.0.1"); });
    guard(log, label, [&] { s.FlowControl = GetSettingBool("COM", "Flow Control", true); });
    guard(log, label, [&] { s.UseNetworkId = GetSettingBool("Network", "UseID", false); });
    guard(log, label, [&] { s.ServerPassword = GetSettingPass("Server", "Password", QString()); });
    guard(log, label, [&] {
        s.ComRetrySeconds = qBound(0, GetSettingInt("COM", "Retry Seconds", retrySecondsDefault), kMaxRetrySeconds);
    });
}

} // namespace wavepost
