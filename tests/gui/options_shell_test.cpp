// The options dialog inside the program: View > Options on the main window, and the first run of the
// start when no password is stored.
#include "shell_test_support.h"

#include "config/app_settings_loader.h"
#include "config/password.h"
#include "config/sealbox_library.h"
#include "core/restart_timer.h"
#include "shell/about_box.h"
#include "shell/info_box.h"
#include "shell/options_dialog.h"
#include "shell/startup.h"
#include "support/server_sessions.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace wavepost::testing {
namespace {

// Clicks a button once the current handler has returned, so that a modal box it opens runs in the
// event loop and not inside the answerer.
void clickLater(QAbstractButton *button)
{
    // The button is also the timer's context object, so the queued click is dropped if the button
    // is destroyed before the event loop gets to it.
    QTimer::singleShot(0, button, [button] { button->click(); });
}

// Types into a box as a user does: select it all, delete it, type.
void retype(QLineEdit *box, const QString &text)
{
    // Key events pass through the line edit's own input handling, including any validator and the
    // textEdited signal. A plain setText would skip both.
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

// Runs `fn` on the event loop once `box` is destroyed: the code that showed it has then carried on.
void afterGone(QPointer<QWidget> box, QObject *context, std::function<void()> fn)
{
    // A null QPointer means the box has already been destroyed. Its destroyed signal will not come
    // again, so `fn` is queued straight away.
    if (!box) {
        QTimer::singleShot(0, context, fn);
        return;
    }
    // The destroyed signal fires inside the destructor, while the caller that showed the box is
    // still on the stack. The extra zero timer puts `fn` off until control is back in the event
    // loop. Both the connection and the timer end with `context`, so `fn` cannot run after that
    // object has gone.
    QObject::connect(box, &QObject::destroyed, context, [context, fn] { QTimer::singleShot(0, context, fn); });
}

QList<AboutBox *> visibleAboutBoxes()
{
    QList<AboutBox *> boxes;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // topLevelWidgets() lists hidden windows too, so visibility has to be checked as well as
        // the type.
        if (auto *about = qobject_cast<AboutBox *>(widget); about && about->isVisible())
            boxes << about;
    }
    return boxes;
}

// ---- View > Options ----------------------------------------------------------------------------------

class OptionsCommandTest : public FormTest
{
protected:
    // The order matters: the library folder and the password are set before the form is loaded,
    // and the two baselines are taken last. What the setup itself opened or logged is therefore
    // left out when a test compares against them.
    void SetUp() override
    {
        FormTest::SetUp();
        setSealboxFolder(QStringLiteral(WAVEPOST_BIN_DIR));
        appSettings.serverPassword = QStringLiteral("secret");
        loadForm();
        form->show();
        form->relay().restart();
        // The fake socket is set to connected by hand, so that a restart finds a live link to
        // close. The first test below relies on this for its one close and its disconnect line.
        socket.socketState = TcpSocket::Connected;
        opensBefore = port.openCount;
        linesBefore = logTexts().size();
    }

    void TearDown() override
    {
        FormTest::TearDown();
        // The folder is not held by the fixture, so it is reset here or it would carry over into
        // the next test. The form is torn down first.
        setSealboxFolder(QString());
    }

