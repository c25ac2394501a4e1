// The enciphered password: reading any stored text, and writing then reading any password.
//
// Input: a mode byte, then data. Even modes store the data as [Server] Password (with a random-ish
// default for the reader) and read it back; odd modes take the data as a password, write it and read it
// back. The cipher library is libsealbox32 from the build's program folder.

#include "fuzz_support.h"

#include "config/password.h"
#include "config/profile.h"
#include "config/sealbox_library.h"
#include "config/settings.h"
#include "core/event_log_hook.h"

#include <QFile>
#include <QStringList>

using namespace wavepost;
using namespace wavepost::fuzz;

namespace {

QStringList g_log;

QString trimSpaces(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == u' ')
        ++begin;
    while (end > begin && text[end - 1] == u' ')
        --end;
    return text.mid(begin, end - begin);
}

bool latin1Only(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

void setFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The digit rule of the stored format, for plain ASCII text: code less 48, less 7 more above 9.
QString hexModel(const QString &text)
{
    const QString digits = trimSpaces(text).toUpper();
    if (digits.size() != 16)
        return QString();
    QString out;
    for (qsizetype i = 0; i < 16; i += 2) {
        const auto digit = [](QChar c) {
            int d = c.unicode() - 48;
            return d > 9 ? d - 7 : d;
        };
        const int value = 16 * digit(digits[i]) + digit(digits[i + 1]);
        if (value < 0 || value > 255)
            return QString();
        out += QChar(value);
    }
    return out;
}

void checkHexToStr(const QString &text)
{
    const QString bytes = hexToText(text);
    FUZZ_CHECK(bytes.isEmpty() || bytes.size() == 8, QByteArray::number(bytes.size()));
    FUZZ_CHECK(latin1Only(bytes), text.toUtf8());
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        FUZZ_CHECK(bytes == hexModel(text), hex(text.toLatin1()) + " -> " + hex(bytes.toLatin1()));
}

// Any stored text: the reader gives the default or at most seven deciphered blocks, and never throws.
void readStored(const QByteArray &stored, const QString &dflt)
{
    const QString path = appSettings.iniPath;
    setFile(path, "[COM]\r\nPort=1\r\n[Server]\r\nPassword=" + stored + "\r\n");
    const QString got = readPassword(QStringLiteral("Server"), QStringLiteral("Password"), dflt);
    FUZZ_CHECK(got == trimSpaces(dflt) || (got.size() <= MaxStoredPasswordLength && !got.isEmpty()),
               "read " + QByteArray::number(got.size()) + " characters");
    FUZZ_CHECK(got == trimSpaces(got) && latin1Only(got), hex(got.toUtf8()));

    // The group the reader decodes first, as the file gives it.
    const QByteArray value = readProfileString(path, "Server", "Password", QByteArray());
    checkHexToStr(QString::fromLatin1(value.left(16)));
    checkHexToStr(QString::fromLatin1(stored));
}

// Any password of 1..56 Latin-1 bytes without spaces around comes back as written.
void roundTrip(const QByteArray &bytes)
{
    const QString password = trimSpaces(QString::fromLatin1(bytes.left(MaxStoredPasswordLength)));
    if (password.isEmpty())
        return;
    const QString path = appSettings.iniPath;
    setFile(path, "[Server]\nIP Address=127.0.0.1\nPassword=0123456789ABCDEF\nTCP Port=3607\n");
    g_log.clear();
    writePassword(QStringLiteral("Server"), QStringLiteral("Password"), password);
    FUZZ_CHECK(g_log.isEmpty(), g_log.join(u'\n').toUtf8());

    const QByteArray stored = readProfileString(path, "Server", "Password", QByteArray());
    const qsizetype groups = (password.size() + 7) / 8;
    FUZZ_CHECK(stored.size() == 16 * groups, stored);
    for (const char c : stored)
        FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'), stored);
    FUZZ_CHECK(readProfileString(path, "Server", "TCP Port", QByteArray()) == "3607", fileBytes(path));

    const QString back = readPassword(QStringLiteral("Server"), QStringLiteral("Password"), QStringLiteral("x"));
    FUZZ_CHECK(back == password, "wrote " + hex(password.toLatin1()) + " read " + hex(back.toLatin1()));
    FUZZ_CHECK(g_log.isEmpty(), g_log.join(u'\n').toUtf8());
}

// A password the file cannot hold (too long, or beyond Latin-1) is refused and the stored one kept.
void refusedWrite(const QByteArray &bytes)
{
    const QString password = QString::fromUtf8(bytes);
    const QString clear = trimSpaces(password);
    if (clear.size() <= MaxStoredPasswordLength && latin1Only(clear))
        return;
    const QString path = appSettings.iniPath;
    const QByteArray before = "[Server]\nPassword=0123456789ABCDEF\n";
    setFile(path, before);
    g_log.clear();
    writePassword(QStringLiteral("Server"), QStringLiteral("Password"), password);
    FUZZ_CHECK(fileBytes(path) == before, "a refused password changed the file");
    FUZZ_CHECK(g_log.size() == 1 && g_log.front().startsWith(QStringLiteral("<ERROR> WriteSettingPass (")),
               g_log.join(u'\n').toUtf8());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ensureApplication();
    setSealboxFolder(QStringLiteral(WAVEPOST_BIN_DIR));
    setEventLogHook([](const QString &line) { g_log << line; });
    appSettings.iniPath = scratchFolder() + QStringLiteral("/wavepost.ini");
    // Without the library every round trip would fail; say so once instead.
    if (Encrypt(QStringLiteral("12345678"), QStringLiteral("abcdefgh")).size() != 8) {
        std::fprintf(stderr, "libsealbox32 does not load from %s: %s\n", WAVEPOST_BIN_DIR,
                     qPrintable(g_log.join(u'\n')));
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    g_log.clear();
    Input in(data, size);
    const std::uint8_t mode = in.byte();
    const QByteArray bytes = in.rest();
    if (mode % 2 == 0) {
        const QString dflt = (mode & 2) ? QStringLiteral("  default  ") : QString();
        readStored(bytes, dflt);
    } else if (mode % 4 == 1) {
        roundTrip(bytes);
    } else {
        refusedWrite(bytes);
    }
    return 0;
}
