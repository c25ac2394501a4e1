/*
 * Checks the reading and writing of one key in an INI file down to the byte. The plain tests put
 * exact bytes in a temporary file, make a call and compare the answer or the whole file. The
 * account tests do the same with a separate process without privileges, because file permissions
 * do not hold root back. How a failure is reported is part of what is checked: a write throws on
 * arguments that would damage the file but returns false when the system refuses it, while a read
 * throws on a file it cannot accept.
 */
#include "config/profile.h"
#include "config_unprivileged.h"
#include "support/printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

#include <sys/stat.h>

using namespace wavepost;
using namespace wavepost::testing;

namespace {

#ifdef Q_OS_WIN
// Ending that a write falls back on when the file has none to copy, as with a new file or one that
// holds only a byte-order mark.
const QByteArray NewLine = "\r\n";
#else
const QByteArray NewLine = "\n";
#endif

class ProfileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // WriteOnly empties the file first, and without the Text flag the bytes land as given, so the
    // CRLF cases mean the same on each platform.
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
    // Initialised from m_dir, so it has to stay declared after it.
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

// A new key goes right behind the section's last key, or behind the header when there is none, so
// in the comment row Port=2 lands above ;Port=1. Replacing a value also drops the blanks after it:
// 80 and a space become 3607 alone.
TEST_F(ProfileTest, WriteReplacesOrAddsOneLineAndLeavesEveryOtherByte)
{
    // When the last line lacks an ending, it gets the file's first one before anything follows. A
    // key added there then lacks an ending itself, as Y=7 does, whereas a new section ends with
    // one, as ID=5 does.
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
        {"UTF-8 byte-order mark kept, the first section's value replaced in place",
         "\xEF\xBB\xBF[Server]\r\nTCP Port=3607\r\n", "Server", "TCP Port", "4000",
         "\xEF\xBB\xBF[Server]\r\nTCP Port=4000\r\n"},
        {"UTF-8 byte-order mark kept, a key added to the first section", "\xEF\xBB\xBF[COM]\nPort=1\n[Server]\n",
         "COM", "Settings", "4800,n,8,1", "\xEF\xBB\xBF[COM]\nPort=1\nSettings=4800,n,8,1\n[Server]\n"},
        {"a file holding only a UTF-8 byte-order mark: the mark ends its line, like any last line",
         "\xEF\xBB\xBF", "Server", "TCP Port", "4000",
         "\xEF\xBB\xBF" + NewLine + "[Server]" + NewLine + "TCP Port=4000" + NewLine},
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
    // Leaves out Qt's User bits, which describe the account running the test and not the file's
    // mode. What remains must be read and write for the owner alone, since the file can hold a
    // password.
    const auto ownerGroupOther = QFileDevice::Permissions::fromInt(0x7077);
    EXPECT_EQ(QFileInfo(m_path).permissions() & ownerGroupOther, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
    // An existing file keeps the permissions it has.
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    // The owner-only mode is for a new file; here the group's read bit has to outlive a write.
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
        // Each of these would upset how the file parses: a line break adds a line, ] ends the
        // header early, and key a=b would read back as key a. Rows with a NUL pass their length,
        // because the constructor would otherwise stop there, and one literal is split so that the
        // 2 does not join the octal escape.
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
        // Bad text is the caller's mistake and throws, unlike a write the system refuses, which
        // returns false.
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

// The default stands in only for a key that is not found; an empty value comes back empty. Blanks
// are trimmed from the ends and kept inside.
TEST_F(ProfileTest, ReadFindsTheValueOrGivesTheDefault)
{
    const QByteArray longValue(200, 'x');
    // Only the first section of a name is searched, matching the writer: with k in the second
    // section, [s], the read gives dflt although the file holds k=2.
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
        {"UTF-8 byte-order mark before the first section", "\xEF\xBB\xBF[Server]\r\nTCP Port=4000\r\n", "Server",
         "TCP Port", "4000"},
        {"UTF-8 byte-order mark before a key outside any section", "\xEF\xBB\xBFk=1\n[S]\n", "S", "k", "dflt"},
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
    // The step of 2 still covers the characters ; = [ and ], at 59, 61, 91 and 93, which have a
    // meaning elsewhere on a line but none inside a value.
    for (int b = 1; b < 256; b += 2) {
        const char c = char(b);
        // The writer refuses line breaks and the reader trims outer blanks, so these cannot come
        // back as written.
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\v' || c == '\f')
            continue;
        const QByteArray value = QByteArray(1, c) + " mid " + QByteArray(1, c);
        ASSERT_TRUE(writeProfileString(m_path, "S", "k", value));
        ASSERT_EQ(readProfileString(m_path, "S", "k", ""), value) << b;
    }
    put("[S]\r\nk = v\r\n");
    // The names differ in case and the value is the same; the file must keep its own spelling and
    // the blanks around the equals sign.
    EXPECT_TRUE(writeProfileString(m_path, "s", "K", "v"));
    EXPECT_EQ(contents(), "[S]\r\nk = v\r\n");
}

TEST_F(ProfileTest, OversizedFileIsRefusedForReadAndWrite)
{
    // The first two lines take 8 bytes, which puts the file 8 bytes over ProfileMaxFileSize. The
    // key stands right at the start, so a reader that took only part of the file would find it and
    // fail the test.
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

// UTF-16 text through an engine that reads 8-bit text would look like a file without settings, and the
// next write would append 8-bit lines to it.
TEST_F(ProfileTest, Utf16FileIsRefusedForReadAndWriteAndKept)
{
    const QString text = QStringLiteral("[Server]\r\nTCP Port=4000\r\n");
    QByteArray littleEndian;
    QByteArray bigEndian;
    for (const QChar c : text) {
        // The text is ASCII, so each character gives its code and a zero byte; only their order
        // differs between the two arrays.
        littleEndian += char(c.unicode() & 0xFF);
        littleEndian += char(c.unicode() >> 8);
        bigEndian += char(c.unicode() >> 8);
        bigEndian += char(c.unicode() & 0xFF);
    }
    const struct
    {
        const char *name;
        QByteArray file;
    } files[] = {
        {"little-endian with its byte-order mark", "\xFF\xFE" + littleEndian},
        {"big-endian with its byte-order mark", "\xFE\xFF" + bigEndian},
        {"little-endian without a mark", littleEndian},
        {"big-endian without a mark", bigEndian},
    };
    const std::string reason = "The settings file is UTF-16 text; save it as UTF-8 or ANSI text";
    for (const auto &f : files) {
        SCOPED_TRACE(f.name);
        put(f.file);
        try {
            // The default 3607 differs from the stored 4000; returning it would hide the setting,
            // so the read has to throw.
            readProfileString(m_path, "Server", "TCP Port", "3607");
            ADD_FAILURE() << "read as a file without the key";
        } catch (const std::runtime_error &e) {
            EXPECT_EQ(e.what(), reason);
        }
        QString failure;
        // The writer reports the same reason through its last argument and returns false instead
        // of throwing.
        EXPECT_FALSE(writeProfileString(m_path, "Server", "TCP Port", "5000", &failure));
        EXPECT_EQ(failure.toStdString(), reason);
        EXPECT_EQ(contents(), f.file);
    }
}

// Owner, group and mode as one value, so a single comparison covers them. The -1 defaults stand
// for a file that could not be examined, and no expected value below uses them.
struct Ownership
{
    uid_t owner = uid_t(-1);
    gid_t group = gid_t(-1);
    int mode = -1;

    bool operator==(const Ownership &) const = default;
};

// GoogleTest finds this by its name and argument type. The mode is printed in octal, and std::dec
// puts the stream back for whatever follows.
void PrintTo(const Ownership &o, std::ostream *os)
{
    *os << "owner " << o.owner << ", group " << o.group << ", mode " << std::oct << o.mode << std::dec;
}

// The settings file and its folder as an operator's installation has them, written by a process of the
// unprivileged account (see config_unprivileged.h) or by root.
class ProfileAccountTest : public ProfileTest
{
protected:
    // QTemporaryDir makes a folder for its owner alone, so the other account needs 0755 to get in.
    // Without such an account the tests are skipped before their bodies run.
    void SetUp() override
    {
        ProfileTest::SetUp();
        if (!m_account.unavailable.isEmpty())
            GTEST_SKIP() << "no process can run without privileges: " << m_account.unavailable.toStdString();
        ASSERT_TRUE(m_accessor.isValid());
        // The account reaches the folder's files; the folder itself stays the tests' account's.
        ASSERT_TRUE(QFile::setPermissions(m_dir.path(), Perm(0755)));
    }

    // Turns an octal mode into Qt's flags, whose bits lie elsewhere: 0640 gives ReadOwner,
    // WriteOwner and ReadGroup.
    static QFileDevice::Permissions Perm(int octal)
    {
        QFileDevice::Permissions p;
        const int bits[] = {0400, 0200, 0100, 040, 020, 010, 04, 02, 01};
        const QFileDevice::Permission flags[] = {
            QFileDevice::ReadOwner, QFileDevice::WriteOwner, QFileDevice::ExeOwner,
            QFileDevice::ReadGroup, QFileDevice::WriteGroup, QFileDevice::ExeGroup,
            QFileDevice::ReadOther, QFileDevice::WriteOther, QFileDevice::ExeOther,
        };
        for (int i = 0; i < 9; ++i) {
            if (octal & bits[i])
                p |= flags[i];
        }
        return p;
    }

    static Ownership ownership(const QString &path)
    {
        struct stat info = {};
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return {};
        // Masks off the file type bits of st_mode, leaving the permission bits and the set-ID and
        // sticky bits.
        return {info.st_uid, info.st_gid, int(info.st_mode & 07777)};
    }

    // Hidden is included so that a left-over temporary file with a leading dot is seen too.
    QStringList filesInFolder() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

    const Unprivileged m_account = unprivilegedAccount();
    const AccessorProcess m_accessor{m_account};
};

TEST_F(ProfileAccountTest, RootRewritingTheAccountsFileKeepsItsOwnerGroupAndModeAndTheAccountReadsIt)
{
    if (!m_account.asRoot)
        GTEST_SKIP() << "only root can give a file to another account (CI runs as root)";
    for (const int mode : {0600, 0640, 0664}) {
        // Shown in decimal in a failure message: 0640 appears as 416.
        SCOPED_TRACE(mode);
        put("[Server]\nTCP Port=3607\n");
        ASSERT_TRUE(m_account.own(m_path));
        ASSERT_TRUE(QFile::setPermissions(m_path, Perm(mode)));

        // Root here, as after "sudo wavepost-passwd" or one run of the program as root.
        ASSERT_TRUE(writeProfileString(m_path, "Server", "TCP Port", "4000"));
        ASSERT_TRUE(writeProfileString(m_path, "Server", "Password", "00"));
        EXPECT_EQ(contents(), "[Server]\nTCP Port=4000\nPassword=00\n");
        EXPECT_EQ(ownership(m_path), (Ownership{m_account.uid, m_account.gid, mode}));
        EXPECT_EQ(filesInFolder(), QStringList{"wavepost.ini"});

        const ProcessRun read = m_accessor.read(m_path, "Server", "TCP Port", "3607");
        EXPECT_EQ(read.exitCode, 0) << read.output.toStdString();
        EXPECT_EQ(read.output, "value: 4000\n");
    }
}

TEST_F(ProfileAccountTest, AWriterThatCannotGiveTheReplacementTheFilesOwnerWritesInPlace)
{
    if (!m_account.asRoot)
        GTEST_SKIP() << "only root can make a file of another account (CI runs as root)";
    // Root's file, which the account may change, in a folder where the account may create files.
    put("[Server]\r\nTCP Port=3607\r\n");
    // The account may change the file and, with 0777 on the folder, could also create a
    // replacement beside it. That replacement would belong to the account, so the write has to go
    // into root's file itself.
    ASSERT_TRUE(QFile::setPermissions(m_path, Perm(0666)));
    ASSERT_TRUE(QFile::setPermissions(m_dir.path(), Perm(0777)));

    const ProcessRun write = m_accessor.write(m_path, "Server", "TCP Port", "4000");
    EXPECT_EQ(write.exitCode, 0) << write.output.toStdString();
    EXPECT_EQ(write.output, "");
    EXPECT_EQ(contents(), "[Server]\r\nTCP Port=4000\r\n");
    EXPECT_EQ(ownership(m_path), (Ownership{0, 0, 0666})) << "still root's";
    EXPECT_EQ(filesInFolder(), QStringList{"wavepost.ini"});
}

// As root every write goes through; the account's process shows what the system refuses an operator.
TEST_F(ProfileAccountTest, WritesTheSystemRefusesTheAccountAreLoggedWithTheReasonAndChangeNothing)
{
    struct Row
    {
        const char *name;
        bool fileExists; // the account's
        int fileMode;
        // Applies only when the tests run as root; otherwise 0555 is used in its place.
        int folderMode;
        // Expected: stored, else the log line's reason.
        QByteArray reason;
    };
    const QList<Row> rows = {
        // The installed package: the folder is root's, and there is no settings file yet.
        {"folder not writable, no file", false, 0, 0755,
         "Cannot write the settings file: Permission denied"},
        {"read-only file", true, 0444, 0755, "Cannot write the settings file: Existing file " + m_path.toUtf8()
                                                        + " is not writable"},
        {"a file the account may write but not read", true, 0200, 0755,
         "Cannot read the settings file: Permission denied"},
        // The way the installation notes set it up: the account's file in root's folder, written in place.
        {"the account's file in a folder it may not write", true, 0600, 0755, {}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Clears the last row's file; this works because each round puts the folder back to 0755.
        QFile::remove(m_path);
        const QByteArray before = "[Server]\nTCP Port=3607\n";
        if (r.fileExists) {
            put(before);
            ASSERT_TRUE(QFile::setPermissions(m_path, Perm(r.fileMode)));
            ASSERT_TRUE(m_account.own(m_path));
        }
        // Without root the folder is the account's own, so it is made read-only instead.
        ASSERT_TRUE(QFile::setPermissions(m_dir.path(), Perm(m_account.asRoot ? r.folderMode : 0555)));
        const Ownership owned = ownership(m_path);

        const ProcessRun write = m_accessor.write(m_path, "Server", "TCP Port", "4000");
        ASSERT_TRUE(QFile::setPermissions(m_dir.path(), Perm(0755)));
        // Makes a file of mode 0200 readable for contents. The call fails when there is no file,
        // which is allowed for that row. The row that stores has mode 0600 already, so its
        // ownership check still holds.
        ASSERT_TRUE(QFile::setPermissions(m_path, Perm(0600)) || !r.fileExists);
        if (r.reason.isEmpty()) {
            EXPECT_EQ(write.exitCode, 0) << write.output.toStdString();
            EXPECT_EQ(write.output, "");
            EXPECT_EQ(contents(), "[Server]\nTCP Port=4000\n");
            EXPECT_EQ(ownership(m_path), owned);
        } else {
            EXPECT_EQ(write.exitCode, 1) << write.output.toStdString();
            EXPECT_EQ(write.output, "log: <ERROR> WriteSetting (" + r.reason + ")\n");
            EXPECT_EQ(contents(), r.fileExists ? before : QByteArray("<missing>"));
        }
        // A refused write must not leave a temporary file either.
        EXPECT_EQ(filesInFolder(), r.fileExists ? QStringList{"wavepost.ini"} : QStringList{});
    }
}

TEST(Latin1Bytes, EveryCharacterUpToFFIsOneByteAndAboveIsRefused)
{
    QString all;
    for (int c = 0; c < 256; ++c)
        all += QChar(c);
    const QByteArray bytes = latin1Bytes(all);
    ASSERT_EQ(bytes.size(), 256);
    // Through uchar because char may be signed, which would turn 0xE9 into -23.
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(uchar(bytes[c]), c);
    EXPECT_THROW(latin1Bytes(QString::fromUtf8("caf\u00E9 \u20AC")), std::invalid_argument);
}

} // namespace
