// The main window: placement restored from and saved to [Window], the exit question, the log's layout
// and colours, and init restarting both links.
#include "shell_test_support.h"

#include "support/server_sessions.h"
#include "shell/warning_box.h"
#include "shell/yes_no_box.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>

namespace wavepost::testing {
namespace {

// Drives the main window through load, show, restart and close over a fake serial port and socket,
// then checks its geometry, log lines, timers and saved keys. Settings must be written before the
// form loads, because loading reads them; closing writes them back for the next start. Boxes open
// inside the call under test, so a ModalAnswerer is set up beforehand, and its callback both
// inspects the box and answers it. Whether the form is shown matters: while it is hidden, an error
// line can open an information box and a close asks nothing. Places are given in twips and
// converted to pixels for comparison with Qt's geometry.
class WindowTest : public FormTest
{
protected:
    // In twips, because the clamp margins taken off it in the tests (480 from the right, 750 from
    // the bottom) are twips too.
    int screenWidthTwips() const { return pixelsToTwips(QGuiApplication::primaryScreen()->geometry().width()); }
    int screenHeightTwips() const
    {
        return pixelsToTwips(QGuiApplication::primaryScreen()->geometry().height());
    }

    // The -1 passed for a missing key differs from the values the tests expect, so a key that was
    // not written cannot pass as a saved 0 or 105.
    qint32 saved(const char *key) const { return readSettingInt(QStringLiteral("Window"), QString::fromLatin1(key), -1); }
};

// One row of the load test: what the settings file holds, and the normal-state rectangle and state
// number the window must end up with.
struct Placement
{
    const char *name;
    QByteArray ini; // the [Window] section's keys; empty: no settings file at all
    int x, y, width, height; // twips; INT_MIN for x/y: computed from the screen
    // Compared with windowStateNumber(); the numbers outside the valid range in the cases, 5 and
    // -1, must come back as Normal.
    int state;
};

// The screen's size is known only at run time, so the table holds markers that the loop replaces.
// Neither can be mistaken for a real place in the table, whose other values lie between -7695 and
// 450.
constexpr int kScreenRight = INT_MIN;     // screen width - 480
constexpr int kScreenBottom = INT_MIN + 1; // screen height - 750

TEST_F(WindowTest, PlacementFromSettingsIsClampedOnLoad)
{
    // The low limits keep 480 twips of the window reachable: X=-20000 with a width of 8175 gives
    // 480 - 8175 = -7695, and Y=-20000 with a height of 600 gives 480 - 600 = -120. The size has
    // its own minimum of 1000 by 500, and keys left out take the defaults 105, 105, 8175, 6690.
    const Placement cases[] = {
        {"no file", {}, 105, 105, 8175, 6690, MainWindow::Normal},
        {"X far right", "X=999999\r\n", kScreenRight, 105, 8175, 6690, MainWindow::Normal},
        {"Y far below", "Y=999999\r\n", 105, kScreenBottom, 8175, 6690, MainWindow::Normal},
        {"X far left", "X=-20000\r\nWidth=8175\r\n", -7695, 105, 8175, 6690, MainWindow::Normal},
        {"Y far above", "Y=-20000\r\nHeight=600\r\n", 105, -120, 8175, 600, MainWindow::Normal},
        {"too narrow, too low", "Width=300\r\nHeight=100\r\n", 105, 105, 1000, 500, MainWindow::Normal},
        {"state out of range", "State=5\r\n", 105, 105, 8175, 6690, MainWindow::Normal},
        {"negative state", "State=-1\r\n", 105, 105, 8175, 6690, MainWindow::Normal},
        {"maximised", "State=2\r\nX=300\r\nY=450\r\nWidth=6000\r\nHeight=4500\r\n", 300, 450, 6000, 4500,
         MainWindow::Maximised},
    };
    for (const Placement &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so that the keys of one row cannot reach the next, and the "no
        // file" row really starts without a file.
        SettingsFolder settings;
        if (!c.ini.isEmpty())
            settings.writeIni("[Window]\r\n" + c.ini);
        // Built by hand instead of through loadForm(), after the settings are in place, since
        // load() reads them.
        form = std::make_unique<MainWindow>(port, socket);
        form->load();

        // For a screen 1024 pixels wide at 15 twips a pixel, this would be 15360 - 480 = 14880.
        const int x = c.x == kScreenRight ? screenWidthTwips() - 480 : c.x;
        const int y = c.y == kScreenBottom ? screenHeightTwips() - 750 : c.y;
        // The window's normal-state rectangle, whatever its state.
        const QRect rect = c.state == MainWindow::Maximised ? form->normalGeometry() : form->geometry();
        // The test never shows the window, so no frame has been put around it and geometry() can
        // be compared with the saved place directly. Once shown, the frame's corner has to be
        // compared instead.
        EXPECT_EQ(rect.x(), twipsToPixels(x));
        EXPECT_EQ(rect.y(), twipsToPixels(y));
        EXPECT_EQ(rect.width(), twipsToPixels(c.width));
        EXPECT_EQ(rect.height(), twipsToPixels(c.height));
        EXPECT_EQ(form->windowStateNumber(), c.state);
        // Destroys the window while its settings folder still exists, and before the next case
        // builds another one on the same port and socket.
        form.reset();
    }
}

TEST_F(WindowTest, ThePlaceIsTheFramesCornerAndComesBackUnchanged)
{
    // The real window manager's frame is tested in shell_window_manager_test; offscreen windows have a
    // thin one of their own.
    for (int start = 1; start <= 2; ++start) {
        // The second start reads what the first one saved. A place stored as the client area's
        // corner instead of the frame's would shift by the frame's thickness here.
        SCOPED_TRACE(start);
        loadForm();
        form->show();
        // The frame's geometry is meaningful only once the window is really on the screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // A premise of the test: with no frame, the frame's corner and the client area's corner
        // would coincide and the next check could not tell them apart.
        ASSERT_GT(form->frameGeometry().height(), form->geometry().height()) << "a frame around the window";
        EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(twipsToPixels(105), twipsToPixels(105)));
        form->systemClose();
        EXPECT_EQ(saved("X"), 105);
        EXPECT_EQ(saved("Y"), 105);
        form.reset();
    }
}

TEST_F(WindowTest, HugeSavedValuesDoNotOverflowTheClamps)
{
    // The extremes of a 32-bit integer. Once the height is raised to 500, a 32-bit sum of Y and
    // height would pass 2147483647, so the clamps must not depend on such a sum.
    folder.writeIni("[Window]\r\nX=-2147483648\r\nY=2147483647\r\nWidth=2147483647\r\nHeight=-2147483648\r\n");
    loadForm();
    // x + width is -1, so x becomes 480 - width; the top is pulled up to the screen; the height becomes 500.
    EXPECT_EQ(form->geometry().x(), twipsToPixels(480.0 - 2147483647.0));
    // Y lies far below the screen, so it stops at the same limit as in the table above, 750 twips
    // from the bottom.
    EXPECT_EQ(form->geometry().y(), twipsToPixels(screenHeightTwips() - 750));
    EXPECT_EQ(form->height(), twipsToPixels(500));
    // A value that is out of range is corrected silently; it is not an error worth a log line.
    EXPECT_TRUE(logTexts().isEmpty());
}

TEST_F(WindowTest, UnloadSavesPlacementAndClosesBothLinks)
{
    folder.writeIni("[Window]\r\nX=300\r\nY=450\r\nWidth=6000\r\nHeight=4500\r\n");
    loadForm();
    form->show();
    // A move without a resize is saved too; the place is the frame's corner.
    form->move(twipsToPixels(600), twipsToPixels(750));
    // Lets the move's events arrive before the close reads the window's place.
    QApplication::processEvents();
    // Both links are made to look open, so that the close count and the port's flag below show
    // that unloading really shut them.
    socket.socketState = TcpSocket::Connected;
    port.open = true;

    form->systemClose();

    EXPECT_TRUE(form->isUnloaded());
    EXPECT_FALSE(form->isVisible());
    // No State key was written, so the window ran in its normal state, which is saved as 0.
    EXPECT_EQ(saved("State"), 0);
    EXPECT_EQ(saved("Width"), 6000);
    EXPECT_EQ(saved("Height"), 4500);
    EXPECT_EQ(saved("X"), 600);
    EXPECT_EQ(saved("Y"), 750);
    EXPECT_EQ(socket.closeCount, 1);
    EXPECT_FALSE(port.open);
    // The timers must stop as well, or a tick after the unload would work on links that are
    // already closed.
    EXPECT_FALSE(form->relay().timers().serialPoll.isActive());
    EXPECT_FALSE(form->relay().timers().supervisor.isActive());
    EXPECT_FALSE(form->relay().timers().trouble.isActive());
}

// The size saved must be the one the window returns to when it is no longer maximised; saving the
// screen-filling size would lose it at the next start.
TEST_F(WindowTest, UnloadWhileMaximisedSavesStateTwoAndTheNormalRectangle)
{
    folder.writeIni("[Window]\r\nState=2\r\nX=300\r\nY=450\r\nWidth=6000\r\nHeight=4500\r\n");
    loadForm();
    form->show();
    QApplication::processEvents();
    // Makes sure that showing the window really maximised it; otherwise the saved rectangle would
    // prove nothing.
    ASSERT_EQ(form->windowStateNumber(), MainWindow::Maximised);

    form->systemClose();

    EXPECT_EQ(saved("State"), 2);
    EXPECT_EQ(saved("Width"), 6000);
    EXPECT_EQ(saved("Height"), 4500);
    EXPECT_EQ(saved("X"), 300);
    EXPECT_EQ(saved("Y"), 450);
    // The socket was closed already: it is left alone.
    EXPECT_EQ(socket.closeCount, 0);
}

TEST_F(WindowTest, UnloadFailuresAreLoggedAndTheNextStepRuns)
{
    loadForm();
    // Shown on purpose: on a hidden window the error line logged below could open the information
    // box.
    form->show();
    socket.socketState = TcpSocket::Connected;
    socket.failOn(SocketOp::Close, QStringLiteral("Socket is gone"));
    port.open = true;
    // Calls the unload step directly, without the closing of the window around it. The socket's
    // failure is logged under the step's name, and the port must still be closed after it.
    form->onUnload();
    EXPECT_TRUE(logTexts().contains(QStringLiteral("<ERROR> unload (Socket is gone)")));
    EXPECT_FALSE(port.open);
}

// Each way of answering the exit question, with the answer it must give.
struct Answer
{
    const char *name;
    // Runs inside the question's callback and must leave the box answered, since the exit choice
    // waits for that.
    std::function<void(YesNoBox *)> act;
    // Decides four checks: whether the form is unloaded, whether it is hidden, and whether a
    // settings file exists afterwards; with No the window stays visible and nothing is written.
    bool exits;
};

TEST_F(WindowTest, ExitQuestionAnswers)
{
    // The letter keys are sent to the button with the opposite meaning, Y to No and N to Yes. So
    // the letter itself must give the answer, not the button that received it.
    const Answer answers[] = {
        {"Enter", [](YesNoBox *b) { QTest::keyClick(b, Qt::Key_Return); }, true},
        {"Enter on the focused button", [](YesNoBox *b) { QTest::keyClick(b->focusWidget(), Qt::Key_Return); }, true},
        {"Tab to No, then Enter", [](YesNoBox *b) {
             // QTest delivers a key to the widget it is given, whatever has the focus, so
             // focusWidget() is asked again before each key: after Tab it is the No button that
             // gets Enter.
             QTest::keyClick(b->focusWidget(), Qt::Key_Tab);
             QTest::keyClick(b->focusWidget(), Qt::Key_Return);
         }, false},
        {"Tab to No and back to Yes, then Enter", [](YesNoBox *b) {
             QTest::keyClick(b->focusWidget(), Qt::Key_Tab);
             // With two buttons, the second Tab wraps round to Yes.
             QTest::keyClick(b->focusWidget(), Qt::Key_Tab);
             QTest::keyClick(b->focusWidget(), Qt::Key_Return);
         }, true},
        {"Tab to No, then Space", [](YesNoBox *b) {
             QTest::keyClick(b->focusWidget(), Qt::Key_Tab);
             QTest::keyClick(b->focusWidget(), Qt::Key_Space);
         }, false},
        {"Esc", [](YesNoBox *b) { QTest::keyClick(b, Qt::Key_Escape); }, false},
        {"close box", [](YesNoBox *b) { b->close(); }, false},
        {"Y", [](YesNoBox *b) { QTest::keyClick(b->noButton, Qt::Key_Y, Qt::ShiftModifier); }, true},
        {"y", [](YesNoBox *b) { QTest::keyClick(b->noButton, Qt::Key_Y); }, true},
        {"N", [](YesNoBox *b) { QTest::keyClick(b->yesButton, Qt::Key_N, Qt::ShiftModifier); }, false},
        {"n", [](YesNoBox *b) { QTest::keyClick(b->yesButton, Qt::Key_N); }, false},
        {"Yes button", [](YesNoBox *b) { b->yesButton->click(); }, true},
        {"No button", [](YesNoBox *b) { b->noButton->click(); }, false},
        {"other key", [](YesNoBox *b) {
             QTest::keyClick(b->yesButton, Qt::Key_Q);
             if (b->isVisible())
                 b->noButton->click(); // still open after Q: answer No to end the test case
         }, false},
    };
    for (const Answer &a : answers) {
        SCOPED_TRACE(a.name);
        // Starts each answer without a settings file, so the file's existence after the answer
        // shows whether this case saved the placement.
        SettingsFolder settings;
        loadForm();
        form->show();
        QApplication::processEvents();

        QString question;
        bool yesIsDefault = false;
        bool yesHasFocus = false;
        // In place before the exit choice, because the question opens during that call.
        ModalAnswerer answerer([&](QWidget *box) {
            auto *yesNo = qobject_cast<YesNoBox *>(box);
            // A failed ASSERT here leaves only the callback, not the test; the checks after the
            // exit choice still run.
            ASSERT_NE(yesNo, nullptr);
            question = yesNo->messageLabel->text();
            yesIsDefault = yesNo->yesButton->isDefault() && !yesNo->noButton->isDefault();
            yesHasFocus = yesNo->focusWidget() == yesNo->yesButton;
            // Comes last: the answer may close the box, so its text, default button and focus are
            // read before it.
            a.act(yesNo);
        });
        form->onExitChoice();
        QApplication::processEvents();

        EXPECT_EQ(answerer.seen, QStringList{QStringLiteral("YesNoBox")});
        EXPECT_EQ(question, QStringLiteral("Are you sure you want to exit?"));
        EXPECT_TRUE(yesIsDefault);
        EXPECT_TRUE(yesHasFocus);
        EXPECT_EQ(form->isUnloaded(), a.exits);
        EXPECT_EQ(form->isVisible(), !a.exits);
        EXPECT_EQ(QFile::exists(settings.iniPath()), a.exits) << "placement saved only on exit";
        form.reset();
    }
}

TEST_F(WindowTest, ExitQuestionKeepsTheUsersFocusWhenTheUserComesBackFromAnotherApplication)
{
    loadForm();
    form->show();
    // The focus follows the active window, so the form has to be active before the question is
    // opened over it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    bool noKeptTheFocus = false;
    ModalAnswerer answerer([&](QWidget *box) {
        auto *question = qobject_cast<YesNoBox *>(box);
        ASSERT_NE(question, nullptr);
        // Tab moves the focus reliably only once the question is the active window.
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == question; }));
        QTest::keyClick(question->focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(question->focusWidget(), question->noButton);
        // What the platform does when the user goes to another application and comes back.
        QApplication::setActiveWindow(nullptr);
        // Activating the question again must not hand the focus back to the default button, or the
        // Enter below would exit the program against the user's choice.
        QApplication::setActiveWindow(question);
        // Noted before Enter, which closes the box; the result is checked after the exit choice
        // returns.
        noKeptTheFocus = question->focusWidget() == question->noButton;
        QTest::keyClick(question->focusWidget(), Qt::Key_Return);
    });
    form->onExitChoice();

    EXPECT_EQ(answerer.seen, QStringList{QStringLiteral("YesNoBox")});
    EXPECT_TRUE(noKeptTheFocus);
    EXPECT_FALSE(form->isUnloaded()) << "Enter pressed No";
}

