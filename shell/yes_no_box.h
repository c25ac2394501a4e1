#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace wavepost {

// The modal Yes/No question. The caller sets messageLabel's text, defaultYes and cancelYes, calls
// fitToMessage(), shows the box with exec() and reads responseYes afterwards.
class YesNoBox : public QDialog
{
    Q_OBJECT

public:
    explicit YesNoBox(QWidget *owner);

    QLabel *messageLabel = nullptr;
    QPushButton *yesButton = nullptr;
    QPushButton *noButton = nullptr;

    bool defaultYes = false; // Yes is the default button (Enter) and takes the focus
    bool cancelYes = false;  // Yes is the cancel button (Esc); closing the box answers Yes
    bool responseYes = false;

    // Fits the box around the label and assigns the default and cancel buttons.
    void fitToMessage();

    void yesClicked();
    void noClicked();
    // Returns true when the key answered the question.
    bool onKeyPress(int keyAscii);
    void Form_Activate();

public slots:
    void reject() override;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void answer(bool yes);

    bool m_leftForOtherApplication = false;
};

} // namespace wavepost
