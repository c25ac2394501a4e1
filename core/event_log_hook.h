#pragma once

#include "core/guard.h"

namespace wavepost {

// Module-level procedures (the settings accessors, the password code) log through this hook. The main
// window installs its addLogLine here; tests install a recorder. With no hook installed lines go to stderr.
void setEventLogHook(LogFn hook);
void logEvent(const QString &text);

// The hook as a LogFn, for guard().
const LogFn &eventLog();

} // namespace wavepost
