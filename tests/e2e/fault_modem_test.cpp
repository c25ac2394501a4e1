// Faults on the modem's side of the real program: the device goes away while the port is open.
#include "relay_rig.h"

#include <gtest/gtest.h>

namespace wavepost::e2e {
namespace {

TEST(FaultModem, PulledModemTurnsTheKeepAliveToB)
{
    RelayRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    const QString started = rig.startLoggedIn();
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    ASSERT_TRUE(rig.server.current().received.endsWith(kKeepAliveA));

    // A USB modem pulled out: the terminal's other side closes under the open port.
    rig.modem.pull();
    // The port is polled every 200 ms; a keep-alive sent before the loss is noticed may still say "A".
    pause(1000);
    const qsizetype mark = rig.server.current().received.size();
    const auto nextKeepAlive = [&]() -> QByteArray {
        const QByteArray tail = rig.server.current().received.mid(mark);
        const qsizetype a = tail.indexOf(kKeepAliveA);
        const qsizetype b = tail.indexOf(kKeepAliveB);
        if (a < 0 && b < 0)
            return {};
        return (b >= 0 && (a < 0 || b < a)) ? kKeepAliveB : kKeepAliveA;
    };
    // Keep-alives come every 10 s.
    ASSERT_TRUE(waitUntil([&] { return !nextKeepAlive().isEmpty() || !rig.program.alive(); }, 14000))
        << "no keep-alive after the modem was pulled; " << rig.program.output().toStdString();
    EXPECT_EQ(nextKeepAlive(), kKeepAliveB) << "the port is gone, yet the keep-alive says it works";
    EXPECT_FALSE(rig.program.holdsOpen(rig.modem.slaveName())) << "the lost port is still held open";

    // The server link goes on: a server frame now has no port to go to, and the program stays up.
    rig.server.send(frame(radioPayload(9, 8, 7, escapingBody(1))));
    pause(500);
    EXPECT_TRUE(rig.program.alive());
    EXPECT_GT(rig.program.vmRssKiB(), 0);
    EXPECT_LT(rig.program.vmRssKiB(), 200 * 1024);
    EXPECT_EQ(rig.program.terminate(), 0) << rig.program.output().toStdString();
}

} // namespace
} // namespace wavepost::e2e
