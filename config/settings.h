#pragma once

#include "config/settings_schema.h"

#include <QString>

namespace wavepost {

// The configuration record, module-level state for the program's lifetime. Written only by startup and
// by the options dialog's OK.
struct AppSettingsRecord
{
    QString iniPath;
    qint16 comPort = 0;
    QString comSettings;
    bool flowControl = false;
    QString serverAddress;
    qint32 serverPort = 0;
    QString serverPassword; // clear text in memory only
    qint32 networkId = 0;
    bool useNetworkId = false;
    // Seconds between attempts to reopen a serial port that failed or was lost; 0 = never.
    qint32 comRetrySeconds = 0;
    // Where the metrics file goes, as the file holds it; empty: no metrics file.
    QString metricsFolder;

    bool operator==(const AppSettingsRecord &) const = default;
};

inline AppSettingsRecord appSettings;

// Settings accessors over the file at appSettings.iniPath. They read afresh on every call, write through
// at once, and never fail towards their caller: errors are logged and the default returned.
bool readSettingBool(const QString &section, const QString &key, bool defaultValue);
qint32 readSettingInt(const QString &section, const QString &key, qint32 defaultValue);
QString readSettingText(const QString &section, const QString &key, const QString &defaultValue);
// Every failure, the system's refusal included, is logged with its reason. True when the value is stored,
// for a caller that must tell the user; the others may ignore it.
bool writeSetting(const QString &section, const QString &key, const QString &value);

// The same for a key of the schema, with its default.
inline bool readSettingBool(const SettingKey &key)
{
    return readSettingBool(key.sectionName(), key.keyName(), key.defaultBool());
}
inline qint32 readSettingInt(const SettingKey &key, qint32 defaultValue)
{
    return readSettingInt(key.sectionName(), key.keyName(), defaultValue);
}
inline qint32 readSettingInt(const SettingKey &key)
{
    return readSettingInt(key, key.defaultInt());
}
inline QString readSettingText(const SettingKey &key)
{
    return readSettingText(key.sectionName(), key.keyName(), key.defaultText());
}
inline bool writeSetting(const SettingKey &key, const QString &value)
{
    return writeSetting(key.sectionName(), key.keyName(), value);
}

// A path as a settings value holds it: the value's bytes are the file name's bytes.
QString pathFromSetting(const QString &value);

// The text before the first NUL, with leading and trailing spaces (only spaces) removed.
QString cutAtNul(const QString &buffer);

} // namespace wavepost
