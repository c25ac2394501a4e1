#pragma once

// The frames the relay benchmark sends: each payload carries its stream, its sequence number and the
// moment it was built, so that the receiving end can tell loss, reordering, alteration and latency.

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace wavepost::bench {

// Nanoseconds on the monotonic clock; both ends live in one process, so their readings compare.
std::int64_t nowNs();

// Payload layout: address (3 bytes), stream id (1), sequence number (4, high byte first), send time in
// nanoseconds (8, high byte first), then a pattern that depends on the sequence number and brings END
// and ESC values into play now and then.
struct BenchPayload
{
    static constexpr int kHeaderSize = 16;

    static QByteArray make(const std::uint8_t (&address)[3], std::uint8_t stream, std::uint32_t sequence,
                           int size, std::int64_t sentNs);

    // Reads a payload back; false when it is no benchmark payload or its pattern was altered.
    static bool read(const QByteArray &payload, std::uint8_t &stream, std::uint32_t &sequence,
                     std::int64_t &sentNs);
};

// p-th percentile (0..100) of the values, nearest-rank; 0 for none. Sorts the values.
double percentile(std::vector<double> &values, double p);

} // namespace wavepost::bench
