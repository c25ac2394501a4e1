#pragma once

#include <QProcess>
#include <QString>

#include <functional>
#include <optional>

namespace wavepost::bench {

// System calls a running process makes, counted by strace attached to all its threads.
struct CallCounts
{
    qint64 calls = 0; // every system call
    qint64 waits = 0; // poll, ppoll, select, epoll_wait and their kin: one per turn of an event loop
};

// Attaches strace -c to `pid`, runs `work` (which runs the caller's event loop), detaches and returns
// what strace counted meanwhile. Empty, with `error` set, when strace cannot attach or its summary
// cannot be read (strace not installed, ptrace not allowed).
std::optional<CallCounts> countCalls(qint64 pid, const QString &summaryFile, const std::function<void()> &work,
                                     QString &error);

// The counts in a summary written by strace -c (an empty one: no call at all).
std::optional<CallCounts> parseStraceSummary(const QString &text);

} // namespace wavepost::bench
