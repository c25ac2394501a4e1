#pragma once

// The real relay program in an installation of its own (a temporary folder with wavepost,
// libsealbox32.so, wavepost.ini and ports/com1), a TCP server on 127.0.0.1 standing in for Nexora and a
// pseudo-terminal standing in for the modem. Everything is observed from outside: the bytes that cross
// the wire on both sides, and the process in /proc.
#include "config/password.h"
#include "config/sealbox_library.h"
#include "config/settings.h"
#include "e2e_frames.h"
#include "support/printers.h"
#include "support/pseudo_terminal.h"
#include "support/scoped_globals.h"
#include "support/wait.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace wavepost::e2e {

// Marks every descriptor of the test process close-on-exec, so that no program started from here holds a
// test's pseudo-terminal or socket: pulling a modem or dropping a connection must reach the program.
inline void markAllCloseOnExec()
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString &name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (ok && fd > 2)
            ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    }
}



// Whether process `pid` holds `path` (resolved) open, read from /proc.
inline bool processHoldsOpen(qint64 pid, const QString &path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFileInfo(fds.filePath(fd)).symLinkTarget() == target)
            return true;
    }
    return false;
}

// Bytes in a failure message: how many, and the first few in hexadecimal.
inline std::string brief(const QByteArray &bytes)
{
    return std::to_string(bytes.size()) + " bytes [" + bytes.left(24).toHex(' ').toStdString()
           + (bytes.size() > 24 ? " ...]" : "]");
}

// The queues of the TCP socket from 127.0.0.1:localPort to 127.0.0.1:remotePort, from /proc/net/tcp: bytes
// sent and not yet acknowledged, and bytes received and not yet read. False when there is no such socket.
inline bool tcpQueues(quint16 localPort, quint16 remotePort, qint64 &unacknowledged, qint64 &unread)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const auto address = [](quint16 port) {
        return QByteArray("0100007F:") + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    };
    for (const QByteArray &line : table.readAll().split('\n')) {
        // sl local_address rem_address st tx_queue:rx_queue ...
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 4 && fields[1] == address(localPort) && fields[2] == address(remotePort)) {
            const QList<QByteArray> queues = fields[4].split(':');
            unacknowledged = queues.value(0).toLongLong(nullptr, 16);
            unread = queues.value(1).toLongLong(nullptr, 16);
            return true;
        }
    }
    return false;
}

// The server side: accepts connections on 127.0.0.1 and records every byte of each.
class RelayServer
{
public:
    struct Connection
    {
        QTcpSocket *socket = nullptr;
        QByteArray received;
        bool closed = false;     // by either side
        qint64 closedAtMs = -1;  // on the server's clock
        qint64 openedAtMs = -1;
    };

    RelayServer()
    {
        m_clock.start();
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
    }
    ~RelayServer()
    {
        for (auto &c : m_connections)
            c->socket->abort();
    }
    RelayServer(const RelayServer &) = delete;
    RelayServer &operator=(const RelayServer &) = delete;

    bool listen(quint16 port = 0)
    {
        return m_server.listen(QHostAddress::LocalHost, port);
    }
    void stopListening() { m_server.close(); }
    quint16 port() const { return m_server.serverPort(); }
    qint64 nowMs() const { return m_clock.elapsed(); }

    int connectionCount() const { return int(m_connections.size()); }
    Connection &connection(int i) { return *m_connections.at(size_t(i)); }
    Connection &current() { return *m_connections.back(); }
    bool hasConnection() const { return !m_connections.empty(); }

