// The real program between peers that stop keeping up: a server that stays connected but reads nothing
// while the modem floods, and a server burst larger than the modem can take. Memory is read from /proc,
// and every frame is counted on both sides.
#include "plain_listener.h"
#include "relay_rig.h"

#include <QElapsedTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <iostream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wavepost::e2e {
namespace {

// A radio frame that carries its number, so that order, loss and damage can be told apart.
QByteArray numberedFrame(std::uint8_t a, quint32 n, int size = 60)
{
    QByteArray body(4, Qt::Uninitialized);
    qToBigEndian(n, body.data());
    body += QByteArray(size - 3 - 4, char('a' + n % 26));
    return frame(radioPayload(a, 2, 3, body));
}

// A Nexora server on a plain socket, so that the test decides when it reads: it logs the program in and
// then reads nothing at all until it is told to.
class StallingServer
{
public:
    ~StallingServer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    quint16 port() const { return m_listener.port(); }

    // Accepts the program, waits for its login, answers "OK" and waits for the keep-alive.
    bool logIn(const QByteArray &password)
    {
        if (!waitUntil([&] { return accept(); }, 15000))
            return false;
        if (!waitUntil([&] { return readSome(0), received.contains(loginFrame(password)); }, 15000))
            return false;
        const qsizetype from = received.size();
        write(kOk);
        return waitUntil([&] { return readSome(0), received.indexOf(kKeepAliveA, from) >= 0; }, 15000);
    }

    bool write(const QByteArray &bytes)
    {
        return ::send(m_fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Reads what is waiting, for at most `ms`; false once the connection is gone.
    bool readSome(int ms)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return true;
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n > 0)
            received.append(buffer, n);
        return n > 0;
    }

    QByteArray received;

private:
    bool accept()
    {
        if (m_fd < 0)
            m_fd = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        return m_fd >= 0;
    }

