// Faults in the real program's installation: its settings file, the stored password, the cipher library
// beside it. Each row states what must follow on the wire and in the process.
#include "relay_rig.h"
#include "unit/config_unprivileged.h"

#include <gtest/gtest.h>

#include <iostream>

namespace wavepost::e2e {
namespace {

using wavepost::testing::Unprivileged;
using wavepost::testing::unprivilegedAccount;

// Long enough for a start and a first connect attempt on loopback: what must not happen has had its
// chance.
constexpr int kSettleMs = 2000;

// A settings file written by hand, `eol` between lines.
QByteArray handWritten(const QStringList &lines, const QByteArray &eol)
{
    QByteArray out;
    for (const QString &line : lines)
        out += line.toLatin1() + eol;
    return out;
}

QStringList standardLines(quint16 port, const QString &storedPassword)
{
    return {
        QStringLiteral("[COM]"),
        QStringLiteral("Port=1"),
        QStringLiteral("Settings=115200,n,8,1"),
        QStringLiteral("Flow Control=False"),
        QStringLiteral("[Server]"),
        QStringLiteral("IP Address=127.0.0.1"),
        QStringLiteral("TCP Port=%1").arg(port),
        QStringLiteral("Password=%1").arg(storedPassword),
        QStringLiteral("[Network]"),
        QStringLiteral("ID=0"),
        QStringLiteral("UseID=False"),
    };
}

// The account a process runs as, from /proc; -1 when it cannot be told.
qint64 processUid(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (pid <= 0 || !status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("Uid:"))
            return line.mid(4).simplified().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Every line of `before` is still in `after`: what the program writes at exit adds, it does not take away.
void expectLinesKept(const QByteArray &before, const QByteArray &after)
{
    const QList<QByteArray> kept = after.split('\n');
    for (const QByteArray &line : before.split('\n')) {
        if (!line.trimmed().isEmpty()) {
            EXPECT_TRUE(kept.contains(line)) << "lost from the settings file: " << line.toStdString();
        }
    }
}

// --- Settings in odd shapes that must still be found: the program connects to the right port and logs in
// with the right password.

struct StillFound
{
    const char *name;
    // Writes the settings file (the rig's server listens already); may skip the test with a reason.
    std::function<void(RelayRig &)> arrange;
    // Whether the program can write the file: then it saves the window's place in it at exit; else the
    // file stays byte for byte as it was.
    bool writable = true;
};

void PrintTo(const StillFound &row, std::ostream *os)
{
    *os << row.name;
}

class FaultSettingsStillFound : public ::testing::TestWithParam<StillFound>
{
};

TEST_P(FaultSettingsStillFound, ConnectsToTheConfiguredServerWithTheStoredPassword)
{
    RelayRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    GetParam().arrange(rig);
    if (HasFatalFailure() || IsSkipped())
        return;
    const QByteArray before = rig.program.readFile(QStringLiteral("wavepost.ini"));

    const QString started = rig.startLoggedIn();
    ASSERT_TRUE(started.isEmpty()) << started.toStdString() << "\nsettings file:\n" << before.toStdString();
    EXPECT_TRUE(rig.server.current().received.startsWith(loginFrame(rig.settings.password)));
    if (!rig.program.launcher.isEmpty()) {
        EXPECT_EQ(processUid(rig.program.pid()), unprivilegedAccount().uid) << "not the operator's account";
    }
    ASSERT_NO_FATAL_FAILURE(expectHealthy(rig.program));
    EXPECT_EQ(rig.program.terminate(), 0) << rig.program.output().toStdString();
    const QByteArray after = rig.program.readFile(QStringLiteral("wavepost.ini"));
    expectLinesKept(before, after);
    if (GetParam().writable)
        EXPECT_TRUE(after.contains("\n[Window]")) << "the window's place was not saved:\n" << after.toStdString();
    else
        EXPECT_EQ(after, before);
}

QFileDevice::Permissions permissionsOf(int octal)
{
    QFileDevice::Permissions p;
    const std::pair<int, QFileDevice::Permission> bits[] = {
        {0400, QFileDevice::ReadOwner}, {0200, QFileDevice::WriteOwner}, {0100, QFileDevice::ExeOwner},
        {040, QFileDevice::ReadGroup},  {020, QFileDevice::WriteGroup},  {010, QFileDevice::ExeGroup},
        {04, QFileDevice::ReadOther},   {02, QFileDevice::WriteOther},   {01, QFileDevice::ExeOther},
    };
    for (const auto &[bit, flag] : bits) {
        if (octal & bit)
            p |= flag;
    }
    return p;
}

// The program is to run as an operator's account: without privileges, for as root the system lets every
// write through and read-only would not bite. The account reaches the installation and the modem's
// terminal; the folder stays the tests' account's (root's, as after installing the package).
void runAsOperator(RelayRig &rig, const Unprivileged &account)
{
    if (!account.unavailable.isEmpty())
        GTEST_SKIP() << "no process can run without privileges: " << account.unavailable.toStdString();
    ASSERT_TRUE(QFile::setPermissions(QFileInfo(rig.program.folder()).path(), permissionsOf(0755)));
    ASSERT_TRUE(QFile::setPermissions(rig.program.folder(), permissionsOf(0755)));
    ASSERT_TRUE(account.own(rig.modem.slaveName()));
    rig.program.launcher = account.launcher;
}

const QList<StillFound> stillFoundRows = {
    {"CrLfLineEnds",
     [](RelayRig &rig) {
         const QString stored = RelayProgram::storedPassword(rig.settings.password);
         ASSERT_TRUE(rig.program.writeFile(QStringLiteral("wavepost.ini"),
                                           handWritten(standardLines(rig.server.port(), stored), "\r\n")));
     }},
    {"SectionsAndKeysInOtherLetterCase",
     [](RelayRig &rig) {
         const QString stored = RelayProgram::storedPassword(rig.settings.password);
         const QStringList lines = {
             QStringLiteral("[com]"), QStringLiteral("PORT=1"), QStringLiteral("flow control=false"),
             QStringLiteral("[SERVER]"), QStringLiteral("ip address=127.0.0.1"),
             QStringLiteral("tcp PORT=%1").arg(rig.server.port()), QStringLiteral("PASSWORD=%1").arg(stored),
         };
         ASSERT_TRUE(rig.program.writeFile(QStringLiteral("wavepost.ini"), handWritten(lines, "\n")));
     }},
    {"Utf8ByteOrderMark",
     [](RelayRig &rig) {
         // [Server] first: the mark must not hide the section that holds the password.
         const QString stored = RelayProgram::storedPassword(rig.settings.password);
         const QStringList standard = standardLines(rig.server.port(), stored);
         const QStringList lines = standard.mid(4, 4) + standard.mid(0, 4) + standard.mid(8);
         ASSERT_EQ(lines.first(), QStringLiteral("[Server]"));
         ASSERT_TRUE(rig.program.writeFile(QStringLiteral("wavepost.ini"),
                                           "\xEF\xBB\xBF" + handWritten(lines, "\r\n")));
     }},
    // Root's file, readable by all: the operator's account reads it and cannot write it.
    {"ReadOnlyFile",
     [](RelayRig &rig) {
         runAsOperator(rig, unprivilegedAccount());
         ASSERT_TRUE(QFile::setPermissions(rig.program.iniPath(), permissionsOf(0444)));
     },
     false},
    // The installation as its notes set it up: the folder root's, the settings file the operator's own.
    {"ReadOnlyFolder",
     [](RelayRig &rig) {
         const Unprivileged account = unprivilegedAccount();
         runAsOperator(rig, account);
         if (::testing::Test::IsSkipped())
             return;
         ASSERT_TRUE(account.own(rig.program.iniPath()));
         ASSERT_TRUE(QFile::setPermissions(rig.program.iniPath(), permissionsOf(0600)));
         // Without root the folder is the tests' account's, which is the operator here: read-only, then.
         if (!account.asRoot) {
             ASSERT_TRUE(QFile::setPermissions(rig.program.folder(), permissionsOf(0555)));
         }
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, FaultSettingsStillFound, ::testing::ValuesIn(stillFoundRows),
                         [](const ::testing::TestParamInfo<StillFound> &row) { return std::string(row.param.name); });

// --- Settings that lead nowhere: the program must stay up, hold its serial port, and end cleanly.

struct LeadsNowhere
{
    const char *name;
    std::function<void(RelayRig &)> arrange;
};

void PrintTo(const LeadsNowhere &row, std::ostream *os)
{
    *os << row.name;
}

class FaultSettingsLeadsNowhere : public ::testing::TestWithParam<LeadsNowhere>
{
};

TEST_P(FaultSettingsLeadsNowhere, StaysUpWithoutALoginAndEndsCleanly)
{
    RelayRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    GetParam().arrange(rig);
    if (HasFatalFailure())
        return;
    const QByteArray before = rig.program.readFile(QStringLiteral("wavepost.ini"));

    const QString started = rig.start();
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    watchFor(kSettleMs);
    ASSERT_NO_FATAL_FAILURE(expectHealthy(rig.program));
    EXPECT_TRUE(rig.program.holdsOpen(rig.modem.slaveName()));
    EXPECT_EQ(rig.server.connectionCount(), 0);
    EXPECT_TRUE(rig.modem.received().isEmpty());
    EXPECT_EQ(rig.program.terminate(), 0) << rig.program.output().toStdString();
    expectLinesKept(before, rig.program.readFile(QStringLiteral("wavepost.ini")));
}

const QList<LeadsNowhere> leadsNowhereRows = {
    {"HostNameThatDoesNotResolve",
     [](RelayRig &rig) {
         appSettings.iniPath = rig.program.iniPath();
         writeSetting(QStringLiteral("Server"), QStringLiteral("IP Address"), QStringLiteral("nexora.invalid"));
     }},
    {"TcpPortZero",
     [](RelayRig &rig) {
         appSettings.iniPath = rig.program.iniPath();
         writeSetting(QStringLiteral("Server"), QStringLiteral("TCP Port"), QStringLiteral("0"));
     }},
    {"TcpPortBeyond65535",
     [](RelayRig &rig) {
         // 70000 must not quietly become port 70000 - 65536 = 4464: the server listens there instead and
         // must get no connection.
         rig.server.stopListening();
         if (!rig.server.listen(70000 - 65536))
             std::cout << "port 4464 is taken; the wrap-around is not watched\n";
         appSettings.iniPath = rig.program.iniPath();
         writeSetting(QStringLiteral("Server"), QStringLiteral("TCP Port"), QStringLiteral("70000"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, FaultSettingsLeadsNowhere, ::testing::ValuesIn(leadsNowhereRows),
                         [](const ::testing::TestParamInfo<LeadsNowhere> &row) { return std::string(row.param.name); });

// --- The program stops for the user before it starts its links: the first-run path's options dialog when
// no password can be read, or the information box that shows the first error line of a hidden start. The
// box stands modal (offscreen, nobody to answer it): the program is up, has neither connected nor opened
// its serial port, and a termination request ends it with exit code 0, the settings file as it was.

struct StopsForTheUser
{
    const char *name;
    std::function<void(RelayRig &)> arrange;
};

void PrintTo(const StopsForTheUser &row, std::ostream *os)
{
    *os << row.name;
}

class FaultSettingsStopsForTheUser : public ::testing::TestWithParam<StopsForTheUser>
{
};

TEST_P(FaultSettingsStopsForTheUser, WaitsWithoutLinksAndEndsCleanly)
{
    RelayRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    GetParam().arrange(rig);
    if (HasFatalFailure())
        return;
    const QByteArray before = rig.program.readFile(QStringLiteral("wavepost.ini"));

    ASSERT_TRUE(rig.program.start());
    watchFor(kSettleMs);
    ASSERT_NO_FATAL_FAILURE(expectHealthy(rig.program));
    EXPECT_EQ(rig.server.connectionCount(), 0) << "connected before the user answered";
    EXPECT_FALSE(rig.program.holdsOpen(rig.modem.slaveName())) << "opened the serial port before the user answered";
    EXPECT_EQ(rig.program.terminate(), 0) << rig.program.output().toStdString();
    expectLinesKept(before, rig.program.readFile(QStringLiteral("wavepost.ini")));
}

void rewritePassword(RelayRig &rig, const QString &stored)
{
    const QStringList lines = standardLines(rig.server.port(), stored);
    ASSERT_TRUE(rig.program.writeFile(QStringLiteral("wavepost.ini"), handWritten(lines, "\n")));
}

const QList<StopsForTheUser> stopsForTheUserRows = {
    {"SettingsFileMissing", [](RelayRig &rig) { ASSERT_TRUE(QFile::remove(rig.program.iniPath())); }},
    {"SettingsFileEmpty",
     [](RelayRig &rig) { ASSERT_TRUE(rig.program.writeFile(QStringLiteral("wavepost.ini"), {})); }},
    {"SettingsFileBinaryGarbage",
     [](RelayRig &rig) {
         QByteArray bytes;
         for (int i = 0; i < 4096; ++i)
             bytes.append(char((i * 167 + 13) % 256));
         ASSERT_TRUE(rig.program.writeFile(QStringLiteral("wavepost.ini"), bytes));
     }},
    {"PasswordCutShort",
     [](RelayRig &rig) {
         // The second group loses its last three digits: an error line, so the information box comes up.
         const QString stored = RelayProgram::storedPassword(rig.settings.password);
         rewritePassword(rig, stored.left(stored.size() - 3));
     }},
    {"PasswordNotHex", [](RelayRig &rig) { rewritePassword(rig, QStringLiteral("ZZ").repeated(16)); }},
    {"SettingsFileUtf16",
     [](RelayRig &rig) {
         // Each reader logs that it cannot read the file; the first line comes up in the information box.
         const QString text = QString::fromLatin1(rig.program.readFile(QStringLiteral("wavepost.ini")));
         QByteArray utf16 = "\xFF\xFE";
         for (const QChar c : text)
             utf16 += QByteArray(1, char(c.unicode())) + '\0';
         ASSERT_TRUE(rig.program.writeFile(QStringLiteral("wavepost.ini"), utf16));
     }},
    {"CipherLibraryMissing", [](RelayRig &rig) { ASSERT_TRUE(QFile::remove(rig.program.libraryPath())); }},
    {"CipherLibraryNotALibrary",
     [](RelayRig &rig) {
         ASSERT_TRUE(QFile::remove(rig.program.libraryPath()));
         ASSERT_TRUE(rig.program.writeFile(SealboxLibrary::fileName(), QByteArray("not a library\n").repeated(100)));
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, FaultSettingsStopsForTheUser, ::testing::ValuesIn(stopsForTheUserRows),
                         [](const ::testing::TestParamInfo<StopsForTheUser> &row) { return std::string(row.param.name); });

// --- A run as root, as after "sudo wavepost-passwd" or starting the program with sudo once: the settings
// file stays the operator's, and the operator's next run reads it and logs in.

TEST(FaultSettingsOwnership, AfterARunAsRootTheOperatorsRunStillReadsItsSettings)
{
    const Unprivileged account = unprivilegedAccount();
    if (!account.asRoot)
        GTEST_SKIP() << "only root can write a file of another account (CI runs as root)";
    RelayRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    runAsOperator(rig, account);
    if (::testing::Test::IsSkipped())
        return;
    rig.program.launcher.clear();
    ASSERT_TRUE(account.own(rig.program.iniPath()));
    ASSERT_TRUE(QFile::setPermissions(rig.program.iniPath(), permissionsOf(0640)));

    // As root: it logs in, and at exit saves the window's place, rewriting the file.
    const QString started = rig.startLoggedIn();
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    ASSERT_EQ(rig.program.terminate(), 0) << rig.program.output().toStdString();
    ASSERT_TRUE(rig.program.readFile(QStringLiteral("wavepost.ini")).contains("\n[Window]"));
    const QFileInfo ini(rig.program.iniPath());
    EXPECT_EQ(ini.ownerId(), account.uid);
    EXPECT_EQ(ini.groupId(), account.gid);
    EXPECT_EQ(ini.permissions() & permissionsOf(0777), permissionsOf(0640));

    rig.program.launcher = account.launcher;
    ASSERT_TRUE(rig.program.start());
    ASSERT_TRUE(rig.server.waitForConnections(2, 15000))
        << "the operator's run did not connect: " << rig.program.output().toStdString();
    ASSERT_TRUE(rig.server.acceptLogin(rig.settings.password));
    EXPECT_EQ(processUid(rig.program.pid()), account.uid);
    ASSERT_NO_FATAL_FAILURE(expectHealthy(rig.program));
    EXPECT_EQ(rig.program.terminate(), 0) << rig.program.output().toStdString();
    EXPECT_EQ(QFileInfo(rig.program.iniPath()).ownerId(), account.uid);
}

} // namespace
} // namespace wavepost::e2e
