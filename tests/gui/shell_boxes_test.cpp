// The message boxes' shared layout rule, the warning box's sound, flashing and dismissal, the about
// box's texts and keys, the statistics box kept current beside the main window, and the tests' own
// answerer of boxes.
#include "shell_test_support.h"

#include "shell/about_box.h"
#include "shell/info_box.h"
#include "shell/statistics_box.h"
#include "shell/warning_box.h"
#include "shell/yes_no_box.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

namespace wavepost::testing {
namespace {

const QString kLongMessage = QStringLiteral(
    "<ERROR> Main (Could not read the settings file because the folder that holds the program cannot be "
    "read by this user; the program goes on with its defaults for every setting)");

// The layout rule: buttons 200 twips under the label, client area 495 twips under the buttons' top.
void expectFitted(const QDialog &box, const QLabel &label, std::initializer_list<const QPushButton *> buttons)
{
    const int lineHeight = label.fontMetrics().height();
    EXPECT_GE(label.height(), 3 * lineHeight) << "the long message wraps onto several lines";
    const int buttonTop = label.y() + label.height() + twipsToPixels(200);
    for (const QPushButton *button : buttons)
        EXPECT_EQ(button->y(), buttonTop);
    EXPECT_EQ(box.height(), buttonTop + twipsToPixels(495));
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
        resetAlertCounts();
        box.messageLabel->setText(kLongMessage);
        box.fitToMessage(true);
        expectFitted(box, *box.messageLabel, {box.okButton});
        EXPECT_EQ(alertCounts().exclamation, 1) << "fitToMessage(true) beeps";
        box.fitToMessage(false);
        EXPECT_EQ(alertCounts().exclamation, 1);
        EXPECT_EQ(box.okButton->text(), QStringLiteral("Ok"));
        EXPECT_TRUE(box.okButton->isDefault());
    }
    {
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
    EXPECT_EQ(box.messageLabel->textFormat(), Qt::PlainText);
}

class WarningBoxTest : public FormTest
{
};

TEST_F(WarningBoxTest, BeepsAtLoadFlashesEveryTickAndBeepsEveryFifthTick)
{
    loadForm();
    form->show();
    WarningBox::flashTicks = 0;

    AlertCounts atLoad;
    AlertCounts afterSeven;
    int interval = 0;
    bool timerRunning = false;
    ModalAnswerer answerer([&](QWidget *widget) {
        auto *box = qobject_cast<WarningBox *>(widget);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(form->warningOpen());
        atLoad = alertCounts();
        interval = box->flashTimer.interval();
        timerRunning = box->flashTimer.isActive();
        box->flashTimer.stop(); // the test drives the ticks itself
        resetAlertCounts();
        for (int i = 0; i < 7; ++i)
            box->flashTick();
        afterSeven = alertCounts();
        // A second warning while this one is open opens nothing.
        EXPECT_FALSE(form->showWarning(QStringLiteral("again")));
        box->okButton->click();
    });
    const bool closedByUser = form->showWarning(QStringLiteral("Could not connect to Nexora. Check Internet connection"));

    EXPECT_EQ(answerer.seen, QStringList{QStringLiteral("WarningBox")});
    EXPECT_EQ(atLoad.exclamation, 1);
    EXPECT_EQ(interval, 500);
    EXPECT_TRUE(timerRunning);
    EXPECT_EQ(afterSeven.flashes, 7);
    EXPECT_EQ(afterSeven.exclamation, 1);
    EXPECT_EQ(WarningBox::flashTicks, 2) << "kept for the next showing";
    EXPECT_FALSE(form->warningOpen());
    EXPECT_TRUE(closedByUser) << "dismissed by the user";
}

TEST_F(WarningBoxTest, TroubleTicksGoOnWhileTheWarningIsUpAndRestoreAMinimisedWindow)
{
    loadForm();
    form->show();
    ConnectionWarning &warning = form->relay().serverLink().warning();
    warning.setTicks(5);
    qint32 ticksAtMinimise = 0;
    qint32 ticksAtRestore = 0;
    bool restored = false;
    ModalAnswerer answerer([&](QWidget *widget) {
        auto *box = qobject_cast<WarningBox *>(widget);
        if (!box || ticksAtMinimise > 0)
            return;
        form->setWindowStateNumber(MainWindow::Minimised);
        ticksAtMinimise = warning.ticks();
        restored = waitUntil([&] { return form->windowStateNumber() != MainWindow::Minimised; }, 5000,
                             "a trouble tick to restore the window");
        ticksAtRestore = warning.ticks();
        box->okButton->click();
    });
    // The real trouble timer, at a pace a test can wait for.
    form->relay().timers().trouble.start(50);
    ASSERT_TRUE(waitUntil([&] { return !answerer.seen.isEmpty() && !form->warningOpen(); }, 10000,
                          "the warning to open and close"));
    form->relay().timers().trouble.stop();

    EXPECT_EQ(answerer.seen, QStringList{QStringLiteral("WarningBox")});
    EXPECT_TRUE(restored);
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
        ModalAnswerer answerer([&](QWidget *) { warning.serverHeard(); });
        warning.tick();
        ASSERT_TRUE(waitUntil([&] { return !answerer.seen.isEmpty() && !form->warningOpen(); }, 10000,
                              "the warning to open and close"));
        EXPECT_EQ(answerer.seen, QStringList{QStringLiteral("WarningBox")});
    }
    EXPECT_EQ(warning.state(), ConnectionWarning::State::Quiet);
    EXPECT_EQ(warning.ticks(), 0);

