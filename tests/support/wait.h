#pragma once

// The one way a test waits: for a sign that something happened, with the event loop running, and a
// time-out that the test reports. Check the result (ASSERT_TRUE / EXPECT_TRUE): ignoring it is a compiler
// warning, since a wait whose time-out nobody sees lets the test pass on a fault.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace wavepost {

// Runs the event loop until `done` holds or `ms` passed. Fails naming `what` and the time waited.
[[nodiscard]] inline ::testing::AssertionResult waitUntil(const std::function<bool()> &done, int ms = 10000,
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

// Lets the event loop run for `ms` while a test watches for something that must NOT happen in that time
// (no event, no connection, no port opened), or where the time is itself what is tested (a modem's
// pace). Never a way to wait for something that must happen: that is waitUntil.
inline void watchFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace wavepost
