/*
 * Runs the settings readers, the writer and the loader against real ini files in a temporary
 * folder. The fixture points the global `appSettings.iniPath` at that folder and collects log
 * lines in `m_log`; a test then puts raw bytes there, calls the accessors and compares both the
 * result and the log. An empty log is part of the expectation, since lenient reading must stay
 * silent while a refusal must name its reason. Tests that loop over cases clear or replace this
 * shared state themselves, because the fixture is set up once per test and not once per case.
 */
#include "config/app_settings_loader.h"
#include "config/settings.h"
#include "core/event_log_hook.h"
#include "support/printers.h"
#include "support/scoped_globals.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>

using namespace wavepost;

namespace {

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test writes to a path made
        // from an invalid folder.
        ASSERT_TRUE(m_dir.isValid());
        // Sets the path without creating the file; `NoFileGivesEveryDefault` relies on that.
        m_globals.useSettingsFile(m_dir.filePath("wavepost.ini"));
        m_globals.recordLog(m_log);
    }

    // Replaces the whole settings file. The ASSERT macros return from this helper alone, so after
    // a failed write the calling test still goes on.
    void put(const QByteArray &bytes)
    {
        QFile file(appSettings.iniPath);
        // Opened without the Text flag, so line endings reach the disk exactly as the test spells
        // them, on Windows too.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // The marker stands for whatever cannot be opened, a folder at that path included, so
    // "unchanged" can be checked by comparing two results even where no file exists.
    QByteArray contents() const
    {
        QFile file(appSettings.iniPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Members are destroyed in reverse order: `m_globals` goes first, while the list and the
    // folder it was given still exist. Keep it last.
    QTemporaryDir m_dir;
    QStringList m_log;
    ScopedGlobals m_globals;
};

TEST_F(SettingsTest, BoolReadsFalseOnlyForFalseAndZero)
{
    // Spaces are trimmed and letter case is ignored before the comparison. A blank value gives the
    // default, so its two columns differ; other text, such as "no" or "00", is true even when the
    // default is false.
    const struct
    {
        QByteArray value;
        bool withDefaultTrue;
        bool withDefaultFalse;
    } cases[] = {
        {"FALSE", false, false}, {"0", false, false},  {" false ", false, false}, {"False", false, false},
        {"no", true, true},      {"1", true, true},    {"yes", true, true},       {"off", true, true},
        {"00", true, true},      {"True", true, true}, {"", true, false},         {"   ", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        put("[COM]\r\nFlow Control=" + c.value + "\r\n");
        EXPECT_EQ(readSettingBool("COM", "Flow Control", true), c.withDefaultTrue);
        // The section and key are spelled in another letter case than in the file, so this line
        // also checks that names match regardless of case.
        EXPECT_EQ(readSettingBool("com", "FLOW CONTROL", false), c.withDefaultFalse);
    }
    EXPECT_TRUE(m_log.isEmpty()) << m_log.join('\n').toStdString();
}

TEST_F(SettingsTest, IntReadsTheLeadingNumberAndDefaultsOnlyWhenEmpty)
{
    // Text without a leading number gives 0, not the default. Hexadecimal is accepted: &H0E17 is
    // 14*256 + 1*16 + 7 = 3607. Halves round to the even neighbour, so 2.5 gives 2 and 3.5 gives
    // 4, and a space between digits is skipped, so "1 0" is 10.
    const struct
    {
        QByteArray value;
        qint32 expected;
    } cases[] = {
        {"", 3607},     {"  ", 3607},     {"abc", 0},  {"&H0E17", 3607},      {"3607abc", 3607},
        {" 80 ", 80},   {"2.5", 2},       {"3.5", 4},  {"-7", -7},            {"2147483647", 2147483647},
        {"1 0", 10},    {"-2147483648", -2147483648},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        put("[Server]\nTCP Port=" + c.value + "\n");
        EXPECT_EQ(readSettingInt("Server", "TCP Port", 3607), c.expected);
    }
    EXPECT_TRUE(m_log.isEmpty()) << m_log.join('\n').toStdString();
}

TEST_F(SettingsTest, IntBeyond32BitsLogsOverflowAndGivesTheDefault)
{
    // The first value is one above the largest 32-bit integer. The second and the last are both
    // 2^32, which would become 0 if the upper bits were just cut off. 1e400 is beyond the range of
    // a double as well.
    for (const QByteArray &value : {QByteArray("2147483648"), QByteArray("4294967296"), QByteArray("1e400"),
                                   QByteArray("&H100000000")}) {
        SCOPED_TRACE(value.toStdString());
        // The log is compared as a whole list below, so lines of the previous value must be gone.
        m_log.clear();
        put("[Server]\nTCP Port=" + value + "\n");
        EXPECT_EQ(readSettingInt("Server", "TCP Port", 3607), 3607);
        EXPECT_EQ(m_log, QStringList{"<ERROR> GetSettingInt (Overflow)"});
    }
}

TEST_F(SettingsTest, StrTrimsSpacesKeepsCaseAndCutsAt127)
{
    // The byte E9 followed by a line feed is not valid UTF-8, so the last section checks that such
    // a file is read as Latin-1. The run of 200 letters is there to be cut to 127.
    put("[SERVER]\nIP ADDRESS=  Relay.Example.ORG  \n[COM]\nSettings=\n[Long]\nValue=" + QByteArray(200, 'v')
        + "\n[Latin]\nValue=caf\xE9\n");
    EXPECT_EQ(readSettingText("Server", "IP Address", "127.0.0.1"), "Relay.Example.ORG");
    // A key that is present but empty counts as not set and gives the default, as a missing
    // section does below.
    EXPECT_EQ(readSettingText("COM", "Settings", "4800,n,8,1"), "4800,n,8,1");
    EXPECT_EQ(readSettingText("Long", "Value", ""), QString(127, u'v'));
    EXPECT_EQ(readSettingText("Latin", "Value", ""), QString::fromLatin1("caf\xE9"));
    EXPECT_EQ(readSettingText("Missing", "Value", "dflt"), "dflt");
    EXPECT_TRUE(m_log.isEmpty()) << m_log.join('\n').toStdString();
}

TEST_F(SettingsTest, NoFileGivesEveryDefault)
{
    EXPECT_EQ(readSettingText("COM", "Settings", "4800,n,8,1"), "4800,n,8,1");
    EXPECT_EQ(readSettingInt("COM", "Port", 1), 1);
    EXPECT_EQ(readSettingInt("Network", "ID", -3), -3);
    EXPECT_TRUE(readSettingBool("COM", "Flow Control", true));
    EXPECT_FALSE(readSettingBool("Network", "UseID", false));
    EXPECT_TRUE(m_log.isEmpty());
    // Reading must not create the file as a side effect.
    EXPECT_EQ(contents(), "<missing>");
}

TEST_F(SettingsTest, ReadersLogTheirOwnLabelWhenTheFileCannotBeRead)
{
    // The key stands at the very start, yet it is not read: the 1 MiB limit refuses the file as a
    // whole. The padding is one long comment line, so nothing but the size is out of order.
    put("[S]\nk=1\n" + QByteArray(2 * 1024 * 1024, ';'));
    EXPECT_EQ(readSettingText("S", "k", "d"), "d");
    EXPECT_EQ(readSettingInt("S", "k", 5), 5);
    EXPECT_TRUE(readSettingBool("S", "k", true));
    // The labels in the log differ from the function names, and `readSettingText` reports as
    // GetSettingStr. The lines come in the order of the calls above.
    EXPECT_EQ(m_log, (QStringList{"<ERROR> GetSettingStr (The settings file is larger than 1 MiB)",
                                  "<ERROR> GetSettingInt (The settings file is larger than 1 MiB)",
                                  "<ERROR> GetSettingBool (The settings file is larger than 1 MiB)"}));
}

TEST_F(SettingsTest, WrittenValuesReadBackThroughTheAccessors)
{
    // No file exists yet, so the first write has to create it together with its section.
    writeSetting("COM", "Port", "3");
    writeSetting("COM", "Flow Control", "False");
    writeSetting("Server", "IP Address", "Host.Example");
    // Names match regardless of letter case on writing too: this replaces the 3 written above, and
    // the read below gives 4.
    writeSetting("com", "port", "4");
    EXPECT_EQ(readSettingInt("COM", "Port", 1), 4);
    EXPECT_FALSE(readSettingBool("COM", "Flow Control", true));
    EXPECT_EQ(readSettingText("Server", "IP Address", ""), "Host.Example");
    EXPECT_TRUE(m_log.isEmpty());
}

TEST_F(SettingsTest, WriteSettingLogsARefusalAndLeavesTheFile)
{
    put("[Server]\r\nIP Address=host\r\n");
    // Written as it is, this value would put a second line, a Password key, into the section. The
    // refusal must come before the file is touched.
    writeSetting("Server", "IP Address", "evil\r\nPassword=00");
    // U+00F6 would be accepted; the euro sign, U+20AC, is what lies above the limit.
    writeSetting("Server", "IP Address", QString::fromUtf8("h\u00F6st\u20AC"));
    EXPECT_EQ(contents(), "[Server]\r\nIP Address=host\r\n");
    // Stops here on a wrong count, so the indexing below stays within the list.
    ASSERT_EQ(m_log.size(), 2);
    EXPECT_EQ(m_log[0], "<ERROR> WriteSetting (Value holds a line break or NUL)");
    EXPECT_TRUE(m_log[1].startsWith("<ERROR> WriteSetting (Text holds a character above U+00FF")) << m_log[1].toStdString();
}

// A write that fails is reported with its reason, and to the caller; the program goes on with the values
// it holds. Read-only files and folders, which root writes anyway, are in config_profile_test.
TEST_F(SettingsTest, WriteThatFailsIsLoggedWithItsReasonAndReported)
{
    // Little-endian UTF-16: the byte order mark, then a zero byte after every character, which is
    // enough because the text is plain ASCII.
    QByteArray utf16 = "\xFF\xFE";
    for (const char c : QByteArray("[COM]\r\nPort=2\r\n"))
        utf16 += QByteArray(1, c) + '\0';
    const struct
    {
        const char *name;
        QString path;
        // Puts the obstacle in place. It runs after `iniPath` is set to the path of its case,
        // because `put` writes to that global path.
        std::function<void()> arrange;
        QString reason;
    } cases[] = {
        {"folder missing", m_dir.filePath("missing/wavepost.ini"), [] {},
         "Cannot write the settings file: No such file or directory"},
        {"a folder where the file should be", m_dir.filePath("wavepost.ini"),
         [this] { ASSERT_TRUE(QDir(m_dir.path()).mkdir("wavepost.ini")); },
         "Cannot read the settings file: file to open is a directory"},
        {"UTF-16 text", m_dir.filePath("utf16.ini"),
         [&] { put(utf16); },
         "The settings file is UTF-16 text; save it as UTF-8 or ANSI text"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        appSettings.iniPath = c.path;
        c.arrange();
        // Taken after the arrangement, so it shows what the write itself changed. For the missing
        // folder and for the folder in the file's place it is the marker both times.
        const QByteArray before = contents();
        EXPECT_FALSE(writeSetting("COM", "Port", "1"));
        EXPECT_EQ(m_log, QStringList{"<ERROR> WriteSetting (" + c.reason + ")"});
        EXPECT_EQ(contents(), before);
    }
    // A fresh name is needed, since wavepost.ini is a folder by now. The success also shows that
    // earlier failures do not block a later write.
    appSettings.iniPath = m_dir.filePath("fine.ini");
    m_log.clear();
    EXPECT_TRUE(writeSetting("COM", "Port", "1"));
    EXPECT_TRUE(m_log.isEmpty());
}

// Not a file without settings: every reader says why it gives the default.
TEST_F(SettingsTest, Utf16FileIsReportedByEveryReader)
{
    QByteArray utf16 = "\xFF\xFE";
    for (const char c : QByteArray("[COM]\r\nPort=2\r\nSettings=9600,n,8,1\r\nFlow Control=False\r\n"))
        utf16 += QByteArray(1, c) + '\0';
    put(utf16);
    // The defaults passed here differ from what the file holds (1 against 2, and so on), so a
    // value that was decoded after all would show.
    EXPECT_EQ(readSettingInt("COM", "Port", 1), 1);
    EXPECT_EQ(readSettingText("COM", "Settings", "4800,n,8,1"), "4800,n,8,1");
    EXPECT_TRUE(readSettingBool("COM", "Flow Control", true));
    const QString reason = "(The settings file is UTF-16 text; save it as UTF-8 or ANSI text)";
    EXPECT_EQ(m_log, (QStringList{"<ERROR> GetSettingInt " + reason, "<ERROR> GetSettingStr " + reason,
                                  "<ERROR> GetSettingBool " + reason}));
}

// A file saved as "UTF-8 with BOM": its first section is read, and a write replaces the value there
// instead of adding a second section of that name.
TEST_F(SettingsTest, Utf8ByteOrderMarkHidesNothing)
{
    put("\xEF\xBB\xBF[Server]\r\nIP Address=nexora.example\r\nTCP Port=4000\r\n[COM]\r\nPort=2\r\n");
    EXPECT_EQ(readSettingText("Server", "IP Address", "127.0.0.1"), "nexora.example");
    EXPECT_EQ(readSettingInt("Server", "TCP Port", 3607), 4000);
    EXPECT_TRUE(writeSetting("Server", "TCP Port", "4001"));
    // Apart from the one changed digit the file is the same byte for byte: the mark, the CRLF
    // endings and the order of keys are kept.
    EXPECT_EQ(contents(), "\xEF\xBB\xBF[Server]\r\nIP Address=nexora.example\r\nTCP Port=4001\r\n[COM]\r\nPort=2\r\n");
    EXPECT_TRUE(m_log.isEmpty()) << m_log.join('\n').toStdString();
}

// The cut comes before the trimming: "  a b  " is left of the second buffer and becomes "a b". A
// tab is no space here and stays.
TEST(CutAtNul, CutsAtTheFirstNulAndTrimsOnlySpaces)
{
    // The lengths are given because a plain literal would end at its first NUL; "abc", the NUL and
    // "def" make 7.
    const struct
    {
        QString buffer;
        QString expected;
    } cases[] = {
        {QString::fromLatin1("abc\0def", 7), "abc"},
        {QString::fromLatin1("  a b  \0  x", 11), "a b"},
        {QString::fromLatin1("\tabc \0", 6), "\tabc"},
        {QString::fromLatin1("\0abc", 4), ""},
        {"  no nul  ", "no nul"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cutAtNul(c.buffer), c.expected);
}

TEST_F(SettingsTest, LoadAppSettingsReadsEveryFieldOrItsDefault)
{
    // A copy, because `appSettings` is overwritten for each row.
    const QString ini = appSettings.iniPath;
    // What the record held before: a field whose read fails keeps it.
    const AppSettingsRecord before{.iniPath = ini,
                                   .comPort = 5,
                                   .comSettings = "before",
                                   .flowControl = false,
                                   .serverAddress = "before",
                                   .serverPort = 5,
                                   .serverPassword = "before",
                                   .networkId = 5,
                                   .useNetworkId = true,
                                   .metricsFolder = ""};
    // These differ from `before` in every field named here except the path and `metricsFolder`, so
    // a field that was skipped can be told from one that got its default.
    const AppSettingsRecord defaults{.iniPath = ini,
                                     .comPort = 1,
                                     .comSettings = "4800,n,8,1",
                                     .flowControl = true,
                                     .serverAddress = "127.0.0.1",
                                     .serverPort = 3607,
                                     .serverPassword = "",
                                     .networkId = 0,
                                     .useNetworkId = false,
                                     .metricsFolder = ""};
    // The two overflow rows fail at different stages. 70000 fits 32 bits, so the reader returns it
    // and the loader fails to store it in the port: that is logged as Main and the old 5 stays,
    // while the other fields are still read. 4294967296 already fails in the reader, which logs
    // under its own label and hands back 3607.
    const struct
    {
        const char *name;
        std::optional<QByteArray> file; // none: no settings file at all
        AppSettingsRecord expected;
        QStringList log;
    } rows[] = {
        {"no file", std::nullopt, defaults, {}},
        {"empty values", "[COM]\nPort=\nSettings=  \nFlow Control=\n[Server]\nIP Address=\nTCP Port= \n", defaults, {}},
        {"every key, names in other letter case",
         "[com]\r\nPORT=12\r\nsettings=9600,e,7,2\r\nflow control=0\r\n[SERVER]\r\nip address=Relay.Example\r\n"
         "tcp port=80\r\n[Network]\r\nid=32\r\nuseid=1\r\n[METRICS]\r\nfolder= /srv/site metrics \r\n",
         {.iniPath = ini,
          .comPort = 12,
          .comSettings = "9600,e,7,2",
          .flowControl = false,
          .serverAddress = "Relay.Example",
          .serverPort = 80,
          .serverPassword = "",
          .networkId = 32,
          .useNetworkId = true,
          .metricsFolder = "/srv/site metrics"},
         {}},
        {"lenient numbers and flags", "[COM]\nPort=3rd\nFlow Control=no\n[Server]\nTCP Port=abc\n[Network]\nID=-3\nUseID=0\n",
         {.iniPath = ini,
          .comPort = 3,
          .comSettings = "4800,n,8,1",
          .flowControl = true,
          .serverAddress = "127.0.0.1",
          .serverPort = 0,
          .serverPassword = "",
          .networkId = -3,
          .useNetworkId = false,
          .metricsFolder = ""},
         {}},
        {"port beyond 16 bits keeps its value",
         "[com]\nport=70000\nsettings=9600,e,7,2\nflow control=0\n[server]\ntcp port=80\nip address=h\n"
         "[network]\nid=32\nuseid=1\n",
         {.iniPath = ini,
          .comPort = 5,
          .comSettings = "9600,e,7,2",
          .flowControl = false,
          .serverAddress = "h",
          .serverPort = 80,
          .serverPassword = "",
          .networkId = 32,
          .useNetworkId = true,
          .metricsFolder = ""},
         {"<ERROR> Main (Overflow)"}},
        {"TCP port beyond 32 bits gives its default", "[Server]\nTCP Port=4294967296\n", defaults,
         {"<ERROR> GetSettingInt (Overflow)"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Removes the previous row's file; a row without a file would otherwise read it.
        QFile::remove(ini);
        if (row.file)
            put(*row.file);
        // Restores the values a failed field falls back to, and the path with them.
        appSettings = before;
        m_log.clear();
        const SettingsReading reading = readAppSettings(eventLog());
        EXPECT_EQ(reading.record, row.expected);
        EXPECT_EQ(m_log, row.log);
        EXPECT_EQ(appSettings, before) << "the reading has a record of its own";
    }
}

// Unlike `readAppSettings`, `loadAppSettings` stores the reading in the global record and logs a
// warning for each doubtful entry.
TEST_F(SettingsTest, TheStartTakesTheReadingAndWarnsOfEachProblemInTheChecksWords)
{
    const QString ini = appSettings.iniPath;
    struct Row
    {
        const char *name;
        std::optional<QByteArray> file;
        QStringList log;
    };
    const Row rows[] = {
        // What a first run meets is the start's own business: the first-run dialog, or status 2.
        {"no file", std::nullopt, {}},
        {"no password", "[COM]\nPort=1\n", {}},
        {"a flag that reads as True, and a damaged password", "[Network]\nUseID=No\n[Server]\nPassword=G7\n",
         {"<WARNING> [Network] UseID (line 2): \"No\" reads as True: only False and 0 read as False",
          "<WARNING> [Server] Password (line 4): the stored password is damaged"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(ini);
        if (row.file)
            put(*row.file);
        m_log.clear();
        loadAppSettings(eventLog());
        EXPECT_EQ(appSettings.iniPath, ini);
        // Other log lines are not compared, but they are printed if the count is wrong.
        const QStringList warnings = m_log.filter(QStringLiteral("<WARNING>"));
        ASSERT_EQ(warnings.size(), row.log.size()) << m_log.join(u'\n').toStdString();
        for (qsizetype i = 0; i < warnings.size(); ++i)
            EXPECT_TRUE(warnings[i].startsWith(row.log[i])) << warnings[i].toStdString();
    }
    // Looks at what the last row left behind, so the row with UseID=No has to stay last. The
    // warning does not change the value: "No" is still true.
    EXPECT_TRUE(appSettings.useNetworkId) << "the reading stays as it always was";
}

// A root folder already ends in a separator and must not get a second one, while other folders
// need one added. On Windows forward slashes are turned into backslashes as well.
TEST(IniPathFor, OneSeparatorBetweenFolderAndName)
{
#ifdef Q_OS_WIN
    EXPECT_EQ(iniPathFor("C:\\"), "C:\\wavepost.ini");
    EXPECT_EQ(iniPathFor("C:/"), "C:\\wavepost.ini");
    EXPECT_EQ(iniPathFor("C:/Program Files/Wavepost"), "C:\\Program Files\\Wavepost\\wavepost.ini");
#else
    EXPECT_EQ(iniPathFor("/"), "/wavepost.ini");
    EXPECT_EQ(iniPathFor("/opt/wavepost"), "/opt/wavepost/wavepost.ini");
    EXPECT_EQ(iniPathFor("/opt/wavepost/"), "/opt/wavepost/wavepost.ini");
#endif
    // A null folder is refused with an exception, so no path without a folder is returned.
    EXPECT_THROW(iniPathFor(QString()), std::invalid_argument);
}

} // namespace
