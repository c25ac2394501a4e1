// The options dialog on its own, driven with keys and mouse clicks: loading from appSettings, the range
// label, focus and selection, Defaults and Cancel, and OK's checks, what it stores and in which form.
#include "config/app_settings_loader.h"
#include "config/password.h"
#include "config/sealbox_library.h"
#include "config/settings.h"
#include "core/event_log_hook.h"
#include "shell/options_dialog.h"
#include "shell/twips.h"
#include "support/printers.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace wavepost {
namespace {

// Fixture that runs the dialog against the process-wide appSettings, with a settings file in a
// temporary folder of its own. What the dialog would show or sound is recorded in the lists below.
// A test that needs other starting values changes appSettings before it calls open(), because the
// boxes are filled from it.
class OptionsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // path into a folder that was not created.
        ASSERT_TRUE(m_dir.isValid());
        // appSettings outlives the fixture, so it is reset here and again in TearDown; otherwise
        // one test's values would reach the next.
        appSettings = AppSettingsRecord{};
        // The path is only named here and no file is created. A test can therefore take the file's
        // existence as the sign that something was stored.
        appSettings.iniPath = m_dir.filePath(QStringLiteral("wavepost.ini"));
        appSettings.comPort = 1;
        appSettings.comSettings = QStringLiteral("4800,n,8,1");
        appSettings.flowControl = true;
        appSettings.serverAddress = QStringLiteral("127.0.0.1");
        appSettings.serverPort = 3607;
        appSettings.serverPassword = QStringLiteral("secret");
        appSettings.networkId = 7;
        // The ID 7 is set but not in use, so the ID box starts disabled. Tests that type an ID
        // must switch this on before open(), or check the box in the dialog.
        appSettings.useNetworkId = false;
        setSealboxFolder(QStringLiteral(WAVEPOST_BIN_DIR));
        // The hook holds a pointer to this fixture, so TearDown has to remove it before the
        // fixture is destroyed.
        setEventLogHook([this](const QString &line) { log << line; });
    }

    void TearDown() override
    {
        // The dialog goes first, while the hook and the settings are still in place. Left to the
        // destructor, it would outlive the lists its callbacks write to, since members declared
        // after it are destroyed before it.
        dialog.reset();
        setEventLogHook({});
        setSealboxFolder(QString());
        appSettings = AppSettingsRecord{};
    }

    // Creates the dialog from appSettings and shows it as the active window.
    OptionsDialog &open()
    {
        OptionsDialog::Services services;
        // Replaces the information box with a recorder that returns at once, so a click on OK runs
        // to its end with nobody there to close a box.
        services.showInfo = [this](QWidget *owner, const QString &message) {
            infoOwners << owner;
            infoMessages << message;
            // The cursor has to be sampled during the call; once OK has finished, a check could no
            // longer tell whether the hourglass was up while the message was shown.
            hourglassAtInfo << (QApplication::overrideCursor() != nullptr);
        };
        services.warningSound = [this] { ++warningSounds; };
        // A second open() builds the new dialog and then destroys the old one, so a reference from
        // an earlier call is dangling from here on. The loops below take a new reference in each
        // pass for that reason.
        dialog = std::make_unique<OptionsDialog>(std::move(services));
        dialog->show();
        // The focus checks need an active window, because QApplication::focusWidget() reports the
        // focus of the active one. This is an EXPECT since an ASSERT cannot be used in a function
        // that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return *dialog;
    }

    // Replaces a box's text the way a user does: select it all, delete it, type.
    void retype(QLineEdit *box, const QString &text)
    {
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(box, Qt::Key_Delete);
        // Catches a box that did not take the keys, for example a disabled one that holds text.
        // The ASSERT leaves only this helper, so the calling test still continues.
        ASSERT_TRUE(box->text().isEmpty());
        // Typing goes through the box's own length limit, as a user's keys would. An empty text
        // types nothing and leaves the box blank, which the tests for blank and invalid input use.
        QTest::keyClicks(box, text);
    }

    // The click is delivered inside the call, so the checks after it already see what OK did.
    void clickOk() { QTest::mouseClick(dialog->okButton, Qt::LeftButton); }

    // Returns the raw bytes without line-end translation, so a test can compare the file exactly.
    // A file that cannot be opened gives an empty array, just like an empty file; tests that
    // expect no file ask QFile::exists instead.
    QByteArray fileBytes() const
    {
        QFile file(appSettings.iniPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<OptionsDialog> dialog;
    // Collects the event log lines since SetUp. It is not emptied by open(), so a test with
    // several passes clears it itself where a pass expects its own lines.
    QStringList log;
    QStringList infoMessages;
    // Grows in step with infoMessages and hourglassAtInfo: the same index in the three lists
    // belongs to the same call.
    QList<QWidget *> infoOwners;
    QList<bool> hourglassAtInfo;
    int warningSounds = 0;
};

TEST_F(OptionsDialogTest, EveryControlHasItsCaptionPlaceSizeAndLimit)
{
    OptionsDialog &d = open();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Options"));
    // The expected sizes go through the same twip conversion as the rest of the shell, so the test
    // pins the layout in twips and holds whatever pixel size a twip has.
    EXPECT_EQ(d.size(), QSize(twipsToPixels(4800), twipsToPixels(5280)));
    EXPECT_FALSE(d.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));

    struct Control
    {
        QWidget *widget;
        QWidget *parent;
        QString caption;
        // Position and size within the parent, not within the dialog. The address box at 1200, 360
        // sits in a frame at 120, 120, so in the dialog it starts at 1320, 480. This is why the
        // parent is checked along with the geometry.
        QRect twips;
        int maxLength; // text boxes only, else 0
    };
    const QList<Control> controls = {
        {d.connectionFrame, &d, QStringLiteral("Nexora Connection"), {120, 120, 4575, 1575}, 0},
        {d.serverAddressLabel, d.connectionFrame, QStringLiteral("IP Address:"), {120, 405, 975, 255}, 0},
        {d.serverAddressBox, d.connectionFrame, {}, {1200, 360, 2895, 285}, 255},
        {d.serverPortLabel, d.connectionFrame, QStringLiteral("Port:"), {120, 765, 975, 255}, 0},
        {d.serverPortBox, d.connectionFrame, {}, {1200, 720, 1095, 285}, 5},
        {d.passwordLabel, d.connectionFrame, QStringLiteral("Password:"), {120, 1110, 975, 255}, 0},
        {d.passwordBox, d.connectionFrame, {}, {1200, 1080, 1095, 285}, 10},
        {d.comFrame, &d, QStringLiteral("COM Settings"), {120, 1800, 4575, 1575}, 0},
        {d.comPortLabel, d.comFrame, QStringLiteral("Port:"), {480, 405, 615, 255}, 0},
        {d.comPortBox, d.comFrame, {}, {1200, 360, 615, 285}, 3},
        {d.comSettingsLabel, d.comFrame, QStringLiteral("Settings:"), {360, 765, 735, 255}, 0},
        {d.comSettingsBox, d.comFrame, {}, {1200, 720, 1335, 285}, 15},
        {d.flowControlBox, d.comFrame, QStringLiteral("Hardware Flow Control"), {1200, 1080, 2175, 255}, 0},
        {d.networkFrame, &d, QStringLiteral("Network Address Range"), {120, 3480, 4575, 1215}, 0},
        {d.useNetworkIdBox, d.networkFrame, QStringLiteral("Use Network ID"), {1200, 360, 1695, 255}, 0},
        {d.networkIdLabel, d.networkFrame, QStringLiteral("Network ID:"), {120, 765, 975, 255}, 0},
        {d.networkIdBox, d.networkFrame, {}, {1200, 720, 855, 285}, 4},
        {d.networkRangeLabel, d.networkFrame, {}, {2280, 765, 2055, 255}, 0},
        {d.defaultsButton, &d, QStringLiteral("&Defaults"), {120, 4800, 1335, 345}, 0},
        {d.okButton, &d, QStringLiteral("OK"), {2640, 4800, 975, 345}, 0},
        {d.cancelButton, &d, QStringLiteral("Cancel"), {3720, 4800, 975, 345}, 0},
    };
    for (const Control &c : controls) {
        // Text boxes and the range label have no caption in the table, so a failure names their
        // class instead.
        SCOPED_TRACE(c.caption.isEmpty() ? c.widget->metaObject()->className() : c.caption.toStdString());
        EXPECT_EQ(c.widget->parentWidget(), c.parent);
        EXPECT_EQ(c.widget->geometry(), twipsRect(c.twips.x(), c.twips.y(), c.twips.width(), c.twips.height()));
        // The first matching type decides which caption is compared. The range label has an empty
        // caption here because its text is computed from the ID; it fails the label condition, is
        // no button either, and so its text is left to other tests.
        if (auto *box = qobject_cast<QGroupBox *>(c.widget)) {
            EXPECT_EQ(box->title(), c.caption);
        } else if (auto *label = qobject_cast<QLabel *>(c.widget); label && !c.caption.isEmpty()) {
            EXPECT_EQ(label->text(), c.caption);
        } else if (auto *button = qobject_cast<QAbstractButton *>(c.widget)) {
            EXPECT_EQ(button->text(), c.caption);
        }
        // A separate check, since a text box matches none of the types above. The zero in the
        // other rows is never compared.
        if (auto *box = qobject_cast<QLineEdit *>(c.widget)) {
            EXPECT_EQ(box->maxLength(), c.maxLength);
        }
    }
    // The captions that stand to the left of a box are right-aligned towards it. The range label
    // stands to the right of its box and is not in this list.
    for (QLabel *label : {d.serverAddressLabel, d.serverPortLabel, d.passwordLabel, d.comPortLabel, d.comSettingsLabel, d.networkIdLabel})
        EXPECT_TRUE(label->alignment() & Qt::AlignRight) << label->text().toStdString();
    // The default button is what turns Enter in a text box into OK, which EnterInABoxIsOk relies
    // on.
    EXPECT_TRUE(d.okButton->isDefault());
}

