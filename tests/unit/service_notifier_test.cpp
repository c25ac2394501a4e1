// What the service tells systemd, what a reload of the settings file finds, and the signals that ask for
// the end and the reload together.
#include "service/headless_host.h"
#include "service/process_signals.h"
#include "service/service_notifier.h"
#include "service/settings_reload.h"
#include "service/systemd_notify.h"
#include "support/fake_serial_port.h"
#include "support/fake_tcp_socket.h"
#include "support/printers.h"
#include "support/recording_view.h"
#include "support/scoped_globals.h"
#include "support/wait.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <optional>

#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

using namespace wavepost;

// One state object is changed step by step and rendered after each step, so a value set once, such
// as the counts 1234 and 567, has to turn up again in the later texts. The first two texts also
// show that no reload part appears while the refusal is empty.
TEST(ServiceStatus, SaysTheLinkThePortAndTheCounts)
{
    ServiceState state;
    state.loggedIn = true;
    // The 59 seconds show that the time is cut to the minute, not rounded: 14:03:59 has to read
    // 14:03.
    state.since = QDateTime(QDate(2026, 12, 17), QTime(14, 3, 59));
    state.comPort = 1;
    state.portOpen = true;
    state.relayedUp = 1234;
    state.relayedDown = 567;
    EXPECT_EQ(serviceStatusText(state).toStdString(),
              "Nexora: logged in since 14:03; COM1 open; relayed 1234 up, 567 down; dropped 0");
    state.loggedIn = false;
    state.comPort = 12;
    state.portOpen = false;
    state.dropped = 3;
    EXPECT_EQ(serviceStatusText(state).toStdString(),
              "Nexora: not logged in since 14:03; COM12 out; relayed 1234 up, 567 down; dropped 3");
    state.reloadRefusal = QStringLiteral("[Server] Password: no password is stored");
    state.reloadRefusedAt = QDateTime(QDate(2026, 12, 17), QTime(15, 20, 1));
    EXPECT_EQ(serviceStatusText(state).toStdString(),
              "Nexora: not logged in since 14:03; COM12 out; relayed 1234 up, 567 down; dropped 3; "
              "settings not reloaded at 15:20: [Server] Password: no password is stored");
}

