// The metrics file on the real file system: replaced whole, never seen half-written, its own file with
// permissions the collector can read, one warning for a folder that takes no file; and the relay's use of
// it, from the start to the final counts.
#include "core/metrics_exposition.h"
#include "relay/metrics_file.h"
#include "relay/relay.h"
#include "support/fake_serial_port.h"
#include "support/fake_tcp_socket.h"
#include "support/metrics_text.h"
#include "support/printers.h"
#include "support/recording_view.h"
#include "support/reference_frames.h"
#include "support/scoped_globals.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>

using namespace wavepost;
using namespace std::chrono_literals;
using metrics::sampleKey;

namespace {

// A file that is missing or cannot be opened reads as empty text, so callers need no separate
// error path; their checks on the parsed samples fail instead.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A writer fed by a counter: each write's contents carry the number of the write in several samples.
struct CountingWriter
{
    // The default of 1 ms rewrites the file about as fast as the event loop turns. Tests that
    // count single writes pass 1h, which leaves just the writes their own calls cause. Both
    // callbacks hold this, so the object must stay where it was built.
    explicit CountingWriter(std::chrono::milliseconds interval = 1ms)
        : file([this] { return contents(); }, [this](const QString &line) { lines << line; }, interval)
    {
    }
    QByteArray contents()
    {
        // Counted up before use, so the first write carries 1. Two samples are set to the number
        // and the modem count grows by one per call, so the third write shows 3 in all three; the
        // reader relies on that equality.
        ++writes;
        statistics.logins = writes;
        statistics.portOutages = writes;
        statistics.modem.countIn();
        // The state is the same for each write, which leaves the counters as the only difference
        // between two versions of the file.
        return metricsExposition(statistics, MetricsState{true, true, 1766047151000, QStringLiteral("2.6.2")});
    }

    RelayStatistics statistics;
    int writes = 0;
    QStringList lines;
    // Declared last because its callbacks use the members above: it is built after them and
    // destroyed before them.
    MetricsFile file;
};

TEST(MetricsFile, AReaderNeverSeesItHalfWritten)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(MetricsFile::fileName());
    CountingWriter writer;
    // The folder is set before the reader starts, and that writes the first file at once.
    // Otherwise the reader's early passes would find no file and count as faults.
    writer.file.setFolder(dir.path());
    ASSERT_TRUE(QFileInfo::exists(path)) << "written when the folder is set";

    // The reader runs beside the event loop that rewrites the file every millisecond.
    std::atomic<bool> reading{true};
    // Neither this count nor the list of faults is atomic: the reader thread alone touches them
    // until the join, and the test reads them after it.
    int reads = 0;
    QStringList faults;
    std::thread reader([&] {
        while (reading) {
            const QByteArray text = readFile(path);
            ++reads;
            const metrics::Exposition parsed = metrics::parseExposition(text);
            // An optional, so that a missing sample differs from a zero. It is tested for a value
            // before the comparisons below, since two missing samples would compare equal.
            const std::optional<double> logins = parsed.value(QStringLiteral("wavepost_logins_total"));
            // One write's samples together: a torn file would lack the last ones or mix two writes.
            const bool whole = parsed.errors.isEmpty() && parsed.samples.size() == 26 && logins
                               && parsed.value(QStringLiteral("wavepost_port_outages_total")) == logins
                               && parsed.value(sampleKey(QStringLiteral("wavepost_frames_received_total"),
                                                         {{QStringLiteral("direction"), QStringLiteral("modem")}}))
                                      == logins;
            // Five faults are enough to show the pattern; one that repeats would otherwise fill
            // the failure message with thousands of lines.
            if (!whole && faults.size() < 5)
                faults << QStringLiteral("read %1 (%2 bytes): %3")
                              .arg(reads)
                              .arg(text.size())
                              .arg(parsed.errors.join(QStringLiteral("; ")));
        }
    });
    // The writer's timer needs this thread's event loop, so the wait has to run it rather than
    // sleep. At one write per millisecond, 1500 ms leave ample room for the 100 demanded below.
    watchFor(1500);
    reading = false;
    // No ASSERT may stand between the thread's start and this join: it would return from the test
    // with a joinable thread, whose destructor ends the program.
    reader.join();

    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
    EXPECT_GT(writer.writes, 100) << "too few writes to have raced the reader";
    EXPECT_GT(reads, 100);
    EXPECT_TRUE(writer.lines.isEmpty()) << writer.lines.join(u'\n').toStdString();
    // Hidden is needed because the temporary name starts with a dot; without it a leftover would
    // not be listed and the check would pass.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
              QStringList{MetricsFile::fileName()})
        << "no temporary file left beside it";
}

