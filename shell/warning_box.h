#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>

class QLabel;
class QPushButton;

namespace wavepost {

// The connection-trouble warning: beeps when it opens, flashes the main window every 500 ms and beeps
// again every fifth tick until it is closed by the user or by server contact.
class WarningBox : public QDialog
{
    Q_OBJECT

public:
    // mainWindow is the owner and the window that flashes.
    explicit WarningBox(QWidget *mainWindow);
    ~WarningBox() override;

    QLabel *messageLabel = nullptr;
    QPushButton *okButton = nullptr;
    QTimer flashTimer;

    // Ticks since the last beep; program lifetime, kept across showings of the box.
    static inline int flashTicks = 0;

    // Fits the box around the label.
    void fitToMessage();

    void flashTick();
    void okClicked();
    // Esc and the title bar's close: the person closes the box as with OK.
    void reject() override;

    // Closes the box with its unload step; the modal show returns. Called directly, by server contact or
    // the window's end, it is no dismissal.
    void done(int result) override;

    // The person closed the box (OK, Esc or the title bar), rather than the program.
    bool closedByUser() const { return m_closedByUser; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onUnload();

    QPointer<QWidget> m_mainWindow;
    bool m_unloaded = false;
    bool m_closedByUser = false;
};

} // namespace wavepost