    [[nodiscard]] ::testing::AssertionResult waitForConnections(int count, int ms)
    {
        const auto result = waitUntil([&] { return connectionCount() >= count; }, ms,
                                      std::to_string(count) + " connection(s)");
        if (!result)
            return ::testing::AssertionFailure() << result.message() << "; " << connectionCount() << " came";
        return result;
    }
    // Waits until the current connection has received `bytes` somewhere at or after `from`.
    [[nodiscard]] ::testing::AssertionResult waitForBytes(const QByteArray &bytes, int ms, qsizetype from = 0)
    {
        const auto result =
            waitUntil([&] { return hasConnection() && current().received.indexOf(bytes, from) >= 0; }, ms,
                      brief(bytes) + " from the program");
        if (!result && hasConnection())
            return ::testing::AssertionFailure() << result.message() << "; it sent " << brief(current().received);
        return result;
    }
    // Waits for the login frame on a connection, then answers it with "OK" and waits for the keep-alive
    // that must follow at once.
    [[nodiscard]] ::testing::AssertionResult acceptLogin(const QByteArray &password, int ms = 15000)
    {
        if (auto login = waitForBytes(loginFrame(password), ms); !login)
            return login << " (the login)";
        const qsizetype from = current().received.size();
        send(kOk);
        return waitUntil([&] {
            const QByteArray &r = current().received;
            return r.indexOf(kKeepAliveA, from) >= 0 || r.indexOf(kKeepAliveB, from) >= 0;
        }, ms, "the keep-alive that follows OK");
    }
    // Whether the program has read every byte sent on the current connection: none left on this side, none
    // unacknowledged, none unread in the program's socket. What it does with the bytes follows in the same
    // handler.
    bool programHasRead() const
    {
        if (!hasConnection())
            return false;
        const QTcpSocket *socket = m_connections.back()->socket;
        qint64 sentUnacknowledged = 0, ignored = 0, programUnread = 0;
        return socket->bytesToWrite() == 0
               && tcpQueues(socket->localPort(), socket->peerPort(), sentUnacknowledged, ignored)
               && sentUnacknowledged == 0
               && tcpQueues(socket->peerPort(), socket->localPort(), ignored, programUnread) && programUnread == 0;
    }

    void send(const QByteArray &bytes)
    {
        if (!hasConnection())
            return;
        current().socket->write(bytes);
        current().socket->flush();
    }
    qint64 bytesToWrite() const { return m_connections.empty() ? 0 : m_connections.back()->socket->bytesToWrite(); }
    // The server vanishes from the connection at once (reset, not an orderly close).
    void abortCurrent()
    {
        if (hasConnection())
            current().socket->abort();
    }
    void closeCurrent()
    {
        if (hasConnection())
            current().socket->disconnectFromHost();
    }

private:
    void accept()
    {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            auto connection = std::make_unique<Connection>();
            Connection *c = connection.get();
            c->socket = socket;
            c->openedAtMs = nowMs();
            socket->setParent(&m_server);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [c] { c->received += c->socket->readAll(); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, c] {
                if (c->socket->isOpen())
                    c->received += c->socket->readAll();
                c->closed = true;
                c->closedAtMs = nowMs();
            });
            m_connections.push_back(std::move(connection));
        }
    }

    QTcpServer m_server;
    QElapsedTimer m_clock;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

// The modem side of the pseudo-terminal: what the relay writes to the serial port collects here.
class RelayModem
{
public:
    bool isValid() const { return m_pty.isValid(); }
    bool linkInto(const QString &folder) { return m_pty.linkAs(folder, 1); }
    QString slaveName() const { return m_pty.slaveName(); }

    [[nodiscard]] ::testing::AssertionResult send(const QByteArray &bytes) { return m_pty.write(bytes); }
    // Reads what is waiting, without waiting.
    const QByteArray &collect()
    {
        if (!m_pulled)
            m_received += m_pty.available();
        return m_received;
    }
    const QByteArray &received() { return collect(); }
    [[nodiscard]] ::testing::AssertionResult waitForBytes(const QByteArray &bytes, int ms, qsizetype from = 0)
    {
        const auto result =
            waitUntil([&] { return collect().indexOf(bytes, from) >= 0; }, ms, brief(bytes) + " at the modem");
        if (!result)
            return ::testing::AssertionFailure() << result.message() << "; it got " << brief(m_received);
        return result;
    }
    // What is waiting right now, handed over and not kept; for floods too large to keep.
    QByteArray readNow() { return m_pulled ? QByteArray() : m_pty.available(); }
    // The modem is pulled out: its side of the terminal goes away.
    void pull()
    {
        collect();
        m_pulled = true;
        m_pty.closeMaster();
    }

private:
    PseudoTerminal m_pty;
    QByteArray m_received;
    bool m_pulled = false;
};

// What goes into wavepost.ini when the settings are written the program's own way.
struct RelaySettings
{
    quint16 serverPort = 0;
    QString serverAddress = QStringLiteral("127.0.0.1");
    QString tcpPort; // written instead of serverPort when not empty
    QByteArray password = "pa\xC0ss\xDBword"; // END and ESC bytes: the login frame needs escaping
    bool useNetworkId = false;
    int networkId = 0;
};

