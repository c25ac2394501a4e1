#pragma once

#include <QByteArray>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace wavepost {

// Keeps FOLDER/wavepost.prom, the relay's metrics for node exporter's textfile collector, up to date: written
// when a folder is set, every interval while it stays set, and once more at the stop. Each write goes to a
// temporary file in the same folder that is then renamed over the file, so that a reader never sees it
// half-written. A write that fails is one warning line, and a line again only once a write has succeeded.
class MetricsFile
{
public:
    static constexpr std::chrono::milliseconds kInterval{15000};
    // The collector reads *.prom; the temporary file's name does not end so.
    static QString fileName() { return QStringLiteral("wavepost.prom"); }

    // `contents` gives the file's text at each write, `log` takes its lines.
    MetricsFile(std::function<QByteArray()> contents, std::function<void(const QString &)> log,
                std::chrono::milliseconds interval = kInterval);

    MetricsFile(const MetricsFile &) = delete;
    MetricsFile &operator=(const MetricsFile &) = delete;

    // Writes into `folder` from now on, at once and then every interval; an empty folder stops the writing
    // (the last file stays). The folder in use changes nothing. Nothing once stopped.
    void setFolder(const QString &folder);
    QString folder() const { return m_folder; }
    // The last write: the final counts, then no more.
    void stop();

private:
    void write();

    std::function<QByteArray()> m_contents;
    std::function<void(const QString &)> m_log;
    QTimer m_timer;
    QString m_folder;
    // The last write into the folder failed and said so.
    bool m_failing = false;
    bool m_stopped = false;
};

// Writes `contents` to FOLDER/NAME through a temporary file in the folder and a rename, with permissions
// 0644 whatever the umask: a link at FOLDER/NAME is replaced, never followed. Throws std::runtime_error
// with the reason when the file cannot be written; the old file then stays as it was.
void replaceFile(const QString &folder, const QString &name, const QByteArray &contents);

} // namespace wavepost
