#include "shell/options_dialog.h"

#include "config/numbers.h"
#include "config/password.h"
#include "config/settings.h"
#include "core/event_log_hook.h"
#include "core/guard.h"
#include "shell/twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <functional>
#include <initializer_list>
#include <optional>

namespace wavepost {

namespace {

const QString kLabel = QStringLiteral("Options");
// %1: the settings file's path.
const QString kNotStored =
    QStringLiteral("The settings could not be stored in %1. They apply until the program ends; the event log "
                   "says why.");

// A box's own length limit; a value loaded from the file may be longer (see fillBox).
const char *const kLimitProperty = "wavepostLimit";
// True while the mouse is pressed on a box, so that its focus does not select the text.
const char *const kMousePressedProperty = "wavepostMousePressed";
// Set while a box's window, not the box, has lost the focus.
const char *const kLeftWithWindowProperty = "wavepostLeftWithWindow";

QLabel *addLabel(QWidget *frame, const QString &caption, int left, int top, int width, Qt::Alignment alignment)
{
    auto *label = new QLabel(caption, frame);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setGeometry(twipsRect(left, top, width, 255));
    return label;
}

QCheckBox *addCheckBox(QWidget *frame, const QString &caption, int left, int top, int width)
{
    auto *box = new QCheckBox(caption, frame);
    box->setGeometry(twipsRect(left, top, width, 255));
    return box;
}

QGroupBox *addFrame(QWidget *parent, const QString &caption, int top, int height)
{
    auto *frame = new QGroupBox(caption, parent);
    frame->setGeometry(twipsRect(120, top, 4575, height));
    return frame;
}

QPushButton *addCommand(QWidget *parent, const QString &caption, int left, int width)
{
    auto *button = new QPushButton(caption, parent);
    button->setGeometry(twipsRect(left, 4800, width, 345));
    return button;
}

QString dotted(qint64 address)
{
    return QStringLiteral("%1.%2.%3")
        .arg((address >> 16) & 255)
        .arg((address >> 8) & 255)
        .arg(address & 255);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// The length limit holds for typing only. A longer value from the settings file is shown whole, so that
// OK never stores a cut version of it; the limit comes back once the user shortens the text to it.
void fillBox(QLineEdit *box, const QString &text)
{
    const int limit = box->property(kLimitProperty).toInt();
    box->setMaxLength(qMax(limit, int(text.size())));
    box->setText(text);
}

void restoreLimit(QLineEdit *box)
{
    const int limit = box->property(kLimitProperty).toInt();
    if (box->maxLength() > limit && box->text().size() <= limit)
        box->setMaxLength(limit);
}

} // namespace

OptionsDialog::OptionsDialog(Services services, QWidget *owner)
    : QDialog(owner)
    , m_services(std::move(services))
{
    buildControls();
    onLoad();
}

void OptionsDialog::buildControls()
{
    setWindowTitle(QStringLiteral("Options"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setSizeGripEnabled(false);
    setFixedSize(twipsToPixels(4800), twipsToPixels(5280));
    // The places and sizes are fixed in twips and were laid out for an 8-point dialog font.
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    // Created in the order the Tab key visits them: top to bottom, then the buttons left to right.
    const Qt::Alignment right = Qt::AlignRight;
    connectionFrame = addFrame(this, QStringLiteral("Nexora Connection"), 120, 1575);
    serverAddressLabel = addLabel(connectionFrame, QStringLiteral("IP Address:"), 120, 405, 975, right);
    serverAddressBox = addTextBox(connectionFrame, 1200, 360, 2895, 255);
    serverPortLabel = addLabel(connectionFrame, QStringLiteral("Port:"), 120, 765, 975, right);
    serverPortBox = addTextBox(connectionFrame, 1200, 720, 1095, 5);
    passwordLabel = addLabel(connectionFrame, QStringLiteral("Password:"), 120, 1110, 975, right);
    passwordBox = addTextBox(connectionFrame, 1200, 1080, 1095, 10);
    passwordBox->setEchoMode(QLineEdit::Password);
    // Every character shows as "*" whatever the platform's own choice.
    passwordBox->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));

    comFrame = addFrame(this, QStringLiteral("COM Settings"), 1800, 1575);
    comPortLabel = addLabel(comFrame, QStringLiteral("Port:"), 480, 405, 615, right);
    comPortBox = addTextBox(comFrame, 1200, 360, 615, 3);
    comSettingsLabel = addLabel(comFrame, QStringLiteral("Settings:"), 360, 765, 735, right);
    comSettingsBox = addTextBox(comFrame, 1200, 720, 1335, 15);
    flowControlBox = addCheckBox(comFrame, QStringLiteral("Hardware Flow Control"), 1200, 1080, 2175);

    networkFrame = addFrame(this, QStringLiteral("Network Address Range"), 3480, 1215);
    useNetworkIdBox = addCheckBox(networkFrame, QStringLiteral("Use Network ID"), 1200, 360, 1695);
    networkIdLabel = addLabel(networkFrame, QStringLiteral("Network ID:"), 120, 765, 975, right);
    networkIdBox = addTextBox(networkFrame, 1200, 720, 855, 4);
    networkRangeLabel = addLabel(networkFrame, QString(), 2280, 765, 2055, Qt::AlignLeft);

    defaultsButton = addCommand(this, QStringLiteral("&Defaults"), 120, 1335);
    okButton = addCommand(this, QStringLiteral("OK"), 2640, 975);
    cancelButton = addCommand(this, QStringLiteral("Cancel"), 3720, 975);
    // Enter anywhere but on another button is OK; Esc reaches reject(), which is Cancel.
    okButton->setDefault(true);

    connect(useNetworkIdBox, &QCheckBox::toggled, this, [this] { useNetworkIdClicked(); });
    connect(networkIdBox, &QLineEdit::textChanged, this, [this] { networkIdChanged(); });
    connect(okButton, &QPushButton::clicked, this, [this] { attempt([this] { okClicked(); }); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { attempt([this] { cancelClicked(); }); });
    connect(defaultsButton, &QPushButton::clicked, this, [this] { attempt([this] { defaultsClicked(); }); });
}

QLineEdit *OptionsDialog::addTextBox(QWidget *frame, int left, int top, int width, int maxLength)
{
    auto *box = new QLineEdit(frame);
    box->setGeometry(twipsRect(left, top, width, 285));
    box->setProperty(kLimitProperty, maxLength);
    box->setMaxLength(maxLength);
    box->installEventFilter(this);
    connect(box, &QLineEdit::textChanged, this, [box] { attempt([box] { restoreLimit(box); }); });
    return box;
}

void OptionsDialog::onLoad()
{
    // Each step on its own; a failing one is skipped without a word.
    attempt([&] { fillBox(serverPortBox, QString::number(appSettings.serverPort)); });
    attempt([&] { fillBox(passwordBox, appSettings.serverPassword); });
    attempt([&] { fillBox(comPortBox, QString::number(appSettings.comPort)); });
    attempt([&] { fillBox(comSettingsBox, appSettings.comSettings); });
    attempt([&] { fillBox(serverAddressBox, appSettings.serverAddress); });
    attempt([&] {
        fillBox(networkIdBox, QString::number(appSettings.networkId));
        // An unchanged text sends no change signal.
        networkIdChanged();
    });
    attempt([&] { flowControlBox->setChecked(appSettings.flowControl); });
    attempt([&] {
        useNetworkIdBox->setChecked(appSettings.useNetworkId);
        useNetworkIdClicked();
    });
    m_accepted.reset();
}

QString OptionsDialog::rangeText(const QString &networkId)
{
    const double n = roundedNumber(networkId).value_or(-1);
    if (n < double(settingKeys::NetworkId.min) || n > double(settingKeys::NetworkId.max))
        return QStringLiteral("(Invalid Network ID)");
    const qint64 lo = qint64(n) * 4096;
    const qint64 hi = lo + 4095;
    return QStringLiteral("(") + dotted(lo) + QStringLiteral(" to ") + dotted(hi) + QStringLiteral(")");
}

void OptionsDialog::networkIdChanged()
{
    attempt([&] { networkRangeLabel->setText(rangeText(networkIdBox->text())); });
}

void OptionsDialog::useNetworkIdClicked()
{
    attempt([&] {
        const bool on = useNetworkIdBox->isChecked();
        networkIdBox->setEnabled(on);
        networkRangeLabel->setEnabled(on);
    });
}

void OptionsDialog::defaultsClicked()
{
    attempt([&] { serverPortBox->setText(settingKeys::ServerPort.defaultText()); });
    attempt([&] { flowControlBox->setChecked(settingKeys::FlowControl.defaultBool()); });
    attempt([&] { comSettingsBox->setText(settingKeys::ComSettings.defaultText()); });
}

void OptionsDialog::cancelClicked()
{
    m_accepted.reset();
    attempt([&] { done(QDialog::Rejected); });
}

void OptionsDialog::reject()
{
    cancelClicked();
}

OptionsEntries OptionsDialog::entries() const
{
    OptionsEntries e;
    e.serverAddress = serverAddressBox->text();
    e.serverPort = serverPortBox->text();
    e.password = passwordBox->text();
    e.comPort = comPortBox->text();
    e.comSettings = comSettingsBox->text();
    e.flowControl = flowControlBox->isChecked();
    e.useNetworkId = useNetworkIdBox->isChecked();
    e.networkId = networkIdBox->text();
    return e;
}

QLineEdit *OptionsDialog::box(OptionsBox which) const
{
    switch (which) {
    case OptionsBox::Password:
        return passwordBox;
    case OptionsBox::ServerAddress:
        return serverAddressBox;
    case OptionsBox::ServerPort:
        return serverPortBox;
    case OptionsBox::ComSettings:
        return comSettingsBox;
    case OptionsBox::ComPort:
        return comPortBox;
    case OptionsBox::NetworkId:
        return networkIdBox;
    }
    return passwordBox;
}

void OptionsDialog::okClicked()
{
    std::optional<std::variant<OptionsAccepted, OptionsRefusal>> result;
    guard(eventLog(), kLabel, [&] { result = validateOptions(entries(), appSettings); });
    if (!result)
        return;
    if (const auto *refusal = std::get_if<OptionsRefusal>(&*result))
        refuse(*refusal);
    else
        apply(std::get<OptionsAccepted>(*result));
}

void OptionsDialog::refuse(const OptionsRefusal &refusal)
{
    const LogFn &log = eventLog();
    if (refusal.serverPortText)
        guard(log, kLabel, [&] { serverPortBox->setText(*refusal.serverPortText); });
    QLineEdit *refused = box(refusal.box);
    if (refusal.message.isEmpty()) {
        // A blank box: only the warning sound, and the focus goes to it.
        guard(log, kLabel, [&] {
            if (m_services.warningSound)
                m_services.warningSound();
        });
        guard(log, kLabel, [&] { refused->setFocus(); });
        return;
    }
    guard(log, kLabel, [&] {
        if (m_services.showInfo)
            m_services.showInfo(this, refusal.message);
    });
    guard(log, kLabel, [&] {
        refused->setFocus();
        refused->selectAll();
    });
}

void OptionsDialog::apply(const OptionsAccepted &accepted)
{
    const LogFn &log = eventLog();
    guard(log, kLabel, [&] { serverPortBox->setText(accepted.serverPortText); });
    if (accepted.networkIdText)
        guard(log, kLabel, [&] { networkIdBox->setText(*accepted.networkIdText); });

    bool busy = false;
    guard(log, kLabel, [&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        busy = true;
    });

    if (accepted.comPortFailure)
        logError(log, kLabel, *accepted.comPortFailure);
    m_accepted = accepted.settings;

    // The writers log their own failures; the user is told once that the file does not hold the settings.
    using namespace settingKeys;
    const AppSettingsRecord &s = accepted.settings;
    bool allStored = true;
    const auto store = [&](const std::function<bool()> &write) {
        bool stored = false;
        guard(log, kLabel, [&] { stored = write(); });
        allStored = allStored && stored;
    };
    store([&] { return writeSetting(ComPort, QString::number(s.comPort)); });
    store([&] { return writeSetting(ComSettings, s.comSettings); });
    store([&] { return writeSetting(FlowControl, boolText(s.flowControl)); });
    store([&] { return writeSetting(ServerAddress, s.serverAddress); });
    store([&] { return writeSetting(ServerPort, QString::number(s.serverPort)); });
    store([&] { return writeSetting(NetworkId, QString::number(s.networkId)); });
    store([&] { return writePassword(ServerPassword, s.serverPassword); });
    store([&] { return writeSetting(UseNetworkId, boolText(s.useNetworkId)); });

    if (!allStored) {
        // The box is the user's to read: the hourglass goes first.
        if (busy)
            attempt([] { QApplication::restoreOverrideCursor(); });
        busy = false;
        guard(log, kLabel, [&] {
            if (m_services.showInfo)
                m_services.showInfo(this, kNotStored.arg(appSettings.iniPath));
        });
    }

    // Only now: the timers and socket events that run while the box waits must not act on settings that
    // the restart after the dialog has not applied yet (a login to the new server, the new port opened).
    appSettings = accepted.settings;
    guard(log, kLabel, [&] { done(QDialog::Accepted); });
    if (busy)
        attempt([] { QApplication::restoreOverrideCursor(); });
}

void OptionsDialog::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        attempt([&] {
            if (const QScreen *screen = QGuiApplication::primaryScreen()) {
                QRect frame = frameGeometry();
                frame.moveCenter(screen->geometry().center());
                move(frame.topLeft());
            }
        });
    }
    QDialog::showEvent(event);
}

bool OptionsDialog::eventFilter(QObject *watched, QEvent *event)
{
    auto *box = qobject_cast<QLineEdit *>(watched);
    if (!box)
        return QDialog::eventFilter(watched, event);
    attempt([&] {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            box->setProperty(kMousePressedProperty, true);
            break;
        case QEvent::MouseButtonRelease:
            box->setProperty(kMousePressedProperty, false);
            break;
        case QEvent::FocusIn: {
            // Qt hands the focus over before the press itself arrives, so a focus given by the mouse
            // says so in its reason. A box that gets its focus back with its window keeps its selection.
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            const bool byMouse = reason == Qt::MouseFocusReason
                                 || box->property(kMousePressedProperty).toBool();
            const bool returning = box->property(kLeftWithWindowProperty).toBool()
                                   && (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason);
            box->setProperty(kLeftWithWindowProperty, false);
            if (!byMouse && !returning)
                box->selectAll();
            break;
        }
        case QEvent::FocusOut: {
            const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
            box->setProperty(kLeftWithWindowProperty,
                             reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason);
            break;
        }
        default:
            break;
        }
    });
    return QDialog::eventFilter(watched, event);
}

} // namespace wavepost
