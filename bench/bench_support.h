#pragma once

// What the relay benchmark and the soak both do around the relay under test.

#include "bench/modem_end.h"
#include "bench/relay_process.h"
#include "bench/server_end.h"

#include <QString>


class QTemporaryDir;

namespace wavepost::bench {

// One line of progress on standard error, kept apart from the results on standard output. A C variadic
// rather than a template, so that the compiler checks each call's format against its arguments.
[[gnu::format(printf, 1, 2)]] void progress(const char *format, ...);

// The folder the installations go in: the one given, else the temporary one; made, and absolute, since
// the relay runs in a folder of its own and every path handed to it must stand on its own.
QString workFolder(const QString &given, const QTemporaryDir &temporary);

// One relay between a server end and a modem end of its own, installed in `folder`.
struct RelayRig
{
    RelayRig(RelayProcess::Kind kind, const QString &programFolder, const QString &relayFolder);

    // Listens, links the modem end as <folder>/ports/com1 and prepares the relay (see
    // RelayProcess::prepare). Returns an error text, empty on success.
    QString setUp(const QString &password);

    ServerEnd server;
    ModemEnd modem;
    RelayProcess relay;
    QString folder;
};

} // namespace wavepost::bench