TEST_F(OptionsDialogTest, LoadFillsEveryBoxFromAppSettings)
{
    // Apart from the password, the values differ from those of SetUp, so a box that kept a fixed
    // text would be noticed.
    appSettings.comPort = 3;
    appSettings.comSettings = QStringLiteral("9600,e,7,2");
    appSettings.flowControl = false;
    appSettings.serverAddress = QStringLiteral("nexora.example");
    appSettings.serverPort = 4000;
    appSettings.networkId = 32;
    appSettings.useNetworkId = true;
    OptionsDialog &d = open();
    // The result stays empty until OK has succeeded, so a caller can tell a loaded dialog from a
    // confirmed one.
    EXPECT_FALSE(d.accepted().has_value());
    EXPECT_EQ(d.serverPortBox->text(), QStringLiteral("4000"));
    EXPECT_EQ(d.passwordBox->text(), QStringLiteral("secret"));
    EXPECT_EQ(d.comPortBox->text(), QStringLiteral("3"));
    EXPECT_EQ(d.comSettingsBox->text(), QStringLiteral("9600,e,7,2"));
    EXPECT_EQ(d.serverAddressBox->text(), QStringLiteral("nexora.example"));
    EXPECT_EQ(d.networkIdBox->text(), QStringLiteral("32"));
    // The ID supplies the top 12 bits of the address: 32 / 16 = 2 gives the first number, and the
    // remainder 0 times 16 starts the second, which then runs over 16 values, 0 to 15.
    EXPECT_EQ(d.networkRangeLabel->text(), QStringLiteral("(2.0.0 to 2.15.255)"));
    EXPECT_FALSE(d.flowControlBox->isChecked());
    EXPECT_TRUE(d.useNetworkIdBox->isChecked());
    EXPECT_TRUE(d.networkIdBox->isEnabled());
    EXPECT_TRUE(d.networkRangeLabel->isEnabled());
}

