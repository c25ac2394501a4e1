// nexora-sim server against a real TCP client: login answers byte for byte, keep-alives, radio frames,
// data frames sent out, client replacement, and the command line's refusals.
#include "sim_process.h"
#include "support/printers.h"
#include "support/reference_frames.h"
#include "support/wait.h"

#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

using wavepost::waitUntil;
using wavepost::reference::frame;
using wavepost::reference::kKeepAliveA;
using wavepost::reference::kOk;
using wavepost::test::readSimFrames;
using wavepost::test::SimProcess;

namespace {

// Starts nexora-sim as a child process, talks to it over a loopback socket and checks both the raw
// bytes that come back and the lines it prints. In the fixture, startServer() must run before
// connectClient(), because it stores the port the client uses. Tests then send framed payloads and
// read either until the server closes or for a given number of frames. Waits for printed lines
// only move forward through the output, so the expectations stand in the order the simulator
// prints. The command line test needs no socket and looks only at how the process ends.
constexpr int kWaitMs = SimProcess::kWaitMs;

// Takes ints so that values such as 0xC0 can stand in braces, where a signed char would reject
// them as narrowing.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}

// The other login answers on the wire, written out by hand.
const QByteArray kBadPass = bytes({0xC0, 0x42, 0x41, 0x44, 0x50, 0x41, 0x53, 0x53, 0x7C, 0x7F, 0xC0});
const QByteArray kUpdate = bytes({0xC0, 0x55, 0x50, 0x44, 0x41, 0x54, 0x45, 0x43, 0x73, 0xC0});
// The 0x00 before the last byte is kept because bytes() appends one char at a time; a QByteArray
// made from a plain string literal would stop there.
const QByteArray kInactive = bytes({0xC0, 0x49, 0x4E, 0x41, 0x43, 0x54, 0x49, 0x56, 0x45, 0xF1, 0x00, 0xC0});
const QByteArray kCntd = bytes({0xC0, 0x43, 0x4E, 0x54, 0x44, 0x37, 0xC7, 0xC0});

class SimServerTest : public ::testing::Test
{
protected:
    // Starts a server on a free port; its port is read from the first line.
    std::unique_ptr<SimProcess> startServer(QStringList options)
    {
        // Port 0 lets the system pick a free port, so the real number is known only from the line
        // the server prints.
        auto sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("server"), QStringLiteral("--port"),
                                                            QStringLiteral("0")} + options);
        EXPECT_TRUE(sim->started());
        const auto listening = sim->waitForLine(QStringLiteral("listening 127\\.0\\.0\\.1:(\\d+)"));
        EXPECT_TRUE(listening);
        // Without a match there is no port to read; 0 keeps the client from using the port of an
        // earlier case in the same test.
        m_port = listening ? quint16(sim->lastMatch().captured(1).toUInt()) : 0;
        return sim;
    }

    // Never returns null: a failed connection is recorded as a test failure and the unconnected
    // socket is still handed back.
    std::unique_ptr<QTcpSocket> connectClient()
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QStringLiteral("127.0.0.1"), m_port);
        EXPECT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::ConnectedState; }, kWaitMs,
                              "the connection to the server"))
            << socket->errorString().toStdString();
        return socket;
    }

    static void send(QTcpSocket &socket, const QByteArray &data)
    {
        socket.write(data);
        // Zero bytes to write means that the system has taken them, not that the server has read
        // them. Tests wait for an answer or a printed line to know that.
        EXPECT_TRUE(waitUntil([&] { return socket.bytesToWrite() == 0; }, kWaitMs, "the bytes to be sent"));
    }

    // Everything the server sends until it closes the connection.
    static QByteArray readUntilClosed(QTcpSocket &socket)
    {
        QByteArray received;
        EXPECT_TRUE(waitUntil([&] {
            received += socket.readAll();
            return socket.state() != QAbstractSocket::ConnectedState;
        }, kWaitMs, "the server to close the connection"));
        // Picks up bytes that came in between the last read in the loop and the look at the state.
        received += socket.readAll();
        return received;
    }

    // The next `count` complete frames (raw, END to END) from the server.
    static QList<QByteArray> readFrames(QTcpSocket &socket, int count)
    {
        // At the deadline the list may hold fewer than `count` frames, so callers check its size
        // or use value(0), which gives an empty array when nothing came.
        return readSimFrames(count, [&socket](char &byte) { return socket.getChar(&byte); }, "the server");
    }

    quint16 m_port = 0;
};

