// wavepost --check, the real program on a settings folder: what it prints, its status, and that it leaves
// the folder alone and runs beside a copy that holds the folder's lock.
#include "headless_rig.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace wavepost::e2e {
namespace {

// Runs the settings check as a child process and compares its exit status and its whole list of
// printed lines. Each test installs the program into a RelayProgram folder, puts a settings file
// in place and passes that file's folder to runCheck(), which fills a CheckRun after waiting for
// the child. One test writes its file as raw bytes, the other through the rig's own writer.
struct CheckRun
{
    // Stays -1 when the program does not start, which matches neither status the tests expect.
    int status = -1;
    QStringList lines;
    QString standardError;
    std::string output;
};

CheckRun runCheck(const RelayProgram &program, const QString &folder)
{
    ProgramRun run;
    CheckRun result;
    if (!run.start(QDir(program.folder()).filePath(QStringLiteral("wavepost")),
                   {QStringLiteral("--check"), QStringLiteral("--folder"), folder}, Mode::Window, {},
                   displaylessEnvironment()))
        return result;
    // The wait comes first, so that the output read below is not cut off while the program is
    // still printing.
    result.status = run.waitForExit(10000);
    result.lines = run.outputLines();
    result.standardError = run.standardError();
    result.output = run.output();
    return result;
}

QStringList folderEntries(const QString &folder)
{
    // Hidden entries count too, so a dot file left behind would show. Only names are compared, not
    // contents.
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

TEST(SettingsCheck, NamesEachProblemOfABrokenFileAndEndsWith1)
{
    RelayProgram program;
    const QString installed = program.install();
    ASSERT_TRUE(installed.isEmpty()) << installed.toStdString();
    QTemporaryDir settings;
    ASSERT_TRUE(settings.isValid());
    const QString iniPath = QDir(settings.path()).filePath(QStringLiteral("wavepost.ini"));
    const QByteArray stored = RelayProgram::storedPassword("s3cret").toLatin1();
    ASSERT_FALSE(stored.isEmpty());
    const QByteArray broken = "[COM]\r\nPort=32768\r\nFlowControl=False\r\n[Server]\r\nTCP Port=99999\r\nPassword="
                              + stored + "\r\n[Network]\r\nID=4096\r\nUseID=No\r\n[COM]\r\nPort=1\r\n";
    {
        // Leaving the block closes the file, which flushes it before the program reads it.
        QFile file(iniPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(broken), broken.size());
    }
    const QStringList before = folderEntries(settings.path());

    // A running copy holds this lock; the check neither needs it nor waits for it.
    const int lock = ::open(QFile::encodeName(settings.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    // LOCK_NB fails here at once if the lock is taken. O_CLOEXEC keeps the descriptor out of the
    // program under test, which would otherwise share this lock instead of meeting it.
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    const CheckRun run = runCheck(program, settings.path());
    ::close(lock);

    EXPECT_EQ(run.status, 1) << run.output;
    const QStringList expected = {
        "[COM] Port (line 2): 32768 is out of range (1..32767): no serial port can be opened",
        "[COM] FlowControl (line 3): unknown key; ignored",
        "[Server] TCP Port (line 5): 99999 is out of range (1..65535): no connection to Nexora can be made",
        "[Network] ID (line 8): 4096 is out of range (0..4095): with UseID True every radio frame is dropped",
        "[Network] UseID (line 9): \"No\" reads as True: only False and 0 read as False",
        "[COM] Port (line 11): in a second [COM] section; ignored, only the first counts",
        iniPath + ": 6 problems; the settings are not usable",
    };
    EXPECT_EQ(run.lines, expected) << run.output;
    EXPECT_TRUE(run.standardError.isEmpty()) << run.output;
    // The first 16 characters are enough to catch a shortened quote of the stored password.
    EXPECT_FALSE(QString::fromStdString(run.output).contains(QString::fromLatin1(stored.left(16))));
    EXPECT_EQ(folderEntries(settings.path()), before);
    QFile file(iniPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), broken) << "the check changed the file";
}

TEST(SettingsCheck, AFileTheProgramWroteIsUsableAndEndsWith0)
{
    RelayProgram program;
    const QString installed = program.install();
    ASSERT_TRUE(installed.isEmpty()) << installed.toStdString();
    RelaySettings settings;
    settings.serverPort = 3607;
    const QString written = program.writeSettings(settings);
    ASSERT_TRUE(written.isEmpty()) << written.toStdString();

    const CheckRun run = runCheck(program, program.folder());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.lines, QStringList{program.iniPath() + ": no problems; the settings are usable"}) << run.output;
    EXPECT_TRUE(run.standardError.isEmpty()) << run.output;
}

} // namespace
} // namespace wavepost::e2e
