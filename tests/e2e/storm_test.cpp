// A storm through the real program, run headless as a service runs it. The server closes the connection,
// later resets it, and stops reading while the modem floods; the modem stops reading while the server
// sends a burst, is pulled out and plugged back in; bad, short, oversized and foreign frames come from
// both sides. The test keeps its own tally of every frame each side sent and received, and the statistics
// line the program writes on SIGUSR1 must agree with it.
#include "headless_rig.h"
#include "plain_listener.h"

#include <QElapsedTimer>
#include <QMap>
#include <QtEndian>

#include <gtest/gtest.h>

#include <iostream>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wavepost::e2e {
namespace {

const QString kLost = QStringLiteral("<ERROR> Serial Port COM1 lost");
const QString kReopened = QStringLiteral("Serial Port COM1 reopened");
const QString kNoServer = QStringLiteral("<WARNING> No connection to Nexora");
const QString kNoPort = QStringLiteral("<RX> Nexora - Can't send to serial port");
const QString kServerFrameRefused = QStringLiteral("<RX> Nexora ??");

// The network ID the program filters by: it owns addresses 1.0.0 to 1.15.255.
constexpr int kNetworkId = 16;

// A frame's number, then END and ESC values so that escaping is on the path, then filler up to `size`.
QByteArray numberedBody(quint32 n, int size)
{
    QByteArray body(4, Qt::Uninitialized);
    qToBigEndian(n, body.data());
    body += escapingBody(int(n & 0x7F));
    return body + QByteArray(qMax<qsizetype>(0, size - body.size()), char('a' + n % 26));
}

// A radio frame from inside the network, each one distinct.
QByteArray modemFrame(quint32 n, int size = 40)
{
    return frame(radioPayload(1, 2, 3, numberedBody(n, size)));
}

// A data frame from the server for radio 9.8.7, each one distinct.
QByteArray serverFrame(quint32 n, int size = 40)
{
    return frame(radioPayload(9, 8, 7, numberedBody(n, size)));
}

// Bytes between two ENDs, more than a frame may hold.
QByteArray oversizedFrame(char filler)
{
    return char(0xC0) + QByteArray(80 * 1024, filler) + char(0xC0);
}

// The Nexora server on a plain socket, so that the test decides when it reads and how a connection ends.
// Nothing happens on its own: pump() accepts, writes what is queued and reads (unless told not to).
class StormServer
{
public:
    StormServer()
    {
        // Inherited by every accepted connection: a server that stops reading fills the program's send
        // queue after a megabyte or two rather than after the system's buffers.
        const int size = 16 * 1024;
        ::setsockopt(m_listener.fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        // Looking for a connection must not wait for one.
        ::fcntl(m_listener.fd(), F_SETFL, ::fcntl(m_listener.fd(), F_GETFL) | O_NONBLOCK);
    }
    ~StormServer()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    StormServer(const StormServer &) = delete;
    StormServer &operator=(const StormServer &) = delete;

    quint16 port() const { return m_listener.port(); }
    int connectionCount() const { return int(m_received.size()); }
    bool connected() const { return m_fd >= 0; }
    // The program has closed the current connection, and everything it sent on it has been read.
    bool peerClosed() const { return m_peerClosed; }
    // Every byte each connection brought, in the order the connections came.
    const std::vector<QByteArray> &received() const { return m_received; }
    const QByteArray &current() const { return m_received.back(); }

    bool reading = true;

    // Reads for up to `ms` as bytes come, rather than once: a server catching up takes what its small
    // buffer holds many times over.
    void pump(int ms = 0)
    {
        QElapsedTimer clock;
        clock.start();
        do {
            pumpOnce();
            if (m_fd < 0 || !reading)
                return;
            pollfd p{m_fd, POLLIN, 0};
            ::poll(&p, 1, int(qMax<qint64>(0, ms - clock.elapsed())));
        } while (clock.elapsed() < ms);
    }
    void send(const QByteArray &bytes)
    {
        m_out += bytes;
        pump();
    }
    bool allSent() const { return m_out.isEmpty(); }

    // Ends the connection: the ordinary way (FIN), or with a reset (RST: lingering for no time).
    void close(bool reset)
    {
        if (m_fd < 0)
            return;
        if (reset) {
            const linger noTime{1, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &noTime, sizeof noTime);
        }
        ::close(m_fd);
        m_fd = -1;
    }

private:
    void pumpOnce()
    {
        if (m_fd < 0) {
            m_fd = ::accept4(m_listener.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (m_fd < 0)
                return;
            m_received.emplace_back();
            m_out.clear();
            m_peerClosed = false;
        }
        while (!m_out.isEmpty()) {
            const ssize_t n = ::send(m_fd, m_out.constData(), size_t(m_out.size()), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            m_out.remove(0, n);
        }
        if (!reading)
            return;
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(m_fd, buffer, sizeof buffer, 0)) > 0)
            m_received.back().append(buffer, n);
        if (n == 0)
            m_peerClosed = true;
    }

    PlainListener m_listener{4};
    int m_fd = -1;
    bool m_peerClosed = false;
    QByteArray m_out;
    std::vector<QByteArray> m_received;
};

// How many times the program logged `text`: the output folds a run of the same line into the line and
// "<text> (repeated N more time(s))".
int logTally(const ProgramRun &run, const QString &text)
{
    static const QRegularExpression repeats(QStringLiteral("^ \\(repeated (\\d+) more times?\\)$"));
    int n = 0;
    for (const QString &line : run.logTexts()) {
        if (line == text) {
            ++n;
        } else if (line.startsWith(text)) {
            const QRegularExpressionMatch m = repeats.match(QStringView(line).mid(text.size()));
            if (m.hasMatch())
                n += m.captured(1).toInt();
        }
    }
    return n;
}

// Waits for `done` while the server does its work (reading for `readMs` at each look), and fails at once
// when the program ends.
::testing::AssertionResult serve(StormServer &server, ProgramRun &run, const std::function<bool()> &done, int ms,
                                 const std::string &what, int readMs = 0)
{
    const auto result = waitUntil([&] {
        server.pump(readMs);
        return done() || !run.alive();
    }, ms, what);
    if (result && !run.alive())
        return ::testing::AssertionFailure() << "the program ended while waiting for " << what;
    return result;
}

// Connection number `n` (from 1) comes, sends the exact login, gets "OK" and answers with a keep-alive.
::testing::AssertionResult logIn(StormServer &server, ProgramRun &run, int n, const QByteArray &password, int ms)
{
    if (auto login = serve(server, run, [&] {
            return server.connectionCount() >= n && server.connected() && server.current().contains(loginFrame(password));
        }, ms, "connection " + std::to_string(n) + " and its login");
        !login)
        return login;
    const qsizetype from = server.current().size();
    server.send(kOk);
    return serve(server, run, [&] { return server.current().indexOf(kKeepAliveA, from) >= 0; }, 5000,
                 "the keep-alive after OK");
}

// The data frames in what the program sent on one connection: its login (with any of `passwords`) and
// keep-alives left out.
QList<QByteArray> dataFramesFromProgram(const QByteArray &stream, const QList<QByteArray> &passwords)
{
    QList<QByteArray> frames = splitFrames(stream);
    for (const QByteArray &password : passwords)
        frames.removeAll(loginFrame(password));
    frames.removeAll(kKeepAliveA);
    frames.removeAll(kKeepAliveB);
    return frames;
}

// Whether `got` is `sent` with some frames left out, nothing added, nothing reordered.
bool inOrderWithin(const QList<QByteArray> &got, const QList<QByteArray> &sent)
{
    qsizetype at = 0;
    for (const QByteArray &f : got) {
        while (at < sent.size() && sent[at] != f)
            ++at;
        if (at == sent.size())
            return false;
        ++at;
    }
    return true;
}

// The statistics lines of the program's output, each as its name=value pairs; `malformed` collects any
// field that is not one.
QList<QMap<QString, qint64>> statisticsLines(const ProgramRun &run, QStringList &malformed)
{
    QList<QMap<QString, qint64>> lines;
    for (const QString &line : run.outputLines()) {
        const qsizetype at = line.indexOf(QStringLiteral("<STATS> "));
        if (at < 0)
            continue;
        QMap<QString, qint64> values;
        for (const QString &field : line.mid(at + 8).split(u' ', Qt::SkipEmptyParts)) {
            const qsizetype eq = field.indexOf(u'=');
            bool ok = false;
            const qint64 value = eq > 0 ? field.mid(eq + 1).toLongLong(&ok) : 0;
            if (ok && value >= 0)
                values.insert(field.left(eq), value);
            else
                malformed << field;
        }
        lines << values;
    }
    return lines;
}

const QStringList kModemReasons = {QStringLiteral("bad_crc"), QStringLiteral("too_short"),
                                   QStringLiteral("too_long"), QStringLiteral("other_network"),
                                   QStringLiteral("not_logged_in"), QStringLiteral("server_not_taking"),
                                   QStringLiteral("connection_ended")};
const QStringList kServerReasons = {QStringLiteral("bad_crc"), QStringLiteral("too_short"),
                                    QStringLiteral("too_long"), QStringLiteral("modem_not_taking"),
                                    QStringLiteral("no_port"), QStringLiteral("port_lost"),
                                    QStringLiteral("restart"), QStringLiteral("shutdown")};

// Every name a statistics line carries.
QStringList statisticsNames()
{
    QStringList names;
    for (const auto &[direction, reasons] : {std::pair{QStringLiteral("modem"), kModemReasons},
                                             std::pair{QStringLiteral("server"), kServerReasons}}) {
        names << direction + QStringLiteral(".in") << direction + QStringLiteral(".relayed")
              << direction + QStringLiteral(".dropped");
        for (const QString &reason : reasons)
            names << direction + QStringLiteral(".dropped.") + reason;
    }
    return names << QStringLiteral("logins") << QStringLiteral("disconnections") << QStringLiteral("port.outages")
                 << QStringLiteral("uptime");
}

// A direction's counts add up: in = relayed + dropped, dropped = the sum of its reasons.
void expectBalanced(const QMap<QString, qint64> &s, const QString &direction, const QStringList &reasons)
{
    SCOPED_TRACE(direction.toStdString());
    const auto at = [&](const QString &suffix) { return s.value(direction + suffix); };
    EXPECT_EQ(at(QStringLiteral(".in")), at(QStringLiteral(".relayed")) + at(QStringLiteral(".dropped")));
    qint64 sum = 0;
    for (const QString &reason : reasons)
        sum += at(QStringLiteral(".dropped.") + reason);
    EXPECT_EQ(at(QStringLiteral(".dropped")), sum);
}

// What the test's modem and server sent, as the program must count it.
struct Tally
{
    qint64 modemIn = 0;
    QList<QByteArray> forServer; // good frames from the modem while logged in, in order
    qint64 modemBadCrc = 0;
    qint64 modemTooShort = 0;
    qint64 modemTooLong = 0;
    qint64 modemOtherNetwork = 0;
    qint64 modemNotLoggedIn = 0;

