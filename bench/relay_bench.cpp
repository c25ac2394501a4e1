// Whole-program benchmark of the relay. This one process plays the Nexora server (TCP on 127.0.0.1,
// answering the login) and the radio modem (a pseudo-terminal linked as <folder>/ports/com1), runs the
// real program offscreen between them, then socat in its place with the same traffic, and prints one
// row per figure: latency both ways, the highest frame rate held with nothing lost, a burst from the
// server, idle CPU, memory after an hour's worth of frames, and the time from start to the login.
#include "bench/bench_frames.h"
#include "bench/bench_support.h"
#include "bench/call_count.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <random>

namespace wavepost::bench {
namespace {

struct Options
{
    QString programFolder;
    QString workFolder;
    double hold = 10;
    QList<double> rates{5000, 10000, 20000, 40000};
    int payload = 60; // 60 payload bytes + 2 CRC + 2 END: a 64-byte frame (a few bytes more when escaped)
    int latencyFrames = 1000;
    double latencyRate = 100;
    int pacedFrames = 2000;  // server to modem, evenly spaced
    double pacedRate = 500;
    int burstFrames = 100000; // server to modem, all written at once
    int callFrames = 2000;    // server to modem at pacedRate, under strace
    double idle = 60;
    double hourRate = 10;         // frames per second each way in a busy hour at one radio site
    double compressedRate = 2000; // the same hour's frames sent this fast, each way
    int startupRuns = 5;
    QStringList phases{QStringLiteral("latency"), QStringLiteral("paced"), QStringLiteral("rates"),
                       QStringLiteral("burst"),   QStringLiteral("calls"), QStringLiteral("idle"),
                       QStringLiteral("memory"),  QStringLiteral("starts"), QStringLiteral("socat")};
    bool has(const char *phase) const { return phases.contains(QLatin1String(phase)); }
};

enum class Direction { ServerToModem, ModemToServer };

// What the relay may grow by during the burst. What it holds by design is bounded (64 KiB of socket read
// buffer, the serial queue's two seconds of line time, at most 1 MiB queued or held for the modem); the
// burst itself is over 6 MiB, so a relay that kept it would cross this line.
constexpr qint64 kBurstGrowthLimitKiB = 4096;

const char *directionName(Direction d)
{
    return d == Direction::ServerToModem ? "server->modem" : "modem->server";
}

// One paced flow of numbered frames from one end to the other.
struct StreamPlan
{
    Direction direction = Direction::ServerToModem;
    double rate = 100;  // frames per second
    int count = 100;
    int minPayload = 60;
    int maxPayload = 60; // sizes spread between min and max by sequence number
    bool jitter = false; // random gaps around 1/rate, so that sends fall at every phase of a poll
    double drainLimit = 1.0; // seconds after the last scheduled send by which every frame must be in
};

struct StreamResult
{
    StreamPlan plan;
    int received = 0;
    int lost = 0;
    int disorder = 0;
    int corrupt = 0;
    double completion = 0; // seconds from the last scheduled send to the last frame's arrival
    double p50 = 0, p99 = 0, max = 0; // latency, ms
    bool held = false;
    double relayCpu = 0; // seconds of CPU the relay used while the flows ran
    double seconds = 0;  // from the start of the flows to the last frame's arrival
    qint64 rssBeforeKiB = -1, rssPeakKiB = -1; // the relay's VmRSS before the flows and the highest seen
};

// One relay between a server end and a modem end of its own, and the id of its next stream.
struct Session : RelayRig
{
    using RelayRig::RelayRig;
    std::uint8_t nextStream = 1;
};

// Runs the event loop until done() holds or the time is up; done() is checked every millisecond.
bool spin(double seconds, const std::function<bool()> &done)
{
    const std::int64_t end = nowNs() + std::int64_t(seconds * 1e9);
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    bool ok = false;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done && done()) {
            ok = true;
            loop.quit();
        } else if (nowNs() >= end) {
            loop.quit();
        }
    });
    tick.start();
    loop.exec();
    return ok;
}

