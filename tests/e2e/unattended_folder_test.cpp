// --folder: the settings file and the port links come from the folder given, and nothing else is read or
// written; the cipher library is still the one beside the program. One copy per settings folder.
#include "headless_rig.h"

#include <QCryptographicHash>
#include <QDirIterator>

#include <gtest/gtest.h>

namespace wavepost::e2e {
namespace {

// Every file under `folder` (links as links) with a digest of its contents, to see any change.
QStringList snapshot(const QString &folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        QString entry = QDir(folder).relativeFilePath(path);
        if (info.isSymLink()) {
            entry += QStringLiteral(" -> ") + info.symLinkTarget();
        } else if (info.isFile()) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                entry += QLatin1Char(' ') + QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex();
        }
        entries << entry;
    }
    entries.sort();
    return entries;
}

// The password tool, as an operator would use it with the folder.
int storePassword(const QString &folder, const QByteArray &password, QString *output)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(WAVEPOST_PASSWD_PATH), {QStringLiteral("--folder"), folder});
    if (!tool.waitForStarted(10000))
        return -1;
    tool.write(password + '\n');
    tool.closeWriteChannel();
    if (!tool.waitForFinished(10000))
        return -1;
    *output = QString::fromLocal8Bit(tool.readAll());
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -2;
}

class FolderOption : public ::testing::TestWithParam<Mode>
{
};

