// Faults on the server's side of the real program. Each row injects one fault and states what must follow
// on the wire; the process must stay up with bounded memory throughout.
#include "relay_rig.h"

#include <QRandomGenerator>
#include <QSet>

#include <iostream>

#include <gtest/gtest.h>

namespace wavepost::e2e {
namespace {

// --- Faults around the connection and the login. They all end in a 30 s retry or a 20 s login time-out,
// so the rows run side by side, each with its own program, server and modem, and share one wait.

enum class Follows {
    Reconnects,           // a new connection with a correct login comes about 30 s after the fault
    ClosesAtLoginTimeout, // no keep-alive; the program itself closes the connection 20 s after it stood
};

struct ServerFault
{
    const char *name;
    bool listensAtStart;
    bool loggedInFirst;
    Follows follows;
    // Injects the fault. For every row but "refused" the connection stands and the login frame is in.
    std::function<void(RelayRig &)> inject;
};

QByteArray garbage(qsizetype size, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

const QList<ServerFault> &serverFaults()
{
    static const QList<ServerFault> rows = {
        {"refused: nothing listens, a listener comes later", false, false, Follows::Reconnects,
         [](RelayRig &rig) {
             // The first attempt was refused at start; the next one must find the listener.
             rig.server.listen(rig.settings.serverPort);
         }},
        {"vanishes in the middle of a data frame", true, true, Follows::Reconnects,
         [](RelayRig &rig) {
             const QByteArray data = frame(radioPayload(9, 8, 7, escapingBody(1)));
             rig.server.send(data.left(data.size() / 2));
             // The half frame must be in the program's decoder, not lost with the connection's buffers.
             EXPECT_TRUE(waitUntil([&] { return rig.server.programHasRead(); }, 5000,
                                   "the program to read the half frame"));
             rig.server.abortCurrent();
         }},
        {"closes on receiving the login", true, false, Follows::Reconnects,
         [](RelayRig &rig) { rig.server.closeCurrent(); }},
        {"closes right after accepting the login", true, false, Follows::Reconnects,
         [](RelayRig &rig) {
             rig.server.send(kOk);
             rig.server.closeCurrent();
         }},
        {"answers the login with garbage", true, false, Follows::ClosesAtLoginTimeout,
         [](RelayRig &rig) { rig.server.send(garbage(64 * 1024, 7)); }},
        {"answers the login with a bad CRC", true, false, Follows::ClosesAtLoginTimeout,
         [](RelayRig &rig) { rig.server.send(badCrcFrame("OK")); }},
    };
    return rows;
}

TEST(FaultServer, ConnectionAndLoginFaultsEndInRetryOrTimeout)
{
    struct Run
    {
        const ServerFault *row;
        RelayRig rig;
        qint64 startedAt = 0;
        qint64 injectedAt = 0;
        int connectionsBefore = 0;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (const ServerFault &row : serverFaults()) {
        auto run = std::make_unique<Run>();
        run->row = &row;
        if (!row.listensAtStart) {
            // A port nobody listens on: taken from the system, then let go.
            QTcpServer probe;
            ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
            run->rig.settings.serverPort = probe.serverPort();
        }
        const QString prepared = run->rig.prepare(row.listensAtStart);
        ASSERT_TRUE(prepared.isEmpty()) << row.name << ": " << prepared.toStdString();
        run->startedAt = run->rig.server.nowMs();
        const QString started = run->rig.start();
        ASSERT_TRUE(started.isEmpty()) << row.name << ": " << started.toStdString();
        runs.push_back(std::move(run));
    }

    for (auto &run : runs) {
        SCOPED_TRACE(run->row->name);
        RelayRig &rig = run->rig;
        if (run->row->listensAtStart) {
            ASSERT_TRUE(rig.server.waitForConnections(1, 15000));
            ASSERT_TRUE(rig.server.waitForBytes(loginFrame(rig.settings.password), 10000));
            if (run->row->loggedInFirst) {
                ASSERT_TRUE(rig.server.acceptLogin(rig.settings.password));
            }
        } else {
            EXPECT_TRUE(rig.program.alive());
        }
        run->connectionsBefore = rig.server.connectionCount();
        run->row->inject(rig);
        run->injectedAt = rig.server.nowMs();
        if (run->connectionsBefore == 0) {
            ASSERT_NE(rig.server.port(), 0) << "the refused port was taken meanwhile";
        }
    }

    const auto followed = [](Run &run) {
        RelayServer &server = run.rig.server;
        if (run.row->follows == Follows::ClosesAtLoginTimeout)
            return server.connection(0).closed;
        return server.connectionCount() > run.connectionsBefore
               && server.current().received.indexOf(loginFrame(run.rig.settings.password)) >= 0;
    };
    EXPECT_TRUE(waitUntil([&] {
        for (auto &run : runs) {
            if (!followed(*run))
                return false;
        }
        return true;
    }, 50000, "every row's retry or time-out"));

    for (auto &run : runs) {
        SCOPED_TRACE(run->row->name);
        RelayRig &rig = run->rig;
        RelayServer &server = rig.server;
        EXPECT_TRUE(followed(*run)) << rig.program.output().toStdString();
        expectHealthy(rig.program);
        if (!followed(*run) || !rig.program.alive())
            continue;
        if (run->row->follows == Follows::ClosesAtLoginTimeout) {
            RelayServer::Connection &c = server.connection(0);
            // Not logged in: nothing but the login went out, and the program gave up 20 s after connecting.
            EXPECT_EQ(c.received, loginFrame(rig.settings.password));
            EXPECT_GE(c.closedAtMs - c.openedAtMs, 15000);
            EXPECT_LE(c.closedAtMs - c.openedAtMs, 30000);
        } else {
            const qint64 retryAfter = server.current().openedAtMs
                                      - (run->connectionsBefore == 0 ? run->startedAt : run->injectedAt);
            EXPECT_GE(retryAfter, 20000) << "retried too soon";
            EXPECT_LE(retryAfter, 45000);
            // The new connection is a whole new start: the login first, exactly, and it can log in.
            EXPECT_TRUE(server.current().received.startsWith(loginFrame(rig.settings.password)));
            EXPECT_TRUE(server.acceptLogin(rig.settings.password));
            // The modem gets the next data frame exactly, and nothing of a frame cut off before.
            const QByteArray data = frame(radioPayload(9, 8, 7, escapingBody(2)));
            server.send(data);
            EXPECT_TRUE(rig.modem.waitForBytes(data, 5000));
        }
        const QByteArray expectModem = run->row->follows == Follows::Reconnects
                                           ? frame(radioPayload(9, 8, 7, escapingBody(2)))
                                           : QByteArray();
        EXPECT_EQ(rig.modem.received(), expectModem);
        EXPECT_EQ(rig.program.terminate(), 0) << rig.program.output().toStdString();
    }
}

// --- Volume from the server.

struct BigArrival
{
    const char *name;
    QByteArray (*filler)(qsizetype size);
};

void PrintTo(const BigArrival &row, std::ostream *os)
{
    *os << row.name;
}

QByteArray noEnds(qsizetype size)
{
    QByteArray bytes = garbage(size, 11);
    bytes.replace(char(0xC0), char(0x3F)); // one endless frame
    return bytes;
}

QByteArray badFrames(qsizetype size)
{
    // Many frames that each fail the CRC check, every one of them logged.
    QByteArray bytes;
    bytes.reserve(size + 256);
    quint32 n = 0;
    while (bytes.size() < size)
        bytes += badCrcFrame(radioPayload(9, 8, 7, garbage(96, ++n)));
    return bytes;
}

class FaultServerBigArrival : public ::testing::TestWithParam<BigArrival>
{
};

TEST_P(FaultServerBigArrival, GoodFrameAtTheEndOfSeveralMiBStillReachesTheModem)
{
    RelayRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    const QString started = rig.startLoggedIn();
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();

    const QByteArray good = frame(radioPayload(9, 8, 7, escapingBody(1)));
    rig.server.send(GetParam().filler(6 * 1024 * 1024) + good);
    qint64 maxRss = 0;
    const auto arrived = waitUntil([&] {
        maxRss = qMax(maxRss, rig.program.vmRssKiB());
        return rig.modem.collect().indexOf(good) >= 0;
    }, 30000, "the good frame at the modem");
    ASSERT_TRUE(arrived) << "modem got " << rig.modem.received().size() << " bytes; "
                         << rig.program.output().toStdString();
    EXPECT_EQ(rig.modem.received(), good);
    EXPECT_LT(maxRss, kMaxRssKiB);
    ASSERT_NO_FATAL_FAILURE(expectHealthy(rig.program));
    EXPECT_EQ(rig.program.terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultServerBigArrival,
                         ::testing::Values(BigArrival{"NoEndByte", &noEnds}, BigArrival{"BadCrcFrames", &badFrames}),
                         [](const ::testing::TestParamInfo<BigArrival> &row) { return std::string(row.param.name); });

// Data frames for the modem, each distinct: address 9.8.7, a serial number, then noise.
QList<QByteArray> dataFrames(int count, qsizetype bodySize)
{
    QList<QByteArray> frames;
    for (int i = 0; i < count; ++i) {
        QByteArray body = garbage(bodySize, quint32(1000 + i));
        body.prepend(char(i & 0xFF)).prepend(char((i >> 8) & 0xFF));
        frames << frame(radioPayload(9, 8, 7, body));
    }
    return frames;
}

TEST(FaultServer, BurstTheModemReadsLateArrivesWhole)
{
    RelayRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    const QString started = rig.startLoggedIn();
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();

    // More than the terminal holds: the program's writes meet a full device for a while. That is a slow
    // modem, not a lost one.
    const QList<QByteArray> frames = dataFrames(32, 1000);
    rig.server.send(frames.join());
    // Every frame has been handed to the port once the program has read the whole burst.
    ASSERT_TRUE(waitUntil([&] { return rig.server.programHasRead(); }, 10000, "the program to read the burst"));
    ASSERT_TRUE(rig.program.holdsOpen(rig.modem.slaveName())) << "a full output queue was taken for a lost modem";

    const QByteArray all = frames.join();
    EXPECT_TRUE(rig.modem.waitForBytes(all, 10000))
        << "the modem got " << rig.modem.received().size() << " of " << all.size() << " bytes";
    const QList<QByteArray> got = splitFrames(rig.modem.received());
    EXPECT_EQ(got.size(), frames.size());
    for (qsizetype i = 0; i < qMin(got.size(), frames.size()); ++i)
        ASSERT_EQ(got[i], frames[i]) << "frame " << i;
    EXPECT_EQ(rig.modem.received(), all);
    ASSERT_NO_FATAL_FAILURE(expectHealthy(rig.program));
    EXPECT_EQ(rig.program.terminate(), 0) << rig.program.output().toStdString();
}

TEST(FaultServer, EverythingSentBeforeACloseReachesAModemThatWasBehind)
{
    RelayRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    const QString started = rig.startLoggedIn();
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();

    // The modem reads nothing for two seconds while the server sends several times what the terminal and
    // the serial queue hold, then closes: the last of it waits in the program when the close comes.
    const QList<QByteArray> frames = dataFrames(3000, 64);
    const QByteArray all = frames.join();
    rig.server.send(all);
    rig.server.closeCurrent();
    watchFor(2000);

    EXPECT_TRUE(rig.modem.waitForBytes(all, 20000))
        << "the modem got " << rig.modem.received().size() << " of " << all.size() << " bytes";
    const QList<QByteArray> got = splitFrames(rig.modem.received());
    EXPECT_EQ(got.size(), frames.size());
    for (qsizetype i = 0; i < qMin(got.size(), frames.size()); ++i)
        ASSERT_EQ(got[i], frames[i]) << "frame " << i;
    // The modem may have its last frame before the program reads the end of the stream behind it.
    EXPECT_TRUE(waitUntil([&] { return rig.program.output().contains(QStringLiteral("Nexora forced disconnection...")); },
                          5000, "the close to be logged"))
        << rig.program.output().toStdString();
    ASSERT_NO_FATAL_FAILURE(expectHealthy(rig.program));
    EXPECT_EQ(rig.program.terminate(), 0) << rig.program.output().toStdString();
}

TEST(FaultServer, FloodFasterThanTheModemDrainsKeepsMemoryBounded)
{
    RelayRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    const QString started = rig.startLoggedIn();
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();

    // The modem reads nothing while the server pours data frames in, as fast as the connection takes them,
    // far more than the memory bound.
    const QList<QByteArray> frames = dataFrames(64, 4000);
    const QSet<QByteArray> known(frames.begin(), frames.end());
    const QByteArray burst = frames.join();
    constexpr qint64 kLimit = 400LL * 1024 * 1024;
    qint64 sent = 0;
    qint64 maxRss = 0;
    const auto poured = waitUntil([&] {
        if (rig.server.bytesToWrite() < 4 * 1024 * 1024) {
            rig.server.send(burst);
            sent += burst.size();
        }
        maxRss = qMax(maxRss, rig.program.vmRssKiB());
        return sent >= kLimit || !rig.program.alive();
    }, 60000, "the program to take 400 MiB");
    std::cout << "sent " << sent / (1024 * 1024) << " MiB, peak VmRSS " << maxRss / 1024 << " MiB\n";
    ASSERT_NO_FATAL_FAILURE(expectHealthy(rig.program));
    EXPECT_TRUE(poured) << "after " << sent / (1024 * 1024) << " MiB the program stopped reading the server";
    EXPECT_LT(maxRss, kMaxRssKiB) << "after " << sent / (1024 * 1024) << " MiB from the server";
    ASSERT_TRUE(rig.program.holdsOpen(rig.modem.slaveName())) << "a full output queue was taken for a lost modem";

    // Once the modem reads again, the relay carries on: whatever was kept comes out as whole frames, and
    // a frame sent after the modem came back gets through. (While it took nothing, frames for it were
    // dropped, so one sent before it reads again may be among them.)
    const QByteArray last = frame(radioPayload(1, 1, 1, escapingBody(9)));
    QByteArray pending;
    qint64 drained = 0;
    int whole = 0;
    int broken = 0;
    bool through = false;
    const auto drainedAll = waitUntil([&] {
        for (int round = 0; round < 64 && !through; ++round) {
            const QByteArray chunk = rig.modem.readNow();
            if (chunk.isEmpty())
                break;
            if (drained == 0)
                rig.server.send(last);
            drained += chunk.size();
            pending += chunk;
            // Frames end at an END byte; keep the unfinished tail for the next chunk.
            const qsizetype cut = pending.lastIndexOf(char(0xC0));
            if (cut < 0)
                continue;
            for (const QByteArray &f : splitFrames(pending.left(cut + 1))) {
                if (f == last)
                    through = true;
                else if (known.contains(f))
                    ++whole;
                else
                    ++broken;
            }
            pending.remove(0, cut);
        }
        return through;
    }, 30000, "the last frame at the modem");
    EXPECT_TRUE(drainedAll) << "the modem read " << drained << " bytes, the last frame not among them";
    EXPECT_EQ(broken, 0) << "frames cut or altered on the way to the modem (" << whole << " whole)";
    ASSERT_NO_FATAL_FAILURE(expectHealthy(rig.program));
    EXPECT_EQ(rig.program.terminate(), 0) << rig.program.output().toStdString();
}

} // namespace
} // namespace wavepost::e2e