std::vector<StreamResult> runStreams(Session &s, const std::vector<StreamPlan> &plans,
                                     const std::function<void(double)> &onProgress = {})
{
    struct Flow
    {
        StreamPlan plan;
        std::uint8_t id = 0;
        std::vector<std::int64_t> schedule; // ns, relative to the start
        int sent = 0;
        std::uint32_t expected = 0;
        std::int64_t lastArrival = 0;
        std::vector<double> latencies;
        StreamResult result;
    };
    std::vector<Flow> flows(plans.size());
    std::mt19937 random(7);
    for (std::size_t i = 0; i < plans.size(); ++i) {
        Flow &f = flows[i];
        f.plan = plans[i];
        f.result.plan = plans[i];
        f.id = s.nextStream++;
        f.schedule.resize(std::size_t(f.plan.count));
        std::uniform_real_distribution<double> gap(0.5, 1.5);
        double t = 0;
        for (int k = 0; k < f.plan.count; ++k) {
            f.schedule[std::size_t(k)] = std::int64_t(t * 1e9);
            t += (f.plan.jitter ? gap(random) : 1.0) / f.plan.rate;
        }
        f.latencies.reserve(std::size_t(f.plan.count));
    }

    const auto receiver = [&flows](Direction d) {
        return [&flows, d](const QByteArray &payload, std::int64_t receivedNs) {
            std::uint8_t id = 0;
            std::uint32_t sequence = 0;
            std::int64_t sentNs = 0;
            const bool ok = BenchPayload::read(payload, id, sequence, sentNs);
            for (Flow &f : flows) {
                if (f.plan.direction != d || (ok && f.id != id))
                    continue;
                if (!ok) {
                    ++f.result.corrupt;
                    return;
                }
                if (sequence < f.expected)
                    ++f.result.disorder;
                else
                    f.expected = sequence + 1;
                ++f.result.received;
                f.latencies.push_back(double(receivedNs - sentNs) / 1e6);
                f.lastArrival = receivedNs;
                return;
            }
            // A frame of an earlier flow, late: not counted here.
        };
    };
    s.modem.onData = receiver(Direction::ServerToModem);
    s.server.onData = receiver(Direction::ModemToServer);

    const double cpuBefore = s.relay.cpuSecondsFromSchedstat();
    const qint64 rssBefore = s.relay.statusKiB("VmRSS");
    qint64 rssPeak = rssBefore;
    std::int64_t nextRssSample = 0;
    const std::int64_t start = nowNs();
    std::int64_t totalFrames = 0;
    for (const Flow &f : flows)
        totalFrames += f.plan.count;
    // Beyond the drain limit the flow waits on while frames still come in (a second without one ends
    // it, a minute at most), so that frames that are only late are not counted as lost.
    std::int64_t deadline = start;
    for (const Flow &f : flows) {
        const std::int64_t last = f.schedule.empty() ? 0 : f.schedule.back();
        deadline = std::max(deadline, start + last + std::int64_t(f.plan.drainLimit * 1e9));
    }
    const std::int64_t hardDeadline = deadline + std::int64_t(60e9);
    const auto lastArrival = [&flows] {
        std::int64_t t = 0;
        for (const Flow &f : flows)
            t = std::max(t, f.lastArrival);
        return t;
    };

    spin(1e9, [&] {
        const std::int64_t now = nowNs();
        if (now >= nextRssSample) {
            rssPeak = std::max(rssPeak, s.relay.statusKiB("VmRSS"));
            nextRssSample = now + 10'000'000;
        }
        std::int64_t sentFrames = 0;
        bool allIn = true;
        for (Flow &f : flows) {
            QByteArray batch;
            std::uint8_t address[3] = {std::uint8_t(f.plan.direction == Direction::ServerToModem ? 9 : 1),
                                       std::uint8_t(f.plan.direction == Direction::ServerToModem ? 8 : 2), 0};
            while (f.sent < f.plan.count && start + f.schedule[std::size_t(f.sent)] <= now) {
                // Radio addresses in turn, as a site's traffic has them: log lines in view differ, as
                // they would, rather than repeat one text.
                address[2] = std::uint8_t(f.sent);
                const int span = f.plan.maxPayload - f.plan.minPayload + 1;
                const int size = f.plan.minPayload + int((std::uint32_t(f.sent) * 37u) % std::uint32_t(span));
                batch += encodeFrame(BenchPayload::make(address, f.id, std::uint32_t(f.sent), size, nowNs()));
                ++f.sent;
            }
            if (!batch.isEmpty()) {
                if (f.plan.direction == Direction::ServerToModem)
                    s.server.send(batch);
                else
                    s.modem.send(batch);
            }
            sentFrames += f.sent;
            allIn = allIn && f.result.received >= f.plan.count;
        }
        if (onProgress)
            onProgress(double(sentFrames) / double(std::max<std::int64_t>(totalFrames, 1)));
        if (allIn || now >= hardDeadline)
            return true;
        return now >= deadline && now - std::max(lastArrival(), deadline) >= std::int64_t(1e9);
    });

    const double cpu = s.relay.cpuSecondsFromSchedstat() - cpuBefore;
    std::vector<StreamResult> results;
    rssPeak = std::max(rssPeak, s.relay.statusKiB("VmRSS"));
    for (Flow &f : flows) {
        f.result.relayCpu = cpu;
        f.result.rssBeforeKiB = rssBefore;
        f.result.rssPeakKiB = rssPeak;
        StreamResult &r = f.result;
        r.seconds = r.received > 0 ? double(f.lastArrival - start) / 1e9 : 0;
        r.lost = f.plan.count - r.received;
        const std::int64_t lastScheduled = start + (f.schedule.empty() ? 0 : f.schedule.back());
        r.completion = r.received > 0 ? double(f.lastArrival - lastScheduled) / 1e9 : 0;
        r.p50 = percentile(f.latencies, 50);
        r.p99 = percentile(f.latencies, 99);
        r.max = f.latencies.empty() ? 0 : f.latencies.back();
        r.held = r.lost == 0 && r.disorder == 0 && r.corrupt == 0 && r.completion <= f.plan.drainLimit;
        results.push_back(r);
    }
    s.modem.onData = nullptr;
    s.server.onData = nullptr;
    // Let stragglers of a failed flow pass before the next flow starts.
    spin(0.3, {});
    return results;
}

