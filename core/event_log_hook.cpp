/*
 * Sends log lines to one replaceable hook, standard error by default. eventLog() returns a fixed
 * forwarder that looks the hook up per call, so a later replacement takes effect.
 */
#include "core/event_log_hook.h"

#include <cstdio>

namespace wavepost {
namespace {

void toStderr(const QString &text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

LogFn &hook()
{
    static LogFn h = toStderr;
    return h;
}

} // namespace

void setEventLogHook(LogFn h)
{
    hook() = h ? std::move(h) : LogFn(toStderr);
}

void logEvent(const QString &text)
{
    hook()(text);
}

const LogFn &eventLog()
{
    static const LogFn forward = [](const QString &text) { logEvent(text); };
    return forward;
}

} // namespace wavepost
