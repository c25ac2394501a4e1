// The real program between a TCP server and a pseudo-terminal: login, keep-alive, both relay directions,
// the address filter, bad frames and reconnection, all checked on the wire.
#include "relay_rig.h"

#include <gtest/gtest.h>

namespace wavepost::e2e {
namespace {

// The frames of `bytes` from `from` on, keep-alives left out.
QList<QByteArray> framesWithoutKeepAlives(const QByteArray &bytes, qsizetype from)
{
    QList<QByteArray> frames = splitFrames(bytes.mid(from));
    frames.removeIf([](const QByteArray &f) { return f == kKeepAliveA || f == kKeepAliveB; });
    return frames;
}

TEST(RelayEndToEnd, LogsInRelaysBothWaysFiltersAndDropsBadFrames)
{
    RelayRig rig;
    // Network 32 owns the addresses 2.0.0 to 2.15.255.
    rig.settings.useNetworkId = true;
    rig.settings.networkId = 32;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    ASSERT_TRUE(rig.program.start());
    ASSERT_TRUE(rig.server.waitForConnections(1, 15000)) << rig.program.output().toStdString();

    // The login is the first frame on the connection, exactly "S2602:" + password, escaped, with its CRC.
    const QByteArray login = loginFrame(rig.settings.password);
    ASSERT_TRUE(rig.server.waitForBytes(login, 10000)) << rig.server.current().received.toHex(' ').toStdString();
    EXPECT_EQ(rig.server.current().received, login);
    EXPECT_EQ(login, QByteArray::fromHex("C053323630323A7061DBDC7373DBDD776F7264782FC0"));

    // "OK" is answered at once with the keep-alive "A" (the serial port is open).
    rig.server.send(kOk);
    ASSERT_TRUE(rig.server.waitForBytes(kKeepAliveA, 5000, login.size()));
    // The supervisor's first tick of the connection may come after the answer and send one more.
    const QByteArray afterOk = rig.server.current().received.mid(login.size());
    EXPECT_TRUE(afterOk == kKeepAliveA || afterOk == kKeepAliveA + kKeepAliveA) << brief(afterOk);
    EXPECT_TRUE(rig.server.current().received.startsWith(login));
    ASSERT_TRUE(waitUntil([&] { return rig.program.holdsOpen(rig.modem.slaveName()); }, 5000,
                          "the program to hold its serial port"));

    // Radio to server: the filtered address and the bad CRC do not arrive; the good frame arrives as it
    // was sent, END bytes and escapes included.
    const qsizetype mark = rig.server.current().received.size();
    const QByteArray outside = frame(radioPayload(1, 2, 3, escapingBody(1)));
    const QByteArray justOutside = frame(radioPayload(2, 16, 0, escapingBody(2)));
    const QByteArray corrupt = badCrcFrame(radioPayload(2, 0, 1, escapingBody(3)));
    const QByteArray lowEdge = frame(radioPayload(2, 0, 0, escapingBody(4)));
    const QByteArray highEdge = frame(radioPayload(2, 15, 255, escapingBody(5)));
    ASSERT_TRUE(rig.modem.send(outside + justOutside + corrupt + lowEdge));
    ASSERT_TRUE(rig.server.waitForBytes(lowEdge, 5000, mark));
    ASSERT_TRUE(rig.modem.send(highEdge));
    ASSERT_TRUE(rig.server.waitForBytes(highEdge, 5000, mark));
    EXPECT_EQ(framesWithoutKeepAlives(rig.server.current().received, mark), (QList<QByteArray>{lowEdge, highEdge}));

    // Server to radio: the bad CRC and the server's own keep-alive stay behind; the data frame arrives
    // byte for byte, whatever its address (no filter in this direction).
    const QByteArray data = frame(radioPayload(9, 8, 7, escapingBody(6)));
    const QByteArray word = frame("OK"); // after login, an answer word is data like any other
    rig.server.send(badCrcFrame(radioPayload(9, 8, 7, escapingBody(7))) + kKeepAliveA + data);
    ASSERT_TRUE(rig.modem.waitForBytes(data, 5000)) << rig.modem.received().toHex(' ').toStdString();
    rig.server.send(word);
    ASSERT_TRUE(rig.modem.waitForBytes(word, 5000));
    EXPECT_EQ(rig.modem.received(), data + word);

    ASSERT_NO_FATAL_FAILURE(expectHealthy(rig.program));
    EXPECT_EQ(rig.program.terminate(), 0) << rig.program.output().toStdString();
}

TEST(RelayEndToEnd, ReconnectsThirtySecondsAfterTheServerDropsTheConnection)
{
    RelayRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    const QString started = rig.startLoggedIn();
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();

    rig.server.abortCurrent();
    const qint64 droppedAt = rig.server.nowMs();
    // A radio frame meanwhile has nowhere to go and is not kept for later.
    const QByteArray lost = frame(radioPayload(1, 2, 3, escapingBody(1)));
    ASSERT_TRUE(rig.modem.send(lost));

    ASSERT_TRUE(rig.server.waitForConnections(2, 45000)) << rig.program.output().toStdString();
    const qint64 after = rig.server.connection(1).openedAtMs - droppedAt;
    EXPECT_GE(after, 25000) << "retried too soon";
    EXPECT_LE(after, 40000);

    ASSERT_TRUE(rig.server.acceptLogin(rig.settings.password)) << rig.server.current().received.toHex(' ').toStdString();
    EXPECT_EQ(rig.server.current().received.indexOf(lost), -1);
    const QByteArray fresh = frame(radioPayload(1, 2, 3, escapingBody(2)));
    ASSERT_TRUE(rig.modem.send(fresh));
    ASSERT_TRUE(rig.server.waitForBytes(fresh, 5000));
    const QByteArray data = frame(radioPayload(9, 8, 7, escapingBody(3)));
    rig.server.send(data);
    ASSERT_TRUE(rig.modem.waitForBytes(data, 5000));
    EXPECT_EQ(rig.modem.received(), data);
    EXPECT_EQ(rig.program.terminate(), 0) << rig.program.output().toStdString();
}

} // namespace
} // namespace wavepost::e2e