StreamResult runStream(Session &s, const StreamPlan &plan)
{
    return runStreams(s, {plan}).front();
}

void reportStream(const char *what, const StreamResult &r)
{
    progress("  %-14s %-14s %7.0f/s x %6d: %s  got %d lost %d disorder %d corrupt %d, done %+.3f s after the "
             "last send, latency p50 %.2f p99 %.2f max %.2f ms, relay CPU %.2f s (%.1f us/frame)",
             what, directionName(r.plan.direction), r.plan.rate, r.plan.count, r.held ? "held  " : "FAILED",
             r.received, r.lost, r.disorder, r.corrupt, r.completion, r.p50, r.p99, r.max, r.relayCpu,
             r.plan.count > 0 ? r.relayCpu * 1e6 / r.plan.count : 0.0);
}

// The figures of one relay.
struct RelayFigures
{
    std::map<Direction, StreamResult> latency;
    std::map<Direction, std::optional<double>> highestHeld; // empty: not even the lowest rate held
    std::map<Direction, bool> topHeld;
    std::map<Direction, StreamResult> atGoal; // the 10,000 frames/s step
    std::optional<StreamResult> paced;         // server to modem, evenly spaced
    std::optional<StreamResult> burst;         // server to modem, all at once
    // System calls while server frames came, and while as long passed with none.
    std::optional<CallCounts> callsWithFrames, callsIdle;
    int callFrames = 0;
};

// Starts the relay and waits until traffic can flow: for the program, its login; for socat, its
// connection. Returns the time from start to that moment in ms, or a negative number on failure.
double startRelay(Session &s)
{
    const int loginsBefore = s.server.logins();
    if (!s.relay.start(s.server.port())) {
        progress("cannot start %s", qPrintable(s.relay.name()));
        return -1;
    }
    if (s.relay.name() == QLatin1String("wavepost")) {
        if (!spin(15, [&] { return s.server.logins() > loginsBefore; })) {
            progress("wavepost did not log in within 15 s; see %s", qPrintable(s.relay.logPath()));
            return -1;
        }
        return double(s.server.lastLoginNs() - s.relay.startedNs()) / 1e6;
    }
    if (!spin(10, [&] { return s.server.connected(); })) {
        progress("socat did not connect; see %s", qPrintable(s.relay.logPath()));
        return -1;
    }
    return double(nowNs() - s.relay.startedNs()) / 1e6;
}

// A few frames each way, unrecorded: the path stands and every buffer has its working size.
bool warmUp(Session &s)
{
    for (Direction d : {Direction::ServerToModem, Direction::ModemToServer}) {
        StreamPlan plan;
        plan.direction = d;
        plan.rate = 200;
        plan.count = 40;
        plan.drainLimit = 2;
        const StreamResult r = runStream(s, plan);
        if (r.received < plan.count) {
            reportStream("warm-up", r);
            return false;
        }
    }
    return true;
}