TEST(MetricsFile, ItsOwnFileReadableByAllWhateverTheUmaskAndNoLinkFollowed)
{
    QTemporaryDir dir;
    QTemporaryDir elsewhere;
    ASSERT_TRUE(dir.isValid() && elsewhere.isValid());
    const QString path = dir.filePath(MetricsFile::fileName());
    // Must equal the temporary name the writer uses. With another name the second link would not
    // lie in the writer's way, and its victim would prove nothing.
    const QString temporary = dir.filePath(QStringLiteral(".wavepost.prom.new"));
    const QString victim = elsewhere.filePath(QStringLiteral("victim"));
    const QString otherVictim = elsewhere.filePath(QStringLiteral("other"));
    for (const QString &file : {victim, otherVictim}) {
        // Leaves scope at the end of each round, which flushes and closes the file before anything
        // links to it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep");
    }
    // Links at the file's name and at its temporary name, as someone with the folder's rights could leave.
    ASSERT_TRUE(QFile::link(victim, path));
    ASSERT_TRUE(QFile::link(otherVictim, temporary));

    // Under 077 a file created with 0644 ends up as 0600, so the 0644 expected below shows that
    // the writer does not leave its mode to the umask. The umask belongs to the whole process, so
    // it is put back right after the write, before any check can return.
    const mode_t umaskBefore = ::umask(077);
    // With an hour between timed writes, the one inside setFolder is the only one, and it falls
    // within the narrow umask.
    CountingWriter writer(1h);
    writer.file.setFolder(dir.path());
    ::umask(umaskBefore);

    EXPECT_TRUE(writer.lines.isEmpty()) << writer.lines.join(u'\n').toStdString();
    EXPECT_EQ(readFile(victim), "keep");
    EXPECT_EQ(readFile(otherVictim), "keep");
    // The link itself was replaced by a regular file; writing through it would have changed the
    // victim and left the link standing.
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(temporary));
    EXPECT_TRUE(metrics::parseExposition(readFile(path)).value(QStringLiteral("wavepost_logins_total")) == 1.0);
    // lstat looks at the name itself. stat would follow a link and report the permissions of its
    // target.
    struct stat status = {};
    ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky, so none of those three may be set either.
    EXPECT_EQ(status.st_mode & 07777, 0644u);
}

