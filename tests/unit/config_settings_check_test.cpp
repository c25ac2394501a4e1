/*
 * Holds the settings check to three references: a table of file contents with the exact problem
 * texts they must give, the program's own settings loader, and the serial port's own reading of
 * its line settings. The table hands bytes straight to checkSettingsContents, while the file tests
 * put a wavepost.ini in a temporary folder and go through checkSettingsFile. The last two tests
 * keep no expected answers: they run loadAppSettings or QtSerialPort::setSettings on the same
 * input and compare. A message reworded in the check must therefore be reworded in the table as
 * well.
 */
#include "components/qt_serial_port.h"
#include "config/app_settings_loader.h"
#include "config/profile.h"
#include "config/settings.h"
#include "config/settings_check.h"
#include "core/event_log_hook.h"
#include "support/printers.h"
#include "support/scoped_globals.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <set>

namespace wavepost {
// Stands in the namespace of SettingsProblem because GoogleTest finds PrintTo by
// argument-dependent lookup. The suffix shows the unusable flag, so a failed comparison of two
// whole problems can be read even when their texts are equal.
void PrintTo(const SettingsProblem &problem, std::ostream *os)
{
    *os << '"' << problem.toString().toStdString() << (problem.unusable ? "\" (unusable)" : "\"");
}
} // namespace wavepost

using namespace wavepost;

namespace {

// A stored password as the program writes it, so that a case is about its own fault only.
const QByteArray kStored = "0123456789ABCDEFFEDCBA9876543210";
const QByteArray kServer = "[Server]\nPassword=" + kStored + "\n";

// Carries no line number, since it is about a key that is absent. It is expected for empty
// contents, for a missing file and for a password that stands only in a second [Server] section.
const QString kNoPassword = QStringLiteral("[Server] Password: no password is stored: the window asks for one at its "
                                           "start, --headless ends with status 2 (store one with wavepost-passwd)");

// Keeps the order of the problems, so comparing the result with a list checks their number, order
// and wording at once, and a failure prints readable text.
QStringList texts(const QList<SettingsProblem> &problems)
{
    QStringList result;
    for (const SettingsProblem &problem : problems)
        result << problem.toString();
    return result;
}

// One case of the table: the bytes of a settings file and what the check must say of them.
struct Row
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char *name;
    // Bytes rather than text, because some cases hold NUL bytes or a UTF-16 byte order mark. A
    // plain literal would end at its first NUL, so those cases give a size: the UTF-16 one is 8
    // bytes long.
    QByteArray contents;
    // The full texts in the order they are reported; empty when the check must find nothing.
    QStringList expected;
    // Stated apart from the texts because problems do not always make the settings unusable: a
    // missing metrics folder is reported, yet this stays true.
    bool usable;
};

// Without this GoogleTest would dump the members or raw bytes of the row when it describes a case.
void PrintTo(const Row &row, std::ostream *os)
{
    *os << row.name;
}

class BrokenFile : public ::testing::TestWithParam<Row>
{
};

// Runs once for each row. The texts and the verdict are compared separately, so a wrong flag shows
// up even when the wording is right.
TEST_P(BrokenFile, PrintsEachProblemAndTellsWhetherTheSettingsAreUsable)
{
    const Row &row = GetParam();
    const QList<SettingsProblem> problems = checkSettingsContents(row.contents);
    EXPECT_EQ(texts(problems), row.expected);
    EXPECT_EQ(settingsUsable(problems), row.usable);
    // No message may quote the password. The first 16 digits are enough to look for: the damaged
    // and the overlong password both begin with them, so a text that repeated either value would
    // be caught here.
    for (const SettingsProblem &problem : problems)
        EXPECT_FALSE(problem.toString().contains(QString::fromLatin1(kStored.left(16)))) << "the stored password shown";
}

