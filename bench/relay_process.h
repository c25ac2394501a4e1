#pragma once

#include <QProcess>
#include <QString>

#include <cstdint>
#include <memory>

namespace wavepost::bench {

// The relay under test, started as its own process in a folder of its own: the real program (copied
// there with its cipher library and given a settings file with a stored password) or socat.
class RelayProcess
{
public:
    enum class Kind { Wavepost, Socat };

    // programFolder: where wavepost and libsealbox32.so were built. workFolder: the installation folder
    // the benchmark makes; its ports/com1 is the modem's link.
    RelayProcess(Kind kind, QString programFolder, QString workFolder);
    ~RelayProcess();

    static QString name(Kind kind);
    QString name() const { return name(m_kind); }

    // Wavepost: copies the program and writes wavepost.ini pointing at the server port with the password
    // stored enciphered. Socat: nothing to prepare. Returns an error text, empty on success.
    QString prepare(quint16 serverPort, const QString &password);

    bool start(quint16 serverPort);
    std::int64_t startedNs() const { return m_startedNs; }
    qint64 pid() const;
    bool running() const;
    // SIGTERM, then a kill after a grace period.
    void stop();

    // Whole-process CPU time (user + system) from /proc/<pid>/stat, in seconds.
    double cpuSecondsFromStat() const;
    // The same from the scheduler's nanosecond counters of every thread (/proc/<pid>/task/*/schedstat).
    double cpuSecondsFromSchedstat() const;
    // A field of /proc/<pid>/status in KiB (VmRSS, VmHWM, ...); -1 when unreadable.
    qint64 statusKiB(const char *field) const;

    QString logPath() const;

private:
    Kind m_kind;
    QString m_programFolder;
    QString m_workFolder;
    std::unique_ptr<QProcess> m_process;
    std::int64_t m_startedNs = 0;
};

} // namespace wavepost::bench
