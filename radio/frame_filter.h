#pragma once

#include "config/settings.h"

#include "core/link_view.h"
#include "core/relay_statistics.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace wavepost {

// Decides which good radio frames go on: reads the radio address of each, applies the network-ID filter,
// logs the frame and hands it, unchanged, to the server side, which sends it or counts why not. A frame it
// stops is counted here with its reason.
class FrameFilter
{
public:
    // Takes a frame that passed, as it came from the radio.
    using Forward = std::function<void(const QByteArray &rawFrame)>;

    // The settings are the owner's record, read for every frame (the network ID may change while running).
    FrameFilter(LinkView &view, RelayStatistics &statistics, Forward forward, const AppSettingsRecord &settings);

    // rawFrame: the frame as received; decoded: its decoded bytes, CRC included (at least 4).
    void filterAndForward(const QByteArray &rawFrame, const QByteArray &decoded);

private:
    LinkView &m_view;
    RelayStatistics &m_statistics;
    Forward m_forward;
    const AppSettingsRecord &m_settings;
};

} // namespace wavepost
