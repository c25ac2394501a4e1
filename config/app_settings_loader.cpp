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
    using namespace settingKeys;
    AppSettingsRecord &s = AppSettings;
    guard(log, label, [&] { s.ComPort = narrowToInt16(GetSettingInt(ComPort)); });
    guard(log, label, [&] { s.ComSettings = GetSettingStr(ComSettings); });
    guard(log, label, [&] { s.ServerPort = GetSettingInt(ServerPort); });
    guard(log, label, [&] { s.NetworkId = GetSettingInt(NetworkId); });
    guard(log, label, [&] { s.ServerAddress = GetSettingStr(ServerAddress); });
    guard(log, label, [&] { s.FlowControl = GetSettingBool(FlowControl); });
    guard(log, label, [&] { s.UseNetworkId = GetSettingBool(UseNetworkId); });
    guard(log, label, [&] { s.ServerPassword = GetSettingPass(ServerPassword); });
    guard(log, label, [&] {
        s.ComRetrySeconds = qBound(qint32(ComRetrySeconds.min), GetSettingInt(ComRetrySeconds, retrySecondsDefault),
                                   qint32(ComRetrySeconds.max));
    });
}

} // namespace wavepost
