#pragma once

#include <QString>

namespace wavepost {

// Turns the program's port number into the device the serial component opens.
//
// Windows: "COMn". Elsewhere: "<programFolder>/ports/comN" when that link exists (it may point at
// /dev/ttyUSB0, /dev/serial/by-id/..., a pseudo-terminal), else "/dev/ttyS<n-1>". A link that exists but
// points nowhere is still chosen, so the opening fails instead of silently using another device.
// Throws ComponentError for a number below 1.
QString serialDeviceName(qint16 port, const QString &programFolder);

// The link "<programFolder>/ports/comN" that stands for the port number, whether it exists or not; empty
// where ports have no links (Windows, or no folder). Throws ComponentError for a number below 1.
QString serialPortLink(qint16 port, const QString &programFolder);

// The device behind the port number as an operator looks for it: "/dev/ttyS0" (or "COM1"), or the link
// and where it points, "<programFolder>/ports/com1 -> /dev/serial/by-id/... -> /dev/ttyUSB0" (the last
// step only when the link's target is itself a link). Throws ComponentError for a number below 1.
QString describeSerialDevice(qint16 port, const QString &programFolder);

} // namespace wavepost
