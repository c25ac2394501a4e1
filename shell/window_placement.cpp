/*
 * Reads and writes the main window's state and rectangle in the settings, limits them to usable
 * values and maps the state to and from Qt's window flags. read() corrects the state alone and
 * returns the rectangle as stored; clamp() is a separate step, as it takes the screen size.
 * write() stores what it is given without checking it.
 */
#include "shell/window_placement.h"

#include "config/settings.h"

namespace wavepost {

namespace {

// How much of the window stays reachable on the screen, in twips.
constexpr qint64 kKeepRight = 480;
constexpr qint64 kKeepBottom = 750;
constexpr qint64 kKeepVisible = 480;

} // namespace

WindowPlacement::State WindowPlacement::clampState(qint64 stored)
{
    const auto &key = settingKeys::WindowState;
    if (stored < key.min || stored > key.max)
        return State(key.defaultInt());
    return State(stored);
}

WindowPlacement::Rect WindowPlacement::clamp(Rect r, std::optional<QSize> screenTwips)
{
    // The size comes first, because the left and top limits below are worked out from the final
    // width and height.
    r.width = qMax<qint64>(r.width, settingKeys::WindowWidth.min);
    r.height = qMax<qint64>(r.height, settingKeys::WindowHeight.min);
    if (screenTwips) {
        r.x = qMin<qint64>(r.x, screenTwips->width() - kKeepRight);
        r.y = qMin<qint64>(r.y, screenTwips->height() - kKeepBottom);
    }
    // Applied after the right and bottom limits, so it wins on a conflict. With width 9000 and x
    // -9000 the right edge is at 0, so x becomes -8520.
    if (r.x + r.width < kKeepVisible)
        r.x = kKeepVisible - r.width;
    if (r.y + r.height < kKeepVisible)
        r.y = kKeepVisible - r.height;
    return r;
}

std::pair<WindowPlacement::State, WindowPlacement::Rect> WindowPlacement::read(const LogFn &log,
                                                                               const QString &label)
{
    using namespace settingKeys;
    qint64 state = WindowState.defaultInt();
    Rect r{WindowX.defaultInt(), WindowY.defaultInt(), WindowWidth.defaultInt(), WindowHeight.defaultInt()};
    guard(log, label, [&] { state = readSettingInt(WindowState); });
    guard(log, label, [&] { r.width = readSettingInt(WindowWidth); });
    guard(log, label, [&] { r.height = readSettingInt(WindowHeight); });
    guard(log, label, [&] { r.x = readSettingInt(WindowX); });
    guard(log, label, [&] { r.y = readSettingInt(WindowY); });
    return {clampState(state), r};
}

void WindowPlacement::write(int state, const Rect &normal)
{
    using namespace settingKeys;
    writeSetting(WindowState, QString::number(state));
    writeSetting(WindowWidth, QString::number(normal.width));
    writeSetting(WindowHeight, QString::number(normal.height));
    writeSetting(WindowX, QString::number(normal.x));
    writeSetting(WindowY, QString::number(normal.y));
}

WindowPlacement::State WindowPlacement::stateOf(Qt::WindowStates flags)
{
    // Tested first: a maximised window that is minimised carries both flags and counts as
    // minimised.
    if (flags & Qt::WindowMinimized)
        return Minimised;
    if (flags & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return Maximised;
    return Normal;
}

Qt::WindowStates WindowPlacement::withState(Qt::WindowStates flags, int state)
{
    // Other flags, such as the active one, pass through; a state that is neither Minimised nor
    // Maximised leaves the window normal.
    flags &= ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    if (state == Minimised)
        flags |= Qt::WindowMinimized;
    else if (state == Maximised)
        flags |= Qt::WindowMaximized;
    return flags;
}

} // namespace wavepost