TEST_F(OptionsDialogTest, UseNetworkIdEnablesTheIdAndItsLabel)
{
    OptionsDialog &d = open();
    EXPECT_FALSE(d.useNetworkIdBox->isChecked());
    EXPECT_FALSE(d.networkIdBox->isEnabled());
    EXPECT_FALSE(d.networkRangeLabel->isEnabled());
    // Clicks near the left end, on the check mark, because a check box that is wider than its
    // caption need not react at its centre.
    QTest::mouseClick(d.useNetworkIdBox, Qt::LeftButton, {}, QPoint(5, d.useNetworkIdBox->height() / 2));
    EXPECT_TRUE(d.useNetworkIdBox->isChecked());
    EXPECT_TRUE(d.networkIdBox->isEnabled());
    EXPECT_TRUE(d.networkRangeLabel->isEnabled());
    // setChecked emits toggled but not clicked, so this shows that the ID box follows the state
    // itself and not just the mouse.
    d.useNetworkIdBox->setChecked(false);
    EXPECT_FALSE(d.networkIdBox->isEnabled());
    EXPECT_FALSE(d.networkRangeLabel->isEnabled());
}

TEST_F(OptionsDialogTest, RangeLabelFollowsTheTypedNetworkId)
{
    // Without this the ID box would be disabled and the typed cases would not reach it.
    appSettings.useNetworkId = true;
    OptionsDialog &d = open();
    // The valid IDs are 0 to 4095. The largest splits into 255 and remainder 15, and 15 * 16 = 240
    // gives 255.240.0 as its first address; 4096 needs a thirteenth bit and is refused. Blank and
    // non-numeric text give the same message as a number out of range.
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("0"), QStringLiteral("(0.0.0 to 0.15.255)")},
        {QStringLiteral("32"), QStringLiteral("(2.0.0 to 2.15.255)")},
        {QStringLiteral("4095"), QStringLiteral("(255.240.0 to 255.255.255)")},
        {QStringLiteral("2.5"), QStringLiteral("(0.32.0 to 0.47.255)")}, // halves to even: 2
        {QStringLiteral("4096"), QStringLiteral("(Invalid Network ID)")},
        {QStringLiteral("-1"), QStringLiteral("(Invalid Network ID)")},
        {QStringLiteral("abc"), QStringLiteral("(Invalid Network ID)")},
        {QString(), QStringLiteral("(Invalid Network ID)")},
    };
    // The cases share one dialog, so the label also has to recover from an invalid text and to
    // drop an earlier valid range.
    for (const auto &[typed, label] : cases) {
        retype(d.networkIdBox, typed);
        EXPECT_EQ(d.networkRangeLabel->text(), label) << typed.toStdString();
    }
}

