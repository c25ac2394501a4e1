#pragma once

// The real program run with options, in either mode, its standard output and error kept apart: what an
// operator or the journal sees. Builds on relay_rig.h for the server, the modem and the installation.
#include "relay_rig.h"

#include <QRegularExpression>

#include <csignal>
#include <optional>
#include <ostream>

namespace wavepost::e2e {

// Service: wavepost-service, the headless road alone, started without --headless.
enum class Mode { Window, Headless, Service };

inline const char *modeName(Mode mode)
{
    switch (mode) {
    case Mode::Window:
        return "Window";
    case Mode::Headless:
        return "Headless";
    case Mode::Service:
        return "Service";
    }
    return "?";
}

inline void PrintTo(Mode mode, std::ostream *os)
{
    *os << modeName(mode);
}

// A machine without a display: no X, no Wayland, and no platform chosen for Qt.
inline QProcessEnvironment displaylessEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    return env;
}

// The environment for a mode: headless and the service get no display at all; the window is drawn offscreen.
inline QProcessEnvironment environmentFor(Mode mode)
{
    QProcessEnvironment env = displaylessEnvironment();
    if (mode == Mode::Window)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// The text of a log line after its time stamp "yyyy/mm/dd hh:mm:ss ", or a null string when the line
// does not start with one.
inline QString logText(const QString &line)
{
    static const QRegularExpression stamp(QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} "));
    const QRegularExpressionMatch m = stamp.match(line);
    return m.hasMatch() ? line.mid(m.capturedLength()) : QString();
}

// One run of a program. Output goes to files, so that a full pipe can never hold the program up.
class ProgramRun
{
public:
    ProgramRun() = default;
    ~ProgramRun() { stop(); }
    ProgramRun(const ProgramRun &) = delete;
    ProgramRun &operator=(const ProgramRun &) = delete;

    // Starts `program` with `arguments` (plus --headless for that mode) in `workingDir` (default: the
    // program's folder), in the mode's environment unless one is given.
    bool start(const QString &program, QStringList arguments, Mode mode, const QString &workingDir = {},
               const std::optional<QProcessEnvironment> &environment = std::nullopt)
    {
        if (mode == Mode::Headless)
            arguments.prepend(QStringLiteral("--headless"));
        m_process.setProgram(program);
        m_process.setArguments(arguments);
        m_process.setWorkingDirectory(workingDir.isEmpty() ? QFileInfo(program).path() : workingDir);
        m_process.setStandardOutputFile(outPath());
        m_process.setStandardErrorFile(errPath());
        m_process.setProcessEnvironment(environment.value_or(environmentFor(mode)));
        markAllCloseOnExec();
        m_process.start();
        return m_process.waitForStarted(10000);
    }

    qint64 pid() const { return m_process.processId(); }
    bool alive() { return m_process.state() == QProcess::Running && !m_process.waitForFinished(0); }

    // The file standard output goes to; one made before the start stays the same file (inode).
    QString standardOutputPath() const { return outPath(); }
    QString standardErrorPath() const { return errPath(); }

    QByteArray standardOutput() const { return readAll(outPath()); }
    QString standardError() const { return QString::fromLocal8Bit(readAll(errPath())); }
    // Both, for failure messages.
    std::string output() const
    {
        return ("stdout:\n" + QString::fromUtf8(standardOutput()) + "\nstderr:\n" + standardError()).toStdString();
    }

    // The complete lines of standard output.
    QStringList outputLines() const
    {
        QString text = QString::fromUtf8(standardOutput());
        const qsizetype end = text.lastIndexOf(u'\n');
        text.truncate(end < 0 ? 0 : end);
        return text.isEmpty() ? QStringList() : text.split(u'\n');
    }
    // The texts of the stamped log lines on standard output, in order.
    QStringList logTexts() const
    {
        QStringList texts;
        for (const QString &line : outputLines()) {
            const QString text = logText(line);
            if (!text.isNull())
                texts << text;
        }
        return texts;
    }
    int logCount(const QString &text) const { return int(logTexts().count(text)); }
    bool waitForLog(const QString &text, int ms, int count = 1)
    {
        return waitUntil([&] { return logCount(text) >= count || !alive(); }, ms) && logCount(text) >= count;
    }

    // Waits for the end; the exit code, -1 when it did not end in time, -2 when it crashed.
    int waitForExit(int ms)
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(ms))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
    }
    int sendSignal(int signalNumber, int ms = 10000)
    {
        if (!signal(signalNumber))
            return waitForExit(0);
        return waitForExit(ms);
    }
    // Sends a signal to the running program without waiting for anything. False when it is not running:
    // a pid of 0 would signal the test's own process group.
    bool signal(int signalNumber)
    {
        if (m_process.state() == QProcess::NotRunning || pid() <= 0)
            return false;
        return ::kill(pid_t(pid()), signalNumber) == 0;
    }
    int terminate(int ms = 10000) { return sendSignal(SIGTERM, ms); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        if (terminate(5000) == -1) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool holdsOpen(const QString &path) const { return processHoldsOpen(pid(), path); }
    // Resident memory in KiB, from /proc; -1 when the process is gone.
    qint64 vmRssKiB() const
    {
        for (const QByteArray &line : readAll(QStringLiteral("/proc/%1/status").arg(pid())).split('\n')) {
            if (pid() > 0 && line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }
    // Resident memory in KiB of the files the process mapped from `folder` (its program and libraries),
    // from /proc/PID/smaps; under an emulator, the part of its memory that is the program's own for sure.
    qint64 mappedFilesRssKiB(const QString &folder) const
    {
        qint64 total = 0;
        bool counted = false;
        for (const QByteArray &line : readAll(QStringLiteral("/proc/%1/smaps").arg(pid())).split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 6 && fields[0].contains('-'))
                counted = fields[5].startsWith(QFile::encodeName(folder));
            else if (counted && line.startsWith("Rss:"))
                total += fields.value(1).toLongLong();
        }
        return total;
    }
    // The files the process has mapped (its libraries and plugins), from /proc.
    QByteArray maps() const { return readAll(QStringLiteral("/proc/%1/maps").arg(pid())); }

private:
    QString outPath() const { return QDir(m_dir.path()).filePath(QStringLiteral("stdout.txt")); }
    QString errPath() const { return QDir(m_dir.path()).filePath(QStringLiteral("stderr.txt")); }
    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    QProcess m_process;
};

// A relay as RelayRig sets it up, started in a chosen mode with chosen options.
struct HeadlessRig
{
    RelayServer server;
    RelayModem modem;
    RelayProgram program;
    RelaySettings settings;
    ProgramRun run;
    // The program's environment; the mode's own when not set.
    std::optional<QProcessEnvironment> environment;

    QString programPath() const { return QDir(program.folder()).filePath(QStringLiteral("wavepost")); }
    QString servicePath() const { return QDir(program.folder()).filePath(QStringLiteral("wavepost-service")); }

    // Installs everything; the program is not started. Empty on success, else what failed.
    QString prepare()
    {
        if (!server.listen())
            return QStringLiteral("the server cannot listen");
        if (!modem.isValid())
            return QStringLiteral("no pseudo-terminal");
        if (QString error = program.install(); !error.isEmpty())
            return error;
        if (!modem.linkInto(program.folder()))
            return QStringLiteral("cannot link ports/com1");
        settings.serverPort = server.port();
        return program.writeSettings(settings);
    }

    // Starts the program and waits until it holds the modem's port open. Empty on success.
    QString start(Mode mode, const QStringList &arguments = {})
    {
        // wavepost-service goes beside wavepost only for the tests that run it.
        if (mode == Mode::Service && !QFileInfo::exists(servicePath())) {
            if (QString error = program.installProgram(QStringLiteral("wavepost-service")); !error.isEmpty())
                return error;
        }
        if (!run.start(mode == Mode::Service ? servicePath() : programPath(), arguments, mode, {}, environment))
            return QStringLiteral("the program does not start");
        if (!waitUntil([&] { return run.holdsOpen(modem.slaveName()) || !run.alive(); }, 15000) || !run.alive())
            return QStringLiteral("the program did not open its serial port: ") + QString::fromStdString(run.output());
        return {};
    }

    // Starts the program and logs it in: a connection, the exact login frame, "OK", the keep-alive.
    QString startLoggedIn(Mode mode, const QStringList &arguments = {})
    {
        if (QString error = start(mode, arguments); !error.isEmpty())
            return error;
        if (!server.waitForConnections(1, 15000))
            return QStringLiteral("no connection to the server: ") + QString::fromStdString(run.output());
        if (!server.acceptLogin(settings.password))
            return QStringLiteral("no login, or no keep-alive after OK; the server got ")
                + QString::fromLatin1(server.current().received.toHex(' '));
        return {};
    }
};

} // namespace wavepost::e2e
