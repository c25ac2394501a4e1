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
    // What init does to them: the supervisor ticks at once, and the trouble count runs (a running one keeps
    // its count).
    void restartSupervision();
    void stop();

    QTimer serialPoll;
    QTimer supervisor;
    QTimer trouble;
};

} // namespace wavepost
