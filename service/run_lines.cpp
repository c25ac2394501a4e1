#include "service/run_lines.h"

#include "components/port_name.h"
#include "config/profile.h"
#include "core/guard.h"
#include "wavepost_version.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <pwd.h>
#include <unistd.h>

namespace wavepost {

namespace {

// The account the program runs as, by name when it has one.
QString accountName()
{
    const uid_t uid = ::geteuid();
    if (const passwd *entry = ::getpwuid(uid))
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(uid);
}

} // namespace

QString startedLine(const AppSettingsRecord &settings, const QString &programFolder)
{
    QString device;
    if (const auto failure = attempt([&] { device = describeSerialDevice(settings.comPort, programFolder); }))
        device = QStringLiteral("no device (%1)").arg(*failure);
    const QString version = QStringLiteral("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision);
    // One pass: a path may hold a '%' of its own.
    return QStringLiteral("%1 %2 started: settings %3, COM%4 = %5 at %6, Nexora %7:%8")
        .arg(QString::fromLatin1(kProductTitle), version, QDir::toNativeSeparators(settings.iniPath),
             QString::number(settings.comPort), device, settings.comSettings, settings.serverAddress,
             QString::number(settings.serverPort));
}

QString stoppedLine()
{
    return QString::fromLatin1(kProductTitle) + QStringLiteral(" stopped");
}

QString unusableSettingsText(const QString &iniPath)
{
    const SettingKey &key = settingKeys::ServerPassword;
    const auto failure = attempt([&] {
        readProfileString(iniPath, latin1Bytes(key.sectionName()), latin1Bytes(key.keyName()), {});
    });
    if (!failure)
        return {};
    QString text = QStringLiteral("the settings file %1 cannot be used (%2), so no server password can be read from it")
                       .arg(QDir::toNativeSeparators(iniPath), *failure);
    // The service's account is not the one that wrote the file: say which account it has to be readable by.
    if (::access(QFile::encodeName(iniPath).constData(), R_OK) != 0 && errno == EACCES)
        text += QStringLiteral("; the program runs as user %1").arg(accountName());
    return text;
}

} // namespace wavepost
