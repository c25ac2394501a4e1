// The connection-trouble warning's states: the silent ticks, the box opened from the event loop, one box
// at a time, the person's dismissal and the server's contact.
#include "server/connection_warning.h"
#include "support/recording_view.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <optional>

namespace wavepost::test {
namespace {

using State = ConnectionWarning::State;

const QString kShown = QStringLiteral("showWarning:Could not connect to Nexora. Check Internet connection");

// Notes the warning's count and state at the moment the box is closed.
class ClosingView : public RecordingView
{
public:
    ConnectionWarning *warning = nullptr;
    QList<std::pair<State, qint32>> atClose;

    void closeWarning() noexcept override
    {
        if (warning)
            atClose << std::pair{warning->state(), warning->ticks()};
        RecordingView::closeWarning();
    }
};

void ticks(ConnectionWarning &warning, int count)
{
    for (int i = 0; i < count; ++i)
        warning.tick();
}

TEST(ConnectionWarning, SilentTicksCountThenOpenOneBoxFromTheEventLoop)
{
    RecordingView view;
    view.warningStands = true;
    ConnectionWarning warning(view);
    for (int tick = 1; tick <= 5; ++tick) {
        warning.tick();
        EXPECT_EQ(warning.state(), State::Counting) << tick;
        EXPECT_EQ(warning.ticks(), tick);
    }
    EXPECT_TRUE(view.actions.isEmpty());

    warning.tick();
    EXPECT_EQ(warning.state(), State::Due);
    EXPECT_EQ(view.actions, QStringList{"restoreFromMinimised"}) << "no box from inside the tick";
    ASSERT_TRUE(waitUntil([&] { return warning.state() == State::Shown; }, 1000, "the box"));
    EXPECT_EQ(view.actions, (QStringList{"restoreFromMinimised", kShown}));

    // Up to the 254th tick each one restores the window; none opens a second box.
    view.clear();
    ticks(warning, 260 - 6);
    handlePendingEvents();
    EXPECT_EQ(view.restoreCount, 254 - 6);
    EXPECT_TRUE(view.warnings.isEmpty());
    EXPECT_EQ(warning.state(), State::Shown);
    EXPECT_EQ(warning.ticks(), 260);
}

TEST(ConnectionWarning, TheSixthTickOpensTheBoxOnceTheTickHasReturned)
{
    RecordingView view;
    ConnectionWarning warning(view);
    warning.setTicks(5);
    // Ticks that come while the box waits for the person count and restore; the box stays the only one.
    view.whileWarningShown = [&] {
        EXPECT_EQ(warning.state(), State::Shown);
        ticks(warning, 2);
        QCoreApplication::processEvents();
        view.dismiss();
    };
    warning.tick();
    EXPECT_TRUE(view.warnings.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !view.warnings.isEmpty(); }, 1000, "the box"));
    EXPECT_EQ(view.warnings.size(), 1);
    EXPECT_EQ(view.restoreCount, 3);
    EXPECT_EQ(warning.state(), State::Dismissed);
}

TEST(ConnectionWarning, ADismissedWarningCountsOnQuietlyUntilTheServerIsHeard)
{
    RecordingView view;
    ConnectionWarning warning(view);
    view.whileWarningShown = [&] { view.dismiss(); };
    ticks(warning, 6);
    ASSERT_TRUE(waitUntil([&] { return warning.state() == State::Dismissed; }, 1000, "the dismissal"));
    EXPECT_EQ(warning.ticks(), 255);

    view.clear();
    ticks(warning, 20);
    handlePendingEvents();
    EXPECT_TRUE(view.actions.isEmpty());
    EXPECT_EQ(warning.state(), State::Dismissed);
    EXPECT_EQ(warning.ticks(), 275);

    warning.serverHeard();
    EXPECT_EQ(view.closeWarningCount, 0) << "no box is up";
    ticks(warning, 6);
    EXPECT_TRUE(waitUntil([&] { return view.warnings.size() == 1; }, 1000, "the warning again"));
}

TEST(ConnectionWarning, ContactInEveryStateStartsAgainAndClosesAShownBoxAtZero)
{
    struct Row
    {
        State before;
        int closes;
    };
    const Row rows[] = {
        {State::Quiet, 0}, {State::Counting, 0}, {State::Due, 0}, {State::Shown, 1}, {State::Dismissed, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.before));
        ClosingView view;
        view.warningStands = true;
        ConnectionWarning warning(view);
        view.warning = &warning;
        switch (row.before) {
        case State::Quiet:
            break;
        case State::Counting:
            ticks(warning, 3);
            break;
        case State::Due:
            ticks(warning, 6);
            break;
        case State::Shown:
            ticks(warning, 6);
            ASSERT_TRUE(waitUntil([&] { return warning.state() == State::Shown; }, 1000, "the box"));
            break;
        case State::Dismissed:
            view.warningStands = false;
            view.whileWarningShown = [&] { view.dismiss(); };
            ticks(warning, 6);
            ASSERT_TRUE(waitUntil([&] { return warning.state() == State::Dismissed; }, 1000, "the dismissal"));
            break;
        }
        ASSERT_EQ(warning.state(), row.before);

        warning.serverHeard();
        EXPECT_EQ(warning.state(), State::Quiet);
        EXPECT_EQ(warning.ticks(), 0);
        EXPECT_EQ(view.closeWarningCount, row.closes);
        EXPECT_FALSE(view.warningOpen());
        if (row.closes) {
            EXPECT_EQ(view.atClose, (QList<std::pair<State, qint32>>{{State::Quiet, 0}})) << "zero before the close";
        }

        // A box that was due does not open after the contact.
        const qsizetype shown = view.warnings.size();
        watchFor(20);
        EXPECT_EQ(view.warnings.size(), shown);
    }
}

TEST(ConnectionWarning, TheServerHeardWhileTheBoxIsClosingIsNoDismissal)
{
    // The person presses OK and, before the modal show has returned, the server is heard.
    RecordingView view;
    ConnectionWarning warning(view);
    view.whileWarningShown = [&] {
        view.dismiss();
        warning.serverHeard();
    };
    ticks(warning, 6);
    ASSERT_TRUE(waitUntil([&] { return !view.warnings.isEmpty(); }, 1000, "the box"));
    EXPECT_EQ(warning.state(), State::Quiet);
    EXPECT_EQ(warning.ticks(), 0);
}

TEST(ConnectionWarning, GoneWhileItsBoxIsUp)
{
    // The program ends from inside the box's modal loop: the show returns to a warning that no longer is.
    RecordingView view;
    std::optional<ConnectionWarning> warning(std::in_place, view);
    view.whileWarningShown = [&] {
        warning.reset();
        view.dismiss();
    };
    ticks(*warning, 6);
    ASSERT_TRUE(waitUntil([&] { return !warning; }, 1000, "the end"));
    handlePendingEvents();
    EXPECT_EQ(view.actions, (QStringList{"restoreFromMinimised", kShown}));
}

} // namespace
} // namespace wavepost::test
