/*
 * Caches the formatted local time under its epoch second: 5000 and 5999 ms share one text.
 */
#include "service/log_stamp.h"

#include <QDateTime>
#include <QLocale>

namespace wavepost {

QString LogStamp::now()
{
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != m_second) {
        m_text = QLocale::c().toString(QDateTime::fromSecsSinceEpoch(second), QStringLiteral("yyyy/MM/dd hh:mm:ss "));
        m_second = second;
    }
    return m_text;
}

} // namespace wavepost
