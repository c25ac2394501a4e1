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

frmYesNo::frmYesNo(QWidget *owner)
    : QDialog(owner)
{
    setUpFixedDialog(*this, 3255, 1575);
    setWindowTitle(QString::fromLatin1(kProductTitle));
    Label1 = addMessageLabel(*this, 240, 240, 2745);
    Command1 = addButton(*this, QStringLiteral("&Yes"), 360, 1080, 1215, 345);
    Command2 = addButton(*this, QStringLiteral("&No"), 1680, 1080, 1215, 345);
    // Enter presses the button that has the focus; the default button only answers while neither has it.
    Command1->setAutoDefault(true);
    Command2->setAutoDefault(true);
    connect(Command1, &QPushButton::clicked, this, &frmYesNo::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmYesNo::Command2_Click);
    // The box sees keys before its buttons do.
    Command1->installEventFilter(this);
    Command2->installEventFilter(this);
}

void frmYesNo::update()
{
    const QString label = QStringLiteral("frmYesNo_Update");
    guard(eventLog(), label, [&] { fitAroundLabel(*this, *Label1, {Command1, Command2}); });
    guard(eventLog(), label, [&] {
        Command1->setDefault(defaultYes);
        Command2->setDefault(!defaultYes);
    });
}

void frmYesNo::Command1_Click()
{
    answer(true);
}

void frmYesNo::Command2_Click()
{
    answer(false);
}

bool frmYesNo::Form_KeyPress(int keyAscii)
{
    bool answered = false;
    guard(eventLog(), QStringLiteral("frmYesNo_KeyPress"), [&] {
        if (keyAscii == 'Y' || keyAscii == 'y') {
            Command1_Click();
            answered = true;
        } else if (keyAscii == 'N' || keyAscii == 'n') {
            Command2_Click();
            answered = true;
        }
    });
    return answered;
}

void frmYesNo::Form_Activate()
{
    guard(eventLog(), QStringLiteral("frmYesNo_Activate"), [&] {
        (defaultYes ? Command1 : Command2)->setFocus(Qt::ActiveWindowFocusReason);
    });
}

void frmYesNo::reject()
{
    // Esc presses the cancel button.
    answer(cancelYes);
}

void frmYesNo::answer(bool yes)
{
    responseYes = yes;
    done(yes ? Accepted : Rejected);
}

bool frmYesNo::event(QEvent *event)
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

bool frmYesNo::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->text().size() == 1 && Form_KeyPress(key->text().at(0).unicode()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmYesNo::keyPressEvent(QKeyEvent *event)
{
    if (event->text().size() == 1 && Form_KeyPress(event->text().at(0).unicode()))
        return;
    QDialog::keyPressEvent(event);
}

void frmYesNo::closeEvent(QCloseEvent *event)
{
    // The user's close box still gives the caller an answer; the caller destroys the box itself.
    if (event->spontaneous() && isVisible()) {
        event->ignore();
        answer(cancelYes);
        return;
    }
    QDialog::closeEvent(event);
}

void frmYesNo::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    Form_Activate();
}

} // namespace wavepost
