#include "bench/relay_process.h"

#include "bench/bench_frames.h"
#include "config/password.h"
#include "config/sealbox_library.h"
#include "config/settings.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <csignal>
#include <unistd.h>

namespace wavepost::bench {

RelayProcess::RelayProcess(Kind kind, QString programFolder, QString workFolder)
    : m_kind(kind)
    , m_programFolder(std::move(programFolder))
    , m_workFolder(std::move(workFolder))
{
}

RelayProcess::~RelayProcess()
{
    stop();
}

QString RelayProcess::name(Kind kind)
{
    return kind == Kind::Wavepost ? QStringLiteral("wavepost") : QStringLiteral("socat");
}

QString RelayProcess::logPath() const
{
    return QDir(m_workFolder).filePath(name() + QStringLiteral(".log"));
}

QString RelayProcess::prepare(quint16 serverPort, const QString &password)
{
    QDir().mkpath(m_workFolder);
    if (m_kind == Kind::Socat) {
        if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
            return QStringLiteral("socat not found (apt-get install socat)");
        return {};
    }
    const QDir from(m_programFolder);
    const QDir to(m_workFolder);
    for (const QString &file : {QStringLiteral("wavepost"), SealboxLibrary::fileName()}) {
        QFile::remove(to.filePath(file));
        if (!QFile::copy(from.filePath(file), to.filePath(file)))
            return QStringLiteral("cannot copy %1 from %2").arg(file, m_programFolder);
    }
    QFile::setPermissions(to.filePath(QStringLiteral("wavepost")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                              | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);

    // The settings file as the program's own code writes it; the password is stored enciphered.
    appSettings.iniPath = to.filePath(QStringLiteral("wavepost.ini"));
    QFile::remove(appSettings.iniPath);
    setSealboxFolder(m_workFolder);
    writeSetting(settingKeys::ComPort, QStringLiteral("1"));
    writeSetting(settingKeys::ComSettings, QStringLiteral("115200,n,8,1"));
    writeSetting(settingKeys::FlowControl, QStringLiteral("False"));
    writeSetting(settingKeys::ServerAddress, QStringLiteral("127.0.0.1"));
    writeSetting(settingKeys::ServerPort, QString::number(serverPort));
    writePassword(settingKeys::ServerPassword, password);
    if (readPassword(settingKeys::ServerPassword) != password)
        return QStringLiteral("the password could not be stored in %1").arg(appSettings.iniPath);
    return {};
}

bool RelayProcess::start(quint16 serverPort)
{
    m_process = std::make_unique<QProcess>();
    m_process->setWorkingDirectory(m_workFolder);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->setStandardOutputFile(logPath(), QIODevice::Append);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process->setProcessEnvironment(env);
    const QString link = QDir(m_workFolder).filePath(QStringLiteral("ports/com1"));
    m_startedNs = nowNs();
    if (m_kind == Kind::Wavepost) {
        // The program takes no options.
        m_process->start(QDir(m_workFolder).filePath(QStringLiteral("wavepost")), {});
    } else {
        m_process->start(QStringLiteral("socat"),
                         {QStringLiteral("TCP:127.0.0.1:%1").arg(serverPort),
                          QStringLiteral("GOPEN:%1,raw,echo=0").arg(link)});
    }
    return m_process->waitForStarted(5000);
}

qint64 RelayProcess::pid() const
{
    return m_process ? m_process->processId() : 0;
}

bool RelayProcess::running() const
{
    return m_process && m_process->state() == QProcess::Running;
}

void RelayProcess::stop()
{
    if (!running())
        return;
    ::kill(pid_t(m_process->processId()), SIGTERM);
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

namespace {

QByteArray readProc(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace

double RelayProcess::cpuSecondsFromStat() const
{
    const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid()));
    // The command name may hold blanks; the fields after its closing parenthesis are plain.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line, 12 and 13 after the name.
    if (fields.size() < 13)
        return -1;
    const double ticks = fields[11].toDouble() + fields[12].toDouble();
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

double RelayProcess::cpuSecondsFromSchedstat() const
{
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid()));
    double ns = 0;
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray line = readProc(tasks.filePath(task + QStringLiteral("/schedstat")));
        ns += line.split(' ').value(0).toDouble();
    }
    return ns / 1e9;
}

qint64 RelayProcess::statusKiB(const char *field) const
{
    const QByteArray status = readProc(QStringLiteral("/proc/%1/status").arg(pid()));
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray &line : status.split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace wavepost::bench
