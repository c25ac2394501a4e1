#pragma once

#include "components/component_error.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace wavepost {

// The program's TCP client socket (serverSocket). Methods that fail at once throw ComponentError; later
// outcomes come as events, always on the user-interface thread.
//
// state() and events stay in step: state() changes only through a method the program calls (connect(),
// close()) or at the moment the matching event is delivered (Connected with onConnect, Closing with onClose,
// Error with onError). Between the two, state() still shows what the program last heard, so a timer tick
// that runs while an event waits in the queue cannot act on news the program has not been given yet.
class TcpSocket
{
public:
    // The numbers the program reads from state().
    enum StateNumber : qint16 {
        Closed = 0,
        Open = 1,
        Listening = 2,
        ConnectionPending = 3,
        ResolvingHost = 4,
        HostResolved = 5,
        Connecting = 6,
        Connected = 7,
        Closing = 8,
        Error = 9,
    };
    // An attempt under way or a connection standing (ConnectionPending up to Connected): nothing to start.
    static constexpr bool attemptUnderWay(qint16 state) { return state >= ConnectionPending && state <= Connected; }
    // A connection stood, and what it received may still wait to be read: connected, or ended since.
    static constexpr bool connectionStood(qint16 state) { return state >= Connected; }

    // The numbers passed with onError. A peer that closes the connection gives onClose, not an error.
    enum ErrorNumber : qint16 {
        WouldBlock = 10035,         // nothing to do now; changes no state
        ConnectionRefused = 10061,
        HostNotFound = 11001,
        TimedOut = 10060,           // also a connect that stays unanswered too long
        NetworkUnreachable = 10051,
        PermissionDenied = 10013,
        NoBufferSpace = 10055,
        AddressInUse = 10048,
        AddressNotAvailable = 10049,
        OperationNotSupported = 10045,
        ConnectionReset = 10054,    // an error on a standing connection not named above
        ConnectionAborted = 10053,  // any other error
    };

    struct Events
    {
        std::function<void()> onConnect;
        std::function<void()> onClose; // the peer closed
        std::function<void(qint32 bytesTotal)> onDataArrival;
        std::function<void(qint16 number, const QString &description)> onError;
    };

    virtual ~TcpSocket() = default;

    void setEvents(Events events) { m_events = std::move(events); }

    virtual qint16 state() const = 0;

    virtual void setRemoteHost(const QString &host) = 0;
    virtual void setRemotePort(qint32 port) = 0;

    // Returns at once; the outcome comes as the onConnect or onError event.
    virtual void connect() = 0;
    // Closes at once, state() becomes 0, no event.
    virtual void close() = 0;
    // Every byte goes out, in order; throws when not connected.
    virtual void sendData(const QByteArray &bytes) = 0;
    // Bytes passed to sendData() that the system has not taken yet: grows while the peer does not read.
    virtual qint64 bytesToSend() const = 0;
    // Bytes passed to sendData() that never reached the system, since the component was made: still
    // waiting when the connection ended or was closed, or sent after it had ended. What was discarded is
    // always the newest of what was passed, so a caller can tell which of its frames were lost.
    virtual qint64 bytesDiscarded() const = 0;
    // Every byte received and not yet read. What came before the peer closed or the connection failed stays
    // readable until close(); a connection that never stood has nothing.
    QByteArray getData() { return getData(-1); }
    // At most maxBytes of them (all when maxBytes < 0); the rest stays waiting, and while it does the
    // component takes no more than a bounded amount from the system, so that TCP holds the peer back.
    virtual QByteArray getData(qint64 maxBytes) = 0;

protected:
    const Events &events() const { return m_events; }

private:
    Events m_events;
};

} // namespace wavepost