// Each case: the server closes after the login frame, so the bytes read are all it ever answered.
TEST_F(SimServerTest, AnswersTheLoginExactlyAndOnlyOnce)
{
    const QByteArray &ok = kOk, &badpass = kBadPass, &update = kUpdate, &inactive = kInactive, &cntd = kCntd;
    struct Case
    {
        QByteArray login;
        QStringList options;
        // Raw bytes from END to END; empty when the server closes without answering.
        QByteArray answer;
        // Plain text, escaped before it serves as a pattern.
        QString line;
    };
    // A wrong password gives BADPASS even when --answer names CNTD, but --answer none silences
    // that too. The lower-case "inactive" is accepted and printed as INACTIVE, and without
    // --password the password goes unchecked.
    const QList<Case> cases = {
        {"S2602:secret", {"--password", "secret"}, ok, "login 2602 password ok answer OK"},
        {"S2602:wrong", {"--password", "secret"}, badpass, "login 2602 password wrong answer BADPASS"},
        {"S2602:", {"--password", "secret"}, badpass, "login 2602 password wrong answer BADPASS"},
        {"S2602:secret", {"--password", "secret", "--answer", "UPDATE"}, update,
         "login 2602 password ok answer UPDATE"},
        {"S2602:secret", {"--password", "secret", "--answer", "inactive"}, inactive,
         "login 2602 password ok answer INACTIVE"},
        {"S2602:secret", {"--password", "secret", "--answer", "CNTD"}, cntd, "login 2602 password ok answer CNTD"},
        {"S2602:wrong", {"--password", "secret", "--answer", "CNTD"}, badpass,
         "login 2602 password wrong answer BADPASS"},
        {"S2602:secret", {"--password", "secret", "--answer", "none"}, {}, "login 2602 password ok answer none"},
        {"S2602:wrong", {"--password", "secret", "--answer", "none"}, {}, "login 2602 password wrong answer none"},
        {"S17:anything", {}, ok, "login 17 password unchecked answer OK"},
        // Escaped bytes in the password arrive unescaped; the password compares byte for byte.
        {QByteArray("S2602:a\xC0\xDB", 9), {"--password", QString::fromLatin1("a\xC0\xDB")}, ok,
         "login 2602 password ok answer OK"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // The login is the one frame after which the server closes. Without this limit neither
        // side would close, and reading until the end would run into its deadline.
        auto sim = startServer(c.options + QStringList{"--drop-after", "1"});
        auto client = connectClient();
        send(*client, frame(c.login));
        // Compares all bytes up to the close, so a second answer would make the result too long
        // and fail.
        EXPECT_EQ(readUntilClosed(*client), c.answer);
        EXPECT_TRUE(sim->waitForLine(QRegularExpression::escape(c.line)));
        EXPECT_TRUE(sim->waitForLine(QStringLiteral("disconnect 127\\.0\\.0\\.1:\\d+ drop-after")));
        // The password itself never shows in the output.
        EXPECT_FALSE(sim->transcript().contains(QStringLiteral("secret")));
    }
}

TEST_F(SimServerTest, CountsKeepalivesAndRepliesOnlyWhenLoggedIn)
{
    const QByteArray &ok = kOk, &a = kKeepAliveA;
    struct Case
    {
        QStringList options;
        QByteArray received;
        QString replied;
    };
    // Both keep-alives, A and B, are answered with the A frame, hence the answer and two A frames
    // in the first case. After BADPASS they are still counted but get no reply.
    const QList<Case> cases = {
        {{}, ok + a + a, " replied"},
        {{"--no-keepalive-reply"}, ok, ""},
        {{"--answer", "BADPASS"}, kBadPass, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        // Three frames are sent: the login, A and B. The server closes after the third, which ends
        // the read below.
        auto sim = startServer(c.options + QStringList{"--drop-after", "3"});
        auto client = connectClient();
        send(*client, frame("S2602:x") + frame("A") + frame("B"));
        EXPECT_EQ(readUntilClosed(*client), c.received);
        // The pattern must match the whole line, so an empty `replied` also proves that " replied"
        // is absent. The total runs across both letters: A makes 1, B makes 2.
        EXPECT_TRUE(sim->waitForLine("keepalive A total 1" + c.replied));
        EXPECT_TRUE(sim->waitForLine("keepalive B total 2" + c.replied));
    }
}

TEST_F(SimServerTest, PrintsEachFrameWithItsRadioAddress)
{
    for (const bool rawHex : {false, true}) {
        SCOPED_TRACE(rawHex ? "raw hex" : "payload hex");
        auto sim = startServer(rawHex ? QStringList{"--raw-hex"} : QStringList{});
        auto client = connectClient();
        // The second argument spoils the CRC: the good frame of this payload carries 1B72, this
        // one 1B73.
        const QByteArray badCrc = frame(bytes({1, 2, 3, 0x41}), 0x0001);
        send(*client, frame("S2602:x") + frame(bytes({1, 2, 3, 0x41}))
                          + frame(bytes({0, 0, 0, 0x0A, 0x0B, 0x0C, 0x55})) + badCrc + bytes({0xC0, 0x41, 0xC0})
                          // After the login, a frame of the login's shape is radio data like any other.
                          + frame("S1:x") + frame(bytes({0xC0, 0xDB, 7})));
        if (rawHex) {
            // The 8 bytes are END, four payload bytes, two CRC bytes and END. The count is the
            // size on the wire in both modes; only the hex changes.
            EXPECT_TRUE(sim->waitForLine("rx radio 1\\.2\\.3 8 bytes C0010203411B72C0"));
            EXPECT_TRUE(sim->waitForLine("rx radio 0\\.0\\.0 11 bytes C00000000A0B0C55CF15C0"));
        } else {
            EXPECT_TRUE(sim->waitForLine("rx radio 1\\.2\\.3 8 bytes 01020341"));
            EXPECT_TRUE(sim->waitForLine("rx radio 0\\.0\\.0 11 bytes 0000000A0B0C55"));
        }
        // Bad and short frames are printed as raw bytes in both modes, so these two lines stand
        // outside the branch.
        EXPECT_TRUE(sim->waitForLine("bad-crc 8 bytes C0010203411B73C0"));
        EXPECT_TRUE(sim->waitForLine("short 3 bytes C041C0"));
        for (const QByteArray &payload : {QByteArray("S1:x"), bytes({0xC0, 0xDB, 7})}) {
            const QByteArray wire = frame(payload);
            // The address is the first three payload bytes: "S1:" reads as 83.49.58. The quint8
            // casts keep 0xC0 from printing as a negative number, and the size comes from the
            // built frame because escaping lengthens it.
            EXPECT_TRUE(sim->waitForLine(QStringLiteral("rx radio %1 %2 bytes %3")
                                             .arg(QStringLiteral("%1\\.%2\\.%3")
                                                      .arg(quint8(payload[0]))
                                                      .arg(quint8(payload[1]))
                                                      .arg(quint8(payload[2])))
                                             .arg(wire.size())
                                             .arg(QString::fromLatin1((rawHex ? wire : payload).toHex().toUpper()))));
        }

        client->disconnectFromHost();
        // Waiting for this line before terminating makes sure that the client's close, not the
        // server's end, is the reason printed.
        EXPECT_TRUE(sim->waitForLine("disconnect 127\\.0\\.0\\.1:\\d+ closed-by-peer"));
        sim->process().terminate();
        // The 4 received are 1.2.3, 0.0.0, "S1:x" and the escaped payload. The login, the bad CRC
        // and the short frame are counted under their own names.
        EXPECT_TRUE(sim->waitForLine(
            "summary connections 1 logins 1 keepalives 0 rx 4 bad-crc 1 short 1 oversized 0 tx 0 tx-dropped 0"));
        EXPECT_TRUE(sim->waitForExit());
        // A process killed by the signal would report a crash, so a normal exit with code 0 shows
        // that the server handled it.
        EXPECT_EQ(sim->process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim->process().exitCode(), 0);
    }
}

TEST_F(SimServerTest, SendsDataFramesToTheGivenAddressesOnceLoggedIn)
{
    auto sim = startServer({"--send-to", "1.2.3,4.5.6", "--rate", "200/s", "--count", "4", "--payload-size", "12",
                            "--raw-hex"});
    auto client = connectClient();
    send(*client, frame("S2602:x"));
    // One login answer and the 4 data frames.
    const QList<QByteArray> frames = readFrames(*client, 5);
    ASSERT_EQ(frames.size(), 5);
    // The answer comes first: nothing is sent before the login is accepted.
    EXPECT_EQ(frames[0], kOk);
    for (int i = 1; i < 5; ++i) {
        SCOPED_TRACE(i);
        // Empty unless the CRC is right.
        const QByteArray payload = wavepost::reference::payloadOf(frames[i]);
        // The 12 bytes include the address: 3 for it, 4 for the sequence number and 5 more.
        ASSERT_EQ(payload.size(), 12) << frames[i].toHex(' ').toStdString();
        // Index 0 is the login answer, so odd frames go to the first address and even ones to the
        // second. Both share one sequence: frame 3 goes to 1.2.3 with number 2.
        EXPECT_EQ(payload.left(3), i % 2 ? bytes({1, 2, 3}) : bytes({4, 5, 6}));
        // The sequence number follows the address: frames go out in order, none skipped.
        EXPECT_EQ(payload.mid(3, 4), bytes({0, 0, 0, i - 1}));
        const QString address = i % 2 ? QStringLiteral("1\\.2\\.3") : QStringLiteral("4\\.5\\.6");
        // With --raw-hex the printed line holds the whole frame, so it can be compared with the
        // bytes that reached the client.
        EXPECT_TRUE(sim->waitForLine(QStringLiteral("tx radio %1 %2 bytes %3")
                                         .arg(address)
                                         .arg(frames[i].size())
                                         .arg(QString::fromLatin1(frames[i].toHex().toUpper()))));
    }
    EXPECT_TRUE(sim->waitForLine("tx-done 4 frames"));
}

TEST_F(SimServerTest, NewClientReplacesTheCurrentOne)
{
    auto sim = startServer({"--password", "secret"});
    auto first = connectClient();
    ASSERT_TRUE(sim->waitForLine("connect 127\\.0\\.0\\.1:(\\d+)"));
    // Copied now, because the next wait overwrites lastMatch().
    const QString firstPort = sim->lastMatch().captured(1);
    send(*first, frame("S2602:secret"));
    // Taking the OK off the socket here lets the later read of this client prove that nothing more
    // was sent before the close.
    ASSERT_EQ(readFrames(*first, 1).value(0), kOk);

    auto second = connectClient();
    EXPECT_TRUE(sim->waitForLine("disconnect 127\\.0\\.0\\.1:" + firstPort + " replaced"));
    // The client's own local port shows that the new connection is this socket's. The old one must
    // be reported closed first.
    EXPECT_TRUE(sim->waitForLine("connect 127\\.0\\.0\\.1:" + QString::number(second->localPort())));
    EXPECT_EQ(readUntilClosed(*first), QByteArray());

    // The newcomer starts its own login from scratch.
    send(*second, frame("S2602:secret"));
    EXPECT_EQ(readFrames(*second, 1).value(0), kOk);
    // The search goes on after the second client's connect line, so the first client's login line
    // cannot satisfy it.
    EXPECT_TRUE(sim->waitForLine("login 2602 password ok answer OK"));
}

TEST(SimCommandLineTest, RefusesBadOptionsWithAClearMessage)
{
    struct Case
    {
        QStringList arguments;
        QString message;
    };
    // Several values lie just past a limit: 256 does not fit an address byte, and a payload of 2
    // is shorter than the three-byte address. Each message is a fragment that names the option and
    // repeats the value.
    const QList<Case> cases = {
        {{}, "a role is needed"},
        {{"client"}, "unknown role 'client'"},
        {{"server", "--answer", "MAYBE"}, "--answer: 'MAYBE'"},
        {{"server", "--port", "70000"}, "--port: '70000'"},
        {{"server", "--address", "localhost.example"}, "--address: 'localhost.example'"},
        {{"server", "--send-to", "1.2.256"}, "--send-to: '1.2.256'"},
        {{"server", "--rate", "0/s"}, "--rate: '0/s'"},
        {{"server", "--count", "-1"}, "--count: '-1'"},
        {{"server", "--payload-size", "2"}, "--payload-size: '2'"},
        {{"modem", "--from", "1.2.3,4.5"}, "--from: '1.2.3,4.5'"},
        {{"modem", "--from", "1.+2.3"}, "--from: '1.+2.3'"},
        {{"modem", "--password", "x"}, "Unknown option 'password'"},
        {{"modem", "stray"}, "unexpected argument 'stray'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        SimProcess sim(c.arguments);
        ASSERT_TRUE(sim.waitForExit());
        // Status 2 marks a refused command line, unlike the 1 the modem gives for a link path it
        // cannot use.
        EXPECT_EQ(sim.process().exitCode(), 2);
        // lines() holds standard output only, while transcript() adds standard error, so the
        // message must come on the latter.
        EXPECT_TRUE(sim.lines().isEmpty());
        EXPECT_TRUE(sim.transcript().contains(c.message)) << sim.transcript().toStdString();
    }
}

} // namespace
