#pragma once

#include "service/journal_priority.h"
#include "service/command_line.h"

#include <QString>

namespace wavepost {

// The start both programs share, after the command line was read and before a road is taken.

// Name and version of the application object, as both roads set them.
void setIdentity();

// The folder of wavepost.ini and ports/: --folder, or the program's own.
QString settingsFolder(const CommandLine &options);

// No window and no display: QCoreApplication, the log on standard output, nothing waits for a person.
int runHeadless(int &argc, char **argv, const CommandLine &options);

// Standard error, one line, prefixed with "wavepost: "; at `priority` when standard error is the journal.
void printError(const QString &text, LogPriority priority = LogPriority::Error);

// What the headless program says when it has no password to log in with.
QString missingPasswordText(const QString &iniPath, bool storedButUnreadable);

// A road the program can take once the command line allows it to run.
using RunRoad = int (*)(int &argc, char **argv, const CommandLine &options);

// main() of both programs: reads the command line, answers --help, --version, a wrong option and --check,
// then runs `windowRoad`, or runHeadless when --headless was given or there is no window road.
int runProgram(int argc, char **argv, RunRoad windowRoad);

} // namespace wavepost
