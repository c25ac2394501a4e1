#pragma once

#include <QTest>

#include <functional>

namespace wavepost::testing {

// Waits for `done` while the event loop runs, up to `ms`; false when it never came. Use it inside
// ASSERT_TRUE/EXPECT_TRUE, so that a time-out is a failure the test reports.
inline bool waitUntil(const std::function<bool()> &done, int ms = 10000)
{
    return QTest::qWaitFor(done, ms);
}

} // namespace wavepost::testing
