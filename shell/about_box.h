#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>

class QLabel;
class QPushButton;

namespace wavepost {

// The about box: product name, version, product line, credit and contact lines.
class AboutBox : public QDialog
{
    Q_OBJECT

public:
    // With an owner the box centres on it; without one it stands alone, centred on the screen.
    explicit AboutBox(QWidget *owner = nullptr);

    // "Wavepost Version 2.6 Build 2" + CRLF CRLF + the product line.
    static QString titleText();
    // Credit, rights notice, web and e-mail lines, joined by CRLF.
    static QString disclaimerText();
    // The program's picture, a radio mast with its waves, drawn at the given size: no image files ship.
    static QPixmap picture(const QSize &size);

    // The one about box that stands, modeless and without owner, behind the first-run dialog and behind
    // the information box while the main window is hidden. Showing it again keeps the one already there.
    static AboutBox *showBackdrop();
    // Hides and unloads the backdrop, if it is there.
    static void removeBackdrop();
    // The backdrop while it is there, else null.
    static AboutBox *backdrop();

    QLabel *pictureLabel = nullptr;
    QLabel *titleLabel = nullptr;
    QLabel *disclaimerLabel = nullptr;
    QPushButton *okButton = nullptr;

    void onLoad();
    void okClicked();

protected:
    void showEvent(QShowEvent *event) override;

private:
    static inline QPointer<AboutBox> s_backdrop;
};

} // namespace wavepost
