#pragma once

#include "config/settings.h"

#include "components/tcp_socket.h"
#include "core/drop_report.h"
#include "core/link_view.h"

#include <QByteArray>
#include <QString>

namespace wavepost {

// Reads the radio address of each good radio frame, applies the network-ID filter, logs the frame and
// forwards it unchanged to the server while the link is logged in.
class FrameFilter
{
public:
    // The settings are the owner's record, read for every frame (the network ID may change while running).
    FrameFilter(TcpSocket &socket, LinkView &view, const AppSettingsRecord &settings = AppSettings);

    // origString: the raw frame as received; stream: its decoded bytes, CRC included (at least 4).
    void parse(const QByteArray &origString, const QByteArray &stream);

    // Bytes that may wait for a server that does not read; a frame that would go past it is dropped whole.
    // What one 200 ms poll forwards waits here until the next turn of the event loop, so the bound is
    // far above a poll's worth at the highest rates (20,000 frames/s of 64 bytes: 256 KiB a poll).
    static constexpr qint64 kSendQueueLimit = 1024 * 1024;

private:
    TcpSocket &m_socket;
    LinkView &m_view;
    const AppSettingsRecord &m_settings;
    DropReport m_drops;
};

} // namespace wavepost
