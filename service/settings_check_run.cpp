#include "service/settings_check_run.h"

#include "config/app_settings_loader.h"
#include "config/settings_check.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

namespace wavepost {

namespace {

void printLine(const QString &text)
{
    const QByteArray line = text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
}

} // namespace

int runSettingsCheck(int &argc, char **argv, const CommandLine &options)
{
    // Only for the program's own folder; no platform is loaded.
    QCoreApplication app(argc, argv);
    const QString folder = options.folder.isEmpty() ? QCoreApplication::applicationDirPath() : options.folder;
    const QString iniPath = iniPathFor(folder);

    // The start's own reading, so that what is checked is what a start would run with. The lines the
    // reading writes as it goes are the start's; the check reports the problems alone.
    appSettings.iniPath = iniPath;
    const QList<SettingsProblem> problems = readAppSettings([](const QString &) {}).problems;
    for (const SettingsProblem &problem : problems)
        printLine(problem.toString());
    const bool usable = settingsUsable(problems);
    const QString count = problems.isEmpty()    ? QStringLiteral("no problems")
                          : problems.size() == 1 ? QStringLiteral("1 problem")
                                                 : QStringLiteral("%1 problems").arg(problems.size());
    printLine(QStringLiteral("%1: %2; the settings are %3")
                  .arg(QDir::toNativeSeparators(iniPath), count,
                       usable ? QStringLiteral("usable") : QStringLiteral("not usable")));
    std::fflush(stdout);
    return usable ? 0 : kUnusableSettingsExitCode;
}

} // namespace wavepost
