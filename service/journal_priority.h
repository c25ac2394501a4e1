#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace wavepost {

// The syslog priorities the journal reads from a "<N>" at the start of each line it is given on a
// stream (sd-daemon.h's SD_ERR, SD_WARNING, SD_NOTICE, SD_INFO).
enum class LogPriority { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// The priority of a log line by its text (what follows the time stamp), so that an operator can filter:
//   error    the program cannot do its job by itself: "<ERROR>" lines, and the reason a port cannot open;
//   warning  something needs a person: "<WARNING>" lines, a refused or duplicate password;
//   notice   the links' story: every end of a connection whatever its cause, every failed attempt, a
//            login, the port's return and contact restored;
//   info     the rest: the traffic, the attempts, the counts.
LogPriority logLinePriority(QByteArrayView text);

// "<3>", "<4>", "<5>" or "<6>".
QByteArray journalPrefix(LogPriority priority);

// Whether `fd` is the stream the journal gave the service: `journalStream` (the JOURNAL_STREAM
// variable, "DEV:INODE" in decimal) names the device and inode number of the file open on `fd`.
bool isJournalStream(int fd, QByteArrayView journalStream);

} // namespace wavepost
