#pragma once

#include "config/settings_schema.h"

#include <QString>

namespace wavepost {

// The configuration record, module-level state for the program's lifetime. Written only by startup and
// by the options dialog's OK.
struct AppSettingsRecord
{
    QString IniPath;
    qint16 ComPort = 0;
    QString ComSettings;
    bool FlowControl = false;
    QString ServerAddress;
    qint32 ServerPort = 0;
    QString ServerPassword; // clear text in memory only
    qint32 NetworkId = 0;
    bool UseNetworkId = false;
    // Seconds between attempts to reopen a serial port that failed or was lost; 0 = never.
    qint32 ComRetrySeconds = 0;

    bool operator==(const AppSettingsRecord &) const = default;
};

inline AppSettingsRecord AppSettings;

// Settings accessors over the file at AppSettings.IniPath. They read afresh on every call, write through
// at once, and never fail towards their caller: errors are logged and the default returned.
bool GetSettingBool(const QString &section, const QString &key, bool defaultValue);
qint32 GetSettingInt(const QString &section, const QString &key, qint32 defaultValue);
QString GetSettingStr(const QString &section, const QString &key, const QString &defaultValue);
// Every failure, the system's refusal included, is logged with its reason. True when the value is stored,
// for a caller that must tell the user; the others may ignore it.
bool WriteSetting(const QString &section, const QString &key, const QString &value);

// The same for a key of the schema, with its default.
inline bool GetSettingBool(const SettingKey &key)
{
    return GetSettingBool(key.sectionName(), key.keyName(), key.defaultBool());
}
inline qint32 GetSettingInt(const SettingKey &key, qint32 defaultValue)
{
    return GetSettingInt(key.sectionName(), key.keyName(), defaultValue);
}
inline qint32 GetSettingInt(const SettingKey &key)
{
    return GetSettingInt(key, key.defaultInt());
}
inline QString GetSettingStr(const SettingKey &key)
{
    return GetSettingStr(key.sectionName(), key.keyName(), key.defaultText());
}
inline bool WriteSetting(const SettingKey &key, const QString &value)
{
    return WriteSetting(key.sectionName(), key.keyName(), value);
}

// The text before the first NUL, with leading and trailing spaces (only spaces) removed.
QString TrimAtNul(const QString &buffer);

} // namespace wavepost
