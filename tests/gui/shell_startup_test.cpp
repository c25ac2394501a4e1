// The start: settings loaded from the program's folder, an error met before the main window exists
// loading it hidden and landing in its log, the window shown at the end, and ending on request.
#include "shell_test_support.h"

#include "config/password.h"
#include "config/sealbox_library.h"
#include "support/server_sessions.h"
#include "service/process_signals.h"
#include "shell/info_box.h"
#include "shell/startup.h"

#include <QSignalSpy>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>

#include <csignal>

namespace wavepost::testing {
namespace {

// Each StartupTest case writes a wavepost.ini into a temporary folder, runs Startup over a fake
// port and socket, and reads the outcome from the form, the fakes and the global appSettings. That
// record, the alert counts and the sealbox folder are shared by the whole process, so the fixture
// resets them around the cases. Where a box can open during run(), a ModalAnswerer has to exist
// beforehand, because the box's modal loop runs inside that call. The ProcessSignals case does
// without the fixture and raises real signals in the test process itself.
class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        appSettings = AppSettingsRecord{};
        resetAlertCounts();
        setSealboxFolder(QStringLiteral(WAVEPOST_BIN_DIR));
    }
    void TearDown() override
    {
        appSettings = AppSettingsRecord{};
        setSealboxFolder(QString());
    }

