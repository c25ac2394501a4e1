// The program as a systemd service sees it: the notification socket (readiness, status, watchdog,
// stopping) and the settings reload on SIGHUP, with the real program headless.
#include "headless_rig.h"
#include "plain_listener.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>

namespace wavepost::e2e {
namespace {

// The service manager's end of NOTIFY_SOCKET: a datagram socket that keeps every message it gets.
class NotifySocket
{
public:
    // The constructor can't report a failure, so it leaves m_bound false when the socket, the path
    // length or the bind fails. A test has to assert isValid() before it hands path() to the
    // program.
    NotifySocket()
    {
        m_path = QDir(m_dir.path()).filePath(QStringLiteral("notify"));
        // SOCK_NONBLOCK lets messages() read until the queue is empty and then return; a blocking
        // recv would hang the test there. SOCK_CLOEXEC keeps this end out of the programs the test
        // starts.
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray path = m_path.toLocal8Bit();
        // The comparison is >= so that a terminating zero still fits. With Linux's 108-byte
        // sun_path, a path of 107 bytes is taken and one of 108 is refused.
        if (m_fd < 0 || size_t(path.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~NotifySocket()
    {
        // The socket's file needs no unlink here: m_dir is destroyed after this body and removes
        // its folder with everything in it.
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool isValid() const { return m_bound; }
    QString path() const { return m_path; }

    // Every message so far, each a line of assignments as sent.
    const QStringList &messages()
    {
        char buffer[4096];
        for (;;) {
            // On a datagram socket one recv takes one whole message, so each list entry is one
            // notification and needs no splitting. A message longer than the buffer would be cut
            // to 4096 bytes.
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // An empty queue gives -1 on the non-blocking socket, which is the normal way out of
            // the loop.
            if (n <= 0)
                break;
            m_messages << QString::fromUtf8(buffer, n);
        }
        // The reference is to the member list, which the next call may extend. A caller that keeps
        // iterators or indexes across calls needs its own copy.
        return m_messages;
    }
    // Drains the socket first, so a polling waitUntil sees new arrivals. The match is on the whole
    // message: "READY=1" sent in one datagram with a second assignment would not be counted.
    qsizetype count(const QString &message) { return messages().count(message); }
    // The last STATUS= text, or a null string.
    QString lastStatus()
    {
        // messages() is called once, to drain the socket before the backward search. The end is
        // taken from m_messages itself, because a second drain inside the loop could append to the
        // list and invalidate the iterator.
        for (auto it = messages().crbegin(); it != m_messages.crend(); ++it) {
            if (it->startsWith(QStringLiteral("STATUS=")))
                return it->mid(7);
        }
        // The null string starts with and contains none of the texts the tests look for, so a wait
        // on the status simply goes on until one arrives.
        return {};
    }
    void clear()
    {
        // Messages still queued in the socket must be read before the list is emptied; otherwise
        // the next count would include ones sent before the clear.
        messages();
        m_messages.clear();
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
    QStringList m_messages;
};

// Builds the headless environment plus the two variables a service manager sets. A watchdogUsec of
// 0 still sets WATCHDOG_USEC, to "0"; the tests that don't look at pings pass that.
QProcessEnvironment serviceEnvironment(const NotifySocket &notify, qint64 watchdogUsec)
{
    QProcessEnvironment env = environmentFor(Mode::Headless);
    env.insert(QStringLiteral("NOTIFY_SOCKET"), notify.path());
    env.insert(QStringLiteral("WATCHDOG_USEC"), QString::number(watchdogUsec));
    return env;
}

// Follows one run through its states in order: ready but not logged in, logged in, modem lost,
// pinging, frozen, resumed and stopped. Each step relies on the state the one before it left, so
// the steps can't be reordered.
TEST(ServiceNotify, ReadyStatusWatchdogAndStoppingAsTheRelayGoes)
{
    NotifySocket notify;
    ASSERT_TRUE(notify.isValid());
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    // The environment has to be in the rig before start(), since a running process doesn't see
    // later changes to it.
    rig.environment = serviceEnvironment(notify, 1000000);

    const QString started = rig.start(Mode::Headless);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    // The count covers everything since the socket was bound, so a second READY=1 would make the
    // == 1 fail rather than pass unnoticed.
    ASSERT_TRUE(waitUntil([&] { return notify.count(QStringLiteral("READY=1")) == 1; }, 15000, "READY=1"))
        << notify.messages().join(u'\n').toStdString();
    // Ready means the port was tried and the first attempt started.
    EXPECT_TRUE(rig.run.holdsOpen(rig.modem.slaveName()));
    // The connection is awaited but its login is not yet accepted, which holds the program in the
    // not-logged-in state that the next check reads.
    ASSERT_TRUE(rig.server.waitForConnections(1, 5000));
    EXPECT_TRUE(notify.lastStatus().startsWith(QStringLiteral("Nexora: not logged in since ")))
        << notify.lastStatus().toStdString();

    ASSERT_TRUE(rig.server.acceptLogin(rig.settings.password));
    ASSERT_TRUE(waitUntil([&] { return notify.lastStatus().startsWith(QStringLiteral("Nexora: logged in since ")); },
                          5000, "a logged-in status"))
        << notify.lastStatus().toStdString();
    // Searched for inside the text, as the time after "logged in since" varies from run to run.
    // The counts are zero because no radio frame has been sent by either side yet.
    EXPECT_TRUE(notify.lastStatus().contains(QStringLiteral("; COM1 open; relayed 0 up, 0 down; dropped 0")))
        << notify.lastStatus().toStdString();

    rig.modem.pull();
    ASSERT_TRUE(waitUntil([&] { return notify.lastStatus().contains(QStringLiteral("; COM1 out;")); }, 5000,
                          "the port's loss in the status"))
        << notify.lastStatus().toStdString();

    // WATCHDOG_USEC of 1 s: a ping every half second from the running loop.
    notify.clear();
    // At one ping per 500 ms, 2200 ms holds four, or five when the first comes right at the start.
    // The limits of 3 and 6 leave one more on either side for a slow or uneven scheduler.
    watchFor(2200);
    const qsizetype pings = notify.count(QStringLiteral("WATCHDOG=1"));
    EXPECT_GE(pings, 3);
    EXPECT_LE(pings, 6);

    // A loop that does not run sends nothing.
    ASSERT_GT(rig.run.pid(), 0);
    ASSERT_TRUE(rig.run.alive());
    ASSERT_TRUE(rig.run.signal(SIGSTOP));
    watchFor(300); // a ping already under way when it stopped
    // Drops the pings from before the stop and from the 300 ms of grace, so the count below starts
    // at zero. In the 1500 ms that follow, a running loop would have sent about three.
    notify.clear();
    watchFor(1500);
    EXPECT_EQ(notify.count(QStringLiteral("WATCHDOG=1")), 0);
    // The process must run again before terminate(): a SIGTERM sent to a stopped process stays
    // pending until it is continued.
    ASSERT_TRUE(rig.run.signal(SIGCONT));
    EXPECT_TRUE(waitUntil([&] { return notify.count(QStringLiteral("WATCHDOG=1")) > 0; }, 3000, "pings again"));

    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
    // Datagrams stay queued in the receiving socket after their sender has exited, so the last
    // message can be read once the program is gone.
    EXPECT_EQ(notify.count(QStringLiteral("STOPPING=1")), 1) << notify.messages().join(u'\n').toStdString();
}

// Starts the program with a COM1 link that leads nowhere and checks two things: that no STATUS=
// comes before READY=1, and that the first one already reports the port as out.
TEST(ServiceNotify, TheFirstStatusComesWithReadyAndTellsAPortThatDidNotOpen)
{
    NotifySocket notify;
    ASSERT_TRUE(notify.isValid());
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    const QString link = QDir(rig.program.folder()).filePath(QStringLiteral("ports/com1"));
    ASSERT_TRUE(QFile::remove(link));
    // QFile::link takes the target first and the link's name second. It doesn't replace an
    // existing file, hence the removal before it.
    ASSERT_TRUE(QFile::link(QDir(rig.program.folder()).filePath(QStringLiteral("no-modem")), link));
    ASSERT_TRUE(rig.run.start(rig.programPath(), {}, Mode::Headless, {}, serviceEnvironment(notify, 0)));
    // The wait also ends when the program dies, so an early exit doesn't cost the full 15 seconds.
    ASSERT_TRUE(waitUntil([&] { return notify.count(QStringLiteral("READY=1")) == 1 || !rig.run.alive(); }, 15000,
                          "READY=1"))
        << rig.run.output();

    // A copy, not the returned reference: the iterators and indexes below must all refer to one
    // fixed list.
    const QStringList messages = notify.messages();
    const auto firstStatus = std::find_if(messages.cbegin(), messages.cend(),
                                          [](const QString &m) { return m.startsWith(QStringLiteral("STATUS=")); });
    ASSERT_NE(firstStatus, messages.cend()) << messages.join(u'\n').toStdString();
    // Compares positions in order of arrival: with READY=1 at index 0, the first status has to be
    // at 1 or later.
    EXPECT_GT(firstStatus - messages.cbegin(), messages.indexOf(QStringLiteral("READY=1")))
        << messages.join(u'\n').toStdString();
    EXPECT_TRUE(firstStatus->contains(QStringLiteral("; COM1 out;"))) << firstStatus->toStdString();
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
}

// WATCHDOG_USEC is set while NOTIFY_SOCKET is not, so the program has a ping interval but nowhere
// to send to. It must still log in and exit with 0.
TEST(ServiceNotify, WithoutANotifySocketNothingChanges)
{
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    QProcessEnvironment env = environmentFor(Mode::Headless);
    env.remove(QStringLiteral("NOTIFY_SOCKET"));
    env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("1000000"));
    rig.environment = env;
    const QString started = rig.startLoggedIn(Mode::Headless);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
}

// Gives each test a program that is already logged in to rig.server, so that server's connection
// count is 1 before the test changes anything. A fatal failure in SetUp keeps the test body from
// running.
class SettingsReload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString prepared = rig.prepare();
        ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
        const QString started = rig.startLoggedIn(Mode::Headless);
        ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    }
    // Sends SIGHUP and waits for the reload's line.
    ::testing::AssertionResult reload(const QString &line)
    {
        if (rig.run.pid() <= 0 || !rig.run.alive())
            return ::testing::AssertionFailure() << "the program is not running";
        if (!rig.run.signal(SIGHUP))
            return ::testing::AssertionFailure() << "no SIGHUP";
        // filter() matches substrings and searches the whole log of the run, so a text can be
        // waited for once per program: the same line logged a second time makes the size 2 and the
        // wait fails. Callers pass texts that differ between reloads.
        if (!waitUntil([&] { return rig.run.logTexts().filter(line).size() == 1; }, 10000, line.toStdString()))
            return ::testing::AssertionFailure() << "no line \"" << line.toStdString() << "\": " << rig.run.output();
        return ::testing::AssertionSuccess();
    }

    HeadlessRig rig;
};

// The new server listens before the file names it, so the first attempt after the reload can
// succeed. Both ends are checked: the login arrives at the new server and the old connection
// closes.
TEST_F(SettingsReload, AChangedServerPortIsUsedAfterSighup)
{
    RelayServer other;
    ASSERT_TRUE(other.listen());
    // Changes only the rig's copy. The program learns of it through writeSettings() and then the
    // SIGHUP that reload() sends.
    rig.settings.serverPort = other.port();
    ASSERT_EQ(rig.program.writeSettings(rig.settings), QString());

    ASSERT_TRUE(reload(QStringLiteral("Settings reloaded from %1: [Server] TCP Port changed").arg(rig.program.iniPath())));
    ASSERT_TRUE(other.waitForConnections(1, 10000)) << rig.run.output();
    EXPECT_TRUE(other.acceptLogin(rig.settings.password));
    EXPECT_TRUE(waitUntil([&] { return rig.server.current().closed; }, 5000, "the old connection's end"));
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
}

TEST_F(SettingsReload, AnUnchangedFileKeepsTheConnection)
{
    ASSERT_TRUE(reload(QStringLiteral("Settings reloaded from %1: nothing changed").arg(rig.program.iniPath())));
    // A reconnect could come some time after the log line, so the connection is watched for 1.5 s
    // before it is judged untouched.
    watchFor(1500);
    EXPECT_EQ(rig.server.connectionCount(), 1);
    EXPECT_FALSE(rig.server.current().closed);
    EXPECT_EQ(rig.run.logCount(QStringLiteral("<DISCONNECT> Nexora")), 0);
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
}

TEST_F(SettingsReload, ABrokenFileKeepsTheSettingsInUseAndTheProcess)
{
    // One way to spoil the settings file. spoil tells whether the damage was done, and reason is
    // the text the warning gives in parentheses for it.
    struct Broken
    {
        const char *name;
        std::function<bool(HeadlessRig &)> spoil;
        const char *reason;
    };
    const Broken rows[] = {
        {"port out of range",
         [](HeadlessRig &r) {
             r.settings.tcpPort = QStringLiteral("99999");
             return r.program.writeSettings(r.settings).isEmpty();
         },
         "[Server] TCP Port (line 7): 99999 is out of range (1..65535): no connection to Nexora can be made"},
        {"file gone", [](HeadlessRig &r) { return QFile::remove(r.program.iniPath()); }, "No settings file"},
    };
    // The rows run against one program without a restart, so the second also shows that the first
    // left it able to take another reload. Their reasons differ, which reload() needs to find
    // exactly one matching line for each.
    for (const Broken &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.spoil(rig));
        ASSERT_TRUE(reload(QStringLiteral("<WARNING> Settings not reloaded from %1 (%2): the settings in use stay")
                               .arg(rig.program.iniPath(), QString::fromLatin1(row.reason))));
        watchFor(1000);
        EXPECT_TRUE(rig.run.alive());
        EXPECT_EQ(rig.server.connectionCount(), 1);
        EXPECT_FALSE(rig.server.current().closed);
    }
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
}

// Changes the address filter under a live connection with traffic in flight. In each half an
// address outside the current network is sent just before one inside it, and the arrival of the
// second proves that the first was dealt with and not merely late.
TEST(SettingsReloadOfTheFilter, ANewNetworkIdTakesEffectAtOnceAndKeepsBothLinks)
{
    // Network 32 owns the addresses 2.0.0 to 2.15.255, network 16 the addresses 1.0.0 to 1.15.255.
    HeadlessRig rig;
    // The filter has to be set before the program starts, which is why this test builds its own
    // rig instead of using the SettingsReload fixture.
    rig.settings.useNetworkId = true;
    rig.settings.networkId = 32;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    const QString started = rig.startLoggedIn(Mode::Headless);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();

    // 1.2.3 lies outside network 32 but inside network 16, and 2.0.1 the other way round. After
    // the reload the two swap roles.
    const QByteArray refused = frame(radioPayload(1, 2, 3, QByteArrayLiteral("before")));
    const QByteArray marker = frame(radioPayload(2, 0, 1, QByteArrayLiteral("marker")));
    // Remembers how much the server had received, so that the search and the wait below ignore the
    // login and other earlier bytes.
    qsizetype from = rig.server.current().received.size();
    ASSERT_TRUE(rig.modem.send(refused + marker));
    ASSERT_TRUE(rig.server.waitForBytes(marker, 5000, from)) << rig.run.output();
    EXPECT_FALSE(rig.server.current().received.mid(from).contains(refused)) << "network 32 let 1.2.3 through";

    // The server's frames are on their way while the reload runs: a connection that restarted would count
    // the unread ones as dropped instead of giving them to the modem.
    QByteArray burst;
    // Twenty frames filled with the letters 'a' to 't', so that no two are alike and a lost,
    // repeated or reordered one breaks the comparison with the whole burst.
    for (int i = 0; i < 20; ++i)
        burst += frame(radioPayload(9, 8, 7, QByteArray(200, char('a' + i))));
    rig.server.send(burst);
    rig.settings.networkId = 16;
    ASSERT_EQ(rig.program.writeSettings(rig.settings), QString());
    ASSERT_TRUE(rig.run.signal(SIGHUP));
    ASSERT_TRUE(rig.run.waitForLog(
        QStringLiteral("Settings reloaded from %1: [Network] ID changed; both links stay as they are").arg(rig.program.iniPath()),
        10000))
        << rig.run.output();

    const QByteArray inside = frame(radioPayload(1, 2, 3, QByteArrayLiteral("inside")));
    const QByteArray outside = frame(radioPayload(2, 0, 1, QByteArrayLiteral("outside")));
    from = rig.server.current().received.size();
    ASSERT_TRUE(rig.modem.send(outside + inside));
    ASSERT_TRUE(rig.server.waitForBytes(inside, 5000, from)) << rig.run.output();
    EXPECT_FALSE(rig.server.current().received.mid(from).contains(outside)) << "the new filter did not apply";
    // contains() needs the burst unbroken, so all twenty frames must reach the modem in order with
    // nothing in between.
    EXPECT_TRUE(waitUntil([&] { return rig.modem.collect().contains(burst); }, 5000, "the server's burst at the modem"))
        << rig.run.output();
    EXPECT_EQ(rig.server.connectionCount(), 1);
    EXPECT_FALSE(rig.server.current().closed);
    EXPECT_EQ(rig.run.logCount(QStringLiteral("<DISCONNECT> Nexora")), 0);
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
    // The totals are read after the program has ended, from the last such line in the log.
    const QStringList stats = rig.run.logTexts().filter(QStringLiteral("<STATS> "));
    ASSERT_FALSE(stats.isEmpty()) << rig.run.output();
    EXPECT_TRUE(stats.last().contains(QStringLiteral(" server.dropped.restart=0 "))) << stats.last().toStdString();
    // The two are the "before" frame refused by network 32 and the "outside" frame refused by
    // network 16, so the counter also has to survive the reload. The space after the number keeps
    // 2 from matching 20 or more.
    EXPECT_TRUE(stats.last().contains(QStringLiteral(" modem.dropped.other_network=2 "))) << stats.last().toStdString();
    EXPECT_TRUE(stats.last().contains(QStringLiteral(" disconnections=0 "))) << stats.last().toStdString();
}

// The settings file stays as it is; what changes is the device behind COM1. The reload has to
// notice that, reopen the serial port and leave the server connection alone.
TEST_F(SettingsReload, ALinkThatNowPointsAtAnotherModemReopensThePortAlone)
{
    RelayModem replacement;
    ASSERT_TRUE(replacement.isValid());
    ASSERT_TRUE(replacement.linkInto(rig.program.folder()));
    ASSERT_TRUE(reload(QStringLiteral("Settings reloaded from %1: COM1 no longer stands for ").arg(rig.program.iniPath())));
    // value(0) gives a null string when there is no such line, so the checks below fail with a
    // message instead of reading past the end.
    const QString line = rig.run.logTexts().filter(QStringLiteral("COM1 no longer stands for")).value(0);
    EXPECT_TRUE(line.endsWith(QStringLiteral("; the serial port reopens"))) << line.toStdString();
    EXPECT_TRUE(line.contains(rig.modem.slaveName())) << "the line names the modem it leaves: " << line.toStdString();
    ASSERT_TRUE(waitUntil([&] { return rig.run.holdsOpen(replacement.slaveName()); }, 5000, "the new modem's port"))
        << rig.run.output();

    const QByteArray radioFrame = frame(radioPayload(1, 2, 3, QByteArrayLiteral("from the new modem")));
    const qsizetype from = rig.server.current().received.size();
    ASSERT_TRUE(replacement.send(radioFrame));
    EXPECT_TRUE(rig.server.waitForBytes(radioFrame, 5000, from)) << rig.run.output();
    EXPECT_EQ(rig.server.connectionCount(), 1) << "the server connection restarted for a new modem";
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
}

// Two runs on one file: the good file must give no warning that names a section, and the same file
// with two damaged values must give exactly two.
TEST(SettingsAtTheStart, EachProblemTheCheckFindsIsAWarningAndAGoodFileGivesNone)
{
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    const QString started = rig.startLoggedIn(Mode::Headless);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
    // The opening bracket limits the match to warnings that start with a section name, such as
    // "[Server]"; others are not counted.
    EXPECT_TRUE(rig.run.logTexts().filter(QStringLiteral("<WARNING> [")).isEmpty()) << rig.run.output();

    {
        // "No" reads as True; the stored password's second group is damaged, so it reads as its first 8 bytes.
        ScopedGlobals globals;
        globals.useSettingsFile(rig.program.iniPath());
        ASSERT_TRUE(writeSetting(settingKeys::UseNetworkId, QStringLiteral("No")));
        QString stored = readSettingText(settingKeys::ServerPassword);
        ASSERT_EQ(stored.size(), 32);
        // The 32 hex digits stand for 16 bytes. Position 16 is the first digit of the second half,
        // and G is not a hex digit, so the first 16 digits stay readable.
        stored.replace(16, 2, QStringLiteral("G7"));
        ASSERT_TRUE(writeSetting(settingKeys::ServerPassword, stored));
    }
    // A separate run has its own log, so the warnings counted below can't be mixed with output of
    // the first one.
    ProgramRun run;
    ASSERT_TRUE(run.start(rig.programPath(), {}, Mode::Headless));
    const auto warnings = [&] { return run.logTexts().filter(QStringLiteral("<WARNING> [")); };
    EXPECT_TRUE(waitUntil([&] { return warnings().size() >= 2 || !run.alive(); }, 10000, "the start's warnings"));
    // Time for a third, unwanted warning to appear; the wait above ends as soon as two are there.
    watchFor(500);
    const QStringList seen = warnings();
    ASSERT_EQ(seen.size(), 2) << run.output();
    EXPECT_TRUE(seen[0].startsWith(QStringLiteral("<WARNING> [Server] Password (line "))) << seen[0].toStdString();
    EXPECT_TRUE(seen[1].startsWith(QStringLiteral("<WARNING> [Network] UseID (line "))) << seen[1].toStdString();
    EXPECT_TRUE(run.logTexts().filter(QStringLiteral("<ERROR> HexToStr")).size() == 1) << "the reading's own line stays";
    run.terminate();
}

// The connect must still be pending when the reload comes. The test then checks that the program
// goes to the new server promptly and that the old one, once it accepts again, sees nothing of the
// abandoned attempt.
TEST(SettingsReloadWhileConnecting, APendingConnectIsAbandonedAndTheLoginGoesOnlyToTheNewServer)
{
    // The old server's accept queue is full: the program's connect to it hangs, unanswered.
    SilentListener old;
    ASSERT_NE(old.port(), 0);
    ASSERT_TRUE(old.fill()) << "the accept queue could not be filled";
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    rig.settings.serverPort = old.port();
    ASSERT_EQ(rig.program.writeSettings(rig.settings), QString());
    const QString started = rig.start(Mode::Headless);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    // Without this wait the SIGHUP could arrive before the first attempt began, and there would be
    // no pending connect to abandon.
    ASSERT_TRUE(rig.run.waitForLog(QStringLiteral("Attempting to connect to Nexora [127.0.0.1]..."), 10000))
        << rig.run.output();

    // The settings now name another server; the reload comes while the connect still hangs.
    rig.settings.serverPort = rig.server.port();
    ASSERT_EQ(rig.program.writeSettings(rig.settings), QString());
    ASSERT_TRUE(rig.run.signal(SIGHUP));
    ASSERT_TRUE(rig.server.waitForConnections(1, 5000))
        << "no connection to the new server within seconds of the reload: " << rig.run.output();
    EXPECT_TRUE(rig.server.acceptLogin(rig.settings.password)) << rig.run.output();

    // The old server takes connections again: the abandoned attempt never reaches it, let alone a login.
    QElapsedTimer clock;
    clock.start();
    old.drain(clock);
    // The kernel repeats an unanswered connection request at growing intervals, so an attempt
    // still alive might get through only some time after the queue was drained. One look right
    // after the drain could miss it.
    watchFor(4000);
    // The streamed text is evaluated only when the check fails, that is when the list has an
    // entry, so front() is not called on an empty one.
    EXPECT_TRUE(old.acceptedAtMs.empty()) << "the abandoned connect reached the old server "
                                          << old.acceptedAtMs.front() << " ms after its queue was drained";
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
}

// Whether every thread of the process is stopped (a SIGSTOP is taken only when a thread next runs).
bool allThreadsStopped(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList ids = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // A process that has gone has no task folder. Without this check the loop would have nothing
    // to test and the function would return true.
    if (ids.isEmpty())
        return false;
    for (const QString &id : ids) {
        QFile stat(QStringLiteral("%1/%2/stat").arg(tasks, id));
        // A thread may end between the listing and the open. That counts as not stopped, and the
        // caller's waitUntil asks again with a new listing.
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        // "pid (name) S ...": the state follows the name's closing parenthesis.
        const QByteArray line = stat.readAll();
        // The name may itself contain a parenthesis, so the last one is taken. In "42 (a) b) T 1"
        // it is the one after b, and two characters on stands the T.
        const qsizetype close = line.lastIndexOf(')');
        if (close < 0 || line.mid(close + 2, 1) != "T")
            return false;
    }
    return true;
}

// Makes SIGTERM and SIGHUP pending together and checks that the stop wins: exit code 0, no reload
// line, no connection to the new server, and no reload or ready notice after STOPPING=1.
TEST(ServiceEnd, AStopAndAReloadDeliveredTogetherEndWithoutReloading)
{
    NotifySocket notify;
    ASSERT_TRUE(notify.isValid());
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    rig.environment = serviceEnvironment(notify, 0);
    const QString started = rig.startLoggedIn(Mode::Headless);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    ASSERT_TRUE(waitUntil([&] { return notify.count(QStringLiteral("READY=1")) == 1; }, 5000, "READY=1"));

    // A reload would have something to do: the settings now name another server.
    RelayServer other;
    ASSERT_TRUE(other.listen());
    rig.settings.serverPort = other.port();
    ASSERT_EQ(rig.program.writeSettings(rig.settings), QString());

    // Both signals wait while the process is stopped, and its handlers take them one after the other
    // before its loop reads either.
    ASSERT_GT(rig.run.pid(), 0);
    ASSERT_TRUE(rig.run.signal(SIGSTOP));
    // kill() returns before the threads have actually stopped. Signals sent too early could be
    // handled one at a time by a thread still running, and the test would no longer cover the two
    // arriving together.
    ASSERT_TRUE(waitUntil([&] { return allThreadsStopped(rig.run.pid()); }, 5000, "stopped"));
    ASSERT_TRUE(rig.run.signal(SIGTERM));
    ASSERT_TRUE(rig.run.signal(SIGHUP));
    // Lets both pending signals be delivered. Their order of delivery need not be the order of
    // sending, so the outcome must not depend on which handler runs first.
    ASSERT_TRUE(rig.run.signal(SIGCONT));
    EXPECT_EQ(rig.run.waitForExit(10000), 0) << rig.run.output();
    watchFor(500); // a connection the program made on its way out

    EXPECT_TRUE(rig.run.logTexts().filter(QStringLiteral("Settings reloaded")).isEmpty()) << rig.run.output();
    EXPECT_EQ(other.connectionCount(), 0) << "the stopping program connected to the reloaded address";
    const QStringList messages = notify.messages();
    const qsizetype stopping = messages.indexOf(QStringLiteral("STOPPING=1"));
    ASSERT_GE(stopping, 0) << messages.join(u'\n').toStdString();
    // Looks only at what came after the stop notice, so the READY=1 from the start is left out.
    // Other messages, such as a last STATUS=, are allowed there.
    for (const QString &message : messages.mid(stopping + 1)) {
        EXPECT_FALSE(message.startsWith(QStringLiteral("RELOADING=1")) || message == QStringLiteral("READY=1"))
            << message.toStdString() << " after STOPPING=1";
    }
}

} // namespace
} // namespace wavepost::e2e