TEST_F(WindowTest, ExitQuestionTakesTheFocusBackToYesWhenABoxOverItGoes)
{
    loadForm();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    // Tells the two visits of the question apart. The callback runs three times: on the question,
    // which moves to No and schedules the warning; on the warning, which it closes with Enter; and
    // on the question again, which it answers.
    bool warned = false;
    bool yesFocusedAgain = false;
    ModalAnswerer answerer([&](QWidget *box) {
        // The window manager activates the box below when the one over it goes; offscreen, the test does.
        if (warned)
            box->activateWindow();
        // Covers all three visits: keys sent before the box is active could meet a focus that has
        // not settled yet.
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == box; }));
        if (auto *warning = qobject_cast<WarningBox *>(box)) {
            QTest::keyClick(warning->focusWidget(), Qt::Key_Return);
            return;
        }
        auto *question = qobject_cast<YesNoBox *>(box);
        ASSERT_NE(question, nullptr);
        if (!warned) {
            warned = true;
            QTest::keyClick(question->focusWidget(), Qt::Key_Tab);
            ASSERT_EQ(question->focusWidget(), question->noButton);
            // The connection-trouble warning opens over the question, as its timer does.
            QTimer::singleShot(0, form.get(), [&] { form->showWarning(QStringLiteral("Could not connect")); });
            // Returns with the question still open and unanswered; the zero timer can then open
            // the warning over it.
            return;
        }
        // Unlike a return from another application, a box of the program's own resets the focus:
        // it had been moved to No and must be on Yes again, so Enter exits.
        yesFocusedAgain = question->focusWidget() == question->yesButton;
        QTest::keyClick(question->focusWidget(), Qt::Key_Return);
    });
    form->onExitChoice();

    // The extra parentheses are needed because the preprocessor would otherwise split the braced
    // list at its commas into further macro arguments.
    EXPECT_EQ(answerer.seen, (QStringList{"YesNoBox", "WarningBox", "YesNoBox"}));
    EXPECT_TRUE(yesFocusedAgain);
    EXPECT_TRUE(form->isUnloaded()) << "Enter pressed Yes";
}

