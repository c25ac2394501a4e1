// One settings accessor in a process of its own, so that a test can run it under another account, as an
// operator's account runs the program:
//   config_accessor_process write FILE SECTION KEY VALUE
//   config_accessor_process read FILE SECTION KEY DEFAULT
// Prints "value: " and the value read (read), then every event-log line as "log: " and the line. Exits 0
// when the write stored the value or the read logged nothing, 1 otherwise, 2 on wrong arguments.
#include "config/settings.h"
#include "core/event_log_hook.h"

#include <QStringList>

#include <cstdio>

using namespace wavepost;

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const bool write = args.value(0) == QLatin1String("write");
    if (args.size() != 5 || (!write && args.value(0) != QLatin1String("read"))) {
        std::fputs("usage: config_accessor_process write|read FILE SECTION KEY VALUE|DEFAULT\n", stderr);
        return 2;
    }

    QStringList log;
    setEventLogHook([&log](const QString &line) { log << line; });
    appSettings.iniPath = args[1];
    bool done = false;
    if (write) {
        done = writeSetting(args[2], args[3], args[4]);
    } else {
        std::printf("value: %s\n", readSettingText(args[2], args[3], args[4]).toLocal8Bit().constData());
        done = log.isEmpty();
    }
    setEventLogHook({});
    for (const QString &line : std::as_const(log))
        std::printf("log: %s\n", line.toLocal8Bit().constData());
    return done ? 0 : 1;
}
