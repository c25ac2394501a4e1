#pragma once

#include <QTimer>

namespace wavepost {

// Restarts a timer the way the program always does: disable, set the interval, enable. The new interval
// counts from now.
inline void restartTimer(QTimer &timer, int intervalMs)
{
    timer.stop();
    timer.setInterval(intervalMs);
    timer.start();
}

} // namespace wavepost
