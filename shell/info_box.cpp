#include "shell/info_box.h"

#include "core/guard.h"
#include "shell/about_box.h"
#include "shell/alerts.h"
#include "shell/box_layout.h"
#include "wavepost_version.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace wavepost {

frmInfo::frmInfo(QWidget *owner, QWidget *mainWindow)
    : QDialog(owner)
    , m_mainWindow(mainWindow)
{
    setUpFixedDialog(*this, 5400, 1350);
    setWindowTitle(QString::fromLatin1(kProductTitle));
    Label1 = addMessageLabel(*this, 383, 240, 4635);
    Command1 = addButton(*this, QStringLiteral("Ok"), 2183, 840, 1215, 345);
    // Ok is the default button; Esc reaches reject(), which ends the box the same way.
    Command1->setDefault(true);
    connect(Command1, &QPushButton::clicked, this, &frmInfo::Command1_Click);
    Form_Load();
}

frmInfo::~frmInfo()
{
    Form_Unload();
}

void frmInfo::update(bool beep)
{
    attempt([&] { fitAroundLabel(*this, *Label1, {Command1}); });
    if (beep)
        attempt([] { messageBeep(BeepSound::Exclamation); });
}

frmAbout *frmInfo::backdrop() const
{
    return m_about.data();
}

void frmInfo::Command1_Click()
{
    accept();
}

void frmInfo::Form_Load()
{
    attempt([&] {
        if (m_mainWindow && m_mainWindow->isVisible())
            return;
        // The program's one backdrop: one already standing (behind the first-run dialog) is kept.
        m_about = frmAbout::showBackdrop();
    });
}

void frmInfo::Form_Unload()
{
    attempt([&] {
        if (m_mainWindow && m_mainWindow->isVisible())
            return;
        // Whoever put it there, the backdrop goes with the box.
        frmAbout::removeBackdrop();
    });
}

void frmInfo::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        centreOnScreen(*this);
    QDialog::showEvent(event);
}

} // namespace wavepost
