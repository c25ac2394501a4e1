// wavepost-passwd as an operator runs it: the password from a pipe or from a terminal without echo, stored
// as the program stores it, only [Server] Password touched, and every refusal leaving the file as it was.
#include "config/password.h"
#include "config/settings.h"
#include "support/printers.h"
#include "support/scoped_globals.h"
#include "support/stored_passwords.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace wavepost;

namespace {

// Limit for one run of the tool, used by both helpers below.
constexpr int kWaitMs = 20000;

struct ToolRun
{
    // Stays -1 when the tool did not start, crashed or was killed, so it matches no exit code the
    // tests expect.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun runTool(const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(QStringLiteral(WAVEPOST_PASSWD_PATH), arguments);
    process.write(input);
    // The channel closes once the buffered input is written; the tool then sees the end of its
    // input, which is what the empty input case relies on.
    process.closeWriteChannel();
    ToolRun run;
    const auto ended = waitUntil([&] { return process.state() == QProcess::NotRunning; }, kWaitMs,
                                 "wavepost-passwd to end");
    // EXPECT, not ASSERT: a fatal assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(ended);
    if (!ended) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The tool on a pseudo-terminal: answers each prompt with the next entry and returns everything the
// terminal showed, with the exit code.
ToolRun runOnTerminal(const QString &iniPath, const QList<QByteArray> &entries)
{
    ToolRun run;
    int master = -1;
    const QByteArray program = QByteArrayLiteral(WAVEPOST_PASSWD_PATH);
    const QByteArray ini = QFile::encodeName(iniPath);
    // The child gets the new terminal as its controlling terminal and as its standard input,
    // output and error, so errors also land in `out` and `err` stays empty.
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return run;
    if (pid == 0) {
        ::execl(program.constData(), program.constData(), ini.constData(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    // Entries sent so far; it lives outside the lambda because the lambda is called again and
    // again.
    qsizetype answered = 0;
    const auto ended = waitUntil([&] {
        // Reads until the terminal has nothing more for now. The master is non-blocking, so an
        // empty terminal returns false here and the wait goes on instead of hanging in read().
        for (;;) {
            char buffer[256];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                return false;
            if (n <= 0)
                return true; // EIO once the tool has ended and closed the terminal
            // Prompts are counted over the whole output, not over one buffer, so a prompt split
            // between two reads is still found, and `answered` keeps it from being answered twice.
            run.out.append(buffer, n);
            // One entry per prompt, sent once the prompt is on the screen (echo is off by then).
            const qsizetype prompts = run.out.count("password: ") + run.out.count("Once more: ");
            while (answered < prompts && answered < entries.size()) {
                const QByteArray line = entries[answered++] + '\n';
                if (::write(master, line.constData(), size_t(line.size())) != line.size())
                    break;
            }
        }
    }, kWaitMs, "wavepost-passwd to end on its terminal");
    EXPECT_TRUE(ended) << run.out.constData();
    // The kill must come before waitpid() below, which would otherwise block for as long as a
    // stuck tool runs.
    if (!ended && pid > 0)
        ::kill(pid, SIGKILL);
    ::close(master);
    int status = 0;
    // Also reaps the child. An end by signal leaves the exit code at -1.
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

class PasswdToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_ini = m_dir.filePath(QStringLiteral("wavepost.ini"));
        // The test process uses the same file as the tool, so readBack() sees what the tool
        // stored.
        m_globals.useSettingsFile(m_ini);
        m_globals.useBuiltLibrary();
        m_globals.recordLog(m_log);
    }

    void put(const QByteArray &bytes)
    {
        QFile file(m_ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QByteArray contents()
    {
        QFile file(m_ini);
        // The marker tells a missing file from an empty one when contents are compared.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Reads through the program's own code, which shows that the program can use what the tool
    // wrote.
    QString readBack() { return readPassword(QStringLiteral("Server"), QStringLiteral("Password"), QString()); }

    QTemporaryDir m_dir;
    QString m_ini;
    QStringList m_log;
    // Declared last and so destroyed first, while the folder, path and log handed to it still
    // exist.
    ScopedGlobals m_globals;
};

// Sections on both sides of [Server], keys around Password and CRLF line ends let a whole-file
// comparison show a change to anything else.
const QByteArray kSettings = "[COM]\r\nPort=3\r\nFlow Control=False\r\n"
                             "[Server]\r\nIP Address=10.0.0.7\r\nPassword=00112233\r\nTCP Port=3607\r\n"
                             "[Window]\r\nState=0\r\n";

TEST_F(PasswdToolTest, PipedPasswordReplacesOnlyThePasswordLine)
{
    // The exact stored bytes are compared below, and those expected values go with the default key
    // codes.
    if (!stored::buildUsesDefaultKeyCodes())
        GTEST_SKIP() << stored::kOtherKeyCodes;
    put(kSettings);
    // Input is UTF-8 text, as a terminal gives it.
    const ToolRun run = runTool({m_ini}, "  site pass\xC3\xA9 \n");
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();

    // Spaces around it dropped, as the options dialog's writer does; é is the Latin-1 byte E9.
    const QByteArray password = "site pass\xE9";
    // Built from the original with a single replacement, so a moved line or a changed line end
    // fails the test too.
    QByteArray expected = kSettings;
    expected.replace("Password=00112233", "Password=" + stored::kSitePass);
    EXPECT_EQ(QString::fromLatin1(contents()), QString::fromLatin1(expected));
    EXPECT_EQ(readBack(), QString::fromLatin1(password));
    EXPECT_TRUE(m_log.isEmpty()) << m_log.join(QLatin1Char(10)).toStdString();
    EXPECT_FALSE(run.out.contains("site pass"));
    EXPECT_FALSE(run.err.contains("site pass"));
}

TEST_F(PasswdToolTest, NewFileHoldsThePasswordAndIsPrivate)
{
    if (!stored::buildUsesDefaultKeyCodes())
        GTEST_SKIP() << stored::kOtherKeyCodes;
    // The whole "\r\n" has to go: a CR left on the password would show up in both the stored value
    // and readBack().
    const ToolRun run = runTool({m_ini}, "demo-2602\r\n");
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_EQ(QString::fromLatin1(contents()), QString::fromLatin1("[Server]\nPassword=" + stored::kDemo2602 + "\n"));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(m_ini).constData(), &st), 0);
    // The mask drops the file type and keeps the permission bits; 0600 lets only the owner read
    // and write.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(readBack(), QStringLiteral("demo-2602"));
}

TEST_F(PasswdToolTest, RefusalsLeaveTheFileAsItWas)
{
    struct Case
    {
        const char *what;
        QStringList arguments; // "INI" stands for the settings file
        QByteArray input;
        int exitCode;
    };
    // Exit code 2 goes with wrong arguments, 1 with a password that is refused. The bytes E2 82 AC
    // are the euro sign, U+20AC, which Latin-1 does not have.
    const QList<Case> cases = {
        {"password on the command line", {"INI", "secret"}, "secret\n", 2},
        {"no settings file named", {}, "secret\n", 2},
        {"an option instead of the file", {"--password=secret"}, "", 2},
        {"the folder instead of the file", {"DIR"}, "secret\n", 2},
        {"empty input", {"INI"}, "", 1},
        {"blank line", {"INI"}, "   \n", 1},
        {"57 characters", {"INI"}, QByteArray(57, 'x') + "\n", 1},
        {"beyond Latin-1", {"INI"}, "caf\xE2\x82\xAC\n", 1},
        {"longer than a line may be", {"INI"}, QByteArray(5000, 'x') + "\n", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, so that one case cannot spoil the next.
        put(kSettings);
        QStringList arguments;
        // INI and DIR become the fixture's paths; other arguments are passed as they are.
        for (const QString &a : c.arguments)
            arguments << (a == "INI" ? m_ini : a == "DIR" ? m_dir.path() : a);
        const ToolRun run = runTool(arguments, c.input);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.constData();
        EXPECT_FALSE(run.err.isEmpty());
        EXPECT_EQ(contents(), kSettings);
        // The message must not repeat the password, whether it came as an argument or as input.
        EXPECT_FALSE(run.err.contains("secret"));
    }
}

TEST_F(PasswdToolTest, TerminalPromptsTwiceWithoutEcho)
{
    put(kSettings);
    // Two different entries have to be refused with the file unchanged, so the second run starts
    // from the same settings.
    const ToolRun differ = runOnTerminal(m_ini, {"alpha1", "alpha2"});
    EXPECT_EQ(differ.exitCode, 1) << differ.out.constData();
    EXPECT_TRUE(differ.out.contains("differ")) << differ.out.constData();
    // Both entries start with "alpha", so one check catches an echo of either.
    EXPECT_FALSE(differ.out.contains("alpha")) << differ.out.constData();
    EXPECT_EQ(contents(), kSettings);

    const ToolRun same = runOnTerminal(m_ini, {"bravo7", "bravo7"});
    EXPECT_EQ(same.exitCode, 0) << same.out.constData();
    EXPECT_FALSE(same.out.contains("bravo")) << same.out.constData();
    // Checks the value read back, not the stored bytes.
    EXPECT_EQ(readBack(), QStringLiteral("bravo7"));
}

} // namespace
