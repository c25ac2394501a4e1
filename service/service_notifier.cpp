/*
 * Reports the relay's condition to the service manager: readiness, reloads, the stop, watchdog
 * pings and a status line. State changes are held back until the first attempt or a reload has
 * marked the service ready. A status is then built from the relay's current values, dropped if its
 * text is unchanged, and otherwise sent and followed by a pause that gathers later changes into
 * one. Without a listening manager nothing is sent, and after the stop no further status goes out.
 */
#include "service/service_notifier.h"

#include "core/guard.h"
#include "service/systemd_notify.h"

#include <utility>

#include <time.h>

namespace wavepost {

QString serviceStatusText(const ServiceState &state)
{
    QString text = QStringLiteral("Nexora: %1 since %2; COM%3 %4; relayed %5 up, %6 down; dropped %7")
                       .arg(state.loggedIn ? QStringLiteral("logged in") : QStringLiteral("not logged in"),
                            state.since.toString(QStringLiteral("HH:mm")), QString::number(state.comPort),
                            state.portOpen ? QStringLiteral("open") : QStringLiteral("out"),
                            QString::number(state.relayedUp), QString::number(state.relayedDown),
                            QString::number(state.dropped));
    if (!state.reloadRefusal.isEmpty())
        text += QStringLiteral("; settings not reloaded at %1: %2")
                    .arg(state.reloadRefusedAt.toString(QStringLiteral("HH:mm")), state.reloadRefusal);
    return text;
}

ServiceNotifier::ServiceNotifier(Relay &relay)
    : m_relay(relay)
    , m_enabled(serviceManagerListens())
    , m_since(QDateTime::currentDateTime())
{
    m_statusPause.setSingleShot(true);
    m_statusPause.setInterval(kStatusIntervalMs);
    QObject::connect(&m_statusPause, &QTimer::timeout, [this] {
        // Changes during the pause left only a flag; the status sent here is built from the values
        // of this moment, so five changes cost one message.
        if (std::exchange(m_statusPending, false))
            sendStatus();
    });
    if (!m_enabled)
        return;
    if (const auto interval = serviceWatchdogInterval()) {
        // Half the interval, from the loop that relays: a loop that hangs stops the pings.
        const qint64 halfMs = interval->count() / 2000;
        // An interval of 30 s counts 30000000 and gives 15000 ms. The lower bound keeps a tiny
        // interval from becoming 0, which would fire on every pass of the loop; the upper one, a
        // day, keeps the value within int.
        m_watchdog.setInterval(int(qBound(qint64(1), halfMs, qint64(24) * 3600 * 1000)));
        QObject::connect(&m_watchdog, &QTimer::timeout, [this] { send("WATCHDOG=1"); });
        m_watchdog.start();
    }
}

void ServiceNotifier::readyAfterFirstAttempt()
{
    if (!m_enabled)
        return;
    // The relay's own handler is connected first, so this runs once its tick (the attempt) is done.
    m_firstTick = QObject::connect(&m_relay.timers().supervisor, &QTimer::timeout, [this] {
        // One shot: later supervisor ticks must not announce readiness again.
        QObject::disconnect(m_firstTick);
        m_ready = true;
        send("READY=1");
        sendStatus();
    });
}

void ServiceNotifier::stateMayHaveChanged()
{
    // Before the first attempt is done the links are not settled yet: a status then would call a port
    // open whose opening is about to fail.
    if (!m_enabled || !m_ready)
        return;
    if (m_statusPause.isActive()) {
        m_statusPending = true;
        return;
    }
    sendStatus();
}

void ServiceNotifier::reloading()
{
    // The manager (from systemd 253) takes the reload's time from the same clock it reads; older ones
    // ignore the field.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345678900 ns give 12345678.
    const qint64 microseconds = qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    send("RELOADING=1\nMONOTONIC_USEC=" + QByteArray::number(microseconds));
}

void ServiceNotifier::reloaded(const QString &refusal)
{
    // Stored before the status is sent, so that its text carries the refusal; an empty one clears
    // the earlier refusal. READY=1 ends the reload that RELOADING=1 announced, whether or not the
    // settings were taken.
    m_reloadRefusal = refusal;
    m_reloadRefusedAt = refusal.isEmpty() ? QDateTime() : QDateTime::currentDateTime();
    m_ready = true;
    send("READY=1");
    sendStatus();
}

void ServiceNotifier::stopping()
{
    // Safe to call twice: only the first call sends. The flag also keeps sendStatus() from
    // following STOPPING=1 with another status.
    if (std::exchange(m_stopping, true))
        return;
    m_watchdog.stop();
    m_statusPause.stop();
    send("STOPPING=1");
}

ServiceState ServiceNotifier::currentState()
{
    const bool loggedIn = m_relay.takesRadioFrames();
    // The time moves only when a status is built and finds the login state changed; a loss and
    // return between two statuses leaves it as it was.
    if (loggedIn != m_loggedIn) {
        m_loggedIn = loggedIn;
        m_since = QDateTime::currentDateTime();
    }
    const RelayStatistics &counts = m_relay.statistics();
    ServiceState state;
    state.loggedIn = loggedIn;
    state.since = m_since;
    state.comPort = m_relay.settings().comPort;
    state.portOpen = !m_relay.portFailed();
    state.relayedUp = counts.modem.relayed();
    state.relayedDown = counts.server.relayed();
    state.dropped = counts.modem.dropped() + counts.server.dropped();
    state.reloadRefusal = m_reloadRefusal;
    state.reloadRefusedAt = m_reloadRefusedAt;
    return state;
}

void ServiceNotifier::sendStatus()
{
    if (!m_enabled || m_stopping)
        return;
    const QString status = serviceStatusText(currentState());
    // An unchanged text starts no pause, so the next real change goes out at once.
    if (status == m_lastStatus)
        return;
    m_lastStatus = status;
    send("STATUS=" + status.toUtf8());
    m_statusPause.start();
}

void ServiceNotifier::send(const QByteArray &message)
{
    if (m_enabled)
        notifyServiceManager(message);
}

} // namespace wavepost
