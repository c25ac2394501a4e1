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

QString SettingsReading::refusal() const
{
    if (usable())
        return {};
    // A file that is not there is the cause of whatever else it lacks (the password above all).
    for (const SettingsProblem &problem : problems) {
        if (isMissingFile(problem))
            return QStringLiteral("No settings file");
    }
    for (const SettingsProblem &problem : problems) {
        if (problem.unusable)
            return problem.toString();
    }
    return {};
}

SettingsReading readAppSettings(const LogFn &log, const QString &label, qint32 retrySecondsDefault)
{
    using namespace settingKeys;
    SettingsReading reading;
    // A read that fails leaves its field as the record in use has it.
    AppSettingsRecord &s = reading.record;
    s = appSettings;
    guard(log, label, [&] { s.comPort = narrowToInt16(readSettingInt(ComPort)); });
    guard(log, label, [&] { s.comSettings = readSettingText(ComSettings); });
    guard(log, label, [&] { s.serverPort = readSettingInt(ServerPort); });
    guard(log, label, [&] { s.networkId = readSettingInt(NetworkId); });
    guard(log, label, [&] { s.serverAddress = readSettingText(ServerAddress); });
    guard(log, label, [&] { s.flowControl = readSettingBool(FlowControl); });
    guard(log, label, [&] { s.useNetworkId = readSettingBool(UseNetworkId); });
    guard(log, label, [&] { s.serverPassword = readPassword(ServerPassword); });
    guard(log, label, [&] { s.metricsFolder = readSettingText(MetricsFolder); });
    guard(log, label, [&] {
        s.comRetrySeconds = qBound(qint32(ComRetrySeconds.min), readSettingInt(ComRetrySeconds, retrySecondsDefault),
                                   qint32(ComRetrySeconds.max));
    });
    // A check that cannot finish is no clean bill: the file is taken as unusable, for the reason it gives.
    if (const std::optional<QString> failure = attempt([&] { reading.problems = checkSettingsFile(s.iniPath); }))
        reading.problems = {SettingsProblem{{}, {}, 0, *failure, true}};
    return reading;
}

void loadAppSettings(const LogFn &log, const QString &label, qint32 retrySecondsDefault)
{
    const SettingsReading reading = readAppSettings(log, label, retrySecondsDefault);
    appSettings = reading.record;
    for (const SettingsProblem &problem : reading.problems) {
        if (!isFirstRun(problem))
            log(QStringLiteral("<WARNING> ") + problem.toString());
    }
}

} // namespace wavepost
