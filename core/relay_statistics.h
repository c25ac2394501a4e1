#pragma once

#include "core/frame_ledger.h"

#include <QElapsedTimer>
#include <QString>

namespace wavepost {

// Why a frame from the modem was not relayed to the server.
enum class ModemDrop {
    BadCrc,          // its CRC does not check
    TooShort,        // fewer bytes than an address and a CRC
    TooLong,         // longer than a frame may be
    OtherNetwork,    // its address is outside the network ID's block
    NotLoggedIn,     // no logged-in connection to take it
    ServerNotTaking, // the server stopped reading and the send queue is full
    ConnectionEnded, // queued for a connection that ended before it was sent
    Count
};

// Why a frame from the server was not relayed to the modem.
enum class ServerDrop {
    BadCrc,         // its CRC does not check
    TooShort,       // fewer bytes than a payload byte and a CRC
    TooLong,        // longer than a frame may be
    ModemNotTaking, // the modem stopped reading, or its queue refused the frame
    NoPort,         // the serial port is not open
    PortLost,       // queued for a port that went away
    Restart,        // unread, or queued for the port, when the links restarted
    Shutdown,       // unread, or queued for the port, when the program ended
    Count
};

// The names the counts go by, in the statistics line and the window's box alike.
QString reasonName(ModemDrop reason);
QString reasonName(ServerDrop reason);

// Everything the relay counts from its start. Data frames only: the login, the keep-alives and the
// server's answer to the login are the link's own business.
struct RelayStatistics
{
    FrameLedger modem{int(ModemDrop::Count)};
    FrameLedger server{int(ServerDrop::Count)};
    qint64 logins = 0;
    // Standing connections that ended: closed by the server, by an error, a time-out or a restart.
    qint64 disconnections = 0;
    // Times the serial port went out: an opening that failed, or an open port lost.
    qint64 portOutages = 0;
    QElapsedTimer running;

    RelayStatistics() { running.start(); }

    void dropModemFrame(ModemDrop reason) { modem.countDropped(int(reason)); }
    void dropServerFrame(ServerDrop reason) { server.countDropped(int(reason)); }
    qint64 uptimeSeconds() const { return running.elapsed() / 1000; }
};

// Each count as a name and its value, in the order they are shown.
struct StatisticsEntry
{
    QString name;
    qint64 value;
};
QList<StatisticsEntry> statisticsEntries(const RelayStatistics &statistics);

// "<STATS> modem.in=... uptime=SECONDS": one line that scripts can read, every reason always present.
QString statisticsLine(const RelayStatistics &statistics);

} // namespace wavepost
