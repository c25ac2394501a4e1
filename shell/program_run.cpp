#include "shell/program_run.h"

#include "components/qt_serial_port.h"
#include "components/qt_tcp_socket.h"
#include "config/app_settings_loader.h"
#include "config/settings.h"
#include "core/event_log_hook.h"
#include "core/guard.h"
#include "radio/frame_codec.h"
#include "shell/headless_host.h"
#include "shell/info_box.h"
#include "shell/instance_lock.h"
#include "shell/startup.h"
#include "shell/process_signals.h"
#include "shell/run_lines.h"
#include "wavepost_version.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QScopeGuard>

#include <csignal>
#include <cstdio>

namespace wavepost {

namespace {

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

// The password tool as the operator would call it: the one beside the program when it is there.
QString passwordToolCommand()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("wavepost-passwd"));
    return QFileInfo(beside).isExecutable() ? beside : QStringLiteral("wavepost-passwd");
}

} // namespace

void printError(const QString &text)
{
    const QByteArray line = "wavepost: " + text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

QString missingPasswordText(const QString &iniPath, bool storedButUnreadable)
{
    const QString what = storedButUnreadable
                             ? QStringLiteral("the server password stored in %1 could not be read (see the log)")
                             : QStringLiteral("no server password is stored in %1");
    return what.arg(QDir::toNativeSeparators(iniPath))
           + QStringLiteral("; store one with: %1 %2").arg(passwordToolCommand(), QDir::toNativeSeparators(iniPath));
}

int showAlreadyRunning(const QString &folder)
{
    const QString text = InstanceLock::alreadyRunningText(folder);
    printError(text);
    attempt([&] {
        // No start is under way: nothing stands behind the box.
        InfoBox box(nullptr, nullptr, InfoBox::Backdrop::None);
        box.messageLabel->setText(text);
        box.fitToMessage(true);
        box.exec();
    });
    return kAlreadyRunningExitCode;
}

int runWithWindow(int &argc, char **argv, const CommandLine &options)
{
    QApplication app(argc, argv);
    setIdentity();
    const QString folder = settingsFolder(options);

    // Ending by signal is the system closing the window: no question, placement saved, links closed.
    // exit() also leaves any modal box's nested loop, so a start or a box in progress ends too.
    ProcessSignals processSignals;

    InstanceLock lock(folder);
    if (lock.state() == InstanceLock::State::HeldElsewhere) {
        const auto connection = QObject::connect(&processSignals, &ProcessSignals::terminationRequested,
                                                 [](int) { QCoreApplication::exit(kAlreadyRunningExitCode); });
        const int code = showAlreadyRunning(folder);
        QObject::disconnect(connection);
        return code;
    }
    if (lock.state() == InstanceLock::State::Unavailable)
        printError(QStringLiteral("cannot lock %1 against a second copy (%2); starting anyway")
                       .arg(QDir::toNativeSeparators(folder), lock.errorString()));

    // The components live for the whole run, longer than the window that drives them.
    QtSerialPort serialPort(folder);
    QtTcpSocket socket;
    Startup startup(serialPort, socket, folder);

    QObject::connect(&processSignals, &ProcessSignals::terminationRequested, [&startup](int) {
        startup.terminate();
        QCoreApplication::exit(0);
    });
    QObject::connect(&processSignals, &ProcessSignals::statisticsRequested, [&startup] { startup.logStatistics(); });

    if (!startup.run())
        return 0;
    return QApplication::exec();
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
        printError(QStringLiteral("cannot lock %1 against a second copy (%2); starting anyway")
                       .arg(QDir::toNativeSeparators(folder), lock.errorString()));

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
        host.serviceNotifier().stopping();
        host.relay().stop();
        QCoreApplication::exit(0);
    });
    QObject::connect(&processSignals, &ProcessSignals::statisticsRequested, [&host] { host.relay().logStatistics(); });

    const QString label = QStringLiteral("Main");
    const LogFn &log = eventLog();
    guard(log, label, [&] { appSettings.iniPath = iniPathFor(folder); });
    loadAppSettings(log, label, settingKeys::kHeadlessRetrySeconds);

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
    host.serviceNotifier().stopping();
    host.relay().stop();
    host.addLogLine(stoppedLine());
    return code;
}

} // namespace wavepost
