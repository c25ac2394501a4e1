#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;

namespace wavepost {

class AboutBox;

// The modal information box with one Ok button. On the program's start, while the main window is hidden,
// it stands in front of the about box backdrop, which it shows when it is created (unless it stands
// already) and removes when it goes. A box that is not part of the start (the second copy's) stands alone.
class InfoBox : public QDialog
{
    Q_OBJECT

public:
    enum class Backdrop {
        WhileMainWindowHidden, // the start: the about box stands behind the box while no window shows
        None,                  // never
    };

    // owner: the window the box is modal for; mainWindow: the program's main window, whose visibility
    // decides whether the about box is put behind this one (may be the owner).
    InfoBox(QWidget *owner, QWidget *mainWindow, Backdrop backdrop = Backdrop::WhileMainWindowHidden);
    ~InfoBox() override;

    QLabel *messageLabel = nullptr;
    QPushButton *okButton = nullptr;

    // Fits the box around the label; with beep, plays the exclamation sound.
    void fitToMessage(bool beep);

    void okClicked();

    // The about box standing behind this one, if any.
    AboutBox *backdrop() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onLoad();
    void onUnload();

    QPointer<QWidget> m_mainWindow;
    Backdrop m_backdrop;
    QPointer<AboutBox> m_about;
};

} // namespace wavepost