    int opensBefore = 0;
    qsizetype linesBefore = 0;
};

TEST_F(OptionsCommandTest, ConfirmedDialogRestartsBothLinksWithTheNewSettings)
{
    QWidget *owner = nullptr;
    // The answerer has to exist before the action is triggered: trigger() returns only after the
    // dialog has closed, and the lambda is called from the event loop running in between. The
    // checks after the trigger therefore see the finished result.
    ModalAnswerer answerer([&](QWidget *box) {
        auto *dialog = qobject_cast<OptionsDialog *>(box);
        ASSERT_NE(dialog, nullptr);
        // The owner is noted while the dialog is open, because the dialog no longer exists once
        // trigger() returns.
        owner = dialog->parentWidget();
        retype(dialog->serverPortBox, QStringLiteral("4000"));
        clickLater(dialog->okButton);
    });
    form->optionsChoice->trigger();

    EXPECT_EQ(answerer.seen, QStringList{QStringLiteral("OptionsDialog")});
    EXPECT_EQ(owner, form.get());
    EXPECT_EQ(appSettings.serverPort, 4000);
    EXPECT_EQ(socket.closeCount, 1);
    // Cutting off the lines from the setup allows an exact comparison, so an unexpected error line
    // would fail here too.
    EXPECT_EQ(logTexts().mid(linesBefore), QStringList{QStringLiteral("<DISCONNECT> Nexora")});
    EXPECT_EQ(form->relay().serverLink().session(), awaitingLogin(0));
    EXPECT_EQ(port.openCount, opensBefore + 1) << "the serial port was opened again";
    EXPECT_TRUE(form->relay().timers().supervisor.isActive());
    EXPECT_EQ(form->relay().timers().supervisor.interval(), 1);
    // The dialog was owned by the form, so one that had only been hidden would still turn up among
    // the form's children.
    EXPECT_TRUE(form->findChildren<OptionsDialog *>().isEmpty()) << "the dialog is unloaded";
}

TEST_F(OptionsCommandTest, SettingsThatCannotBeStoredReachTheLinksOnlyWithTheRestart)
{
    QTemporaryDir dir;
    // The folder "gone" is never created, so the settings file cannot be opened for writing and
    // the store fails.
    appSettings.iniPath = dir.filePath(QStringLiteral("gone/wavepost.ini"));
    appSettings.serverPort = 3607;
    bool dialogSeen = false;
    bool infoSeen = false;
    qint32 portTriedUnderTheBox = 0;
    ModalAnswerer answerer([&](QWidget *box) {
        if (auto *info = qobject_cast<InfoBox *>(box)) {
            // The flag is set before waitUntil below runs the event loop. If the answerer is
            // called again for this box during that wait, it returns at once and does not start a
            // second attempt.
            if (std::exchange(infoSeen, true))
                return;
            // The box waits for the user; the supervisor's real timer ticks meanwhile and makes an attempt.
            socket.socketState = TcpSocket::Closed;
            const int attemptsBefore = socket.connectCount;
            // Restarting the timer with an interval of 1 brings the tick forward, so the test does
            // not depend on how long the supervisor normally waits.
            restartTimer(form->relay().timers().supervisor, 1);
            EXPECT_TRUE(waitUntil([&] { return socket.connectCount > attemptsBefore; }, 5000,
                                  "an attempt while the box waits"));
            portTriedUnderTheBox = socket.remotePort;
            clickLater(info->okButton);
            return;
        }
        auto *dialog = qobject_cast<OptionsDialog *>(box);
        // The dialog can be reported again after the information box closes. The flag makes sure
        // that OK is pressed once only, otherwise the failing store would be repeated.
        if (!dialog || std::exchange(dialogSeen, true))
            return;
        retype(dialog->serverPortBox, QStringLiteral("4000"));
        clickLater(dialog->okButton);
    });
    form->optionsChoice->trigger();

    // Without the information box the recorded port would still be 0 and the checks below would
    // say nothing about the order of storing and restarting, so the test stops here.
    ASSERT_TRUE(infoSeen) << "the settings were stored after all";
    EXPECT_EQ(portTriedUnderTheBox, 3607) << "the new settings were used before the restart";
    // The restart applies them: the next attempt goes to the new port.
    EXPECT_EQ(form->relay().serverLink().session(), awaitingLogin(0));
    // The socket is marked closed again and the supervision step is called directly, so that the
    // next attempt happens now without waiting for the timer. It must use 4000, where the attempt
    // under the box used 3607.
    socket.socketState = TcpSocket::Closed;
    form->relay().serverLink().superviseConnection();
    EXPECT_EQ(socket.remotePort, 4000);
}

TEST_F(OptionsCommandTest, CancelEscOrTheCloseBoxRestartsNothing)
{
    const QList<std::pair<const char *, std::function<void(OptionsDialog *)>>> ways = {
        {"Cancel", [](OptionsDialog *d) { clickLater(d->cancelButton); }},
        {"Esc", [](OptionsDialog *d) { QTest::keyClick(d->serverPortBox, Qt::Key_Escape); }},
        {"close box", [](OptionsDialog *d) { d->close(); }},
    };
    for (const auto &way : ways) {
        // Plain names rather than a structured binding, which clang before 16 cannot capture in a lambda.
        const char *name = way.first;
        const std::function<void(OptionsDialog *)> &leave = way.second;
        SCOPED_TRACE(name);
        ModalAnswerer answerer([&](QWidget *box) {
            auto *dialog = qobject_cast<OptionsDialog *>(box);
            ASSERT_NE(dialog, nullptr);
            // A changed port is typed before leaving, so that there is something to discard: 4000
            // stands in the box, yet the settings must still say 3607 afterwards.
            retype(dialog->serverPortBox, QStringLiteral("4000"));
            leave(dialog);
        });
        form->optionsChoice->trigger();
        EXPECT_EQ(answerer.seen, QStringList{QStringLiteral("OptionsDialog")});
        EXPECT_EQ(appSettings.serverPort, 3607);
        // The counters are not reset between the three rounds, so a restart caused by one way of
        // leaving would also fail the rounds after it.
        EXPECT_EQ(socket.closeCount, 0);
        EXPECT_EQ(port.openCount, opensBefore);
        EXPECT_EQ(logTexts().size(), linesBefore);
        EXPECT_FALSE(QFile::exists(appSettings.iniPath));
    }
}

TEST_F(OptionsCommandTest, InvalidPortShowsTheInformationBoxOverTheDialog)
{
    OptionsDialog *dialog = nullptr;
    QWidget *infoOwner = nullptr;
    QString infoText;
    // The starting values of -1 here and true below are ones the final checks reject, so a box
    // that never appears cannot pass unnoticed.
    int soundsAtInfo = -1;
    bool backdropAtInfo = true;
    QString selectedAfter;
    bool focusedPort = false;
    QPointer<QWidget> infoBox;
    ModalAnswerer answerer([&](QWidget *box) {
        if (auto *info = qobject_cast<InfoBox *>(box)) {
            infoBox = info;
            infoOwner = info->parentWidget();
            infoText = info->messageLabel->text();
            soundsAtInfo = alertCounts().exclamation;
            backdropAtInfo = info->backdrop() != nullptr;
            clickLater(info->okButton);
            return;
        }
        auto *options = qobject_cast<OptionsDialog *>(box);
        ASSERT_NE(options, nullptr);
        // The first call finds `dialog` null and enters the bad port. The call after the
        // information box finds it set and only inspects the dialog, so the sequence ends after
        // the third entry.
        if (!dialog) {
            dialog = options;
            retype(options->serverPortBox, QStringLiteral("0"));
            clickLater(options->okButton);
        } else {
            // Back in the dialog once the information box is gone.
            afterGone(infoBox, options, [&, options] {
                focusedPort = options->focusWidget() == options->serverPortBox;
                selectedAfter = options->serverPortBox->selectedText();
                options->cancelButton->click();
            });
        }
    });
    form->optionsChoice->trigger();

    EXPECT_EQ(answerer.seen, (QStringList{"OptionsDialog", "InfoBox", "OptionsDialog"}));
    // The dialog has been destroyed by now. Its pointer may be compared, but must not be followed.
    EXPECT_EQ(infoOwner, dialog);
    EXPECT_EQ(infoText, QStringLiteral("Invalid Port Number Entered"));
    EXPECT_EQ(soundsAtInfo, 1) << "the exclamation sound comes with the box";
    EXPECT_FALSE(backdropAtInfo) << "the main window is visible, so no about box behind it";
    EXPECT_TRUE(focusedPort);
    // The whole rejected entry is selected, so typing again replaces it.
    EXPECT_EQ(selectedAfter, QStringLiteral("0"));
    EXPECT_EQ(socket.closeCount, 0);
    EXPECT_EQ(port.openCount, opensBefore);
}

// ---- First run ---------------------------------------------------------------------------------------

class FirstRunTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The settings are a global record, so each test starts from a fresh one and cannot
        // inherit a password that would skip the first run.
        appSettings = AppSettingsRecord{};
        resetAlertCounts();
        setSealboxFolder(QStringLiteral(WAVEPOST_BIN_DIR));
    }

    void TearDown() override
    {
        appSettings = AppSettingsRecord{};
        setSealboxFolder(QString());
    }

    // The name has to match the file that Startup uses in the folder it is given, or the text from
    // writeIni would never be read.
    QString iniPath() const { return m_dir.filePath(QStringLiteral("wavepost.ini")); }

    void writeIni(const QByteArray &text)
    {
        QFile file(iniPath());
        // A failed ASSERT leaves only this helper, and the calling test carries on. The file is
        // flushed and closed when the helper returns, before a Startup reads it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // What the dialog saw of its surroundings when it opened.
    struct Opening
    {
        bool seen = false;
        bool ownerless = false;
        bool modal = false;
        int aboutBoxes = 0;
        bool windowShown = false;
    };

    Opening look(OptionsDialog *dialog, Startup &startup)
    {
        Opening o;
        o.seen = true;
        o.ownerless = dialog->parentWidget() == nullptr;
        o.modal = dialog->isModal();
        o.aboutBoxes = int(visibleAboutBoxes().size());
        // The form may not be loaded at this point, so the pointer is tested before visibility is
        // asked for.
        o.windowShown = startup.loadedForm() && startup.loadedForm()->isVisible();
        return o;
    }

    QTemporaryDir m_dir;
    FakeSerialPort port;
    // The fakes belong to the fixture, so they outlive each Startup that uses them and keep their
    // counts across the rounds of a loop.
    FakeTcpSocket socket;
};