TEST_F(WindowTest, CloseBoxAsksTooButTheSystemAndAHiddenWindowAreNeverAsked)
{
    loadForm();
    // Serves both windows below, so the number of boxes seen adds up: none after the hidden close,
    // one after the user's close, and still one after the system's.
    ModalAnswerer answerer([](QWidget *box) { qobject_cast<YesNoBox *>(box)->noButton->click(); });

    // Hidden: closing asks nothing.
    form->close();
    QApplication::processEvents();
    EXPECT_TRUE(answerer.seen.isEmpty());
    // A hidden window has nobody to ask, so the close goes straight through to the unload.
    EXPECT_TRUE(form->isUnloaded());

    // The first form is already unloaded, so the visible case needs a fresh one.
    form.reset();
    loadForm();
    form->show();
    form->close(); // the user's close: asked, answered No
    QApplication::processEvents();
    EXPECT_EQ(answerer.seen.size(), 1);
    EXPECT_TRUE(form->isVisible());

    form->systemClose();
    QApplication::processEvents();
    EXPECT_EQ(answerer.seen.size(), 1);
    EXPECT_TRUE(form->isUnloaded());
}

TEST_F(WindowTest, MinimisedWindowIsRestoredBeforeTheQuestion)
{
    // Starts maximised so that the restored state differs from Normal: coming back from the
    // minimised state must return to what was there before it.
    folder.writeIni("[Window]\r\nState=2\r\n");
    loadForm();
    form->show();
    QApplication::processEvents();
    form->setWindowStateNumber(MainWindow::Minimised);
    QApplication::processEvents();

    int stateDuringQuestion = -1;
    ModalAnswerer answerer([&](QWidget *box) {
        // Read while the question is open, which shows that the restore came first. The starting
        // value of -1 makes the test fail if no question appears.
        stateDuringQuestion = form->windowStateNumber();
        qobject_cast<YesNoBox *>(box)->noButton->click();
    });
    form->close();
    QApplication::processEvents();
    EXPECT_EQ(stateDuringQuestion, MainWindow::Maximised);
    // Answering No leaves the window restored; it does not go back to being minimised.
    EXPECT_EQ(form->windowStateNumber(), MainWindow::Maximised);
    EXPECT_FALSE(form->isUnloaded());
}

