/*
 * Checks that a failing step is turned into a return value and a log line instead of an exception
 * that reaches the caller, and that the installed hook receives what `eventLog()` is given.
 */
#include "core/event_log_hook.h"
#include "core/guard.h"
#include "support/printers.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace wavepost;

TEST(Guard, FailingStepIsLoggedWithLabelAndTheNextStepRuns)
{
    QStringList lines;
    const LogFn log = [&](const QString &line) { lines << line; };
    EXPECT_FALSE(guard(log, "init", [] { throw std::runtime_error("Overflow"); }));
    bool ran = false;
    EXPECT_TRUE(guard(log, "init", [&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(lines, QStringList{"<ERROR> init (Overflow)"});
}

TEST(Guard, SilentGuardSwallowsEvenUnknownExceptions)
{
    // An int is no `std::exception`, so there is no message to take; an empty log function is
    // allowed.
    EXPECT_FALSE(guard(LogFn{}, "x", [] { throw 42; }));
    EXPECT_EQ(attempt([] { throw 42; }).value_or(""), "Unknown error");
}

TEST(EventLogHook, InstalledHookReceivesLines)
{
    QStringList lines;
    setEventLogHook([&](const QString &line) { lines << line; });
    guard(eventLog(), "GetSettingInt", [] { throw std::runtime_error("Overflow"); });
    // The hook refers to the local list and must be removed before it goes out of scope.
    setEventLogHook({});
    EXPECT_EQ(lines, QStringList{"<ERROR> GetSettingInt (Overflow)"});
}