TEST_F(FirstRunTest, LeftWithoutAPasswordTheProgramEndsWithoutWindowOrLinks)
{
    for (bool viaCloseBox : {false, true}) {
        SCOPED_TRACE(viaCloseBox ? "close box" : "Cancel");
        Startup startup(port, socket, m_dir.path());
        Opening opening;
        ModalAnswerer answerer([&](QWidget *box) {
            auto *dialog = qobject_cast<OptionsDialog *>(box);
            ASSERT_NE(dialog, nullptr);
            opening = look(dialog, startup);
            // One typed character gives the dialog an edit to discard. The checks below show that
            // neither a file nor a password results from it.
            QTest::keyClicks(dialog->serverAddressBox, QStringLiteral("x"));
            if (viaCloseBox)
                dialog->close();
            else
                dialog->cancelButton->click();
        });

        EXPECT_FALSE(startup.run()) << "the program ends";
        EXPECT_EQ(answerer.seen, QStringList{QStringLiteral("OptionsDialog")});
        EXPECT_TRUE(opening.ownerless);
        EXPECT_TRUE(opening.modal);
        EXPECT_EQ(opening.aboutBoxes, 1) << "the about box stands behind the dialog";
        EXPECT_FALSE(opening.windowShown);
        EXPECT_EQ(startup.loadedForm(), nullptr) << "the main window was never loaded";
        EXPECT_TRUE(visibleAboutBoxes().isEmpty());
        EXPECT_EQ(port.openCount, 0);
        EXPECT_TRUE(port.calls.isEmpty());
        EXPECT_EQ(socket.connectCount, 0);
        EXPECT_FALSE(QFile::exists(iniPath()));
        EXPECT_TRUE(appSettings.serverPassword.isEmpty());
    }
}

