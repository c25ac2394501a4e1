#pragma once

#include "service/command_line.h"

namespace wavepost {

// --check: reads the settings file of the folder, prints each problem on standard output, one a line,
// then a line with the verdict. No display, no lock, nothing written. 0 when the settings are usable,
// else kUnusableSettingsExitCode.
int runSettingsCheck(int &argc, char **argv, const CommandLine &options);

} // namespace wavepost
