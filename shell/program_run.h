#pragma once

#include "shell/command_line.h"

#include <QString>

namespace wavepost {

// The program's two ways to run, after its command line was read. Each creates its own application
// object from argc/argv and returns the exit code.

// The main window, as always: QApplication, a display (or QT_QPA_PLATFORM), the first-run dialog.
int runWithWindow(int &argc, char **argv, const CommandLine &options);

// No window and no display: QCoreApplication, the log on standard output, nothing waits for a person.
int runHeadless(int &argc, char **argv, const CommandLine &options);

// The window's answer to a second copy on the same folder: the message on standard error and in an
// information box; returns kAlreadyRunningExitCode once the box is closed.
int showAlreadyRunning(const QString &folder);

// Standard error, one line, prefixed with "wavepost: ".
void printError(const QString &text);

// What the headless program says when it has no password to log in with.
QString missingPasswordText(const QString &iniPath, bool storedButUnreadable);

} // namespace wavepost
