// How the event log is drawn: lines copied from pictures look exactly as drawn, one line high whatever
// they say, and a long line does not widen the list.
#include "shell_test_support.h"

#include "shell/log_drawing.h"

#include <QImage>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace wavepost::testing {
namespace {

class LogDrawingTest : public FormTest
{
protected:
    void SetUp() override
    {
        FormTest::SetUp();
        loadForm();
        form->show();
        QApplication::processEvents();
        ASSERT_NE(dynamic_cast<LogItemDelegate *>(form->eventLog->itemDelegate()), nullptr);
    }

    QImage lines()
    {
        form->eventLog->refresh();
        QApplication::processEvents();
        return form->eventLog->viewport()->grab().toImage();
    }
};

TEST_F(LogDrawingTest, LinesFromPicturesLookExactlyAsDrawn)
{
    // Both colourings of the log: red while not logged in, white once logged in.
    for (const bool loggedIn : {false, true}) {
        SCOPED_TRACE(loggedIn ? "white" : "red");
        if (loggedIn) {
            form->relay().serverLink().setSession(ServerSession(ServerSession::State::LoggedIn, 0));
            form->showLinkHealth();
        }
        for (int i = 0; i < 40; ++i)
            form->addLogLine(QStringLiteral("<TX> RMI (9.8.%1) 64 bytes []{}|gjpqy ÄÖÜ").arg(i));
        lines();
        // A delegate of its own, new to every line, and three renderings with no paint in between.
        auto *fresh = new LogItemDelegate(form->eventLog);
        form->eventLog->setItemDelegate(fresh);
        QWidget *viewport = form->eventLog->viewport();
        const QImage drawn = viewport->grab().toImage(); // each line's first time: drawn as usual
        EXPECT_EQ(fresh->pictures(), 0);
        const QImage made = viewport->grab().toImage(); // second time: drawn into its picture, then copied
        EXPECT_GT(fresh->pictures(), 10);
        const QImage copied = viewport->grab().toImage(); // from the pictures alone
        ASSERT_EQ(drawn.size(), copied.size());
        EXPECT_TRUE(drawn == made) << "a line drawn into its picture differs from the same line drawn";
        EXPECT_TRUE(drawn == copied) << "a line copied from its picture differs from the same line drawn";
    }
}

TEST_F(LogDrawingTest, EveryLineIsOneLineHighAndALongOneDoesNotWidenTheList)
{
    form->addLogLine(QStringLiteral("short"));
    form->addLogLine(QString(600, QLatin1Char('w')));
    lines();
    // The height the standard delegate gives a line of text.
    QStyledItemDelegate standard;
    QStyleOptionViewItem option;
    option.initFrom(form->eventLog->viewport());
    option.font = form->eventLog->font();
    const QModelIndex last = form->eventLog->model()->index(form->eventLog->count() - 1, 0);
    const int height = standard.sizeHint(option, last).height();
    EXPECT_EQ(form->eventLog->visualItemRect(form->eventLog->item(0)).height(), height);
    EXPECT_EQ(form->eventLog->visualItemRect(form->eventLog->item(form->eventLog->count() - 1)).height(), height);
    EXPECT_EQ(form->eventLog->horizontalScrollBar()->maximum(), 0);
    // The line fills the list's width and no more.
    EXPECT_EQ(form->eventLog->visualItemRect(form->eventLog->item(form->eventLog->count() - 1)).width(),
              form->eventLog->viewport()->width());
}

} // namespace
} // namespace wavepost::testing