TEST_F(FirstRunTest, AWindowLoadedByAnErrorIsUnloadedAndSavesItsPlacement)
{
    // The port value makes the start report an error, which loads the main window hidden before
    // the options dialog opens. The file has X but no State.
    writeIni("[COM]\r\nPort=70000\r\n[Window]\r\nX=300\r\n");
    Startup startup(port, socket, m_dir.path());
    ModalAnswerer answerer([&](QWidget *box) {
        if (auto *info = qobject_cast<InfoBox *>(box))
            info->okButton->click();
        else if (auto *dialog = qobject_cast<OptionsDialog *>(box))
            dialog->cancelButton->click();
    });

    EXPECT_FALSE(startup.run());
    EXPECT_EQ(answerer.seen, (QStringList{"InfoBox", "OptionsDialog"}));
    ASSERT_NE(startup.loadedForm(), nullptr);
    EXPECT_TRUE(startup.loadedForm()->isUnloaded());
    EXPECT_FALSE(startup.loadedForm()->isVisible());
    EXPECT_EQ(port.openCount, 0);
    EXPECT_EQ(socket.connectCount, 0);
    EXPECT_EQ(readSettingInt(QStringLiteral("Window"), QStringLiteral("X"), -1), 300);
    // State was missing from the file, so reading 0 and not the fallback of -1 proves that the
    // unload wrote the placement.
    EXPECT_EQ(readSettingInt(QStringLiteral("Window"), QStringLiteral("State"), -1), 0) << "written on unload";
    EXPECT_TRUE(visibleAboutBoxes().isEmpty());
}

