#pragma once

#include "components/component_error.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace wavepost {

// The program's TCP client socket (serverSocket). Methods that fail at once throw ComponentError; later
// outcomes come as events, always on the user-interface thread.
//
// State and events stay in step: State changes only through a method the program calls (Connect, Close)
// or at the moment the matching event is delivered (7 with Connect, 8 with Close, 9 with Error). Between
// the two, State still shows what the program last heard, so a timer tick that runs while an event waits
// in the queue cannot act on news the program has not been given yet.
class TcpSocket
{
public:
    // The numbers the program reads from State.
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

    // Error numbers passed with the Error event.
    static constexpr qint16 kWouldBlock = 10035;
    static constexpr qint16 kConnectionRefused = 10061;
    static constexpr qint16 kHostNotFound = 11001;

    struct Events
    {
        std::function<void()> onConnect;
        std::function<void()> onClose; // the peer closed
        std::function<void(qint32 bytesTotal)> onDataArrival;
        std::function<void(qint16 number, const QString &description)> onError;
    };

    virtual ~TcpSocket() = default;

    void setEvents(Events events) { m_events = std::move(events); }

    virtual qint16 State() const = 0;

    // Kept with the object, empty at start; the server link keeps LinkCounter here.
    QString Tag() const { return m_tag; }
    void setTag(const QString &tag) { m_tag = tag; }

    virtual void setRemoteHost(const QString &host) = 0;
    virtual void setRemotePort(qint32 port) = 0;

    // Returns at once; the outcome comes as the Connect or Error event.
    virtual void Connect() = 0;
    // Closes at once, State becomes 0, no event.
    virtual void Close() = 0;
    // Every byte goes out, in order; throws when not connected.
    virtual void SendData(const QByteArray &bytes) = 0;
    // Bytes passed to SendData that the system has not taken yet: grows while the peer does not read.
    virtual qint64 BytesToSend() const = 0;
    // Every byte received and not yet read.
    QByteArray GetData() { return GetData(-1); }
    // At most maxBytes of them (all when maxBytes < 0); the rest stays waiting, and while it does the
    // component takes no more than a bounded amount from the system, so that TCP holds the peer back.
    virtual QByteArray GetData(qint64 maxBytes) = 0;

protected:
    const Events &events() const { return m_events; }

private:
    Events m_events;
    QString m_tag;
};

} // namespace wavepost