TEST(SettingsReloadCompare, NamesWhatChangedAndRefusesWhatCannotBeUsed)
{
    // This record has to be usable as it stands: the rows below copy it and alter one thing, so a
    // bad value here would add a refusal or a change to each of them.
    AppSettingsRecord inUse;
    inUse.comPort = 1;
    inUse.comSettings = QStringLiteral("4800,n,8,1");
    inUse.serverAddress = QStringLiteral("10.0.0.1");
    inUse.serverPort = 3607;
    inUse.serverPassword = QStringLiteral("secret");
    inUse.comRetrySeconds = 10;

    EXPECT_TRUE(compareReloadedSettings(inUse, inUse, {}).changed.isEmpty());
    EXPECT_TRUE(compareReloadedSettings(inUse, inUse, {}).refusal.isEmpty());

    AppSettingsRecord fresh = inUse;
    fresh.serverPort = 3608;
    fresh.serverPassword = QStringLiteral("other");
    fresh.useNetworkId = true;
    const SettingsReload changed = compareReloadedSettings(inUse, fresh, {});
    // The lists are compared in order, so the keys have to come as port, password, UseID.
    EXPECT_EQ(changed.changed, (QStringList{"[Server] TCP Port", "[Server] Password", "[Network] UseID"}));
    EXPECT_FALSE(changed.changed.join(u' ').contains(QStringLiteral("other"))) << "the password is named, not shown";

    // What each key's change restarts: server keys the connection, serial keys the port, the rest nothing.
    struct Needs
    {
        const char *name;
        std::function<void(AppSettingsRecord &)> change;
        bool serverLink;
        bool port;
    };
    // Each row has to set one key to a value that differs from the record in use, otherwise the
    // count of one change below fails. Rows with false twice are changes that take effect with
    // neither the connection nor the port started anew.
    const Needs needs[] = {
        {"server address", [](AppSettingsRecord &r) { r.serverAddress = QStringLiteral("10.0.0.2"); }, true, false},
        {"server port", [](AppSettingsRecord &r) { r.serverPort = 3608; }, true, false},
        {"password", [](AppSettingsRecord &r) { r.serverPassword = QStringLiteral("other"); }, true, false},
        {"port number", [](AppSettingsRecord &r) { r.comPort = 2; }, false, true},
        {"line settings", [](AppSettingsRecord &r) { r.comSettings = QStringLiteral("9600,n,8,1"); }, false, true},
        {"flow control", [](AppSettingsRecord &r) { r.flowControl = true; }, false, true},
        {"network ID", [](AppSettingsRecord &r) { r.networkId = 16; }, false, false},
        {"network filter", [](AppSettingsRecord &r) { r.useNetworkId = true; }, false, false},
        {"retry", [](AppSettingsRecord &r) { r.comRetrySeconds = 1; }, false, false},
        {"metrics folder", [](AppSettingsRecord &r) { r.metricsFolder = QStringLiteral("/var/lib/metrics"); }, false, false},
    };
    for (const Needs &row : needs) {
        SCOPED_TRACE(row.name);
        // A new copy for each row keeps the changes from adding up.
        AppSettingsRecord next = inUse;
        row.change(next);
        const SettingsReload reload = compareReloadedSettings(inUse, next, {});
        EXPECT_EQ(reload.changed.size(), 1);
        EXPECT_EQ(reload.restartsServerLink, row.serverLink);
        EXPECT_EQ(reload.reopensPort, row.port);
    }

    struct Row
    {
        const char *name;
        std::function<void(AppSettingsRecord &)> spoil;
        // Problems found while the file was read, handed to the comparison beside the record
        // itself.
        QStringList problems;
        const char *refusal;
    };
    // The first row leaves the record untouched, so its refusal can come only from the list of
    // problems. The numbers lie just outside their ranges: 4096 is one above the highest network
    // ID, 4095, and 0 is one below the lowest port, 1.
    const Row rows[] = {
        {"a line from the reading", [](AppSettingsRecord &) {}, {"<ERROR> Reload (Overflow)"}, "<ERROR> Reload (Overflow)"},
        {"port 0", [](AppSettingsRecord &r) { r.serverPort = 0; }, {}, "[Server] TCP Port is 0, outside 1..65535"},
        {"network ID", [](AppSettingsRecord &r) { r.networkId = 4096; }, {}, "[Network] ID is 4096, outside 0..4095"},
        {"COM 0", [](AppSettingsRecord &r) { r.comPort = 0; }, {}, "[COM] Port is 0, outside 1..32767"},
        {"no password", [](AppSettingsRecord &r) { r.serverPassword.clear(); }, {}, "[Server] Password holds no password"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        AppSettingsRecord broken = inUse;
        row.spoil(broken);
        const SettingsReload refused = compareReloadedSettings(inUse, broken, row.problems);
        EXPECT_EQ(refused.refusal.toStdString(), row.refusal);
    }
}

namespace {

// Sets an environment variable for one scope, and puts the old value back.
class ScopedEnv
{
public:
    // The old state is taken in the initializer list, before the body overwrites the variable. A
    // null value removes the variable, while an empty one that is not null sets it to nothing.
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_wasSet(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // The flag keeps a variable that was set but empty apart from one that was not set at all,
        // so each goes back to what it was.
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, and the destructor uses it again, so the name has to outlive the
    // object; a string literal does.
    const char *m_name;
    bool m_wasSet;
    QByteArray m_old;
};

} // namespace

TEST(ServiceManagerProtocol, WatchdogIntervalOnlyForThisProcess)
{
    const QByteArray self = QByteArray::number(qint64(::getpid()));
    struct Row
    {
        QByteArray usec;
        QByteArray pid;
        std::optional<std::chrono::microseconds> expected;
    };
    // A null QByteArray leaves the variable unset. The value counts microseconds, so 30000000 is
    // 30 seconds, and it holds when no process is named or this one is. Zero, a negative number
    // and text that is no number give no interval.
    const Row rows[] = {
        {"30000000", QByteArray(), std::chrono::seconds(30)},
        {"30000000", self, std::chrono::seconds(30)},
        {"30000000", QByteArray::number(qint64(::getpid()) + 1), std::nullopt}, // meant for another process
        {"30000000", "x", std::nullopt},
        {"0", QByteArray(), std::nullopt},
        {"-5", QByteArray(), std::nullopt},
        {"thirty", QByteArray(), std::nullopt},
        {QByteArray(), QByteArray(), std::nullopt},
    };
    for (const Row &row : rows) {
        // Both guards end with the loop body, so no row sees the variables of the row before.
        ScopedEnv usec("WATCHDOG_USEC", row.usec);
        ScopedEnv pid("WATCHDOG_PID", row.pid);
        EXPECT_EQ(serviceWatchdogInterval(), row.expected) << row.usec.constData() << " pid " << row.pid.constData();
    }
}

// The abstract namespace ("@name") as well as a path: the datagram arrives whole.
TEST(ServiceManagerProtocol, SendsOneDatagramToAnAbstractSocket)
{
    // Abstract names are shared by the processes of a network namespace; the process number keeps
    // two test runs at the same time from claiming the same one.
    const QByteArray name = "wavepost-notify-test-" + QByteArray::number(qint64(::getpid()));
    const int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying starts at the second byte: the first stays zero from the initialization above, and
    // that leading zero is what makes the name abstract.
    std::memcpy(address.sun_path + 1, name.constData(), std::size_t(name.size()));
    // The length has to end with the name. In an abstract address every byte within the length
    // belongs to the name, so passing the size of the whole structure would bind a name padded
    // with zeros, which the sender would not reach.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr *>(&address),
                     socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(name.size()))),
              0);
    {
        // In the variable "@" stands for the leading zero byte of the address bound above.
        ScopedEnv socketName("NOTIFY_SOCKET", "@" + name);
        EXPECT_TRUE(serviceManagerListens());
        EXPECT_TRUE(notifyServiceManager("STATUS=Nexora: logged in\nREADY=1"));
    }
    char buffer[256] = {};
    // The datagram is already queued on the listener once the send has succeeded, so there is no
    // need to wait; if nothing came, the call fails at once and does not hang the test.
    const ssize_t got = ::recv(listener, buffer, sizeof buffer, MSG_DONTWAIT);
    ::close(listener);
    // A failed receive returns -1, which is raised to 0 and gives an empty array that does not
    // match. One receive takes one datagram, so equality also shows that both assignments
    // travelled together.
    EXPECT_EQ(QByteArray(buffer, int(qMax<ssize_t>(got, 0))), QByteArray("STATUS=Nexora: logged in\nREADY=1"));

    // In turn: no variable, a path that is not absolute, an abstract marker without a name, and a
    // bare root.
    for (const QByteArray &unusable : {QByteArray(), QByteArray("relative/path"), QByteArray("@"), QByteArray("/")}) {
        ScopedEnv socketName("NOTIFY_SOCKET", unusable);
        EXPECT_FALSE(serviceManagerListens()) << unusable.constData();
        EXPECT_FALSE(notifyServiceManager("READY=1")) << unusable.constData();
    }
}

