#include "bench/bench_support.h"

#include <QDir>
#include <QTemporaryDir>

namespace wavepost::bench {

QString workFolder(const QString &given, const QTemporaryDir &temporary)
{
    const QString folder = given.isEmpty() ? temporary.path() : given;
    QDir().mkpath(folder);
    return QDir(folder).absolutePath();
}

RelayRig::RelayRig(RelayProcess::Kind kind, const QString &programFolder, const QString &folder)
    : relay(kind, programFolder, folder)
    , folder(folder)
{
}

QString RelayRig::setUp(const QString &password)
{
    if (!server.listen() || !modem.open(QDir(folder).filePath(QStringLiteral("ports/com1"))))
        return QStringLiteral("cannot set up the server or the modem end");
    return relay.prepare(server.port(), password);
}

} // namespace wavepost::bench
