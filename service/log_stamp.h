#pragma once

#include <QString>
#include <QtGlobal>

namespace wavepost {

// The local date and time every log line starts with, "yyyy/MM/dd hh:mm:ss ". Worked out and formatted
// only when the second changes: under a stream of frames it is asked for far more often than that.
class LogStamp
{
public:
    QString now();

private:
    qint64 m_second = -1;
    QString m_text;
};

} // namespace wavepost
