#pragma once

#include "core/relay_statistics.h"

#include <QString>

namespace wavepost {

// Why a connection to the server ends. Every cause goes through the server link's one end path; what
// differs between them is this table, and nothing else.
enum class EndCause {
    LoginTimeout,   // no answer to the login in time
    SilenceTimeout, // logged in, and the server has not been heard for too long
    ServerClosed,   // the server closed the connection
    SocketError,    // the socket reported a failure
    Restart,        // the links restart (the options dialog's OK, a reload)
    Stop,           // the program ends
    Unreported,     // the supervisor found the socket ended without an event; the next attempt follows
};

// What an end does with each of its steps, by cause. The steps always run in one order: what the server
// sent is read, the socket is closed, the connection's losses counted, the new state settled (session,
// colours, panel, timer), and only then the lines, since a line may open a modal box whose nested loop
// must find the link settled.
struct ConnectionEnd
{
    enum class Panel { Leave, NotConnected, NotConnectedIfConnected };
    enum class Retry { Leave, In30s, In30sIfOpen, AtOnce, Stopped };

    // What the server sent and the program has not read yet.
    enum class Unread {
        Relay,      // relayed to the modem: the port stays as it is
        Count,      // counted as dropped for `unreadReason`: the port is about to be reopened or closed
        ReadByTick, // relayed already by the tick that found the wait over, which read it first: a frame
                    // among it was contact, and the wait was not over after all
    };
    Unread unread = Unread::Relay;
    ServerDrop unreadReason = ServerDrop::Restart;
    // The label a failing close (or a state that cannot be read) is logged under; empty: silent.
    QString closeLabel;
    // A connection that stood counts as a disconnection (the program's own end does not).
    bool countsDisconnection = true;
    // The session waits for a new login; otherwise it keeps what it had until the next attempt, so a log
    // that was white stays white until then.
    bool restartsSession = false;
    bool showsLinkHealth = true;
    Panel panel = Panel::NotConnected;
    Retry retry = Retry::In30s;
    // The end's own line; "%1" stands for the socket's description of the error. Empty: no line.
    QString line;
    // The line is written only when the connection stood at the end (a pending attempt ends quietly).
    bool lineOnlyIfConnected = false;
};

// The table: pure, so that tests read it row by row.
ConnectionEnd connectionEnd(EndCause cause);

} // namespace wavepost