namespace {

// The service manager's end of an abstract NOTIFY_SOCKET, for as long as it is in scope.
class AbstractNotifySocket
{
public:
    // The variable is set before the socket is bound, so a test has to check isBound() before it
    // relies on the messages.
    AbstractNotifySocket()
        : m_name("wavepost-notify-end-" + QByteArray::number(qint64(::getpid())))
        , m_env("NOTIFY_SOCKET", "@" + m_name)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, m_name.constData(), std::size_t(m_name.size()));
        // A constructor cannot use ASSERT, which returns from the function with a failure, so the
        // outcome is kept for the test to ask about.
        m_bound = m_fd >= 0
                  && ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address),
                            socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(m_name.size())))
                         == 0;
    }
    ~AbstractNotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isBound() const { return m_bound; }
    // Empties the queue, one string for each datagram, so a second call returns only what came
    // since the first.
    QStringList messages()
    {
        QStringList received;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            // An empty queue makes the non-blocking receive return -1, which is the usual way out
            // of the loop.
            if (got <= 0)
                break;
            received << QString::fromUtf8(buffer, int(got));
        }
        return received;
    }

private:
    // Has to stay declared before m_env: members are initialized in the order of declaration, and
    // m_env is built from this name.
    QByteArray m_name;
    ScopedEnv m_env;
    int m_fd = -1;
    bool m_bound = false;
};

} // namespace

