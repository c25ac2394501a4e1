/*
 * Passes outgoing frames to the server's socket while keeping the modem ledger in step with it.
 * Bytes are entered in the ledger before the socket gets them, and reported to it as refused if
 * the call throws. The queue limit binds radio frames only; control frames go out whatever is
 * waiting.
 */
#include "server/server_sender.h"

namespace wavepost {

ServerSender::ServerSender(TcpSocket &socket, RelayStatistics &statistics, const LogFn &log)
    : m_socket(socket)
    , m_statistics(statistics)
    , m_drops(log, QStringLiteral("<WARNING> Dropped %1 radio frame(s): Nexora is not taking data"))
{
}

void ServerSender::sendControl(const QByteArray &frame)
{
    // Entered before the call: a loss the call itself reports must find these bytes in the stream.
    m_statistics.modem.countControl(frame.size());
    try {
        m_socket.sendData(frame);
    } catch (...) {
        m_statistics.modem.controlRefused(frame.size());
        throw;
    }
}

void ServerSender::sendRadioFrame(const QByteArray &rawFrame, const LogFn &log, const QString &label)
{
    FrameLedger &ledger = m_statistics.modem;
    qint64 waiting = 0;
    guard(log, label, [&] {
        settle();
        waiting = m_socket.bytesToSend();
    });
    // Exactly the limit still passes: with 1,048,000 bytes waiting, 576 more are sent and 577 are
    // dropped. If the guarded reading failed, `waiting` is still 0 and the frame is tried.
    if (waiting + rawFrame.size() > kSendQueueLimit) {
        m_statistics.dropModemFrame(ModemDrop::ServerNotTaking);
        m_drops.count();
        return;
    }
    ledger.countRelayed(rawFrame.size());
    if (!guard(log, label, [&] { m_socket.sendData(rawFrame); }))
        ledger.refused(rawFrame.size(), int(ModemDrop::ConnectionEnded));
}

qint64 ServerSender::settle()
{
    return m_statistics.modem.settle(m_socket.bytesDiscarded(), m_socket.bytesToSend(),
                                     int(ModemDrop::ConnectionEnded));
}

qint64 ServerSender::connectionEnded()
{
    qint64 lost = 0;
    attempt([&] { lost = settle(); });
    return lost;
}

} // namespace wavepost
