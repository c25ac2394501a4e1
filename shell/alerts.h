#pragma once

#include <QtGlobal>

class QWidget;

namespace wavepost {

// The two system sound types the program asks for.
enum class BeepSound : quint32 {
    Exclamation = 0x30,
    Asterisk = 0x40,
};

// Plays a system beep of the given type. The platform decides what each type sounds like.
void messageBeep(BeepSound sound);

// Draws the user's attention to the window once (caption and taskbar highlight), as one toggle of a
// flashing window does.
void flashWindow(QWidget *window);

// What was asked of the two functions since the last reset; counters only, so memory stays bounded.
struct AlertCounts
{
    int asterisk = 0;
    int exclamation = 0;
    int flashes = 0;
    quint32 lastSound = 0; // 0 until the first beep
};

AlertCounts alertCounts();
void resetAlertCounts();

} // namespace wavepost