TEST(MetricsFile, AFolderThatTakesNoFileIsOneWarningUntilAWriteSucceeds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing"));
    const QString file = dir.filePath(QStringLiteral("a-file"));
    {
        // An empty regular file that the second row uses as a folder, which makes the system
        // answer "Not a directory".
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    struct Row
    {
        QString folder;
        QString reason;
    };
    const Row rows[] = {
        {missing, QStringLiteral("cannot create the temporary file: No such file or directory")},
        {file, QStringLiteral("cannot create the temporary file: Not a directory")},
        {QStringLiteral("relative/folder"), QStringLiteral("not an absolute path")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.folder.toStdString());
        // A new writer for each row, so that each starts with no warning given and must log its
        // own.
        CountingWriter writer;
        writer.file.setFolder(row.folder);
        // The contents are made for failed writes too, so this counts attempts: twenty failures
        // may leave a single line.
        ASSERT_TRUE(waitUntil([&] { return writer.writes >= 20; }, 10000, "twenty writes"));
        EXPECT_EQ(writer.lines,
                  QStringList{QStringLiteral("<WARNING> Metrics file %1 cannot be written (%2); the relay goes on "
                                             "without it")
                                  .arg(QDir(row.folder).filePath(MetricsFile::fileName()), row.reason)});
    }

    // A folder that comes is written again, with one line; one that goes is one warning more.
    CountingWriter writer;
    // This first write fails at once and gives the line at index 0. Once the folder exists, a
    // timed write succeeds and adds index 1.
    writer.file.setFolder(missing);
    ASSERT_TRUE(QDir().mkpath(missing));
    ASSERT_TRUE(waitUntil([&] { return writer.lines.size() == 2; }, 10000, "the line of the first write that worked"));
    EXPECT_EQ(writer.lines.at(1), QStringLiteral("Metrics file %1/wavepost.prom written again").arg(missing));
    ASSERT_TRUE(QDir(missing).removeRecursively());
    // Taken after the removal, so the twenty writes waited for all meet a folder that is gone.
    // They add just the one line at index 2.
    const int writesBefore = writer.writes;
    ASSERT_TRUE(waitUntil([&] { return writer.writes >= writesBefore + 20; }, 10000, "twenty writes more"));
    ASSERT_EQ(writer.lines.size(), 3) << writer.lines.join(u'\n').toStdString();
    EXPECT_TRUE(writer.lines.at(2).startsWith(QStringLiteral("<WARNING> Metrics file %1/wavepost.prom cannot").arg(missing)));
}

TEST(MetricsFile, FollowsItsFolderAndWritesTheLastCountsAtTheStop)
{
    QTemporaryDir first;
    QTemporaryDir second;
    ASSERT_TRUE(first.isValid() && second.isValid());
    CountingWriter writer(1h);
    // An empty folder means that the metrics are off.
    writer.file.setFolder({});
    EXPECT_EQ(writer.writes, 0) << "off: nothing written";

    writer.file.setFolder(first.path());
    writer.file.setFolder(first.path());
    EXPECT_EQ(writer.writes, 1) << "the same folder again changes nothing";
    writer.file.setFolder(second.path());
    EXPECT_EQ(writer.writes, 2);
    writer.file.setFolder({});
    writer.file.stop();
    EXPECT_EQ(writer.writes, 2) << "stopped before the stop: no last write";

    // Gives an optional, so a file or sample that is missing fails the comparison with a number
    // instead of passing for zero.
    const auto logins = [](const QTemporaryDir &dir) {
        return metrics::parseExposition(readFile(dir.filePath(MetricsFile::fileName())))
            .value(QStringLiteral("wavepost_logins_total"));
    };
    EXPECT_EQ(logins(first), 1.0) << "a folder left keeps its last file";
    EXPECT_EQ(logins(second), 2.0);

    // A second writer counts from 1 again: setting the folder is write 1 and the first stop is
    // write 2. The first folder's file therefore goes from the 1 left by the other writer to 2.
    CountingWriter stopping(1h);
    stopping.file.setFolder(first.path());
    stopping.file.stop();
    stopping.file.stop();
    stopping.file.setFolder(second.path());
    EXPECT_EQ(stopping.writes, 2) << "one last write at the stop, nothing after it";
    EXPECT_EQ(logins(first), 2.0);
}

class RelayMetricsTest : public ::testing::Test
{
protected:
    // The metrics folder stays empty here, so a test has metrics only after it names one. A failed
    // ASSERT in SetUp keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        settings.comPort = 1;
        settings.comSettings = QStringLiteral("4800,n,8,1");
        settings.serverAddress = QStringLiteral("nexora.example");
        settings.serverPort = 3607;
    }
    // Reads the disk anew at each call, so a result kept in a variable does not follow later
    // writes.
    metrics::Exposition file() const
    {
        return metrics::parseExposition(readFile(QDir(dir.path()).filePath(MetricsFile::fileName())));
    }

    QTemporaryDir dir;
    ScopedGlobals globals;
    AppSettingsRecord settings;
    FakeTcpSocket socket;
    FakeSerialPort serialPort;
    RecordingView view;
    // Last, since it refers to the members above and must be destroyed before them. It is built
    // before SetUp fills the settings, so it depends on seeing later changes to them.
    Relay relay{serialPort, socket, view, settings};
};

