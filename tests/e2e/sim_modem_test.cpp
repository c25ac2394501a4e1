// nexora-sim modem on a real pseudo-terminal: frames sent through the published link, frames written to it
// reported (with and without the CRC check), and the link's life: replaced at start, removed at exit.
#include "support/signal_child.h"
#include "sim_process.h"
#include "support/printers.h"
#include "support/reference_frames.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using wavepost::waitUntil;
using wavepost::reference::frame;
using wavepost::test::readSimFrames;
using wavepost::test::SimProcess;

namespace {

constexpr int kWaitMs = SimProcess::kWaitMs;

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}

// The port end as a program sees it: the link opened as it is, with no terminal settings of our own,
// so that the modem's raw mode is what the bytes go through.
class PortEnd
{
public:
    explicit PortEnd(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~PortEnd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }

    bool write(const QByteArray &data)
    {
        return ::write(m_fd, data.constData(), size_t(data.size())) == data.size();
    }

    // The next `count` complete frames (raw, END to END).
    QList<QByteArray> readFrames(int count)
    {
        return readSimFrames(count, [this](char &byte) { return ::read(m_fd, &byte, 1) == 1; }, "the modem");
    }

private:
    int m_fd = -1;
};

class SimModemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_link = m_dir.filePath(QStringLiteral("ports/com1"));
    }

    std::unique_ptr<SimProcess> startModem(const QStringList &options)
    {
        auto sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("modem"), QStringLiteral("--link"), m_link}
                                                + options);
        EXPECT_TRUE(sim->started());
        const auto pty = sim->waitForLine(QStringLiteral("pty (/dev/\\S+) link ") + QRegularExpression::escape(m_link));
        EXPECT_TRUE(pty);
        m_pty = pty ? sim->lastMatch().captured(1) : QString();
        return sim;
    }

    QTemporaryDir m_dir;
    QString m_link;
    QString m_pty;
};

TEST_F(SimModemTest, SendsRadioFramesFromEachAddressThroughTheLink)
{
    auto sim = startModem({"--from", "1.2.3", "--from", "4.5.6,7.8.9", "--rate", "100/s", "--count", "6",
                           "--payload-size", "40"});
    EXPECT_EQ(QFileInfo(m_link).symLinkTarget(), m_pty);
    PortEnd port(m_link);
    ASSERT_TRUE(port.isOpen());
    const QList<QByteArray> frames = port.readFrames(6);
    ASSERT_EQ(frames.size(), 6);
    const QList<QByteArray> addresses = {bytes({1, 2, 3}), bytes({4, 5, 6}), bytes({7, 8, 9})};
    const QStringList addressTexts = {"1\\.2\\.3", "4\\.5\\.6", "7\\.8\\.9"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Empty unless the CRC is right.
        const QByteArray payload = wavepost::reference::payloadOf(frames[i]);
        ASSERT_EQ(payload.size(), 40) << frames[i].toHex(' ').toStdString();
        EXPECT_EQ(payload.left(3), addresses[i % 3]);
        EXPECT_EQ(payload.mid(3, 4), bytes({0, 0, 0, i}));
        // The bytes arrive exactly as the modem reports having sent them: the terminal translates nothing
        // (the running pattern holds line ends, XON/XOFF and END/ESC values).
        EXPECT_TRUE(sim->waitForLine(QStringLiteral("tx radio %1 %2 bytes %3")
                                         .arg(addressTexts[i % 3])
                                         .arg(frames[i].size())
                                         .arg(QString::fromLatin1(payload.toHex().toUpper()))));
    }
    EXPECT_TRUE(sim->waitForLine("tx-done 6 frames"));
}

TEST_F(SimModemTest, ReportsEachFrameWrittenToIt)
{
    // Bytes a cooked terminal would swallow or change: ^C, CR, LF, XON, XOFF, DEL, END and ESC.
    const QByteArray payload = bytes({7, 8, 9, 0x03, 0x0D, 0x0A, 0x11, 0x13, 0x7F, 0xC0, 0xDB});
    const QByteArray good = frame(payload);
    // The payload's last byte changed under its CRC.
    QByteArray badCrc = frame(bytes({7, 8, 9, 0x55}));
    badCrc[4] = char(0x45);
    const QString goodLine = QStringLiteral("rx radio 7\\.8\\.9 %1 bytes %2")
                                 .arg(good.size())
                                 .arg(QString::fromLatin1(payload.toHex().toUpper()));
    const QString badHex = QString::fromLatin1(badCrc.toHex().toUpper());

    for (const bool checkCrc : {false, true}) {
        SCOPED_TRACE(checkCrc ? "--check-crc" : "no check");
        auto sim = startModem(checkCrc ? QStringList{"--check-crc"} : QStringList{});
        PortEnd port(m_link);
        ASSERT_TRUE(port.isOpen());
        // The first frame comes without an opening END, as after noise; a lone END pair is nothing.
        ASSERT_TRUE(port.write(good.mid(1) + bytes({0xC0}) + badCrc + bytes({0xC0, 0x41, 0xC0})));
        EXPECT_TRUE(sim->waitForLine(goodLine));
        if (checkCrc)
            EXPECT_TRUE(sim->waitForLine(QStringLiteral("bad-crc %1 bytes %2").arg(badCrc.size()).arg(badHex)));
        else
            EXPECT_TRUE(sim->waitForLine(QStringLiteral("rx radio 7\\.8\\.9 %1 bytes 07080945").arg(badCrc.size())));
        EXPECT_TRUE(sim->waitForLine("short 3 bytes C041C0"));
        sim->process().terminate();
        EXPECT_TRUE(sim->waitForLine(QStringLiteral("summary tx 0 tx-dropped 0 rx %1 bad-crc %2 short 1 oversized 0")
                                         .arg(checkCrc ? 1 : 2)
                                         .arg(checkCrc ? 1 : 0)));
    }
}

TEST_F(SimModemTest, ReplacesAnOldLinkAndRemovesItsOwnAtExit)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(m_link).absolutePath()));
        QFile::remove(m_link);
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), m_link));

        auto sim = startModem({});
        EXPECT_EQ(QFileInfo(m_link).symLinkTarget(), m_pty);
        ASSERT_TRUE(wavepost::signalChild(sim->process(), signal));
        EXPECT_TRUE(sim->waitForLine("summary tx 0 .*"));
        ASSERT_TRUE(sim->waitForExit());
        EXPECT_EQ(sim->process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sim->process().exitCode(), 0);
        EXPECT_FALSE(QFileInfo(m_link).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(m_link));
    }
}

TEST_F(SimModemTest, LeavesAFileThatIsNoLinkAlone)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(m_link).absolutePath()));
    QFile file(m_link);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("keep me");
    file.close();

    SimProcess sim({QStringLiteral("modem"), QStringLiteral("--link"), m_link});
    ASSERT_TRUE(sim.waitForExit());
    EXPECT_EQ(sim.process().exitCode(), 1);
    EXPECT_TRUE(sim.transcript().contains(QStringLiteral("is not a symbolic link"))) << sim.transcript().toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("keep me"));
}

} // namespace
