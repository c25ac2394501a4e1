#pragma once

#include "config/settings.h"
#include "config/settings_check.h"
#include "core/guard.h"

#include <QString>

namespace wavepost {

// The settings file's path in the program's folder: folder + "wavepost.ini" with exactly one separator
// between them (the platform's own: "\" on Windows, "/" elsewhere), so a root folder gives e.g.
// "/wavepost.ini". Throws std::invalid_argument for an empty folder.
QString iniPathFor(const QString &folder);

// What one reading of the settings file gives: the record the program runs with, read exactly as the start
// always read it, and every problem `wavepost --check` finds in the same file. The start, the reload and
// the check all read this way, so they cannot disagree.
struct SettingsReading
{
    AppSettingsRecord record;
    QList<SettingsProblem> problems;

    // False when a problem makes the settings unusable (a reload then keeps the settings in use).
    bool usable() const { return settingsUsable(problems); }
    // The first problem that makes them unusable, in --check's words; empty when there is none.
    QString refusal() const;
};

// Reads the file at appSettings.iniPath (the accessors' one path) into a record of its own, one read per
// field in the start's order. Each read is a step of its own under `label`: a [COM] Port beyond 16 bits
// logs "<ERROR> label (Overflow)" and the field keeps the value appSettings has, and the next read goes on; the
// accessors' own error lines go to the event log as always. [COM] Retry Seconds is read last, with
// `retrySecondsDefault` when it is absent, and held to the key's range.
SettingsReading readAppSettings(const LogFn &log, const QString &label = QStringLiteral("Main"),
                                qint32 retrySecondsDefault = 0);

// The start's reading: appSettings takes the record, and every problem is logged once as a "<WARNING>"
// line in --check's words, next to whatever line the reading itself wrote; what a first run meets (no
// file, no password) is left to the start's own way with it.
void loadAppSettings(const LogFn &log, const QString &label = QStringLiteral("Main"),
                     qint32 retrySecondsDefault = 0);

} // namespace wavepost
