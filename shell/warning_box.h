#pragma once

#include <QDialog>
#include <QPointer>
#include <QTimer>

class QLabel;
class QPushButton;

namespace wavepost {

class ServerLink;

// The connection-trouble warning: beeps when it opens, flashes the main window every 500 ms and beeps
// again every fifth tick until it is closed by the user or by server contact.
class WarningBox : public QDialog
{
    Q_OBJECT

public:
    // mainWindow is the owner and the window that flashes; link keeps the trouble count.
    WarningBox(QWidget *mainWindow, ServerLink &link);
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

    // Closes the box with its unload step; the modal show returns.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onUnload();

    QPointer<QWidget> m_mainWindow;
    ServerLink &m_link;
    bool m_unloaded = false;
};

} // namespace wavepost
