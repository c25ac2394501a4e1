// Soak of the relay: the real program runs offscreen between a Nexora server and a radio modem played by
// this process, with steady traffic both ways for a set time, while the server drops the connection
// every few minutes and refuses new ones for a few seconds. Reports what was sent, relayed and lost each
// way, with losses while the link was down (radio frames are dropped while not logged in, by design)
// kept apart from losses while it was up (there must be none), the logins seen and the program's memory.
// Exits non-zero when a frame is lost while the link was up, a frame arrives altered or twice, the
// program does not log in again after a drop, or the program dies.
#include "bench/bench_frames.h"
#include "bench/bench_support.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace wavepost::bench {
namespace {

struct Options
{
    QString programFolder;
    QString workFolder;
    double minutes = 30;
    double rate = 20;       // frames per second, each way
    double dropEvery = 3;   // minutes between drops; the first comes half an interval in
    double downSeconds = 5; // how long the server refuses connections after a drop
    double margin = 1;      // seconds around a link-down period still counted as part of it
    double relogin = 60;    // seconds after a drop by which the program must have logged in again
    int payload = 60;
};

// One drop of the server: when it happened, when the listener came back, when the program logged in.
struct Outage
{
    std::int64_t dropNs = 0;
    std::int64_t restoredNs = 0;
    std::int64_t loginNs = 0; // 0: not (yet) logged in again
};

// One direction's numbered frames and what became of them.
struct Flow
{
    const char *name = "";
    std::uint8_t id = 0;
    std::uint8_t address[3] = {};
    std::vector<std::int64_t> sentNs; // by sequence number
    std::vector<std::uint8_t> seen;   // times each sequence number arrived (saturates at 255)
    int heldBack = 0;                 // server->modem only: due while no client was logged in, not sent
    int altered = 0;
    int disorder = 0;
    int duplicates = 0;
    int foreign = 0; // good payloads of no known sequence number
    std::uint32_t highest = 0;
    bool any = false;
    // Filled in by the tally.
    int relayed = 0;
    int lostDown = 0;
    int lostUp = 0;
    std::vector<std::uint32_t> lostUpSequences;