void measureTraffic(Session &s, const Options &o, RelayFigures &figures)
{
    for (Direction d : {Direction::ServerToModem, Direction::ModemToServer}) {
        if (!o.has("latency"))
            break;
        StreamPlan plan;
        plan.direction = d;
        plan.rate = o.latencyRate;
        plan.count = o.latencyFrames;
        plan.minPayload = plan.maxPayload = o.payload;
        plan.jitter = true;
        plan.drainLimit = 1.0;
        const StreamResult r = runStream(s, plan);
        reportStream("latency", r);
        figures.latency[d] = r;
    }
    if (o.has("paced")) {
        StreamPlan plan;
        plan.direction = Direction::ServerToModem;
        plan.rate = o.pacedRate;
        plan.count = o.pacedFrames;
        plan.minPayload = plan.maxPayload = o.payload;
        plan.drainLimit = 1.0;
        figures.paced = runStream(s, plan);
        reportStream("paced", *figures.paced);
    }
    for (Direction d : {Direction::ServerToModem, Direction::ModemToServer}) {
        if (!o.has("rates"))
            break;
        figures.topHeld[d] = false;
        for (double rate : o.rates) {
            StreamPlan plan;
            plan.direction = d;
            plan.rate = rate;
            plan.count = int(std::lround(rate * o.hold));
            plan.minPayload = plan.maxPayload = o.payload;
            // The serial side is read every 200 ms by design; that much more is allowed that way.
            plan.drainLimit = d == Direction::ServerToModem ? 0.5 : 0.7;
            const StreamResult r = runStream(s, plan);
            reportStream("rate", r);
            if (rate == 10000)
                figures.atGoal[d] = r;
            if (!r.held)
                break;
            figures.highestHeld[d] = rate;
            figures.topHeld[d] = rate == o.rates.back();
        }
    }
    if (o.has("burst")) {
        // Every frame built and handed to the server's socket in one go: the server writes as fast as
        // TCP takes it, and the relay's own bounds (socket read buffer, serial queue) hold it back.
        StreamPlan plan;
        plan.direction = Direction::ServerToModem;
        plan.rate = 1e12;
        plan.count = o.burstFrames;
        plan.minPayload = plan.maxPayload = o.payload;
        plan.drainLimit = 60;
        figures.burst = runStream(s, plan);
        reportStream("burst", *figures.burst);
        progress("  burst: %.2f s to the last frame, VmRSS %lld KiB before, %lld KiB at most", figures.burst->seconds,
                 figures.burst->rssBeforeKiB, figures.burst->rssPeakKiB);
    }
    if (o.has("calls")) {
        // What one server frame costs in system calls and event-loop turns: strace counts the relay while
        // frames come evenly spaced, then for as long with none; the difference is the frames' share.
        // strace slows every call, so no latency is taken from this run.
        StreamPlan plan;
        plan.direction = Direction::ServerToModem;
        plan.rate = o.pacedRate;
        plan.count = o.callFrames;
        plan.minPayload = plan.maxPayload = o.payload;
        plan.drainLimit = 2;
        QString error;
        StreamResult r;
        std::int64_t ns = 0;
        const QString summary = QDir(s.folder).filePath(QStringLiteral("strace-%1.txt"));
        figures.callsWithFrames = countCalls(s.relay.pid(), summary.arg(QStringLiteral("frames")), [&] {
            const std::int64_t t0 = nowNs();
            r = runStream(s, plan);
            ns = nowNs() - t0;
        }, error);
        if (figures.callsWithFrames)
            figures.callsIdle = countCalls(s.relay.pid(), summary.arg(QStringLiteral("idle")),
                                           [&] { spin(double(ns) / 1e9, {}); }, error);
        figures.callFrames = r.received;
        if (!figures.callsIdle)
            progress("  calls: not counted: %s", qPrintable(error));
        else
            progress("  calls: %d frames in %.2f s: %lld calls, %lld waits; as long idle: %lld calls, %lld waits",
                     r.received, double(ns) / 1e9, figures.callsWithFrames->calls, figures.callsWithFrames->waits,
                     figures.callsIdle->calls, figures.callsIdle->waits);
    }
}

struct ProgramFigures
{
    std::vector<double> startupMs;
    double idleCpuStat = -1;      // seconds over the idle period
    double idleCpuSchedstat = -1; // the same, nanosecond counters
    double idleSeconds = 0;
    int idleKeepalives = 0;
    qint64 rssAfterLoginKiB = -1;
    std::vector<qint64> rssKiB; // at 10 %, 20 %, ... 100 % of the hour's frames
    qint64 peakKiB = -1;
    std::vector<StreamResult> hour;
};

double median(std::vector<double> v)
{
    return percentile(v, 50);
}

QString fmt(double v, int decimals = 1)
{
    return QString::number(v, 'f', decimals);
}

QString ratioText(double a, double b)
{
    return b > 0 ? QString::number(a / b, 'f', 2) : QStringLiteral("-");
}

void row(const QString &group, const QString &measure, const QString &wavepost, const QString &socat,
         const QString &ratio, const QString &goal, const QString &met)
{
    std::printf("ROW|%s|%s|%s|%s|%s|%s|%s\n", qPrintable(group), qPrintable(measure), qPrintable(wavepost),
                qPrintable(socat), qPrintable(ratio), qPrintable(goal), qPrintable(met));
}

QString yesNo(bool ok)
{
    return ok ? QStringLiteral("yes") : QStringLiteral("NO");
}

QString heldText(const RelayFigures &f, Direction d)
{
    const auto it = f.highestHeld.find(d);
    if (it == f.highestHeld.end() || !it->second)
        return QStringLiteral("none");
    return QString::number(*it->second, 'f', 0) + (f.topHeld.at(d) ? QStringLiteral("+") : QString());
}

double heldValue(const RelayFigures &f, Direction d)
{
    const auto it = f.highestHeld.find(d);
    return it == f.highestHeld.end() || !it->second ? 0 : *it->second;
}

