// The event log: time stamps, the 200-line bound with its selection rules, following the newest line,
// the beeps by tag and the information box for the first error while the window is hidden (with its line
// on standard output first).
#include "shell_test_support.h"

#include "service/stdout_log.h"
#include "shell/about_box.h"
#include "shell/info_box.h"
#include "shell/warning_box.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace wavepost::testing {
namespace {

class LogTest : public FormTest
{
protected:
    // A visible window: no information box gets in the way.
    MainWindow &shownForm()
    {
        loadForm();
        form->show();
        QApplication::processEvents();
        return *form;
    }

    void addLines(int from, int to)
    {
        for (int i = from; i < to; ++i)
            form->addLogLine(QStringLiteral("line %1").arg(i));
    }

    int selectedRow() const
    {
        const auto rows = form->eventLog->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
};

TEST_F(LogTest, LineIsLocalTimeStampThenTextUnchanged)
{
    shownForm();
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
    form->addLogLine(QStringLiteral("<RX> RMI (1.2.3) 8 bytes"));
    const QDateTime after = QDateTime::currentDateTime();
    form->eventLog->flush();

    const QString line = form->eventLog->item(0)->text();
    const QRegularExpression shape(QStringLiteral(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} <RX> RMI \(1\.2\.3\) 8 bytes$)"));
    EXPECT_TRUE(shape.match(line).hasMatch()) << line.toStdString();
    // Parsing with a 24-hour pattern and landing inside the call's time proves the clock and the order.
    const QDateTime stamped = QDateTime::fromString(line.left(19), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    ASSERT_TRUE(stamped.isValid());
    EXPECT_GE(stamped, before);
    EXPECT_LE(stamped, after);
}

TEST_F(LogTest, KeepsTheNewest200Lines)
{
    shownForm();
    addLines(0, 250);
    form->eventLog->flush();
    ASSERT_EQ(form->eventLog->count(), 200);
    EXPECT_TRUE(form->eventLog->item(0)->text().endsWith(QStringLiteral(" line 50")));
    EXPECT_TRUE(form->eventLog->item(199)->text().endsWith(QStringLiteral(" line 249")));
}

TEST_F(LogTest, SelectedOldestLineMovesToTheNextWhenTrimmed)
{
    shownForm();
    addLines(0, 200);
    form->eventLog->flush();
    form->eventLog->setCurrentRow(0);
    form->addLogLine(QStringLiteral("line 200"));
    form->eventLog->flush();
    ASSERT_EQ(form->eventLog->count(), 200);
    ASSERT_EQ(selectedRow(), 0);
    EXPECT_TRUE(form->eventLog->item(0)->text().endsWith(QStringLiteral(" line 1")));
}

TEST_F(LogTest, OlderSelectionInAFocusedListKeepsSelectionAndView)
{
    shownForm();
    addLines(0, 200);
    form->eventLog->flush();
    form->eventLog->setCurrentRow(50);
    QScrollBar *bar = form->eventLog->verticalScrollBar();
    bar->setValue(40);

    // Trimming removes the line above: the same lines stay in view.
    form->addLogLine(QStringLiteral("line 200"));
    form->eventLog->flush();
    EXPECT_EQ(selectedRow(), 49);
    EXPECT_TRUE(form->eventLog->item(49)->text().endsWith(QStringLiteral(" line 50")));
    EXPECT_EQ(bar->value(), 39);

    // Losing the focus jumps to the newest line and drops the selection.
    form->eventLog->lostFocus();
    QApplication::processEvents();
    EXPECT_EQ(selectedRow(), -1);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_GT(bar->maximum(), 0);

    // From now on every new line is followed, even with a line selected.
    form->eventLog->setCurrentRow(10);
    form->addLogLine(QStringLiteral("line 201"));
    form->eventLog->refresh();
    EXPECT_EQ(selectedRow(), -1);
    EXPECT_EQ(bar->value(), bar->maximum());

    form->eventLog->gotFocus();
    form->eventLog->setCurrentRow(10);
    bar->setValue(5);
    form->addLogLine(QStringLiteral("line 202"));
    form->eventLog->flush();
    EXPECT_EQ(selectedRow(), 9);
    EXPECT_EQ(bar->value(), 4);
}

TEST_F(LogTest, ALineJoinsTheListAtTheNextRefreshWithoutBeingAskedFor)
{
    shownForm();
    form->addLogLine(QStringLiteral("line 0"));
    // Within the refresh interval, not at once: the lines of one refresh join the list together.
    EXPECT_EQ(form->eventLog->count(), 0);
    ASSERT_TRUE(waitUntil([&] { return form->eventLog->count() == 1; }, 2000));
    EXPECT_TRUE(form->eventLog->item(0)->text().endsWith(QStringLiteral(" line 0")));
    QScrollBar *bar = form->eventLog->verticalScrollBar();
    addLines(1, 100);
    ASSERT_TRUE(waitUntil([&] { return form->eventLog->count() == 100; }, 2000));
    QApplication::processEvents();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum()) << "the newest line is in view";
}

TEST_F(LogTest, LinesOfOneRefreshAreTrimmedAsIfAddedOneByOne)
{
    // A full, focused log with a line selected and scrolled to; then lines arrive between two refreshes.
    // The selection stays on its line while that line is kept, else moves to the oldest line kept; the
    // view keeps its lines.
    struct Case
    {
        int selected;
        int top;
        int added;
        int selectedAfter;
        const char *selectedLine;
        int topAfter;
    };
    const Case cases[] = {
        {50, 40, 30, 20, " line 50", 10},
        {5, 3, 30, 0, " line 30", 0},
        {150, 100, 250, 0, " line 250", 0}, // more lines than the log keeps
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selectedLine);
        form.reset();
        shownForm();
        addLines(0, 200);
        form->eventLog->refresh();
        form->eventLog->setCurrentRow(c.selected);
        QScrollBar *bar = form->eventLog->verticalScrollBar();
        bar->setValue(c.top);
        ASSERT_EQ(bar->value(), c.top);

        addLines(200, 200 + c.added);
        form->eventLog->refresh();
        ASSERT_EQ(form->eventLog->count(), 200);
        EXPECT_TRUE(form->eventLog->item(199)->text().endsWith(QStringLiteral(" line %1").arg(199 + c.added)));
        EXPECT_EQ(selectedRow(), c.selectedAfter);
        EXPECT_TRUE(form->eventLog->item(c.selectedAfter)->text().endsWith(QLatin1String(c.selectedLine)));
        EXPECT_EQ(bar->value(), c.topAfter);
    }
}

TEST_F(LogTest, ABoxOverTheWindowTakesTheFocusFromTheLogWhichFollowsTheNewestLineAgain)
{
    shownForm();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    addLines(0, 100);
    form->eventLog->refresh();
    QScrollBar *bar = form->eventLog->verticalScrollBar();

    // The user goes into the log and up to its oldest line: new lines leave the view alone.
    form->eventLog->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(form->eventLog->hasFocus());
    QTest::keyClick(form->eventLog, Qt::Key_Home);
    ASSERT_EQ(selectedRow(), 0);
    form->addLogLine(QStringLiteral("line 100"));
    form->eventLog->refresh();
    ASSERT_EQ(selectedRow(), 0);
    ASSERT_EQ(bar->value(), 0);

    // Another application taking the activation and giving it back is no loss of focus within the program.
    QApplication::setActiveWindow(nullptr);
    QApplication::setActiveWindow(form.get());
    form->addLogLine(QStringLiteral("line 101"));
    form->eventLog->refresh();
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(bar->value(), 0);

    // Help > About opens over the window and takes the focus: from then on the log follows its newest line.
    int selectedWhileOpen = -2;
    bool newestInViewWhileOpen = false;
    ModalAnswerer answerer([&](QWidget *box) {
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == box; }));
        form->addLogLine(QStringLiteral("line 102"));
        form->eventLog->refresh();
        selectedWhileOpen = selectedRow();
        newestInViewWhileOpen = bar->value() == bar->maximum() && bar->maximum() > 0;
        QTest::keyClick(box, Qt::Key_Escape);
    });
    form->aboutChoice->trigger();
    EXPECT_EQ(answerer.seen, QStringList{QStringLiteral("AboutBox")});
    EXPECT_EQ(selectedWhileOpen, -1);
    EXPECT_TRUE(newestInViewWhileOpen);

    form->addLogLine(QStringLiteral("line 103"));
    form->eventLog->refresh();
    EXPECT_EQ(selectedRow(), -1);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(LogTest, NewestLineSelectedOrNoneSelectedFollowsTheNewest)
{
    shownForm();
    addLines(0, 100);
    form->eventLog->refresh();
    QScrollBar *bar = form->eventLog->verticalScrollBar();
    EXPECT_EQ(selectedRow(), -1);
    EXPECT_EQ(bar->value(), bar->maximum());

    form->eventLog->setCurrentRow(99); // the newest line
    bar->setValue(0);
    form->addLogLine(QStringLiteral("line 100"));
    form->eventLog->refresh();
    EXPECT_EQ(selectedRow(), -1);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(LogTest, ErrorAndWarningTagsBeepByTypeAndOnlyWhenExact)
{
    shownForm();
    struct Case
    {
        const char *text;
        int asterisk;
        int exclamation;
    };
    const Case cases[] = {
        {"<ERROR> Timer1 (Port is closed)", 1, 0},
        {"<WARNING> No connection to Nexora", 0, 1},
        {"<error> lower case", 0, 0},
        {" <ERROR> leading blank", 0, 0},
        {"<WARNING", 0, 0},
        {"<RX> RMI (1.2.3) 8 bytes", 0, 0},
        {"<ERROR>", 1, 0},
    };
    for (const Case &c : cases) {
        resetAlertCounts();
        form->addLogLine(QString::fromLatin1(c.text));
        EXPECT_EQ(alertCounts().asterisk, c.asterisk) << c.text;
        EXPECT_EQ(alertCounts().exclamation, c.exclamation) << c.text;
    }
    form->eventLog->flush();
    EXPECT_EQ(form->eventLog->count(), int(std::size(cases)));
}

TEST_F(LogTest, NoBeepsWhileTheWarningBoxIsOpen)
{
    shownForm();
    AlertCounts during;
    bool sawWarning = false;
    ModalAnswerer answerer([&](QWidget *box) {
        sawWarning = qobject_cast<WarningBox *>(box) != nullptr;
        resetAlertCounts();
        form->addLogLine(QStringLiteral("<ERROR> Parse (Overflow)"));
        form->addLogLine(QStringLiteral("<WARNING> No connection to Nexora"));
        during = alertCounts();
        form->closeWarning();
    });
    form->showWarning(QStringLiteral("Could not connect to Nexora. Check Internet connection"));
    EXPECT_TRUE(sawWarning);
    EXPECT_EQ(during.asterisk, 0);
    EXPECT_EQ(during.exclamation, 0);

    resetAlertCounts();
    form->addLogLine(QStringLiteral("<WARNING> again"));
    EXPECT_EQ(alertCounts().exclamation, 1);
}

TEST_F(LogTest, FirstErrorWhileHiddenOpensTheInformationBoxOncePerRun)
{
    loadForm(); // hidden
    QString message;
    bool backdropShown = false;
    QPointer<AboutBox> backdrop;
    ModalAnswerer answerer([&](QWidget *box) {
        auto *info = qobject_cast<InfoBox *>(box);
        ASSERT_NE(info, nullptr);
        message = info->messageLabel->text();
        backdrop = info->backdrop();
        backdropShown = backdrop && backdrop->isVisible();
        // Lines logged while the box is open are appended at once and open nothing more.
        form->addLogLine(QStringLiteral("<ERROR> second"));
        info->okButton->click();
    });

    form->addLogLine(QStringLiteral("<ERROR> Could not open Serial Port COM1"));
    QApplication::processEvents();
    EXPECT_EQ(message, QStringLiteral("<ERROR> Could not open Serial Port COM1"));
    EXPECT_TRUE(backdropShown);
    EXPECT_TRUE(backdrop.isNull()) << "the about box goes with the information box";

    form->addLogLine(QStringLiteral("<ERROR> third"));
    form->show();
    form->addLogLine(QStringLiteral("<ERROR> fourth"));
    QApplication::processEvents();

    EXPECT_EQ(answerer.seen, QStringList{QStringLiteral("InfoBox")});
    EXPECT_EQ(logTexts(), (QStringList{QStringLiteral("<ERROR> second"),
                                       QStringLiteral("<ERROR> Could not open Serial Port COM1"),
                                       QStringLiteral("<ERROR> third"), QStringLiteral("<ERROR> fourth")}));
}

TEST_F(LogTest, AnErrorIsOnStandardOutputBeforeItsInformationBoxOpens)
{
    // A box that nobody answers on an unattended screen must not keep the error from the journal.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const auto closePipe = qScopeGuard([&] {
        ::close(fds[0]);
        ::close(fds[1]);
    });
    const auto readPipe = [&](QByteArray &into) {
        pollfd ready{fds[0], POLLIN, 0};
        char buffer[4096];
        while (::poll(&ready, 1, 0) > 0) {
            const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            into.append(buffer, n);
        }
    };
    StdoutLog out(fds[1]);
    loadForm(); // hidden
    const QByteArray error = "<ERROR> Could not open Serial Port COM1\n";
    QByteArray whileShown;
    ModalAnswerer answerer([&](QWidget *box) {
        auto *info = qobject_cast<InfoBox *>(box);
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(waitUntil(
            [&] {
                readPipe(whileShown);
                return whileShown.endsWith(error);
            },
            5000, "the error line on standard output"));
        info->okButton->click();
    });

    form->addLogLine(QString::fromUtf8(error.chopped(1)));
    EXPECT_EQ(answerer.seen, QStringList{QStringLiteral("InfoBox")});
    // The time stamp and the text, and no other line.
    const QRegularExpression shape(
        QStringLiteral(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} <ERROR> Could not open Serial Port COM1\n$)"));
    EXPECT_TRUE(shape.match(QString::fromUtf8(whileShown)).hasMatch()) << whileShown.toStdString();
}

TEST_F(LogTest, ErrorsWhileVisibleNeverOpenTheInformationBox)
{
    shownForm();
    form->setWindowStateNumber(MainWindow::Minimised);
    ModalAnswerer answerer([](QWidget *box) { box->close(); });
    form->addLogLine(QStringLiteral("<ERROR> while minimised"));
    QApplication::processEvents();
    EXPECT_TRUE(answerer.seen.isEmpty());
    EXPECT_EQ(logTexts(), QStringList{QStringLiteral("<ERROR> while minimised")});
}

} // namespace
} // namespace wavepost::testing