    void received(const QByteArray &payload)
    {
        std::uint8_t stream = 0;
        std::uint32_t sequence = 0;
        std::int64_t sent = 0;
        if (!BenchPayload::read(payload, stream, sequence, sent) || stream != id) {
            ++altered;
            return;
        }
        if (sequence >= seen.size()) {
            ++foreign;
            return;
        }
        if (seen[sequence] > 0)
            ++duplicates;
        else if (any && sequence < highest)
            ++disorder;
        if (seen[sequence] < 255)
            ++seen[sequence];
        if (!any || sequence > highest)
            highest = sequence;
        any = true;
    }
};

bool inOutage(std::int64_t t, const std::vector<Outage> &outages, std::int64_t marginNs)
{
    for (const Outage &o : outages) {
        const std::int64_t upAgain = o.loginNs ? o.loginNs : INT64_MAX - marginNs;
        if (t >= o.dropNs - marginNs && t <= upAgain + marginNs)
            return true;
    }
    return false;
}

void tally(Flow &f, const std::vector<Outage> &outages, std::int64_t marginNs)
{
    for (std::size_t i = 0; i < f.sentNs.size(); ++i) {
        if (f.seen[i] > 0) {
            ++f.relayed;
        } else if (inOutage(f.sentNs[i], outages, marginNs)) {
            ++f.lostDown;
        } else {
            ++f.lostUp;
            if (f.lostUpSequences.size() < 20)
                f.lostUpSequences.push_back(std::uint32_t(i));
        }
    }
}

QString mib(qint64 kib)
{
    return kib < 0 ? QStringLiteral("?") : QString::number(double(kib) / 1024.0, 'f', 1) + QStringLiteral(" MiB");
}

int run(const Options &o)
{
    RelayRig rig(RelayProcess::Kind::Wavepost, o.programFolder, QDir(o.workFolder).filePath(QStringLiteral("wavepost")));
    ServerEnd &server = rig.server;
    ModemEnd &modem = rig.modem;
    RelayProcess &relay = rig.relay;
    if (const QString error = rig.setUp(QStringLiteral("soak-password")); !error.isEmpty()) {
        progress("soak: %s", qPrintable(error));
        return 1;
    }
    if (!relay.start(server.port())) {
        progress("soak: cannot start wavepost");
        return 1;
    }

    const std::int64_t second = 1'000'000'000;
    const std::int64_t marginNs = std::int64_t(o.margin * 1e9);
    const auto frames = std::size_t(std::llround(o.minutes * 60 * o.rate));

    Flow toModem;
    toModem.name = "server->modem";
    toModem.id = 1;
    toModem.address[0] = 9, toModem.address[1] = 8, toModem.address[2] = 7;
    Flow toServer;
    toServer.name = "modem->server";
    toServer.id = 2;
    toServer.address[0] = 1, toServer.address[1] = 2, toServer.address[2] = 3;
    for (Flow *f : {&toModem, &toServer}) {
        f->sentNs.reserve(frames);
        f->seen.assign(frames, 0);
    }
    modem.onData = [&](const QByteArray &payload, std::int64_t) { toModem.received(payload); };
    server.onData = [&](const QByteArray &payload, std::int64_t) { toServer.received(payload); };

    std::vector<Outage> outages;
    qint64 rssStart = -1, rssMiddle = -1, rssEnd = -1, rssPeak = -1;
    bool died = false;
    bool noRelogin = false;
    QString failure;

    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(5);

    // Phase 1: the first login.
    const std::int64_t setupEnd = nowNs() + 15 * second;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (server.loggedIn() || !relay.running() || nowNs() >= setupEnd)
            loop.quit();
    });
    tick.start();
    loop.exec();
    tick.disconnect();
    if (!server.loggedIn()) {
        progress("soak: wavepost did not log in within 15 s; see %s", qPrintable(relay.logPath()));
        return 1;
    }
    rssStart = rssPeak = relay.statusKiB("VmRSS");
    progress("soak: logged in; %zu frames each way at %.0f/s over %.1f min, a drop every %.1f min",
             frames, o.rate, o.minutes, o.dropEvery);

    // Phase 2: traffic, drops and restores. Phase 3: a short drain, nothing sent.
    const std::int64_t start = nowNs();
    const std::int64_t end = start + std::int64_t(o.minutes * 60 * 1e9);
    const std::int64_t drainEnd = end + 5 * second;
    const std::int64_t dropEveryNs = std::int64_t(o.dropEvery * 60 * 1e9);
    // No drop later than this, so that the last one's login again is seen.
    const std::int64_t lastDropAt = end - std::int64_t(o.relogin * 1e9);
    std::int64_t nextDrop = start + dropEveryNs / 2;
    std::int64_t nextSample = start;
    std::int64_t nextReport = start + 60 * second;
    int loginsBefore = server.logins();
    std::size_t sentCount = 0;

    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const std::int64_t now = nowNs();
        if (!relay.running()) {
            died = true;
            failure = QStringLiteral("wavepost died");
            loop.quit();
            return;
        }
        // Frames due by now, both ways; the modem sends regardless of the link, the server only to a
        // logged-in client.
        QByteArray toModemBytes, toServerBytes;
        while (sentCount < frames && start + std::int64_t(double(sentCount) / o.rate * 1e9) <= now) {
            const auto seq = std::uint32_t(sentCount);
            const std::int64_t t = nowNs();
            toServer.sentNs.push_back(t);
            toServerBytes += encodeFrame(BenchPayload::make(toServer.address, toServer.id, seq, o.payload, t));
            if (server.loggedIn()) {
                toModem.sentNs.push_back(t);
                toModemBytes += encodeFrame(BenchPayload::make(toModem.address, toModem.id, seq, o.payload, t));
            } else {
                // Never sent: keep the slot so that sequence numbers stay aligned, and mark it seen.
                toModem.sentNs.push_back(t);
                toModem.seen[seq] = 1;
                ++toModem.heldBack;
            }
            ++sentCount;
        }
        if (!toServerBytes.isEmpty())
            modem.send(toServerBytes);
        if (!toModemBytes.isEmpty())
            server.send(toModemBytes);

        // Drops and restores.
        if (!outages.empty()) {
            Outage &last = outages.back();
            if (!last.restoredNs && now >= last.dropNs + std::int64_t(o.downSeconds * 1e9)) {
                if (!server.restore()) {
                    failure = QStringLiteral("the server could not listen again on its port");
                    loop.quit();
                    return;
                }
                last.restoredNs = now;
            }
            if (!last.loginNs && server.logins() > loginsBefore && server.loggedIn()) {
                last.loginNs = server.lastLoginNs();
                progress("soak: %5.1f min: logged in again %.1f s after the drop", double(now - start) / 60e9,
                         double(last.loginNs - last.dropNs) / 1e9);
            }
            if (!last.loginNs && now >= last.dropNs + std::int64_t(o.relogin * 1e9) && !noRelogin) {
                noRelogin = true;
                failure = QStringLiteral("no login again within %1 s after drop %2").arg(o.relogin).arg(outages.size());
            }
        }
        if (now >= nextDrop && now < lastDropAt && (outages.empty() || outages.back().loginNs)) {
            loginsBefore = server.logins();
            server.drop();
            outages.push_back({now, 0, 0});
            progress("soak: %5.1f min: server dropped the connection, refusing for %.0f s", double(now - start) / 60e9,
                     o.downSeconds);
            nextDrop += dropEveryNs;
        }
        if (now >= nextSample) {
            rssEnd = relay.statusKiB("VmRSS");
            rssPeak = std::max(rssPeak, rssEnd);
            if (rssMiddle < 0 && now - start >= (end - start) / 2)
                rssMiddle = rssEnd;
            nextSample += second;
        }
        if (now >= nextReport && now < end) {
            progress("soak: %5.1f min: sent %zu each way, logins %d, VmRSS %lld KiB", double(now - start) / 60e9,
                     sentCount, server.logins(), rssEnd);
            nextReport += 60 * second;
        }
        if (now >= end) {
            bool allIn = true;
            for (const Flow *f : {&toModem, &toServer})
                allIn = allIn && std::all_of(f->seen.begin(), f->seen.end(), [](std::uint8_t n) { return n > 0; });
            if (allIn || now >= drainEnd)
                loop.quit();
        }
    });
    loop.exec();
    tick.stop();
    if (!died) {
        rssEnd = relay.statusKiB("VmRSS");
        rssPeak = std::max({rssPeak, rssEnd, relay.statusKiB("VmHWM")});
    }
    const double ranMinutes = double(std::min(nowNs(), end) - start) / 60e9;
    relay.stop();

    // Frames never sent (a stop before the end) are no frames at all.
    for (Flow *f : {&toModem, &toServer})
        f->seen.resize(f->sentNs.size());
    tally(toModem, outages, marginNs);
    tally(toServer, outages, marginNs);

    std::printf("Soak: %.1f of %.1f min, %.0f frames/s each way (%d-byte payloads), server dropped every %.1f min "
                "and refusing for %.0f s\n",
                ranMinutes, o.minutes, o.rate, o.payload, o.dropEvery, o.downSeconds);
    std::printf("  link-down periods count from %.1f s before a drop to %.1f s after the login again\n", o.margin,
                o.margin);
    for (Flow *f : {&toModem, &toServer}) {
        const int sent = int(f->sentNs.size()) - f->heldBack;
        std::printf("  %-14s sent %6d  relayed %6d  lost while down %5d  lost while up %d  altered %d  "
                    "duplicated %d  out of order %d",
                    f->name, sent, f->relayed - f->heldBack, f->lostDown, f->lostUp, f->altered, f->duplicates,
                    f->disorder);
        if (f->heldBack > 0)
            std::printf("  (not sent, no client logged in: %d)", f->heldBack);
        std::printf("\n");
        if (!f->lostUpSequences.empty()) {
            std::printf("    lost while up, first sequence numbers:");
            for (std::uint32_t s : f->lostUpSequences)
                std::printf(" %u", s);
            std::printf("\n");
        }
    }
    std::printf("  frames failing their CRC: at the server %d, at the modem %d\n", server.badFrames(),
                modem.badFrames());
    std::printf("  logins %d (1 at start + %zu drops), keep-alives answered %d\n", server.logins(), outages.size(),
                server.keepalives());
    for (std::size_t i = 0; i < outages.size(); ++i) {
        const Outage &u = outages[i];
        if (u.loginNs)
            std::printf("  drop %zu at %.1f min: logged in again after %.1f s\n", i + 1,
                        double(u.dropNs - start) / 60e9, double(u.loginNs - u.dropNs) / 1e9);
        else
            std::printf("  drop %zu at %.1f min: NOT logged in again\n", i + 1, double(u.dropNs - start) / 60e9);
    }
    std::printf("  wavepost VmRSS: start %s, middle %s, end %s, peak %s%s\n", qPrintable(mib(rssStart)),
                qPrintable(mib(rssMiddle)), qPrintable(mib(rssEnd)), qPrintable(mib(rssPeak)),
                died ? " (until it died)" : "");

    int lostUp = toModem.lostUp + toServer.lostUp;
    int altered = toModem.altered + toServer.altered + server.badFrames() + modem.badFrames();
    int duplicates = toModem.duplicates + toServer.duplicates;
    QStringList faults;
    if (!failure.isEmpty())
        faults << failure;
    if (lostUp > 0)
        faults << QStringLiteral("%1 frames lost while the link was up").arg(lostUp);
    if (altered > 0)
        faults << QStringLiteral("%1 frames arrived altered").arg(altered);
    if (duplicates > 0)
        faults << QStringLiteral("%1 frames arrived twice").arg(duplicates);
    if (faults.isEmpty()) {
        std::printf("Result: PASS\n");
        return 0;
    }
    std::printf("Result: FAIL (%s); the program's log: %s\n", qPrintable(faults.join(QStringLiteral("; "))),
                qPrintable(relay.logPath()));
    return 1;
}

} // namespace
} // namespace wavepost::bench

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    using namespace wavepost::bench;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Soak of the relay: steady traffic both ways through build/bin/wavepost while the server drops the "
        "connection every few minutes; reports frames sent, relayed and lost, logins and memory."));
    parser.addHelpOption();
    const QCommandLineOption programOpt(QStringLiteral("program"), QStringLiteral("Folder of wavepost and libsealbox32.so."),
                                        QStringLiteral("folder"));
    const QCommandLineOption workOpt(QStringLiteral("work"), QStringLiteral("Folder for the installation (default: a temporary one)."),
                                     QStringLiteral("folder"));
    const QCommandLineOption minutesOpt(QStringLiteral("minutes"), QStringLiteral("Minutes of traffic (default 30)."),
                                        QStringLiteral("n"), QStringLiteral("30"));
    const QCommandLineOption rateOpt(QStringLiteral("rate"), QStringLiteral("Frames per second each way (default 20)."),
                                     QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption dropOpt(QStringLiteral("drop-every"), QStringLiteral("Minutes between server drops (default 3)."),
                                     QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption downOpt(QStringLiteral("down"), QStringLiteral("Seconds the server refuses connections after a drop (default 5)."),
                                     QStringLiteral("s"), QStringLiteral("5"));
    const QCommandLineOption marginOpt(QStringLiteral("margin"),
                                       QStringLiteral("Seconds before a drop and after the login again still counted as link-down (default 1)."),
                                       QStringLiteral("s"), QStringLiteral("1"));
    parser.addOptions({programOpt, workOpt, minutesOpt, rateOpt, dropOpt, downOpt, marginOpt});
    parser.process(app);

    Options o;
    o.programFolder = QDir(parser.value(programOpt)).absolutePath();
    if (parser.value(programOpt).isEmpty() || !QFileInfo::exists(QDir(o.programFolder).filePath(QStringLiteral("wavepost")))) {
        std::fprintf(stderr, "soak: --program must name the folder holding wavepost\n");
        return 2;
    }
    bool ok[5] = {};
    o.minutes = parser.value(minutesOpt).toDouble(&ok[0]);
    o.rate = parser.value(rateOpt).toDouble(&ok[1]);
    o.dropEvery = parser.value(dropOpt).toDouble(&ok[2]);
    o.downSeconds = parser.value(downOpt).toDouble(&ok[3]);
    o.margin = parser.value(marginOpt).toDouble(&ok[4]);
    // The sequence numbers and the per-frame record stay bounded: at most a day at 1000 frames/s.
    if (!std::all_of(std::begin(ok), std::end(ok), [](bool b) { return b; }) || o.minutes <= 0 || o.minutes > 24 * 60
        || o.rate <= 0 || o.rate > 1000 || o.dropEvery <= 0 || o.downSeconds < 0 || o.margin < 0) {
        std::fprintf(stderr, "soak: bad option value\n");
        return 2;
    }

    QTemporaryDir temporary;
    o.workFolder = workFolder(parser.value(workOpt), temporary);
    return run(o);
}
