#pragma once

#include "config/settings_schema.h"

#include <QString>

// The server password in the settings file: DES-enciphered block by block through sealbox32 and stored as
// uppercase hexadecimal, 16 digits per 8-byte block. Texts here are 8-bit: every character is one byte
// 0..255 (Latin-1). Each procedure logs its own "<ERROR> Name (description)" line and never throws.
namespace wavepost {

// The longest password that can be read back: seven blocks fill the 127 characters a read gives.
inline constexpr qsizetype MaxStoredPasswordLength = 56;

// One block through the cipher. Eight spaces when block or key is not 8 characters long (the library is
// not called); empty after an error, such as a missing library.
QString Encrypt(const QString &block, const QString &key);
QString Decrypt(const QString &block, const QString &key);

// Two uppercase hexadecimal digits per byte; empty after an error.
QString textToHex(const QString &text);
// 16 hexadecimal digits (either case, spaces around ignored) to 8 bytes; empty when the text is not 16
// characters long, or after an error (a pair whose value is outside 0..255).
QString hexToText(const QString &text);

// Enciphers the password (spaces around it dropped) and writes it to [section] key of the settings file.
// Nothing is written when a block cannot be enciphered, when the password holds a character above
// U+00FF, or when it is longer than MaxStoredPasswordLength: a stored password is either right or left
// as it was. True when it is stored; every failure, a write the system refuses included, is logged.
bool writePassword(const QString &section, const QString &key, const QString &password);

// The deciphered password, spaces around it dropped; the default, spaces around it dropped, when none is
// stored or none can be deciphered. A group of digits that does not decode is skipped with an error
// line.
QString readPassword(const QString &section, const QString &key, const QString &defaultValue);

// The same for the password's key of the schema.
inline bool writePassword(const SettingKey &key, const QString &password)
{
    return writePassword(key.sectionName(), key.keyName(), password);
}
inline QString readPassword(const SettingKey &key)
{
    return readPassword(key.sectionName(), key.keyName(), key.defaultText());
}

} // namespace wavepost
