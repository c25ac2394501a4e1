/*
 * Builds small fixed-size dialogs from measurements in twips. The frame, label and buttons come
 * first; fitAroundLabel runs once the label has its text and sets the final height. No state is
 * kept here, and the dialog owns the controls as their parent.
 */
#include "shell/box_layout.h"

#include "shell/twips.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace wavepost {

void setUpFixedDialog(QDialog &box, int widthTwips, int heightTwips)
{
    // Changing window flags hides a window already showing, so this belongs before the first show.
    box.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                       | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    box.setSizeGripEnabled(false);
    box.setFixedSize(twipsToPixels(widthTwips), twipsToPixels(heightTwips));
}

QLabel *addMessageLabel(QDialog &box, int leftTwips, int topTwips, int widthTwips)
{
    auto *label = new QLabel(&box);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The height of 255 is provisional until fitAroundLabel measures the text.
    label->setGeometry(twipsRect(leftTwips, topTwips, widthTwips, 255));
    return label;
}

QPushButton *addButton(QDialog &box, const QString &caption, int leftTwips, int topTwips, int widthTwips,
                       int heightTwips)
{
    auto *button = new QPushButton(caption, &box);
    // Buttons in a QDialog are auto-default unless told otherwise; the caller picks the default.
    button->setAutoDefault(false);
    button->setDefault(false);
    button->setGeometry(twipsRect(leftTwips, topTwips, widthTwips, heightTwips));
    return button;
}

void fitAroundLabel(QDialog &box, QLabel &label, std::initializer_list<QPushButton *> buttons)
{
    const int textHeight = label.heightForWidth(label.width());
    // At least one font line high, even without text.
    label.resize(label.width(), qMax(textHeight, label.fontMetrics().height()));

    // A label at 240 twips, 255 high, puts the buttons at 695 and the client's end at 1190.
    const int buttonTop = label.y() + label.height() + twipsToPixels(200);
    for (QPushButton *button : buttons)
        button->move(button->x(), buttonTop);

    // The client area is all a Qt window sets; the frame around it stays what it was.
    box.setFixedSize(box.width(), buttonTop + twipsToPixels(495));
}

void centreOnScreen(QWidget &window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // move() places the frame's corner, so the frame is centred, not the client area.
    const QRect frame = window.frameGeometry();
    QRect target = frame;
    target.moveCenter(screen->geometry().center());
    window.move(target.topLeft());
}

} // namespace wavepost