TEST_F(FirstRunTest, ConfirmedTheStartGoesOnAndTheNextStartReadsTheSameSettings)
{
    AppSettingsRecord confirmed;
    {
        // The inner scope destroys the first Startup before the second is made, as with two
        // separate runs of the program. Only the copy in `confirmed` is carried over.
        Startup startup(port, socket, m_dir.path());
        Opening opening;
        ModalAnswerer answerer([&](QWidget *box) {
            auto *dialog = qobject_cast<OptionsDialog *>(box);
            ASSERT_NE(dialog, nullptr);
            opening = look(dialog, startup);
            retype(dialog->passwordBox, QStringLiteral("secret1"));
            retype(dialog->serverPortBox, QStringLiteral("4000"));
            retype(dialog->comPortBox, QStringLiteral("2"));
            dialog->useNetworkIdBox->setChecked(true);
            retype(dialog->networkIdBox, QStringLiteral("32"));
            dialog->okButton->click();
        });

        ASSERT_TRUE(startup.run());
        EXPECT_EQ(answerer.seen, QStringList{QStringLiteral("OptionsDialog")});
        EXPECT_EQ(opening.aboutBoxes, 1);
        EXPECT_TRUE(visibleAboutBoxes().isEmpty()) << "the backdrop went with the dialog";
        ASSERT_NE(startup.loadedForm(), nullptr);
        MainWindow &form = *startup.loadedForm();
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(port.openCount, 1);
        EXPECT_EQ(port.portNumber, 2);
        EXPECT_TRUE(form.relay().timers().trouble.isActive());
        // The supervisor's first tick, due at once, tries the connection.
        ASSERT_TRUE(waitUntil([&] { return socket.connectCount > 0; }, 5000));
        EXPECT_EQ(socket.connectCount, 1);
        EXPECT_EQ(socket.remotePort, 4000);
        confirmed = appSettings;
        EXPECT_EQ(confirmed.serverPassword, QStringLiteral("secret1"));
    }

    // The global record is cleared, so the values compared below can only match if the second
    // start read them from the file.
    appSettings = AppSettingsRecord{};
    FakeSerialPort nextPort;
    FakeTcpSocket nextSocket;
    Startup next(nextPort, nextSocket, m_dir.path());
    // No box is expected. Should one open, it is closed, so that the test fails on `seen` and does
    // not hang.
    ModalAnswerer answerer([](QWidget *box) { box->close(); });
    ASSERT_TRUE(next.run());
    EXPECT_TRUE(answerer.seen.isEmpty()) << "a stored password: no first run, no about box";
    EXPECT_EQ(appSettings.iniPath, confirmed.iniPath);
    EXPECT_EQ(appSettings.comPort, confirmed.comPort);
    EXPECT_EQ(appSettings.comSettings, confirmed.comSettings);
    EXPECT_EQ(appSettings.flowControl, confirmed.flowControl);
    EXPECT_EQ(appSettings.serverAddress, confirmed.serverAddress);
    EXPECT_EQ(appSettings.serverPort, confirmed.serverPort);
    EXPECT_EQ(appSettings.serverPassword, confirmed.serverPassword);
    EXPECT_EQ(appSettings.networkId, confirmed.networkId);
    EXPECT_EQ(appSettings.useNetworkId, confirmed.useNetworkId);
}

