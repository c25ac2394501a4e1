#pragma once

#include "config/settings.h"

#include <QString>

namespace wavepost {

// What the program says about itself, in the window and headless alike.

// The line written once the settings are read, before the links start: the version, the settings file,
// the device behind the serial port with its line settings, and the server, e.g.
// "Wavepost 2.6.2 started: settings /opt/wavepost/wavepost.ini, COM1 = /opt/wavepost/ports/com1 ->
// /dev/ttyUSB0 at 4800,n,8,1, Nexora 192.0.2.10:7000". programFolder: where ports/comN is looked for.
QString startedLine(const AppSettingsRecord &settings, const QString &programFolder);

// The last line, after the relay has stopped.
QString stoppedLine();

// Why the settings file at iniPath cannot be used to read a server password from (UTF-16 text, over
// 1 MiB, not readable by the account the program runs as), as one sentence for standard error; empty
// when it can be read, or does not exist.
QString unusableSettingsText(const QString &iniPath);

} // namespace wavepost