int run(const Options &o)
{
    RelayFigures wp;
    RelayFigures sc;
    ProgramFigures pf;
    bool complete = true;

    // 1. The program: start, idle, latency, rates.
    if (o.has("latency") || o.has("paced") || o.has("rates") || o.has("burst") || o.has("calls") || o.has("idle")) {
        progress("wavepost: start, idle %.0f s, latency, rates", o.idle);
        Session s(RelayProcess::Kind::Wavepost, o.programFolder, QDir(o.workFolder).filePath(QStringLiteral("wavepost")));
        const QString password = QStringLiteral("bench-secret");
        if (const QString error = s.setUp(password); !error.isEmpty()) {
            progress("%s", qPrintable(error));
            return 1;
        }
        const double startup = startRelay(s);
        if (startup < 0 || !warmUp(s)) {
            progress("wavepost relays nothing; see %s", qPrintable(s.relay.logPath()));
            return 1;
        }
        pf.startupMs.push_back(startup);
        progress("  wavepost pid %lld, logged in %.1f ms after its start", s.relay.pid(), startup);

        // Idle: logged in, keep-alives answered, nothing else.
        if (o.has("idle")) {
        spin(1, {});
        const int keepalivesBefore = s.server.keepalives();
        const double stat0 = s.relay.cpuSecondsFromStat();
        const double sched0 = s.relay.cpuSecondsFromSchedstat();
        const std::int64_t t0 = nowNs();
        spin(o.idle, {});
        pf.idleSeconds = double(nowNs() - t0) / 1e9;
        pf.idleCpuStat = s.relay.cpuSecondsFromStat() - stat0;
        pf.idleCpuSchedstat = s.relay.cpuSecondsFromSchedstat() - sched0;
        pf.idleKeepalives = s.server.keepalives() - keepalivesBefore;
        progress("  idle %.1f s: %.3f s CPU (stat), %.4f s (schedstat), %d keep-alives", pf.idleSeconds,
                 pf.idleCpuStat, pf.idleCpuSchedstat, pf.idleKeepalives);
        }

        measureTraffic(s, o, wp);
        s.relay.stop();
    }

    // 2. The program again, fresh: memory over an hour's worth of frames, then repeated starts.
    if (o.has("memory") || o.has("starts")) {
        const int perWay = int(std::lround(o.hourRate * 3600));
        progress("wavepost: memory over %d frames each way (%.0f/s for an hour, sent at %.0f/s), %d starts",
                 perWay, o.hourRate, o.compressedRate, o.startupRuns);
        Session s(RelayProcess::Kind::Wavepost, o.programFolder, QDir(o.workFolder).filePath(QStringLiteral("wavepost-memory")));
        const QString password = QStringLiteral("bench-secret");
        if (const QString error = s.setUp(password); !error.isEmpty()) {
            progress("%s", qPrintable(error));
            return 1;
        }
        const double startup = startRelay(s);
        if (startup < 0 || !warmUp(s))
            return 1;
        pf.startupMs.push_back(startup);
        progress("  wavepost pid %lld, logged in %.1f ms after its start", s.relay.pid(), startup);
        if (o.has("memory")) {
        spin(0.5, {});
        pf.rssAfterLoginKiB = s.relay.statusKiB("VmRSS");

        std::vector<StreamPlan> plans;
        for (Direction d : {Direction::ServerToModem, Direction::ModemToServer}) {
            StreamPlan plan;
            plan.direction = d;
            plan.rate = o.compressedRate;
            plan.count = perWay;
            plan.minPayload = 16;
            plan.maxPayload = 256;
            plan.drainLimit = 2;
            plans.push_back(plan);
        }
        int nextTenth = 1;
        pf.hour = runStreams(s, plans, [&](double done) {
            while (nextTenth <= 10 && done >= nextTenth / 10.0) {
                pf.rssKiB.push_back(s.relay.statusKiB("VmRSS"));
                ++nextTenth;
            }
        });
        spin(0.5, {});
        if (!pf.rssKiB.empty())
            pf.rssKiB.back() = s.relay.statusKiB("VmRSS");
        pf.peakKiB = s.relay.statusKiB("VmHWM");
        for (const StreamResult &r : pf.hour)
            reportStream("hour", r);
        QStringList samples;
        for (qint64 k : pf.rssKiB)
            samples << QString::number(k);
        progress("  RSS after login %lld KiB; at each tenth: %s KiB; peak %lld KiB", pf.rssAfterLoginKiB,
                 qPrintable(samples.join(QLatin1Char(' '))), pf.peakKiB);
        }
        s.relay.stop();

        for (int i = 1; o.has("starts") && i < o.startupRuns; ++i) {
            const double ms = startRelay(s);
            s.relay.stop();
            if (ms < 0) {
                complete = false;
                break;
            }
            pf.startupMs.push_back(ms);
        }
        QStringList starts;
        for (double ms : pf.startupMs)
            starts << fmt(ms);
        progress("  start to login: %s ms", qPrintable(starts.join(QLatin1Char(' '))));
    }

    // 3. socat, the plainest relay, with the same traffic.
    if (o.has("socat")) {
        progress("socat: latency, rates");
        Session s(RelayProcess::Kind::Socat, o.programFolder, QDir(o.workFolder).filePath(QStringLiteral("socat")));
        if (const QString error = s.setUp(QString()); !error.isEmpty()) {
            progress("%s", qPrintable(error));
            return 1;
        }
        if (startRelay(s) < 0 || !warmUp(s)) {
            progress("socat relays nothing; see %s", qPrintable(s.relay.logPath()));
            return 1;
        }
        measureTraffic(s, o, sc);
        s.relay.stop();
    }

    // The rows; bench/run puts them into its table.
    const QString none = QStringLiteral("-");
    const bool withSocat = o.has("socat");
    const QString frameText = QStringLiteral("%1-byte frames").arg(o.payload + 4);
    const auto perFrame = [](const StreamResult &r) { return r.relayCpu * 1e6 / std::max(1, r.plan.count); };
    // Server to modem, the goals beside socat: p50 at most 1.5 times, p99 at most 3 times socat's.
    const auto latencyRows = [&](const QString &group, const QString &what, const StreamResult &w,
                                 const StreamResult *c, bool goals) {
        const bool haveSocat = withSocat && c;
        const auto met = [&](double factor, double mine, double theirs) {
            if (!w.held)
                return QStringLiteral("NO (lost)");
            if (!goals || !haveSocat)
                return none;
            return yesNo(c->held && mine <= factor * theirs);
        };
        row(group, QStringLiteral("latency p50, %1 (ms)").arg(what), fmt(w.p50, 3), haveSocat ? fmt(c->p50, 3) : none,
            haveSocat ? ratioText(w.p50, c->p50) : none, goals ? QStringLiteral("<= 1.5x socat") : none,
            met(1.5, w.p50, haveSocat ? c->p50 : 0));
        row(group, QStringLiteral("latency p99, %1 (ms)").arg(what), fmt(w.p99, 3), haveSocat ? fmt(c->p99, 3) : none,
            haveSocat ? ratioText(w.p99, c->p99) : none, goals ? QStringLiteral("<= 3x socat") : none,
            met(3, w.p99, haveSocat ? c->p99 : 0));
    };
    for (Direction d : {Direction::ServerToModem, Direction::ModemToServer}) {
        const QString group = QString::fromLatin1(directionName(d));
        const bool s2m = d == Direction::ServerToModem;
        if (o.has("latency")) {
            const StreamResult &w = wp.latency[d];
            const auto c = sc.latency.find(d);
            const QString what = QStringLiteral("%1 frames at %2/s, random gaps").arg(o.latencyFrames).arg(o.latencyRate);
            if (s2m) {
                latencyRows(group, what, w, c == sc.latency.end() ? nullptr : &c->second, true);
            } else {
                // The serial side is polled every 200 ms by design: the goal is the poll's bound.
                row(group, QStringLiteral("latency p50, %1 (ms)").arg(what), fmt(w.p50, 3),
                    withSocat && c != sc.latency.end() ? fmt(c->second.p50, 3) : none, none, none,
                    w.held ? none : QStringLiteral("NO (lost)"));
                row(group, QStringLiteral("latency p99 (ms)"), fmt(w.p99, 3),
                    withSocat && c != sc.latency.end() ? fmt(c->second.p99, 3) : none, none, QStringLiteral("<= 210"),
                    yesNo(w.held && w.p99 <= 210));
            }
        }
        if (s2m && wp.paced) {
            const QString what = QStringLiteral("%1 frames at %2/s, even gaps").arg(o.pacedFrames).arg(o.pacedRate);
            latencyRows(group, what, *wp.paced, sc.paced ? &*sc.paced : nullptr, true);
        }
        if (o.has("rates")) {
            row(group, QStringLiteral("highest rate held %1 s, nothing lost, %2 (frames/s)").arg(o.hold).arg(frameText),
                heldText(wp, d), withSocat ? heldText(sc, d) : none,
                withSocat ? ratioText(heldValue(wp, d), heldValue(sc, d)) : none, QStringLiteral(">= 20000"),
                yesNo(heldValue(wp, d) >= 20000));
            const auto w = wp.atGoal.find(d);
            const auto c = sc.atGoal.find(d);
            if (w != wp.atGoal.end()) {
                const bool haveSocat = withSocat && c != sc.atGoal.end();
                row(group, QStringLiteral("at 10000/s: latency p99 (ms)"), fmt(w->second.p99, 1),
                    haveSocat ? fmt(c->second.p99, 1) : none, haveSocat ? ratioText(w->second.p99, c->second.p99) : none,
                    none, none);
                row(group, QStringLiteral("at 10000/s: relay CPU per frame, event log on (us)"), fmt(perFrame(w->second), 1),
                    haveSocat ? fmt(perFrame(c->second), 1) : none,
                    haveSocat ? ratioText(perFrame(w->second), perFrame(c->second)) : none,
                    QStringLiteral("<= 2.5x socat"),
                    haveSocat ? yesNo(perFrame(w->second) <= 2.5 * perFrame(c->second)) : none);
            }
        }
        if (s2m && wp.burst) {
            const StreamResult &w = *wp.burst;
            const StreamResult *c = sc.burst ? &*sc.burst : nullptr;
            const bool haveSocat = withSocat && c;
            const auto whole = [](const StreamResult &r) {
                return QStringLiteral("%1 of %2").arg(r.received).arg(r.plan.count)
                       + (r.disorder || r.corrupt ? QStringLiteral(", %1 out of order, %2 altered").arg(r.disorder).arg(r.corrupt)
                                                  : QString());
            };
            const QString what = QStringLiteral("burst of %1 %2 written at once").arg(o.burstFrames).arg(frameText);
            row(group, what + QStringLiteral(": frames arrived in order, unaltered"), whole(w), haveSocat ? whole(*c) : none,
                none, QStringLiteral("all"), yesNo(w.held));
            row(group, QStringLiteral("burst: seconds to the last frame; relay CPU per frame (us)"),
                fmt(w.seconds, 2) + QStringLiteral("; ") + fmt(perFrame(w), 1),
                haveSocat ? fmt(c->seconds, 2) + QStringLiteral("; ") + fmt(perFrame(*c), 1) : none,
                haveSocat ? ratioText(w.seconds, c->seconds) : none, none, none);
            const auto growth = [](const StreamResult &r) { return r.rssPeakKiB - r.rssBeforeKiB; };
            row(group, QStringLiteral("burst: relay RSS growth, peak over before (KiB)"), QString::number(growth(w)),
                haveSocat ? QString::number(growth(*c)) : none, none,
                QStringLiteral("< %1 (bounded)").arg(kBurstGrowthLimitKiB),
                yesNo(w.rssBeforeKiB > 0 && growth(w) < kBurstGrowthLimitKiB));
        }
    }
    if (o.has("calls")) {
        const auto share = [](const RelayFigures &f, qint64 CallCounts::*what) -> std::optional<double> {
            if (!f.callsWithFrames || !f.callsIdle || f.callFrames <= 0)
                return std::nullopt;
            return double((*f.callsWithFrames).*what - (*f.callsIdle).*what) / f.callFrames;
        };
        const auto callRow = [&](const QString &measure, qint64 CallCounts::*what) {
            const auto w = share(wp, what);
            // Assigned, not chosen by ?: (GCC 12 for aarch64 warns that the payload may be read unset).
            std::optional<double> c;
            if (withSocat)
                c = share(sc, what);
            row(QStringLiteral("server->modem"), measure, w ? fmt(*w, 2) : QStringLiteral("not counted"),
                c ? fmt(*c, 2) : none, w && c ? ratioText(*w, *c) : none, none, none);
        };
        const QString what = QStringLiteral("%1 frames at %2/s under strace, less as long idle").arg(o.callFrames).arg(o.pacedRate);
        callRow(QStringLiteral("system calls per frame, %1").arg(what), &CallCounts::calls);
        callRow(QStringLiteral("event-loop turns (poll calls) per frame"), &CallCounts::waits);
    }
    if (o.has("idle")) {
        const double percent = pf.idleSeconds > 0 ? 100.0 * pf.idleCpuStat / pf.idleSeconds : -1;
        const double fine = pf.idleSeconds > 0 ? 100.0 * pf.idleCpuSchedstat / pf.idleSeconds : -1;
        row(QStringLiteral("idle"), QStringLiteral("CPU over %1 s logged in, /proc stat (s)").arg(pf.idleSeconds, 0, 'f', 0),
            fmt(pf.idleCpuStat, 2), none, none, none, none);
        // /proc stat counts in clock ticks (10 ms): over a minute it cannot tell 0.09 % from 0.11 %. The
        // scheduler's nanosecond counters can, so they decide.
        row(QStringLiteral("idle"), QStringLiteral("CPU, % of one core: schedstat (stat)"),
            fmt(fine, 3) + QStringLiteral(" (") + fmt(percent, 3) + QStringLiteral(")"), none, none,
            QStringLiteral("<= 0.1"), yesNo(fine >= 0 && fine <= 0.1));
    }
    if (o.has("memory")) {
        bool hourOk = !pf.hour.empty();
        for (const StreamResult &r : pf.hour)
            hourOk = hourOk && r.lost == 0 && r.corrupt == 0;
        qint64 peak = pf.peakKiB;
        for (qint64 k : pf.rssKiB)
            peak = std::max(peak, k);
        const qint64 half = pf.rssKiB.size() == 10 ? pf.rssKiB[4] : -1;
        const qint64 last = pf.rssKiB.empty() ? -1 : pf.rssKiB.back();
        const int frames = pf.hour.empty() ? 0 : pf.hour[0].plan.count;
        row(QStringLiteral("memory"),
            QStringLiteral("RSS after login / peak after %1 frames each way (MiB)").arg(frames),
            fmt(double(pf.rssAfterLoginKiB) / 1024.0) + QStringLiteral(" / ") + fmt(double(peak) / 1024.0), none, none, none,
            hourOk ? none : QStringLiteral("NO (lost)"));
        row(QStringLiteral("memory"), QStringLiteral("RSS growth over the second half (KiB)"),
            QString::number(last - half), none, none, QStringLiteral("flat (< 512)"),
            yesNo(half >= 0 && last - half < 512 && hourOk));
    }
    if (!pf.startupMs.empty()) {
        double longest = 0;
        for (double v : pf.startupMs)
            longest = std::max(longest, v);
        const double middle = median(pf.startupMs);
        row(QStringLiteral("start"),
            QStringLiteral("process start to its login at the server, median / max of %1 (ms)").arg(pf.startupMs.size()),
            fmt(middle) + QStringLiteral(" / ") + fmt(longest), none, none, QStringLiteral("< 100"), yesNo(middle < 100));
    }
    std::fflush(stdout);
    return complete ? 0 : 1;
}

} // namespace
} // namespace wavepost::bench

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    using namespace wavepost::bench;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Relay benchmark: plays the Nexora server and the radio modem around build/bin/wavepost and around "
        "socat, and prints ROW|group|measure|wavepost|socat|ratio|goal|met lines."));
    parser.addHelpOption();
    const QCommandLineOption programOpt(QStringLiteral("program"), QStringLiteral("Folder of wavepost and libsealbox32.so."),
                                        QStringLiteral("folder"));
    const QCommandLineOption workOpt(QStringLiteral("work"), QStringLiteral("Folder for the installations (default: a temporary one)."),
                                     QStringLiteral("folder"));
    const QCommandLineOption holdOpt(QStringLiteral("hold"), QStringLiteral("Seconds each rate is held (default 10)."),
                                     QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption ratesOpt(QStringLiteral("rates"), QStringLiteral("Frame rates to try, ascending (default 5000,10000,20000,40000)."),
                                      QStringLiteral("list"), QStringLiteral("5000,10000,20000,40000"));
    const QCommandLineOption idleOpt(QStringLiteral("idle"), QStringLiteral("Seconds of idle measurement (default 60)."),
                                     QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption latencyOpt(QStringLiteral("latency-frames"), QStringLiteral("Frames per latency measurement (default 1000, at 100/s)."),
                                        QStringLiteral("n"), QStringLiteral("1000"));
    const QCommandLineOption hourOpt(QStringLiteral("hour-rate"), QStringLiteral("Frames per second each way in the hour of the memory test (default 10)."),
                                     QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption startsOpt(QStringLiteral("starts"), QStringLiteral("Program starts timed (default 5)."),
                                       QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption phasesOpt(QStringLiteral("phases"),
                                       QStringLiteral("What to run (default latency,paced,rates,burst,calls,idle,memory,starts,socat)."),
                                       QStringLiteral("list"), QStringLiteral("latency,paced,rates,burst,calls,idle,memory,starts,socat"));
    const QCommandLineOption pacedOpt(QStringLiteral("paced-frames"),
                                      QStringLiteral("Frames of the evenly spaced server-to-modem measurement (default 2000, at 500/s)."),
                                      QStringLiteral("n"), QStringLiteral("2000"));
    const QCommandLineOption callsOpt(QStringLiteral("call-frames"),
                                      QStringLiteral("Server frames sent under strace to count system calls (default 2000, at the paced rate)."),
                                      QStringLiteral("n"), QStringLiteral("2000"));
    const QCommandLineOption burstOpt(QStringLiteral("burst-frames"),
                                      QStringLiteral("Frames of the server's burst, written at once (default 100000)."),
                                      QStringLiteral("n"), QStringLiteral("100000"));
    parser.addOptions({programOpt, workOpt, holdOpt, ratesOpt, idleOpt, latencyOpt, pacedOpt, burstOpt, callsOpt, hourOpt,
                       startsOpt, phasesOpt});
    parser.process(app);

    Options o;
    o.programFolder = QDir(parser.value(programOpt)).absolutePath();
    if (o.programFolder.isEmpty() || !QFileInfo::exists(QDir(o.programFolder).filePath(QStringLiteral("wavepost")))) {
        std::fprintf(stderr, "relay_bench: --program must name the folder holding wavepost\n");
        return 2;
    }
    o.hold = parser.value(holdOpt).toDouble();
    o.rates.clear();
    for (const QString &r : parser.value(ratesOpt).split(QLatin1Char(','), Qt::SkipEmptyParts))
        o.rates << r.toDouble();
    o.idle = parser.value(idleOpt).toDouble();
    o.latencyFrames = parser.value(latencyOpt).toInt();
    o.pacedFrames = parser.value(pacedOpt).toInt();
    o.burstFrames = parser.value(burstOpt).toInt();
    o.callFrames = parser.value(callsOpt).toInt();
    o.hourRate = parser.value(hourOpt).toDouble();
    o.startupRuns = std::max(1, parser.value(startsOpt).toInt());
    o.phases = parser.value(phasesOpt).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (o.hold <= 0 || o.rates.isEmpty() || o.idle <= 0 || o.latencyFrames <= 0 || o.pacedFrames <= 0
        || o.burstFrames <= 0 || o.hourRate <= 0) {
        std::fprintf(stderr, "relay_bench: bad option value\n");
        return 2;
    }

    QTemporaryDir temporary;
    o.workFolder = workFolder(parser.value(workOpt), temporary);
    return run(o);
}