// The program's folder cannot take a settings file: the first run is told that the settings were not
// stored, and relays with them for this run.
TEST_F(FirstRunTest, SettingsThatCannotBeStoredAreSaidSoAndTheStartGoesOn)
{
    const QString folder = m_dir.filePath(QStringLiteral("gone"));
    Startup startup(port, socket, folder);
    OptionsDialog *dialog = nullptr;
    QStringList infoTexts;
    QList<QWidget *> infoOwners;
    ModalAnswerer answerer([&](QWidget *box) {
        if (auto *info = qobject_cast<InfoBox *>(box)) {
            infoTexts << info->messageLabel->text();
            infoOwners << info->parentWidget();
            clickLater(info->okButton);
            return;
        }
        // The dialog is active again between the two boxes: OK once only.
        if (dialog)
            return;
        dialog = qobject_cast<OptionsDialog *>(box);
        ASSERT_NE(dialog, nullptr);
        retype(dialog->passwordBox, QStringLiteral("secret1"));
        clickLater(dialog->okButton);
    });

    ASSERT_TRUE(startup.run());
    // Only the first entry is checked, because the dialog may be reported again between the
    // information boxes. Their texts are compared separately.
    EXPECT_EQ(answerer.seen.value(0), QStringLiteral("OptionsDialog"));
    ASSERT_EQ(infoTexts.size(), 2);
    // The first error line of a start with the window hidden, then the dialog's own word.
    EXPECT_EQ(infoTexts[0], QStringLiteral("<ERROR> WriteSetting (Cannot write the settings file: No such file or "
                                           "directory)"));
    EXPECT_EQ(infoTexts[1], QStringLiteral("The settings could not be stored in ") + folder
                                + QStringLiteral("/wavepost.ini. They apply until the program ends; the event log "
                                                 "says why."));
    EXPECT_EQ(infoOwners.value(1), dialog);
    EXPECT_FALSE(QFileInfo::exists(folder));
    ASSERT_NE(startup.loadedForm(), nullptr);
    EXPECT_TRUE(startup.loadedForm()->isVisible());
    EXPECT_EQ(appSettings.serverPassword, QStringLiteral("secret1"));
    EXPECT_EQ(port.openCount, 1);
    EXPECT_TRUE(visibleAboutBoxes().isEmpty());
}

TEST_F(FirstRunTest, AnInputErrorStandsOverTheOneAboutBoxAndTakesItAwayWithIt)
{
    // Whether or not an error line loaded the main window (hidden) before the first run, there is one
    // about box behind the information box, and closing the information box removes it.
    for (bool loadedByAnError : {false, true}) {
        SCOPED_TRACE(loadedByAnError ? "main window loaded by an error line" : "main window not loaded");
        // The undamaged round has to run first: the file stays in the shared folder, so it would
        // also affect any round after it.
        if (loadedByAnError)
            writeIni("[COM]\r\nPort=70000\r\n");
        // The sounds are counted per round. Without this reset the second round would see 3
        // instead of 2.
        resetAlertCounts();
        Startup startup(port, socket, m_dir.path());
        OptionsDialog *dialog = nullptr;
        int aboutBoxesAtInfo = -1;
        int aboutBoxesAfter = -1;
        QStringList infoTexts;
        QPointer<QWidget> infoBox;
        ModalAnswerer answerer([&](QWidget *box) {
            if (auto *info = qobject_cast<InfoBox *>(box)) {
                infoBox = info;
                infoTexts << info->messageLabel->text();
                // The start's own information box can come before the dialog, while `dialog` is
                // still null. The second condition keeps an ownerless box from matching that null
                // pointer.
                if (info->parentWidget() == dialog && dialog)
                    aboutBoxesAtInfo = int(visibleAboutBoxes().size());
                QTest::keyClick(info, Qt::Key_Return);
                return;
            }
            auto *options = qobject_cast<OptionsDialog *>(box);
            ASSERT_NE(options, nullptr);
            if (!dialog) {
                dialog = options;
                retype(options->passwordBox, QStringLiteral("secret1"));
                options->useNetworkIdBox->setChecked(true);
                retype(options->networkIdBox, QStringLiteral("4096"));
                clickLater(options->okButton);
            } else {
                afterGone(infoBox, options, [&, options] {
                    aboutBoxesAfter = int(visibleAboutBoxes().size());
                    // Esc leaves the dialog with no password stored, which is why run() returns
                    // false below.
                    QTest::keyClick(options->networkIdBox, Qt::Key_Escape);
                });
            }
        });

        EXPECT_FALSE(startup.run());
        const QStringList expected = loadedByAnError ? QStringList{"InfoBox", "OptionsDialog", "InfoBox", "OptionsDialog"}
                                                     : QStringList{"OptionsDialog", "InfoBox", "OptionsDialog"};
        EXPECT_EQ(answerer.seen, expected);
        EXPECT_EQ(infoTexts.last(), QStringLiteral("Invalid Network ID Entered"));
        EXPECT_EQ(aboutBoxesAtInfo, 1);
        EXPECT_EQ(aboutBoxesAfter, 0);
        EXPECT_TRUE(visibleAboutBoxes().isEmpty());
        // The input error's sound, and with the damaged file the start's warning about its [COM] Port.
        EXPECT_EQ(alertCounts().exclamation, loadedByAnError ? 2 : 1);
        EXPECT_EQ(startup.loadedForm() != nullptr, loadedByAnError);
        EXPECT_EQ(port.openCount, 0);
    }
}

