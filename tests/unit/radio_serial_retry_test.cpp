// The serial port that heals: retries after a failed opening or a lost device, one line per outage and
// one for the way back, everything settled before its line, and the server told at once.
#include "server_link_fixture.h"

#include "support/wait.h"
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <utility>

using namespace wavepost;
using namespace wavepost::test;

namespace {

// Records, at each log line, whether the port counted as failed then and how many recolourings came.
class WatchingView : public RecordingView
{
public:
    const SerialLink *link = nullptr;
    QStringList failedAtLine; // "line|failed" for every line
    // Runs inside addLogLine for an error line, as the timers run inside the box an error line may open.
    std::function<void()> insideErrorLine;

    void addLogLine(const QString &text) noexcept override
    {
        RecordingView::addLogLine(text);
        if (insideErrorLine && text.startsWith(QStringLiteral("<ERROR>")))
            std::exchange(insideErrorLine, {})();
        failedAtLine << text + (link && link->portFailed() ? QStringLiteral("|failed") : QStringLiteral("|ok"));
    }
};

class SerialRetryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_saved = appSettings;
        appSettings = AppSettingsRecord{};
        appSettings.comPort = 3;
        appSettings.comSettings = QStringLiteral("9600,n,8,1");
        appSettings.flowControl = false;
        appSettings.comRetrySeconds = 5;
        view.link = &link;
    }
    void TearDown() override { appSettings = m_saved; }

public:
    FakeSerialPort port;
    WatchingView view;
    RelayStatistics statistics;
    SerialLink link{port, view, statistics, {}, appSettings};

private:
    AppSettingsRecord m_saved;
};

const QString kCannotOpen = QStringLiteral("<ERROR> Could not open Serial Port COM3");
const QString kLost = QStringLiteral("<ERROR> Serial Port COM3 lost");
const QString kReopened = QStringLiteral("Serial Port COM3 reopened");
const QString kOpenPanel = QStringLiteral("COM 3 (9600,n,8,1)  (No Handshaking)");

// The line after kCannotOpen: the device and the component's reason.
QString cannotOpenBecause(const QString &reason)
{
    return QStringLiteral("Serial Port COM3 is /dev/ttyFAKE0: ") + reason;
}

