// The real program without a display (--headless, and wavepost-service) and in its window: the relay, the
// log on standard output, the command line, and a start with no password that nobody is there to type.
#include "headless_rig.h"
#include "unit/config_unprivileged.h"
#include "wavepost_version.h"

#include <gtest/gtest.h>

#include <iostream>

#include <sys/stat.h>

namespace wavepost::e2e {
namespace {

// The line the program starts its log with, for the rig's installation as prepared.
QString startedLine(const HeadlessRig &rig)
{
    // The program logs the link path itself and then the terminal it points to, so both go into
    // the line: the link as %5 and the modem's slave name as %6.
    const QString link = QDir(rig.program.folder()).filePath(QStringLiteral("ports/com1"));
    // Each single arg() fills the lowest marker still in the text, so the three version numbers
    // must come first. The last call puts in its four strings in one pass, so a percent sign in a
    // path is not taken for a marker.
    return QStringLiteral("Wavepost %1.%2.%3 started: settings %4, COM1 = %5 -> %6 at 115200,n,8,1, Nexora 127.0.0.1:%7")
        .arg(kVersionMajor)
        .arg(kVersionMinor)
        .arg(kVersionRevision)
        .arg(rig.program.iniPath(), link, rig.modem.slaveName(), QString::number(rig.server.port()));
}

// Expected as the last log line of a run that ends on request; it follows the closing statistics
// line.
const QString kStopped = QStringLiteral("Wavepost stopped");

// One test body runs once for each mode; the checks that hold in some modes only are branches on
// the parameter inside it.
class RunMode : public ::testing::TestWithParam<Mode>
{
};

// Builds the complete expected log first and compares it as a whole, so an extra, missing or
// reordered line fails. The later steps count on from its length: the line at index
// expected.size() is the answer to SIGUSR1, and the closing lines come after it.
TEST_P(RunMode, LogsInRelaysBothWaysAndWritesTheLogToStandardOutput)
{
    const Mode mode = GetParam();
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    // Taken before the program starts, so that the comparison at the end shows what the run itself
    // did to the file.
    const QByteArray iniBefore = rig.program.readFile(QStringLiteral("wavepost.ini"));
    const QString started = rig.startLoggedIn(mode);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();

    const QByteArray radio = frame(radioPayload(1, 2, 3, escapingBody(1)));
    ASSERT_TRUE(rig.modem.send(radio));
    // Waiting here before the server sends anything fixes the order of the log: the <RX> line
    // comes before the <TX> line, as the expected list has them.
    ASSERT_TRUE(rig.server.waitForBytes(radio, 5000)) << rig.run.output();
    const QByteArray data = frame(radioPayload(9, 8, 7, escapingBody(2)));
    rig.server.send(data);
    ASSERT_TRUE(rig.modem.waitForBytes(data, 5000)) << rig.run.output();

    // The byte count is that of the whole frame as sent, not of its payload. The modem can hold
    // the bytes before the log line is on standard output, so the test waits for the line too;
    // otherwise the comparison below would race with it.
    const QString toModem = QStringLiteral("<TX> RMI (9.8.7) %1 bytes").arg(data.size());
    ASSERT_TRUE(rig.run.waitForLog(toModem, 5000)) << rig.run.output();
    const QStringList expected = {
        startedLine(rig),
        QStringLiteral("Attempting to connect to Nexora [127.0.0.1]..."),
        QStringLiteral("Connected"),
        QStringLiteral("<RX> RMI (1.2.3) %1 bytes").arg(radio.size()),
        toModem,
    };
    EXPECT_EQ(rig.run.logTexts(), expected) << rig.run.output();
    // Every line of standard output is a log line with its time stamp, and the password is in none.
    EXPECT_EQ(rig.run.outputLines().size(), expected.size()) << rig.run.output();
    const QByteArray out = rig.run.standardOutput();
    // The password is looked for as its stored bytes and then as those bytes read as Latin-1 and
    // written as UTF-8. The two differ once a character lies outside ASCII: the byte E9 would be
    // printed as C3 A9.
    EXPECT_FALSE(out.contains(rig.settings.password));
    EXPECT_FALSE(out.contains(QString::fromLatin1(rig.settings.password).toUtf8()));

    // Holds for both programs without a window, wavepost --headless and wavepost-service.
    if (mode != Mode::Window) {
        // No display server was there, and none was looked for: no platform plugin is loaded.
        EXPECT_FALSE(rig.run.maps().contains("/platforms/")) << "a Qt platform plugin was loaded";
        EXPECT_TRUE(rig.run.standardError().isEmpty()) << rig.run.output();
    }
    if (mode == Mode::Service) {
        // What the unit runs: none of the desktop's libraries mapped, and small.
        const QByteArray maps = rig.run.maps();
        // The maps were read at all: the relay's own toolkit is there.
        ASSERT_TRUE(maps.contains("libQt6Core")) << maps.toStdString();
        for (const char *library : {"libQt6Gui", "libQt6Widgets", "libQt6OpenGL", "libX11", "libxcb", "libGL",
                                    "libEGL", "libfontconfig", "libfreetype"})
            EXPECT_FALSE(maps.contains(library)) << library << " is mapped";
        const qint64 rss = rig.run.vmRssKiB();
        std::cout << "wavepost-service VmRSS, logged in, a frame relayed each way: " << rss << " KiB\n";
        // Puts the figure in the test report as well as on the console, so that runs can be
        // compared.
        RecordProperty("VmRSSKiB", int(rss));
        // A reading of 0 would pass the upper bounds below without having measured anything.
        EXPECT_GT(rss, 0);
#if defined(WAVEPOST_EMULATED)
        // Under QEMU the process is the emulator with its translated code; only the files the program
        // mapped (its own and the target's libraries) are surely the program's.
        const qint64 files = rig.run.mappedFilesRssKiB(QStringLiteral("/usr/lib/aarch64-linux-gnu"))
                             + rig.run.mappedFilesRssKiB(rig.program.folder());
        std::cout << "of which the program's own files and the target's libraries: " << files << " KiB\n";
        RecordProperty("TargetFilesRssKiB", int(files));
        EXPECT_GT(files, 0);
        // A bound that still catches a leak or an unbounded queue, emulator included.
        EXPECT_LT(rss, 64 * 1024) << "KiB resident, emulator included";
#elif !defined(WAVEPOST_SANITIZED)
        // About 12.9 MiB here, runs apart by less than 0.1 MiB; the margin is for another machine's libraries.
        EXPECT_LT(rss, 20 * 1024) << "KiB resident";
#endif
    }

    // SIGUSR1 asks for the counts, in either mode, and ends nothing.
    ASSERT_TRUE(rig.run.signal(SIGUSR1));
    // The expected list has 5 lines, so the statistics line is the sixth, at index 5. The signal
    // is handled while the test goes on, hence the wait.
    ASSERT_TRUE(waitUntil([&] { return rig.run.logTexts().size() > expected.size(); }, 5000, "the statistics line"))
        << rig.run.output();
    const QString asked = rig.run.logTexts().value(expected.size());
    // One frame went each way, so received and relayed are 1 on both sides. The space after each
    // number matters: without it "modem.in=1" would also match 10 or 12.
    EXPECT_TRUE(asked.startsWith(QStringLiteral("<STATS> modem.in=1 modem.relayed=1 modem.dropped=0 "))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral(" server.in=1 server.relayed=1 server.dropped=0 "))) << asked.toStdString();
    EXPECT_TRUE(asked.contains(QStringLiteral(" logins=1 disconnections=0 port.outages=0 uptime="))) << asked.toStdString();
    EXPECT_TRUE(rig.run.alive());

    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
    // The server sees the close through its own socket, which can be a moment after the process
    // has ended, so this is a wait and not a single look.
    EXPECT_TRUE(waitUntil([&] { return rig.server.current().closed; }, 5000)) << "the connection was not closed";
    // The relay's counts once more at the end, then the end.
    const QStringList texts = rig.run.logTexts();
    // 5 expected lines and 3 more make 8: the statistics asked for at index 5, the closing
    // statistics at index 6 and the stop line at index 7.
    ASSERT_EQ(texts.size(), expected.size() + 3) << rig.run.output();
    EXPECT_EQ(texts.mid(0, expected.size()), expected);
    EXPECT_TRUE(texts[expected.size() + 1].startsWith(QStringLiteral("<STATS> modem.in=1 "))) << rig.run.output();
    EXPECT_EQ(texts.last(), kStopped);
    const QByteArray iniAfter = rig.program.readFile(QStringLiteral("wavepost.ini"));
    // Without a window the file must be the same byte for byte; with one, the saved placement has
    // to appear as a section of its own.
    if (mode != Mode::Window)
        EXPECT_EQ(iniAfter, iniBefore) << "without a window there is nothing to save";
    else
        EXPECT_TRUE(iniAfter.contains("[Window]")) << "the window saves its placement as it always did";
}

// The mode's name becomes the end of the test's name, so one mode can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Modes, RunMode, ::testing::Values(Mode::Headless, Mode::Window, Mode::Service),
                         [](const auto &instance) { return std::string(modeName(instance.param)); });

