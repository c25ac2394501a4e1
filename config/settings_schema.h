#pragma once

#include <QString>

#include <array>
#include <limits>

namespace wavepost {

// One key of the settings file: where it stands, its default as the file would hold it, and for numbers
// the values the program accepts. Every reader and writer of the file names its keys from the table
// below, so a key's name or default is written once.
struct SettingKey
{
    const char *section;
    const char *name;
    // The default as text ("" for none); booleans as "True" or "False".
    const char *defaultValue;
    // Numbers only: the lowest and highest value the program takes.
    qint64 min = 0;
    qint64 max = 0;

    QString sectionName() const { return QString::fromLatin1(section); }
    QString keyName() const { return QString::fromLatin1(name); }
    QString defaultText() const { return QString::fromLatin1(defaultValue); }
    qint32 defaultInt() const { return defaultText().toInt(); }
    bool defaultBool() const { return defaultText() == QLatin1String("True"); }
};

namespace settingKeys {

inline constexpr qint64 kInt32Max = std::numeric_limits<qint32>::max();
inline constexpr qint64 kInt32Min = std::numeric_limits<qint32>::min();

inline constexpr SettingKey ComPort{"COM", "Port", "1", 1, 32767};
inline constexpr SettingKey ComSettings{"COM", "Settings", "4800,n,8,1"};
inline constexpr SettingKey FlowControl{"COM", "Flow Control", "True"};
// The default is the window's; without a window the program retries every kHeadlessRetrySeconds.
inline constexpr SettingKey ComRetrySeconds{"COM", "Retry Seconds", "0", 0, 86400};
inline constexpr qint32 kHeadlessRetrySeconds = 10;
inline constexpr SettingKey ServerAddress{"Server", "IP Address", "127.0.0.1"};
inline constexpr SettingKey ServerPort{"Server", "TCP Port", "3607", 1, 65535};
inline constexpr SettingKey ServerPassword{"Server", "Password", ""};
inline constexpr SettingKey NetworkId{"Network", "ID", "0", 0, 4095};
inline constexpr SettingKey UseNetworkId{"Network", "UseID", "False"};
// The folder the metrics file is written into; none writes no file.
inline constexpr SettingKey MetricsFolder{"Metrics", "Folder", ""};
inline constexpr SettingKey WindowState{"Window", "State", "0", 0, 2};
inline constexpr SettingKey WindowWidth{"Window", "Width", "8175", 1000, kInt32Max};
inline constexpr SettingKey WindowHeight{"Window", "Height", "6690", 500, kInt32Max};
inline constexpr SettingKey WindowX{"Window", "X", "105", kInt32Min, kInt32Max};
inline constexpr SettingKey WindowY{"Window", "Y", "105", kInt32Min, kInt32Max};

// Every key, in the order of the README's table.
inline constexpr std::array<const SettingKey *, 15> kAll = {
    &ComPort,      &ComSettings,   &FlowControl, &ComRetrySeconds, &ServerAddress, &ServerPort,
    &ServerPassword, &NetworkId,   &UseNetworkId, &MetricsFolder,  &WindowState,   &WindowWidth,
    &WindowHeight, &WindowX,       &WindowY,
};


} // namespace settingKeys

} // namespace wavepost
