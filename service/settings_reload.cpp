#include "service/settings_reload.h"

#include "config/settings_schema.h"

namespace wavepost {

namespace {

QString keyName(const SettingKey &key)
{
    return QStringLiteral("[%1] %2").arg(key.sectionName(), key.keyName());
}

QString outOfRange(const SettingKey &key, qint64 value)
{
    if (value >= key.min && value <= key.max)
        return {};
    return QStringLiteral("%1 is %2, outside %3..%4").arg(keyName(key)).arg(value).arg(key.min).arg(key.max);
}

} // namespace

SettingsReload compareReloadedSettings(const AppSettingsRecord &inUse, const AppSettingsRecord &fresh,
                                       const QStringList &problems)
{
    using namespace settingKeys;
    SettingsReload result;
    if (!problems.isEmpty()) {
        result.refusal = problems.first();
        return result;
    }
    for (const QString &problem : {outOfRange(ComPort, fresh.comPort), outOfRange(ServerPort, fresh.serverPort),
                                   outOfRange(NetworkId, fresh.networkId),
                                   outOfRange(ComRetrySeconds, fresh.comRetrySeconds)}) {
        if (!problem.isEmpty()) {
            result.refusal = problem;
            return result;
        }
    }
    if (fresh.serverPassword.isEmpty()) {
        result.refusal = QStringLiteral("%1 holds no password").arg(keyName(ServerPassword));
        return result;
    }

    const auto compare = [&](bool same, const SettingKey &key) {
        if (!same)
            result.changed << keyName(key);
    };
    compare(inUse.comPort == fresh.comPort, ComPort);
    compare(inUse.comSettings == fresh.comSettings, ComSettings);
    compare(inUse.flowControl == fresh.flowControl, FlowControl);
    compare(inUse.comRetrySeconds == fresh.comRetrySeconds, ComRetrySeconds);
    compare(inUse.serverAddress == fresh.serverAddress, ServerAddress);
    compare(inUse.serverPort == fresh.serverPort, ServerPort);
    // Named, never shown.
    compare(inUse.serverPassword == fresh.serverPassword, ServerPassword);
    compare(inUse.networkId == fresh.networkId, NetworkId);
    compare(inUse.useNetworkId == fresh.useNetworkId, UseNetworkId);
    return result;
}

} // namespace wavepost
