/*
 * Builds the benchmark's payloads and checks them on their return. The writer and the reader rely
 * on the same byte offsets and the same pattern function, so neither can change its layout alone.
 * The percentile helper stands apart and works on samples the caller has collected.
 */
#include "bench/bench_frames.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace wavepost::bench {

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

char patternByte(std::uint32_t sequence, int i)
{
    // Unsigned arithmetic wraps, so large sequence numbers stay well defined, and only the low
    // byte is kept. Sequence 2 at index 16 gives 62 + 112 = 174.
    return char((sequence * 31u + std::uint32_t(i) * 7u) & 0xFFu);
}

} // namespace

QByteArray BenchPayload::make(const std::uint8_t (&address)[3], std::uint8_t stream, std::uint32_t sequence,
                              int size, std::int64_t sentNs)
{
    // A size below the header is raised to 16, which keeps the fixed offsets in range.
    QByteArray p(std::max(size, kHeaderSize), Qt::Uninitialized);
    p[0] = char(address[0]);
    p[1] = char(address[1]);
    p[2] = char(address[2]);
    p[3] = char(stream);
    for (int i = 0; i < 4; ++i)
        p[4 + i] = char((sequence >> (24 - 8 * i)) & 0xFFu);
    for (int i = 0; i < 8; ++i)
        p[8 + i] = char((std::uint64_t(sentNs) >> (56 - 8 * i)) & 0xFFu);
    for (int i = kHeaderSize; i < p.size(); ++i)
        p[i] = patternByte(sequence, i);
    return p;
}

bool BenchPayload::read(const QByteArray &payload, std::uint8_t &stream, std::uint32_t &sequence,
                        std::int64_t &sentNs)
{
    if (payload.size() < kHeaderSize)
        return false;
    const auto *b = reinterpret_cast<const std::uint8_t *>(payload.constData());
    stream = b[3];
    sequence = 0;
    for (int i = 0; i < 4; ++i)
        sequence = (sequence << 8) | b[4 + i];
    std::uint64_t t = 0;
    for (int i = 0; i < 8; ++i)
        t = (t << 8) | b[8 + i];
    sentNs = std::int64_t(t);
    // A pattern mismatch returns false with the outputs already filled, whereas a short payload
    // leaves them untouched.
    for (int i = kHeaderSize; i < payload.size(); ++i) {
        if (payload[i] != patternByte(sequence, i))
            return false;
    }
    return true;
}

double percentile(std::vector<double> &values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Ranks count from 1: for 10 values, p = 95 gives ceil(9.5) = 10, hence index 9. Rank 0, from
    // p = 0, takes the smallest value.
    const auto rank = std::size_t(std::ceil(p / 100.0 * double(values.size())));
    return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

} // namespace wavepost::bench
