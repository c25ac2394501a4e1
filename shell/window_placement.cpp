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
    r.width = qMax<qint64>(r.width, settingKeys::WindowWidth.min);
    r.height = qMax<qint64>(r.height, settingKeys::WindowHeight.min);
    if (screenTwips) {
        r.x = qMin<qint64>(r.x, screenTwips->width() - kKeepRight);
        r.y = qMin<qint64>(r.y, screenTwips->height() - kKeepBottom);
    }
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
    guard(log, label, [&] { state = GetSettingInt(WindowState); });
    guard(log, label, [&] { r.width = GetSettingInt(WindowWidth); });
    guard(log, label, [&] { r.height = GetSettingInt(WindowHeight); });
    guard(log, label, [&] { r.x = GetSettingInt(WindowX); });
    guard(log, label, [&] { r.y = GetSettingInt(WindowY); });
    return {clampState(state), r};
}

void WindowPlacement::write(int state, const Rect &normal)
{
    using namespace settingKeys;
    WriteSetting(WindowState, QString::number(state));
    WriteSetting(WindowWidth, QString::number(normal.width));
    WriteSetting(WindowHeight, QString::number(normal.height));
    WriteSetting(WindowX, QString::number(normal.x));
    WriteSetting(WindowY, QString::number(normal.y));
}

WindowPlacement::State WindowPlacement::stateOf(Qt::WindowStates flags)
{
    if (flags & Qt::WindowMinimized)
        return Minimised;
    if (flags & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return Maximised;
    return Normal;
}

Qt::WindowStates WindowPlacement::withState(Qt::WindowStates flags, int state)
{
    flags &= ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    if (state == Minimised)
        flags |= Qt::WindowMinimized;
    else if (state == Maximised)
        flags |= Qt::WindowMaximized;
    return flags;
}

} // namespace wavepost
