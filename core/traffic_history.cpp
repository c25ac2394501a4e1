#include "core/traffic_history.h"

namespace wavepost {
namespace {

TrafficMinute totalsOf(const RelayStatistics &statistics)
{
    return {statistics.modem.in(), statistics.modem.dropped(), statistics.server.in(), statistics.server.dropped()};
}

} // namespace

void TrafficHistory::sample(const RelayStatistics &now)
{
    const TrafficMinute totals = totalsOf(now);
    // A frame dropped in this minute may have come in during the one before: each count moves on its own.
    m_ring[m_next] = {totals.modemFrames - m_totals.modemFrames, totals.modemDropped - m_totals.modemDropped,
                      totals.serverFrames - m_totals.serverFrames, totals.serverDropped - m_totals.serverDropped};
    m_totals = totals;
    m_next = (m_next + 1) % kMinutes;
    m_size = qMin(m_size + 1, kMinutes);
}

QList<TrafficMinute> TrafficHistory::minutes() const
{
    QList<TrafficMinute> kept;
    kept.reserve(m_size);
    for (int i = 0; i < m_size; ++i)
        kept.append(m_ring[(m_next - m_size + i + kMinutes) % kMinutes]);
    return kept;
}

} // namespace wavepost
