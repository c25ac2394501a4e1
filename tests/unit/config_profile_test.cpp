#include "config/profile.h"
#include "support/printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace wavepost;

namespace {

#ifdef Q_OS_WIN
const QByteArray NewLine = "\r\n";
#else
const QByteArray NewLine = "\n";
#endif

class ProfileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    void put(const QByteArray &bytes)
    {
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QByteArray contents() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_dir;
    const QString m_path = m_dir.filePath("wavepost.ini");
};

struct WriteCase
{
    const char *name;
    QByteArray before;
    QByteArray section;
    QByteArray key;
    QByteArray value;
    QByteArray after;
};

TEST_F(ProfileTest, WriteReplacesOrAddsOneLineAndLeavesEveryOtherByte)
{
    const WriteCase cases[] = {
        {"value replaced in place, CRLF kept, names case-blind",
         "[COM]\r\nPort=1\r\nSettings=4800,n,8,1\r\n[Server]\r\nTCP Port=3607\r\n", "com", "PORT", "12",
         "[COM]\r\nPort=12\r\nSettings=4800,n,8,1\r\n[Server]\r\nTCP Port=3607\r\n"},
        {"key with blanks, blanks around = and the key's spelling kept", "[Server]\n  TCP Port = 80 \n",
         " server ", "tcp port", "3607", "[Server]\n  TCP Port = 3607\n"},
        {"empty value written", "[COM]\nPort=1\n", "COM", "Port", "", "[COM]\nPort=\n"},
        {"new key after the section's last key, blank lines and comments stay put",
         "[COM]\nPort=1\n\n; serial\n[Server]\nIP Address=h\n", "COM", "Settings", "4800,n,8,1",
         "[COM]\nPort=1\nSettings=4800,n,8,1\n\n; serial\n[Server]\nIP Address=h\n"},
        {"new key in a section without keys", "[Network]\n[COM]\nPort=1\n", "network", "UseID", "True",
         "[Network]\nUseID=True\n[COM]\nPort=1\n"},
        {"new key after a last line without ending takes the file's first ending",
         "; notes\r\n[Window]\nX=5", "Window", "Y", "7", "; notes\r\n[Window]\nX=5\r\nY=7"},
        {"new section at the end, the last line given an ending first", "[COM]\nPort=1", "Network", "ID", "5",
         "[COM]\nPort=1\n[Network]\nID=5\n"},
        {"only the first section of a name counts", "[COM]\nPort=1\n[com]\nPort=2\nX=1\n", "COM", "X", "9",
         "[COM]\nPort=1\nX=9\n[com]\nPort=2\nX=1\n"},
        {"the same key in another section is not touched", "[A]\nk=1\n[B]\nk=2\n", "B", "K", "3",
         "[A]\nk=1\n[B]\nk=3\n"},
        {"a comment that looks like the key is not the key", "[COM]\n;Port=1\n", "COM", "Port", "2",
         "[COM]\nPort=2\n;Port=1\n"},
        {"8-bit bytes kept as they are", "[S]\nk=\xE9t\xE9\n", "S", "k", "\xFF\x80 caf\xE9",
         "[S]\nk=\xFF\x80 caf\xE9\n"},
    };
    for (const WriteCase &c : cases) {
        SCOPED_TRACE(c.name);
        put(c.before);
        EXPECT_TRUE(writeProfileString(m_path, c.section, c.key, c.value));
        EXPECT_EQ(contents(), c.after);
    }
}

TEST_F(ProfileTest, FirstWriteCreatesFileSectionAndKeyForItsOwnerOnly)
{
    ASSERT_FALSE(QFileInfo::exists(m_path));
    EXPECT_TRUE(writeProfileString(m_path, "Server", "Password", "0123456789ABCDEF"));
    EXPECT_EQ(contents(), "[Server]" + NewLine + "Password=0123456789ABCDEF" + NewLine);
#ifndef Q_OS_WIN
    const auto ownerGroupOther = QFileDevice::Permissions::fromInt(0x7077);
    EXPECT_EQ(QFileInfo(m_path).permissions() & ownerGroupOther, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
    // An existing file keeps the permissions it has.
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    EXPECT_TRUE(writeProfileString(m_path, "Server", "Password", ""));
    EXPECT_TRUE(QFileInfo(m_path).permissions() & QFileDevice::ReadGroup);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files), QStringList{"wavepost.ini"});
}

TEST_F(ProfileTest, TextThatWouldChangeTheFileStructureIsRefusedAndTheFileKept)
{
    const QByteArray before = "[Server]\r\nTCP Port=3607\r\n";
    const struct
    {
        QByteArray section, key, value;
    } refused[] = {
        {"Server", "TCP Port", "1\r\n[Evil]"},
        {"Server", "TCP Port", "1\nPassword=0"},
        {"Server", "TCP Port", "1\r2"},
        {"Server", "TCP Port", QByteArray("1\0" "2", 3)},
        {"Server]\n[X", "k", "v"},
        {"Ser]ver", "k", "v"},
        {"Server", "Port\r\nX", "v"},
        {"Server", QByteArray("a\0b", 3), "v"},
        {"Server", "TCP Port=1\nX", "v"},
        {"Server", "a=b", "v"},
        {"Server", "[X]", "v"},
        {"Server", "  ", "v"},
        {"", "k", "v"},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE((r.section + "/" + r.key + "/" + r.value).toHex().toStdString());
        put(before);
        EXPECT_THROW(writeProfileString(m_path, r.section, r.key, r.value), std::invalid_argument);
        EXPECT_EQ(contents(), before);
    }
    EXPECT_THROW(writeProfileString(QString(), "S", "k", "v"), std::invalid_argument);
}