TEST_F(WindowTest, SystemCloseDuringTheQuestionEndsWithoutAnAnswer)
{
    loadForm();
    form->show();
    // Closes the form from within the question without pressing a button. The exit choice must
    // still return, the question must be gone, and the placement must be saved as on any other
    // exit.
    ModalAnswerer answerer([&](QWidget *) { form->systemClose(); });
    form->onExitChoice();
    QApplication::processEvents();
    EXPECT_TRUE(form->isUnloaded());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(form->exitQuestion(), nullptr);
    EXPECT_EQ(saved("State"), 0);
}

TEST_F(WindowTest, LogFillsTheClientAreaButNeverGetsLowerThan350Twips)
{
    loadForm();
    form->show();
    QApplication::processEvents();
    QWidget *client = form->centralWidget();
    // The log starts at the client area's corner and fills it completely as long as there is room
    // for its minimum height.
    EXPECT_EQ(form->eventLog->geometry(), QRect(QPoint(0, 0), client->size()));
    EXPECT_EQ(form->statusPanels->height(), twipsToPixels(285));

    // Client height above the status bar below 350 twips: the log keeps 350 and runs under the bar.
    form->resize(form->width(), form->menuBar()->height() + form->statusPanels->height() + 5);
    QApplication::processEvents();
    // Checks the premise: in a client area higher than 350 twips the log would simply fill it, and
    // the minimum would go untested.
    ASSERT_LE(client->height(), twipsToPixels(350));
    EXPECT_EQ(form->eventLog->height(), twipsToPixels(350));
    EXPECT_EQ(form->eventLog->width(), client->width());
}

