// Frame codec speed: decoding a realistic byte stream, encoding, and the table CRC alone over the same
// bytes, so that the decoder can be judged against the cheapest loop that still looks at every byte.
#include "radio/frame_codec.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QList>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

// Every heap allocation of the process is counted (operator new and Qt's byte arrays both end in malloc
// or realloc), so a benchmark can report how many its loop made. glibc keeps its own entry points under
// __libc_* names, which the counting versions hand on to.
namespace {
std::atomic<std::uint64_t> g_allocations{0};
} // namespace

extern "C" {
void *__libc_malloc(std::size_t);
void *__libc_realloc(void *, std::size_t);
void *malloc(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void *realloc(void *p, std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
}

namespace {

using namespace wavepost;

// The traffic a modem produces: frames of 16..256 payload bytes of every value (so END and ESC turn up
// and get escaped), and now and then a few bytes of line noise between two frames.
struct Traffic
{
    QList<QByteArray> payloads;
    QByteArray stream;
    qsizetype goodFrames = 0;
};

const Traffic &traffic()
{
    static const Traffic t = [] {
        Traffic out;
        std::mt19937 random(20240611);
        std::uniform_int_distribution<int> size(16, 256);
        std::uniform_int_distribution<int> byte(0, 255);
        std::uniform_int_distribution<int> percent(0, 99);
        std::uniform_int_distribution<int> noiseLength(1, 12);
        while (out.stream.size() < 4 * 1024 * 1024) {
            QByteArray payload(size(random), Qt::Uninitialized);
            for (char &c : payload)
                c = char(byte(random));
            out.payloads.append(payload);
            out.stream += encodeFrame(payload);
            ++out.goodFrames;
            if (percent(random) < 10) {
                // Noise carries no END of its own here; the next frame's opening END closes it as a
                // short or bad frame, which the acceptance test drops.
                for (int i = noiseLength(random); i > 0; --i) {
                    const int b = byte(random);
                    out.stream.append(char(b == kEnd ? 0x55 : b));
                }
            }
        }
        return out;
    }();
    return t;
}

void reportAllocations(benchmark::State &state, std::uint64_t before, double bytes)
{
    const double allocations = double(g_allocations.load() - before);
    state.counters["allocs/MB"] = benchmark::Counter(allocations * 1e6 / bytes, benchmark::Counter::kDefaults);
}

void BM_Decode(benchmark::State &state)
{
    const Traffic &t = traffic();
    qsizetype accepted = 0;
    FrameDecoder decoder([&accepted](const FrameDecoder &d) {
        if (serialAccepts(d))
            ++accepted;
    });
    decoder.feed(t.stream); // warm: buffers reach their working size once
    accepted = 0;
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        decoder.feed(t.stream);
        benchmark::ClobberMemory();
    }
    reportAllocations(state, before, double(t.stream.size()) * double(state.iterations()));
    if (accepted != t.goodFrames * qsizetype(state.iterations()))
        state.SkipWithError("decoder lost or invented frames");
    state.SetBytesProcessed(int64_t(state.iterations()) * t.stream.size());
    state.counters["frames/s"] =
        benchmark::Counter(double(t.goodFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State &state)
{
    const Traffic &t = traffic();
    qsizetype payloadBytes = 0;
    for (const QByteArray &p : t.payloads)
        payloadBytes += p.size();
    const std::uint64_t before = g_allocations.load();
    for (auto _ : state) {
        for (const QByteArray &p : t.payloads) {
            QByteArray frame = encodeFrame(p);
            benchmark::DoNotOptimize(frame.constData());
        }
    }
    const double allocations = double(g_allocations.load() - before);
    state.counters["allocs/frame"] = allocations / (double(t.payloads.size()) * double(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * payloadBytes);
    state.counters["frames/s"] = benchmark::Counter(double(t.payloads.size()) * double(state.iterations()),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

// The floor: one table lookup per byte of the same stream, nothing else.
void BM_CrcOnly(benchmark::State &state)
{
    const Traffic &t = traffic();
    const auto *bytes = reinterpret_cast<const quint8 *>(t.stream.constData());
    const qsizetype n = t.stream.size();
    for (auto _ : state) {
        qint32 crc = kCrcInitial;
        for (qsizetype i = 0; i < n; ++i)
            crc = crcUpdate(crc, bytes[i]);
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_CrcOnly)->Unit(benchmark::kMillisecond);

// Keeps each run's figures (the median when repeated) so that the decoder can be set against the
// CRC-only loop at the end, and prints them as rows for bench/run's table.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter()
        : ConsoleReporter(OO_Tabular)
    {
    }

    std::map<std::string, std::map<std::string, double>> figures;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            auto &f = figures[run.run_name.function_name];
            // A median replaces the single runs it summarises.
            if (run.run_type == Run::RT_Aggregate || !f.count("median")) {
                for (const auto &[name, counter] : run.counters)
                    f[name] = counter.value;
                if (run.run_type == Run::RT_Aggregate)
                    f["median"] = 1;
            }
        }
    }

    double value(const std::string &benchmark, const std::string &counter) const
    {
        const auto b = figures.find(benchmark);
        if (b == figures.end())
            return -1;
        const auto c = b->second.find(counter);
        return c == b->second.end() ? -1 : c->second;
    }
};

void row(const char *measure, const std::string &value, const std::string &ratio, const char *goal, const char *met)
{
    std::printf("ROW|codec|%s|%s|-|%s|%s|%s\n", measure, value.c_str(), ratio.c_str(), goal, met);
}

std::string number(double v, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter; // plain text: its output goes into logs
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double decode = reporter.value("BM_Decode", "bytes_per_second");
    const double crc = reporter.value("BM_CrcOnly", "bytes_per_second");
    const double encode = reporter.value("BM_Encode", "bytes_per_second");
    if (decode > 0 && crc > 0) {
        const double ratio = decode / crc;
        std::printf("decoder / CRC-only loop: %.3f (goal >= 0.4)\n", ratio);
        row("decode (MB/s; frames/s)",
            number(decode / 1e6, 1) + "; " + number(reporter.value("BM_Decode", "frames/s"), 0),
            number(ratio, 2) + " of CRC-only", ">= 0.4 of CRC-only", ratio >= 0.4 ? "yes" : "NO");
        const double allocations = reporter.value("BM_Decode", "allocs/MB");
        row("decode, allocations per MB decoded", number(allocations, 1), "-", "none per byte",
            allocations < 1 ? "yes" : "NO");
        row("CRC-only loop over the same bytes (MB/s)", number(crc / 1e6, 1), "1.00", "-", "-");
    }
    if (encode > 0) {
        row("encode (payload MB/s; frames/s)",
            number(encode / 1e6, 1) + "; " + number(reporter.value("BM_Encode", "frames/s"), 0),
            crc > 0 ? number(encode / crc, 2) + " of CRC-only" : "-", "-", "-");
    }
    return 0;
}
