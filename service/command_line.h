#pragma once

#include <QString>
#include <QStringList>

namespace wavepost {

// The program's options. They are read before the application object exists, so that --help, --version
// and a wrong option work without a display.
struct CommandLine
{
    enum class Action {
        Run,     // start the program
        Help,    // print the usage on standard output, end with 0
        Version, // print the version on standard output, end with 0
        Check,   // check the settings file, print its problems, end with 0 (usable) or kUnusableSettingsExitCode
        Error,   // print `error` and the usage on standard error, end with kUsageExitCode
    };

    Action action = Action::Run;
    // No window, no display server: the log goes to standard output and nothing waits for a person.
    bool headless = false;
    // The folder of wavepost.ini and ports/, absolute; empty means the program's own folder.
    QString folder;
    QString error;
};

// Exit codes beyond 0: a wrong command line or nothing to start with (no stored password when headless),
// and another copy already running on the same settings folder.
inline constexpr int kUsageExitCode = 2;
// --check: the settings file cannot be used as written.
inline constexpr int kUnusableSettingsExitCode = 1;
inline constexpr int kAlreadyRunningExitCode = 3;

// `arguments` without the program's own name. A relative --folder is taken from the current folder.
CommandLine parseCommandLine(const QStringList &arguments);

// The window program's usage, and wavepost-service's (which takes --headless too, and is headless anyway).
QString usageText();
QString serviceUsageText();
// "wavepost 2.6.2".
QString versionText();

} // namespace wavepost