// wavepost-service ends as wavepost --headless does: 3 while another copy holds the folder, 2 with no
// password to log in with, each with the same message.
TEST(ServiceProgram, EndsWithTheHeadlessStatuses)
{
    // The order of the steps matters: the copy that holds the folder must be running for status 3
    // and must be gone before status 2 can be seen.
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    // The rig runs wavepost itself here, so the service program has to be put into the same folder
    // by hand.
    const QString installed = rig.program.installProgram(QStringLiteral("wavepost-service"));
    ASSERT_TRUE(installed.isEmpty()) << installed.toStdString();

    // Waiting for the login makes sure that the first copy is up and holds the folder before the
    // others try.
    const QString started = rig.startLoggedIn(Mode::Headless);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    ProgramRun second;
    ASSERT_TRUE(second.start(rig.servicePath(), {}, Mode::Service));
    EXPECT_EQ(second.waitForExit(5000), 3) << second.output();
    ProgramRun secondHeadless;
    ASSERT_TRUE(secondHeadless.start(rig.programPath(), {}, Mode::Headless));
    EXPECT_EQ(secondHeadless.waitForExit(5000), 3) << secondHeadless.output();
    // Comes before the comparison because two empty texts would be equal as well.
    EXPECT_FALSE(second.standardError().isEmpty());
    EXPECT_EQ(second.standardError(), secondHeadless.standardError());
    // While this copy ran, the start without a password would end with 3 for the held folder and
    // not with 2.
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();

    const QString ini = rig.program.iniPath();
    ASSERT_TRUE(QFile::remove(ini));
    // The address and port stay valid, so the password is the one setting missing and the reason
    // for the ending is not in doubt.
    ASSERT_TRUE(rig.program.writeFile(QStringLiteral("wavepost.ini"),
                                      "[Server]\nIP Address=127.0.0.1\nTCP Port=" + QByteArray::number(rig.server.port()) + "\n"));
    ProgramRun noPassword;
    ASSERT_TRUE(noPassword.start(rig.servicePath(), {}, Mode::Service));
    EXPECT_EQ(noPassword.waitForExit(5000), 2) << noPassword.output();
    // The service names itself "wavepost" in its messages, as the other program does. One arg()
    // fills both places where %1 stands.
    EXPECT_EQ(noPassword.standardError(),
              QStringLiteral("wavepost: no server password is stored in %1; store one with: wavepost-passwd %1\n").arg(ini));
}

