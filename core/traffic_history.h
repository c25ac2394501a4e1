#pragma once

#include "core/relay_statistics.h"

#include <QList>

#include <array>

namespace wavepost {

// The frames of one minute, each way, and how many of them were dropped.
struct TrafficMinute
{
    qint64 modemFrames = 0;
    qint64 modemDropped = 0;
    qint64 serverFrames = 0;
    qint64 serverDropped = 0;

    friend bool operator==(const TrafficMinute &, const TrafficMinute &) = default;
};

// The last hour of traffic as one bucket a minute, kept in a ring so that it never grows. Each sample
// closes a bucket with what the counts moved since the sample before (the first, since zero: the history
// starts with the counts), so the owner samples once a minute; the history then covers the hour before
// anyone looks at it.
class TrafficHistory
{
public:
    static constexpr int kMinutes = 60;

    // Closes the current minute with the counts as they are now; the oldest bucket goes once there are
    // kMinutes of them.
    void sample(const RelayStatistics &now);

    // The buckets kept, oldest first: at most kMinutes.
    QList<TrafficMinute> minutes() const;

private:
    std::array<TrafficMinute, kMinutes> m_ring{};
    // Where the next bucket goes, and how many are kept.
    int m_next = 0;
    int m_size = 0;
    // The running totals at the last sample.
    TrafficMinute m_totals;
};

} // namespace wavepost
