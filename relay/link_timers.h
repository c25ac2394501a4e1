#pragma once

#include <QTimer>

namespace wavepost {

class SerialLink;
class ServerLink;

// The three timers that drive the links, for the main window and the headless host alike: the serial
// poll, the connection supervisor and the connection-trouble count. Their intervals are set here; none
// runs until its owner starts it.
class LinkTimers
{
public:
    LinkTimers();

    // Each tick runs its link's handler, shielded: a tick never lets an exception into the event loop.
    void drive(SerialLink &serialLink, ServerLink &serverLink);
    // The trouble count runs (a running one keeps its count). The supervisor's next tick is the server
    // link's to set.
    void startTroubleCount();
    void stop();

    QTimer serialPoll;
    QTimer supervisor;
    QTimer trouble;
};

} // namespace wavepost