struct NoPasswordRow
{
    const char *name;
    // True keeps the stored password and takes away the library that decrypts it; false leaves the
    // library and writes a settings file with no password. The two cases end alike but with
    // different messages.
    bool storedButNoLibrary;
};

// GoogleTest finds this by the type of its argument and prints the row's name in place of its raw
// bytes.
void PrintTo(const NoPasswordRow &row, std::ostream *os)
{
    *os << row.name;
}

class HeadlessWithoutPassword : public ::testing::TestWithParam<NoPasswordRow>
{
};

// Nobody is there to type a password, so the program must end by itself, quickly and with a
// message that names the remedy.
TEST_P(HeadlessWithoutPassword, EndsWithStatus2AndSaysHowToStoreOne)
{
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    const QString ini = rig.program.iniPath();
    QString expected;
    if (GetParam().storedButNoLibrary) {
        ASSERT_TRUE(QFile::remove(rig.program.libraryPath()));
        expected = QStringLiteral("wavepost: the server password stored in %1 could not be read (see the log); "
                                  "store one with: wavepost-passwd %1\n")
                       .arg(ini);
    } else {
        ASSERT_TRUE(QFile::remove(ini));
        ASSERT_TRUE(rig.program.writeFile(QStringLiteral("wavepost.ini"),
                                          "[Server]\nIP Address=127.0.0.1\nTCP Port=" + QByteArray::number(rig.server.port()) + "\n"));
        expected = QStringLiteral("wavepost: no server password is stored in %1; store one with: wavepost-passwd %1\n")
                       .arg(ini);
    }

    // Started before the program, so the limit below covers the time to launch it as well as the
    // wait for its end.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(rig.run.start(rig.programPath(), {}, Mode::Headless));
    EXPECT_EQ(rig.run.waitForExit(2000), 2) << rig.run.output();
    EXPECT_LT(clock.elapsed(), 2000);
    EXPECT_EQ(rig.run.standardError(), expected);
    // The program gave up before it reached the server, so no login without a password was tried.
    EXPECT_EQ(rig.server.connectionCount(), 0);
    if (GetParam().storedButNoLibrary) {
        // The log says why, with the path that was really tried.
        EXPECT_TRUE(rig.run.logTexts().contains(
            QStringLiteral("<ERROR> Decrypt (Cannot load library sealbox32: %1: No such file or directory)")
                .arg(rig.program.libraryPath())))
            << rig.run.output();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, HeadlessWithoutPassword,
                         ::testing::Values(NoPasswordRow{"NothingStored", false},
                                           NoPasswordRow{"StoredButTheLibraryIsMissing", true}),
                         [](const auto &row) { return std::string(row.param.name); });

// A settings file that holds a password but cannot be read: saying that none is stored, and to store one
// in the very file that cannot be read, would send the operator the wrong way.
struct UnusableRow
{
    const char *name;
    // Returns nothing because the ASSERT macros inside the rows need a void function. A failure in
    // it ends only the function itself, which is why the test wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    std::function<void(HeadlessRig &)> breakFile;
    // The text expected between the brackets of the message, word for word.
    QString reason;
    // When true, the test itself changes the permissions and the account, and breakFile has
    // nothing to do.
    bool asAnotherAccount = false;
};

void PrintTo(const UnusableRow &row, std::ostream *os)
{
    *os << row.name;
}

class HeadlessWithUnusableSettings : public ::testing::TestWithParam<UnusableRow>
{
};

// Puts a zero byte after each byte, which is little-endian UTF-16 for ASCII text: "[S" becomes 5B
// 00 53 00. Bytes of a multi-byte UTF-8 character would come out as separate characters.
QByteArray utf16(const QByteArray &text)
{
    QByteArray out;
    for (const char c : text)
        out += QByteArray(1, c) + '\0';
    return out;
}

TEST_P(HeadlessWithUnusableSettings, EndsWithStatus2AndSaysWhatIsWrongWithTheFile)
{
    const UnusableRow &row = GetParam();
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    // Shows that a password is there before the file is spoiled; otherwise the run could end with
    // 2 merely because none was stored.
    ASSERT_TRUE(rig.program.readFile(QStringLiteral("wavepost.ini")).contains("Password="));
    ASSERT_NO_FATAL_FAILURE(row.breakFile(rig));
    if (::testing::Test::IsSkipped())
        return;

    QString program = rig.programPath();
    // The option stands in the list itself, since behind a launcher it must follow the program's
    // path. The start below therefore passes Mode::Window and this list.
    QStringList arguments = {QStringLiteral("--headless")};
    QString ending;
    if (row.asAnotherAccount) {
        const testing::Unprivileged account = testing::unprivilegedAccount();
        if (!account.unavailable.isEmpty())
            GTEST_SKIP() << account.unavailable.toStdString();
        // The account reaches the installation, and the file stays the tests' account's alone.
        const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                          | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        // The parent folder is opened too, because another account needs the execute bit on each
        // folder along the path to reach the program.
        ASSERT_TRUE(QFile::setPermissions(QFileInfo(rig.program.folder()).path(), open));
        ASSERT_TRUE(QFile::setPermissions(rig.program.folder(), open));
        ASSERT_TRUE(QFile::setPermissions(rig.program.iniPath(), QFile::ReadOwner | QFile::WriteOwner));
        // Without root the read bit is taken from the owner as well, so that reading fails even
        // for the account that owns the file.
        if (!account.asRoot) {
            ASSERT_TRUE(QFile::setPermissions(rig.program.iniPath(), QFile::WriteOwner));
        }
        // The launcher's first word becomes the program and the rest go before the real command: a
        // launcher of "L x" gives L x wavepost --headless.
        if (!account.launcher.isEmpty()) {
            arguments.prepend(program);
            arguments = account.launcher.mid(1) + arguments;
            program = account.launcher.first();
        }
        // Expected only where the account is what stands in the way; in the other rows it stays
        // empty and the message ends after "from it".
        ending = QStringLiteral("; the program runs as user %1")
                     .arg(QString::fromLocal8Bit(::getpwuid(account.uid)->pw_name));
    }

    ASSERT_TRUE(rig.run.start(program, arguments, Mode::Window, rig.program.folder(), displaylessEnvironment()));
    EXPECT_EQ(rig.run.waitForExit(5000), 2) << rig.run.output();
    EXPECT_EQ(rig.run.standardError(),
              QStringLiteral("wavepost: the settings file %1 cannot be used (%2), so no server password can be read "
                             "from it%3\n")
                  .arg(rig.program.iniPath(), row.reason, ending));
    EXPECT_EQ(rig.server.connectionCount(), 0);
}

const QList<UnusableRow> unusableRows = {
    {"Utf16WithByteOrderMark",
     [](HeadlessRig &rig) {
         const QByteArray text = rig.program.readFile(QStringLiteral("wavepost.ini"));
         // FF FE is the byte order mark of little-endian UTF-16, which agrees with the order of
         // bytes that utf16() writes.
         ASSERT_TRUE(rig.program.writeFile(QStringLiteral("wavepost.ini"), "\xFF\xFE" + utf16(text)));
     },
     QStringLiteral("The settings file is UTF-16 text; save it as UTF-8 or ANSI text")},
    {"Utf16WithoutByteOrderMark",
     [](HeadlessRig &rig) {
         const QByteArray text = rig.program.readFile(QStringLiteral("wavepost.ini"));
         // With no mark in front, the zero bytes are what tells this text from UTF-8, and the same
         // reason is expected.
         ASSERT_TRUE(rig.program.writeFile(QStringLiteral("wavepost.ini"), utf16(text)));
     },
     QStringLiteral("The settings file is UTF-16 text; save it as UTF-8 or ANSI text")},
    {"LargerThanOneMiB",
     [](HeadlessRig &rig) {
         QByteArray text = rig.program.readFile(QStringLiteral("wavepost.ini"));
         // Each pass adds a comment line of 81 bytes until the size is past 1048576, so the file
         // goes over the limit by at most 81 bytes and its settings stay as they were.
         while (text.size() <= 1024 * 1024)
             text += "; " + QByteArray(78, '-') + "\n";
         ASSERT_TRUE(rig.program.writeFile(QStringLiteral("wavepost.ini"), text));
     },
     QStringLiteral("The settings file is larger than 1 MiB")},
    {"NotReadableByTheProgramsAccount", [](HeadlessRig &) {}, QStringLiteral("Cannot read the settings file: Permission denied"),
     true},
};

INSTANTIATE_TEST_SUITE_P(Rows, HeadlessWithUnusableSettings, ::testing::ValuesIn(unusableRows),
                         [](const auto &row) { return std::string(row.param.name); });

struct OptionsRow
{
    const char *name;
    QStringList arguments;
    int exitCode;
    QString standardOutput; // exact, or the start of it when it ends in "..."
    QString standardError;  // exact, or the start of it when it ends in "..."
};

void PrintTo(const OptionsRow &row, std::ostream *os)
{
    *os << row.name;
}

// "Usage: wavepost ..." asks for a text that starts with "Usage: wavepost " including the space.
// An empty expectation has no dots and so demands that nothing was written.
bool matches(const QString &actual, const QString &expected)
{
    if (expected.endsWith(QStringLiteral("...")))
        return actual.startsWith(expected.chopped(3));
    return actual == expected;
}

class CommandLineOptions : public ::testing::TestWithParam<OptionsRow>
{
};

// No display anywhere: options are answered before the program needs one, and nothing is written.
TEST_P(CommandLineOptions, AnsweredWithoutADisplay)
{
    const OptionsRow &row = GetParam();
    // Only the installed program is needed: no modem and no server, since these runs end before
    // any relaying.
    RelayProgram program;
    const QString installed = program.install();
    ASSERT_TRUE(installed.isEmpty()) << installed.toStdString();
    // Holds names alone, so the comparison at the end finds a file that was added or removed, not
    // one whose content changed.
    const QStringList before = QDir(program.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    ProgramRun run;
    ASSERT_TRUE(run.start(QDir(program.folder()).filePath(QStringLiteral("wavepost")), row.arguments, Mode::Window,
                          {}, displaylessEnvironment()));
    EXPECT_EQ(run.waitForExit(10000), row.exitCode) << run.output();
    EXPECT_TRUE(matches(QString::fromUtf8(run.standardOutput()), row.standardOutput)) << run.output();
    EXPECT_TRUE(matches(run.standardError(), row.standardError)) << run.output();
    EXPECT_EQ(QDir(program.folder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
}

// The version is written out here, unlike in startedLine(), and must be raised together with the
// program's. The row with -platform shows that Qt's own options are refused, and FolderTwice gives
// the folder once with "=" and once as a separate word, so both forms count as the same option.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLineOptions,
    ::testing::Values(
        OptionsRow{"Help", {"--help"}, 0, "Usage: wavepost [--headless] [--folder DIR]\n...", ""},
        OptionsRow{"HelpWithHeadless", {"--headless", "-h"}, 0, "Usage: wavepost ...", ""},
        OptionsRow{"Version", {"--version"}, 0, "wavepost 2.6.2\n", ""},
        OptionsRow{"Unknown", {"--bogus"}, 2, "", "wavepost: unknown option '--bogus'\nUsage: wavepost ..."},
        OptionsRow{"QtOption", {"-platform", "offscreen"}, 2, "", "wavepost: unknown option '-platform'\nUsage: ..."},
        OptionsRow{"Stray", {"wavepost.ini"}, 2, "", "wavepost: unexpected argument 'wavepost.ini'\nUsage: ..."},
        OptionsRow{"CheckWithHeadless", {"--check", "--headless"}, 2, "",
                   "wavepost: --check and --headless do not go together\nUsage: ..."},
        OptionsRow{"FolderWithoutValue", {"--folder"}, 2, "", "wavepost: --folder needs a folder\nUsage: ..."},
        OptionsRow{"FolderTwice", {"--folder=/tmp", "--folder", "/tmp"}, 2, "", "wavepost: --folder is given twice\n..."},
        OptionsRow{"NoSuchFolder", {"--headless", "--folder", "/no/such/folder"}, 2, "",
                   "wavepost: the folder /no/such/folder does not exist\n"}),
    [](const auto &row) { return std::string(row.param.name); });

} // namespace
} // namespace wavepost::e2e
