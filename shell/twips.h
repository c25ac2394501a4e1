#pragma once

#include <QRect>

namespace wavepost {

// Window geometry is kept in twips (1/1440 inch). These convert to and from the primary screen's logical
// pixels: twips = pixels * 1440 / dpi, which is 15 twips per pixel at 96 dpi.
double screenDpi();
int twipsToPixels(double twips);
int pixelsToTwips(double pixels);
QRect twipsRect(int left, int top, int width, int height);

} // namespace wavepost
