#pragma once

#include "config/settings.h"

#include "components/tcp_socket.h"
#include "core/drop_report.h"
#include "core/link_view.h"
#include "core/relay_statistics.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace wavepost {

// Reads the radio address of each good radio frame, applies the network-ID filter, logs the frame and
// forwards it unchanged to the server while the server takes radio frames. Every frame it is given is
// counted in the statistics as relayed or as dropped with its reason.
class FrameFilter
{
public:
    // True while the server takes radio frames (logged in on a standing connection); may throw.
    using ServerReady = std::function<bool()>;

    // The settings are the owner's record, read for every frame (the network ID may change while running).
    FrameFilter(TcpSocket &socket, LinkView &view, RelayStatistics &statistics, ServerReady serverReady,
                const AppSettingsRecord &settings = appSettings);

    // rawFrame: the frame as received; decoded: its decoded bytes, CRC included (at least 4).
    void filterAndForward(const QByteArray &rawFrame, const QByteArray &decoded);

    // Bytes that may wait for a server that does not read; a frame that would go past it is dropped whole.
    // What one 200 ms poll forwards waits here until the next turn of the event loop, so the bound is
    // far above a poll's worth at the highest rates (20,000 frames/s of 64 bytes: 256 KiB a poll).
    static constexpr qint64 kSendQueueLimit = 1024 * 1024;

private:
    TcpSocket &m_socket;
    LinkView &m_view;
    RelayStatistics &m_statistics;
    ServerReady m_serverReady;
    const AppSettingsRecord &m_settings;
    DropReport m_drops;
};

} // namespace wavepost
