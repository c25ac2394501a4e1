/*
 * Reads and edits an INI file held whole in memory as bytes. The text is split into lines recorded
 * as positions in those bytes, and locate picks the lines that matter for a section and key; a
 * read then copies the value out, while a write splices the new one into a copy and passes it to
 * save. Positions fit only the bytes they were taken from, so a write makes a single splice per
 * call. Nothing is kept between calls: each one loads the file afresh. Reads report trouble by
 * throwing, whereas writes throw for bad arguments and oversized files and otherwise return false
 * with a reason.
 */
#include "config/profile.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>

#include <optional>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace wavepost {
namespace {

// '\n' is absent because lines are already split at it. '\r' counts, so a stray one at the end of
// a line does not become part of a value.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Text made only of blanks gives an empty array, since begin reaches end and the second loop never
// runs. The result is a copy that does not depend on the view.
QByteArray trimBlanks(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toByteArray();
}

bool sameName(const QByteArray &a, const QByteArray &b)
{
    // Compared as Latin-1 text so that accented letters fold too: byte C9 (É) matches E9 (é).
    return QString::fromLatin1(a).compare(QString::fromLatin1(b), Qt::CaseInsensitive) == 0;
}

// One line of the file as positions in its bytes; the terminator ("\n" or "\r\n") is not content.
struct Line
{
    // Other covers lines without '=' and lines that open with '[' but have no ']'.
    enum Kind { Other, Header, Key, Blank, Comment };

    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype endLength = 0;
    Kind kind = Other;
    QByteArray name;
    qsizetype valueStart = 0; // Key lines: first byte of the value (blanks after '=' skipped)
    qsizetype valueEnd = 0; // Key lines: one past the value's last non-blank byte

    // Where the next line starts, and so where writeProfileString inserts a line after this one.
    qsizetype end() const { return start + length + endLength; }
};

// The first non-blank byte decides before '=' is looked for, so ";a=1" is a comment and "[a=1]" a
// header, not keys. For "Port = 502 " starting at byte 40, the name is "Port", valueStart is 47
// and valueEnd is 50.
Line classify(const QByteArray &data, qsizetype start, qsizetype length, qsizetype endLength)
{
    Line line;
    line.start = start;
    line.length = length;
    line.endLength = endLength;
    const QByteArrayView content(data.constData() + start, length);
    qsizetype first = 0;
    while (first < length && isBlank(content[first]))
        ++first;
    if (first == length) {
        line.kind = Line::Blank;
        return line;
    }
    if (content[first] == '[') {
        // The last ']' closes the name and anything after it is ignored. Without one the line
        // stays Other, even when it holds '='.
        const qsizetype close = content.lastIndexOf(']');
        if (close > first) {
            line.kind = Line::Header;
            line.name = trimBlanks(content.sliced(first + 1, close - first - 1));
        }
        return line;
    }
    if (content[first] == ';') {
        line.kind = Line::Comment;
        return line;
    }
    // Only the first '=' separates: "a=b=c" is key "a" with value "b=c".
    const qsizetype equals = content.indexOf('=');
    if (equals < 0)
        return line;
    line.kind = Line::Key;
    line.name = trimBlanks(content.sliced(first, equals - first));
    qsizetype valueStart = equals + 1;
    qsizetype valueEnd = length;
    // For an empty or all-blank value both positions meet at the end of the line, which gives an
    // empty value and still marks where a new one goes.
    while (valueStart < valueEnd && isBlank(content[valueStart]))
        ++valueStart;
    while (valueEnd > valueStart && isBlank(content[valueEnd - 1]))
        --valueEnd;
    line.valueStart = start + valueStart;
    line.valueEnd = start + valueEnd;
    return line;
}

// A UTF-8 byte-order mark, which editors put in front of "UTF-8 with BOM" files.
const QByteArray Utf8Mark("\xEF\xBB\xBF");

// Where the text starts: after a UTF-8 byte-order mark, which belongs to no line.
qsizetype textStart(const QByteArray &data)
{
    return data.startsWith(Utf8Mark) ? Utf8Mark.size() : 0;
}

// UTF-16 text, by its byte-order mark or, without one, by a first character that is ASCII with a zero
// byte beside it. Text in the ANSI code page never holds a zero byte.
bool isUtf16(const QByteArray &data)
{
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF"))
        return true;
    if (data.size() < 2)
        return false;
    // Without a mark, a UTF-16 file opening with '[' starts 5B 00 or 00 5B, depending on byte
    // order.
    const uchar first = uchar(data[0]);
    const uchar second = uchar(data[1]);
    return (first == 0 && second != 0 && second < 0x80) || (second == 0 && first != 0 && first < 0x80);
}

// The lines cover all bytes after the mark without gaps. A file ending in '\n' gets no extra empty
// line; a last line without one has endLength 0, which writeProfileString relies on.
QList<Line> splitLines(const QByteArray &data)
{
    QList<Line> lines;
    qsizetype start = textStart(data);
    while (start < data.size()) {
        const qsizetype lf = data.indexOf('\n', start);
        if (lf < 0) {
            lines.append(classify(data, start, data.size() - start, 0));
            break;
        }
        // The lf > start test keeps an empty line from looking back at a byte that is not its own.
        // "a=1\r\n" from byte 0 has lf 4, length 3 and endLength 2, so the next line starts at 5.
        const bool crlf = lf > start && data[lf - 1] == '\r';
        const qsizetype length = lf - start - (crlf ? 1 : 0);
        lines.append(classify(data, start, length, crlf ? 2 : 1));
        start = lf + 1;
    }
    return lines;
}

// Where [section] key is, or would go.
struct Location
{
    qsizetype header = -1; // the section's header line
    qsizetype key = -1; // the key's line
    qsizetype lastKey = -1; // the section's last key line
};

// Gives indices into lines, -1 for what was not found. The scan goes on after the key is found,
// because lastKey must reach the section's last key line, and stops at the next header of whatever
// name.
Location locate(const QList<Line> &lines, const QByteArray &section, const QByteArray &key)
{
    Location at;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line &line = lines[i];
        if (line.kind == Line::Header) {
            if (at.header >= 0)
                break; // only the first section of a name counts
            if (sameName(line.name, section))
                at.header = i;
        } else if (line.kind == Line::Key && at.header >= 0) {
            at.lastKey = i;
            if (at.key < 0 && sameName(line.name, key))
                at.key = i;
        }
    }
    return at;
}

