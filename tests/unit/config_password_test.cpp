/*
 * Checks that a password is enciphered in blocks of 8 characters, kept in the settings file as 16
 * hex digits per block, and read back the same way. Most tests write through writePassword or put
 * raw bytes in a temporary file, then look at the stored text, the password read back and the log
 * lines. The settings path, library folder and log hook are shared state, so the fixture sets them
 * before each test, and a test that changes the path or folder does so for the calls after it.
 */
#include "config/password.h"
#include "config/settings.h"
#include "support/printers.h"
#include "support/scoped_globals.h"
#include "support/stored_passwords.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wavepost;

namespace {

class PasswordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_globals.useSettingsFile(m_dir.filePath("wavepost.ini"));
        m_globals.useBuiltLibrary();
        m_globals.recordLog(m_log);
    }

    // Replaces the whole file with exactly these bytes; without the Text flag no line ending is
    // translated.
    void put(const QByteArray &bytes)
    {
        QFile file(appSettings.iniPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QByteArray contents() const
    {
        QFile file(appSettings.iniPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // The stored value as the file holds it, as text.
    QString storedValue() const
    {
        const QByteArray all = contents();
        const qsizetype at = all.indexOf("Password=");
        if (at < 0)
            return "<no key>";
        const qsizetype end = all.indexOf('\n', at);
        // 9 is the length of Password= itself: in Password=AB followed by a line feed, at is 0 and
        // end is 11, which leaves 2 characters.
        return QString::fromLatin1(all.mid(at + 9, end - at - 9));
    }

    QTemporaryDir m_dir;
    QStringList m_log;
    // Declared last so that it is destroyed first, while the log list handed to recordLog still
    // exists.
    ScopedGlobals m_globals;
};

TEST_F(PasswordTest, StoredValueIsOneUppercaseGroupPerBlockAndReadsBack)
{
    // The expected texts hold for the default key codes only, so a build with others could not
    // match them.
    if (!stored::buildUsesDefaultKeyCodes())
        GTEST_SKIP() << stored::kOtherKeyCodes;
    // secret12 fills one block and secret123 needs a second. Outer spaces do not survive the round
    // trip, and a password of spaces only is stored as an empty value. 56 characters make 7 groups
    // or 112 digits, the most whole groups that fit the 127 characters a read returns.
    const struct
    {
        QByteArray password;
        QByteArray stored;
        QByteArray readBack;
    } cases[] = {
        {"secret12", stored::kSecret12, "secret12"},
        {"secret123", stored::kSecret123, "secret123"},
        {"Sesame0123", stored::kSesame0123, "Sesame0123"},
        {"  in side  ", stored::kInSide, "in side"},
        {"        ", "", ""},
        {"", "", ""},
        {QByteArray(56, 'x'), stored::kFiftySixX, QByteArray(56, 'x')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        writePassword("Server", "Password", QString::fromLatin1(c.password));
        EXPECT_EQ(storedValue(), QString::fromLatin1(c.stored));
        EXPECT_EQ(readPassword("Server", "Password", QString()), QString::fromLatin1(c.readBack));
    }
    EXPECT_TRUE(m_log.isEmpty()) << m_log.join('\n').toStdString();
}

TEST_F(PasswordTest, EveryByteValueSurvivesTheFile)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QRegularExpression upperHex("^[0-9A-F]*$");
    // Steps of 50 plus the two x give at most 52 characters, below the limit of 56 that
    // writePassword accepts.
    for (qsizetype at = 0; at < all.size(); at += 50) {
        // Chunks start and end with non-blank bytes, so nothing is trimmed away.
        const QByteArray chunk = 'x' + all.mid(at, 50) + 'x';
        SCOPED_TRACE(at);
        writePassword("Server", "Password", QString::fromLatin1(chunk));
        EXPECT_TRUE(upperHex.match(storedValue()).hasMatch());
        // The default differs from every chunk, so a value that went missing cannot pass.
        EXPECT_EQ(readPassword("Server", "Password", "dflt").toLatin1(), chunk);
    }
    EXPECT_TRUE(m_log.isEmpty()) << m_log.join('\n').toStdString();
}

TEST_F(PasswordTest, LowercaseDigitsAndCaseBlindNamesReadFine)
{
    if (!stored::buildUsesDefaultKeyCodes())
        GTEST_SKIP() << stored::kOtherKeyCodes;
    put("[SERVER]\r\npassword=" + stored::kSesame0123.toLower() + "\r\n");
    EXPECT_EQ(readPassword("Server", "Password", QString()), "Sesame0123");
    EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(PasswordTest, MissingOrBlankValueGivesTheTrimmedDefault)
{
    EXPECT_EQ(readPassword("Server", "Password", "  dflt "), "dflt");
    put("[Server]\nPassword=   \n");
    EXPECT_EQ(readPassword("Server", "Password", QString()), "");
    EXPECT_EQ(readPassword("Other", "Password", " x"), "x");
    EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(PasswordTest, ValueCutAt127CharactersDecodesItsFirstSevenGroups)
{
    if (!stored::buildUsesDefaultKeyCodes())
        GTEST_SKIP() << stored::kOtherKeyCodes;
    // 62 characters need 8 groups, or 128 digits. The read returns 127, which is 7 whole groups of
    // 16 and 15 digits over, so the last 6 characters are lost.
    const QByteArray password = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    ASSERT_EQ(password.size(), 62);
    put("[Server]\nPassword=" + stored::kDigitsAndLetters + "\n"); // 128 digits, the last one is cut
    EXPECT_EQ(readPassword("Server", "Password", QString()).toLatin1(), password.left(56));
    EXPECT_EQ(m_log, QStringList{"<ERROR> GetSettingPass (Incomplete group of 15 digits skipped)"});
}

TEST_F(PasswordTest, GroupWithAPairOutsideAByteIsSkippedWithHexToStrsLine)
{
    if (!stored::buildUsesDefaultKeyCodes())
        GTEST_SKIP() << stored::kOtherKeyCodes;
    // The bad group comes second, which shows that groups are decoded one by one and the good one
    // is still returned.
    put("[Server]\nPassword=" + stored::kSecret12 + "ZZ00000000000000\n");
    EXPECT_EQ(readPassword("Server", "Password", QString()), "secret12");
    EXPECT_EQ(m_log, QStringList{"<ERROR> HexToStr (Invalid hexadecimal pair \"ZZ\")"});
}

TEST_F(PasswordTest, PasswordThatCannotBeStoredFaithfullyIsRefusedAndTheOldValueKept)
{
    writePassword("Server", "Password", "old");
    const QByteArray before = contents();
    writePassword("Server", "Password", QString::fromUtf8("pass\u20AC"));
    // 57 characters would take an eighth group, 128 digits in all, and the read would cut the last
    // digit.
    writePassword("Server", "Password", QString(57, u'p'));
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(m_log,
              (QStringList{"<ERROR> WriteSettingPass (Password holds a character above U+00FF, which cannot be stored)",
                           "<ERROR> WriteSettingPass (Password is longer than 56 characters, which cannot be read "
                           "back)"}));
    EXPECT_EQ(readPassword("Server", "Password", QString()), "old");
}

TEST_F(PasswordTest, WriteThatTheSystemRefusesIsLoggedWithItsReason)
{
    appSettings.iniPath = m_dir.filePath("missing/wavepost.ini");
    EXPECT_FALSE(writePassword("Server", "Password", "secret"));
    EXPECT_EQ(m_log, QStringList{"<ERROR> WriteSettingPass (Cannot write the settings file: No such file or directory)"});
    EXPECT_FALSE(QFile::exists(appSettings.iniPath));

    m_log.clear();
    appSettings.iniPath = m_dir.filePath("wavepost.ini");
    EXPECT_TRUE(writePassword("Server", "Password", "secret"));
    EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(PasswordTest, MissingLibraryLogsEachBlockGivesTheDefaultAndKeepsTheStoredValue)
{
    writePassword("Server", "Password", "secret123");
    const QByteArray before = contents();

    QTemporaryDir empty;
    // The library was already in use for the write above, yet changing the folder must make the
    // next call look there.
    setSealboxFolder(empty.path());
    EXPECT_EQ(readPassword("Server", "Password", " dflt "), "dflt");
    // One line for each of the two blocks of secret123.
    ASSERT_EQ(m_log.size(), 2);
    for (const QString &line : m_log)
        EXPECT_TRUE(line.startsWith("<ERROR> Decrypt (Cannot load library sealbox32: ")) << line.toStdString();

    m_log.clear();
    writePassword("Server", "Password", "another12");
    // A failed encryption must leave the old value alone, or the stored password would be lost.
    EXPECT_EQ(contents(), before);
    ASSERT_EQ(m_log.size(), 3);
    EXPECT_TRUE(m_log[0].startsWith("<ERROR> Encrypt (Cannot load library sealbox32: "));
    EXPECT_TRUE(m_log[1].startsWith("<ERROR> Encrypt (Cannot load library sealbox32: "));
    EXPECT_EQ(m_log[2], "<ERROR> WriteSettingPass (The password was not stored)");

    // Pointed back at the library, the next call loads it.
    m_log.clear();
    setSealboxFolder(WAVEPOST_BIN_DIR);
    EXPECT_EQ(readPassword("Server", "Password", QString()), "secret123");
    EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(PasswordTest, EncryptAndDecryptUndoEachOtherAndRefuseWrongLengthsWithSpaces)
{
    const QString key = QString::fromLatin1("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8);
    // The length is given because the first byte is zero, where a plain C string would end.
    const QString block = QString::fromLatin1("\x00\xFF\x0A\x0D\x20\x80\x7F\x01", 8);
    const QString enciphered = Encrypt(block, key);
    ASSERT_EQ(enciphered.size(), 8);
    EXPECT_NE(enciphered, block);
    EXPECT_EQ(Decrypt(enciphered, key), block);
    // The standard's worked example (FIPS 81 / the usual DES test vector).
    EXPECT_EQ(textToHex(Encrypt(QString::fromLatin1("Now is t"), key)), "3FA40E8A984D4815");

    // A block or key that is not 8 characters long yields 8 spaces without a log line.
    EXPECT_EQ(Encrypt("short", key), "        ");
    EXPECT_EQ(Decrypt(block, "key"), "        ");
    EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(PasswordTest, HexConversions)
{
    EXPECT_EQ(textToHex("abc"), "616263");
    EXPECT_EQ(textToHex(QString(QChar(0x0A))), "0A");
    EXPECT_EQ(textToHex(QString::fromLatin1("\x00\xFF", 2)), "00FF");
    EXPECT_EQ(textToHex(""), "");

    EXPECT_EQ(hexToText("6162636465666768"), "abcdefgh");
    EXPECT_EQ(hexToText("  00ff0a0D20807F01 "), QString::fromLatin1("\x00\xFF\x0A\x0D\x20\x80\x7F\x01", 8));
    // Other characters take their digit by the same rule; only the pair's value is checked.
    EXPECT_EQ(hexToText("0G:0000000000000"), QString::fromLatin1("\x10\x30\x00\x00\x00\x00\x00\x00", 8));
    // 15 digits are no whole group, so the result is empty, but unlike a bad pair this is not
    // logged here.
    EXPECT_EQ(hexToText("616263646566676"), "");
    EXPECT_TRUE(m_log.isEmpty());

    EXPECT_EQ(textToHex(QString::fromUtf8("\u20AC")), "");
    // G counts as 16, so G0 would be 256 and exceed a byte, whereas 0G above is 16 and passes.
    EXPECT_EQ(hexToText("00000000000000G0"), "");
    EXPECT_EQ(hexToText("00000000000000/0"), "");
    EXPECT_EQ(m_log, (QStringList{"<ERROR> StrToHex (Text holds a character above U+00FF)",
                                  "<ERROR> HexToStr (Invalid hexadecimal pair \"G0\")",
                                  "<ERROR> HexToStr (Invalid hexadecimal pair \"/0\")"}));
}

} // namespace
