#pragma once

// Readable gtest output for Qt's string types (texts quoted, byte strings in hexadecimal) and for the
// program's records.
#include "config/settings.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray &b, std::ostream *os)
{
    *os << '[' << b.toHex(' ').toUpper().toStdString() << ']';
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '{';
    for (qsizetype i = 0; i < l.size(); ++i)
        *os << (i ? ", " : "") << '"' << l[i].toStdString() << '"';
    *os << '}';
}
QT_END_NAMESPACE

namespace wavepost {
// The password in hexadecimal, since it may hold any byte.
inline void PrintTo(const AppSettingsRecord &s, std::ostream *os)
{
    const auto flag = [](bool b) { return b ? "true" : "false"; };
    *os << "{IniPath \"" << s.iniPath.toStdString() << "\", ComPort " << s.comPort << ", ComSettings \""
        << s.comSettings.toStdString() << "\", FlowControl " << flag(s.flowControl) << ", ServerAddress \""
        << s.serverAddress.toStdString() << "\", ServerPort " << s.serverPort << ", ServerPassword ["
        << s.serverPassword.toLatin1().toHex(' ').toUpper().toStdString() << "], NetworkId " << s.networkId
        << ", UseNetworkId " << flag(s.useNetworkId) << '}';
}
} // namespace wavepost
