// Settings for unattended operation: [COM] Retry Seconds and its defaults, and the cipher library's
// failure reported by the path that was really tried.
#include "config/app_settings_loader.h"
#include "config/password.h"
#include "config/sealbox_library.h"
#include "config/settings.h"
#include "core/event_log_hook.h"
#include "support/printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wavepost;

namespace {

// Sets and resets the globals by hand: the settings record, the log hook and the folder of the
// cipher library.
class UnattendedSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        appSettings = AppSettingsRecord{};
        appSettings.iniPath = m_dir.filePath("wavepost.ini");
        setEventLogHook([this](const QString &line) { m_log << line; });
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it has to go before the fixture is destroyed; a later
        // log line would otherwise write to a dead list.
        setEventLogHook({});
        setSealboxFolder(QString());
        appSettings = AppSettingsRecord{};
    }
    void put(const QByteArray &bytes)
    {
        QFile file(appSettings.iniPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QTemporaryDir m_dir;
    QStringList m_log;
};

TEST_F(UnattendedSettingsTest, RetrySecondsReadWithTheModesDefaultAndHeldInRange)
{
    // The mode's default counts when the key is missing or blank. Text without a number is 0 in
    // both modes, -3 is raised to 0, and 90000 is lowered to 86400, the seconds of one day. None
    // of this is logged.
    const struct
    {
        const char *file;
        int windowValue;   // default 0
        int headlessValue; // default 10
    } cases[] = {
        {"", 0, 10},
        {"[COM]\nRetry Seconds=\n", 0, 10},
        {"[com]\nretry seconds=5\n", 5, 5},
        {"[COM]\nRetry Seconds=0\n", 0, 0},
        {"[COM]\nRetry Seconds=-3\n", 0, 0},
        {"[COM]\nRetry Seconds=abc\n", 0, 0},
        {"[COM]\nRetry Seconds=90000\n", 86400, 86400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        put(c.file);
        EXPECT_EQ(readAppSettings(eventLog()).record.comRetrySeconds, c.windowValue);
        // The third argument is the default for this mode; the call above leaves it out and gets
        // 0.
        EXPECT_EQ(readAppSettings(eventLog(), QStringLiteral("Main"), 10).record.comRetrySeconds, c.headlessValue);
    }
    EXPECT_TRUE(m_log.isEmpty()) << m_log.join('\n').toStdString();
}

TEST_F(UnattendedSettingsTest, AMissingLibraryIsReportedByThePathTriedAndTheSystemsReason)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    // A stored value is needed for decryption to be tried at all, and with it the loading of the
    // library from the empty folder.
    put("[Server]\nPassword=0123456789ABCDEF\n");
    setSealboxFolder(empty.path());
    EXPECT_EQ(readPassword("Server", "Password", QString()), QString());
    // Built with native separators, as the message shows the path.
    const QString path = QDir::toNativeSeparators(QDir(empty.path()).filePath(SealboxLibrary::fileName()));
    EXPECT_EQ(m_log, QStringList{QStringLiteral("<ERROR> Decrypt (Cannot load library sealbox32: %1: No such file or directory)")
                                     .arg(path)});
}

} // namespace
