// The settings file engine on any file, and a write into it.
//
// Input: file bytes, section, key and value, separated by the two bytes FF FE (missing parts are empty).
// The file is read through the engine and through the settings accessors; then [section] key = value is
// written and the file compared line by line with what it was.

#include "fuzz_support.h"

#include "config/profile.h"
#include "config/settings.h"
#include "core/event_log_hook.h"

#include <QFile>

#include <stdexcept>

using namespace wavepost;
using namespace wavepost::fuzz;

namespace {

const QByteArray kSeparator("\xFF\xFE", 2);
const QByteArray kAbsent("\n");

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

QByteArray trimmed(const QByteArray &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

bool holdsLineBreakOrNul(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void setFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

// The file's lines, each with its ending ("\n" or "\r\n"; none for a last line without one).
QList<QByteArray> linesOf(const QByteArray &data)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype lf = data.indexOf('\n', start);
        const qsizetype end = lf < 0 ? data.size() : lf + 1;
        lines << data.mid(start, end - start);
        start = end;
    }
    return lines;
}

QByteArray ending(const QByteArray &line)
{
    return line.endsWith("\r\n") ? "\r\n" : line.endsWith('\n') ? "\n" : "";
}

QByteArray withoutEnding(QByteArray line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// UTF-16 text, which the engine refuses to read or write: a byte-order mark, or a zero byte beside an
// ASCII byte at the start. Written out here from the documented rule, not taken from the engine.
bool utf16(const QByteArray &data)
{
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF"))
        return true;
    if (data.size() < 2)
        return false;
    const auto a = std::uint8_t(data[0]);
    const auto b = std::uint8_t(data[1]);
    return (a == 0 && b != 0 && b < 0x80) || (b == 0 && a != 0 && a < 0x80);
}

// A read gives at most 127 bytes, of one line, without blanks in front.
void checkRead(const QByteArray &result)
{
    FUZZ_CHECK(result.size() <= ProfileReadLimit, QByteArray::number(result.size()));
    FUZZ_CHECK(result == kAbsent || !result.contains('\n'), hex(result));
    FUZZ_CHECK(result.isEmpty() || !isBlank(result.front()), hex(result));
}

QByteArray read(const QString &path, const QByteArray &section, const QByteArray &key, const QByteArray &dflt)
{
    QByteArray result;
    try {
        result = readProfileString(path, section, key, dflt);
    } catch (const std::exception &e) {
        fail(__FILE__, __LINE__, "read threw", e.what());
    }
    checkRead(result);
    return result;
}

// Whether the engine must refuse the write, by its documented rules.
bool refusable(const QByteArray &section, const QByteArray &key, const QByteArray &value)
{
    const QByteArray s = trimmed(section);
    const QByteArray k = trimmed(key);
    return holdsLineBreakOrNul(section) || holdsLineBreakOrNul(key) || holdsLineBreakOrNul(value) || s.isEmpty()
           || s.contains(']') || k.isEmpty() || k.contains('=') || k.startsWith('[') || k.startsWith(';');
}

void checkWrite(const QString &path, const QByteArray &before, const QByteArray &section, const QByteArray &key,
                const QByteArray &value, bool present)
{
    bool written = false;
    bool refused = false;
    try {
        written = writeProfileString(path, section, key, value);
    } catch (const std::invalid_argument &) {
        refused = true;
    } catch (const std::exception &e) {
        fail(__FILE__, __LINE__, "write threw other than invalid_argument", e.what());
    }
    const QByteArray after = fileBytes(path);
    FUZZ_CHECK(refused == refusable(section, key, value),
               "refused " + QByteArray::number(refused) + ": [" + hex(section) + "] " + hex(key) + " = " + hex(value));
    if (refused) {
        FUZZ_CHECK(after == before, "a refused write changed the file");
        return;
    }
    FUZZ_CHECK(written, "write into a writable file failed");

    // Read back: the value, blanks around it dropped, cut to the read limit.
    const QByteArray back = read(path, section, key, kAbsent);
    FUZZ_CHECK(back == trimmed(value).left(ProfileReadLimit), "wrote " + hex(value) + " read " + hex(back));

    const QList<QByteArray> old = linesOf(before);
    const QList<QByteArray> now = linesOf(after);
    if (present) {
        // The key's line alone changes: same count, one line at most differs, its ending kept.
        FUZZ_CHECK(now.size() == old.size(), "lines " + QByteArray::number(old.size()) + " -> "
                                                 + QByteArray::number(now.size()));
        qsizetype changed = 0;
        for (qsizetype i = 0; i < old.size(); ++i) {
            if (old[i] == now[i])
                continue;
            ++changed;
            const QByteArray line = withoutEnding(now[i]);
            FUZZ_CHECK(ending(now[i]) == ending(old[i]), hex(now[i]));
            FUZZ_CHECK(line.endsWith(value) && line.contains('='), hex(line));
            const QString name = QString::fromLatin1(trimmed(line.left(line.indexOf('='))));
            FUZZ_CHECK(name.compare(QString::fromLatin1(trimmed(key)), Qt::CaseInsensitive) == 0, hex(line));
        }
        FUZZ_CHECK(changed <= 1, QByteArray::number(changed) + " lines changed");
        return;
    }

    // Added lines only: the old lines in order, the last one perhaps given an ending, and in between at
    // most a new section header and the key's line.
    FUZZ_CHECK(now.size() > old.size() && now.size() <= old.size() + 3,
               "lines " + QByteArray::number(old.size()) + " -> " + QByteArray::number(now.size()));
    const QByteArray keyLine = trimmed(key) + '=' + value;
    const QByteArray header = '[' + trimmed(section) + ']';
    qsizetype j = 0;
    for (qsizetype i = 0; i < old.size(); ++i) {
        const bool lastWithoutEnding = i == old.size() - 1 && !old[i].endsWith('\n');
        const auto same = [&](const QByteArray &line) {
            return line == old[i] || (lastWithoutEnding && (line == old[i] + "\n" || line == old[i] + "\r\n"));
        };
        while (j < now.size() && !same(now[j])) {
            const QByteArray added = withoutEnding(now[j]);
            FUZZ_CHECK(added == keyLine || added == header, "unexpected line " + hex(added));
            ++j;
        }
        FUZZ_CHECK(j < now.size(), "old line " + QByteArray::number(i) + " lost: " + hex(old[i]));
        ++j;
    }
    for (; j < now.size(); ++j) {
        const QByteArray added = withoutEnding(now[j]);
        FUZZ_CHECK(added == keyLine || added == header, "unexpected line " + hex(added));
    }
    FUZZ_CHECK(after.count(keyLine) > before.count(keyLine), "the key's line was not added");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ensureApplication();
    // The accessors' error lines are expected here (a number out of range); they need not reach stderr.
    setEventLogHook([](const QString &) {});
    return 0;
}

// A UTF-16 file is refused whole: every read says so, a write returns false and leaves the file as it was.
void checkRefusedUtf16(const QString &path, const QByteArray &contents, const QByteArray &section,
                       const QByteArray &key, const QByteArray &value)
{
    bool refused = false;
    try {
        readProfileString(path, section, key, kAbsent);
    } catch (const std::runtime_error &) {
        refused = true;
    }
    FUZZ_CHECK(refused, "a UTF-16 file was read as text");
    bool written = true;
    try {
        written = writeProfileString(path, section, key, value);
    } catch (const std::invalid_argument &) {
        written = false;
    }
    FUZZ_CHECK(!written, "a write into a UTF-16 file was reported as done");
    FUZZ_CHECK(fileBytes(path) == contents, "a write changed a UTF-16 file");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    const QList<QByteArray> part = parts(in.rest(), kSeparator, 4);
    const QByteArray contents = part.value(0);
    const QByteArray section = part.value(1);
    const QByteArray key = part.value(2);
    const QByteArray value = part.value(3);

    const QString path = scratchFolder() + QStringLiteral("/wavepost.ini");
    setFile(path, contents);
    if (utf16(contents)) {
        checkRefusedUtf16(path, contents, section, key, value);
        return 0;
    }

    // Whether the key is there: no value holds a line feed, so only a missing key reads as this default.
    const bool present = read(path, section, key, kAbsent) != kAbsent;
    if (!present) {
        // The default is given back without the blanks around it and cut like a value.
        const QByteArray longDefault = " \t" + QByteArray(200, 'd') + " ";
        FUZZ_CHECK(read(path, section, key, longDefault) == QByteArray(ProfileReadLimit, 'd'), "default");
    }
    // The accessors on the same file: the program's own keys and the fuzzer's.
    appSettings.iniPath = path;
    readSettingInt(QStringLiteral("Server"), QStringLiteral("TCP Port"), 3607);
    readSettingInt(QString::fromLatin1(section), QString::fromLatin1(key), -1);

    checkWrite(path, contents, section, key, value, present);
    return 0;
}
