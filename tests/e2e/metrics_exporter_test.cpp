// The metrics file as a site's collector sees it: Debian's prometheus-node-exporter, started here with its
// textfile collector on the program's metrics folder, scraped over HTTP while the real program relays;
// what it serves must be the program's own statistics line. And a folder that takes no file: one warning,
// and the relay goes on.
#include "headless_rig.h"
#include "support/metrics_text.h"
#include "wavepost_version.h"

#include <QDateTime>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>

namespace wavepost::e2e {
namespace {

using metrics::sampleKey;

// Edits the ini file that the installed program reads, so a call before the start takes effect at
// the start, and a call during a run takes effect at the next SIGHUP. It must follow
// rig.prepare(), which writes the settings file. An empty folder turns the metrics file off, as
// the reload test shows.
bool writeMetricsFolder(const RelayProgram &program, const QString &folder)
{
    ScopedGlobals globals;
    globals.useSettingsFile(program.iniPath());
    return writeSetting(settingKeys::MetricsFolder, folder);
}

// node exporter with nothing but its textfile collector, on 127.0.0.1 and a port of its own.
class NodeExporter
{
public:
    ~NodeExporter()
    {
        // Asks politely first and kills after 5 s. The last wait collects a killed process and
        // returns at once for one that has already ended. In the test that uses it, the exporter
        // is declared after the metrics folder, so it is stopped before the folder is deleted.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Empty on success, else what failed.
    QString start(const QString &textfileFolder)
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("prometheus-node-exporter"));
        if (program.isEmpty())
            return QStringLiteral("prometheus-node-exporter is not installed; scripts/install-deps installs it");
        // A QTemporaryFile has its real name only once it is opened, and the collector's standard
        // error is sent to that name below.
        if (!m_log.open())
            return QStringLiteral("no file for the collector's log");
        // A port found free may be taken before the collector binds it: then another.
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Port 0 lets the system pick a free port. The probe has to be closed before the
            // collector can bind the same number, which leaves the short gap that the retries are
            // for.
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return QStringLiteral("no free port on 127.0.0.1");
            m_port = probe.serverPort();
            probe.close();
            m_process.setProgram(program);
            m_process.setArguments({QStringLiteral("--collector.disable-defaults"), QStringLiteral("--collector.textfile"),
                                    QStringLiteral("--collector.textfile.directory=") + textfileFolder,
                                    QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(m_port)});
            m_process.setStandardOutputFile(QProcess::nullDevice());
            // QProcess truncates the file at each start, so after several attempts the log holds
            // the last attempt's messages.
            m_process.setStandardErrorFile(m_log.fileName());
            markAllCloseOnExec();
            m_process.start();
            if (!m_process.waitForStarted(10000))
                return QStringLiteral("prometheus-node-exporter does not start");
            // The wait ends on an answer or on the collector's exit. The second condition tells
            // the two apart: if another process took the port, it might answer the scrape while
            // our collector has already quit, and that must not count as a start.
            if (waitUntil([&] { return !scrape().isEmpty() || m_process.state() == QProcess::NotRunning; }, 15000)
                && m_process.state() == QProcess::Running)
                return {};
            // The same QProcess is started again in the next round, and it refuses to start while
            // its earlier child still runs.
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        return QStringLiteral("prometheus-node-exporter does not answer: ") + log();
    }

