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

    // A USB modem pulled out: the terminal's other side closes under the open port. The program notices at
    // its next poll and closes the port; keep-alives sent before that may still say "A".
    rig.modem.pull();
    ASSERT_TRUE(waitUntil([&] { return !rig.program.holdsOpen(rig.modem.slaveName()) || !rig.program.alive(); },
                          5000, "the program to close the lost port"));
    ASSERT_NO_FATAL_FAILURE(expectHealthy(rig.program));

    // The server link goes on: a server frame now has no port to go to.
    rig.server.send(frame(radioPayload(9, 8, 7, escapingBody(1))));
    ASSERT_TRUE(waitUntil([&] { return rig.server.programHasRead() || !rig.program.alive(); }, 5000,
                          "the program to read the server frame"));
    handlePendingEvents();
    const qsizetype mark = rig.server.current().received.size();
    const auto nextKeepAlive = [&]() -> QByteArray {
        const QByteArray tail = rig.server.current().received.mid(mark);
        const qsizetype a = tail.indexOf(kKeepAliveA);
        const qsizetype b = tail.indexOf(kKeepAliveB);
        if (a < 0 && b < 0)
            return {};
        return (b >= 0 && (a < 0 || b < a)) ? kKeepAliveB : kKeepAliveA;
    };
    // Keep-alives come every 10 s; the next one is sent after the frame was handled.
    ASSERT_TRUE(waitUntil([&] { return !nextKeepAlive().isEmpty() || !rig.program.alive(); }, 14000,
                          "a keep-alive after the modem was pulled"))
        << rig.program.output().toStdString();
    ASSERT_NO_FATAL_FAILURE(expectHealthy(rig.program));
    EXPECT_EQ(nextKeepAlive(), kKeepAliveB) << "the port is gone, yet the keep-alive says it works";
    EXPECT_EQ(rig.program.terminate(), 0) << rig.program.output().toStdString();
}

} // namespace
} // namespace wavepost::e2e
