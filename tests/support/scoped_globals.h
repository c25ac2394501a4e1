#pragma once

// The program's module-level state that tests change: the settings record (appSettings), the event log
// hook and the folder the cipher library is loaded from. A ScopedGlobals restores all three when it goes
// out of scope, however the test ended, so no test leaks its settings into the next one. In a fixture,
// declare it after the list recordLog() fills, so that the hook never outlives the list.
#include "config/sealbox_library.h"
#include "config/settings.h"
#include "core/event_log_hook.h"

#include <QString>
#include <QStringList>

namespace wavepost {

class ScopedGlobals
{
public:
    ScopedGlobals() = default;
    ~ScopedGlobals()
    {
        // The hook and the library folder cannot be read back; the state every run starts from is no hook
        // (lines go to stderr) and the program's own folder.
        setEventLogHook({});
        setSealboxFolder(QString());
        appSettings = m_saved;
    }
    ScopedGlobals(const ScopedGlobals &) = delete;
    ScopedGlobals &operator=(const ScopedGlobals &) = delete;

    // Starts from the default record, reading and writing the settings file at `iniPath`.
    void useSettingsFile(const QString &iniPath)
    {
        appSettings = AppSettingsRecord{};
        appSettings.iniPath = iniPath;
    }
    // Loads the cipher library from the build's program folder, where it lies beside the program.
    void useBuiltLibrary() { setSealboxFolder(QStringLiteral(WAVEPOST_BIN_DIR)); }
    // Collects every event log line in `lines` until the scope ends.
    void recordLog(QStringList &lines)
    {
        setEventLogHook([&lines](const QString &line) { lines << line; });
    }

private:
    const AppSettingsRecord m_saved = appSettings;
};

} // namespace wavepost