TEST_P(FolderOption, ReadsAndWritesOnlyThatFolder)
{
    const Mode mode = GetParam();
    RelayServer server;
    ASSERT_TRUE(server.listen());
    RelayModem modem;
    ASSERT_TRUE(modem.isValid());
    RelayProgram program; // its folder holds the program and the cipher library only
    const QString installed = program.install();
    ASSERT_TRUE(installed.isEmpty()) << installed.toStdString();
    // A settings file beside the program that must not be used: no password, a port where nobody listens.
    ASSERT_TRUE(program.writeFile(QStringLiteral("wavepost.ini"), "[Server]\nIP Address=127.0.0.1\nTCP Port=1\n"));
    QTemporaryDir settings;
    QTemporaryDir current;
    ASSERT_TRUE(settings.isValid() && current.isValid());
    ASSERT_TRUE(modem.linkInto(settings.path()));
    // A file by the library's name in the settings folder is never loaded.
    {
        QFile decoy(QDir(settings.path()).filePath(SealboxLibrary::fileName()));
        ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
        decoy.write("not the cipher library\n");
    }

    appSettings.iniPath = QDir(settings.path()).filePath(QStringLiteral("wavepost.ini"));
    writeSetting(QStringLiteral("COM"), QStringLiteral("Port"), QStringLiteral("1"));
    writeSetting(QStringLiteral("COM"), QStringLiteral("Flow Control"), QStringLiteral("False"));
    writeSetting(QStringLiteral("Server"), QStringLiteral("TCP Port"), QString::number(server.port()));
    const QByteArray password = "folder-pass";
    QString toolOutput;
    ASSERT_EQ(storePassword(settings.path(), password, &toolOutput), 0) << toolOutput.toStdString();

    const QString storedPassword = readSettingText(QStringLiteral("Server"), QStringLiteral("Password"), QString());
    ASSERT_FALSE(storedPassword.isEmpty());
    const QStringList programBefore = snapshot(program.folder());
    const QStringList settingsBefore = snapshot(settings.path());

    ProgramRun run;
    ASSERT_TRUE(run.start(QDir(program.folder()).filePath(QStringLiteral("wavepost")),
                          {QStringLiteral("--folder"), settings.path()}, mode, current.path()));
    ASSERT_TRUE(waitUntil([&] { return run.holdsOpen(modem.slaveName()) || !run.alive(); }, 15000)) << run.output();
    ASSERT_TRUE(run.alive()) << run.output();
    ASSERT_TRUE(server.waitForConnections(1, 15000)) << run.output();
    ASSERT_TRUE(server.acceptLogin(password)) << run.output();
    EXPECT_EQ(run.terminate(), 0) << run.output();

    EXPECT_EQ(snapshot(program.folder()), programBefore);
    EXPECT_EQ(snapshot(current.path()), QStringList());
    const QStringList settingsAfter = snapshot(settings.path());
    if (mode == Mode::Headless) {
        EXPECT_EQ(settingsAfter, settingsBefore);
    } else {
        // The window's placement is saved where its settings came from.
        appSettings.iniPath = QDir(settings.path()).filePath(QStringLiteral("wavepost.ini"));
        EXPECT_NE(readSettingText(QStringLiteral("Window"), QStringLiteral("Width"), QString()), QString());
        EXPECT_EQ(readSettingText(QStringLiteral("Server"), QStringLiteral("Password"), QString()), storedPassword);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FolderOption, ::testing::Values(Mode::Headless, Mode::Window),
                         [](const auto &instance) { return std::string(modeName(instance.param)); });

TEST(SingleCopy, ASecondCopyOnTheSameFolderEndsWithItsMessage)
{
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    const QString started = rig.startLoggedIn(Mode::Headless);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    const QString message =
        QStringLiteral("wavepost: Wavepost is already running with the settings in %1.\n").arg(rig.program.folder());

    // The same folder by its own path, and by a link to it.
    QTemporaryDir elsewhere;
    const QString link = QDir(elsewhere.path()).filePath(QStringLiteral("site"));
    ASSERT_TRUE(QFile::link(rig.program.folder(), link));
    const struct
    {
        const char *name;
        QStringList arguments;
        QString folderShown;
    } headlessRows[] = {
        {"program folder", {}, rig.program.folder()},
        {"linked folder", {QStringLiteral("--folder"), link}, link},
    };
    for (const auto &row : headlessRows) {
        SCOPED_TRACE(row.name);
        ProgramRun second;
        ASSERT_TRUE(second.start(rig.programPath(), row.arguments, Mode::Headless));
        EXPECT_EQ(second.waitForExit(2000), 3) << second.output();
        EXPECT_EQ(second.standardError(),
                  QStringLiteral("wavepost: Wavepost is already running with the settings in %1.\n").arg(row.folderShown));
        EXPECT_TRUE(second.standardOutput().isEmpty());
    }

    // The window says it in a box (and on standard error), starts nothing, and ends.
    ProgramRun window;
    ASSERT_TRUE(window.start(rig.programPath(), {}, Mode::Window));
    // (Qt may say something of its own about the session first.)
    ASSERT_TRUE(waitUntil([&] { return window.standardError().contains(message) || !window.alive(); }, 10000))
        << window.output();
    EXPECT_TRUE(window.standardError().endsWith(message)) << window.output();
    EXPECT_TRUE(window.standardOutput().isEmpty());
    EXPECT_FALSE(window.holdsOpen(rig.modem.slaveName()));
    // The box is closed by the system here, as nobody clicks.
    EXPECT_EQ(window.terminate(), 3) << window.output();

    EXPECT_EQ(rig.server.connectionCount(), 1);
    EXPECT_TRUE(rig.run.alive());
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
}

TEST(SingleCopy, ACopyKilledOutrightLeavesNoLockBehind)
{
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    const QString started = rig.startLoggedIn(Mode::Headless);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();

    EXPECT_EQ(rig.run.sendSignal(SIGKILL), -2);
    ASSERT_TRUE(waitUntil([&] { return rig.server.current().closed; }, 5000));

    ProgramRun next;
    ASSERT_TRUE(next.start(rig.programPath(), {}, Mode::Headless));
    ASSERT_TRUE(rig.server.waitForConnections(2, 15000)) << next.output();
    EXPECT_TRUE(rig.server.acceptLogin(rig.settings.password)) << next.output();
    EXPECT_EQ(next.terminate(), 0) << next.output();
}

} // namespace
} // namespace wavepost::e2e