// A type of its own so that writeProfileString can let it through to the caller while it turns
// other read errors into a false return.
struct FileTooLarge : std::runtime_error
{
    FileTooLarge() : std::runtime_error("The settings file is larger than 1 MiB") {}
};

struct Utf16Text : std::runtime_error
{
    Utf16Text() : std::runtime_error("The settings file is UTF-16 text; save it as UTF-8 or ANSI text") {}
};

// Follows the file's first line ending, so added lines match even when later endings are mixed.
QByteArray lineEndOf(const QByteArray &data)
{
    const qsizetype lf = data.indexOf('\n');
    if (lf < 0) {
#ifdef Q_OS_WIN
        return "\r\n";
#else
        return "\n";
#endif
    }
    return lf > 0 && data[lf - 1] == '\r' ? "\r\n" : "\n";
}

void refuseIf(bool condition, const char *description)
{
    if (condition)
        throw std::invalid_argument(description);
}

// A line break inside a name or value would split the entry and could bring in lines that read as
// other keys or headers.
bool holdsLineBreakOrNul(const QByteArray &text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

// Always returns false, so callers can return its result directly; a null failure means the reason
// is not wanted.
bool failWith(QString *failure, const QString &reason)
{
    if (failure)
        *failure = reason;
    return false;
}

bool cannotWrite(QString *failure, const QString &reason)
{
    return failWith(failure, QStringLiteral("Cannot write the settings file: ") + reason);
}

// The file rewritten where it lies, as the system's own profile functions do: for a writer that may
// change the file but not create one beside it, or not give a new one the file's owner.
bool writeInPlace(const QString &path, const QByteArray &data, QString *failure)
{
    // Opening with Truncate empties the file at once, so a failure after this point leaves it
    // short.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return cannotWrite(failure, file.errorString());
    // flush hands buffered bytes to the system, so that a full disk shows up here rather than
    // going unnoticed.
    if (file.write(data) != data.size() || !file.flush())
        return cannotWrite(failure, file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        return cannotWrite(failure, file.errorString());
    return true;
}

#ifdef Q_OS_UNIX
struct Ownership
{
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
};

std::optional<Ownership> ownershipOf(const QString &path)
{
    // stat follows symbolic links, so the values are those of the file the link points to.
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    // The mask keeps the read, write and execute bits and drops the file type and special bits,
    // matching the comparison in takeOver.
    return Ownership{info.st_uid, info.st_gid, mode_t(info.st_mode & 0777)};
}

// Gives the open replacement the file's owner, group and mode; false when the system does not let this
// writer do so. Nothing is changed where they match, as for a file written in place.
bool takeOver(int fd, const Ownership &wanted)
{
    struct stat info;
    if (fd < 0 || ::fstat(fd, &info) != 0)
        return false;
    // fchown is tried only when something differs, because an ordinary account usually may not
    // give files away and would fail needlessly.
    if ((info.st_uid != wanted.owner || info.st_gid != wanted.group) && ::fchown(fd, wanted.owner, wanted.group) != 0)
        return false;
    // After fchown, which may have cleared bits.
    if (::fstat(fd, &info) != 0)
        return false;
    return (info.st_mode & 0777) == wanted.mode || ::fchmod(fd, wanted.mode) == 0;
}
#endif

// Writes the complete contents, never a part. existed chooses between carrying over the old file's
// ownership and starting with owner-only permissions.
bool save(const QString &path, const QByteArray &data, bool existed, QString *failure)
{
#ifdef Q_OS_UNIX
    const std::optional<Ownership> ownership = existed ? ownershipOf(path) : std::nullopt;
#endif
    QSaveFile file(path);
    // A writable file in a folder that is not writable is still updated, in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        return cannotWrite(failure, file.errorString());
    // Set before any data is written, so the contents are not exposed under wider default
    // permissions.
    if (!existed)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#ifdef Q_OS_UNIX
    // On failure the replacement is dropped before the original is opened, so the two ways of
    // writing never overlap.
    if (ownership && !takeOver(file.handle(), *ownership)) {
        file.cancelWriting();
        return writeInPlace(path, data, failure);
    }
#endif
    if (file.write(data) != data.size()) {
        // Taken before cancelWriting, which sets an error of its own and would hide the real
        // reason.
        const QString reason = file.errorString();
        file.cancelWriting();
        return cannotWrite(failure, reason);
    }
    // The existing file is replaced only here; until then it keeps its old contents, unless the
    // direct fallback is in use.
    if (!file.commit())
        return cannotWrite(failure, file.errorString());
    return true;
}

} // namespace

void checkProfileContents(const QByteArray &data)
{
    if (data.size() > ProfileMaxFileSize)
        throw FileTooLarge();
    if (isUtf16(data))
        throw Utf16Text();
}

std::optional<QByteArray> readProfileFile(const QString &path)
{
    if (path.isEmpty())
        throw std::runtime_error("No settings file path");
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot read the settings file: " + file.errorString().toStdString());
    // One byte more than allowed is asked for: a file of exactly 1048576 bytes passes, while a
    // larger one yields 1048577 and is refused without loading the rest.
    const QByteArray data = file.read(ProfileMaxFileSize + 1);
    // Checked before the contents, since a failed read can leave data short and would pass for a
    // smaller file.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error("Cannot read the settings file: " + file.errorString().toStdString());
    checkProfileContents(data);
    return data;
}

// Copies names and values out of the positions, so the result stays valid after data is gone.
QList<ProfileLine> profileLines(const QByteArray &data)
{
    QList<ProfileLine> result;
    const QList<Line> lines = splitLines(data);
    result.reserve(lines.size());
    int number = 0;
    for (const Line &line : lines) {
        ProfileLine out;
        out.number = ++number;
        switch (line.kind) {
        case Line::Header:
            out.kind = ProfileLine::Header;
            out.name = line.name;
            break;
        case Line::Key:
            out.kind = ProfileLine::Key;
            out.name = line.name;
            out.value = data.mid(line.valueStart, line.valueEnd - line.valueStart);
            break;
        case Line::Blank:
            out.kind = ProfileLine::Blank;
            break;
        case Line::Comment:
            out.kind = ProfileLine::Comment;
            break;
        case Line::Other:
            out.kind = ProfileLine::Other;
            break;
        }
        result.append(out);
    }
    return result;
}

QByteArray readProfileString(const QString &path, const QByteArray &section, const QByteArray &key,
                             const QByteArray &defaultValue)
{
    QByteArray result = trimBlanks(defaultValue);
    if (const auto data = readProfileFile(path)) {
        const QList<Line> lines = splitLines(*data);
        const Location at = locate(lines, trimBlanks(section), trimBlanks(key));
        // A key that is present with an empty value gives that empty value, not the default.
        if (at.key >= 0) {
            const Line &line = lines[at.key];
            result = data->mid(line.valueStart, line.valueEnd - line.valueStart);
        }
    }
    result.truncate(ProfileReadLimit);
    return result;
}

bool writeProfileString(const QString &path, const QByteArray &section, const QByteArray &key,
                        const QByteArray &value, QString *failure)
{
    const QByteArray sectionName = trimBlanks(section);
    const QByteArray keyName = trimBlanks(key);
    refuseIf(path.isEmpty(), "No settings file path");
    // Line breaks are looked for in the text as given: trimBlanks drops '\r' at the ends, so the
    // trimmed name could hide one. The tests further down use the trimmed names because those are
    // what gets written.
    refuseIf(holdsLineBreakOrNul(section), "Section name holds a line break or NUL");
    refuseIf(holdsLineBreakOrNul(key), "Key name holds a line break or NUL");
    refuseIf(holdsLineBreakOrNul(value), "Value holds a line break or NUL");
    refuseIf(sectionName.isEmpty(), "Empty section name");
    refuseIf(sectionName.contains(']'), "Section name holds ]");
    refuseIf(keyName.isEmpty(), "Empty key name");
    refuseIf(keyName.contains('='), "Key name holds =");
    refuseIf(keyName.startsWith('[') || keyName.startsWith(';'), "Key name starts with [ or ;");

    std::optional<QByteArray> existing;
    try {
        existing = readProfileFile(path);
    } catch (const FileTooLarge &) {
        throw;
    } catch (const std::runtime_error &e) {
        // Unreadable or UTF-16: the file stays as it is.
        return failWith(failure, QString::fromUtf8(e.what()));
    }
    // A missing file counts as empty: locate finds nothing and the last branch below creates both
    // section and key.
    const QByteArray data = existing.value_or(QByteArray());
    const QList<Line> lines = splitLines(data);
    const Location at = locate(lines, sectionName, keyName);
    const QByteArray lineEnd = lineEndOf(data);

    QByteArray updated = data;
    if (at.key >= 0) {
        const Line &line = lines[at.key];
        // Replaces up to the end of the line's content, trailing blanks included, but keeps what
        // stands before the value: "Port = 502  " becomes "Port = 8080".
        updated.replace(line.valueStart, line.start + line.length - line.valueStart, value);
    } else if (at.header >= 0) {
        // Goes after the last key rather than before the next header, so blank lines and comments
        // that close the section stay below it. A section without keys takes the line right under
        // its header.
        const Line &after = lines[at.lastKey >= 0 ? at.lastKey : at.header];
        const QByteArray keyLine = keyName + '=' + value;
        if (after.endLength > 0)
            updated.insert(after.end(), keyLine + lineEnd);
        else
            updated.insert(after.end(), lineEnd + keyLine); // the file's last line had no ending
    } else {
        // Without this the new header would be joined to an unfinished last line and not be seen
        // as a header.
        if (!updated.isEmpty() && !updated.endsWith('\n'))
            updated += lineEnd;
        updated += '[' + sectionName + ']' + lineEnd + keyName + '=' + value + lineEnd;
    }

    // When the value is already there the file is not touched at all, so this succeeds even where
    // it could not be written.
    if (existing && updated == data)
        return true;
    return save(path, updated, existing.has_value(), failure);
}

QByteArray latin1Bytes(const QString &text)
{
    // toLatin1 does not report characters it cannot convert, so they are looked for first.
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            throw std::invalid_argument("Text holds a character above U+00FF, which the settings file cannot "
                                        "store");
    }
    return text.toLatin1();
}

} // namespace wavepost
