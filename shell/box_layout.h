#pragma once

#include <initializer_list>

#include <QString>

class QDialog;
class QLabel;
class QPushButton;
class QWidget;

namespace wavepost {

// Gives a dialog the fixed, button-less frame of the program's small windows (no minimise or maximise
// button) and its client size in twips.
void setUpFixedDialog(QDialog &box, int widthTwips, int heightTwips);

// A word-wrapping, centred plain-text label at the given place and width in twips. Plain text keeps
// messages such as "<ERROR> ..." from being read as markup.
QLabel *addMessageLabel(QDialog &box, int leftTwips, int topTwips, int widthTwips);

// A push button at the given place and size in twips, neither default nor auto-default.
QPushButton *addButton(QDialog &box, const QString &caption, int leftTwips, int topTwips, int widthTwips,
                       int heightTwips);

// The message boxes' shared layout rule: the label grows downward to fit its wrapped text, every button's
// top goes 200 twips under the label's bottom, and the client area ends 495 twips under that top.
void fitAroundLabel(QDialog &box, QLabel &label, std::initializer_list<QPushButton *> buttons);

// Moves a top-level window to the centre of the primary screen.
void centreOnScreen(QWidget &window);

} // namespace wavepost
