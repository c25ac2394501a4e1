// The rules that keep a stored window place on the screen, in twips (15 per pixel at 96 dpi).
#include "shell/window_placement.h"

#include <gtest/gtest.h>

namespace wavepost {
namespace {

using Rect = WindowPlacement::Rect;

// Each case puts one stored rectangle through the clamp. No file or window is involved, so a
// failure here points at the arithmetic alone.
TEST(WindowPlacementTest, StoredPlacesAreKeptReachableOnTheScreen)
{
    const QSize screen(19200, 14400); // 1280 x 960 pixels
    struct Case
    {
        const char *name;
        Rect stored;
        // An empty value stands for a screen whose size is not known; then the right and bottom
        // limits drop out.
        std::optional<QSize> screen;
        Rect placed;
    };
    // The size grows first to at least 1000 x 500, then 480 twips must stay reachable across and
    // 480 down from the top side. The largest x is 19200 - 480 = 18720, the smallest is 480 -
    // width, so 480 - 8175 = -7695. The largest y is 13650, which leaves 750 above the bottom
    // edge; the smallest is 480 - height, so 480 - 6690 = -6210.
    const Case cases[] = {
        {"the defaults stand", {105, 105, 8175, 6690}, screen, {105, 105, 8175, 6690}},
        {"too small grows to 1000 x 500", {0, 0, 10, 499}, screen, {0, 0, 1000, 500}},
        {"past the right and bottom edges", {19000, 14000, 8175, 6690}, screen, {18720, 13650, 8175, 6690}},
        {"exactly at the right and bottom limits", {18720, 13650, 8175, 6690}, screen, {18720, 13650, 8175, 6690}},
        {"left of the screen: 480 of it stays", {-9000, 105, 8175, 6690}, screen, {-7695, 105, 8175, 6690}},
        {"above the screen", {105, -9000, 8175, 6690}, screen, {105, -6210, 8175, 6690}},
        {"the grown size counts for the left edge", {-5000, -5000, 10, 10}, screen, {-520, -20, 1000, 500}},
        {"no screen: only the left and top rules", {50000, 50000, 8175, 6690}, std::nullopt, {50000, 50000, 8175, 6690}},
        {"32-bit extremes do not overflow",
         {-2147483648LL, 2147483647LL, 2147483647LL, -2147483648LL}, screen, {-2147483167LL, 13650, 2147483647LL, 500}},
    };
    for (const Case &c : cases) {
        const Rect placed = WindowPlacement::clamp(c.stored, c.screen);
        EXPECT_EQ(placed, c.placed) << c.name << ": got " << placed.x << ", " << placed.y << ", " << placed.width
                                    << ", " << placed.height;
    }
}

TEST(WindowPlacementTest, AStateOutsideNormalMinimisedMaximisedReadsAsNormal)
{
    EXPECT_EQ(WindowPlacement::clampState(0), WindowPlacement::Normal);
    EXPECT_EQ(WindowPlacement::clampState(1), WindowPlacement::Minimised);
    EXPECT_EQ(WindowPlacement::clampState(2), WindowPlacement::Maximised);
    // One value beyond each end of the valid range 0 to 2: neither is pulled to the nearest state,
    // so 3 does not become Maximised.
    EXPECT_EQ(WindowPlacement::clampState(3), WindowPlacement::Normal);
    EXPECT_EQ(WindowPlacement::clampState(-1), WindowPlacement::Normal);
}

} // namespace
} // namespace wavepost