// Numbers to know when adding rows: &HFFFF is read as a signed 16-bit number, hence -1. 99999 fits
// 32 bits and is reported as out of range, whereas 99999999999 does not and falls back to the
// default 3607. Four copies of the 32-digit password make 128 characters, one more than the 127
// that are read. In the control character row the literal is split after \x01, because a
// hexadecimal escape would otherwise take in the digits 07.
INSTANTIATE_TEST_SUITE_P(
    Rows, BrokenFile,
    ::testing::Values(
        Row{"EveryKeyWellWritten",
            "\xEF\xBB\xBF; written by hand\r\n[com]\r\nPORT = 2\r\nSettings=9600,N,8,1.5\r\nFlow Control=false\r\n"
            "Retry Seconds=&H0A\r\n\r\n[Server]\r\nIP Address=nexora.example.net\r\nTCP Port=3607\r\nPassword="
                + kStored
                + "\r\n[Network]\r\nID=4095\r\nUseID=TRUE\r\n[Metrics]\r\nFolder=/tmp\r\n[Window]\r\nState=2\r\nWidth=1000\r\nHeight=500\r\n"
                  "X=-2147483648\r\nY=2147483647\r\n",
            {},
            true},
        Row{"EmptyValuesMeanTheDefault", kServer + "TCP Port=\n[COM]\nPort=   \nFlow Control=\nSettings=\n", {}, true},
        Row{"ComPortBeyond16Bits",
            kServer + "[COM]\nPort=32768\n",
            {"[COM] Port (line 4): 32768 is out of range (1..32767): no serial port can be opened"},
            false},
        Row{"ComPortNegativeInHexadecimal",
            kServer + "[COM]\nPort=&HFFFF\n",
            {"[COM] Port (line 4): &HFFFF (-1) is out of range (1..32767): no serial port can be opened"},
            false},
        Row{"TcpPortBeyond16Bits",
            kServer + "TCP Port=99999\n",
            {"[Server] TCP Port (line 3): 99999 is out of range (1..65535): no connection to Nexora can be made"},
            false},
        Row{"TcpPortBeyond32Bits",
            kServer + "TCP Port=99999999999\n",
            {"[Server] TCP Port (line 3): 99999999999 is out of range (1..65535); the program logs an error and "
             "uses the default 3607"},
            false},
        Row{"NotANumber",
            kServer + "TCP Port=abc\n[Network]\nID=12abc\n[COM]\nPort=%2x\n",
            {"[Server] TCP Port (line 3): \"abc\" is not a number; read as 0, out of range (1..65535): no "
             "connection to Nexora can be made",
             "[Network] ID (line 5): \"12abc\" is not a number; read as 12",
             "[COM] Port (line 7): \"%2x\" is not a number; read as 0, out of range (1..32767): no serial port can "
             "be opened"},
            false},
        Row{"NotAWholeNumber",
            kServer + "[Network]\nID=2.5\n",
            {"[Network] ID (line 4): 2.5 is not a whole number; read as 2"},
            false},
        Row{"NetworkIdOutsideItsBlocks",
            kServer + "[Network]\nID=4096\nUseID=True\n",
            {"[Network] ID (line 4): 4096 is out of range (0..4095): with UseID True every radio frame is dropped"},
            false},
        Row{"RetrySecondsHeldToTheirRange",
            kServer + "[COM]\nRetry Seconds=100000\n",
            {"[COM] Retry Seconds (line 4): 100000 is out of range (0..86400); read as 86400"},
            false},
        Row{"BooleanThatReadsAsTrue",
            kServer + "[Network]\nUseID=No\n[COM]\nFlow Control=off\n",
            {"[Network] UseID (line 4): \"No\" reads as True: only False and 0 read as False",
             "[COM] Flow Control (line 6): \"off\" reads as True: only False and 0 read as False"},
            false},
        Row{"LineSettingsThePortRefuses",
            kServer + "[COM]\nSettings=4800,x,8,1\n",
            {"[COM] Settings (line 4): \"4800,x,8,1\": the parity is not n, e, o, m or s; the serial port cannot "
             "be opened"},
            false},
        // Only the metrics file is missing: the relay runs.
        Row{"MetricsFolderRelative",
            kServer + "[Metrics]\nFolder=metrics\n",
            {"[Metrics] Folder (line 4): \"metrics\" is not an absolute path: no metrics file is written"},
            true},
        Row{"MetricsFolderMissing",
            kServer + "[Metrics]\nFolder=/nonexistent/wavepost-metrics\n",
            {"[Metrics] Folder (line 4): \"/nonexistent/wavepost-metrics\" does not exist: no metrics file is written"},
            true},
        Row{"MetricsFolderIsAFile",
            kServer + "[Metrics]\nFolder=/dev/null\n",
            {"[Metrics] Folder (line 4): \"/dev/null\" is not a folder: no metrics file is written"},
            true},
        // The window corrects its own place and writes it back at its exit; nothing else reads it.
        Row{"WindowPlaceOutOfRange",
            kServer + "[Window]\nState=5\nWidth=10\nX=1e10\n",
            {"[Window] State (line 4): 5 is out of range (0..2); read as 0",
             "[Window] Width (line 5): 10 is out of range (1000..2147483647); read as 1000",
             "[Window] X (line 6): 1e10 is out of range (-2147483648..2147483647); the program logs an error and "
             "uses the default 105"},
            true},
        Row{"LinesThatAreNotRead",
            "Port=7\n" + kServer + "[COM]\nPort=2\nport=3\nBaud=9600\n=5\n[COM\n[Modem]\nSpeed=1\n[server]\n"
                "TCP Port=99999\n",
            {"Port (line 1): a key before any [section]; ignored",
             "[COM] Port (line 6): a second Port in [COM]; ignored, the first counts",
             "[COM] Baud (line 7): unknown key; ignored",
             "[COM] (line 8): a key without a name; ignored",
             "line 9: neither a [section], a key=value nor a ;comment; ignored",
             "[Modem] (line 10): unknown section; its keys are ignored",
             "[server] TCP Port (line 13): in a second [server] section; ignored, only the first counts"},
            true},
        Row{"ValueCutAtTheReadLimit",
            kServer + "IP Address=" + QByteArray(128, 'h') + "\n",
            {"[Server] IP Address (line 3): the value is 128 characters long; only the first 127 are read"},
            false},
        Row{"StoredPasswordCut",
            "[Server]\nPassword=" + kStored.repeated(4) + "\n",
            {"[Server] Password (line 2): the value is 128 characters long; only the first 127 are read"},
            false},
        Row{"ValueWithNulAndControlCharacters",
            kServer + "IP Address=host" + QByteArray(1, '\0') + "x\nTCP Port=36\x01" "07\n",
            {"[Server] IP Address (line 3): the value holds a NUL byte; only what stands before it is read",
             "[Server] TCP Port (line 4): \"36\\x0107\" is not a number; read as 36"},
            false},
        Row{"DamagedStoredPassword",
            "[Server]\nPassword=" + kStored.left(31) + "G\n",
            {"[Server] Password (line 2): the stored password is damaged (not groups of 16 hexadecimal digits); "
             "store it again"},
            false},
        Row{"PasswordOnlyInASecondCopy",
            "[Server]\nTCP Port=3607\n" + kServer,
            {"[Server] Password (line 4): in a second [Server] section; ignored, only the first counts", kNoPassword},
            false},
        Row{"NoContents", "", {kNoPassword}, false},
        Row{"Utf16Text",
            QByteArray("\xFF\xFE[\0S\0]\0", 8),
            {"The settings file is UTF-16 text; save it as UTF-8 or ANSI text"},
            false},
        Row{"LargerThanTheEngineReads",
            kServer + ";" + QByteArray(ProfileMaxFileSize, 'x') + "\n",
            {"The settings file is larger than 1 MiB"},
            false}),
    [](const auto &row) { return std::string(row.param.name); });

