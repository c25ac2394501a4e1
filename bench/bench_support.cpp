/*
 * Prints progress lines, settles the installation folder and brings up a rig in order of
 * dependency: the server and modem ends first, then the relay, which is given the server's port.
 */
#include "bench/bench_support.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdarg>
#include <cstdio>

namespace wavepost::bench {

void progress(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

QString workFolder(const QString &given, const QTemporaryDir &temporary)
{
    const QString folder = given.isEmpty() ? temporary.path() : given;
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

RelayRig::RelayRig(RelayProcess::Kind kind, const QString &programFolder, const QString &relayFolder)
    : relay(kind, programFolder, relayFolder)
    , folder(relayFolder)
{
}

QString RelayRig::setUp(const QString &password)
{
    // The modem end is not opened when listening fails, and the port is read only once listening
    // has succeeded.
    if (!server.listen() || !modem.open(QDir(folder).filePath(QStringLiteral("ports/com1"))))
        return QStringLiteral("cannot set up the server or the modem end");
    return relay.prepare(server.port(), password);
}

} // namespace wavepost::bench
