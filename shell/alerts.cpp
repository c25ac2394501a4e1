#include "shell/alerts.h"

#include <QApplication>
#include <QWidget>

namespace wavepost {
namespace {

AlertCounts &counts()
{
    static AlertCounts c;
    return c;
}

// Long enough to be seen, shorter than the warning box's 500 ms tick, so each call is one toggle.
constexpr int kFlashMs = 400;

} // namespace

void messageBeep(BeepSound sound)
{
    AlertCounts &c = counts();
    if (sound == BeepSound::Asterisk)
        ++c.asterisk;
    else
        ++c.exclamation;
    c.lastSound = quint32(sound);
    // Qt offers one system beep; the type is kept for those who look (tests, a future platform layer).
    QApplication::beep();
}

void flashWindow(QWidget *window)
{
    ++counts().flashes;
    if (window)
        QApplication::alert(window->window(), kFlashMs);
}

AlertCounts alertCounts()
{
    return counts();
}

void resetAlertCounts()
{
    counts() = AlertCounts{};
}

} // namespace wavepost
