#include "shell/yes_no_box.h"

#include "core/event_log_hook.h"
#include "shell/box_layout.h"
#include "wavepost_version.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace wavepost {

YesNoBox::YesNoBox(QWidget *owner)
    : QDialog(owner)
{
    setUpFixedDialog(*this, 3255, 1575);
    setWindowTitle(QString::fromLatin1(kProductTitle));
    messageLabel = addMessageLabel(*this, 240, 240, 2745);
    yesButton = addButton(*this, QStringLiteral("&Yes"), 360, 1080, 1215, 345);
    noButton = addButton(*this, QStringLiteral("&No"), 1680, 1080, 1215, 345);
    // Enter presses the button that has the focus; the default button only answers while neither has it.
    yesButton->setAutoDefault(true);
    noButton->setAutoDefault(true);
    connect(yesButton, &QPushButton::clicked, this, &YesNoBox::yesClicked);
    connect(noButton, &QPushButton::clicked, this, &YesNoBox::noClicked);
    // The box sees keys before its buttons do.
    yesButton->installEventFilter(this);
    noButton->installEventFilter(this);
}

void YesNoBox::fitToMessage()
{
    const QString label = QStringLiteral("frmYesNo_Update");
    guard(eventLog(), label, [&] { fitAroundLabel(*this, *messageLabel, {yesButton, noButton}); });
    guard(eventLog(), label, [&] {
        yesButton->setDefault(defaultYes);
        noButton->setDefault(!defaultYes);
    });
}

void YesNoBox::yesClicked()
{
    answer(true);
}

void YesNoBox::noClicked()
{
    answer(false);
}

bool YesNoBox::onKeyPress(int keyAscii)
{
    bool answered = false;
    guard(eventLog(), QStringLiteral("frmYesNo_KeyPress"), [&] {
        if (keyAscii == 'Y' || keyAscii == 'y') {
            yesClicked();
            answered = true;
        } else if (keyAscii == 'N' || keyAscii == 'n') {
            noClicked();
            answered = true;
        }
    });
    return answered;
}

void YesNoBox::Form_Activate()
{
    guard(eventLog(), QStringLiteral("frmYesNo_Activate"), [&] {
        (defaultYes ? yesButton : noButton)->setFocus(Qt::ActiveWindowFocusReason);
    });
}

void YesNoBox::reject()
{
    // Esc presses the cancel button.
    answer(cancelYes);
}

void YesNoBox::answer(bool yes)
{
    responseYes = yes;
    done(yes ? Accepted : Rejected);
}

bool YesNoBox::event(QEvent *event)
{
    if (event->type() == QEvent::WindowActivate) {
        // Activated from another window of the program (or for the first time); coming back from another
        // application leaves the focus where the user put it.
        if (!m_leftForOtherApplication)
            Form_Activate();
        m_leftForOtherApplication = false;
    } else if (event->type() == QEvent::WindowDeactivate) {
        // By now the window taking over is the active one; none means another application.
        m_leftForOtherApplication = QApplication::activeWindow() == nullptr;
    }
    return QDialog::event(event);
}

bool YesNoBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->text().size() == 1 && onKeyPress(key->text().at(0).unicode()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void YesNoBox::keyPressEvent(QKeyEvent *event)
{
    if (event->text().size() == 1 && onKeyPress(event->text().at(0).unicode()))
        return;
    QDialog::keyPressEvent(event);
}

void YesNoBox::closeEvent(QCloseEvent *event)
{
    // The user's close box still gives the caller an answer; the caller destroys the box itself.
    if (event->spontaneous() && isVisible()) {
        event->ignore();
        answer(cancelYes);
        return;
    }
    QDialog::closeEvent(event);
}

void YesNoBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Form_Activate();
}

} // namespace wavepost
