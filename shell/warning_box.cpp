/*
 * Runs a warning dialog that beeps and flashes the main window while it is loaded. The constructor
 * builds the widgets, beeps and starts the timer, whose ticks arrive in flashTick(). OK and Esc
 * mark the box as closed by the user and then reach done(); a direct call to done() leaves the
 * mark unset. Both done() and the destructor stop the timer through onUnload().
 */
#include "shell/warning_box.h"

#include "core/guard.h"
#include "shell/alerts.h"
#include "shell/box_layout.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace wavepost {

namespace {
constexpr int kTickMs = 500;
constexpr int kTicksPerBeep = 5;
} // namespace

WarningBox::WarningBox(QWidget *mainWindow)
    : QDialog(mainWindow)
    , m_mainWindow(mainWindow)
{
    setUpFixedDialog(*this, 4680, 1215);
    setWindowTitle(QStringLiteral("Wavepost Warning"));

    messageLabel = addMessageLabel(*this, 120, 120, 4440);
    QFont font(QStringLiteral("Arial"), 12);
    font.setBold(true);
    messageLabel->setFont(font);
    messageLabel->setAutoFillBackground(true);
    QPalette palette = messageLabel->palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 0));
    palette.setColor(QPalette::WindowText, QColor(255, 255, 0));
    messageLabel->setPalette(palette);

    okButton = addButton(*this, QStringLiteral("OK"), 1800, 720, 1095, 345);
    // OK is the default button; Esc reaches reject() and ends the box the same way.
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &WarningBox::okClicked);

    flashTimer.setInterval(kTickMs);
    connect(&flashTimer, &QTimer::timeout, this, &WarningBox::flashTick);

    // Loading the box: one sound now, then the timer runs for as long as the box is loaded.
    attempt([] { messageBeep(BeepSound::Exclamation); });
    flashTimer.start();
}

WarningBox::~WarningBox()
{
    onUnload();
}

void WarningBox::fitToMessage()
{
    attempt([&] { fitAroundLabel(*this, *messageLabel, {okButton}); });
}

void WarningBox::flashTick()
{
    attempt([&] { flashWindow(m_mainWindow); });
    attempt([&] {
        // Beeps are 5 ticks of 500 ms apart, so 2.5 s. The count is static: a box closed at 3
        // makes the next one beep on its second tick.
        if (++flashTicks >= kTicksPerBeep) {
            flashTicks = 0;
            messageBeep(BeepSound::Exclamation);
        }
    });
}

void WarningBox::okClicked()
{
    m_closedByUser = true;
    accept();
}

void WarningBox::reject()
{
    m_closedByUser = true;
    QDialog::reject();
}

void WarningBox::done(int result)
{
    onUnload();
    QDialog::done(result);
}

void WarningBox::onUnload()
{
    // done() and the destructor both come here; the second call does nothing.
    if (m_unloaded)
        return;
    m_unloaded = true;
    flashTimer.stop();
}

void WarningBox::showEvent(QShowEvent *event)
{
    // A spontaneous show comes from the window system, so the box then stays where the user moved
    // it.
    if (!event->spontaneous())
        centreOnScreen(*this);
    QDialog::showEvent(event);
}

} // namespace wavepost
