/*
 * Converts between twips and the primary screen's pixels, rounding to the nearest whole number and
 * asking for the dpi afresh on each call.
 */
#include "shell/twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace wavepost {

double screenDpi()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return dpi > 0 ? dpi : 96.0;
}

int twipsToPixels(double twips)
{
    // At 96 dpi, 4680 twips make 312 pixels.
    return int(std::lround(twips * screenDpi() / 1440.0));
}

int pixelsToTwips(double pixels)
{
    return int(std::lround(pixels * 1440.0 / screenDpi()));
}

QRect twipsRect(int left, int top, int width, int height)
{
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

} // namespace wavepost