    // The settings file with a stored password added, so that the start skips the first run (the options
    // tests cover that).
    void writeIni(const QByteArray &text)
    {
        {
            // The inner block closes the file, which flushes it, before writePassword works on the
            // same path.
            QFile file(m_dir.filePath(QStringLiteral("wavepost.ini")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        // writePassword and readPassword are given no path, so appSettings has to name the file
        // first.
        appSettings.iniPath = m_dir.filePath(QStringLiteral("wavepost.ini"));
        writePassword(QStringLiteral("Server"), QStringLiteral("Password"), QStringLiteral("secret"));
        ASSERT_EQ(readPassword(QStringLiteral("Server"), QStringLiteral("Password"), QString()),
                  QStringLiteral("secret"));
        // Clears iniPath again, so that the path found after run() is one Startup worked out from
        // its folder.
        appSettings = AppSettingsRecord{};
    }

    QStringList logTexts(MainWindow &form) const
    {
        QStringList texts;
        // Flushed first, so that count() and item() cover lines the log still holds back.
        form.eventLog->flush();
        for (int i = 0; i < form.eventLog->count(); ++i)
            texts << form.eventLog->item(i)->text().mid(20);
        return texts;
    }

    QTemporaryDir m_dir;
    // The fakes belong to the fixture and so outlive the Startup that is local to each test body.
    FakeSerialPort port;
    FakeTcpSocket socket;
};

TEST_F(StartupTest, LoadsSettingsFromTheProgramFolderAndShowsTheWindowAfterInit)
{
    writeIni("[COM]\r\nPort=3\r\nSettings=9600,e,7,2\r\nFlow Control=0\r\n"
             "[Server]\r\nIP Address=nexora.example\r\nTCP Port=4000\r\n");
    Startup startup(port, socket, m_dir.path());
    // Closes whatever opens, so an unexpected box ends up in `seen` and fails a check instead of
    // blocking run().
    ModalAnswerer answerer([](QWidget *box) { box->close(); });

    ASSERT_TRUE(startup.run());
    QApplication::processEvents();

    EXPECT_EQ(appSettings.iniPath, QDir::toNativeSeparators(m_dir.filePath(QStringLiteral("wavepost.ini"))));
    EXPECT_EQ(appSettings.comPort, 3);
    EXPECT_EQ(appSettings.comSettings, QStringLiteral("9600,e,7,2"));
    EXPECT_FALSE(appSettings.flowControl);
    EXPECT_EQ(appSettings.serverAddress, QStringLiteral("nexora.example"));
    EXPECT_EQ(appSettings.serverPort, 4000);

    MainWindow *form = startup.loadedForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(answerer.seen.isEmpty()) << "nothing went wrong, so no box";
    EXPECT_EQ(port.portNumber, 3);
    EXPECT_EQ(port.lineSettings, QStringLiteral("9600,e,7,2"));
    // Flow Control=0 in the file arrives at the port as handshake 0.
    EXPECT_EQ(port.handshake, 0);
    EXPECT_TRUE(port.open);
    EXPECT_EQ(form->relay().serverLink().session(), awaitingLogin(0));
    EXPECT_TRUE(form->relay().timers().trouble.isActive());
    // Entry 1 of a table built most significant bit first is the polynomial itself, so one entry
    // tells a built table from a zeroed one.
    EXPECT_EQ(kCrcTable[1], 0x1021) << "the CRC table was built";
}

// The overflow is logged inside run(), while the settings load. The form is loaded at that moment
// to take the line, and the box opens with the form still hidden.
TEST_F(StartupTest, ErrorBeforeTheWindowExistsLoadsItHiddenAndShowsTheInformationBox)
{
    // A port number beyond 16 bits fails its narrowing: the first line logged in this run.
    writeIni("[COM]\r\nPort=70000\r\n");
    Startup startup(port, socket, m_dir.path());
    QString boxText;
    bool windowHidden = false;
    QStringList logWhileBoxOpen;
    ModalAnswerer answerer([&](QWidget *box) {
        auto *info = qobject_cast<InfoBox *>(box);
        ASSERT_NE(info, nullptr);
        boxText = info->messageLabel->text();
        ASSERT_NE(startup.loadedForm(), nullptr);
        // Sampled while the box is open, since run() has shown the window by the time it returns.
        windowHidden = !startup.loadedForm()->isVisible();
        info->okButton->click();
    });

    ASSERT_TRUE(startup.run());
    MainWindow &form = *startup.loadedForm();
    EXPECT_EQ(boxText, QStringLiteral("<ERROR> Main (Overflow)"));
    EXPECT_TRUE(windowHidden);
    EXPECT_EQ(answerer.seen, QStringList{QStringLiteral("InfoBox")});
    // 0 is the value of the freshly reset record. A plain cut to 16 bits would have left 70000 -
    // 65536 = 4464 here.
    EXPECT_EQ(appSettings.comPort, 0) << "keeps its value from before";
    ASSERT_FALSE(logTexts(form).isEmpty());
    EXPECT_EQ(logTexts(form).first(), QStringLiteral("<ERROR> Main (Overflow)"));
    EXPECT_TRUE(form.isVisible());
}

TEST_F(StartupTest, TerminationDuringAStartupBoxEndsTheStartAndUnloadsTheWindow)
{
    writeIni("[COM]\r\nPort=70000\r\n[Window]\r\nX=300\r\n");
    Startup startup(port, socket, m_dir.path());
    ModalAnswerer answerer([&](QWidget *box) {
        // The request comes from the box's own modal loop, nested inside run(). Closing the box
        // then hands control back to run(), which reports the ended start as false.
        startup.terminate();
        box->close();
    });

    EXPECT_FALSE(startup.run());
    ASSERT_NE(startup.loadedForm(), nullptr);
    EXPECT_TRUE(startup.loadedForm()->isUnloaded());
    EXPECT_FALSE(startup.loadedForm()->isVisible());
    EXPECT_EQ(port.openCount, 0) << "Init never ran";
    // The fallback -1 differs from the stored 300, so a lost key cannot pass.
    EXPECT_EQ(readSettingInt(QStringLiteral("Window"), QStringLiteral("X"), -1), 300) << "placement saved";
}

TEST_F(StartupTest, TerminationOnceRunningUnloadsWithoutAsking)
{
    // Even with no text the file gets its stored password, so the first run is still skipped.
    writeIni(QByteArray());
    Startup startup(port, socket, m_dir.path());
    ASSERT_TRUE(startup.run());
    // Set by hand after the start, so that the unload has a connection to close.
    socket.socketState = TcpSocket::Connected;
    ModalAnswerer answerer([](QWidget *box) { box->close(); });
    startup.terminate();
    QApplication::processEvents();
    EXPECT_TRUE(answerer.seen.isEmpty());
    EXPECT_TRUE(startup.loadedForm()->isUnloaded());
    EXPECT_EQ(socket.closeCount, 1);
    EXPECT_FALSE(port.open);
}

TEST(ProcessSignals, EachSignalArrivesOnTheEventLoop)
{
    // Has to exist before the first raise(): by default each of these signals would end the test
    // process.
    ProcessSignals processSignals;
    QSignalSpy ends(&processSignals, &ProcessSignals::terminationRequested);
    QSignalSpy statistics(&processSignals, &ProcessSignals::statisticsRequested);
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        // Emptied for each signal, so the count of 1 below belongs to this one alone.
        ends.clear();
        ASSERT_EQ(::raise(number), 0);
        // Real I/O: the handler's byte crosses a pipe to the notifier.
        ASSERT_TRUE(ends.wait(5000)) << number;
        ASSERT_EQ(ends.size(), 1);
        EXPECT_EQ(ends.at(0).at(0).toInt(), number);
    }
    ends.clear();
    ASSERT_EQ(::raise(SIGUSR1), 0);
    ASSERT_TRUE(statistics.wait(5000));
    EXPECT_EQ(statistics.size(), 1);
    EXPECT_TRUE(ends.isEmpty()) << "SIGUSR1 does not end the program";
}

} // namespace
} // namespace wavepost::testing
