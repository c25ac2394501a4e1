#pragma once

#include <QByteArray>
#include <QString>

namespace wavepost::sim {

// Writes one line per event to standard output, flushed at once so that a reader sees it immediately.
class EventPrinter
{
public:
    // In quiet mode the per-frame lines are left out; the other events and the summary still appear.
    void setQuiet(bool quiet) { m_quiet = quiet; }
    bool quiet() const { return m_quiet; }

    void event(const QString &line) const;
    void frame(const QString &line) const;
    static void error(const QString &line);

    // Upper-case hexadecimal without separators: one token per byte string, easy to split on blanks.
    static QString hex(const QByteArray &bytes);

private:
    bool m_quiet = false;
};

} // namespace wavepost::sim