TEST_F(WindowTest, MenuOffersExitOptionsWithCtrlOAndAbout)
{
    loadForm();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Wavepost"));
    QStringList menus;
    for (QAction *action : form->menuBar()->actions())
        menus << action->text();
    EXPECT_EQ(menus, (QStringList{QStringLiteral("&File"), QStringLiteral("&View"), QStringLiteral("&Help")}));
    EXPECT_EQ(form->exitChoice->text(), QStringLiteral("E&xit"));
    EXPECT_EQ(form->optionsChoice->text(), QStringLiteral("&Options..."));
    EXPECT_EQ(form->optionsChoice->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(form->aboutChoice->text(), QStringLiteral("&About..."));
    // Loading starts only the serial poll. The supervisor and trouble timers have their intervals
    // but wait for restart() to set them going.
    EXPECT_TRUE(form->relay().timers().serialPoll.isActive());
    EXPECT_EQ(form->relay().timers().serialPoll.interval(), 200);
    EXPECT_FALSE(form->relay().timers().supervisor.isActive());
    EXPECT_EQ(form->relay().timers().supervisor.interval(), 10000);
    EXPECT_FALSE(form->relay().timers().trouble.isActive());
    EXPECT_EQ(form->relay().timers().trouble.interval(), 10000);
}

// Counts the palette changes that reach the watched widget, which shows a write even when the
// colour ends up as expected.
class PaletteChanges : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange)
            ++count;
        // False lets the widget handle the event as usual; the filter only watches.
        return false;
    }
};

