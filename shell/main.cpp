// Wavepost: the relay between a radio modem on a serial port and the Nexora server.
#include "shell/command_line.h"
#include "shell/program_run.h"
#include "shell/settings_check_run.h"
#include "shell/stdout_log.h"

#include <QFileInfo>
#include <QStringList>

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    using namespace wavepost;

    // Read before any application object exists: --help and a wrong option need no display.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine options = parseCommandLine(arguments);
    switch (options.action) {
    case CommandLine::Action::Help:
        std::fputs(usageText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs((versionText() + u'\n').toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Action::Error:
        printError(options.error);
        std::fputs(usageText().toLocal8Bit().constData(), stderr);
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

    return options.headless ? runHeadless(argc, argv, options) : runWithWindow(argc, argv, options);
}