// Signals raised before the event loop reads the pipe come in one read: an end among them wins over a
// reload that came with it, before or after it.
TEST(ProcessSignals, AnEndAndAReloadInOneReadEndOnly)
{
    struct Row
    {
        const char *name;
        QList<int> raised;
        QStringList emitted;
    };
    // The number is the signal's own: 15 is SIGTERM, 2 is SIGINT, and a reload is reported through
    // the same Qt signal as 1, SIGHUP. In the third row SIGUSR1 is reported first, SIGHUP gives
    // way to the SIGTERM behind it, and what follows SIGTERM is dropped.
    const Row rows[] = {
        {"end, then reload", {SIGTERM, SIGHUP}, {"end 15"}},
        {"reload, then end", {SIGHUP, SIGINT}, {"end 2"}},
        {"statistics before the end go out, nothing after it", {SIGUSR1, SIGHUP, SIGTERM, SIGUSR1, SIGINT},
         {"statistics", "end 15"}},
        {"a reload alone", {SIGHUP, SIGUSR1}, {"end 1", "statistics"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Has to exist before the signals are raised, since the default action of each of them
        // would end the test program.
        ProcessSignals processSignals;
        QStringList emitted;
        QObject::connect(&processSignals, &ProcessSignals::terminationRequested,
                         [&](int number) { emitted << QStringLiteral("end %1").arg(number); });
        QObject::connect(&processSignals, &ProcessSignals::statisticsRequested,
                         [&] { emitted << QStringLiteral("statistics"); });
        // The handler runs inside raise(): every byte is in the pipe before the loop looks.
        for (int number : row.raised)
            ASSERT_EQ(::raise(number), 0);
        ASSERT_TRUE(waitUntil([&] { return !emitted.isEmpty(); }, 5000, "the signals"));
        // The wait above ends at the first report; this one leaves time for a report that should
        // not come to show itself.
        watchFor(50);
        EXPECT_EQ(emitted, row.emitted);
    }
}

// A reload between two ends must send no RELOADING or READY, and the second end must not announce
// the stop again, so a single STOPPING remains.
TEST(HeadlessHost, NoReloadOnceItEnds)
{
    // Created before the host, so that NOTIFY_SOCKET already names this socket when the host is
    // built.
    AbstractNotifySocket notify;
    ASSERT_TRUE(notify.isBound());
    ScopedGlobals globals;
    FakeSerialPort port;
    FakeTcpSocket socket;
    HeadlessHost host(port, socket);
    host.end();
    host.reloadSettings();
    host.end();
    QStringList messages = notify.messages();
    // Status texts may come in between and are not what is tested here.
    messages.removeIf([](const QString &message) { return message.startsWith(QStringLiteral("STATUS=")); });
    EXPECT_EQ(messages, QStringList{QStringLiteral("STOPPING=1")});
}

TEST(ServiceNotifierReload, TellsTheClockAndShowsARefusalUntilAReloadIsApplied)
{
    AbstractNotifySocket notify;
    ASSERT_TRUE(notify.isBound());
    ScopedGlobals globals;
    FakeSerialPort port;
    FakeTcpSocket socket;
    RecordingView view;
    Relay relay(port, socket, view, appSettings);
    ServiceNotifier notifier(relay);
    // Reads the clock that MONOTONIC_USEC refers to, in whole microseconds: 12 s and 3456789 ns
    // give 12003456.
    const auto monotonicMicroseconds = [] {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    };

    // The time sent cannot be known exactly, so readings just before and after the call enclose
    // it.
    const qint64 before = monotonicMicroseconds();
    notifier.reloading();
    const qint64 after = monotonicMicroseconds();
    notifier.reloaded(QStringLiteral("[Server] Password: no password is stored"));
    QStringList messages = notify.messages();
    // An ASSERT, because the checks below index the first three messages.
    ASSERT_EQ(messages.size(), 3) << messages.join(u'|').toStdString();
    const QRegularExpression reloading(QStringLiteral("^RELOADING=1\\nMONOTONIC_USEC=(\\d+)$"));
    const QRegularExpressionMatch match = reloading.match(messages[0]);
    ASSERT_TRUE(match.hasMatch()) << messages[0].toStdString();
    EXPECT_GE(match.captured(1).toLongLong(), before);
    EXPECT_LE(match.captured(1).toLongLong(), after);
    EXPECT_EQ(messages[1], QStringLiteral("READY=1"));
    // The hour is that of the test run, so only its form is matched; the anchor at the end shows
    // that the refusal closes the status text.
    EXPECT_TRUE(messages[2].contains(QRegularExpression(
        QStringLiteral("; settings not reloaded at \\d\\d:\\d\\d: \\[Server\\] Password: no password is stored$"))))
        << messages[2].toStdString();

    // The mark stays while nothing is applied, and goes with the next reload that is.
    notifier.stateMayHaveChanged();
    // Waits longer than one status interval, so that a status held back until then has gone out
    // before the next reload.
    watchFor(ServiceNotifier::kStatusIntervalMs + 200);
    notifier.reloading();
    // Without a refusal the reload counts as applied, which is what clears the mark.
    notifier.reloaded();
    // Holds the messages from the wait as well as those from the second reload, hence only the
    // last one is examined.
    messages = notify.messages();
    ASSERT_FALSE(messages.isEmpty());
    // Without this check the next one would also pass on a message such as READY=1, which never
    // carries the mark.
    EXPECT_TRUE(messages.last().startsWith(QStringLiteral("STATUS="))) << messages.last().toStdString();
    EXPECT_FALSE(messages.last().contains(QStringLiteral("not reloaded"))) << messages.last().toStdString();
}