TEST_F(WindowTest, LogColoursFollowTheLinksAndAreWrittenOnlyWhenTheyChange)
{
    loadForm();
    form->show(); // the port failure below must not open the information box
    const auto colours = [&] {
        const QPalette p = form->eventLog->palette();
        return std::make_pair(p.color(QPalette::Base), p.color(QPalette::Text));
    };
    const auto redYellow = std::make_pair(QColor(255, 0, 0), QColor(255, 255, 0));
    const auto whiteBlack = std::make_pair(QColor(255, 255, 255), QColor(0, 0, 0));
    EXPECT_EQ(colours(), redYellow) << "red at start";

    // White needs both a login and a port that has not failed, so the port is settled first and
    // the cases below depend on the session alone.
    form->relay().serialLink().tryPort(); // the fake opens: PortFailed false
    ASSERT_FALSE(form->relay().serialLink().portFailed());

    // Installed after the port was tried, so that earlier colour changes are not counted.
    PaletteChanges changes;
    form->eventLog->installEventFilter(&changes);
    struct Case
    {
        ServerSession session;
        std::pair<QColor, QColor> expected;
        int writes;
    };
    // The rows build on each other, as they share one form: the writes expected depend on the
    // colour the row before left. Red stays red for two rows, turns white once, stays white at 11,
    // turns red once and stays red.
    const Case cases[] = {
        {ServerSession(), redYellow, 0}, // red is already there
        {awaitingLogin(2), redYellow, 0},
        {loggedIn(0), whiteBlack, 1},
        {loggedIn(11), whiteBlack, 0}, // already white: nothing written
        {awaitingLogin(3), redYellow, 1},
        {awaitingLogin(0), redYellow, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.session));
        form->relay().serverLink().setSession(c.session);
        // Cleared after the session is set, so only what showLinkHealth() writes is counted.
        changes.count = 0;
        form->showLinkHealth();
        EXPECT_EQ(colours(), c.expected);
        EXPECT_EQ(changes.count, c.writes);
    }

    // Logged in but the port failed: red.
    form->relay().serverLink().setSession(loggedIn(0));
    form->showLinkHealth();
    ASSERT_EQ(colours(), whiteBlack);
    port.failOn(SerialOp::SetPortOpen, QStringLiteral("No such file or directory"));
    // The failed attempt must turn the log red by itself; the test does not call showLinkHealth()
    // again before looking.
    form->relay().serialLink().tryPort();
    ASSERT_TRUE(form->relay().serialLink().portFailed());
    EXPECT_EQ(colours(), redYellow);
}

