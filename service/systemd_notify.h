#pragma once

#include <QByteArray>

#include <chrono>
#include <optional>

namespace wavepost {

// The service manager's notification protocol, spoken directly: one datagram of "KEY=value" lines to the
// AF_UNIX socket named in NOTIFY_SOCKET (a path, or "@name" for the abstract namespace). Doing it here
// instead of through libsystemd keeps that library, and the compression and crypto libraries it loads,
// out of a process that must stay small on a board.

// True when NOTIFY_SOCKET names a socket this process can notify (a path or an abstract name).
bool serviceManagerListens();

// Sends one message; false when nobody listens or the datagram could not be sent. Never blocks.
bool notifyServiceManager(const QByteArray &message);

// The watchdog interval that WATCHDOG_USEC asks for, when it is meant for this process (WATCHDOG_PID
// unset or this process's id) and is a positive number of microseconds.
std::optional<std::chrono::microseconds> serviceWatchdogInterval();

} // namespace wavepost
