// The real program where its timers meet the socket's events and a modal box: a connect that is never
// answered, and a serial port that fails while the startup's information box waits for a click.
#include "plain_listener.h"
#include "relay_rig.h"

#include <QElapsedTimer>
#include <QSocketNotifier>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wavepost::e2e {
namespace {

TEST(FaultTiming, UnansweredConnectFailsAfterTwentySecondsAndWaitsThirty)
{
    SilentListener listener;
    ASSERT_NE(listener.port(), 0);
    ASSERT_TRUE(listener.fill()) << "the accept queue could not be filled";

    RelayRig rig;
    rig.settings.serverPort = listener.port();
    const QString prepared = rig.prepare(false);
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    QElapsedTimer clock;
    clock.start();
    const QString started = rig.start();
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();

    // The first attempt goes out at once and hears nothing. It fails after 20 s; the next one is due
    // 30 s after that. The queue is drained in between, so the next attempt is the first that can
    // connect, and its time is the attempt's time.
    ASSERT_TRUE(waitUntil([&] { return clock.elapsed() >= 25000 || !rig.program.alive(); }, 30000));
    ASSERT_TRUE(rig.program.alive()) << rig.program.output().toStdString();
    listener.drain(clock);
    ASSERT_TRUE(waitUntil([&] { return !listener.acceptedAtMs.empty(); }, 40000))
        << "no second attempt within 65 s of the start";
    const qint64 at = listener.acceptedAtMs.front();
    EXPECT_GE(at, 48000) << "the second attempt came " << at << " ms after the start, before the failed "
                         << "attempt's 20 s time-out and the 30 s pause";
    EXPECT_LE(at, 56000) << "the second attempt came " << at << " ms after the start";
    EXPECT_EQ(rig.program.terminate(), 0) << rig.program.output().toStdString();
}

TEST(FaultTiming, PortThatFailsAtStartupSaysBWhileTheInformationBoxWaits)
{
    // Nobody answers the information box that the port's error line opens over the hidden window; the
    // links run inside its loop, log in, and must tell the server that the radio side is down.
    RelayRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    QFile::remove(QDir(rig.program.folder()).filePath(QStringLiteral("ports/com1")));
    {
        // No ports/com99 link and no /dev/ttyS98: the port cannot open.
        ScopedGlobals globals;
        globals.useSettingsFile(rig.program.iniPath());
        ASSERT_TRUE(writeSetting(QStringLiteral("COM"), QStringLiteral("Port"), QStringLiteral("99")));
    }
    ASSERT_TRUE(rig.program.start());
    ASSERT_TRUE(rig.server.waitForConnections(1, 15000)) << rig.program.output().toStdString();
    ASSERT_TRUE(rig.server.acceptLogin(rig.settings.password))
        << "no login or no keep-alive after OK: " << rig.server.current().received.toHex(' ').toStdString();
    EXPECT_TRUE(rig.server.current().received.endsWith(kKeepAliveB))
        << "the serial port failed, yet the keep-alive after the login says it works: "
        << rig.server.current().received.right(5).toHex(' ').toStdString();
    EXPECT_TRUE(rig.program.alive());
}

} // namespace
} // namespace wavepost::e2e
