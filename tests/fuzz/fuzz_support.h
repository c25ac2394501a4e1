#pragma once

// What every fuzz target shares: the failure report, a reader for the fuzzer's bytes, the Qt application
// and a scratch folder for settings files. The frame format's reference codec, apart from the code under
// test, is tests/support/reference_frames.h.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace wavepost::fuzz {

// A broken property: print what and where, then abort so that libFuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char *file, int line, const char *condition, const QByteArray &detail)
{
    std::fprintf(stderr, "\n%s:%d: property broken: %s\n%s\n", file, line, condition, detail.constData());
    std::abort();
}

#define FUZZ_CHECK(condition, detail)                                                                   \
    do {                                                                                                \
        if (!(condition))                                                                               \
            ::wavepost::fuzz::fail(__FILE__, __LINE__, #condition, QByteArray(detail));                 \
    } while (false)

inline QByteArray hex(const QByteArray &bytes)
{
    return bytes.toHex(' ');
}

// Takes the fuzzer's bytes from the front: control bytes first, the rest as data.
class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size)
        : m_data(reinterpret_cast<const char *>(data))
        , m_size(qsizetype(size))
    {
    }

    bool atEnd() const { return m_pos >= m_size; }
    qsizetype remaining() const { return m_size - m_pos; }

    // The next byte, or 0 past the end.
    std::uint8_t byte() { return atEnd() ? 0 : std::uint8_t(m_data[m_pos++]); }

    // Up to n bytes.
    QByteArray take(qsizetype n)
    {
        const qsizetype count = qMin(n, remaining());
        const QByteArray out(m_data + m_pos, count);
        m_pos += count;
        return out;
    }

    QByteArray rest() { return take(remaining()); }

private:
    const char *m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};

// Splits bytes at every occurrence of a separator (the parts of one structured input).
inline QList<QByteArray> parts(const QByteArray &bytes, const QByteArray &separator, qsizetype maxParts)
{
    QList<QByteArray> out;
    qsizetype from = 0;
    while (out.size() + 1 < maxParts) {
        const qsizetype at = bytes.indexOf(separator, from);
        if (at < 0)
            break;
        out << bytes.mid(from, at - from);
        from = at + separator.size();
    }
    out << bytes.mid(from);
    return out;
}

// One QCoreApplication for the whole run: timers and the program folder need it.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "wavepost_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// A folder of the process's own for settings files; removed at exit.
inline QString scratchFolder()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/wavepost-fuzz-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a scratch folder\n");
        std::abort();
    }
    return dir.path();
}

} // namespace wavepost::fuzz
