// The message boxes' shared layout rule, the warning box's sound, flashing and dismissal, the about
// box's texts and keys, the statistics box kept current beside the main window, and the tests' own
// answerer of boxes.
#include "shell_test_support.h"

#include "shell/about_box.h"
#include "shell/info_box.h"
#include "shell/statistics_box.h"
#include "shell/traffic_chart.h"
#include "support/reference_frames.h"
#include "shell/warning_box.h"
#include "shell/yes_no_box.h"

#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

namespace wavepost::testing {
namespace {

// Each test builds a box, directly or through the main window, and compares its widgets, alert
// counts or painted pixels with expected values. Opening a modal box blocks the caller, so a
// ModalAnswerer must exist beforehand; its callback acts on the box from inside that call and
// stores what it saw in locals, which are checked once the call returns. Alert counts add up
// across calls, so tests reset them just before the step they measure. The statistics tests change
// live counters, turn them into minutes with sample(), and expect an open box to pick up both by
// itself.
const QString kLongMessage = QStringLiteral(
    "<ERROR> Main (Could not read the settings file because the folder that holds the program cannot be "
    "read by this user; the program goes on with its defaults for every setting)");

// The layout rule: buttons 200 twips under the label, client area 495 twips under the buttons' top.
void expectFitted(const QDialog &box, const QLabel &label, std::initializer_list<const QPushButton *> buttons)
{
    const int lineHeight = label.fontMetrics().height();
    // Without this check a label that stayed on one line could still satisfy the position rules
    // below. The height comes from the label's own font, so the warning box's larger bold text is
    // held to the same rule.
    EXPECT_GE(label.height(), 3 * lineHeight) << "the long message wraps onto several lines";
    // Each distance is converted to pixels on its own and then added. Converting 695 twips in one
    // go for the box height could round to a different pixel.
    const int buttonTop = label.y() + label.height() + twipsToPixels(200);
    for (const QPushButton *button : buttons)
        EXPECT_EQ(button->y(), buttonTop);
    EXPECT_EQ(box.height(), buttonTop + twipsToPixels(495));
    // Qt treats a widget as fixed when both bounds are equal, so fitting to a new message has to
    // move the two together.
    EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "fixed size";
}

TEST(MessageBoxLayout, LongMessageWrapsAndTheBoxGrowsAroundIt)
{
    {
        YesNoBox box(nullptr);
        box.messageLabel->setText(kLongMessage);
        box.fitToMessage();
        expectFitted(box, *box.messageLabel, {box.yesButton, box.noButton});
        EXPECT_EQ(box.width(), twipsToPixels(3255));
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Wavepost"));
    }
    {
        InfoBox box(nullptr, nullptr);
        // Starts the count from zero, so the single exclamation expected below belongs to the
        // fitToMessage(true) call alone.
        resetAlertCounts();
        box.messageLabel->setText(kLongMessage);
        box.fitToMessage(true);
        expectFitted(box, *box.messageLabel, {box.okButton});
        EXPECT_EQ(alertCounts().exclamation, 1) << "fitToMessage(true) beeps";
        box.fitToMessage(false);
        // The count adds up, so a beep from the second fit would make it 2.
        EXPECT_EQ(alertCounts().exclamation, 1);
        EXPECT_EQ(box.okButton->text(), QStringLiteral("Ok"));
        EXPECT_TRUE(box.okButton->isDefault());
    }
    {
        // The port, socket and settings folder are declared before the window and so are destroyed
        // after it; the box, declared last, goes first.
        FakeSerialPort port;
        FakeTcpSocket socket;
        SettingsFolder settings;
        MainWindow form(port, socket);
        WarningBox box(&form);
        box.messageLabel->setText(kLongMessage);
        box.fitToMessage();
        expectFitted(box, *box.messageLabel, {box.okButton});
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Wavepost Warning"));
        EXPECT_TRUE(box.messageLabel->font().bold());
        EXPECT_EQ(box.messageLabel->font().pointSize(), 12);
        EXPECT_EQ(box.messageLabel->palette().color(QPalette::Window), QColor(255, 0, 0));
        EXPECT_EQ(box.messageLabel->palette().color(QPalette::WindowText), QColor(255, 255, 0));
    }
}

TEST(MessageBoxLayout, MarkupInAMessageIsShownAsText)
{
    InfoBox box(nullptr, nullptr);
    box.messageLabel->setText(QStringLiteral("<ERROR> <b>x</b>"));
    // A label left on Qt's automatic format may take tags for markup, which would swallow parts of
    // a message such as its leading <ERROR>.
    EXPECT_EQ(box.messageLabel->textFormat(), Qt::PlainText);
}

class WarningBoxTest : public FormTest
{
};

TEST_F(WarningBoxTest, BeepsAtLoadFlashesEveryTickAndBeepsEveryFifthTick)
{
    loadForm();
    form->show();
    // The tick count is static and outlives each box, so a value left by an earlier showing would
    // shift the tick that beeps.
    WarningBox::flashTicks = 0;

    AlertCounts atLoad;
    AlertCounts afterSeven;
    int interval = 0;
    bool timerRunning = false;
    ModalAnswerer answerer([&](QWidget *widget) {
        auto *box = qobject_cast<WarningBox *>(widget);
        // A failed ASSERT here returns from the callback only, not from the test. The box then
        // stays open until the answerer's deadline closes it.
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(form->warningOpen());
        atLoad = alertCounts();
        interval = box->flashTimer.interval();
        timerRunning = box->flashTimer.isActive();
        box->flashTimer.stop(); // the test drives the ticks itself
        // The sound made at load is already saved in atLoad; from here the counts cover just the
        // seven ticks driven by hand.
        resetAlertCounts();
        for (int i = 0; i < 7; ++i)
            box->flashTick();
        afterSeven = alertCounts();
        // A second warning while this one is open opens nothing.
        EXPECT_FALSE(form->showWarning(QStringLiteral("again")));
        box->okButton->click();
    });
    // This call returns only after the callback has closed the box. The result is true because the
    // callback clicked OK.
    const bool closedByUser = form->showWarning(QStringLiteral("Could not connect to Nexora. Check Internet connection"));

    // One entry also proves that the refused second warning never appeared as a box.
    EXPECT_EQ(answerer.seen, QStringList{QStringLiteral("WarningBox")});
    EXPECT_EQ(atLoad.exclamation, 1);
    EXPECT_EQ(interval, 500);
    EXPECT_TRUE(timerRunning);
    EXPECT_EQ(afterSeven.flashes, 7);
    EXPECT_EQ(afterSeven.exclamation, 1);
    // Seven ticks from zero: the fifth beeps and starts the count over, and the sixth and seventh
    // leave it at 2.
    EXPECT_EQ(WarningBox::flashTicks, 2) << "kept for the next showing";
    EXPECT_FALSE(form->warningOpen());
    EXPECT_TRUE(closedByUser) << "dismissed by the user";
}

TEST_F(WarningBoxTest, TroubleTicksGoOnWhileTheWarningIsUpAndRestoreAMinimisedWindow)
{
    loadForm();
    form->show();
    ConnectionWarning &warning = form->relay().serverLink().warning();
    // From a count of 5 a single further tick is enough to bring up the warning, so the test need
    // not wait through the earlier ones.
    warning.setTicks(5);
    qint32 ticksAtMinimise = 0;
    qint32 ticksAtRestore = 0;
    bool restored = false;
    ModalAnswerer answerer([&](QWidget *widget) {
        auto *box = qobject_cast<WarningBox *>(widget);
        // A nonzero ticksAtMinimise means the callback has already done its work, so it minimises
        // the window and measures the ticks for one warning only.
        if (!box || ticksAtMinimise > 0)
            return;
        form->setWindowStateNumber(MainWindow::Minimised);
        ticksAtMinimise = warning.ticks();
        // This wait runs inside the callback, while the box is still up. The window can come back
        // only if the trouble timer keeps firing during the box's modal loop.
        restored = waitUntil([&] { return form->windowStateNumber() != MainWindow::Minimised; }, 5000,
                             "a trouble tick to restore the window");
        ticksAtRestore = warning.ticks();
        box->okButton->click();
    });
    // The real trouble timer, at a pace a test can wait for.
    form->relay().timers().trouble.start(50);
    // Both conditions are needed: warningOpen() is also false before the box has opened, so on its
    // own it would end the wait too early.
    ASSERT_TRUE(waitUntil([&] { return !answerer.seen.isEmpty() && !form->warningOpen(); }, 10000,
                          "the warning to open and close"));
    form->relay().timers().trouble.stop();

    EXPECT_EQ(answerer.seen, QStringList{QStringLiteral("WarningBox")});
    EXPECT_TRUE(restored);
    // With a count of 6 at the moment of minimising, 7 or 8 passes: 6 would mean that no tick got
    // through, 9 that the window came back too late.
    EXPECT_GE(ticksAtRestore, ticksAtMinimise + 1) << "the count stood still under the box";
    EXPECT_LE(ticksAtRestore, ticksAtMinimise + 2) << "not restored within the next two ticks";
    EXPECT_EQ(warning.state(), ConnectionWarning::State::Dismissed) << "OK is the person's dismissal";
}

TEST_F(WarningBoxTest, ClosedByServerContactLeavesTheCountAtZero)
{
    loadForm();
    form->show();
    ConnectionWarning &warning = form->relay().serverLink().warning();
    warning.setTicks(5);
    {
        // The block ends this answerer before the closer below is created, so two answerers never
        // act on the same box.
        ModalAnswerer answerer([&](QWidget *) { warning.serverHeard(); });
        warning.tick();
        ASSERT_TRUE(waitUntil([&] { return !answerer.seen.isEmpty() && !form->warningOpen(); }, 10000,
                              "the warning to open and close"));
        EXPECT_EQ(answerer.seen, QStringList{QStringLiteral("WarningBox")});
    }
    // Quiet, unlike the Dismissed state that a click on OK leaves behind: hearing from the server
    // ends the trouble itself, and the count starts again from zero.
    EXPECT_EQ(warning.state(), ConnectionWarning::State::Quiet);
    EXPECT_EQ(warning.ticks(), 0);

    // The box's own answer: closed by the program, not the person.
    ModalAnswerer closer([&](QWidget *) { form->closeWarning(); });
    // The false result is the counterpart of the true one that a click on OK gives.
    EXPECT_FALSE(form->showWarning(QStringLiteral("Could not connect to Nexora. Check Internet connection")));
    EXPECT_EQ(closer.seen, QStringList{QStringLiteral("WarningBox")});
}

TEST(ModalAnswerer, ClosesABoxItLeavesOpenAndReportsWhatTheBoxShowed)
{
    // An answer that never comes: the box is closed after the deadline and the test fails with the box's
    // texts, instead of sitting in the box's loop until ctest's time-out.
    ::testing::TestPartResultArray failures;
    YesNoBox box(nullptr);
    box.messageLabel->setText(QStringLiteral("Are you sure you want to exit?"));
    box.fitToMessage();
    // Neither QDialog::Accepted (1) nor QDialog::Rejected (0), so a result that was never assigned
    // cannot pass for an answer.
    int result = -1;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // Declared after the reporter and so destroyed before it: a failure reported as late as
        // the answerer's destructor is still intercepted. The callback does nothing, and the short
        // deadline keeps the test quick.
        ModalAnswerer answerer([](QWidget *) {}, 200);
        result = box.exec();
    }
    // Must stop the test on a mismatch, because asking the array for a result it does not hold
    // aborts the whole program.
    ASSERT_EQ(failures.size(), 1);
    const ::testing::TestPartResult &failure = failures.GetTestPartResult(0);
    EXPECT_TRUE(failure.nonfatally_failed());
    EXPECT_THAT(failure.message(), ::testing::HasSubstr("YesNoBox \"Wavepost\" \"Are you sure you want to exit?\""));
    // An unanswered question ends as a refusal: the dialog is rejected and responseYes stays
    // false.
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_FALSE(box.responseYes);
    EXPECT_FALSE(box.isVisible());
}

TEST(AboutBox, TitleAndDisclaimerTexts)
{
    AboutBox box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About Wavepost"));
    EXPECT_EQ(box.titleLabel->text(),
              QStringLiteral("Wavepost Version 2.6 Build 2\r\n\r\nHalcyon Interface to Radio Network"));
    const QStringList lines = box.disclaimerLabel->text().split(QStringLiteral("\r\n"));
    // The four lines are indexed below, so a wrong count has to end the test here. Of their
    // contents only the kind is checked, not the full wording.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_FALSE(lines[0].isEmpty());
    EXPECT_TRUE(lines[1].contains(QStringLiteral("Copyright")));
    EXPECT_TRUE(lines[2].startsWith(QStringLiteral("web: ")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("email: ")));
    EXPECT_FALSE(box.pictureLabel->pixmap().isNull());
    EXPECT_EQ(box.size(), QSize(twipsToPixels(5730), twipsToPixels(2520)));
}

class AboutFromMenuTest : public FormTest
{
};

TEST_F(AboutFromMenuTest, ModalOverTheMainWindowAndClosedByEnterEscOrOk)
{
    loadForm();
    form->show();
    QApplication::processEvents();
    // Each way closes the box it is given, so the loop opens a new box for every one of them.
    const std::function<void(AboutBox *)> ways[] = {
        [](AboutBox *b) { QTest::keyClick(b, Qt::Key_Return); },
        [](AboutBox *b) { QTest::keyClick(b, Qt::Key_Escape); },
        [](AboutBox *b) { b->okButton->click(); },
    };
    for (const auto &way : ways) {
        // Both flags start false, so a callback that never ran or stopped early fails the checks
        // after the call.
        bool ownedByMain = false;
        bool centred = false;
        ModalAnswerer answerer([&](QWidget *widget) {
            auto *box = qobject_cast<AboutBox *>(widget);
            ASSERT_NE(box, nullptr);
            ownedByMain = box->parentWidget() == form.get();
            // manhattanLength() adds the horizontal and vertical offsets. Halving odd sizes can
            // move a centre by one pixel on each axis, which gives 1 + 1 = 2 and still passes.
            centred = (box->geometry().center() - form->geometry().center()).manhattanLength() <= 2;
            way(box);
        });
        form->onAboutChoice();
        EXPECT_EQ(answerer.seen, QStringList{QStringLiteral("AboutBox")});
        EXPECT_TRUE(ownedByMain);
        EXPECT_TRUE(centred);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
}

// Counts with something in every line: the issue's own example from the modem, a few of each other kind.
void countKnownTraffic(RelayStatistics &statistics)
{
    // The counts balance: 1230 relayed + 3 + 1 dropped = 1234 from the modem, and 3 relayed + 2
    // dropped = 5 from the server. The total above 999 also exercises the thousands separator.
    for (int i = 0; i < 1234; ++i)
        statistics.modem.countIn();
    for (int i = 0; i < 1230; ++i)
        statistics.modem.countRelayed(12);
    for (int i = 0; i < 3; ++i)
        statistics.dropModemFrame(ModemDrop::BadCrc);
    statistics.dropModemFrame(ModemDrop::OtherNetwork);
    for (int i = 0; i < 5; ++i)
        statistics.server.countIn();
    for (int i = 0; i < 3; ++i)
        statistics.server.countRelayed(9);
    statistics.dropServerFrame(ServerDrop::NoPort);
    statistics.dropServerFrame(ServerDrop::PortLost);
    // Two logins against one of each of the others, so the texts must show both plural and
    // singular forms.
    statistics.logins = 2;
    statistics.disconnections = 1;
    statistics.portOutages = 1;
}

QStringList labelsIn(const StatisticsBox &box)
{
    // The expected lists in the test below follow this order, because the texts are compared as
    // one list.
    return {box.modemFramesLabel->text(), box.serverFramesLabel->text(), box.linkLabel->text(),
            box.connectionsLabel->text(), box.uptimeLabel->text()};
}

TEST(StatisticsBox, ShowsTheCountsInPlainWordsFollowsThemWhileOpenAndReadsNothingOnceClosed)
{
    // The counters, history and link state are declared before the box and so outlive it; the
    // changes made to them later must show up in the open box.
    RelayStatistics statistics;
    TrafficHistory traffic;
    LinkState link;
    int linkReads = 0;
    // Counting the calls makes reads visible even when they change no text, which is how the test
    // later shows that a closed box has stopped asking.
    StatisticsBox box(statistics, traffic, [&] {
        ++linkReads;
        return link;
    });
    EXPECT_FALSE(box.refreshTimer.isActive()) << "no timer before the box shows";
    box.show();
    ASSERT_TRUE(box.refreshTimer.isActive());
    EXPECT_EQ(box.refreshTimer.interval(), 1000);
    EXPECT_FALSE(box.isModal());
    // With nothing dropped, the frame lines end at the zero, with no colon and no list of reasons.
    EXPECT_EQ(labelsIn(box), (QStringList{
                                 QStringLiteral("Radio frames from the modem: 0 received, 0 sent to Nexora, 0 dropped"),
                                 QStringLiteral("Frames from Nexora to the modem: 0 received, 0 sent to the modem, 0 dropped"),
                                 QStringLiteral("Not logged in to Nexora, serial port out"),
                                 QStringLiteral("Connections: 0 logins, 0 disconnections, 0 port outages"),
                                 QStringLiteral("Running for less than a minute"),
                             }));
    EXPECT_TRUE(box.chart->minutes().isEmpty());

    // Counts, links and history change while the box is open: it follows without being reopened.
    countKnownTraffic(statistics);
    link = {true, true};
    // The chart gets its minutes from the history alone; without this sample the labels would
    // change but the chart would stay empty.
    traffic.sample(statistics);
    const QStringList expected = {
        QStringLiteral("Radio frames from the modem: 1,234 received, 1,230 sent to Nexora, 4 dropped: 3 bad CRC, 1 "
                       "other network"),
        QStringLiteral("Frames from Nexora to the modem: 5 received, 3 sent to the modem, 2 dropped: 1 port closed, 1 "
                       "port lost"),
        QStringLiteral("Logged in to Nexora, serial port open"),
        QStringLiteral("Connections: 2 logins, 1 disconnection, 1 port outage"),
        QStringLiteral("Running for less than a minute"),
    };
    EXPECT_TRUE(waitUntil([&] { return labelsIn(box) == expected && box.chart->minutes().size() == 1; }, 5000,
                          "the changed counts in the open box"));
    // After a time-out this comparison prints the texts that differ, which the wait above cannot
    // do.
    EXPECT_EQ(labelsIn(box), expected);
    // The order is modem frames in, modem frames dropped, server frames in, server frames dropped;
    // relayed frames are not part of a minute.
    EXPECT_EQ(box.chart->minutes(), (QList<TrafficMinute>{{1234, 4, 5, 2}}));
    // Lets the layout settle after the texts grew, so the widths measured next are the final ones.
    handlePendingEvents();
    // Every label fits: the box grows with its numbers instead of cutting them off.
    for (const QLabel *label : {box.modemFramesLabel, box.serverFramesLabel})
        EXPECT_GE(label->width(), label->sizeHint().width()) << label->text().toStdString();

    // Enter is Ok.
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(box.refreshTimer.isActive()) << "a hidden box reads nothing";
    // Taken after closing, so refreshes made while the box was open do not count. The values
    // changed next all differ from those on display, so a late refresh would show.
    const int readsWhenClosed = linkReads;
    statistics.logins = 3;
    link = {false, false};
    traffic.sample(statistics);
    // Two refresh periods and half a second more, enough for a timer left running to fire.
    watchFor(2 * StatisticsBox::kRefreshMs + 500);
    EXPECT_EQ(linkReads, readsWhenClosed) << "the closed box asked for the links";
    EXPECT_EQ(labelsIn(box), expected);
    EXPECT_EQ(box.chart->minutes().size(), 1);
}

TEST(StatisticsBox, ChartDrawsTheLastHourPerMinuteWithTheDropsMarked)
{
    // 61 minutes: minute m has 10 + m frames from the modem, every fifth minute 4 of them dropped, and m
    // frames from Nexora, one dropped in minute 60.
    RelayStatistics statistics;
    TrafficHistory traffic;
    QList<TrafficMinute> lastHour;
    for (int minute = 1; minute <= 61; ++minute) {
        const int dropped = minute % 5 == 0 ? 4 : 0;
        for (int i = 0; i < 10 + minute; ++i)
            statistics.modem.countIn();
        for (int i = 0; i < dropped; ++i)
            statistics.dropModemFrame(ModemDrop::BadCrc);
        for (int i = 0; i < minute; ++i)
            statistics.server.countIn();
        if (minute == 60)
            statistics.dropServerFrame(ServerDrop::NoPort);
        // The counters are never reset, so the history has to store differences: minute 1 brings
        // the modem total to 11 and minute 2 to 23, and the second sample must read 12.
        traffic.sample(statistics);
        // Minute 1 is left out because 61 samples exceed the hour by one. Index 0 is therefore
        // minute 2, index 58 minute 60 and index 59 minute 61.
        if (minute > 1)
            lastHour.append({10 + minute, dropped, minute, minute == 60 ? 1 : 0});
    }

    StatisticsBox box(statistics, traffic, [] { return LinkState{}; });
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.chart->minutes(), lastHour) << "the minute older than an hour is gone";
    // The largest count in any one minute: minute 61 has 10 + 61 = 71 modem frames against 61 from
    // the server.
    EXPECT_EQ(box.chart->scale(), 71);

    // What is painted: each minute's column holds the drop colour exactly where that minute had drops,
    // the newest minute at the right end.
    const QImage image = box.chart->grab().toImage();
    // One pixel of exactly this colour is enough. QRect's bottom and right lie inside the
    // rectangle, hence the <= in both loops. Column positions match image pixels at a device pixel
    // ratio of 1.
    const auto holds = [&](int index, const QColor &colour) {
        const QRect column = box.chart->columnRect(index);
        for (int y = column.top(); y <= column.bottom(); ++y) {
            for (int x = column.left(); x <= column.right(); ++x) {
                if (image.pixelColor(x, y) == colour)
                    return true;
            }
        }
        return false;
    };
    for (int index = 0; index < int(lastHour.size()); ++index) {
        // Index 3 is minute 5, with 15 frames and 4 drops, so it must be marked; index 4 is minute
        // 6 and must hold no drop colour at all.
        const bool dropped = lastHour[index].modemDropped + lastHour[index].serverDropped > 0;
        EXPECT_EQ(holds(index, TrafficChart::kDroppedColour), dropped) << "minute " << index;
        EXPECT_TRUE(holds(index, TrafficChart::kModemColour)) << "minute " << index;
        // The hardest case is index 0: 2 server frames on a scale of 71 must still paint at least
        // one pixel.
        EXPECT_TRUE(holds(index, TrafficChart::kServerColour)) << "minute " << index;
    }
    // The last pixel column of the chart is width - 1, so the newest minute may stop at most three
    // pixels short of the edge.
    EXPECT_GE(box.chart->columnRect(59).right(), box.chart->width() - 4);
    EXPECT_GT(box.chart->columnRect(0).left(), 0);
}

// A frame may come in one minute and be dropped in the next (the connection ends with it unsent): that
// minute's drops are still marked, and on their own side of the middle line.
TEST(StatisticsBox, ChartMarksDropsOfFramesThatCameTheMinuteBeforeOnTheirOwnSide)
{
    RelayStatistics statistics;
    TrafficHistory traffic;
    // The three samples give an empty minute, then 5 frames with no drops, then no frames with 5
    // drops. The last one, at index 2, is the column examined.
    traffic.sample(statistics);
    for (int i = 0; i < 5; ++i)
        statistics.modem.countIn();
    traffic.sample(statistics);
    for (int i = 0; i < 5; ++i)
        statistics.dropModemFrame(ModemDrop::ConnectionEnded);
    traffic.sample(statistics);

    StatisticsBox box(statistics, traffic, [] { return LinkState{}; });
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    ASSERT_EQ(box.chart->minutes().size(), 3);
    const QImage image = box.chart->grab().toImage();
    const QRect column = box.chart->columnRect(2);
    // The modem's half lies above this row. The row itself counts as below, so a drop mark
    // touching it fails the test.
    const int middle = column.top() + column.height() / 2;
    int above = 0;
    int below = 0;
    for (int y = column.top(); y <= column.bottom(); ++y) {
        for (int x = column.left(); x <= column.right(); ++x) {
            // The conditional picks which counter the increment applies to.
            if (image.pixelColor(x, y) == TrafficChart::kDroppedColour)
                ++(y < middle ? above : below);
        }
    }
    EXPECT_GT(above, 0) << "the drops are not marked";
    EXPECT_EQ(below, 0) << "the modem's drops reach into Nexora's half";
}

TEST(StatisticsBox, CopyPutsTheStatisticsLineOnTheClipboard)
{
    RelayStatistics statistics;
    TrafficHistory traffic;
    countKnownTraffic(statistics);
    StatisticsBox box(statistics, traffic, [] { return LinkState{}; });
    box.show();
    // Emptied first, so the text read back can only come from the click.
    QGuiApplication::clipboard()->clear();

    box.copyButton->click();
    const QString copied = QGuiApplication::clipboard()->text();
    EXPECT_EQ(copied, statisticsLine(statistics));
    // The comparison above uses the same function for its expected text and would accept any
    // wording; this literal pins the format and the numbers.
    EXPECT_TRUE(copied.startsWith(QStringLiteral("<STATS> modem.in=1234 modem.relayed=1230 modem.dropped=4 "
                                                 "modem.dropped.bad_crc=3 ")))
        << copied.toStdString();
    EXPECT_TRUE(box.isVisible()) << "copying leaves the box open";

    // The counts as they are at the click, not at the opening.
    statistics.logins = 7;
    // No refresh is awaited before this click, so the copy must read the counters themselves and
    // not the labels on display.
    box.copyButton->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), statisticsLine(statistics));
    // The blanks on both sides keep a longer number such as 70, or a longer key ending in logins,
    // from matching.
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral(" logins=7 ")));
}