// A missing file gives what empty contents give, preceded by a line saying that there is no file.
// The missing password alone makes it unusable.
TEST(SettingsFileCheck, AMissingFileHasItsDefaultsAndNoPassword)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QList<SettingsProblem> problems = checkSettingsFile(dir.filePath(QStringLiteral("wavepost.ini")));
    EXPECT_EQ(texts(problems), QStringList({"No settings file: every key has its default", kNoPassword}));
    EXPECT_FALSE(settingsUsable(problems));
    // Asked after the check has run, because opening a file for writing would create it.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("wavepost.ini")))) << "the check created the file";
}

// Expects a single problem: with nothing read, the check must not go on to report a missing
// password as well.
TEST(SettingsFileCheck, AFileThatCannotBeReadIsUnusable)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A folder where the file should be: it exists, and no read gets anything from it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("wavepost.ini")));
    const QList<SettingsProblem> problems = checkSettingsFile(dir.filePath(QStringLiteral("wavepost.ini")));
    // An assertion that ends the test, because the lines below index the first element.
    ASSERT_EQ(problems.size(), 1) << texts(problems).join('\n').toStdString();
    // Only the beginning is compared; the reason that follows it is left open.
    EXPECT_TRUE(problems[0].text.startsWith(QStringLiteral("Cannot read the settings file: ")))
        << problems[0].text.toStdString();
    EXPECT_TRUE(problems[0].unusable);
}

