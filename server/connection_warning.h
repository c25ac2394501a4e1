#pragma once

#include "core/link_view.h"

#include <QTimer>

#include <memory>

namespace wavepost {

// The connection-trouble warning: counts the 10-second ticks in which the server was not heard, and from
// the sixth on restores a minimised window and shows the warning box, one at a time, until the server is
// heard again or the person closes the box. The hosts show it through their LinkView: the window as a
// modal box, the headless host as a line.
class ConnectionWarning
{
public:
    enum class State {
        Quiet,     // the server was heard; no silent tick since
        Counting,  // 1 to 5 silent ticks
        Due,       // the 6th silent tick or later: the box opens from the event loop
        Shown,     // the box is up (headless: its line was written and the server not heard since)
        Dismissed, // the person closed the box: counting goes on, no box until the server is heard
    };

    // The no-contact tick.
    static constexpr int kTickMs = 10000;

    explicit ConnectionWarning(LinkView &view);
    ~ConnectionWarning();
    ConnectionWarning(const ConnectionWarning &) = delete;
    ConnectionWarning &operator=(const ConnectionWarning &) = delete;

    // Ten seconds without the server.
    void tick();
    // The server was heard: the count starts again and an open box closes.
    void serverHeard();

    State state() const { return m_state; }
    // The silent ticks counted; a dismissal sets the count to 255, from where it goes on counting.
    qint32 ticks() const { return m_ticks; }
    // Puts the count, and the state it implies, as ticks would have left them (tests); opens nothing.
    void setTicks(qint32 ticks);

private:
    // The one place the state changes, with what the change entails.
    void moveTo(State next);
    // The opener's slot: the box opens unless the server was heard or the box closed since the tick.
    void openFromLoop();

    LinkView &m_view;
    State m_state = State::Quiet;
    qint32 m_ticks = 0;
    // Opens the box from the event loop rather than from the tick: its modal loop would otherwise keep the
    // tick's own timer from ticking for as long as the box stays up.
    QTimer m_opener;
    // Cleared when this goes: the box's modal loop runs every handler, the one that ends the program too.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace wavepost