class StatisticsFromMenuTest : public FormTest
{
};

TEST_F(StatisticsFromMenuTest, NonModalBoxShowsTheHourBeforeItOpenedKeepsItCurrentAndIsNeverOpenedTwice)
{
    loadForm();
    form->show();
    QApplication::processEvents();
    // The View menu is taken by position, so there must be a second entry before it is read.
    ASSERT_GE(form->menuBar()->actions().size(), 2);
    QMenu *viewMenu = form->menuBar()->actions().at(1)->menu();
    ASSERT_NE(viewMenu, nullptr);
    EXPECT_EQ(viewMenu->actions(), (QList<QAction *>{form->optionsChoice, form->statisticsChoice}));
    EXPECT_EQ(form->statisticsChoice->text(), QStringLiteral("&Statistics..."));

    // The window samples the relay's counts once a minute from its load, box or no box.
    EXPECT_TRUE(form->trafficTimer.isActive());
    EXPECT_EQ(form->trafficTimer.interval(), 60 * 1000);
    // A frame with a bad CRC from the modem, read by the real poll, in the first minute; a quiet second.
    port.open = true;
    port.incoming = reference::badCrcFrame(QByteArray::fromHex("0102030405"));
    // The frame has to be counted before the first sample, or it would fall into a later minute.
    EXPECT_TRUE(waitUntil([&] { return form->relay().statistics().modem.in() == 1; }, 5000, "the modem's frame"));
    // Stands in for the timer, whose minute is too long to wait for. The first call closes a
    // minute with the bad frame, {1, 1, 0, 0}, and the second an empty one.
    form->sampleTraffic();
    form->sampleTraffic();

    // The box is not modal, so this call returns while it is open and no answerer is needed.
    form->statisticsChoice->trigger();
    QList<StatisticsBox *> boxes = form->findChildren<StatisticsBox *>();
    ASSERT_EQ(boxes.size(), 1);
    // A QPointer turns null when its object is destroyed, which lets the waits below tell a
    // deleted box from a hidden one.
    QPointer<StatisticsBox> box = boxes.first();
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the main window stays usable";
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Statistics"));
    EXPECT_EQ(box->modemFramesLabel->text(),
              QStringLiteral("Radio frames from the modem: 1 received, 0 sent to Nexora, 1 dropped: 1 bad CRC"));
    EXPECT_EQ(box->linkLabel->text(), QStringLiteral("Not logged in to Nexora, serial port open"));
    EXPECT_EQ(box->chart->minutes(), (QList<TrafficMinute>{{1, 1, 0, 0}, {0, 0, 0, 0}}))
        << "the minutes sampled before the box opened";

    // A minute closes while the box is open: its chart follows.
    form->sampleTraffic();
    EXPECT_TRUE(waitUntil([&] { return box->chart->minutes().size() == 3; }, 5000, "the new minute in the chart"));

    // Chosen again: the same box comes to the front, no second one opens.
    form->activateWindow();
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == form.get(); }, 5000, "the main window active"));
    form->statisticsChoice->trigger();
    // Compares addresses: the same object as before, and no other box beside it.
    EXPECT_EQ(form->findChildren<StatisticsBox *>(), (QList<StatisticsBox *>{box.data()}));
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == box; }, 5000, "the box active again"));

    // Ok closes the box for good, timer and all; the menu then opens a new one, with the same history.
    box->okButton->click();
    // Deletion may happen after the click has returned, so it is waited for. It also has to come
    // before the next choice, which must find no old box to reuse.
    EXPECT_TRUE(waitUntil([&] { return box.isNull(); }, 5000, "the closed box to go"));
    form->statisticsChoice->trigger();
    boxes = form->findChildren<StatisticsBox *>();
    ASSERT_EQ(boxes.size(), 1);
    box = boxes.first();
    EXPECT_TRUE(box->isVisible());
    // The three minutes survive the first box because the history does not belong to it.
    EXPECT_EQ(box->chart->minutes().size(), 3);

    // A window on its way out takes the box with it, and samples no more.
    form->systemClose();
    // The form object still exists here, so the box must go as part of closing the window and not
    // merely through the form's destruction.
    EXPECT_TRUE(waitUntil([&] { return box.isNull(); }, 5000, "the box to go with the window"));
    EXPECT_FALSE(form->trafficTimer.isActive());
}

} // namespace
} // namespace wavepost::testing