TEST_F(WindowTest, InitWhileConnectedRestartsBothLinks)
{
    loadForm();
    form->show();
    socket.socketState = TcpSocket::Connected;
    form->relay().serverLink().setSession(loggedIn(5));
    form->showLinkHealth();

    form->relay().restart();

    // The line is logged because the socket was connected when the restart closed it.
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("<DISCONNECT> Nexora")});
    EXPECT_EQ(socket.closeCount, 1);
    EXPECT_EQ(form->panel(QStringLiteral("net"))->text(), QStringLiteral("Not Connected to Nexora "));
    EXPECT_EQ(form->relay().serverLink().session(), awaitingLogin(0));
    EXPECT_EQ(form->eventLog->palette().color(QPalette::Base), QColor(255, 0, 0));
    EXPECT_TRUE(form->relay().timers().supervisor.isActive());
    // The supervisor is due after 1 ms instead of its usual 10 seconds, so the reconnect starts
    // almost at once. The test runs no event loop in between, so it is still pending here.
    EXPECT_EQ(form->relay().timers().supervisor.interval(), 1);
    EXPECT_TRUE(form->relay().timers().trouble.isActive());
    EXPECT_EQ(form->relay().timers().trouble.interval(), 10000);
    EXPECT_EQ(port.openCount, 1);
    EXPECT_EQ(form->panel(QStringLiteral("com"))->text(), QStringLiteral("COM 1 (4800,n,8,1)  (RTS/CTS)"));

    // Again: the socket is no longer connected, so nothing is logged; the trouble timer keeps its running count.
    const int timer5Id = form->relay().timers().trouble.timerId();
    form->relay().restart();
    EXPECT_EQ(logTexts().size(), 1);
    EXPECT_EQ(socket.closeCount, 1);
    EXPECT_EQ(form->relay().timers().trouble.timerId(), timer5Id);
    // The serial port is opened again by each restart, unlike the socket, which is closed only
    // when connected.
    EXPECT_EQ(port.openCount, 2);
}

// Records what a window's state was at the moment a box was shown: the box's loop runs the timers and
// socket events, which must find the state already changed.
class AtBoxShow : public QObject
{
public:
    explicit AtBoxShow(std::function<void()> look)
        : m_look(std::move(look))
    {
        // Filtering at the application sees the events of every widget, so the box need not exist
        // or be known yet.
        qApp->installEventFilter(this);
    }
    // Removed here because the callback refers to the test's local variables, which live only a
    // little longer than this object.
    ~AtBoxShow() override { qApp->removeEventFilter(this); }
    int shows = 0;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The filter runs before the dialog handles its Show event, and so before the box's own
        // loop can run a timer.
        if (event->type() == QEvent::Show && qobject_cast<QDialog *>(watched)) {
            ++shows;
            m_look();
        }
        return false;
    }

private:
    std::function<void()> m_look;
};