// One installation of the real program and the process running it.
class RelayProgram
{
public:
    RelayProgram() { QDir(m_dir.path()).mkdir(QStringLiteral("relay")); }
    ~RelayProgram()
    {
        stop();
        // A test may have made the folder read-only; it must still go away.
        QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    RelayProgram(const RelayProgram &) = delete;
    RelayProgram &operator=(const RelayProgram &) = delete;

    // The installation folder; the program's output is kept beside it, not in it.
    QString folder() const { return QDir(m_dir.path()).filePath(QStringLiteral("relay")); }
    QString iniPath() const { return QDir(folder()).filePath(QStringLiteral("wavepost.ini")); }
    QString libraryPath() const { return QDir(folder()).filePath(SealboxLibrary::fileName()); }

    // Copies the program and its cipher library into the folder. Empty on success, else what failed.
    QString install()
    {
        if (!m_dir.isValid())
            return QStringLiteral("no temporary folder");
        for (const QString &file : {QStringLiteral("wavepost"), SealboxLibrary::fileName()}) {
            if (QString error = installProgram(file); !error.isEmpty())
                return error;
        }
        return {};
    }

    // Copies one more file of the build's bin folder into the installation. Empty on success.
    QString installProgram(const QString &file)
    {
        const QDir from(QStringLiteral(WAVEPOST_BIN_DIR));
        if (!QFile::copy(from.filePath(file), QDir(folder()).filePath(file)))
            return QStringLiteral("cannot copy %1 from %2").arg(file, from.path());
        return {};
    }

    // Writes the settings file through the program's own accessors, the password enciphered. Empty on
    // success.
    QString writeSettings(const RelaySettings &s)
    {
        ScopedGlobals globals;
        QStringList log;
        globals.useSettingsFile(iniPath());
        globals.useBuiltLibrary();
        globals.recordLog(log);
        writeSetting(settingKeys::ComPort, QStringLiteral("1"));
        writeSetting(settingKeys::ComSettings, QStringLiteral("115200,n,8,1"));
        writeSetting(settingKeys::FlowControl, QStringLiteral("False"));
        writeSetting(settingKeys::ServerAddress, s.serverAddress);
        writeSetting(settingKeys::ServerPort,
                     s.tcpPort.isEmpty() ? QString::number(s.serverPort) : s.tcpPort);
        writeSetting(settingKeys::NetworkId, QString::number(s.networkId));
        const QString password = QString::fromLatin1(s.password);
        writePassword(settingKeys::ServerPassword, password);
        writeSetting(settingKeys::UseNetworkId,
                     s.useNetworkId ? QStringLiteral("True") : QStringLiteral("False"));
        if (readPassword(settingKeys::ServerPassword) != password)
            return QStringLiteral("the password could not be stored in %1: %2").arg(iniPath(), log.join(u'\n'));
        return {};
    }

    // The stored (enciphered, hexadecimal) form of a password, as the settings file holds it.
    static QString storedPassword(const QByteArray &password)
    {
        QTemporaryDir scratch;
        ScopedGlobals globals;
        globals.useSettingsFile(QDir(scratch.path()).filePath(QStringLiteral("scratch.ini")));
        globals.useBuiltLibrary();
        writePassword(settingKeys::ServerPassword, QString::fromLatin1(password));
        return readSettingText(settingKeys::ServerPassword);
    }

    bool writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(QDir(folder()).filePath(name));
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
    }
    QByteArray readFile(const QString &name) const
    {
        QFile file(QDir(folder()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A command that starts the program in its place, with the program's path as its last argument (setpriv
    // to run it under another account); empty: the program is started itself. It must end in an exec, so
    // that the process is the program's.
    QStringList launcher;

    bool start()
    {
        const QString program = QDir(folder()).filePath(QStringLiteral("wavepost"));
        m_process.setProgram(launcher.isEmpty() ? program : launcher.first());
        m_process.setArguments(launcher.isEmpty() ? QStringList() : launcher.mid(1) + QStringList{program});
        m_process.setWorkingDirectory(folder());
        // Output goes to a file, so that a full pipe can never hold the program up.
        m_process.setStandardOutputFile(QDir(m_dir.path()).filePath(QStringLiteral("output.txt")));
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(env);
        markAllCloseOnExec();
        m_process.start();
        return m_process.waitForStarted(10000);
    }

    qint64 pid() const { return m_process.processId(); }
    bool alive()
    {
        return m_process.state() == QProcess::Running && !m_process.waitForFinished(0);
    }
    // What the program printed (Qt's warnings, a crash report), for failure messages.
    QString output() const
    {
        QFile file(QDir(m_dir.path()).filePath(QStringLiteral("output.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
    }

    // Resident memory in KiB; -1 when the process is gone.
    qint64 vmRssKiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
        if (pid() <= 0 || !status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        return -1;
    }

    // Whether the process holds `path` (resolved) open.
    bool holdsOpen(const QString &path) const { return processHoldsOpen(pid(), path); }

    // Ends the program as the system would (SIGTERM) and returns its exit code; -1 when it did not end
    // in time, -2 when it crashed.
    int terminate(int ms = 10000)
    {
        if (m_process.state() == QProcess::NotRunning || pid() <= 0)
            return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
        ::kill(pid_t(pid()), SIGTERM);
        if (!m_process.waitForFinished(ms))
            return -1;
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -2;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        if (terminate(5000) == -1) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

// The most resident memory the program may use, however much comes in. AddressSanitizer's shadow memory
// and quarantine add a few hundred MiB to any busy process.
#ifdef WAVEPOST_SANITIZED
constexpr qint64 kMaxRssKiB = 1024 * 1024;
constexpr qint64 kMaxGrowthKiB = 512 * 1024;
#else
constexpr qint64 kMaxRssKiB = 200 * 1024;
// How much the resident memory may grow while a peer stalls, however long the stall lasts.
constexpr qint64 kMaxGrowthKiB = 64 * 1024;
#endif

// The program is still running, and within its memory bound. Call it as
// ASSERT_NO_FATAL_FAILURE(expectHealthy(program)) where nothing after it makes sense for a dead program.
inline void expectHealthy(RelayProgram &program)
{
    ASSERT_TRUE(program.alive()) << "the program ended: " << program.output().toStdString();
    const qint64 rss = program.vmRssKiB();
    EXPECT_GT(rss, 0) << "no resident memory reported";
    EXPECT_LT(rss, kMaxRssKiB) << "KiB resident";
}

// One relay with its server and modem, as most tests need it: settings written, pseudo-terminal linked as
// COM1, the server listening on a free port.
struct RelayRig
{
    RelayServer server;
    RelayModem modem;
    RelayProgram program;
    RelaySettings settings;

    // Installs everything; the program is not started. Empty on success, else what failed.
    QString prepare(bool listening = true)
    {
        if (listening && !server.listen())
            return QStringLiteral("the server cannot listen");
        if (!modem.isValid())
            return QStringLiteral("no pseudo-terminal");
        if (QString error = program.install(); !error.isEmpty())
            return error;
        if (!modem.linkInto(program.folder()))
            return QStringLiteral("cannot link ports/com1");
        if (listening)
            settings.serverPort = server.port();
        return program.writeSettings(settings);
    }

    // Starts the program and waits until it holds the modem's port open. Empty on success.
    QString start()
    {
        if (!program.start())
            return QStringLiteral("the program does not start");
        const auto opened = waitUntil([&] { return program.holdsOpen(modem.slaveName()) || !program.alive(); },
                                      15000, "the program to open its serial port");
        if (!opened)
            return QString::fromStdString(opened.message()) + QStringLiteral("; ") + program.output();
        if (!program.alive())
            return QStringLiteral("the program ended at its start: ") + program.output();
        return {};
    }

    // Starts the program and logs it in: a connection, the exact login frame, "OK", the keep-alive.
    QString startLoggedIn()
    {
        if (QString error = start(); !error.isEmpty())
            return error;
        if (const auto connected = server.waitForConnections(1, 15000); !connected)
            return QString::fromStdString(connected.message());
        if (const auto loggedIn = server.acceptLogin(settings.password); !loggedIn)
            return QString::fromStdString(loggedIn.message());
        return {};
    }
};

} // namespace wavepost::e2e
