#pragma once

// The real program in a temporary folder of its own: the program and its cipher library copied from the
// build, a settings file with a stored password (so that the start skips the first run), a serial port
// (a link to nothing, or a pseudo-terminal), and helpers to run it and look at its settings afterwards.

#include "config/password.h"
#include "config/sealbox_library.h"
#include "config/settings.h"
#include "support/printers.h"
#include "support/pseudo_terminal.h"
#include "support/wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace wavepost::testing {

// True once the process catches `signalNumber` (its handler is installed), read from /proc.
inline bool catchesSignal(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const quint64 mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (quint64(1) << (signalNumber - 1)));
        }
    }
    return false;
}

class ProgramFolder
{
public:
    QString path() const { return m_dir.path(); }
    QString program() const { return m_dir.filePath(QStringLiteral("wavepost")); }
    QString iniPath() const { return m_dir.filePath(QStringLiteral("wavepost.ini")); }

    enum class Port {
        Missing, // ports/com1 links to nothing: the start logs an error and shows the information box
        Opens,   // ports/com1 is a pseudo-terminal: the start runs through without a box
    };

    // Copies the program and its library, writes `ini` and stores the password "secret" in it. The serial
    // port as asked and a server port that refuses keep the program from touching anything outside.
    void prepare(const QByteArray &ini, Port port = Port::Missing)
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QFile::copy(QStringLiteral(WAVEPOST_BIN_DIR "/wavepost"), program()));
        ASSERT_TRUE(QFile::copy(QStringLiteral(WAVEPOST_BIN_DIR "/libsealbox32.so"),
                                m_dir.filePath(QStringLiteral("libsealbox32.so"))));
        ASSERT_TRUE(QDir(path()).mkpath(QStringLiteral("ports")));
        if (port == Port::Opens) {
            ASSERT_TRUE(m_modem.isValid());
            ASSERT_TRUE(m_modem.linkAs(path(), 1));
        } else {
            ASSERT_TRUE(QFile::link(m_dir.filePath(QStringLiteral("no-such-device")),
                                    m_dir.filePath(QStringLiteral("ports/com1"))));
        }
        {
            QFile file(iniPath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("[Server]\r\nTCP Port=1\r\n" + ini);
        }
        // Enciphered by the library beside the program, as the program itself would store it.
        appSettings.iniPath = iniPath();
        setSealboxFolder(path());
        writePassword(settingKeys::ServerPassword, QStringLiteral("secret"));
        setSealboxFolder(QString());
        appSettings = AppSettingsRecord{};
        ASSERT_TRUE(readIni().contains("Password="));
    }

    QByteArray readIni() const
    {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A [Window] key as the program saved it; `fallback` when missing.
    qint32 windowKey(const char *key, qint32 fallback = -1) const
    {
        appSettings.iniPath = iniPath();
        const qint32 value = readSettingInt(QStringLiteral("Window"), QString::fromLatin1(key), fallback);
        appSettings = AppSettingsRecord{};
        return value;
    }

    // Starts the program with `env` added to this process's environment; returns once its termination
    // handler is in place, so that a signal sent next is handled by the program.
    void start(QProcess &process, const QProcessEnvironment &env, int signalNumber) const
    {
        QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
        for (const QString &key : env.keys())
            all.insert(key, env.value(key));
        process.setProcessEnvironment(all);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.setWorkingDirectory(path());
        process.start(program(), {});
        ASSERT_TRUE(process.waitForStarted(10000));
        // Real process start-up: generous limit.
        ASSERT_TRUE(waitUntil([&] {
            return catchesSignal(process.processId(), signalNumber) || process.state() != QProcess::Running;
        }, 20000));
        ASSERT_TRUE(catchesSignal(process.processId(), signalNumber)) << "the program ended before it was ready";
    }

private:
    QTemporaryDir m_dir;
    PseudoTerminal m_modem;
};

} // namespace wavepost::testing
