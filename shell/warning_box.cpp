#include "shell/warning_box.h"

#include "core/guard.h"
#include "server/server_link.h"
#include "shell/alerts.h"
#include "shell/box_layout.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace wavepost {

namespace {
constexpr int kTickMs = 500;
constexpr int kTicksPerBeep = 5;
constexpr qint32 kWarningDismissed = 255;
} // namespace

frmWarning::frmWarning(QWidget *mainWindow, ServerLink &link)
    : QDialog(mainWindow)
    , m_mainWindow(mainWindow)
    , m_link(link)
{
    setUpFixedDialog(*this, 4680, 1215);
    setWindowTitle(QStringLiteral("Wavepost Warning"));

    Label1 = addMessageLabel(*this, 120, 120, 4440);
    QFont font(QStringLiteral("Arial"), 12);
    font.setBold(true);
    Label1->setFont(font);
    Label1->setAutoFillBackground(true);
    QPalette palette = Label1->palette();
    palette.setColor(QPalette::Window, QColor(255, 0, 0));
    palette.setColor(QPalette::WindowText, QColor(255, 255, 0));
    Label1->setPalette(palette);

    Command1 = addButton(*this, QStringLiteral("OK"), 1800, 720, 1095, 345);
    // OK is the default button; Esc reaches reject() and ends the box the same way.
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, &frmWarning::Command1_Click);

    Timer1.setInterval(kTickMs);
    connect(&Timer1, &QTimer::timeout, this, &frmWarning::Timer1_Timer);

    // Loading the box: one sound now, then the timer runs for as long as the box is loaded.
    attempt([] { messageBeep(BeepSound::Exclamation); });
    Timer1.start();
}

frmWarning::~frmWarning()
{
    Form_Unload();
}

void frmWarning::update()
{
    attempt([&] { fitAroundLabel(*this, *Label1, {Command1}); });
}

void frmWarning::Timer1_Timer()
{
    attempt([&] { flashWindow(m_mainWindow); });
    attempt([&] {
        if (++flashTicks >= kTicksPerBeep) {
            flashTicks = 0;
            messageBeep(BeepSound::Exclamation);
        }
    });
}

void frmWarning::Command1_Click()
{
    accept();
}

void frmWarning::done(int result)
{
    Form_Unload();
    QDialog::done(result);
}

void frmWarning::Form_Unload()
{
    if (m_unloaded)
        return;
    m_unloaded = true;
    Timer1.stop();
    // A warning the user dismissed stays away until the server has been heard from again.
    attempt([&] {
        if (m_link.NoContactTicks() > 0)
            m_link.setNoContactTicks(kWarningDismissed);
    });
}

void frmWarning::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        centreOnScreen(*this);
    QDialog::showEvent(event);
}

} // namespace wavepost