    PlainListener m_listener{4};
    int m_fd = -1;
};

// The radio frames of a stream, without the keep-alives.
QList<QByteArray> radioFrames(const QByteArray &stream)
{
    QList<QByteArray> frames = splitFrames(stream);
    frames.removeAll(kKeepAliveA);
    frames.removeAll(kKeepAliveB);
    return frames;
}

// The number a numbered frame carries, or -1 when the bytes are not such a frame, whole and unaltered.
qint64 frameNumber(const QByteArray &f, std::uint8_t a)
{
    QByteArray payload;
    for (qsizetype i = 1; i + 1 < f.size(); ++i) {
        if (f[i] == char(0xDB) && i + 2 < f.size())
            payload += f[++i] == char(0xDC) ? char(0xC0) : char(0xDB);
        else
            payload += f[i];
    }
    if (payload.size() < 9 || quint8(payload[0]) != a)
        return -1;
    const quint32 n = qFromBigEndian<quint32>(payload.constData() + 3);
    return f == numberedFrame(a, n) ? qint64(n) : -1;
}

TEST(FaultPressure, ServerThatStopsReadingWhileTheModemFloods)
{
    StallingServer server;
    ASSERT_NE(server.port(), 0);
    RelayRig rig;
    rig.settings.serverPort = server.port();
    const QString prepared = rig.prepare(false);
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    const QString started = rig.start();
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    ASSERT_TRUE(server.logIn(rig.settings.password)) << server.received.toHex(' ').toStdString();
    const qint64 rssAtStart = rig.program.vmRssKiB();
    ASSERT_GT(rssAtStart, 0);
    const qsizetype afterLogin = server.received.size();

    // The modem sends as fast as the line takes it; the server keeps the link alive with a frame every
    // two seconds and reads nothing.
    QElapsedTimer clock;
    clock.start();
    qint64 nextContact = 0;
    qint64 peakKiB = rssAtStart;
    quint32 offered = 0;
    while (clock.elapsed() < 25000) {
        QByteArray burst;
        for (int i = 0; i < 64; ++i)
            burst += numberedFrame(1, offered++);
        ASSERT_TRUE(rig.modem.send(burst)) << "the program stopped taking bytes from the modem";
        if (clock.elapsed() >= nextContact) {
            ASSERT_TRUE(server.write(frame(radioPayload(9, 8, 7, "contact"))));
            nextContact += 2000;
            peakKiB = qMax(peakKiB, rig.program.vmRssKiB());
            ASSERT_TRUE(rig.program.alive()) << rig.program.output().toStdString();
        }
        rig.modem.readNow(); // what the program relays to the modem is not of interest here
    }
    peakKiB = qMax(peakKiB, rig.program.vmRssKiB());
    EXPECT_LT(peakKiB - rssAtStart, kMaxGrowthKiB)
        << "memory grew from " << rssAtStart << " KiB to " << peakKiB << " KiB while the server did not read";

    // The server reads again for a second; then a new frame must get through within seconds.
    QElapsedTimer draining;
    draining.start();
    while (draining.elapsed() < 1000)
        ASSERT_TRUE(server.readSome(20));
    const QByteArray marker = numberedFrame(7, 0);
    const qsizetype from = server.received.size();
    ASSERT_TRUE(rig.modem.send(marker));
    ASSERT_TRUE(waitUntil([&] { return server.readSome(20), server.received.indexOf(marker, from) >= 0; }, 5000))
        << "a frame sent after the server read again did not arrive";

    // What the server got are whole frames, in the order offered, and fewer than offered.
    qint64 last = -1;
    qint64 relayed = 0;
    const qsizetype markerAt = server.received.indexOf(marker, from);
    for (const QByteArray &f : radioFrames(server.received.mid(afterLogin, markerAt - afterLogin))) {
        const qint64 n = frameNumber(f, 1);
        ASSERT_GT(n, last) << "a frame cut, altered or out of order: " << f.toHex(' ').toStdString();
        last = n;
        ++relayed;
    }
    std::cout << "offered " << offered << " frames, relayed " << relayed << ", dropped " << offered - relayed
              << "; memory " << rssAtStart << " -> " << peakKiB << " KiB\n";
    EXPECT_GT(relayed, 0);
    EXPECT_LT(relayed, qint64(offered)) << "no frame was dropped: the stall did not fill the queue";
    EXPECT_TRUE(rig.program.alive());
    EXPECT_EQ(rig.program.terminate(), 0) << rig.program.output().toStdString();
}

TEST(FaultPressure, ServerBurstWhileTheModemIsSlowLosesNothing)
{
    RelayServer server;
    ASSERT_TRUE(server.listen());
    PseudoTerminal modem;
    ASSERT_TRUE(modem.isValid());
    RelayProgram program;
    ASSERT_TRUE(program.install().isEmpty());
    ASSERT_TRUE(modem.linkAs(program.folder(), 1));
    RelaySettings settings;
    settings.serverPort = server.port();
    ASSERT_TRUE(program.writeSettings(settings).isEmpty());
    ASSERT_TRUE(program.start());
    ASSERT_TRUE(server.waitForConnections(1, 15000)) << program.output().toStdString();
    ASSERT_TRUE(server.acceptLogin(settings.password));
    const qint64 rssAtStart = program.vmRssKiB();

    // 40,000 frames of about 64 bytes in one go, far more than the 1 MiB the serial queue may hold.
    QByteArray burst;
    for (quint32 n = 0; n < 40000; ++n)
        burst += numberedFrame(4, n, 58);
    server.send(burst);

    // The modem takes about 400 KiB/s: four kilobytes every 10 ms.
    QByteArray atModem;
    qint64 peakKiB = rssAtStart;
    QElapsedTimer clock;
    clock.start();
    while (atModem.size() < burst.size() && clock.elapsed() < 60000) {
        watchFor(10);
        atModem += modem.available(4096);
        if (atModem.size() % (256 * 1024) < 4096) {
            peakKiB = qMax(peakKiB, program.vmRssKiB());
            ASSERT_TRUE(program.alive()) << program.output().toStdString();
        }
    }
    EXPECT_EQ(atModem.size(), burst.size()) << "frames from the server were lost on the way to a slow modem";
    EXPECT_TRUE(atModem == burst) << "the modem got the frames altered or out of order";
    EXPECT_LT(peakKiB - rssAtStart, kMaxGrowthKiB);
    EXPECT_TRUE(program.alive());
    EXPECT_EQ(program.terminate(), 0) << program.output().toStdString();
}

} // namespace
} // namespace wavepost::e2e
