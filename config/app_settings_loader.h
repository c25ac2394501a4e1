#pragma once

#include "core/guard.h"

#include <QString>

namespace wavepost {

// The settings file's path in the program's folder: folder + "wavepost.ini" with exactly one separator
// between them (the platform's own: "\" on Windows, "/" elsewhere), so a root folder gives e.g.
// "/wavepost.ini". Throws std::invalid_argument for an empty folder.
QString iniPathFor(const QString &folder);

// Loads appSettings from the file at appSettings.iniPath, one read per field in startup's order. Each read
// is a step of its own under `label`: a [COM] Port beyond 16 bits logs "<ERROR> label (Overflow)" and
// ComPort keeps its value, and the next read goes on. [COM] Retry Seconds is read last, with
// `retrySecondsDefault` when it is absent, and held to the key's range.
void loadAppSettings(const LogFn &log, const QString &label = QStringLiteral("Main"),
                     qint32 retrySecondsDefault = 0);

} // namespace wavepost