TEST(SettingsFileCheck, AReadableFileIsCheckedByItsContents)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("wavepost.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kServer + "[COM]\nPort=0\n");
    // Closing flushes the buffered bytes; the check opens the file by its name and could otherwise
    // find it empty.
    file.close();
    const QList<SettingsProblem> problems = checkSettingsFile(file.fileName());
    ASSERT_EQ(problems.size(), 1);
    // Compares the whole problem, not just its printed form, so section, key, line, text and flag
    // must each be right. The line is 4: two lines of kServer, then [COM], then Port.
    const SettingsProblem expected{QStringLiteral("COM"), QStringLiteral("Port"), 4,
                                   QStringLiteral("0 is out of range (1..32767): no serial port can be opened"), true};
    EXPECT_EQ(problems[0], expected);
}

// Whatever the program's own start makes of a number (an error line, or a value outside the key's range in
// the record it runs with), the check calls unusable.
TEST(SettingsFileCheck, EveryNumberTheStartDoesNotTakeAsItsOwnIsUnusable)
{
    struct Key
    {
        const SettingKey &key;
        // A pointer to member lets one loop read a different field of the loaded record for each
        // key.
        qint32 AppSettingsRecord::*field;
    };
    // The serial port's number is not here: it is read as a qint16, which this field type does not
    // fit, so the loop below handles it separately.
    const Key keys[] = {{settingKeys::ServerPort, &AppSettingsRecord::serverPort},
                        {settingKeys::NetworkId, &AppSettingsRecord::networkId},
                        {settingKeys::ComRetrySeconds, &AppSettingsRecord::comRetrySeconds}};
    // Stands on both sides of the limits: 4095 and 4096 for the network ID, 32767 and 32768 for
    // the serial port, 65535 and 65536 for the TCP port, 86401 just above the retry limit of
    // 86400. The rest are malformed, fractional, hexadecimal, padded or too large for 32 bits.
    const char *const values[] = {"1",      "0",    "-1",     "4095",   "4096",       "32767",    "32768",
                                  "65535",  "65536", "99999", "86401",  "abc",        "3607abc",  "2.5",
                                  "&HFFFF", "1e3",   " 12 ",  "1e999",  "99999999999", "-2147483648"};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString iniPath = dir.filePath(QStringLiteral("wavepost.ini"));
    // Writes the contents over the previous ones, runs the program's own loader on them and
    // returns the record by value. The copy is made before the local globals object is destroyed,
    // so the caller does not depend on the global record afterwards.
    const auto load = [&](const QByteArray &contents, QStringList &log) {
        QFile file(iniPath);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        file.close();
        // The path and the log list are set before loadAppSettings runs, so that it reads the file
        // just written and its error lines reach the caller's list.
        ScopedGlobals globals;
        globals.useSettingsFile(iniPath);
        globals.recordLog(log);
        loadAppSettings(eventLog());
        return appSettings;
    };
    // Matches section and key as well as the flag. These contents never hold a password, so an
    // unusable problem about that is present each time and would make a looser test pass for
    // nothing.
    const auto flagged = [](const QByteArray &contents, const SettingKey &key) {
        for (const SettingsProblem &problem : checkSettingsContents(contents)) {
            if (problem.unusable && problem.section == key.sectionName() && problem.key == key.keyName())
                return true;
        }
        return false;
    };
    // Each key meets at least one value its start does not take, or the table proves nothing for it.
    std::set<std::string> exercised;
    for (const char *value : values) {
        for (const Key &k : keys) {
            SCOPED_TRACE(std::string(k.key.name) + "=" + value);
            const QByteArray contents = "[" + QByteArray(k.key.section) + "]\n" + k.key.name + "=" + value + "\n";
            // A fresh list for each load, so that an error logged for one value is not counted
            // against the next.
            QStringList log;
            const qint32 read = load(contents, log).*k.field;
            // The demand goes one way: what the start logs or reads outside the range must be
            // flagged, but the check may also refuse values the start accepts. For the network ID,
            // a read of 4096 exceeds the maximum of 4095, so a flag is required.
            if (!log.isEmpty() || read < k.key.min || read > k.key.max) {
                exercised.insert(k.key.name);
                EXPECT_TRUE(flagged(contents, k.key)) << log.join(u'\n').toStdString() << " read " << read;
            }
        }
        // The serial port's number is narrowed to 16 bits at the start.
        SCOPED_TRACE(std::string("Port=") + value);
        const QByteArray contents = QByteArray("[COM]\nPort=") + value + "\n";
        QStringList log;
        const qint16 port = load(contents, log).comPort;
        // 32768 does not fit a qint16. Whatever the start makes of it counts here once it leaves a
        // log line or a number outside 1..32767.
        if (!log.isEmpty() || port < settingKeys::ComPort.min || port > settingKeys::ComPort.max) {
            exercised.insert(settingKeys::ComPort.name);
            EXPECT_TRUE(flagged(contents, settingKeys::ComPort)) << log.join(u'\n').toStdString() << " read " << port;
        }
    }
    // The three keys of the table plus the serial port make 4. The set holds each name once,
    // however many values were refused for it.
    EXPECT_EQ(exercised.size(), std::size(keys) + 1);
}