struct ReadCase
{
    const char *name;
    QByteArray file;
    QByteArray section;
    QByteArray key;
    QByteArray expected;
};

TEST_F(ProfileTest, ReadFindsTheValueOrGivesTheDefault)
{
    const QByteArray longValue(200, 'x');
    const ReadCase cases[] = {
        {"case-blind names, key with blanks, CRLF", "[SERVER]\r\nTCP PORT=3607\r\n", "server", "tcp port", "3607"},
        {"blanks around names and value", "  [ COM ]  \n\t Flow Control \t=  False \t\n", "COM", "Flow Control",
         "False"},
        {"blanks inside the value stay", "[S]\nk= a  b \n", "S", "k", "a  b"},
        {"empty value is empty, not the default", "[S]\nk=\n", "S", "k", ""},
        {"value holding =", "[S]\nk=a=b\n", "S", "k", "a=b"},
        {"first key of a name", "[S]\nk=1\nK=2\n", "S", "k", "1"},
        {"first section of a name", "[S]\nj=1\n[s]\nk=2\n", "S", "k", "dflt"},
        {"missing section", "[S]\nk=1\n", "T", "k", "dflt"},
        {"missing key", "[S]\nk=1\n", "S", "j", "dflt"},
        {"key outside any section", "k=1\n[S]\n", "S", "k", "dflt"},
        {"comment line", "[S]\n;k=1\n", "S", "k", "dflt"},
        {"key of another section", "[S]\n[T]\nk=1\n", "S", "k", "dflt"},
        {"bytes kept", "[S]\nk=\xE9\x01\x7F\xFF\n", "S", "k", "\xE9\x01\x7F\xFF"},
        {"a value of 200 bytes reads as its first 127", "[S]\nk=" + longValue + "\n", "S", "k",
         longValue.left(127)},
    };
    for (const ReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        put(c.file);
        EXPECT_EQ(readProfileString(m_path, c.section, c.key, "dflt"), c.expected);
    }
}

TEST_F(ProfileTest, MissingFileGivesTheDefaultCutAndTrimmedLikeAValue)
{
    EXPECT_EQ(readProfileString(m_path, "S", "k", "4800,n,8,1"), "4800,n,8,1");
    EXPECT_EQ(readProfileString(m_path, "S", "k", QByteArray(200, 'd') + "  "), QByteArray(127, 'd'));
    EXPECT_EQ(readProfileString(m_path, "S", "k", "True  "), "True");
    EXPECT_FALSE(QFileInfo::exists(m_path));
}

TEST_F(ProfileTest, WrittenValuesReadBackAndRewritingTheSameValueLeavesTheFile)
{
    for (int b = 1; b < 256; b += 2) {
        const char c = char(b);
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\v' || c == '\f')
            continue;
        const QByteArray value = QByteArray(1, c) + " mid " + QByteArray(1, c);
        ASSERT_TRUE(writeProfileString(m_path, "S", "k", value));
        ASSERT_EQ(readProfileString(m_path, "S", "k", ""), value) << b;
    }
    put("[S]\r\nk = v\r\n");
    EXPECT_TRUE(writeProfileString(m_path, "s", "K", "v"));
    EXPECT_EQ(contents(), "[S]\r\nk = v\r\n");
}

TEST_F(ProfileTest, OversizedFileIsRefusedForReadAndWrite)
{
    put("[S]\nk=1\n" + QByteArray(ProfileMaxFileSize, ';'));
    EXPECT_THROW(readProfileString(m_path, "S", "k", ""), std::runtime_error);
    EXPECT_THROW(writeProfileString(m_path, "S", "k", "2"), std::runtime_error);
    EXPECT_TRUE(contents().startsWith("[S]\nk=1\n"));
}

TEST_F(ProfileTest, WriteTheSystemRefusesReturnsFalseAndChangesNothing)
{
    const QString inMissingFolder = m_dir.filePath("missing/wavepost.ini");
    EXPECT_FALSE(writeProfileString(inMissingFolder, "S", "k", "v"));
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath("missing")));

    // A folder where the file should be cannot be read or replaced.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("wavepost.ini"));
    EXPECT_FALSE(writeProfileString(m_path, "S", "k", "v"));
    EXPECT_TRUE(QFileInfo(m_path).isDir());
}

TEST_F(ProfileTest, ReadOnlyFileIsNotWritten)
{
    put("[S]\nk=1\n");
    QFile::setPermissions(m_path, QFileDevice::ReadOwner);
    if (QFileInfo(m_path).isWritable())
        GTEST_SKIP() << "this user may write read-only files";
    EXPECT_FALSE(writeProfileString(m_path, "S", "k", "2"));
    EXPECT_EQ(contents(), "[S]\nk=1\n");
}

TEST(Latin1Bytes, EveryCharacterUpToFFIsOneByteAndAboveIsRefused)
{
    QString all;
    for (int c = 0; c < 256; ++c)
        all += QChar(c);
    const QByteArray bytes = latin1Bytes(all);
    ASSERT_EQ(bytes.size(), 256);
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(uchar(bytes[c]), c);
    EXPECT_THROW(latin1Bytes(QString::fromUtf8("caf\u00E9 \u20AC")), std::invalid_argument);
}

} // namespace
