#pragma once

// The one way a test waits: for a sign that something happened, with the event loop running, and a
// time-out that the test reports. Check the result (ASSERT_TRUE / EXPECT_TRUE): ignoring it is a compiler
// warning, since a wait whose time-out nobody sees lets the test pass on a fault.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace wavepost {

// Runs the event loop until `done` holds or `ms` passed. Fails naming `what` and the time waited.
[[nodiscard]] inline ::testing::AssertionResult waitUntil(const std::function<bool()> &done, int ms,
                                                          const std::string &what = "the condition")
{
    QElapsedTimer clock;
    clock.start();
    if (QTest::qWaitFor(done, ms))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "timed out after " << clock.elapsed() << " ms waiting for " << what;
}

// Handles every event that is already due (posted events, ready sockets and devices) without waiting for
// any new one, so a check made afterwards sees all that the current state has set going.
inline void handlePendingEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace wavepost
