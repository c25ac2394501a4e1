#include "service/journal_priority.h"

#include <sys/stat.h>

#include <charconv>

namespace wavepost {

namespace {

// A whole decimal number, nothing before or after it.
bool parseNumber(QByteArrayView text, unsigned long long &value)
{
    if (text.isEmpty())
        return false;
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

} // namespace

LogPriority logLinePriority(QByteArrayView text)
{
    // The line as it goes out may still end with its newline.
    if (text.endsWith('\n'))
        text.chop(1);
    const auto isSerialPortLine = [&text] { return text.startsWith("Serial Port COM"); };
    // The reason a port could not open stands on a line of its own after its "<ERROR>" line.
    if (text.startsWith("<ERROR>") || (isSerialPortLine() && !text.endsWith(" reopened")))
        return LogPriority::Error;
    if (text.startsWith("<WARNING>") || text == "Invalid Password!" || text == "Password in use by another Source!")
        return LogPriority::Warning;
    if (text.startsWith("<DISCONNECT>") || text.contains("Nexora Timeout") || text == "Nexora forced disconnection..."
        || text.startsWith("Nexora Connection Error (") || text.startsWith("Could not connect to Server (")
        || text == "Connected" || text.startsWith("Connected. ") || isSerialPortLine()
        || text == "Contact with Nexora restored")
        return LogPriority::Notice;
    return LogPriority::Info;
}

QByteArray journalPrefix(LogPriority priority)
{
    return '<' + QByteArray::number(int(priority)) + '>';
}

bool isJournalStream(int fd, QByteArrayView journalStream)
{
    const qsizetype colon = journalStream.indexOf(':');
    if (colon < 0)
        return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    if (!parseNumber(journalStream.first(colon), device) || !parseNumber(journalStream.sliced(colon + 1), inode))
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    return device == static_cast<unsigned long long>(info.st_dev)
           && inode == static_cast<unsigned long long>(info.st_ino);
}

} // namespace wavepost
