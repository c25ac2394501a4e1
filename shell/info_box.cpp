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

InfoBox::InfoBox(QWidget *owner, QWidget *mainWindow, Backdrop backdrop)
    : QDialog(owner)
    , m_mainWindow(mainWindow)
    , m_backdrop(backdrop)
{
    setUpFixedDialog(*this, 5400, 1350);
    setWindowTitle(QString::fromLatin1(kProductTitle));
    messageLabel = addMessageLabel(*this, 383, 240, 4635);
    okButton = addButton(*this, QStringLiteral("Ok"), 2183, 840, 1215, 345);
    // Ok is the default button; Esc reaches reject(), which ends the box the same way.
    okButton->setDefault(true);
    connect(okButton, &QPushButton::clicked, this, &InfoBox::okClicked);
    onLoad();
}

InfoBox::~InfoBox()
{
    onUnload();
}

void InfoBox::fitToMessage(bool beep)
{
    attempt([&] { fitAroundLabel(*this, *messageLabel, {okButton}); });
    if (beep)
        attempt([] { messageBeep(BeepSound::Exclamation); });
}

AboutBox *InfoBox::backdrop() const
{
    return m_about.data();
}

void InfoBox::okClicked()
{
    accept();
}

void InfoBox::onLoad()
{
    attempt([&] {
        if (m_backdrop == Backdrop::None || (m_mainWindow && m_mainWindow->isVisible()))
            return;
        // The program's one backdrop: one already standing (behind the first-run dialog) is kept.
        m_about = AboutBox::showBackdrop();
    });
}

void InfoBox::onUnload()
{
    attempt([&] {
        if (m_backdrop == Backdrop::None || (m_mainWindow && m_mainWindow->isVisible()))
            return;
        // Whoever put it there, the backdrop goes with the box.
        AboutBox::removeBackdrop();
    });
}

void InfoBox::showEvent(QShowEvent *event)
{
    if (!event->spontaneous())
        centreOnScreen(*this);
    QDialog::showEvent(event);
}

} // namespace wavepost