TEST_F(OptionsDialogTest, LongerValuesFromTheFileAreShownWholeAndTheLimitReturnsWhenShortened)
{
    // Cut to the box's limit, 1000 would read as port 100 and ID 10000 as the valid 1000.
    appSettings.comPort = 1000;
    // Five digits in a box limited to four, and likewise four digits in the COM port box limited
    // to three.
    appSettings.networkId = 10000;
    appSettings.useNetworkId = true;
    OptionsDialog &d = open();
    EXPECT_EQ(d.comPortBox->text(), QStringLiteral("1000"));
    EXPECT_EQ(d.networkIdBox->text(), QStringLiteral("10000"));
    EXPECT_EQ(d.networkRangeLabel->text(), QStringLiteral("(Invalid Network ID)"));

    d.comPortBox->setFocus(Qt::OtherFocusReason);
    // Moves the cursor to the end without selecting. Focus selects the whole text, and Backspace
    // would otherwise delete all of it instead of one digit.
    d.comPortBox->end(false);
    QTest::keyClick(d.comPortBox, Qt::Key_Backspace);
    // Backspace turns 1000 into 100, which fits the limit of three again, so neither 5 nor 9 is
    // taken. Had the wider limit stayed, the box would read 1005.
    QTest::keyClicks(d.comPortBox, QStringLiteral("59"));
    EXPECT_EQ(d.comPortBox->text(), QStringLiteral("100")) << "back to 3 characters";
}

TEST_F(OptionsDialogTest, PasswordShowsStarsAndTakesTenCharacters)
{
    OptionsDialog &d = open();
    EXPECT_EQ(d.passwordBox->echoMode(), QLineEdit::Password);
    // Twelve characters are typed and the last two, K and L, find no room.
    retype(d.passwordBox, QStringLiteral("abcdefghijKL"));
    EXPECT_EQ(d.passwordBox->text(), QStringLiteral("abcdefghij"));
    EXPECT_EQ(d.passwordBox->displayText(), QStringLiteral("**********"));
}

TEST_F(OptionsDialogTest, KeyboardFocusSelectsTheWholeTextButAMousePressDoesNot)
{
    OptionsDialog &d = open();
    EXPECT_EQ(QApplication::focusWidget(), d.serverAddressBox) << "the first box has the focus when the dialog opens";
    EXPECT_EQ(d.serverAddressBox->selectedText(), QStringLiteral("127.0.0.1"));

    // Moves on by the keyboard, the case in which a user expects to overwrite the old value by
    // simply typing.
    QTest::keyClick(d.serverAddressBox, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), d.serverPortBox);
    EXPECT_EQ(d.serverPortBox->selectedText(), QStringLiteral("3607"));

    d.comSettingsBox->setFocus(); // focus given by the program
    EXPECT_EQ(d.comSettingsBox->selectedText(), QStringLiteral("4800,n,8,1"));

    // The press is placed at the left edge of the box. A mouse press puts the cursor where the
    // user points, and selecting everything would undo that.
    QTest::mouseClick(d.comPortBox, Qt::LeftButton, {}, QPoint(3, d.comPortBox->height() / 2));
    ASSERT_EQ(QApplication::focusWidget(), d.comPortBox);
    EXPECT_FALSE(d.comPortBox->hasSelectedText());
    EXPECT_FALSE(d.comPortBox->property("wavepostMousePressed").toBool()) << "the marker is cleared on release";

    // Press and release are sent apart so that the marker can be seen while the button is down. It
    // has to be set by the time the box handles the focus, because that is when the selection is
    // decided.
    QTest::mousePress(d.passwordBox, Qt::LeftButton, {}, QPoint(3, d.passwordBox->height() / 2));
    EXPECT_TRUE(d.passwordBox->property("wavepostMousePressed").toBool());
    QTest::mouseRelease(d.passwordBox, Qt::LeftButton, {}, QPoint(3, d.passwordBox->height() / 2));
    EXPECT_FALSE(d.passwordBox->hasSelectedText());

    // Another window and back: the box gets its focus back with the window, not from the user.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
    // The mouse gave this box the focus and nothing is selected in it, so a selection found after
    // the return could only come from the window change.
    EXPECT_EQ(QApplication::focusWidget(), d.passwordBox);
    EXPECT_FALSE(d.passwordBox->hasSelectedText());
}

