#pragma once

// A server link wired to fake components, a recording view and a real (never firing) QTimer as supervisorTimer.

#include "support/fake_serial_port.h"
#include "support/fake_tcp_socket.h"
#include "config/settings.h"
#include "core/restart_timer.h"
#include "radio/frame_codec.h"
#include "radio/serial_link.h"
#include "server/server_link.h"
#include "support/printers.h"
#include "support/recording_view.h"
#include "support/reference_frames.h"
#include "support/scoped_globals.h"
#include "support/server_sessions.h"
#include "support/wait.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace wavepost::test {

// Frames and keep-alives come from the reference codec, so that the expected bytes do not come from the
// code under test.
using reference::kKeepAliveA;
using reference::kKeepAliveB;

// A recording view that also tells the test of each line as it is written.
class LineWatchingView : public RecordingView
{
public:
    // Runs after each line is recorded.
    std::function<void(const QString &)> onLine;

    void addLogLine(const QString &text) noexcept override
    {
        RecordingView::addLogLine(text);
        if (onLine)
            onLine(text);
    }
};

class ServerLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appSettings.serverAddress = QStringLiteral("nexora.example");
        appSettings.serverPort = 3607;
        appSettings.serverPassword = QString::fromLatin1("pa:ss\xE9");
        appSettings.comPort = 1;
        appSettings.comSettings = QStringLiteral("4800,n,8,1");
        serialPort.open = true;
        // What init leaves behind.
        link.setSession({ServerSession::State::AwaitingLogin, 0});
        restartTimer(supervisorTimer, 1);
    }

    // Connects and logs in with "OK"; then forgets what that recorded.
    void logIn()
    {
        link.superviseConnection();
        socket.fireConnect();
        link.superviseConnection();
        socket.fireDataArrival(reference::frame("OK"));
        ASSERT_EQ(link.session(), loggedIn(0));
        forget();
    }
    void forget()
    {
        view.clear();
        socket.calls.clear();
        socket.sends.clear();
        socket.sent.clear();
        serialPort.calls.clear();
        serialPort.written.clear();
        serialPort.writes.clear();
    }
    // Brings the warning up through its own ticks, `ticks` counted, and leaves it standing as a box that
    // is up; then forgets what that recorded.
    void showWarningAt(qint32 ticks)
    {
        view.warningStands = true;
        link.warning().serverHeard(); // a box still up from before closes
        link.warning().setTicks(ticks - 1);
        link.warning().tick();
        ASSERT_TRUE(waitUntil([&] { return link.warning().state() == ConnectionWarning::State::Shown; }, 1000,
                              "the warning"));
        ASSERT_TRUE(view.warningOpen());
        ASSERT_EQ(link.warning().ticks(), ticks);
        forget();
    }
    int outputs() const { return int(serialPort.calls.count(QStringLiteral("output"))); }

    ScopedGlobals globals;
    FakeTcpSocket socket;
    FakeSerialPort serialPort;
    LineWatchingView view;
    RecordingView serialView;
    RelayStatistics statistics;
    SerialLink serialLink{serialPort, serialView, statistics, {}, appSettings};
    QTimer supervisorTimer;
    ServerLink link{socket, serialPort, serialLink, view, statistics, supervisorTimer, appSettings};
};

} // namespace wavepost::test
