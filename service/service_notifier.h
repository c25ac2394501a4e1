#pragma once

#include "relay/relay.h"

#include <QDateTime>
#include <QTimer>

namespace wavepost {

// What the service's status line says, gathered from the relay.
struct ServiceState
{
    bool loggedIn = false;
    // When loggedIn last changed (or the start).
    QDateTime since;
    qint16 comPort = 0;
    bool portOpen = false;
    qint64 relayedUp = 0;   // modem to server
    qint64 relayedDown = 0; // server to modem
    qint64 dropped = 0;     // both directions
    // The last reload that was refused, until a reload is applied or the program starts again.
    QString reloadRefusal;
    QDateTime reloadRefusedAt;
};

// "Nexora: logged in since 14:03; COM1 open; relayed 1234 up, 567 down; dropped 0", and after a refused
// reload "...; settings not reloaded at 14:05: REASON".
QString serviceStatusText(const ServiceState &state);

// Tells the service manager how the relay stands, through the notification socket it names in
// NOTIFY_SOCKET: ready once the settings are read, the port tried and the first connection attempt made;
// a status line when it changes, at most once a second; the watchdog's ping from the event loop at half
// the interval the manager asks for; reloading and stopping. Without NOTIFY_SOCKET nothing is sent.
class ServiceNotifier
{
public:
    static constexpr int kStatusIntervalMs = 1000;

    explicit ServiceNotifier(Relay &relay);

    ServiceNotifier(const ServiceNotifier &) = delete;
    ServiceNotifier &operator=(const ServiceNotifier &) = delete;

    // Sends READY=1 after the relay's next supervisor tick: the first connection attempt is made then.
    void readyAfterFirstAttempt();
    // Something the status line shows may have changed (a log line was written).
    void stateMayHaveChanged();
    // RELOADING=1 with the monotonic clock's time, as the service manager asks of a reload.
    void reloading();
    // READY=1 again; a refused reload (`refusal` not empty) stays in the status line until a reload is
    // applied, so that `systemctl status` shows it without the journal.
    void reloaded(const QString &refusal = {});
    void stopping();

private:
    void send(const QByteArray &message);
    void sendStatus();
    ServiceState currentState();

    Relay &m_relay;
    bool m_enabled = false;
    QTimer m_watchdog;
    // Holds a changed status back until a second has passed since the last one.
    QTimer m_statusPause;
    bool m_statusPending = false;
    QString m_lastStatus;
    bool m_loggedIn = false;
    QDateTime m_since;
    QString m_reloadRefusal;
    QDateTime m_reloadRefusedAt;
    QMetaObject::Connection m_firstTick;
    // READY=1 was sent: from then on every change of state is told.
    bool m_ready = false;
    bool m_stopping = false;
};

} // namespace wavepost