TEST_F(OptionsDialogTest, DefaultsThenCancelStoresNothing)
{
    OptionsDialog &d = open();
    // Four fields are moved away from their values: three that Defaults puts back and the address,
    // which it must leave alone.
    retype(d.serverPortBox, QStringLiteral("99"));
    retype(d.comSettingsBox, QStringLiteral("19200,n,8,1"));
    retype(d.serverAddressBox, QStringLiteral("10.0.0.9"));
    d.flowControlBox->setChecked(false);

    QTest::mouseClick(d.defaultsButton, Qt::LeftButton);
    EXPECT_EQ(d.serverPortBox->text(), QStringLiteral("3607"));
    EXPECT_TRUE(d.flowControlBox->isChecked());
    EXPECT_EQ(d.comSettingsBox->text(), QStringLiteral("4800,n,8,1"));
    EXPECT_EQ(d.serverAddressBox->text(), QStringLiteral("10.0.0.9")) << "Defaults touches nothing else";
    // Defaults only refills boxes. The dialog stays open and the user still has to choose between
    // OK and Cancel.
    EXPECT_TRUE(d.isVisible());

    QTest::mouseClick(d.cancelButton, Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(d.accepted().has_value());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    // Neither the refilled defaults nor the typed address reached the file or, as the next checks
    // show, the settings in memory.
    EXPECT_FALSE(QFile::exists(appSettings.iniPath));
    EXPECT_EQ(appSettings.serverAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(appSettings.serverPort, 3607);
}

TEST_F(OptionsDialogTest, EscAndTheCloseBoxCancelAsWell)
{
    // Both ways out get a fresh dialog. The settings are unchanged after the first pass, so the
    // second starts from the same values.
    for (bool viaEsc : {true, false}) {
        OptionsDialog &d = open();
        retype(d.serverPortBox, QStringLiteral("4000"));
        if (viaEsc)
            QTest::keyClick(d.serverPortBox, Qt::Key_Escape);
        else
            d.close();
        EXPECT_FALSE(d.isVisible()) << viaEsc;
        EXPECT_FALSE(d.accepted().has_value()) << viaEsc;
        EXPECT_EQ(appSettings.serverPort, 3607);
        EXPECT_FALSE(QFile::exists(appSettings.iniPath));
    }
}

TEST_F(OptionsDialogTest, EnterInABoxIsOk)
{
    OptionsDialog &d = open();
    retype(d.serverPortBox, QStringLiteral("4001"));
    // A line edit lets Return pass on to its dialog, which then clicks the default button.
    QTest::keyClick(d.serverPortBox, Qt::Key_Return);
    EXPECT_TRUE(d.accepted().has_value());
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(appSettings.serverPort, 4001);
}

// A blank box stops OK with the warning sound and the focus on the first blank box, in OK's order.
TEST_F(OptionsDialogTest, BlankBoxesAreRefusedInOrder)
{
    // The boxes are named by pointers to members, because the table is built before any dialog
    // exists and each case opens its own.
    struct Case
    {
        const char *name;
        QList<QLineEdit *OptionsDialog::*> blank;
        QString blankText;
        QLineEdit *OptionsDialog::*focus;
    };
    // The single cases show that each box is checked. The last two show the order: with all blank
    // the password comes first, and without it the address. The lists run in a different order
    // from the checks, so the focus cannot simply follow the order of blanking.
    const QList<Case> cases = {
        {"password", {&OptionsDialog::passwordBox}, QString(), &OptionsDialog::passwordBox},
        {"password of blanks", {&OptionsDialog::passwordBox}, QStringLiteral("   "), &OptionsDialog::passwordBox},
        {"address", {&OptionsDialog::serverAddressBox}, QStringLiteral(" "), &OptionsDialog::serverAddressBox},
        {"port", {&OptionsDialog::serverPortBox}, QString(), &OptionsDialog::serverPortBox},
        {"COM settings", {&OptionsDialog::comSettingsBox}, QString(), &OptionsDialog::comSettingsBox},
        {"COM port", {&OptionsDialog::comPortBox}, QString(), &OptionsDialog::comPortBox},
        {"ID with the box checked", {&OptionsDialog::networkIdBox}, QString(), &OptionsDialog::networkIdBox},
        {"all", {&OptionsDialog::comPortBox, &OptionsDialog::comSettingsBox, &OptionsDialog::serverPortBox, &OptionsDialog::serverAddressBox, &OptionsDialog::passwordBox, &OptionsDialog::networkIdBox},
         QStringLiteral("  "), &OptionsDialog::passwordBox},
        {"all but the password", {&OptionsDialog::comPortBox, &OptionsDialog::comSettingsBox, &OptionsDialog::serverPortBox, &OptionsDialog::serverAddressBox, &OptionsDialog::networkIdBox},
         QString(), &OptionsDialog::serverAddressBox},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An ID is required only while its box is checked; unchecked, a blank ID passes, as the
        // next test shows.
        appSettings.useNetworkId = true;
        // The fixture is shared by the cases, so the count restarts; otherwise the second case
        // would already see 2.
        warningSounds = 0;
        OptionsDialog &d = open();
        for (QLineEdit *OptionsDialog::*box : c.blank)
            retype(d.*box, c.blankText);
        // Takes the focus off the box that was blanked last, so the check below proves that OK
        // moved it there.
        d.okButton->setFocus();
        clickOk();
        EXPECT_EQ(warningSounds, 1);
        EXPECT_TRUE(infoMessages.isEmpty());
        EXPECT_EQ(QApplication::focusWidget(), d.*(c.focus));
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.accepted().has_value());
        EXPECT_FALSE(QFile::exists(appSettings.iniPath));
        EXPECT_EQ(appSettings.serverPassword, QStringLiteral("secret"));
        EXPECT_EQ(appSettings.serverPort, 3607);
    }
}

// What OK does with the port, the network ID and the COM port as typed.
TEST_F(OptionsDialogTest, OkChecksAndNormalisesTheNumbers)
{
    // One attempt at OK: what is typed, whether it is refused, and what the settings and the boxes
    // hold afterwards.
    struct Case
    {
        QString port;
        bool useId;
        QString id;
        QString comPort;
        // Expected: the information box's text (empty: OK succeeds) and the box that then has the focus.
        QString info;
        // Null when OK succeeds; it is used only in the branch for a refusal.
        QLineEdit *OptionsDialog::*focus;
        // The settings in memory after OK. A refusal leaves 3607, 7 and 1 from the start of the
        // pass, even when the other fields were valid.
        qint32 serverPort;
        qint32 networkId;
        qint16 comPortValue;
        // An accepted port is written back to its box as the plain number, so " 80" and "80.0"
        // both become 80. A refused text stays as typed for the user to correct.
        QString portBox;
        QString idBox;
    };
    const QString badPort = QStringLiteral("Invalid Port Number Entered");
    const QString badId = QStringLiteral("Invalid Network ID Entered");
    const QString none;
    // Ports run from 1 to 65535 and IDs from 0 to 4095, with the values on both sides of the
    // limits listed. Fractions round half to even, so 2.5 becomes 2. An unchecked ID is not
    // examined: "abc" passes and 7 is kept. The COM port is read leniently instead of refused,
    // giving 4 for "4x" and 0 for "abc".
    const QList<Case> cases = {
        {"0", false, "7", "1", badPort, &OptionsDialog::serverPortBox, 3607, 7, 1, "0", "7"},
        {"1", false, "7", "1", none, nullptr, 1, 7, 1, "1", "7"},
        {" 80", false, "7", "1", none, nullptr, 80, 7, 1, "80", "7"},
        {"80.0", false, "7", "1", none, nullptr, 80, 7, 1, "80", "7"},
        {"2.5", false, "7", "1", none, nullptr, 2, 7, 1, "2", "7"},
        {"65535", false, "7", "1", none, nullptr, 65535, 7, 1, "65535", "7"},
        {"65536", false, "7", "1", badPort, &OptionsDialog::serverPortBox, 3607, 7, 1, "65536", "7"},
        {"-80", false, "7", "1", badPort, &OptionsDialog::serverPortBox, 3607, 7, 1, "-80", "7"},
        {"abc", false, "7", "1", badPort, &OptionsDialog::serverPortBox, 3607, 7, 1, "abc", "7"},
        {"3607", true, "4095", "1", none, nullptr, 3607, 4095, 1, "3607", "4095"},
        {"3607", true, " 12", "1", none, nullptr, 3607, 12, 1, "3607", "12"},
        {"3607", true, "4096", "1", badId, &OptionsDialog::networkIdBox, 3607, 7, 1, "3607", "4096"},
        {"3607", true, "abc", "1", badId, &OptionsDialog::networkIdBox, 3607, 7, 1, "3607", "abc"},
        {"3607", false, "abc", "1", none, nullptr, 3607, 7, 1, "3607", "abc"},
        {"3607", false, "", "1", none, nullptr, 3607, 7, 1, "3607", ""},
        {"3607", false, "7", "abc", none, nullptr, 3607, 7, 0, "3607", "7"},
        {"3607", false, "7", "4x", none, nullptr, 3607, 7, 4, "3607", "7"},
        // A bad port is reported before a bad ID, and nothing is stored for either.
        {"0", true, "abc", "1", badPort, &OptionsDialog::serverPortBox, 3607, 7, 1, "0", "abc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QStringLiteral("port '%1' id '%2' (%3) com '%4'")
                         .arg(c.port, c.id, QString::fromLatin1(c.useId ? "checked" : "unchecked"), c.comPort)
                         .toStdString());
        infoMessages.clear();
        infoOwners.clear();
        // Removes what an earlier successful case stored, so that a file found after a refusal
        // would have been written in this pass.
        QFile::remove(appSettings.iniPath);
        appSettings.useNetworkId = c.useId;
        appSettings.serverPort = 3607;
        appSettings.networkId = 7;
        appSettings.comPort = 1;
        OptionsDialog &d = open();
        retype(d.serverPortBox, c.port);
        // The ID box takes typing only while it is enabled.
        d.useNetworkIdBox->setChecked(true);
        retype(d.networkIdBox, c.id);
        // Sets the wanted state only after typing. Unchecking disables the box but keeps its text,
        // which the cases with an unused invalid ID need.
        d.useNetworkIdBox->setChecked(c.useId);
        retype(d.comPortBox, c.comPort);
        clickOk();

        const bool ok = c.info.isEmpty();
        EXPECT_EQ(d.accepted().has_value(), ok);
        EXPECT_EQ(d.isVisible(), !ok);
        EXPECT_EQ(infoMessages, ok ? QStringList() : QStringList{c.info});
        if (!ok) {
            EXPECT_EQ(infoOwners, QList<QWidget *>{&d}) << "the dialog owns the information box";
            EXPECT_EQ(QApplication::focusWidget(), d.*(c.focus));
            // The whole text is selected, so the user can type a correction straight over it.
            EXPECT_EQ((d.*(c.focus))->selectedText(), (d.*(c.focus))->text());
            EXPECT_FALSE(QFile::exists(appSettings.iniPath));
        }
        EXPECT_EQ(warningSounds, 0) << "the information box brings its own sound";
        EXPECT_EQ(d.serverPortBox->text(), c.portBox);
        EXPECT_EQ(d.networkIdBox->text(), c.idBox);
        EXPECT_EQ(appSettings.serverPort, c.serverPort);
        EXPECT_EQ(appSettings.networkId, c.networkId);
        EXPECT_EQ(appSettings.comPort, c.comPortValue);
        if (ok) {
            // The fallback of -1 is no expected value in any case, so a key that was not written
            // cannot pass unnoticed.
            EXPECT_EQ(readSettingInt(QStringLiteral("Server"), QStringLiteral("TCP Port"), -1), c.serverPort);
            EXPECT_EQ(readSettingInt(QStringLiteral("Network"), QStringLiteral("ID"), -1), c.networkId);
            EXPECT_EQ(readSettingInt(QStringLiteral("COM"), QStringLiteral("Port"), -1), c.comPortValue);
        }
        // The log is not cleared between the cases, so one unexpected line also fails the cases
        // that follow it.
        EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(OptionsDialogTest, OkWritesTheEightKeysInTheirFormsAndTheyReadBackAlike)
{
    OptionsDialog &d = open();
    retype(d.serverAddressBox, QStringLiteral("nexora.example"));
    retype(d.serverPortBox, QStringLiteral("4000"));
    retype(d.passwordBox, QStringLiteral("abcdefghij"));
    retype(d.comPortBox, QStringLiteral("2"));
    retype(d.comSettingsBox, QStringLiteral("9600,e,7,1"));
    d.flowControlBox->setChecked(false);
    d.useNetworkIdBox->setChecked(true);
    retype(d.networkIdBox, QStringLiteral("32"));
    clickOk();
    ASSERT_TRUE(d.accepted().has_value());
    EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char('\n')).toStdString();

    const QByteArray text = fileBytes();
    // The digits are not fixed in the test. It requires 32 of them, that is 16 bytes for a
    // password of ten characters, and puts the ones found into the expected text.
    const QRegularExpression passwordLine(QStringLiteral("\nPassword=([0-9A-F]{32})\n"));
    const QRegularExpressionMatch match = passwordLine.match(QString::fromLatin1(text));
    ASSERT_TRUE(match.hasMatch()) << text.toStdString();
    EXPECT_FALSE(text.contains("abcdefghij")) << "the password is stored enciphered";
    // Comparing the whole file pins the sections, the order of the keys and the spelling of the
    // values, and also rules out any extra line.
    const QByteArray expected = "[COM]\nPort=2\nSettings=9600,e,7,1\nFlow Control=False\n"
                                "[Server]\nIP Address=nexora.example\nTCP Port=4000\nPassword="
                                + match.captured(1).toLatin1()
                                + "\n[Network]\nID=32\nUseID=True\n";
    EXPECT_EQ(text, expected);

    const AppSettingsRecord confirmed = appSettings;
    EXPECT_EQ(confirmed.serverPassword, QStringLiteral("abcdefghij"));
    // Clears the settings and keeps just the path, so that the values compared below can only have
    // come from the file. The copy above has to be taken first.
    appSettings = AppSettingsRecord{};
    appSettings.iniPath = confirmed.iniPath;
    loadAppSettings(eventLog());
    EXPECT_EQ(appSettings.comPort, confirmed.comPort);
    EXPECT_EQ(appSettings.comSettings, confirmed.comSettings);
    EXPECT_EQ(appSettings.flowControl, confirmed.flowControl);
    EXPECT_EQ(appSettings.serverAddress, confirmed.serverAddress);
    EXPECT_EQ(appSettings.serverPort, confirmed.serverPort);
    EXPECT_EQ(appSettings.serverPassword, confirmed.serverPassword);
    EXPECT_EQ(appSettings.networkId, confirmed.networkId);
    EXPECT_EQ(appSettings.useNetworkId, confirmed.useNetworkId);
    EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char('\n')).toStdString();
}

TEST_F(OptionsDialogTest, TextsGoInAsTypedAndTheBooleansAsWords)
{
    OptionsDialog &d = open();
    // Nine characters, within the limit of ten, with blanks outside and inside.
    retype(d.passwordBox, QStringLiteral(" pass wd "));
    retype(d.comSettingsBox, QStringLiteral("4800,n,8,1 "));
    d.flowControlBox->setChecked(true);
    d.useNetworkIdBox->setChecked(false);
    clickOk();
    ASSERT_TRUE(d.accepted().has_value());
    EXPECT_EQ(appSettings.serverPassword, QStringLiteral(" pass wd ")) << "blanks kept until the next start";
    EXPECT_EQ(appSettings.comSettings, QStringLiteral("4800,n,8,1 "));
    EXPECT_TRUE(appSettings.flowControl);
    EXPECT_FALSE(appSettings.useNetworkId);
    const QByteArray text = fileBytes();
    EXPECT_TRUE(text.contains("\nFlow Control=True\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nUseID=False\n")) << text.toStdString();
    // The ID is stored even while it is not in use, so the user finds it again on checking the box
    // later.
    EXPECT_TRUE(text.contains("\nID=7\n")) << "the old ID is written again";
    // Reading drops the outer blanks and keeps the inner one. Memory and file therefore differ
    // until the settings are loaded again.
    EXPECT_EQ(readPassword(QStringLiteral("Server"), QStringLiteral("Password"), QString()),
              QStringLiteral("pass wd"));
}

// The settings file does not take the settings: OK still applies them for this run, and says so.
TEST_F(OptionsDialogTest, OkTellsTheUserWhenTheSettingsCouldNotBeStored)
{
    // Nothing creates this folder, so opening the file for writing fails for each key.
    const QString missingFolder = m_dir.filePath(QStringLiteral("missing/wavepost.ini"));
    const QString refused = QStringLiteral("(Cannot write the settings file: No such file or directory)");
    const QString writeSetting = QStringLiteral("<ERROR> WriteSetting ") + refused;
    const struct
    {
        const char *name;
        QString iniPath;
        QString password;
        // The lines in the order of the attempts. The first case has eight, one for each key, so a
        // failed write does not stop the next; the password is the seventh attempt although its
        // line stands sixth in a finished file. The second case has one line, because the other
        // seven keys are written.
        QStringList log;
    } cases[] = {
        {"no folder for the file", missingFolder, QStringLiteral("secret"),
         {writeSetting, writeSetting, writeSetting, writeSetting, writeSetting, writeSetting,
          QStringLiteral("<ERROR> WriteSettingPass ") + refused, writeSetting}},
        {"only the password refused", m_dir.filePath(QStringLiteral("wavepost.ini")), QString::fromUtf8("pass\u20AC"),
         {QStringLiteral("<ERROR> WriteSettingPass (Password holds a character above U+00FF, which cannot be stored)")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        infoMessages.clear();
        infoOwners.clear();
        // The lists are compared whole below, so each case has to start with them empty.
        hourglassAtInfo.clear();
        // Set before open(), like the other settings, so the dialog and its writes work with this
        // case's path.
        appSettings.iniPath = c.iniPath;
        OptionsDialog &d = open();
        retype(d.serverPortBox, QStringLiteral("4000"));
        // Pasted: QTest types only what a keyboard key gives.
        d.passwordBox->setText(c.password);
        clickOk();

        // The user gets one message with the path, whether one write failed or all eight. The
        // individual reasons go to the log.
        EXPECT_EQ(infoMessages, QStringList{QStringLiteral("The settings could not be stored in ") + c.iniPath
                                            + QStringLiteral(". They apply until the program ends; the event log "
                                                             "says why.")});
        EXPECT_EQ(infoOwners, QList<QWidget *>{&d}) << "the dialog owns the information box";
        // The hourglass was already gone when the message appeared; a busy cursor over a box that
        // waits for the user would be misleading.
        EXPECT_EQ(hourglassAtInfo, QList<bool>{false});
        EXPECT_EQ(log, c.log);
        EXPECT_TRUE(d.accepted().has_value()) << "the settings apply for this run";
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(appSettings.serverPort, 4000);
        // The euro sign lies above U+00FF and cannot go into the file, but the password in memory
        // keeps it for this run.
        EXPECT_EQ(appSettings.serverPassword, c.password);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(OptionsDialogTest, AFailingStepIsLoggedAndOkCarriesOn)
{
    OptionsDialog &d = open();
    // Three characters, but far beyond a 16-bit port number.
    retype(d.comPortBox, QStringLiteral("1e9"));
    // A valid change alongside the failing one, to show that the steps after the failure are still
    // carried out.
    retype(d.serverPortBox, QStringLiteral("4000"));
    clickOk();
    // The text 1e9 is read as 1,000,000,000, while a signed 16-bit number ends at 32,767. The
    // conversion fails and is logged, and no information box or warning holds OK back.
    EXPECT_EQ(log, QStringList{QStringLiteral("<ERROR> Options (Overflow)")});
    EXPECT_TRUE(d.accepted().has_value());
    EXPECT_EQ(appSettings.comPort, 1) << "keeps its value";
    EXPECT_EQ(appSettings.serverPort, 4000);
    // The COM port is still written, with the value it kept, so the file and the settings in
    // memory agree.
    EXPECT_EQ(readSettingInt(QStringLiteral("COM"), QStringLiteral("Port"), -1), 1);
    EXPECT_EQ(readSettingInt(QStringLiteral("Server"), QStringLiteral("TCP Port"), -1), 4000);
}

} // namespace
} // namespace wavepost
