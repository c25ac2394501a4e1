#pragma once

#include <QString>

namespace wavepost {

// The main window's status-bar panels, by key: the server link's and the serial port's.
inline const QString kNetPanel = QStringLiteral("net");
inline const QString kComPanel = QStringLiteral("com");

// The server panel's text while not logged in.
inline const QString kNotConnected = QStringLiteral("Not Connected to Nexora ");

} // namespace wavepost
