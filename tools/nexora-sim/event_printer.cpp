/*
 * Each line is converted to Latin-1, joined with its newline in one buffer and flushed straight
 * after writing; events go to standard output, errors to standard error, and per-frame lines pass
 * a quiet check first.
 */
#include "event_printer.h"

#include <cstdio>

namespace wavepost::sim {

void EventPrinter::event(const QString &line) const
{
    const QByteArray bytes = line.toLatin1() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void EventPrinter::frame(const QString &line) const
{
    if (!m_quiet)
        event(line);
}

void EventPrinter::error(const QString &line)
{
    const QByteArray bytes = "nexora-sim: " + line.toLatin1() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

QString EventPrinter::hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

} // namespace wavepost::sim