// The check says of the line settings what the serial port does when it is opened with them.
TEST(SettingsFileCheck, LineSettingsAreRefusedExactlyWhenTheSerialPortRefusesThem)
{
    // No expected result stands beside the texts, because the port itself gives it. 2147483647 and
    // 2147483648 lie on both sides of the signed 32-bit limit, and 96OO is written with two
    // letters O instead of zeros.
    const char *const settings[] = {
        "4800,n,8,1", "9600,E,7,2", " 115200 , o , 5 , 1.5 ", "1,m,6,1", "2147483647,s,8,1",
        "0,n,8,1",    "-9600,n,8,1", "2147483648,n,8,1",       "96OO,n,8,1", "4800,x,8,1",
        "4800,n,9,1", "4800,n,8,3", "4800,n,8",                "4800,n,8,1,", "4800;n;8;1",
        "4800,n,8,1.0", "4800,,8,1", "+4800,n,8,1",
    };
    for (const char *text : settings) {
        SCOPED_TRACE(text);
        // A new port for each text, so nothing set by the one before can affect the answer. It is
        // never opened, so no device is needed.
        QtSerialPort port;
        bool portRefuses = false;
        try {
            port.setSettings(QString::fromLatin1(text));
        } catch (const ComponentError &) {
            portRefuses = true;
        }
        // An empty fault means the check accepts the text. Both sides are plain truth values, so
        // the test fails when the check is stricter than the port as well as when it is laxer.
        EXPECT_EQ(!comSettingsFault(QString::fromLatin1(text)).isEmpty(), portRefuses);
    }
}

} // namespace
