#include "service/headless_run.h"

#include "components/qt_serial_port.h"
#include "components/qt_tcp_socket.h"
#include "config/app_settings_loader.h"
#include "config/settings.h"
#include "core/event_log_hook.h"
#include "core/guard.h"
#include "service/headless_host.h"
#include "service/instance_lock.h"
#include "service/process_signals.h"
#include "service/run_lines.h"
#include "service/settings_check_run.h"
#include "service/stdout_log.h"
#include "wavepost_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStringList>

#include <csignal>
#include <cstdio>

#include <pwd.h>
#include <unistd.h>

namespace wavepost {

namespace {

// The password tool as the operator would call it: the one beside the program when it is there.
QString passwordToolCommand()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("wavepost-passwd"));
    return QFileInfo(beside).isExecutable() ? beside : QStringLiteral("wavepost-passwd");
}

} // namespace

void setIdentity()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(kProductTitle));
    QCoreApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                                .arg(kVersionMajor)
                                                .arg(kVersionMinor)
                                                .arg(kVersionRevision));
}

QString settingsFolder(const CommandLine &options)
{
    return options.folder.isEmpty() ? QCoreApplication::applicationDirPath() : options.folder;
}

void printError(const QString &text, LogPriority priority)
{
    // Most of these lines say why the program stops: in the journal they have a level, so that
    // journalctl -p err shows them.
    static const bool journal = isJournalStream(STDERR_FILENO, qgetenv("JOURNAL_STREAM"));
    const QByteArray line = (journal ? journalPrefix(priority) : QByteArray()) + "wavepost: "
                            + text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

QString missingPasswordText(const QString &iniPath, bool storedButUnreadable)
{
    const QString what = storedButUnreadable
                             ? QStringLiteral("the server password stored in %1 could not be read (see the log)")
                             : QStringLiteral("no server password is stored in %1");
    // Under the service manager the program runs as the service's own user, and only a password that user
    // stores is one it can read: run as root, the tool would leave a file the service cannot open.
    QString asUser;
    if (qEnvironmentVariableIsSet("INVOCATION_ID") && ::geteuid() != 0) {
        if (const passwd *account = ::getpwuid(::geteuid()))
            asUser = QStringLiteral("sudo -u %1 ").arg(QString::fromLocal8Bit(account->pw_name));
    }
    return what.arg(QDir::toNativeSeparators(iniPath))
           + QStringLiteral("; store one with: %1%2 %3")
                 .arg(asUser, passwordToolCommand(), QDir::toNativeSeparators(iniPath));
}

int runHeadless(int &argc, char **argv, const CommandLine &options)
{
    QCoreApplication app(argc, argv);
    setIdentity();
    const QString folder = settingsFolder(options);

    InstanceLock lock(folder);
    if (lock.state() == InstanceLock::State::HeldElsewhere) {
        printError(InstanceLock::alreadyRunningText(folder));
        return kAlreadyRunningExitCode;
    }
    if (lock.state() == InstanceLock::State::Unavailable)
        printError(lock.unavailableText(folder), LogPriority::Warning);

    QtSerialPort serialPort(folder);
    QtTcpSocket socket;
    HeadlessHost host(serialPort, socket);
    setEventLogHook([&host](const QString &text) { host.addLogLine(text); });
    const auto unhook = qScopeGuard([] { setEventLogHook(nullptr); });

    ProcessSignals processSignals;
    QObject::connect(&processSignals, &ProcessSignals::terminationRequested, [&host](int signalNumber) {
        // Without a window, SIGHUP asks for the settings file to be read again (systemctl reload).
        if (signalNumber == SIGHUP) {
            host.reloadSettings();
            return;
        }
        host.end();
        QCoreApplication::exit(0);
    });
    QObject::connect(&processSignals, &ProcessSignals::statisticsRequested, [&host] { host.relay().logStatistics(); });

    const QString label = QStringLiteral("Main");
    const LogFn &log = eventLog();
    guard(log, label, [&] { appSettings.iniPath = iniPathFor(folder); });
    loadAppSettings(log, label, settingKeys::kHeadlessRetrySeconds);
    host.useSettings(appSettings);

    // Nobody is there to fill in the first-run dialog.
    if (appSettings.serverPassword.isEmpty()) {
        // A file that cannot be read cannot be given a password either: say what is wrong with it.
        if (const QString unusable = unusableSettingsText(appSettings.iniPath); !unusable.isEmpty()) {
            printError(unusable);
            return kUsageExitCode;
        }
        bool stored = false;
        attempt([&] { stored = !readSettingText(settingKeys::ServerPassword).isEmpty(); });
        printError(missingPasswordText(appSettings.iniPath, stored));
        return kUsageExitCode;
    }

    host.addLogLine(startedLine(appSettings, folder));
    host.relay().start();
    host.relay().restart();
    host.serviceNotifier().readyAfterFirstAttempt();
    const int code = QCoreApplication::exec();
    host.end();
    host.addLogLine(stoppedLine());
    return code;
}

int runProgram(int argc, char **argv, RunRoad windowRoad)
{
    // Read before any application object exists: --help and a wrong option need no display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine options = parseCommandLine(arguments);
    const QString usage = windowRoad ? usageText() : serviceUsageText();
    switch (options.action) {
    case CommandLine::Action::Help:
        std::fputs(usage.toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs((versionText() + u'\n').toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Error:
        printError(options.error);
        std::fputs(usage.toLocal8Bit().constData(), stderr);
        return kUsageExitCode;
    case CommandLine::Action::Run:
    case CommandLine::Action::Check:
        break;
    }
    if (!options.folder.isEmpty() && !QFileInfo(options.folder).isDir()) {
        printError(QStringLiteral("the folder %1 does not exist").arg(options.folder));
        return kUsageExitCode;
    }
    if (options.action == CommandLine::Action::Check)
        return runSettingsCheck(argc, argv, options);

    // A reader of standard output that goes away must not end the program.
    std::signal(SIGPIPE, SIG_IGN);
    // Outlives everything that logs.
    StdoutLog stdoutLog;

    return options.headless || windowRoad == nullptr ? runHeadless(argc, argv, options)
                                                   : windowRoad(argc, argv, options);
}

} // namespace wavepost