TEST_F(SerialRetryTest, EachOutageIsLoggedOnceAndTheWayBackOnce)
{
    struct Case
    {
        const char *name;
        std::function<void(SerialRetryTest &)> outage;
        QStringList lines;
    };
    const Case cases[] = {
        {"failed opening",
         [](SerialRetryTest &t) {
             t.port.failOn(SerialOp::SetPortOpen, QStringLiteral("No such file or directory"));
             t.link.tryPort();
         },
         {kCannotOpen, cannotOpenBecause(QStringLiteral("No such file or directory"))}},
        {"lost device",
         [](SerialRetryTest &t) {
             t.link.tryPort();
             ASSERT_TRUE(t.port.open);
             t.port.failOn(SerialOp::SetPortOpen, QStringLiteral("No such file or directory"));
             t.port.fireLost();
         },
         {kLost}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.clear();
        view.failedAtLine.clear();
        c.outage(*this);
        EXPECT_TRUE(link.portFailed());
        EXPECT_EQ(view.panel("com"), QStringLiteral("COM3 Error! "));
        ASSERT_TRUE(link.retryTimer().isActive());
        EXPECT_EQ(link.retryTimer().interval(), 5000);

        // Retries that fail say nothing and keep trying.
        for (int i = 0; i < 3; ++i) {
            link.retryPort();
            EXPECT_TRUE(link.retryTimer().isActive());
        }
        EXPECT_EQ(view.lines, c.lines);

        port.clearFailures();
        link.retryPort();
        EXPECT_TRUE(port.open);
        EXPECT_FALSE(link.portFailed());
        EXPECT_FALSE(link.retryTimer().isActive());
        EXPECT_EQ(view.panel("com"), kOpenPanel);
        EXPECT_EQ(view.lines, c.lines + QStringList{kReopened});
        // Failed while the outage's lines were written, healthy (panel and colours done) before the way back's.
        QStringList failedAt;
        for (const QString &line : c.lines)
            failedAt << line + "|failed";
        EXPECT_EQ(view.failedAtLine, failedAt + QStringList{kReopened + "|ok"});
        const qsizetype reopenedAt = view.actions.indexOf(QStringLiteral("addLogLine:") + kReopened);
        EXPECT_EQ(view.actions.mid(reopenedAt - 2, 2),
                  (QStringList{QStringLiteral("panel:com=") + kOpenPanel, QStringLiteral("showLinkHealth")}));

        // A retry with nothing to do (the port is back) does nothing.
        link.retryPort();
        EXPECT_EQ(view.lines.size(), c.lines.size() + 1);
        port.open = false;
    }
}

// A retry asks for the device that went, where the start and the options dialog choose afresh: a modem
// behind a link that is missing for a while must not be replaced by the built-in port.
TEST_F(SerialRetryTest, RetriesReopenTheSameDeviceAndTryPortChoosesAfresh)
{
    const QRegularExpression openings(QStringLiteral("^(setPortOpen|reopenPort)"));
    link.tryPort();
    EXPECT_EQ(port.calls.filter(openings), QStringList{"setPortOpen(true)"});

    port.calls.clear();
    port.failOn(SerialOp::SetPortOpen, QStringLiteral("No such file or directory"), 2);
    port.fireLost();
    for (int i = 0; i < 3; ++i)
        link.retryPort();
    ASSERT_TRUE(port.open);
    EXPECT_EQ(port.calls.filter(openings), (QStringList{"reopenPort", "reopenPort", "reopenPort"}));
    EXPECT_EQ(view.lines, (QStringList{kLost, kReopened}));

    port.calls.clear();
    link.tryPort();
    EXPECT_EQ(port.calls.filter(openings), (QStringList{"setPortOpen(false)", "setPortOpen(true)"}));
}

TEST_F(SerialRetryTest, ZeroSecondsNeverRetriesAndTryPortStartsAfresh)
{
    appSettings.comRetrySeconds = 0;
    port.failOn(SerialOp::SetPortOpen, QStringLiteral("busy"));
    link.tryPort();
    EXPECT_FALSE(link.retryTimer().isActive());
    port.clearFailures();
    port.fireLost();
    EXPECT_FALSE(link.retryTimer().isActive());

    // With retries on, a confirmed options dialog (init, tryPort) makes its own attempt and its own line.
    appSettings.comRetrySeconds = 7;
    port.failOn(SerialOp::SetPortOpen, QStringLiteral("busy"));
    view.clear();
    link.tryPort();
    const QStringList outage = {kCannotOpen, cannotOpenBecause(QStringLiteral("busy"))};
    EXPECT_EQ(view.lines, outage);
    EXPECT_EQ(link.retryTimer().interval(), 7000);
    port.clearFailures();
    link.tryPort();
    EXPECT_FALSE(link.retryTimer().isActive()) << "an open port has nothing to retry";
    EXPECT_EQ(view.lines, outage);

    // The window unloading stops the retries for good.
    port.failOn(SerialOp::SetPortOpen, QStringLiteral("busy"));
    port.fireLost();
    ASSERT_TRUE(link.retryTimer().isActive());
    link.stopRetrying();
    EXPECT_FALSE(link.retryTimer().isActive());
}

TEST_F(SerialRetryTest, ANewIntervalTakesOverARetryThatWaits)
{
    appSettings.comRetrySeconds = 600;
    port.failOn(SerialOp::SetPortOpen, QStringLiteral("busy"));
    link.tryPort();
    ASSERT_EQ(link.retryTimer().interval(), 600000);
    appSettings.comRetrySeconds = 5;
    link.retryIntervalChanged();
    EXPECT_TRUE(link.retryTimer().isActive());
    EXPECT_EQ(link.retryTimer().interval(), 5000);
    appSettings.comRetrySeconds = 0;
    link.retryIntervalChanged();
    EXPECT_FALSE(link.retryTimer().isActive());
    // An open port has nothing waiting, and a new interval starts nothing.
    port.clearFailures();
    link.tryPort();
    appSettings.comRetrySeconds = 5;
    link.retryIntervalChanged();
    EXPECT_FALSE(link.retryTimer().isActive());
}

TEST_F(SerialRetryTest, TheRetryTimerItselfReopensThePort)
{
    appSettings.comRetrySeconds = 1;
    port.failOn(SerialOp::SetPortOpen, QStringLiteral("busy"), 1);
    link.tryPort();
    ASSERT_TRUE(link.retryTimer().isActive());
    // One real 1 s interval, so that the timer's own connection is on the path.
    ASSERT_TRUE(waitUntil([&] { return port.open; }, 5000));
    EXPECT_EQ(view.lines, (QStringList{kCannotOpen, cannotOpenBecause(QStringLiteral("busy")), kReopened}));
}

// The window's first error line opens a box, and the retry timer runs inside it: a port that came back
// meanwhile is not followed by the reason it had failed.
TEST_F(SerialRetryTest, APortReopenedWhileItsErrorLineIsShownGetsNoReasonAfter)
{
    port.failOn(SerialOp::SetPortOpen, QStringLiteral("busy"));
    view.insideErrorLine = [this] {
        port.clearFailures();
        link.retryPort();
    };
    link.tryPort();
    EXPECT_TRUE(port.open);
    EXPECT_EQ(view.lines, (QStringList{kCannotOpen, kReopened}));
}

// The server hears at once that the radio side is back; it heard "B" while it was down.
TEST_F(ServerLinkTest, AReopenedPortSendsAAtOnceWhenLoggedIn)
{
    appSettings.comRetrySeconds = 10;
    serialLink.tryPort();
    ASSERT_TRUE(serialPort.open);
    logIn();

    serialPort.failOn(SerialOp::SetPortOpen, QStringLiteral("gone"));
    serialPort.fireLost();
    link.superviseConnection();
    EXPECT_EQ(socket.sent, kKeepAliveB);

    serialLink.retryPort();
    EXPECT_EQ(socket.sent, kKeepAliveB) << "a failed retry tells the server nothing";

    serialPort.clearFailures();
    serialLink.retryPort();
    EXPECT_EQ(socket.sent, kKeepAliveB + kKeepAliveA);
    EXPECT_EQ(serialView.lines.last(), QStringLiteral("Serial Port COM1 reopened"));
}

TEST_F(ServerLinkTest, AReopenedPortSendsNothingBeforeTheLogin)
{
    appSettings.comRetrySeconds = 10;
    serialPort.failOn(SerialOp::SetPortOpen, QStringLiteral("gone"), 1);
    serialLink.tryPort();
    link.superviseConnection(); // connecting
    socket.fireConnect();
    socket.sent.clear();
    serialLink.retryPort();
    EXPECT_TRUE(serialPort.open);
    EXPECT_TRUE(socket.sent.isEmpty()) << "not logged in: the login's own keep-alive will say it";
}

} // namespace
