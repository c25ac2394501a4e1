// Faults in the real program's installation: its settings file, the stored password, the cipher library
// beside it. Each row states what must follow on the wire and in the process.
#include "relay_rig.h"

#include <gtest/gtest.h>

#include <iostream>

namespace wavepost::e2e {
namespace {

#ifdef WAVEPOST_SANITIZED
// AddressSanitizer's shadow memory and quarantine add a few hundred MiB to any busy process.
constexpr qint64 kMaxRssKiB = 1024 * 1024;
#else
constexpr qint64 kMaxRssKiB = 200 * 1024;
#endif
// Long enough for a start and a first connect attempt on loopback.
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
    EXPECT_LT(rig.program.vmRssKiB(), kMaxRssKiB);
    EXPECT_EQ(rig.program.terminate(), 0) << rig.program.output().toStdString();
    expectLinesKept(before, rig.program.readFile(QStringLiteral("wavepost.ini")));
}

void skipUnlessRefused(const QString &path, bool folder)
{
    // As root the system lets every write through, and the row would show nothing.
    QFile probe(folder ? QDir(path).filePath(QStringLiteral("probe")) : path);
    if (probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
        probe.close();
        if (folder)
            probe.remove();
        GTEST_SKIP() << "writes to a read-only " << (folder ? "folder" : "file")
                     << " succeed here (running as root), so read-only does not bite";
    }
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
    {"ReadOnlyFile",
     [](RelayRig &rig) {
         ASSERT_TRUE(QFile::setPermissions(rig.program.iniPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
         skipUnlessRefused(rig.program.iniPath(), false);
     }},
    {"ReadOnlyFolder",
     [](RelayRig &rig) {
         ASSERT_TRUE(QFile::setPermissions(rig.program.folder(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup
                                                                     | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
         skipUnlessRefused(rig.program.folder(), true);
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, FaultSettingsStillFound, ::testing::ValuesIn(stillFoundRows),
                         [](const ::testing::TestParamInfo<StillFound> &info) { return std::string(info.param.name); });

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
    pause(kSettleMs);
    EXPECT_TRUE(rig.program.alive()) << rig.program.output().toStdString();
    EXPECT_TRUE(rig.program.holdsOpen(rig.modem.slaveName()));
    EXPECT_LT(rig.program.vmRssKiB(), kMaxRssKiB);
    EXPECT_EQ(rig.server.connectionCount(), 0);
    EXPECT_TRUE(rig.modem.received().isEmpty());
    EXPECT_EQ(rig.program.terminate(), 0) << rig.program.output().toStdString();
    expectLinesKept(before, rig.program.readFile(QStringLiteral("wavepost.ini")));
}

const QList<LeadsNowhere> leadsNowhereRows = {
    {"HostNameThatDoesNotResolve",
     [](RelayRig &rig) {
         AppSettings.IniPath = rig.program.iniPath();
         WriteSetting(QStringLiteral("Server"), QStringLiteral("IP Address"), QStringLiteral("nexora.invalid"));
     }},
    {"TcpPortZero",
     [](RelayRig &rig) {
         AppSettings.IniPath = rig.program.iniPath();
         WriteSetting(QStringLiteral("Server"), QStringLiteral("TCP Port"), QStringLiteral("0"));
     }},
    {"TcpPortBeyond65535",
     [](RelayRig &rig) {
         // 70000 must not quietly become port 70000 - 65536 = 4464: the server listens there instead and
         // must get no connection.
         rig.server.stopListening();
         if (!rig.server.listen(70000 - 65536))
             std::cout << "port 4464 is taken; the wrap-around is not watched\n";
         AppSettings.IniPath = rig.program.iniPath();
         WriteSetting(QStringLiteral("Server"), QStringLiteral("TCP Port"), QStringLiteral("70000"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, FaultSettingsLeadsNowhere, ::testing::ValuesIn(leadsNowhereRows),
                         [](const ::testing::TestParamInfo<LeadsNowhere> &info) { return std::string(info.param.name); });

// --- The program stops for the user before it starts its links: the first-run path's options dialog when
// no password can be read, or the information box that shows the first error line of a hidden start. The
// box stands modal (offscreen, nobody to answer it): the program is up, has neither connected nor opened
// its serial port, and a termination request ends it with exit code 0, the settings file as it was.

struct StopsForTheUser
{
    const char *name;
    // Only the options dialog stops this start (no error line comes first).
    bool firstRunDialogOnly;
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
#ifndef WAVEPOST_HAS_FIRST_RUN_DIALOG
    if (GetParam().firstRunDialogOnly)
        GTEST_SKIP() << "the first-run dialog is not part of the program yet";
#endif
    RelayRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    GetParam().arrange(rig);
    if (HasFatalFailure())
        return;
    const QByteArray before = rig.program.readFile(QStringLiteral("wavepost.ini"));

    ASSERT_TRUE(rig.program.start());
    pause(kSettleMs);
    EXPECT_TRUE(rig.program.alive()) << rig.program.output().toStdString();
    EXPECT_LT(rig.program.vmRssKiB(), kMaxRssKiB);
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
    {"SettingsFileMissing", true, [](RelayRig &rig) { ASSERT_TRUE(QFile::remove(rig.program.iniPath())); }},
    {"SettingsFileEmpty", true,
     [](RelayRig &rig) { ASSERT_TRUE(rig.program.writeFile(QStringLiteral("wavepost.ini"), {})); }},
    {"SettingsFileBinaryGarbage", true,
     [](RelayRig &rig) {
         QByteArray bytes;
         for (int i = 0; i < 4096; ++i)
             bytes.append(char((i * 167 + 13) % 256));
         ASSERT_TRUE(rig.program.writeFile(QStringLiteral("wavepost.ini"), bytes));
     }},
    {"PasswordCutShort", false,
     [](RelayRig &rig) {
         // The second group loses its last three digits: an error line, so the information box comes up.
         const QString stored = RelayProgram::storedPassword(rig.settings.password);
         rewritePassword(rig, stored.left(stored.size() - 3));
     }},
    {"PasswordNotHex", false, [](RelayRig &rig) { rewritePassword(rig, QStringLiteral("ZZ").repeated(16)); }},
    {"CipherLibraryMissing", false, [](RelayRig &rig) { ASSERT_TRUE(QFile::remove(rig.program.libraryPath())); }},
    {"CipherLibraryNotALibrary", false,
     [](RelayRig &rig) {
         ASSERT_TRUE(QFile::remove(rig.program.libraryPath()));
         ASSERT_TRUE(rig.program.writeFile(SealboxLibrary::fileName(), QByteArray("not a library\n").repeated(100)));
     }},
};

INSTANTIATE_TEST_SUITE_P(Rows, FaultSettingsStopsForTheUser, ::testing::ValuesIn(stopsForTheUserRows),
                         [](const ::testing::TestParamInfo<StopsForTheUser> &info) { return std::string(info.param.name); });

} // namespace
} // namespace wavepost::e2e
