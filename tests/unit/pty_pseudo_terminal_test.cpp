#include "support/pseudo_terminal.h"
#include "tools/pty/pseudo_terminal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using wavepost::readFromFd;
using wavepost::pty::PseudoTerminal;

namespace {


// The bytes a terminal left cooked would change: CR/LF mapping, end-of-file, interrupt, XON/XOFF, erase.
const QByteArray kTouchy = QByteArray("a\r\nb\n", 5) + QByteArray("\x04\x03\x11\x13\x7f\x00\xff", 7);

TEST(PseudoTerminal, IsRawNonBlockingAndClosedOnExecFromTheStart)
{
    PseudoTerminal pty;
    ASSERT_TRUE(pty.open()) << pty.errorString().toStdString();
    EXPECT_TRUE(pty.isOpen());
    EXPECT_TRUE(pty.slaveName().startsWith(QStringLiteral("/dev/pts/"))) << pty.slaveName().toStdString();

    EXPECT_TRUE(::fcntl(pty.masterFd(), F_GETFL) & O_NONBLOCK);
    for (int fd : {pty.masterFd(), pty.slaveFd()})
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "fd " << fd;

    // Nothing to read: the master answers at once instead of blocking.
    char byte;
    errno = 0;
    EXPECT_EQ(::read(pty.masterFd(), &byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);

    // Every byte passes unchanged both ways, with no echo back to the writer.
    ASSERT_EQ(::write(pty.masterFd(), kTouchy.constData(), size_t(kTouchy.size())), kTouchy.size());
    EXPECT_EQ(readFromFd(pty.slaveFd(), kTouchy.size(), 1000), kTouchy);
    EXPECT_EQ(readFromFd(pty.masterFd(), 1, 200), QByteArray()) << "echoed";
    // Non-blocking here, so that a terminal stopped by the XOFF above fails the write instead of hanging.
    ::fcntl(pty.slaveFd(), F_SETFL, ::fcntl(pty.slaveFd(), F_GETFL) | O_NONBLOCK);
    ASSERT_EQ(::write(pty.slaveFd(), kTouchy.constData(), size_t(kTouchy.size())), kTouchy.size());
    EXPECT_EQ(readFromFd(pty.masterFd(), kTouchy.size(), 1000), kTouchy);
}

TEST(PseudoTerminal, ClosingTheMasterHangsUpTheSlave)
{
    PseudoTerminal pty;
    ASSERT_TRUE(pty.open());
    pty.closeMaster();
    EXPECT_EQ(pty.masterFd(), -1);
    EXPECT_FALSE(pty.isOpen());
    pollfd p{pty.slaveFd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 1000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
}

class PseudoTerminalLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(pty.open()) << pty.errorString().toStdString();
    }
    QString target(const QString &path) const { return QFileInfo(path).symLinkTarget(); }

    QTemporaryDir dir;
    PseudoTerminal pty;
};

TEST_F(PseudoTerminalLink, MakesMissingFoldersAndReplacesAnOlderLink)
{
    const QString link = dir.filePath(QStringLiteral("ports/deeper/com1"));
    ASSERT_TRUE(pty.linkAt(link)) << pty.errorString().toStdString();
    EXPECT_EQ(target(link), pty.slaveName());

    // A stale link from an earlier run, even one to nothing, gives way.
    PseudoTerminal second;
    ASSERT_TRUE(second.open());
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")), link));
    ASSERT_TRUE(second.linkAt(link)) << second.errorString().toStdString();
    EXPECT_EQ(target(link), second.slaveName());
    // No temporary left beside it.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("ports/deeper"))).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("com1")});
}

TEST_F(PseudoTerminalLink, NeverReplacesAnythingButALink)
{
    const QString file = dir.filePath(QStringLiteral("com1"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    EXPECT_FALSE(pty.linkAt(file));
    EXPECT_TRUE(pty.errorString().contains(QStringLiteral("is not a symbolic link"))) << pty.errorString().toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));

    const QString folder = dir.filePath(QStringLiteral("com2"));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_FALSE(pty.linkAt(folder));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(PseudoTerminalLink, RemovesOnlyItsOwnLink)
{
    const QString link = dir.filePath(QStringLiteral("com1"));
    {
        PseudoTerminal first;
        ASSERT_TRUE(first.open());
        ASSERT_TRUE(first.linkAt(link));
        // Another terminal takes the path over; the first one's end leaves the newcomer's link alone.
        ASSERT_TRUE(pty.linkAt(link));
    }
    EXPECT_EQ(target(link), pty.slaveName());

    pty.removeLink();
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    pty.removeLink(); // twice is harmless

    // Its end removes its link too.
    {
        PseudoTerminal other;
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(other.linkAt(link));
        ASSERT_TRUE(QFileInfo(link).isSymLink());
    }
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

} // namespace
