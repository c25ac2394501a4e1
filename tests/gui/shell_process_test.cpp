// The real program, copied into a folder of its own: it starts, and a termination signal ends it the way
// the system closing its window does, with the placement saved and exit code 0.
#include "config/password.h"
#include "config/sealbox_library.h"
#include "config/settings.h"
#include "support/printers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// True once the process catches `signalNumber` (its handler is installed), read from /proc.
bool catchesSignal(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const quint64 mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (quint64(1) << (signalNumber - 1)));
        }
    }
    return false;
}

class ProgramRun : public ::testing::TestWithParam<int>
{
};

TEST_P(ProgramRun, SignalEndsTheProgramWithThePlacementSaved)
{
    if (!QFile::exists(QStringLiteral("/proc/self/status")))
        GTEST_SKIP() << "needs /proc";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString program = folder.filePath(QStringLiteral("wavepost"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(WAVEPOST_BIN_DIR "/wavepost"), program));
    const QString library = QStringLiteral(WAVEPOST_BIN_DIR "/libsealbox32.so");
    if (QFile::exists(library))
        QFile::copy(library, folder.filePath(QStringLiteral("libsealbox32.so")));
    // A port that cannot open and a server that refuses: nothing outside the folder is touched.
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("ports")));
    ASSERT_TRUE(QFile::link(folder.filePath(QStringLiteral("no-such-device")),
                            folder.filePath(QStringLiteral("ports/com1"))));
    {
        QFile ini(folder.filePath(QStringLiteral("wavepost.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Server]\r\nTCP Port=1\r\n[Window]\r\nX=300\r\nY=450\r\nWidth=6000\r\nHeight=4500\r\n");
    }
    // A stored password, enciphered by the library beside the program, so the start skips the first run.
    ASSERT_TRUE(QFile::exists(folder.filePath(QStringLiteral("libsealbox32.so"))));
    wavepost::AppSettings.IniPath = folder.filePath(QStringLiteral("wavepost.ini"));
    wavepost::setSealboxFolder(folder.path());
    wavepost::WriteSettingPass(QStringLiteral("Server"), QStringLiteral("Password"), QStringLiteral("secret"));
    wavepost::setSealboxFolder(QString());
    wavepost::AppSettings = wavepost::AppSettingsRecord{};

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted(10000));

    // Real process start-up: wait until its handler is in place, with a generous limit.
    QDeadlineTimer deadline(20000);
    while (!catchesSignal(process.processId(), GetParam()) && !deadline.hasExpired()
           && process.state() == QProcess::Running)
        QThread::msleep(1);
    ASSERT_TRUE(catchesSignal(process.processId(), GetParam()));

    ASSERT_EQ(::kill(pid_t(process.processId()), GetParam()), 0);
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);

    QFile ini(folder.filePath(QStringLiteral("wavepost.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    for (const char *line : {"State=0", "Width=6000", "Height=4500", "X=300", "Y=450"})
        EXPECT_TRUE(text.contains(line)) << line << " in " << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Signals, ProgramRun, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

} // namespace
