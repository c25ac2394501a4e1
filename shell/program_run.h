#pragma once

#include "service/command_line.h"
#include "service/headless_run.h"

#include <QString>

namespace wavepost {

// The window's road; the headless one is in service/headless_run.h. Creates its own application object
// from argc/argv and returns the exit code.

// The main window, as always: QApplication, a display (or QT_QPA_PLATFORM), the first-run dialog.
int runWithWindow(int &argc, char **argv, const CommandLine &options);

// The window's answer to a second copy on the same folder: the message on standard error and in an
// information box; returns kAlreadyRunningExitCode once the box is closed.
int showAlreadyRunning(const QString &folder);

} // namespace wavepost