    // The box's own answer: closed by the program, not the person.
    ModalAnswerer closer([&](QWidget *) { form->closeWarning(); });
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
    int result = -1;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        ModalAnswerer answerer([](QWidget *) {}, 200);
        result = box.exec();
    }
    ASSERT_EQ(failures.size(), 1);
    const ::testing::TestPartResult &failure = failures.GetTestPartResult(0);
    EXPECT_TRUE(failure.nonfatally_failed());
    EXPECT_THAT(failure.message(), ::testing::HasSubstr("YesNoBox \"Wavepost\" \"Are you sure you want to exit?\""));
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
    const std::function<void(AboutBox *)> ways[] = {
        [](AboutBox *b) { QTest::keyClick(b, Qt::Key_Return); },
        [](AboutBox *b) { QTest::keyClick(b, Qt::Key_Escape); },
        [](AboutBox *b) { b->okButton->click(); },
    };
    for (const auto &way : ways) {
        bool ownedByMain = false;
        bool centred = false;
        ModalAnswerer answerer([&](QWidget *widget) {
            auto *box = qobject_cast<AboutBox *>(widget);
            ASSERT_NE(box, nullptr);
            ownedByMain = box->parentWidget() == form.get();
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

// The names in the statistics box, top to bottom.
QStringList namesIn(const StatisticsBox &box)
{
    QStringList names;
    for (int row = 0; row < box.table->rowCount(); ++row)
        names << (box.table->item(row, 0) ? box.table->item(row, 0)->text() : QString());
    return names;
}

// The value the box shows beside `name`; null when no row has that name.
QString valueIn(const StatisticsBox &box, const QString &name)
{
    for (int row = 0; row < box.table->rowCount(); ++row) {
        const QTableWidgetItem *nameItem = box.table->item(row, 0);
        const QTableWidgetItem *valueItem = box.table->item(row, 1);
        if (nameItem && valueItem && nameItem->text() == name)
            return valueItem->text();
    }
    return {};
}

TEST(StatisticsBox, CountsChangedInTheLedgersShowWithoutReopeningAndAClosedBoxStopsReading)
{
    RelayStatistics statistics;
    StatisticsBox box(statistics);
    EXPECT_FALSE(box.refreshTimer.isActive()) << "no timer before the box shows";
    box.show();
    ASSERT_TRUE(box.refreshTimer.isActive());
    EXPECT_EQ(box.refreshTimer.interval(), 1000);
    EXPECT_EQ(box.table->verticalScrollBar()->maximum(), 0) << "every row shows without scrolling";
    EXPECT_EQ(valueIn(box, QStringLiteral("modem.in")), QStringLiteral("0"));

    for (int i = 0; i < 3; ++i)
        statistics.modem.countIn();
    statistics.modem.countRelayed(12);
    statistics.modem.countRelayed(9);
    statistics.dropModemFrame(ModemDrop::BadCrc);
    statistics.server.countIn();
    statistics.dropServerFrame(ServerDrop::NoPort);
    statistics.logins = 2;
    statistics.portOutages = 1;
    const QList<std::pair<QString, QString>> expected = {
        {QStringLiteral("modem.in"), QStringLiteral("3")},
        {QStringLiteral("modem.relayed"), QStringLiteral("2")},
        {QStringLiteral("modem.dropped"), QStringLiteral("1")},
        {QStringLiteral("modem.dropped.bad_crc"), QStringLiteral("1")},
        {QStringLiteral("modem.dropped.too_short"), QStringLiteral("0")},
        {QStringLiteral("server.in"), QStringLiteral("1")},
        {QStringLiteral("server.relayed"), QStringLiteral("0")},
        {QStringLiteral("server.dropped.no_port"), QStringLiteral("1")},
        {QStringLiteral("logins"), QStringLiteral("2")},
        {QStringLiteral("disconnections"), QStringLiteral("0")},
        {QStringLiteral("port.outages"), QStringLiteral("1")},
    };
    const auto showsExpected = [&] {
        for (const auto &[name, value] : expected) {
            if (valueIn(box, name) != value)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(waitUntil(showsExpected, 5000, "the changed counts in the open box"));
    for (const auto &[name, value] : expected)
        EXPECT_EQ(valueIn(box, name), value) << name.toStdString();

    // Enter is Ok, also after a click in the table.
    QTest::mouseClick(box.table->viewport(), Qt::LeftButton);
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_FALSE(box.isVisible());
    EXPECT_FALSE(box.refreshTimer.isActive()) << "a hidden box reads nothing";
}

class StatisticsFromMenuTest : public FormTest
{
};

TEST_F(StatisticsFromMenuTest, NonModalBoxListsEveryCountKeepsItCurrentAndIsNeverOpenedTwice)
{
    loadForm();
    form->show();
    QApplication::processEvents();
    ASSERT_GE(form->menuBar()->actions().size(), 2);
    QMenu *viewMenu = form->menuBar()->actions().at(1)->menu();
    ASSERT_NE(viewMenu, nullptr);
    EXPECT_EQ(viewMenu->actions(), (QList<QAction *>{form->optionsChoice, form->statisticsChoice}));
    EXPECT_EQ(form->statisticsChoice->text(), QStringLiteral("&Statistics..."));

    form->statisticsChoice->trigger();
    QList<StatisticsBox *> boxes = form->findChildren<StatisticsBox *>();
    ASSERT_EQ(boxes.size(), 1);
    QPointer<StatisticsBox> box = boxes.first();
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the main window stays usable";
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Statistics"));

    // Every name of the statistics line, in its order, each with the relay's value.
    const QList<StatisticsEntry> entries = statisticsEntries(form->relay().statistics());
    QStringList names;
    for (const StatisticsEntry &entry : entries)
        names << entry.name;
    EXPECT_EQ(namesIn(*box), names);
    for (const StatisticsEntry &entry : entries) {
        // Uptime may pass a second between the box's reading and this one.
        if (entry.name == QStringLiteral("uptime"))
            EXPECT_LE(entry.value - valueIn(*box, entry.name).toLongLong(), 1);
        else
            EXPECT_EQ(valueIn(*box, entry.name), QString::number(entry.value)) << entry.name.toStdString();
    }

    // The relay's uptime goes on counting: the open box follows it.
    const qint64 uptimeAtOpen = valueIn(*box, QStringLiteral("uptime")).toLongLong();
    EXPECT_TRUE(waitUntil([&] { return valueIn(*box, QStringLiteral("uptime")).toLongLong() > uptimeAtOpen; },
                          5000, "the box's uptime to move on"));

    // Chosen again: the same box comes to the front, no second one opens.
    form->activateWindow();
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == form.get(); }, 5000, "the main window active"));
    form->statisticsChoice->trigger();
    EXPECT_EQ(form->findChildren<StatisticsBox *>(), (QList<StatisticsBox *>{box.data()}));
    EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == box; }, 5000, "the box active again"));

    // Ok closes the box for good, timer and all; the menu then opens a new one.
    box->okButton->click();
    EXPECT_TRUE(waitUntil([&] { return box.isNull(); }, 5000, "the closed box to go"));
    form->statisticsChoice->trigger();
    boxes = form->findChildren<StatisticsBox *>();
    ASSERT_EQ(boxes.size(), 1);
    box = boxes.first();
    EXPECT_TRUE(box->isVisible());

    // A window on its way out takes the box with it.
    form->systemClose();
    EXPECT_TRUE(waitUntil([&] { return box.isNull(); }, 5000, "the box to go with the window"));
}

} // namespace
} // namespace wavepost::testing