    qint64 serverIn = 0;
    QList<QByteArray> forModem; // data frames from the server while the port was open, in order
    qint64 serverBadCrc = 0;
    qint64 serverTooLong = 0;
    qint64 serverNoPort = 0;

    qint64 logins = 0;
    qint64 disconnections = 0;
    qint64 portOutages = 0;
    quint32 nextModemFrame = 0;
    quint32 nextServerFrame = 0;
};

TEST(Storm, StatisticsAgreeWithWhatBothSidesSaw)
{
    StormServer server;
    ASSERT_NE(server.port(), 0);
    RelayModem modem;
    ASSERT_TRUE(modem.isValid());
    RelayProgram program;
    ASSERT_TRUE(program.install().isEmpty());
    ASSERT_TRUE(modem.linkInto(program.folder()));
    RelaySettings settings;
    settings.serverPort = server.port();
    settings.useNetworkId = true;
    settings.networkId = kNetworkId;
    const QString written = program.writeSettings(settings);
    ASSERT_TRUE(written.isEmpty()) << written.toStdString();
    {
        // The pulled modem is looked for every second, not every ten.
        ScopedGlobals globals;
        globals.useSettingsFile(program.iniPath());
        ASSERT_TRUE(writeSetting(settingKeys::ComRetrySeconds, QStringLiteral("1")));
    }

    ProgramRun run;
    QElapsedTimer sinceStart;
    sinceStart.start();
    ASSERT_TRUE(run.start(QDir(program.folder()).filePath(QStringLiteral("wavepost")), {}, Mode::Headless));
    ASSERT_TRUE(waitUntil([&] { return run.holdsOpen(modem.slaveName()) || !run.alive(); }, 15000,
                          "the program to open its port")
                && run.alive())
        << run.output();

    Tally t;
    // The password the program logs in with; a reload changes it.
    const QByteArray &password = settings.password;
    const QByteArray firstPassword = settings.password;
    const auto good = [&](int size = 40) {
        ++t.modemIn;
        return modemFrame(t.nextModemFrame++, size);
    };
    const auto data = [&](int size = 40) {
        ++t.serverIn;
        t.forModem << serverFrame(t.nextServerFrame++, size);
        return t.forModem.back();
    };
    const auto badFromModem = [&] {
        ++t.modemIn;
        ++t.modemBadCrc;
        return badCrcFrame(radioPayload(1, 2, 3, numberedBody(t.nextModemFrame++, 30)));
    };
    const auto badFromServer = [&] {
        ++t.serverIn;
        ++t.serverBadCrc;
        return badCrcFrame(radioPayload(9, 8, 7, numberedBody(t.nextServerFrame++, 30)));
    };
    const auto disconnectionLines = [&] {
        int n = 0;
        for (const QString &text : run.logTexts())
            n += text.startsWith(QStringLiteral("Nexora forced disconnection"))
                 || text.startsWith(QStringLiteral("Nexora Connection Error"));
        return n;
    };
    // Both sides have everything the other sent: the last good frame from the modem is at the server,
    // the last data frame is at `receiver`, and `refused` frames from the server were turned away.
    const auto waitForBoth = [&](RelayModem &receiver, int refused) {
        const QByteArray lastUp = t.forServer.back();
        const QByteArray lastDown = t.forModem.back();
        return serve(server, run, [&] {
            return server.current().contains(lastUp) && receiver.collect().contains(lastDown)
                   && logTally(run, kServerFrameRefused) >= refused;
        }, 10000, "both sides to have what the other sent");
    };

    // 1. The first connection, and traffic both ways with every kind of bad frame among it: bad CRCs,
    //    frames of one to three bytes, one too long, and radios of another network from the modem; bad
    //    CRCs, one too long and the server's own keep-alive from the server.
    ASSERT_TRUE(logIn(server, run, 1, password, 15000)) << run.output();
    ++t.logins;
    QElapsedTimer sinceLogin;
    sinceLogin.start();
    {
        const QByteArray tooShort[] = {QByteArray::fromHex("C041C0"), QByteArray::fromHex("C00102C0"),
                                       QByteArray::fromHex("C0010203C0")};
        QByteArray fromModem;
        for (int i = 0; i < 12; ++i) {
            t.forServer << good();
            fromModem += t.forServer.back();
            if (i % 4 == 0) {
                fromModem += badFromModem();
            } else if (i % 4 == 1) {
                fromModem += frame(radioPayload(4, 5, 6, numberedBody(t.nextModemFrame++, 30)));
                ++t.modemIn;
                ++t.modemOtherNetwork;
            } else if (i % 4 == 2) {
                fromModem += tooShort[i / 4];
                ++t.modemIn;
                ++t.modemTooShort;
            } else if (i == 7) {
                fromModem += oversizedFrame('x');
                ++t.modemIn;
                ++t.modemTooLong;
            }
        }
        t.forServer << good();
        fromModem += t.forServer.back();

        QByteArray fromServer;
        for (int i = 0; i < 10; ++i) {
            fromServer += data();
            if (i % 4 == 1)
                fromServer += badFromServer();
            if (i == 4)
                fromServer += kKeepAliveA;
            if (i == 6) {
                fromServer += oversizedFrame('y');
                ++t.serverIn;
                ++t.serverTooLong;
            }
        }
        fromServer += data();
        ASSERT_TRUE(modem.send(fromModem));
        server.send(fromServer);
        ASSERT_TRUE(waitForBoth(modem, int(t.serverBadCrc + t.serverTooLong))) << run.output();
    }

    // 2. The server stops reading while the modem sends eight megabytes as fast as the line takes them:
    //    more than the program may queue for it, on top of what the system's buffers hold. Then it reads
    //    again, and a frame sent after that gets through.
    {
        server.reading = false;
        QElapsedTimer flood;
        flood.start();
        for (int chunk = 0; chunk < 1000; ++chunk) {
            QByteArray bytes;
            for (int i = 0; i < 16; ++i) {
                t.forServer << good(500);
                bytes += t.forServer.back();
            }
            ASSERT_TRUE(modem.send(bytes)) << "the program stopped taking bytes from the modem";
        }
        std::cout << "the flood took " << flood.elapsed() << " ms\n";
        server.reading = true;
        t.forServer << good();
        ASSERT_TRUE(modem.send(t.forServer.back()));
        const QByteArray marker = t.forServer.back();
        ASSERT_TRUE(serve(server, run, [&] { return server.current().contains(marker); }, 20000,
                          "a frame sent after the server read again", 50))
            << run.output();
    }

    // 3. The server stops reading again. The modem's frames fill what the system holds and the program's
    //    queue; the next supervisor tick (within 10 s) queues a keep-alive behind them, and more frames
    //    follow it. A reload with a new password then ends the connection from the program's side: what
    //    its queue still held, keep-alive included, is thrown away, and only the radio frames among it may
    //    count as lost with the connection. What the system had taken still reaches the server. (Where
    //    the system's buffer cut the queue is chance; the exact sequence is the server link's unit test.)
    {
        server.reading = false;
        // More than the system's buffers take (up to 4 MiB on the sending side), so the program's own
        // queue holds frames when the keep-alive joins it.
        for (int chunk = 0; chunk < 700; ++chunk) {
            QByteArray bytes;
            for (int i = 0; i < 16; ++i) {
                t.forServer << good(500);
                bytes += t.forServer.back();
            }
            ASSERT_TRUE(modem.send(bytes)) << "the program stopped taking bytes from the modem";
        }
        QElapsedTimer tick;
        tick.start();
        while (tick.elapsed() < 11000) {
            server.pump();
            watchFor(50);
        }
        QByteArray behindTheKeepAlive;
        for (int i = 0; i < 4; ++i) {
            t.forServer << good();
            behindTheKeepAlive += t.forServer.back();
        }
        ASSERT_TRUE(modem.send(behindTheKeepAlive));
        watchFor(500); // a few serial polls

        settings.password = QByteArrayLiteral("storm-2");
        const QString rewritten = program.writeSettings(settings);
        ASSERT_TRUE(rewritten.isEmpty()) << rewritten.toStdString();
        ASSERT_TRUE(run.signal(SIGHUP));
        ASSERT_TRUE(run.waitForLog(QStringLiteral("Settings reloaded from %1: [Server] Password changed; the "
                                                  "connection to Nexora restarts")
                                       .arg(program.iniPath()),
                                   5000))
            << run.output();
        ++t.disconnections;
        server.reading = true;
        ASSERT_TRUE(serve(server, run, [&] { return server.peerClosed(); }, 20000,
                          "everything the system held for the old connection, then its end", 50))
            << run.output();
        server.close(false);
    }
    ASSERT_TRUE(logIn(server, run, 2, password, 15000)) << run.output();
    ++t.logins;

    // 4. The server closes the connection. Everything the modem sent has arrived, so nothing is queued.
    //    Until the program reconnects (30 s), radio frames find no connection.
    server.close(false);
    ++t.disconnections;
    ASSERT_TRUE(serve(server, run, [&] { return disconnectionLines() >= 1; }, 5000, "the close to be logged"))
        << run.output();
    {
        QByteArray fromModem;
        for (int i = 0; i < 5; ++i) {
            fromModem += good();
            ++t.modemNotLoggedIn;
        }
        ASSERT_TRUE(modem.send(fromModem));
        ASSERT_TRUE(serve(server, run, [&] { return logTally(run, kNoServer) >= t.modemNotLoggedIn; }, 5000,
                          "the frames to find no connection"))
            << run.output();
    }

    // 5. The second connection. The modem stops reading for three seconds while the server sends far more
    //    than the terminal and the program's serial queue hold; then it reads again.
    ASSERT_TRUE(logIn(server, run, 3, password, 45000)) << run.output();
    ++t.logins;
    {
        QByteArray burst;
        for (int i = 0; i < 300; ++i)
            burst += data(240);
        server.send(burst);
        QElapsedTimer stall;
        stall.start();
        while (stall.elapsed() < 3000) {
            server.pump();
            watchFor(20);
        }
        const QByteArray last = t.forModem.back();
        ASSERT_TRUE(serve(server, run, [&] { return modem.collect().contains(last); }, 15000,
                          "the end of the burst at the modem"))
            << run.output();
    }

    // 6. The modem is pulled out, with nothing queued for it: the server's frames now have no port. A new
    //    one takes its place.
    modem.pull();
    ++t.portOutages;
    ASSERT_TRUE(run.waitForLog(kLost, 5000)) << run.output();
    {
        QByteArray fromServer;
        for (int i = 0; i < 3; ++i) {
            fromServer += serverFrame(t.nextServerFrame++);
            ++t.serverIn;
            ++t.serverNoPort;
        }
        server.send(fromServer);
        ASSERT_TRUE(serve(server, run, [&] { return logTally(run, kNoPort) >= t.serverNoPort; }, 5000,
                          "the frames for the pulled modem to be turned away"))
            << run.output();
    }
    RelayModem replugged;
    ASSERT_TRUE(replugged.isValid());
    ASSERT_TRUE(replugged.linkInto(program.folder()));
    ASSERT_TRUE(run.waitForLog(kReopened, 5000)) << run.output();

    // 7. Traffic both ways through the new modem, with bad frames from both sides.
    {
        QByteArray fromModem;
        QByteArray fromServer;
        for (int i = 0; i < 6; ++i) {
            t.forServer << good();
            fromModem += t.forServer.back();
            fromServer += data();
            if (i % 3 == 0) {
                fromModem += badFromModem();
                fromServer += badFromServer();
            }
        }
        fromServer += kKeepAliveA;
        t.forServer << good();
        fromModem += t.forServer.back();
        fromServer += data();
        ASSERT_TRUE(replugged.send(fromModem));
        server.send(fromServer);
        ASSERT_TRUE(waitForBoth(replugged, int(t.serverBadCrc + t.serverTooLong))) << run.output();
    }

    // 8. The server resets the connection, again with nothing queued either way; radio frames after it
    //    find no connection.
    server.close(true);
    ++t.disconnections;
    ASSERT_TRUE(serve(server, run, [&] { return disconnectionLines() >= 2; }, 5000, "the reset to be logged"))
        << run.output();
    {
        QByteArray fromModem;
        for (int i = 0; i < 4; ++i) {
            fromModem += good();
            ++t.modemNotLoggedIn;
        }
        ASSERT_TRUE(replugged.send(fromModem));
        ASSERT_TRUE(serve(server, run, [&] { return logTally(run, kNoServer) >= t.modemNotLoggedIn; }, 5000,
                          "the frames to find no connection"))
            << run.output();
    }

    // 9. SIGUSR1: one statistics line, which must agree with the tally.
    ASSERT_GT(run.pid(), 0);
    ASSERT_TRUE(run.alive()) << run.output();
    QStringList malformed;
    const qsizetype before = statisticsLines(run, malformed).size();
    const qint64 loggedInForMs = sinceLogin.elapsed();
    ASSERT_TRUE(run.signal(SIGUSR1));
    ASSERT_TRUE(waitUntil([&] { return statisticsLines(run, malformed).size() > before || !run.alive(); }, 5000,
                          "the statistics line")
                && run.alive())
        << run.output();
    const qint64 ranForMs = sinceStart.elapsed();
    malformed.clear();
    const QList<QMap<QString, qint64>> lines = statisticsLines(run, malformed);
    ASSERT_EQ(lines.size(), before + 1) << "SIGUSR1 is answered with one line";
    EXPECT_TRUE(malformed.isEmpty()) << malformed.join(u' ').toStdString();
    const QMap<QString, qint64> s = lines.last();
    QStringList shown;
    for (auto it = s.begin(); it != s.end(); ++it)
        shown << it.key() + u'=' + QString::number(it.value());
    SCOPED_TRACE("the statistics: " + shown.join(u' ').toStdString());
    for (const QString &name : statisticsNames())
        EXPECT_TRUE(s.contains(name)) << name.toStdString() << " is missing";

    expectBalanced(s, QStringLiteral("modem"), kModemReasons);
    expectBalanced(s, QStringLiteral("server"), kServerReasons);

    // The modem's side: every frame it sent came in; what the server got is what was relayed.
    QList<QByteArray> atServer;
    for (const QByteArray &stream : server.received())
        atServer += dataFramesFromProgram(stream, {firstPassword, password});
    EXPECT_TRUE(inOrderWithin(atServer, t.forServer)) << "the server got frames the modem did not send";
    const qint64 notTaken = t.forServer.size() - atServer.size();
    std::cout << "modem frames: " << t.modemIn << " sent, " << atServer.size() << " at the server, " << notTaken
              << " not taken by the stalled server\n";
    EXPECT_EQ(s.value(QStringLiteral("modem.in")), t.modemIn);
    EXPECT_EQ(s.value(QStringLiteral("modem.relayed")), atServer.size()) << "data frames at the server";
    EXPECT_EQ(s.value(QStringLiteral("modem.dropped.bad_crc")), t.modemBadCrc);
    EXPECT_EQ(s.value(QStringLiteral("modem.dropped.too_short")), t.modemTooShort);
    EXPECT_EQ(s.value(QStringLiteral("modem.dropped.too_long")), t.modemTooLong);
    EXPECT_EQ(s.value(QStringLiteral("modem.dropped.other_network")), t.modemOtherNetwork);
    EXPECT_EQ(s.value(QStringLiteral("modem.dropped.not_logged_in")), t.modemNotLoggedIn);
    // What the modem sent and the server did not get was refused at the full queue, or thrown away with
    // the queue at the reload; the keep-alive thrown away with it took no radio frame along.
    const qint64 endedWith = s.value(QStringLiteral("modem.dropped.connection_ended"));
    EXPECT_GT(endedWith, 0) << "the reload found nothing queued";
    EXPECT_EQ(s.value(QStringLiteral("modem.dropped.server_not_taking")) + endedWith, notTaken);
    static const QRegularExpression lostLine(
        QStringLiteral("^<WARNING> Dropped (\\d+) radio frame\\(s\\): the connection to Nexora ended before they were sent$"));
    qint64 reportedLost = 0;
    for (const QString &text : run.logTexts()) {
        if (const QRegularExpressionMatch m = lostLine.match(text); m.hasMatch())
            reportedLost += m.captured(1).toLongLong();
    }
    EXPECT_EQ(reportedLost, endedWith) << "the lines of frames lost with a connection";

    // The server's side: every frame after the login answer came in, keep-alives aside; what the modems
    // got is what was relayed.
    QList<QByteArray> atModem = splitFrames(modem.received());
    atModem += splitFrames(replugged.received());
    EXPECT_EQ(atModem, t.forModem) << "the modem did not get exactly the server's data frames";
    EXPECT_EQ(s.value(QStringLiteral("server.in")), t.serverIn);
    EXPECT_EQ(s.value(QStringLiteral("server.relayed")), atModem.size()) << "data frames at the modem";
    EXPECT_EQ(s.value(QStringLiteral("server.dropped.bad_crc")), t.serverBadCrc);
    EXPECT_EQ(s.value(QStringLiteral("server.dropped.too_short")), 0);
    EXPECT_EQ(s.value(QStringLiteral("server.dropped.too_long")), t.serverTooLong);
    EXPECT_EQ(s.value(QStringLiteral("server.dropped.no_port")), t.serverNoPort);

    EXPECT_EQ(s.value(QStringLiteral("logins")), t.logins);
    EXPECT_GE(s.value(QStringLiteral("disconnections")), t.disconnections);
    EXPECT_GE(s.value(QStringLiteral("port.outages")), t.portOutages);
    EXPECT_GE(s.value(QStringLiteral("uptime")), loggedInForMs / 1000);
    EXPECT_LE(s.value(QStringLiteral("uptime")), ranForMs / 1000 + 1);

    // At the end the line comes once more, with nothing new to count.
    EXPECT_EQ(run.terminate(), 0) << run.output();
    const QList<QMap<QString, qint64>> atExit = statisticsLines(run, malformed);
    ASSERT_EQ(atExit.size(), before + 2) << run.output();
    for (const QString &name : {QStringLiteral("modem.in"), QStringLiteral("modem.relayed"),
                                QStringLiteral("server.in"), QStringLiteral("server.relayed")})
        EXPECT_EQ(atExit.last().value(name), s.value(name)) << name.toStdString();
    std::cout << "the storm took " << sinceStart.elapsed() << " ms\n";
}

} // namespace
} // namespace wavepost::e2e
