/*
 * Turns a password into the hexadecimal text kept in the settings file and back again, eight
 * characters at a time. Writing trims, checks, pads, enciphers and converts each block to digits,
 * then makes a single profile write; reading walks the same path backwards. The work runs in
 * lambdas under guard, and the block helpers fill their result only at the end, so a failed block
 * comes back empty and callers recognise it by its size. The settings path comes from the shared
 * appSettings.
 */
#include "config/password.h"

#include "config/profile.h"
#include "config/sealbox_library.h"
#include "config/settings.h"
#include "core/event_log_hook.h"
#include "core/text.h"

#include <array>
#include <cstdint>
#include <stdexcept>

namespace wavepost {
namespace {

// The build setting the cipher key is made of; a value stored under other codes cannot be read back.
constexpr int KeyCodes[] = {WAVEPOST_KEY_CODES};
static_assert(std::size(KeyCodes) == 8, "WAVEPOST_KEY_CODES must hold eight codes");

// Runs at compile time through the assertion below. blockBytes throws for a code above 255, so
// without this a bad build setting would show only when a password is read or written.
constexpr bool keyCodesAreBytes()
{
    for (const int code : KeyCodes) {
        if (code < 0 || code > 255)
            return false;
    }
    return true;
}
static_assert(keyCodesAreBytes(), "WAVEPOST_KEY_CODES must lie in 0..255");

// Characters in a clear block; stored, each takes two digits. The longest password, 56 characters,
// makes 7 blocks and 112 digits, while an eighth block would need 128, one more than a read gives.
constexpr qsizetype BlockSize = 8;

// Built afresh before every block; the writer and the reader join the same codes in the same order.
QString buildCipherKey()
{
    QString key;
    key.reserve(BlockSize);
    for (const int code : KeyCodes)
        key += QChar(code);
    return key;
}

// Reads exactly eight characters without looking at the length, so the caller must have checked
// it, as runCipher does.
std::array<std::uint8_t, BlockSize> blockBytes(const QString &text)
{
    std::array<std::uint8_t, BlockSize> bytes{};
    for (qsizetype i = 0; i < BlockSize; ++i) {
        const char16_t c = text[i].unicode();
        if (c > 0xFF)
            throw std::invalid_argument("Block holds a character above U+00FF");
        bytes[i] = static_cast<std::uint8_t>(c);
    }
    return bytes;
}

QString runCipher(bool encipher, const QString &block, const QString &key)
{
    if (block.size() != BlockSize || key.size() != BlockSize)
        return QString(BlockSize, u' ');
    // Stays empty when blockBytes or the library throws, because it is assigned only after the
    // cipher call returns.
    QString result;
    guard(eventLog(), encipher ? QStringLiteral("Encrypt") : QStringLiteral("Decrypt"), [&] {
        const auto keyBytes = blockBytes(key);
        const auto input = blockBytes(block);
        std::array<std::uint8_t, BlockSize> output{};
        if (encipher)
            SealboxLibrary::instance().enCrypt(keyBytes.data(), input.data(), output.data());
        else
            SealboxLibrary::instance().deCrypt(keyBytes.data(), input.data(), output.data());
        // The length is passed because enciphered bytes may include zero, which would otherwise
        // end the text early.
        result = QString::fromLatin1(reinterpret_cast<const char *>(output.data()), BlockSize);
    });
    return result;
}

// A hexadecimal digit by the stored format's rule: the character code less 48, less 7 more above 9.
// Other characters are not refused here; the pair's value decides.
int digitOf(QChar c)
{
    // '7' (55) gives 7; 'A' (65) gives 17, then 10.
    int d = int(c.unicode()) - 48;
    if (d > 9)
        d -= 7;
    return d;
}

} // namespace

QString Encrypt(const QString &block, const QString &key)
{
    return runCipher(true, block, key);
}

QString Decrypt(const QString &block, const QString &key)
{
    return runCipher(false, block, key);
}

QString textToHex(const QString &text)
{
    QString result;
    guard(eventLog(), QStringLiteral("StrToHex"), [&] {
        static constexpr char Digits[] = "0123456789ABCDEF";
        QString hex;
        hex.reserve(text.size() * 2);
        for (const QChar c : text) {
            if (c.unicode() > 0xFF)
                throw std::invalid_argument("Text holds a character above U+00FF");
            // High four bits first: U+00E9 becomes "E9".
            hex += QChar(Digits[c.unicode() >> 4]);
            hex += QChar(Digits[c.unicode() & 0xF]);
        }
        result = hex;
    });
    return result;
}

QString hexToText(const QString &text)
{
    QString result;
    guard(eventLog(), QStringLiteral("HexToStr"), [&] {
        const QString digits = trimSpaces(text);
        if (digits.size() != 2 * BlockSize)
            return;
        QString bytes;
        bytes.reserve(BlockSize);
        for (qsizetype i = 0; i < digits.size(); i += 2) {
            // "4f" gives 16 * 4 + 15 = 79. Without toUpper, 'f' (102) would count as 47 instead of
            // 15.
            const int value = 16 * digitOf(digits[i].toUpper()) + digitOf(digits[i + 1].toUpper());
            if (value < 0 || value > 255)
                throw std::invalid_argument("Invalid hexadecimal pair \"" + digits.mid(i, 2).toStdString() + "\"");
            bytes += QChar(value);
        }
        result = bytes;
    });
    return result;
}

bool writePassword(const QString &section, const QString &key, const QString &password)
{
    return guard(eventLog(), QStringLiteral("WriteSettingPass"), [&] {
        QString rest = trimSpaces(password);
        // These checks come before any block is enciphered, so a refused password never reaches
        // the library or the file.
        for (const QChar c : rest) {
            if (c.unicode() > 0xFF)
                throw std::invalid_argument("Password holds a character above U+00FF, which cannot be stored");
        }
        if (rest.size() > MaxStoredPasswordLength)
            throw std::invalid_argument("Password is longer than 56 characters, which cannot be read back");
        QString stored;
        bool complete = true;
        while (!rest.isEmpty()) {
            // Ten characters make two blocks, the second holding two characters and six spaces;
            // readPassword trims that padding off. An empty password makes no block and stores an
            // empty value, which reads back as the default.
            const QString block = rest.left(BlockSize).leftJustified(BlockSize, u' ');
            rest.remove(0, BlockSize);
            const QString enciphered = Encrypt(block, buildCipherKey());
            const QString hex = textToHex(enciphered);
            if (enciphered.size() != BlockSize || hex.size() != 2 * BlockSize)
                complete = false; // logged by Encrypt; the other blocks are still tried and logged
            stored += hex;
        }
        if (!complete)
            throw std::runtime_error("The password was not stored");
        // A refused write is only returned as false, so it is thrown here for guard to log.
        QString failure;
        if (!writeProfileString(appSettings.iniPath, latin1Bytes(section), latin1Bytes(key), stored.toLatin1(),
                                &failure))
            throw std::runtime_error(failure.toStdString());
    });
}

QString readPassword(const QString &section, const QString &key, const QString &defaultValue)
{
    QString result = trimSpaces(defaultValue);
    guard(eventLog(), QStringLiteral("GetSettingPass"), [&] {
        // With an empty default, a missing key and an empty value look alike: both skip the loop
        // and leave the caller's default.
        QString rest = cutAtNul(QString::fromLatin1(
            readProfileString(appSettings.iniPath, latin1Bytes(section), latin1Bytes(key), QByteArray())));
        QString clear;
        while (!rest.isEmpty()) {
            const QString group = rest.left(2 * BlockSize);
            rest.remove(0, 2 * BlockSize);
            // A value cut at 127 digits gives seven whole groups and a last one of 15, which is
            // skipped.
            if (trimSpaces(group).size() != 2 * BlockSize) {
                // A cut or hand-edited value: deciphering a stand-in block would only add wrong bytes.
                logEvent(errorLine(QStringLiteral("GetSettingPass"),
                                   QStringLiteral("Incomplete group of %1 digits skipped").arg(group.size())));
                continue;
            }
            const QString block = hexToText(group);
            if (block.size() != BlockSize)
                continue; // logged by HexToStr
            clear += Decrypt(block, buildCipherKey()); // nothing after an error, logged by Decrypt
        }
        // Trimmed only once the blocks are joined, because a space at a block's edge may belong to
        // the password: "my pass word" is stored as "my pass " and "word" with padding.
        clear = trimSpaces(clear);
        if (!clear.isEmpty())
            result = clear;
    });
    return result;
}

} // namespace wavepost
