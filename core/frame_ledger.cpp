/*
 * Tracks each data frame from hand-over to its fate by the offset where it ends in the stream of
 * bytes handed over. Handing over pushes an end, a refusal takes the newest back, and settle()
 * trims the queue from both sides: lost frames from the back, sent ones from the front.
 */
#include "core/frame_ledger.h"

namespace wavepost {

FrameLedger::FrameLedger(int reasonCount)
    : m_byReason(size_t(qMax(reasonCount, 1)), 0)
{
}

void FrameLedger::countDropped(int reason)
{
    ++m_dropped;
    ++m_byReason.at(size_t(reason));
}

qint64 FrameLedger::dropped(int reason) const
{
    return m_byReason.at(size_t(reason));
}

void FrameLedger::countRelayed(qint64 bytes)
{
    ++m_relayed;
    m_handed += qMax<qint64>(bytes, 0);
    m_inFlightEnds.push_back(m_handed);
}

void FrameLedger::refused(qint64 bytes, int reason)
{
    m_handed -= qMax<qint64>(bytes, 0);
    // If 20 bytes followed 100, the end is 120 and m_handed is now back at 100: a last end above
    // 100 is this frame, otherwise settle() has already dropped it.
    if (m_inFlightEnds.empty() || m_inFlightEnds.back() <= m_handed)
        return;
    m_inFlightEnds.pop_back();
    --m_relayed;
    ++m_dropped;
    ++m_byReason.at(size_t(reason));
}

qint64 FrameLedger::settle(qint64 discardedTotal, qint64 queued, int reason)
{
    qint64 lost = 0;
    const qint64 newlyDiscarded = discardedTotal - m_discarded;
    if (newlyDiscarded > 0) {
        m_discarded = discardedTotal;
        // Every frame that ends after the first discarded byte lost some of its bytes.
        const qint64 firstDiscarded = m_handed - newlyDiscarded;
        // With 150 bytes handed over and 40 newly discarded, ends above 110 go: ends 120 and 150
        // are lost, 100 stays.
        while (!m_inFlightEnds.empty() && m_inFlightEnds.back() > firstDiscarded) {
            m_inFlightEnds.pop_back();
            ++lost;
        }
        m_relayed -= lost;
        m_dropped += lost;
        m_byReason.at(size_t(reason)) += lost;
    }
    // What is neither queued nor discarded has left.
    const qint64 left = m_handed - qMax<qint64>(queued, 0);
    while (!m_inFlightEnds.empty() && m_inFlightEnds.front() <= left)
        m_inFlightEnds.pop_front();
    return lost;
}

} // namespace wavepost