    // The body of GET /metrics, or nothing when the answer is not 200.
    QByteArray scrape()
    {
        // Opens a new connection for each call and blocks. An empty result stands for a refused
        // connection, a status other than 200 or an answer without a complete header, so callers
        // can simply poll until something comes.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (!socket.waitForConnected(2000))
            return {};
        // With HTTP/1.0 and no keep-alive the server closes the connection after the answer. The
        // end of the body is therefore the end of the stream, and no length header has to be read;
        // the loop below also gives up after 5 s of silence.
        socket.write("GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray answer;
        while (socket.waitForReadyRead(5000))
            answer += socket.readAll();
        answer += socket.readAll();
        const qsizetype body = answer.indexOf("\r\n\r\n");
        // In "HTTP/1.0 200 OK" the version and the space take positions 0 to 8, so the three
        // characters from position 9 are the status code.
        if (!answer.startsWith("HTTP/1.") || answer.mid(9, 3) != "200" || body < 0)
            return {};
        return answer.mid(body + 4);
    }

    QString log() const
    {
        // Reads through a second handle, because the collector process writes the file and m_log
        // itself is there just to own the name and remove the file at the end.
        QFile file(m_log.fileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

private:
    QProcess m_process;
    QTemporaryFile m_log{QDir::tempPath() + QStringLiteral("/node-exporter-XXXXXX.log")};
    // Set anew for each attempt in start(); scrape() has nothing to connect to before that.
    quint16 m_port = 0;
};

// The counts of a statistics line "<STATS> name=value ...", by name. The same line again within a second
// (SIGUSR1's, then the stop's) carries the log's repeat count behind it.
QMap<QString, qint64> statisticsCounts(QString line)
{
    // Without this step the tail would be split at its spaces like the counts: " (repeated 1 more
    // time)" would add names such as "(repeated" with the value 0, and sameCounts() would report
    // each as missing from the scrape.
    static const QRegularExpression repeated(QStringLiteral(" \\(repeated \\d+ more times?\\)$"));
    line.remove(repeated);
    QMap<QString, qint64> counts;
    // mid(1) skips the "<STATS>" tag. A field "modem.in=4" becomes the name "modem.in" with the
    // value 4; a value that is no number would become 0.
    for (const QString &field : line.split(u' ', Qt::SkipEmptyParts).mid(1))
        counts.insert(field.section(u'=', 0, 0), field.section(u'=', 1).toLongLong());
    return counts;
}

// Every count of the statistics line against the scraped metric of the same meaning; the uptime against
// the start time. Every drop sample must stand for a reason the line names.
::testing::AssertionResult sameCounts(const QString &statsLine, const metrics::Exposition &scraped, qint64 nowSeconds)
{
    const QMap<QString, qint64> counts = statisticsCounts(statsLine);
    const auto direction = [](const QString &d) { return QList<std::pair<QString, QString>>{{QStringLiteral("direction"), d}}; };
    QStringList mismatches;
    int reasons = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const QStringList parts = it.key().split(u'.');
        // Stays empty for a name that no branch below knows, so a count added to the statistics
        // line without a metric to match fails the comparison instead of being passed over.
        std::optional<double> metric;
        if (it.key() == u"uptime") {
            const std::optional<double> start = scraped.value(QStringLiteral("wavepost_start_time_seconds"));
            // The line, the file and the clock are read at slightly different moments, hence a
            // tolerance instead of equality. With now = 1000 and uptime = 40 the expected start is
            // 960, and a metric from 957 to 963 is accepted.
            if (!start || std::abs(double(nowSeconds - it.value()) - *start) > 3)
                mismatches << QStringLiteral("uptime %1 against the start time %2, now %3")
                                  .arg(it.value()).arg(start.value_or(-1), 0, 'f', 3).arg(nowSeconds);
            // The uptime has been judged here; going on to the exact comparison below with an
            // empty metric would report it as missing.
            continue;
        } else if (it.key() == u"logins" || it.key() == u"disconnections") {
            metric = scraped.value(QStringLiteral("wavepost_%1_total").arg(it.key()));
        } else if (it.key() == u"port.outages") {
            metric = scraped.value(QStringLiteral("wavepost_port_outages_total"));
        } else if (parts.size() == 2 && parts[1] == u"in") {
            metric = scraped.value(sampleKey(QStringLiteral("wavepost_frames_received_total"), direction(parts[0])));
        } else if (parts.size() == 2 && parts[1] == u"relayed") {
            metric = scraped.value(sampleKey(QStringLiteral("wavepost_frames_relayed_total"), direction(parts[0])));
        } else if (parts.size() == 2 && parts[1] == u"dropped") {
            // No sample of its own: the sum over the reasons.
            double sum = 0;
            // The match needs direction to be the first label, with a comma before the next one.
            // If no sample matches, the sum is 0, which agrees with a line that counts no drops.
            const QString prefix = QStringLiteral("wavepost_frames_dropped_total{direction=\"%1\",").arg(parts[0]);
            for (auto s = scraped.samples.cbegin(); s != scraped.samples.cend(); ++s)
                sum += s.key().startsWith(prefix) ? s.value() : 0;
            metric = sum;
        } else if (parts.size() == 3 && parts[1] == u"dropped") {
            // A name such as "modem.dropped.bad_crc" has three parts: direction, the word dropped,
            // and the reason. Each is counted here for the check after the loop.
            ++reasons;
            metric = scraped.value(sampleKey(QStringLiteral("wavepost_frames_dropped_total"),
                                             {{QStringLiteral("direction"), parts[0]}, {QStringLiteral("reason"), parts[2]}}));
        }
        // Exact comparison of doubles is right here, since whole numbers up to 2^53 are
        // represented without rounding.
        if (!metric || *metric != double(it.value()))
            mismatches << QStringLiteral("%1=%2, scraped %3").arg(it.key()).arg(it.value())
                              .arg(metric ? QString::number(*metric) : QStringLiteral("nothing"));
    }
    // The loop above goes from the line to the scrape and would not notice a drop sample that the
    // line lacks. Comparing the numbers of samples and reasons covers the other direction.
    const qsizetype dropSamples = std::count_if(scraped.samples.keyBegin(), scraped.samples.keyEnd(), [](const QString &key) {
        return key.startsWith(QLatin1String("wavepost_frames_dropped_total{"));
    });
    if (dropSamples != reasons)
        mismatches << QStringLiteral("%1 drop samples for %2 reasons").arg(dropSamples).arg(reasons);
    // Guards against an empty pass: a cut-off or wrongly parsed line would have little to compare
    // and so little to fail on.
    if (counts.size() < 25)
        mismatches << QStringLiteral("the line holds %1 counts").arg(counts.size());
    // All differences are gathered and shown together with the line, so one failed run tells the
    // whole story.
    if (!mismatches.isEmpty())
        return ::testing::AssertionFailure() << mismatches.join(QStringLiteral("\n")).toStdString() << "\nline: "
                                             << statsLine.toStdString();
    return ::testing::AssertionSuccess();
}

// Compares twice, once while the program runs and once after it has stopped. Each time the traffic
// has ended before the statistics line and the scrape are taken, so the two can be expected to
// agree although they are made at different moments.
TEST(MetricsEndToEnd, TheCollectorServesTheCountsOfTheStatisticsLine)
{
    // Declared first so that it is destroyed last, after the relay that writes into it and the
    // collector that reads from it.
    QTemporaryDir textfiles;
    ASSERT_TRUE(textfiles.isValid());
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    ASSERT_TRUE(writeMetricsFolder(rig.program, textfiles.path()));
    NodeExporter exporter;
    const QString exporting = exporter.start(textfiles.path());
    ASSERT_TRUE(exporting.isEmpty()) << exporting.toStdString();

    const QString started = rig.startLoggedIn(Mode::Headless);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    // Each call is a fresh scrape. value() gives an empty optional for an absent sample, which
    // compares unequal to any number, so a failed scrape just keeps a wait going.
    const auto scraped = [&] { return metrics::parseExposition(exporter.scrape()); };
    const QString version = QStringLiteral("%1.%2.%3").arg(kVersionMajor).arg(kVersionMinor).arg(kVersionRevision);
    const QString buildInfo = sampleKey(QStringLiteral("wavepost_build_info"), {{QStringLiteral("version"), version}});
    // The version is part of the sample's key, so this wait also proves that the file names the
    // version the test was built with.
    ASSERT_TRUE(waitUntil([&] { return scraped().value(buildInfo) == 1.0; }, 10000, "the file written at the start"))
        << exporter.log().toStdString() << rig.run.output();

    // Both ways, and a frame the modem garbled.
    QByteArray fromModem;
    for (int i = 0; i < 3; ++i)
        fromModem += frame(radioPayload(1, 2, std::uint8_t(i), escapingBody(i)));
    // Placed ahead of the last good frame: once that one has reached the server, the garbled one
    // has gone through the relay too. It must be counted as dropped, not relayed.
    fromModem += badCrcFrame(radioPayload(1, 2, 9, QByteArrayLiteral("garbled")));
    const QByteArray last = frame(radioPayload(1, 2, 10, QByteArrayLiteral("last")));
    ASSERT_TRUE(rig.modem.send(fromModem + last));
    const QByteArray fromServer = frame(radioPayload(9, 8, 7, QByteArrayLiteral("down 1")))
                                  + frame(radioPayload(9, 8, 7, QByteArrayLiteral("down 2")));
    rig.server.send(fromServer);
    ASSERT_TRUE(rig.server.waitForBytes(last, 5000)) << rig.run.output();
    ASSERT_TRUE(rig.modem.waitForBytes(fromServer, 5000)) << rig.run.output();

    // The next write, at most 15 s after the last.
    const QString relayedUp = sampleKey(QStringLiteral("wavepost_frames_relayed_total"),
                                        {{QStringLiteral("direction"), QStringLiteral("modem")}});
    // Four is the three frames of the loop plus the last one; the garbled frame is left out. The
    // 25 s limit leaves room for one full write interval of 15 s.
    ASSERT_TRUE(waitUntil([&] { return scraped().value(relayedUp) == 4.0; }, 25000, "the counts in a scrape"))
        << exporter.log().toStdString();
    // Counted before the signal, so that the wait below is satisfied by a new line and not by one
    // already in the log.
    const int statsBefore = int(rig.run.logTexts().filter(QStringLiteral("<STATS> ")).size());
    ASSERT_TRUE(rig.run.signal(SIGUSR1));
    ASSERT_TRUE(waitUntil([&] { return rig.run.logTexts().filter(QStringLiteral("<STATS> ")).size() > statsBefore; },
                          5000, "the statistics line"));
    // One scrape serves all the checks that follow, so they judge the same state of the file.
    const metrics::Exposition running = scraped();
    EXPECT_TRUE(running.errors.isEmpty()) << running.errors.join(u'\n').toStdString();
    EXPECT_EQ(running.value(QStringLiteral("node_textfile_scrape_error")), 0.0) << "the collector could not read the file";
    EXPECT_TRUE(sameCounts(rig.run.logTexts().filter(QStringLiteral("<STATS> ")).last(), running,
                           QDateTime::currentSecsSinceEpoch()));
    EXPECT_EQ(running.value(QStringLiteral("wavepost_server_logged_in")), 1.0);
    EXPECT_EQ(running.value(QStringLiteral("wavepost_port_open")), 1.0);
    EXPECT_EQ(running.value(sampleKey(QStringLiteral("wavepost_frames_dropped_total"),
                                      {{QStringLiteral("direction"), QStringLiteral("modem")},
                                       {QStringLiteral("reason"), QStringLiteral("bad_crc")}})),
              1.0);

    // The stop's final counts: the same as its last line.
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
    // The collector is still running and the file outlives the program, so the final write can be
    // scraped. terminate() returns after the exit, which means that write is already done.
    const metrics::Exposition stopped = scraped();
    EXPECT_TRUE(sameCounts(rig.run.logTexts().filter(QStringLiteral("<STATS> ")).last(), stopped,
                           QDateTime::currentSecsSinceEpoch()));
    // The state samples must fall back to 0 at the stop; otherwise the collector would go on
    // serving a dead relay as logged in.
    EXPECT_EQ(stopped.value(QStringLiteral("wavepost_server_logged_in")), 0.0);
    EXPECT_EQ(stopped.value(QStringLiteral("wavepost_port_open")), 0.0);
    EXPECT_EQ(stopped.value(QStringLiteral("node_textfile_scrape_error")), 0.0);
}

// Carries just the mode as its parameter, so the same expectations are put to the program with its
// window and without it.
class MetricsInBothHosts : public ::testing::TestWithParam<Mode>
{
};

TEST_P(MetricsInBothHosts, AFolderThatTakesNoFileIsOneWarningAndTheRelayGoesOn)
{
    // A folder, so the settings check has nothing to say, in which not even root can make a file.
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    ASSERT_TRUE(writeMetricsFolder(rig.program, QStringLiteral("/proc")));
    const QString started = rig.startLoggedIn(GetParam());
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    // Stops at the opening bracket because the text after it, the cause of the failure, is not
    // part of what is tested.
    const QString warning = QStringLiteral("<WARNING> Metrics file /proc/wavepost.prom cannot be written (");
    ASSERT_TRUE(waitUntil([&] { return !rig.run.logTexts().filter(warning).isEmpty(); }, 5000, "the warning"))
        << rig.run.output();

    // Sent after the warning has been seen, so the arrivals show that the relay works on after the
    // failed write, in both directions.
    const QByteArray up = frame(radioPayload(1, 2, 3, QByteArrayLiteral("up")));
    const QByteArray down = frame(radioPayload(9, 8, 7, QByteArrayLiteral("down")));
    ASSERT_TRUE(rig.modem.send(up));
    rig.server.send(down);
    EXPECT_TRUE(rig.server.waitForBytes(up, 5000)) << rig.run.output();
    EXPECT_TRUE(rig.modem.waitForBytes(down, 5000)) << rig.run.output();
    // The stop writes once more, and fails once more.
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
    // The filter leaves out the <WARNING> tag, so a second message about the file at any level
    // would be counted as well. Checked after the exit, to include the stop's attempt.
    EXPECT_EQ(rig.run.logTexts().filter(QStringLiteral("Metrics file")).size(), 1) << rig.run.output();
    EXPECT_TRUE(rig.run.logTexts().filter(QStringLiteral("<STATS> ")).last().startsWith(
        QStringLiteral("<STATS> modem.in=1 modem.relayed=1 ")))
        << rig.run.output();
}

// Reads the file directly, with no collector in between, so it checks the text the program itself
// wrote and also its permissions.
TEST_P(MetricsInBothHosts, TheFileHoldsTheFinalCountsAfterTheEnd)
{
    QTemporaryDir textfiles;
    ASSERT_TRUE(textfiles.isValid());
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    ASSERT_TRUE(writeMetricsFolder(rig.program, textfiles.path()));
    const QString started = rig.startLoggedIn(GetParam());
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    const QByteArray up = frame(radioPayload(1, 2, 3, QByteArrayLiteral("up")));
    ASSERT_TRUE(rig.modem.send(up));
    ASSERT_TRUE(rig.server.waitForBytes(up, 5000)) << rig.run.output();
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();

    QFile file(QDir(textfiles.path()).filePath(QStringLiteral("wavepost.prom")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << rig.run.output();
    const metrics::Exposition written = metrics::parseExposition(file.readAll());
    EXPECT_TRUE(written.errors.isEmpty()) << written.errors.join(u'\n').toStdString();
    EXPECT_TRUE(sameCounts(rig.run.logTexts().filter(QStringLiteral("<STATS> ")).last(), written,
                           QDateTime::currentSecsSinceEpoch()));
    EXPECT_EQ(written.value(QStringLiteral("wavepost_logins_total")), 1.0);
    // A collector usually runs under another user than the relay, so group and others must be able
    // to read the file. The mask ignores all other permission bits.
    EXPECT_EQ(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::ReadGroup | QFile::ReadOther);
}

// The generator turns the mode into the test's name, giving endings such as /Headless and /Window
// instead of numbers.
INSTANTIATE_TEST_SUITE_P(Hosts, MetricsInBothHosts, ::testing::Values(Mode::Headless, Mode::Window),
                         [](const auto &row) { return std::string(modeName(row.param)); });

// Switches the folder on and then off in one run, with a single login throughout. The log line is
// the signal that a reload is complete, so each step waits for it before looking at the file.
TEST(MetricsReload, AReloadStartsAndStopsTheFileWithBothLinksStanding)
{
    QTemporaryDir textfiles;
    ASSERT_TRUE(textfiles.isValid());
    HeadlessRig rig;
    const QString prepared = rig.prepare();
    ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
    const QString started = rig.startLoggedIn(Mode::Headless);
    ASSERT_TRUE(started.isEmpty()) << started.toStdString();
    const QString path = QDir(textfiles.path()).filePath(QStringLiteral("wavepost.prom"));
    // The folder is not in the settings yet, so nothing may have been written there.
    EXPECT_FALSE(QFileInfo::exists(path));

    ASSERT_TRUE(writeMetricsFolder(rig.program, textfiles.path()));
    ASSERT_TRUE(rig.run.signal(SIGHUP));
    ASSERT_TRUE(rig.run.waitForLog(QStringLiteral("Settings reloaded from %1: [Metrics] Folder changed; the metrics "
                                                  "file is written into %2; both links stay as they are")
                                       .arg(rig.program.iniPath(), textfiles.path()),
                                   10000))
        << rig.run.output();
    // No wait here: the log line has been seen, and the file has to exist by then without waiting
    // for the periodic write.
    EXPECT_TRUE(QFileInfo::exists(path)) << "written at once";

    ASSERT_TRUE(writeMetricsFolder(rig.program, QString()));
    // Taken away by the test so that a file found at the end must come from a later write, the
    // stop's final one included.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(rig.run.signal(SIGHUP));
    ASSERT_TRUE(rig.run.waitForLog(QStringLiteral("Settings reloaded from %1: [Metrics] Folder changed; no metrics "
                                                  "file is written; both links stay as they are")
                                       .arg(rig.program.iniPath()),
                                   10000))
        << rig.run.output();
    EXPECT_EQ(rig.run.terminate(), 0) << rig.run.output();
    EXPECT_FALSE(QFileInfo::exists(path)) << "written after the reload turned it off";
    // Still the first connection, and no disconnect line below: the two together show that neither
    // reload touched the server link.
    EXPECT_EQ(rig.server.connectionCount(), 1) << "the connection restarted for a metrics folder";
    EXPECT_EQ(rig.run.logCount(QStringLiteral("<DISCONNECT> Nexora")), 0);
}

} // namespace
} // namespace wavepost::e2e
