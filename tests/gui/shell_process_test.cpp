// The real program, copied into a folder of its own: it starts, and a termination signal ends it the way
// the system closing its window does, with the placement saved and exit code 0; a signal that comes
// before the placement is known leaves the saved one alone.
#include "support/signal_child.h"
#include "program_folder.h"

#include <csignal>

namespace wavepost::testing {
namespace {

QProcessEnvironment offscreen()
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

void endBySignal(QProcess &process, int signalNumber)
{
    ASSERT_TRUE(signalChild(process, signalNumber));
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

class ProgramRun : public ::testing::TestWithParam<int>
{
};

TEST_P(ProgramRun, SignalEndsTheProgramWithThePlacementSaved)
{
    ProgramFolder folder;
    ASSERT_NO_FATAL_FAILURE(folder.prepare("[Window]\r\nX=300\r\nY=450\r\nWidth=6000\r\nHeight=4500\r\n"));
    QProcess process;
    ASSERT_NO_FATAL_FAILURE(folder.start(process, offscreen(), GetParam()));
    ASSERT_NO_FATAL_FAILURE(endBySignal(process, GetParam()));

    const QByteArray text = folder.readIni();
    for (const char *line : {"State=0", "Width=6000", "Height=4500", "X=300", "Y=450"})
        EXPECT_TRUE(text.contains(line)) << line << " in " << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramRun, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

TEST(ProgramStart, SignalWhileALoadErrorIsShownKeepsTheSavedPlacement)
{
    // The height beyond 32 bits is logged while the main window loads, before its placement is applied:
    // the information box opens inside the load, and the signal is handled in its loop.
    ProgramFolder folder;
    const QByteArray window = "[Window]\r\nState=2\r\nWidth=6000\r\nHeight=99999999999\r\nX=300\r\nY=450\r\n";
    ASSERT_NO_FATAL_FAILURE(folder.prepare(window));
    const QByteArray before = folder.readIni();
    QProcess process;
    ASSERT_NO_FATAL_FAILURE(folder.start(process, offscreen(), SIGTERM));
    ASSERT_NO_FATAL_FAILURE(endBySignal(process, SIGTERM));

    EXPECT_EQ(folder.readIni(), before) << "nothing known, nothing written";
}

} // namespace
} // namespace wavepost::testing
