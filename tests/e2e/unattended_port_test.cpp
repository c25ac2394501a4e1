// A serial port that heals: the modem's pseudo-terminal closes under the real program, then a new one
// takes its link ports/com1, as a USB modem replugged under /dev/serial/by-id does.
#include "headless_rig.h"

#include <QMap>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace wavepost::e2e {
namespace {

const QString kLost = QStringLiteral("<ERROR> Serial Port COM1 lost");
const QString kReopened = QStringLiteral("Serial Port COM1 reopened");
const QString kCannotOpen = QStringLiteral("<ERROR> Could not open Serial Port COM1");

// Where `what` first stands in the server's bytes at or after `from`; -1 when it does not.
qsizetype serverIndex(RelayServer &server, const QByteArray &what, qsizetype from)
{
    return server.current().received.indexOf(what, from);
}

// Starts the rig's program headless and logged in, with the port retried every `retrySeconds`.
QString startWithRetry(HeadlessRig &rig, const char *retrySeconds)
{
    if (QString prepared = rig.prepare(); !prepared.isEmpty())
        return prepared;
    appSettings.iniPath = rig.program.iniPath();
    writeSetting(QStringLiteral("COM"), QStringLiteral("Retry Seconds"), QString::fromLatin1(retrySeconds));
    return rig.startLoggedIn(Mode::Headless);
}

// Links `modem` as COM1 and checks the way back: the "reopened" line, the new terminal held open, and "A"
// at once, not at the next 10 s tick. `before`: where the server's bytes stood when the modem came.
void plugIn(HeadlessRig &rig, RelayModem &modem, qsizetype &before)
{
    ASSERT_TRUE(modem.isValid());
    before = rig.server.current().received.size();
    ASSERT_TRUE(modem.linkInto(rig.program.folder()));
    ASSERT_TRUE(rig.run.waitForLog(kReopened, 5000)) << rig.run.output();
    EXPECT_TRUE(rig.run.holdsOpen(modem.slaveName()));
    EXPECT_TRUE(rig.server.waitForBytes(kKeepAliveA, 2000, before)) << rig.run.output();
}

TEST(PortRetry, HeadlessReopensAReplacedModemAfterQuietRetries)
{
    HeadlessRig rig;
    const QString started = startWithRetry(rig, "2");
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();

    rig.modem.pull();
    ASSERT_TRUE(rig.run.waitForLog(kLost, 5000)) << rig.run.output();
    const qsizetype atLoss = rig.server.current().received.size();
    // The keep-alive tells the server that the radio side is down (keep-alives come every 10 s).
    ASSERT_TRUE(rig.server.waitForBytes(kKeepAliveB, 14000, atLoss)) << rig.run.output();
    // Meanwhile and for a while longer, retries every 2 s find the link pointing at a closed terminal:
    // none of them is logged.
    watchFor(4500);
    EXPECT_EQ(rig.run.logCount(kLost), 1) << rig.run.output();
    EXPECT_EQ(rig.run.logCount(kCannotOpen), 0) << rig.run.output();
    EXPECT_EQ(rig.run.logCount(kReopened), 0) << rig.run.output();

    RelayModem replugged;
    qsizetype beforeReopen = 0;
    ASSERT_NO_FATAL_FAILURE(plugIn(rig, replugged, beforeReopen));
    const qsizetype b = serverIndex(rig.server, kKeepAliveB, atLoss);
    const qsizetype a = serverIndex(rig.server, kKeepAliveA, atLoss);
    EXPECT_TRUE(b >= 0 && a > b) << "keep-alives after the loss: B at " << b << ", A at " << a;

    // Frames flow again both ways, over the same server connection.
    const QByteArray radio = frame(radioPayload(1, 2, 3, escapingBody(3)));
    ASSERT_TRUE(replugged.send(radio));
    EXPECT_TRUE(rig.server.waitForBytes(radio, 5000)) << rig.run.output();
    const QByteArray data = frame(radioPayload(9, 8, 7, escapingBody(4)));
    rig.server.send(data);
    EXPECT_TRUE(replugged.waitForBytes(data, 5000)) << rig.run.output();
    EXPECT_EQ(rig.server.connectionCount(), 1);

    EXPECT_EQ(rig.run.logCount(kLost), 1);
    EXPECT_EQ(rig.run.logCount(kReopened), 1);
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
}

// The modem's terminal goes away and its link ports/com1 with it, for a few seconds, as a script that
// rewrites the link or a replug under /dev/serial/by-id leaves it. Where the machine has a built-in
// /dev/ttyS0 (COM1's device when there is no link), a retry that took it would report the port back and
// relay the server's frames to the wrong device for good; without one, the test still shows no way back
// while the link is absent.
TEST(PortRetry, AMissingLinkKeepsThePortOutUntilTheLinkIsBack)
{
    HeadlessRig rig;
    const QString started = startWithRetry(rig, "1");
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();

    const QString link = QDir(rig.program.folder()).filePath(QStringLiteral("ports/com1"));
    ASSERT_TRUE(QFile::remove(link));
    rig.modem.pull();
    ASSERT_TRUE(rig.run.waitForLog(kLost, 5000)) << rig.run.output();
    const qsizetype atLoss = rig.server.current().received.size();

    // Three retries and more, every one finding no link.
    watchFor(3500);
    ASSERT_TRUE(rig.run.alive()) << rig.run.output();
    EXPECT_EQ(rig.run.logCount(kReopened), 0) << rig.run.output();
    EXPECT_FALSE(rig.run.holdsOpen(QStringLiteral("/dev/ttyS0"))) << "the retry took the built-in port";
    EXPECT_LT(serverIndex(rig.server, kKeepAliveA, atLoss), 0) << "the server was told the port works";
    EXPECT_EQ(rig.run.logCount(kCannotOpen), 0) << rig.run.output();

    RelayModem replugged;
    qsizetype beforeReopen = 0;
    ASSERT_NO_FATAL_FAILURE(plugIn(rig, replugged, beforeReopen));
    const QByteArray radio = frame(radioPayload(4, 5, 6, escapingBody(6)));
    ASSERT_TRUE(replugged.send(radio));
    EXPECT_TRUE(rig.server.waitForBytes(radio, 5000, beforeReopen)) << rig.run.output();

    EXPECT_EQ(rig.run.logCount(kLost), 1);
    EXPECT_EQ(rig.run.logCount(kReopened), 1);
    ASSERT_GT(rig.run.pid(), 0);
    ASSERT_TRUE(rig.run.alive());
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
}

// Without [COM] Retry Seconds: 10 s headless, never in the window (as the window always did).
class PortRetryDefault : public ::testing::TestWithParam<Mode>
{
};

TEST_P(PortRetryDefault, FollowsTheMode)
{
    const Mode mode = GetParam();
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    ASSERT_FALSE(rig.program.readFile(QStringLiteral("wavepost.ini")).contains("Retry"));
    const QString started = rig.startLoggedIn(mode);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();

    rig.modem.pull();
    RelayModem replugged;
    ASSERT_TRUE(replugged.isValid());
    ASSERT_TRUE(replugged.linkInto(rig.program.folder()));
    QElapsedTimer clock;
    ASSERT_TRUE(rig.run.waitForLog(kLost, 5000)) << rig.run.output();
    clock.start();
    const qsizetype atLoss = rig.server.current().received.size();

    const bool reopened = rig.run.waitForLog(kReopened, 13000);
    if (mode == Mode::Headless) {
        ASSERT_TRUE(reopened) << rig.run.output();
        EXPECT_GE(clock.elapsed(), 9000);
        EXPECT_LE(clock.elapsed(), 12500);
        const QByteArray radio = frame(radioPayload(1, 2, 3, escapingBody(5)));
        ASSERT_TRUE(replugged.send(radio));
        EXPECT_TRUE(rig.server.waitForBytes(radio, 5000)) << rig.run.output();
    } else {
        EXPECT_FALSE(reopened) << rig.run.output();
        EXPECT_FALSE(rig.run.holdsOpen(replugged.slaveName()));
        // 13 s hold at least one keep-alive, and from the first "B" on none says the port works.
        const qsizetype b = serverIndex(rig.server, kKeepAliveB, atLoss);
        EXPECT_GE(b, 0);
        EXPECT_LT(serverIndex(rig.server, kKeepAliveA, b), 0);
    }
    EXPECT_EQ(rig.run.logCount(kLost), 1);
    EXPECT_EQ(rig.run.logCount(kCannotOpen), 0);
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
}

INSTANTIATE_TEST_SUITE_P(Modes, PortRetryDefault, ::testing::Values(Mode::Headless, Mode::Window),
                         [](const auto &instance) { return std::string(modeName(instance.param)); });

// Points ports/com1 at a device that does not exist; returns the link and its target.
std::pair<QString, QString> linkNowhere(HeadlessRig &rig)
{
    const QDir folder(rig.program.folder());
    const QString link = folder.filePath(QStringLiteral("ports/com1"));
    const QString gone = folder.filePath(QStringLiteral("gone"));
    if (!QFile::remove(link) || !QFile::link(gone, link))
        return {};
    return {link, gone};
}

TEST(PortRetry, APortThatCannotOpenIsFollowedByItsDeviceAndReasonOncePerOutage)
{
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    appSettings.iniPath = rig.program.iniPath();
    writeSetting(QStringLiteral("COM"), QStringLiteral("Retry Seconds"), QStringLiteral("1"));
    const auto [link, gone] = linkNowhere(rig);
    ASSERT_FALSE(link.isEmpty());
    ASSERT_TRUE(rig.run.start(rig.programPath(), {}, Mode::Headless));

    const QString reason = QStringLiteral("Serial Port COM1 is %1 -> %2: No such file or directory").arg(link, gone);
    ASSERT_TRUE(rig.run.waitForLog(reason, 10000)) << rig.run.output();
    // Retries every second that fail again say nothing.
    watchFor(2500);
    QStringList texts = rig.run.logTexts();
    const qsizetype error = texts.indexOf(kCannotOpen);
    ASSERT_GE(error, 0) << rig.run.output();
    EXPECT_EQ(texts.value(error + 1), reason) << rig.run.output();
    EXPECT_EQ(rig.run.logCount(kCannotOpen), 1) << rig.run.output();
    EXPECT_EQ(rig.run.logCount(reason), 1) << rig.run.output();

    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(rig.modem.linkInto(rig.program.folder()));
    ASSERT_TRUE(rig.run.waitForLog(kReopened, 5000)) << rig.run.output();

    ASSERT_GT(rig.run.pid(), 0);
    ASSERT_TRUE(rig.run.alive());
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
    texts = rig.run.logTexts();
    EXPECT_EQ(rig.run.logCount(kCannotOpen), 1) << rig.run.output();
    EXPECT_EQ(rig.run.logCount(reason), 1) << rig.run.output();
    ASSERT_GE(texts.size(), 2);
    EXPECT_TRUE(texts[texts.size() - 2].startsWith(QStringLiteral("<STATS> "))) << rig.run.output();
    EXPECT_EQ(texts.last(), QStringLiteral("Wavepost stopped"));
}

// The headless environment with JOURNAL_STREAM naming the file `path` (the run's standard output by
// default), as systemd names its stream; empty when that file cannot be made.
QProcessEnvironment journalEnvironment(const ProgramRun &run, QString path = {})
{
    QFile out(path.isEmpty() ? run.standardOutputPath() : path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.close();
    struct stat info {};
    if (::stat(QFile::encodeName(out.fileName()).constData(), &info) != 0)
        return {};
    QProcessEnvironment env = environmentFor(Mode::Headless);
    env.insert(QStringLiteral("JOURNAL_STREAM"),
               QStringLiteral("%1:%2").arg(qulonglong(info.st_dev)).arg(qulonglong(info.st_ino)));
    return env;
}

// As a systemd service: standard output is the journal's stream, and JOURNAL_STREAM names it. Every line
// starts with its priority, and after it stands the line as always.
TEST(Journal, EveryLineStartsWithItsPriorityWhenStandardOutputIsTheJournal)
{
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    const auto [link, gone] = linkNowhere(rig);
    ASSERT_FALSE(link.isEmpty());
    const QProcessEnvironment env = journalEnvironment(rig.run);
    ASSERT_FALSE(env.isEmpty()) << "no standard output file to name";

    ASSERT_TRUE(rig.run.start(rig.programPath(), {}, Mode::Headless, {}, env));
    ASSERT_TRUE(rig.server.waitForConnections(1, 15000)) << rig.run.output();
    ASSERT_TRUE(rig.server.acceptLogin(rig.settings.password)) << rig.run.output();
    ASSERT_TRUE(waitUntil([&] { return rig.run.standardOutput().contains(" Connected\n"); }, 5000)) << rig.run.output();
    ASSERT_GT(rig.run.pid(), 0);
    ASSERT_TRUE(rig.run.alive());
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();

    // "priority|text" for every line.
    static const QRegularExpression shape(QStringLiteral("^<(\\d)>\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} (.*)$"));
    QStringList lines;
    for (const QString &line : rig.run.outputLines()) {
        const QRegularExpressionMatch m = shape.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        lines << m.captured(1) + u'|' + m.captured(2);
    }
    ASSERT_GE(lines.size(), 7) << rig.run.output();
    EXPECT_TRUE(lines.first().startsWith(QStringLiteral("6|Wavepost "))) << rig.run.output();
    EXPECT_TRUE(lines.first().contains(QStringLiteral(" = %1 -> %2 at ").arg(link, gone))) << rig.run.output();
    for (const QString &line : {QStringLiteral("3|<ERROR> Could not open Serial Port COM1"),
                                QStringLiteral("3|Serial Port COM1 is %1 -> %2: No such file or directory").arg(link, gone),
                                QStringLiteral("6|Attempting to connect to Nexora [127.0.0.1]..."),
                                QStringLiteral("5|Connected")})
        EXPECT_EQ(lines.count(line), 1) << line.toStdString() << "\n" << rig.run.output();
    EXPECT_TRUE(lines[lines.size() - 2].startsWith(QStringLiteral("6|<STATS> modem.in=0 "))) << rig.run.output();
    EXPECT_EQ(lines.last(), QStringLiteral("6|Wavepost stopped"));
}

// The levels an operator filters on, as the journal reads them from the real program: a refused password
// needs a person (-p warning), every end of a connection is a notice or more urgent, the traffic is
// information.
TEST(Journal, ARefusedPasswordIsAWarningAnEndANoticeTheTrafficInformation)
{
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    const QProcessEnvironment env = journalEnvironment(rig.run);
    ASSERT_FALSE(env.isEmpty()) << "no standard output file to name";
    ASSERT_TRUE(rig.run.start(rig.programPath(), {}, Mode::Headless, {}, env));
    ASSERT_TRUE(waitUntil([&] { return rig.run.holdsOpen(rig.modem.slaveName()) || !rig.run.alive(); }, 15000));
    ASSERT_TRUE(rig.server.waitForConnections(1, 15000)) << rig.run.output();
    ASSERT_TRUE(rig.server.waitForBytes(loginFrame(rig.settings.password), 5000)) << rig.run.output();
    const auto written = [&](const char *text) {
        return waitUntil([&] { return rig.run.standardOutput().contains(QByteArray(" ") + text + "\n"); }, 5000, text);
    };

    // Refused, then accepted on the same connection; a frame each way; the server closes.
    rig.server.send(reference::frame("BADPASS"));
    ASSERT_TRUE(written("Invalid Password!")) << rig.run.output();
    rig.server.send(kOk);
    ASSERT_TRUE(written("Connected")) << rig.run.output();
    rig.server.send(frame(radioPayload(9, 8, 7, QByteArrayLiteral("down"))));
    ASSERT_TRUE(rig.modem.send(frame(radioPayload(1, 2, 3, QByteArrayLiteral("up")))));
    ASSERT_TRUE(waitUntil([&] {
        return rig.run.standardOutput().contains("<TX> RMI") && rig.run.standardOutput().contains("<RX> RMI");
    }, 5000, "a frame each way")) << rig.run.output();
    rig.server.closeCurrent();
    ASSERT_TRUE(written("Nexora forced disconnection...")) << rig.run.output();
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();

    static const QRegularExpression shape(QStringLiteral("^<(\\d)>\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} (.*)$"));
    QMap<QString, int> levels;
    for (const QString &line : rig.run.outputLines()) {
        const QRegularExpressionMatch m = shape.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        levels.insert(m.captured(2), m.captured(1).toInt());
    }
    EXPECT_EQ(levels.value(QStringLiteral("Invalid Password!")), 4) << rig.run.output();
    EXPECT_EQ(levels.value(QStringLiteral("Connected")), 5) << rig.run.output();
    EXPECT_EQ(levels.value(QStringLiteral("Nexora forced disconnection...")), 5) << rig.run.output();
    int traffic = 0;
    for (auto it = levels.cbegin(); it != levels.cend(); ++it) {
        if (it.key().startsWith(QStringLiteral("<TX> RMI")) || it.key().startsWith(QStringLiteral("<RX> RMI"))) {
            ++traffic;
            EXPECT_EQ(it.value(), 6) << it.key().toStdString();
        }
    }
    EXPECT_EQ(traffic, 2) << rig.run.output();
}

// Why the program ends at its start goes to standard error, which under systemd is the journal too: an
// error there, so that journalctl -p err shows it beside systemd's own "Failed to start".
TEST(Journal, WhyTheProgramEndsIsAnErrorWhenStandardErrorIsTheJournal)
{
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    ASSERT_TRUE(QFile::remove(rig.program.iniPath()));
    const QProcessEnvironment env = journalEnvironment(rig.run, rig.run.standardErrorPath());
    ASSERT_FALSE(env.isEmpty()) << "no standard error file to name";
    ASSERT_TRUE(rig.run.start(rig.programPath(), {}, Mode::Headless, {}, env));
    EXPECT_EQ(rig.run.waitForExit(10000), 2) << rig.run.output();
    const QString expected = QStringLiteral("<3>wavepost: no server password is stored in %1; store one with: ")
                                 .arg(rig.program.iniPath());
    EXPECT_TRUE(rig.run.standardError().startsWith(expected)) << rig.run.output();
}

} // namespace
} // namespace wavepost::e2e
