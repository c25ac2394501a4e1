#pragma once

#include "core/guard.h"

#include <QSize>
#include <Qt>
#include <QtGlobal>

#include <optional>

namespace wavepost {

// The main window's place, size and state as the settings file keeps them ([Window]), in twips, and the
// rules that keep a stored place on the screen.
class WindowPlacement
{
public:
    // Window states as stored in [Window] State.
    enum State { Normal = 0, Minimised = 1, Maximised = 2 };

    // The normal (not minimised, not maximised) window's outer rectangle. 64-bit, so that any 32-bit
    // values from a hand-edited file are clamped without overflow.
    struct Rect
    {
        qint64 x = 0;
        qint64 y = 0;
        qint64 width = 0;
        qint64 height = 0;
        bool operator==(const Rect &) const = default;
    };

    // A stored state outside 0..2 reads as normal.
    static State clampState(qint64 stored);
    // The size at least the smallest allowed; the top-left corner at least 480 twips inside the screen's
    // right edge and 750 inside its bottom edge (when the screen is known); the window's right edge at
    // least 480 twips right of the screen's left edge and its bottom edge 480 below its top.
    static Rect clamp(Rect stored, std::optional<QSize> screenTwips);

    // Reads the stored state and rectangle, each key a step of its own under `label`: one that fails
    // keeps its default.
    static std::pair<State, Rect> read(const LogFn &log, const QString &label);
    // Writes the state and the normal rectangle.
    static void write(int state, const Rect &normal);

    // A window's state flags as a stored state (full screen counts as maximised), and the flags with a
    // stored state put in place of the old one.
    static State stateOf(Qt::WindowStates flags);
    static Qt::WindowStates withState(Qt::WindowStates flags, int state);
};

} // namespace wavepost
