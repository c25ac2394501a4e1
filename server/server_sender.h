#pragma once

#include "components/tcp_socket.h"
#include "core/drop_report.h"
#include "core/guard.h"
#include "core/relay_statistics.h"

#include <QByteArray>

namespace wavepost {

// Everything the relay sends to the server goes through here: the login, the keep-alives and the radio
// frames share one stream on the socket, so the modem ledger is told of every byte handed over, and only
// the radio frames among them count as frames. This is also the one place that settles that ledger.
class ServerSender
{
public:
    ServerSender(TcpSocket &socket, RelayStatistics &statistics, const LogFn &log);

    // Bytes that may wait for a server that does not read; a frame that would go past it is dropped whole.
    // What one 200 ms poll forwards waits here until the next turn of the event loop, so the bound is
    // far above a poll's worth at the highest rates (20,000 frames/s of 64 bytes: 256 KiB a poll).
    static constexpr qint64 kSendQueueLimit = 1024 * 1024;

    // A frame of the link's own (the login, a keep-alive), framed already. Throws what the socket throws.
    void sendControl(const QByteArray &frame);
    // A radio frame as it came from the modem, counted as relayed or dropped; a failure is logged under
    // `label` and the frame counted as lost with its connection.
    void sendRadioFrame(const QByteArray &rawFrame, const LogFn &log, const QString &label);
    // The connection ended: the radio frames it still held are counted as dropped. Returns how many.
    qint64 connectionEnded();

private:
    // Frames that have left the queue since the last call are forgotten, those discarded counted.
    qint64 settle();

    TcpSocket &m_socket;
    RelayStatistics &m_statistics;
    DropReport m_drops;
};

} // namespace wavepost
