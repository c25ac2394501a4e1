#pragma once

#include <QtGlobal>

#include <deque>
#include <vector>

namespace wavepost {

// The count of one direction's data frames. Once every frame that came in has been given its fate,
//
//     in() == relayed() + dropped(),   dropped() == the sum of dropped(reason) over every reason
//
// `in` is counted where a frame comes in, apart from where it goes, so that a path that forgets to count
// shows as a gap rather than vanishing from both sides.
//
// A relayed frame has only been handed to the component that sends it on (the socket, the serial port);
// while it waits there it may still be lost with its connection or port. The ledger keeps the frames in
// flight as byte offsets in the stream of everything handed to the component, control frames (the login,
// the keep-alives) included, and, told how many bytes the component has discarded so far, moves the frames
// those bytes belonged to from relayed to dropped. Discarded bytes are always the newest ones handed over
// (a close throws away what is still queued), so they are counted from the end; a control frame's bytes
// take no data frame with them.
class FrameLedger
{
public:
    explicit FrameLedger(int reasonCount);

    // A data frame came in; its fate is counted by one of the calls below.
    void countIn() { ++m_in; }
    // A frame that came in and was dropped.
    void countDropped(int reason);
    // A frame that came in and is handed, `bytes` long, to the component. Counted before the component
    // is called, since the call itself may report a loss that settles it.
    void countRelayed(qint64 bytes);
    // The frame last counted as relayed, `bytes` long, was refused by the component: dropped for `reason`.
    // Nothing changes when a settle during the call has already counted it as dropped.
    void refused(qint64 bytes, int reason);
    // `bytes` that are no data frame (the login, a keep-alive) handed to the same component, before the
    // call; controlRefused() takes them back when the component refused them.
    void countControl(qint64 bytes) { m_handed += qMax<qint64>(bytes, 0); }
    void controlRefused(qint64 bytes) { m_handed -= qMax<qint64>(bytes, 0); }
    // Brings the frames in flight up to date with the component: `discardedTotal` bytes it has thrown
    // away since it was made, `queued` bytes it still holds. Frames whose bytes were discarded (wholly or
    // in part) count as dropped for `reason`; frames no longer queued have left. Returns how many were
    // dropped now.
    qint64 settle(qint64 discardedTotal, qint64 queued, int reason);

    qint64 in() const { return m_in; }
    qint64 relayed() const { return m_relayed; }
    qint64 dropped() const { return m_dropped; }
    qint64 dropped(int reason) const;
    int reasonCount() const { return int(m_byReason.size()); }
    // Frames handed over whose fate the component has not told yet (bounded by what it may hold).
    qsizetype inFlight() const { return qsizetype(m_inFlightEnds.size()); }

private:
    qint64 m_in = 0;
    qint64 m_relayed = 0;
    qint64 m_dropped = 0;
    std::vector<qint64> m_byReason;
    // End offset of each frame in flight, in the stream of every byte ever handed over.
    std::deque<qint64> m_inFlightEnds;
    qint64 m_handed = 0;
    qint64 m_discarded = 0;
};

} // namespace wavepost
