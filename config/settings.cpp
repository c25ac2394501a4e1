/*
 * Reads and writes single values of the file at appSettings.iniPath, as text, number or boolean.
 * The three readers share one route: readSetting fetches the raw text with the default standing
 * in, cutAtNul trims it, and the conversion runs inside guard(), so that an exception ends in the
 * log and not at the caller. No value is kept between calls, but iniPath must be set before the
 * first one.
 */
#include "config/settings.h"

#include "config/numbers.h"
#include "config/profile.h"
#include "core/event_log_hook.h"

#include <QFile>

#include <stdexcept>

namespace wavepost {
namespace {

// The raw read: the value or the default's text, at most 127 bytes, as 8-bit text.
QString readSetting(const QString &section, const QString &key, const QString &defaultText)
{
    return QString::fromLatin1(readProfileString(appSettings.iniPath, latin1Bytes(section), latin1Bytes(key),
                                                 latin1Bytes(defaultText)));
}

} // namespace

QString pathFromSetting(const QString &value)
{
    // readSetting turns each byte into one Latin-1 character, so toLatin1() gives the file's bytes
    // back unchanged: a two-byte UTF-8 letter, read as two characters, is two bytes again before
    // decodeName sees it.
    return QFile::decodeName(value.toLatin1());
}

QString cutAtNul(const QString &buffer)
{
    const qsizetype nul = buffer.indexOf(QChar(u'\0'));
    QStringView text(buffer);
    if (nul >= 0)
        text = text.first(nul);
    while (text.startsWith(u' '))
        text = text.sliced(1);
    while (text.endsWith(u' '))
        text.chop(1);
    return text.toString();
}

bool readSettingBool(const QString &section, const QString &key, bool defaultValue)
{
    bool result = defaultValue;
    guard(eventLog(), QStringLiteral("GetSettingBool"), [&] {
        const QString value =
            cutAtNul(readSetting(section, key, defaultValue ? QStringLiteral("True") : QStringLiteral("False")))
                .toLower();
        if (value.isEmpty())
            return;
        // Whatever is neither false nor 0 counts as True, so "no" or "off" switches a setting on.
        result = !(value == u"false" || value == u"0");
    });
    return result;
}

qint32 readSettingInt(const QString &section, const QString &key, qint32 defaultValue)
{
    qint32 result = defaultValue;
    guard(eventLog(), QStringLiteral("GetSettingInt"), [&] {
        const QString value = cutAtNul(readSetting(section, key, QString::number(defaultValue)));
        if (value.isEmpty())
            return;
        // An overflow throws before the assignment, which leaves the default in result.
        result = narrowToInt32(leadingNumber(value));
    });
    return result;
}

QString readSettingText(const QString &section, const QString &key, const QString &defaultValue)
{
    QString result = defaultValue;
    guard(eventLog(), QStringLiteral("GetSettingStr"), [&] {
        const QString value = cutAtNul(readSetting(section, key, defaultValue));
        if (!value.isEmpty())
            result = value;
    });
    return result;
}

bool writeSetting(const QString &section, const QString &key, const QString &value)
{
    // A write the system refuses is reported like any other failure; the program goes on with the values
    // it holds.
    return guard(eventLog(), QStringLiteral("WriteSetting"), [&] {
        QString failure;
        if (!writeProfileString(appSettings.iniPath, latin1Bytes(section), latin1Bytes(key), latin1Bytes(value),
                                &failure))
            throw std::runtime_error(failure.toStdString());
    });
}

} // namespace wavepost
