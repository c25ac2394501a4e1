#pragma once

#include "config/settings.h"

#include <QStringList>

#include <functional>

namespace wavepost {

// What reading the settings file again found, against the settings in use.
struct SettingsReload
{
    // Why the new settings cannot be used (empty: they can); the settings in use then stay.
    QString refusal;
    // The keys whose values changed, as "[Section] Key"; empty when nothing did.
    QStringList changed;
    // What the change needs: the server connection ends and starts again for a server key, the port is
    // reopened for a serial key. The network filter, the port's retry and the metrics file's folder take
    // effect without either.
    bool restartsServerLink = false;
    bool reopensPort = false;
};

// Compares what the file now holds (`fresh`, read with `problems` collected from the reading) with the
// settings in use. A file that cannot be read, a line the reading reported, a number outside its key's
// range or a missing password refuses the reload.
SettingsReload compareReloadedSettings(const AppSettingsRecord &inUse, const AppSettingsRecord &fresh,
                                       const QStringList &problems);

} // namespace wavepost
