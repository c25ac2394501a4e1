#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <optional>
#include <utility>

namespace wavepost {

// Where a procedure's "<ERROR> label (description)" line goes; empty means the procedure stays silent.
using LogFn = std::function<void(const QString &)>;

// The description of the exception being handled: what() of a std::exception, else a fixed text.
QString describeCurrentException();

// Runs one step. Returns the failure's description when the step threw, nothing when it succeeded.
// This is the only place that catches a step's exception, so no exception ever leaves a handler.
template <typename Step>
std::optional<QString> attempt(Step &&step) noexcept
{
    try {
        std::forward<Step>(step)();
        return std::nullopt;
    } catch (...) {
        return describeCurrentException();
    }
}

QString errorLine(const QString &label, const QString &description);

// Logs "<ERROR> label (description)"; a log that fails is ignored.
inline void logError(const LogFn &log, const QString &label, const QString &description) noexcept
{
    if (!log)
        return;
    try {
        log(errorLine(label, description));
    } catch (...) {
    }
}

// Runs one step of a handler; a failure is logged as "<ERROR> label (description)" and the caller goes on.
template <typename Step>
bool guard(const LogFn &log, const QString &label, Step &&step) noexcept
{
    const auto failure = attempt(std::forward<Step>(step));
    if (!failure)
        return true;
    logError(log, label, *failure);
    return false;
}

// A handler for a Qt connection: whatever it lets out stops here, before Qt's event loop.
template <typename Fn>
auto shielded(Fn fn)
{
    return [fn = std::move(fn)] { attempt(fn); };
}

} // namespace wavepost
