/*
 * Ties three timers to handlers in the two links; connecting them starts nothing, so ticks come
 * only once a timer is started.
 */
#include "relay/link_timers.h"

#include "core/guard.h"
#include "radio/serial_link.h"
#include "server/server_link.h"

namespace wavepost {

LinkTimers::LinkTimers()
{
    serialPoll.setInterval(SerialLink::kPollMs);
    supervisor.setInterval(ServerLink::kSuperviseMs);
    trouble.setInterval(ConnectionWarning::kTickMs);
}

void LinkTimers::drive(SerialLink &serialLink, ServerLink &serverLink)
{
    // The links are captured by reference and must outlive the ticking; a second drive would run
    // each handler twice per tick.
    QObject::connect(&serialPoll, &QTimer::timeout, &serialPoll, shielded([&serialLink] { serialLink.pollSerial(); }));
    QObject::connect(&supervisor, &QTimer::timeout, &supervisor,
                     shielded([&serverLink] { serverLink.superviseConnection(); }));
    QObject::connect(&trouble, &QTimer::timeout, &trouble,
                     shielded([&serverLink] { serverLink.warning().tick(); }));
}

void LinkTimers::startTroubleCount()
{
    // Calling start on a running QTimer begins its interval again, so repeated calls would keep
    // postponing the tick.
    if (!trouble.isActive())
        trouble.start();
}

void LinkTimers::stop()
{
    serialPoll.stop();
    supervisor.stop();
    trouble.stop();
}

} // namespace wavepost