TEST_F(WindowTest, InitRestartsTheLinksBeforeALineItLogsCanOpenABox)
{
    // Hidden, as during the start: an error line opens the information box.
    loadForm();
    // Only a connected socket is closed by the restart, so this is needed for the failing Close to
    // be reached and logged.
    socket.socketState = TcpSocket::Connected;
    form->relay().serverLink().setSession(loggedIn(0));
    socket.failOn(SocketOp::Close, QStringLiteral("Socket is gone"));

    ServerSession sessionAtBox;
    bool supervisorRestarted = false;
    bool noticeRunning = false;
    // Looks at the moment the box opens, not after the restart, when the links and timers would be
    // in order even if they had been changed too late.
    AtBoxShow look([&] {
        sessionAtBox = form->relay().serverLink().session();
        supervisorRestarted = form->relay().timers().supervisor.isActive() && form->relay().timers().supervisor.interval() == 1;
        noticeRunning = form->relay().timers().trouble.isActive();
    });
    ModalAnswerer answerer([](QWidget *box) { QTest::keyClick(box, Qt::Key_Return); });
    form->relay().restart();

    // Shows that the box did open; without it the values noted in the callback would still be the
    // initial ones.
    EXPECT_EQ(answerer.seen, QStringList{QStringLiteral("InfoBox")});
    EXPECT_EQ(sessionAtBox, awaitingLogin(0));
    EXPECT_TRUE(supervisorRestarted);
    EXPECT_TRUE(noticeRunning);
    EXPECT_TRUE(logTexts().contains(QStringLiteral("<ERROR> init (Socket is gone)")));
}

TEST_F(WindowTest, UnloadStopsTheTimersBeforeALineItLogsCanOpenABox)
{
    // Hidden and running, as when the system ends the program during the start.
    loadForm();
    // Sets the timers going so that there is something to stop. The failure is arranged only
    // afterwards, so it hits the unload and not this restart.
    form->relay().restart();
    socket.socketState = TcpSocket::Connected;
    socket.failOn(SocketOp::Close, QStringLiteral("Socket is gone"));

    bool timersRunningAtBox = false;
    AtBoxShow look([&] {
        // Set to true only if a box shows while one of the three timers still runs; it stays false
        // when no box opens.
        timersRunningAtBox = form->relay().timers().serialPoll.isActive() || form->relay().timers().supervisor.isActive() || form->relay().timers().trouble.isActive();
    });
    ModalAnswerer answerer([](QWidget *box) { QTest::keyClick(box, Qt::Key_Return); });
    form->systemClose();

    EXPECT_TRUE(answerer.seen.isEmpty()) << "a window on its way out asks nothing";
    EXPECT_FALSE(timersRunningAtBox);
    EXPECT_TRUE(logTexts().contains(QStringLiteral("<ERROR> unload (Socket is gone)")));
    EXPECT_FALSE(port.open) << "the next step ran";
    EXPECT_FALSE(form->relay().timers().serialPoll.isActive());
    EXPECT_FALSE(form->relay().timers().supervisor.isActive());
    EXPECT_FALSE(form->relay().timers().trouble.isActive());
}

TEST_F(WindowTest, InitStepsThatFailAreLoggedAsInitAndTheRestRuns)
{
    loadForm();
    form->show();
    // Even asking the socket for its state fails, the first thing a restart needs to know; the
    // supervisor must still start and the port must still be opened.
    socket.failOn(SocketOp::State, QStringLiteral("Invalid operation"));
    form->relay().restart();
    // value(0) gives an empty string for an empty log, so a missing line fails the check instead
    // of reading past the list.
    EXPECT_EQ(logTexts().value(0), QStringLiteral("<ERROR> init (Invalid operation)"));
    EXPECT_TRUE(form->relay().timers().supervisor.isActive());
    EXPECT_EQ(port.openCount, 1);
}

TEST_F(WindowTest, StatusPanelsAreLookedUpByKey)
{
    loadForm();
    form->setPanelText(QStringLiteral("net"), QStringLiteral("N"));
    form->setPanelText(QStringLiteral("com"), QStringLiteral("C"));
    // Only direct children, in the order they were added: the "net" panel comes first, then "com".
    const auto labels = form->statusPanels->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), QStringLiteral("N"));
    EXPECT_EQ(labels[1]->text(), QStringLiteral("C"));
    // Looking up an unknown key directly throws, whereas setPanelText() below must swallow that.
    EXPECT_THROW(form->panel(QStringLiteral("other")), std::exception);
    // The links never see that failure: an unknown key changes nothing.
    form->setPanelText(QStringLiteral("other"), QStringLiteral("x"));
    EXPECT_EQ(labels[0]->text(), QStringLiteral("N"));
    EXPECT_EQ(labels[1]->text(), QStringLiteral("C"));
}

} // namespace
} // namespace wavepost::testing
