#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The INI engine behind the settings accessors. It keeps the semantics the settings file has always had:
//
// - Section and key names match without regard to case (Latin-1 letters included). Blanks (spaces, tabs)
//   around section names, key names and values are not part of them, in the file and in the request.
// - Only the first section of a name and the first key of a name within it count, for reads and writes.
// - Lines starting with ';' are comments; lines without '=' and lines before the first section are kept
//   but never read. A value is everything after the first '=' of its line; quotes are not special.
// - A read gives at most ProfileReadLimit bytes: the value, or the caller's default when the file, the
//   section or the key is missing.
// - A write replaces the value of an existing key on its own line and leaves every other byte of the file
//   as it was, CRLF or LF endings included. A missing key is added after the last key line of its
//   section, a missing section at the end of the file, a missing file is created (readable and writable
//   by its owner only, since it holds the enciphered password). New lines end like the file's first line
//   (CRLF on Windows and LF elsewhere when the file has none yet).
// - The new contents go to a temporary file in the same folder, which then replaces the file in one
//   rename: a failed write never leaves a cut or mixed file behind. The replacement is given the file's
//   owner, group and mode first, so that a rewrite by another account (root running the password tool)
//   never takes the file away from the account that runs the program. Where the writer may not give it
//   that owner, or may not create files in the folder, the file is written in place instead.
// - A UTF-8 byte-order mark at the start of the file is no part of the first line; a rewrite keeps it.
//   UTF-16 text (a byte-order mark FF FE or FE FF, or a first character with a zero byte beside it) is
//   refused for reading and writing alike, never taken for a file without settings.
//
// Bytes are kept as they are: the file is 8-bit text, and callers convert with Latin-1.
namespace wavepost {

// A read fills a 128-byte buffer: at most 127 bytes and the terminating NUL.
inline constexpr qsizetype ProfileReadLimit = 127;

// Larger files are refused, so that no file can make the program hold an unbounded amount of memory.
inline constexpr qint64 ProfileMaxFileSize = 1024 * 1024;

// The value of [section] key, or defaultValue; either is cut after ProfileReadLimit bytes, and blanks
// around the default are dropped as the value's are. A missing file is not an error; a file that
// exists but cannot be read, is larger than ProfileMaxFileSize or is UTF-16 text throws
// std::runtime_error.
QByteArray readProfileString(const QString &path, const QByteArray &section, const QByteArray &key,
                             const QByteArray &defaultValue);

// Writes [section] key=value. Throws std::invalid_argument, leaving the file untouched, when the text
// would change the file's structure: CR, LF or NUL anywhere, "]" in the section, "=" in the key, a key
// starting with "[" or ";", or an empty name; and std::runtime_error for a file larger than
// ProfileMaxFileSize. Returns false when the write cannot be done (read-only file or folder, missing
// folder, unreadable file, UTF-16 text, a full disk) and sets `failure`, when given, to the reason. The
// file is then unchanged, unless an in-place write failed part of the way.
bool writeProfileString(const QString &path, const QByteArray &section, const QByteArray &key,
                        const QByteArray &value, QString *failure = nullptr);

// The file's bytes as every read takes them; nothing when the file does not exist. Throws
// std::runtime_error, with the reason the program logs, when it exists but cannot be read, or when
// checkProfileContents refuses it.
std::optional<QByteArray> readProfileFile(const QString &path);

// Throws std::runtime_error, with the reason the program logs, for contents the engine refuses: more than
// ProfileMaxFileSize bytes, or UTF-16 text.
void checkProfileContents(const QByteArray &data);

// One line of a file as the engine sees it, for a caller that looks at the whole file (the settings
// check) rather than at one key.
struct ProfileLine
{
    enum Kind { Blank, Comment, Header, Key, Other };

    Kind kind = Other;
    // Counted from 1; a UTF-8 byte-order mark is no line of its own.
    int number = 0;
    // Header: the section's name; Key: the key's name. Blanks around are not part of it.
    QByteArray name;
    // Key: the whole value, blanks around dropped, not yet cut at ProfileReadLimit.
    QByteArray value;
};

// Every line of the contents, in order, classified by the rules above.
QList<ProfileLine> profileLines(const QByteArray &data);

// The 8-bit form of a text, one byte per character. Throws std::invalid_argument when a character has
// no such form (above U+00FF), rather than storing a stand-in.
QByteArray latin1Bytes(const QString &text);

} // namespace wavepost