TEST_F(FirstRunTest, AnErrorLineDuringTheFirstRunTakesTheOneAboutBoxAwayWithItsBox)
{
    // A password that cannot be stored logs an error as the dialog's OK runs: the line loads the main
    // window hidden, and the information box opens over the one about box and takes it with it. The
    // dialog then says that the settings were not stored.
    Startup startup(port, socket, m_dir.path());
    QStringList infoTexts;
    QList<int> aboutBoxesAtInfo;
    int aboutBoxesWhenFirstInfoGone = -1;
    ModalAnswerer answerer([&](QWidget *box) {
        if (auto *info = qobject_cast<InfoBox *>(box)) {
            infoTexts << info->messageLabel->text();
            aboutBoxesAtInfo << int(visibleAboutBoxes().size());
            // Only the first box is watched, so the count shows that the about box had already
            // gone before the second box could bring up its own.
            if (infoTexts.size() == 1)
                QObject::connect(info, &QObject::destroyed,
                                 [&] { aboutBoxesWhenFirstInfoGone = int(visibleAboutBoxes().size()); });
            QTest::keyClick(info, Qt::Key_Return);
            return;
        }
        auto *options = qobject_cast<OptionsDialog *>(box);
        ASSERT_NE(options, nullptr);
        // The euro sign lies outside ISO 8859-1: the stored password cannot hold it.
        retype(options->passwordBox, QStringLiteral("pass"));
        // keyClicks sends its text through Latin-1 characters and would lose the euro sign, so the
        // key event is sent with the text attached.
        QTest::sendKeyEvent(QTest::Click, options->passwordBox, Qt::Key_unknown, QStringLiteral("\u20ac"),
                            Qt::NoModifier);
        // If the box had refused the character, the password would be storable and the error under
        // test would never arise.
        ASSERT_EQ(options->passwordBox->text(), QStringLiteral("pass\u20ac"));
        clickLater(options->okButton);
    });

    EXPECT_TRUE(startup.run()) << "the password is held in memory for this run";
    EXPECT_EQ(answerer.seen, (QStringList{"OptionsDialog", "InfoBox", "InfoBox"}));
    ASSERT_EQ(infoTexts.size(), 2);
    // Only the start of the line is compared, so the reason in the brackets can change without
    // breaking the test.
    EXPECT_TRUE(infoTexts[0].startsWith(QStringLiteral("<ERROR> WriteSettingPass ("))) << infoTexts[0].toStdString();
    EXPECT_TRUE(infoTexts[1].startsWith(QStringLiteral("The settings could not be stored in ")))
        << infoTexts[1].toStdString();
    // Each information box over the hidden main window stands over the one about box, and takes it away.
    EXPECT_EQ(aboutBoxesAtInfo, (QList<int>{1, 1}));
    EXPECT_EQ(aboutBoxesWhenFirstInfoGone, 0);
    EXPECT_TRUE(visibleAboutBoxes().isEmpty());
}

} // namespace
} // namespace wavepost::testing
