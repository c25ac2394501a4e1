#include "server/connection_end.h"

namespace wavepost {

ConnectionEnd connectionEnd(EndCause cause)
{
    ConnectionEnd end;
    switch (cause) {
    case EndCause::LoginTimeout:
    case EndCause::SilenceTimeout:
        end.unread = ConnectionEnd::Unread::ReadByTick;
        end.closeLabel = QStringLiteral("Connection Timer");
        end.line = QStringLiteral("<DISCONNECT> Nexora Timeout");
        break;
    case EndCause::ServerClosed:
        end.line = QStringLiteral("Nexora forced disconnection...");
        break;
    case EndCause::SocketError:
        // The error leaves the panel as it was, and on a socket already closed the supervisor's interval.
        end.panel = ConnectionEnd::Panel::Leave;
        end.retry = ConnectionEnd::Retry::In30sIfOpen;
        end.line = QStringLiteral("Nexora Connection Error (%1)");
        break;
    case EndCause::Restart:
        // What the server sent was meant for the port as it was; the next attempt follows at once, to the
        // address the settings now name.
        end.unread = ConnectionEnd::Unread::Count;
        end.unreadReason = ServerDrop::Restart;
        end.closeLabel = QStringLiteral("init");
        end.restartsSession = true;
        end.panel = ConnectionEnd::Panel::NotConnectedIfConnected;
        end.retry = ConnectionEnd::Retry::AtOnce;
        end.line = QStringLiteral("<DISCONNECT> Nexora");
        end.lineOnlyIfConnected = true;
        break;
    case EndCause::Stop:
        end.unread = ConnectionEnd::Unread::Count;
        end.unreadReason = ServerDrop::Shutdown;
        end.closeLabel = QStringLiteral("unload");
        end.countsDisconnection = false;
        end.showsLinkHealth = false;
        end.panel = ConnectionEnd::Panel::Leave;
        end.retry = ConnectionEnd::Retry::Stopped;
        break;
    case EndCause::Unreported:
        // Quiet, with nothing of its own to show: the attempt that follows at once sets the session, the
        // colours, the panel and the timer, and writes its line.
        end.showsLinkHealth = false;
        end.panel = ConnectionEnd::Panel::Leave;
        end.retry = ConnectionEnd::Retry::Leave;
        break;
    }
    return end;
}

} // namespace wavepost
