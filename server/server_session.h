#pragma once

#include <QtGlobal>

namespace wavepost {

// Where the login to the server stands, counted in supervisor ticks. It follows the connection only at its
// start and when the server is heard: a connection that ends leaves the session as it was until the next
// connect attempt restarts it, so "logged in" alone never means that frames can be sent.
class ServerSession
{
public:
    enum class State {
        NotConnected,  // no connect attempt yet
        AwaitingLogin, // an attempt was made; no accepted login answer since
        LoggedIn,      // the server accepted the login
    };

    // Supervisor ticks on a standing connection without a login answer before it is given up.
    static constexpr qint32 kLoginAnswerTicks = 3;
    // Supervisor ticks after the server was last heard before the connection is given up.
    static constexpr qint32 kSilenceTicks = 12;

    constexpr ServerSession() = default;
    constexpr ServerSession(State state, qint32 ticks)
        : m_state(state)
        , m_ticks(ticks)
    {
    }

    State state() const { return m_state; }
    // Ticks since the connection stood (awaiting login) or since the server was last heard (logged in).
    qint32 ticks() const { return m_ticks; }
    bool isLoggedIn() const { return m_state == State::LoggedIn; }

    // A connect attempt, or the links restarting: awaiting the login answer, no tick counted yet.
    void restart() { *this = {State::AwaitingLogin, 0}; }
    // The login was accepted, or a valid frame came while logged in.
    void serverHeard() { *this = {State::LoggedIn, 0}; }
    // True when the next tick would end the wait (see countTick).
    bool nextTickEndsWait() const { return m_ticks + 1 == (isLoggedIn() ? kSilenceTicks : kLoginAnswerTicks); }
    // One supervisor tick on a standing connection. True when it ends the wait: the login answer or the
    // server's next frame is overdue, and the connection is to be closed.
    bool countTick()
    {
        ++m_ticks;
        return m_ticks == (isLoggedIn() ? kSilenceTicks : kLoginAnswerTicks);
    }

    friend bool operator==(const ServerSession &, const ServerSession &) = default;

private:
    State m_state = State::NotConnected;
    qint32 m_ticks = 0;
};

} // namespace wavepost
