/*
 * Decides whether freshly read settings may replace those in use and, if they may, what has to
 * restart for them. Refusals are checked first and return at once, so a refused result lists no
 * changed keys and asks for no restart. Only then is the new record compared with the old one, key
 * by key. Both records are only read here; the result reports and nothing is applied.
 */
#include "service/settings_reload.h"

#include "config/settings_schema.h"

namespace wavepost {

namespace {

QString keyName(const SettingKey &key)
{
    return QStringLiteral("[%1] %2").arg(key.sectionName(), key.keyName());
}

// Both limits count as inside the range. An empty text means the value is allowed, which is what
// the refusal loop tests for.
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
    // The first text in this order wins: with both ComPort and NetworkId out of range, only
    // ComPort is reported.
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

    enum class Needs { Nothing, ServerLink, Port };
    // The flags are only ever added to, so a later key that needs nothing cannot clear one: a
    // changed ComPort followed by a changed NetworkId still reopens the port.
    const auto compare = [&](bool same, const SettingKey &key, Needs needs) {
        if (same)
            return;
        result.changed << keyName(key);
        result.restartsServerLink |= needs == Needs::ServerLink;
        result.reopensPort |= needs == Needs::Port;
    };
    compare(inUse.comPort == fresh.comPort, ComPort, Needs::Port);
    compare(inUse.comSettings == fresh.comSettings, ComSettings, Needs::Port);
    compare(inUse.flowControl == fresh.flowControl, FlowControl, Needs::Port);
    compare(inUse.comRetrySeconds == fresh.comRetrySeconds, ComRetrySeconds, Needs::Nothing);
    compare(inUse.serverAddress == fresh.serverAddress, ServerAddress, Needs::ServerLink);
    compare(inUse.serverPort == fresh.serverPort, ServerPort, Needs::ServerLink);
    // Named, never shown.
    compare(inUse.serverPassword == fresh.serverPassword, ServerPassword, Needs::ServerLink);
    compare(inUse.networkId == fresh.networkId, NetworkId, Needs::Nothing);
    compare(inUse.useNetworkId == fresh.useNetworkId, UseNetworkId, Needs::Nothing);
    compare(inUse.metricsFolder == fresh.metricsFolder, MetricsFolder, Needs::Nothing);
    return result;
}

} // namespace wavepost