TEST_F(RelayMetricsTest, WrittenFromTheStartAndLastWithTheStopsFinalCounts)
{
    const QString receivedFromModem = sampleKey(QStringLiteral("wavepost_frames_received_total"),
                                                {{QStringLiteral("direction"), QStringLiteral("modem")}});
    settings.metricsFolder = dir.path();
    relay.restart();
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(MetricsFile::fileName()))) << "written before the start";
    relay.start();
    EXPECT_EQ(file().value(QStringLiteral("wavepost_port_open")), 1.0);
    EXPECT_EQ(file().value(receivedFromModem), 0.0);

    // The stop's last poll finds a frame from the modem, with no login to take it.
    serialPort.incoming = reference::frame(QByteArrayLiteral("\x01\x02\x03radio"));
    // The order inside the stop shows in the file: the poll counts the frame, the port closes, and
    // then the last write is made. A write before the poll would miss the frame, and one before
    // the close would still say that the port is open.
    relay.stop();
    const metrics::Exposition last = file();
    EXPECT_EQ(last.value(receivedFromModem), 1.0);
    EXPECT_EQ(last.value(sampleKey(QStringLiteral("wavepost_frames_dropped_total"),
                                   {{QStringLiteral("direction"), QStringLiteral("modem")},
                                    {QStringLiteral("reason"), QStringLiteral("not_logged_in")}})),
              1.0);
    EXPECT_EQ(last.value(QStringLiteral("wavepost_port_open")), 0.0) << "a stopped relay holds no port";
}

TEST_F(RelayMetricsTest, AReloadedFolderStartsMovesAndStopsTheWriting)
{
    relay.start();
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "off by default";

    QTemporaryDir other;
    settings.metricsFolder = dir.path();
    // Changing the setting writes nothing by itself; this call makes the relay take up the new
    // folder.
    relay.followMetricsFolder();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(MetricsFile::fileName())));
    settings.metricsFolder = other.path();
    relay.followMetricsFolder();
    EXPECT_TRUE(QFileInfo::exists(other.filePath(MetricsFile::fileName())));
    // Removed so that a late write can be seen: a relay that still held this folder would bring
    // the file back at the stop.
    ASSERT_TRUE(QFile::remove(other.filePath(MetricsFile::fileName())));
    settings.metricsFolder.clear();
    relay.followMetricsFolder();
    relay.stop();
    EXPECT_FALSE(QFileInfo::exists(other.filePath(MetricsFile::fileName()))) << "written after it was turned off";
    EXPECT_TRUE(view.lines.filter(QStringLiteral("Metrics")).isEmpty()) << view.lines.join(u'\n').toStdString();
}

} // namespace

TEST_F(RelayMetricsTest, LoggedInIsAStandingConnectionNotTheSessionLeftFromOne)
{
    relay.start();
    // Starts the attempt that fireConnect completes; the server's "OK" frame then logs the session
    // in.
    relay.serverLink().superviseConnection();
    socket.fireConnect();
    socket.fireDataArrival(reference::frame("OK"));
    ASSERT_TRUE(relay.takesRadioFrames());
    EXPECT_EQ(metrics::parseExposition(relay.metricsText()).value(QStringLiteral("wavepost_server_logged_in")), 1.0);

    // The session keeps its login until the next attempt (the log stays white), but nothing can be sent.
    socket.fireClose();
    // The two answers part here: the session still says logged in while the relay takes no radio
    // frames. The metric must follow the second.
    ASSERT_TRUE(relay.isLoggedIn());
    EXPECT_FALSE(relay.takesRadioFrames());
    EXPECT_EQ(metrics::parseExposition(relay.metricsText()).value(QStringLiteral("wavepost_server_logged_in")), 0.0);
    relay.stop();
}
