/*
 * Builds a session from a state and a tick count in one call, and lets gtest, which finds PrintTo
 * by argument-dependent lookup, show a session in a failure message as text such as "logged in, 3
 * tick(s)".
 */
#pragma once

// Sessions by name for expectations, and their printing.
#include "server/server_session.h"

#include <ostream>

namespace wavepost {

inline ServerSession awaitingLogin(qint32 ticks)
{
    return {ServerSession::State::AwaitingLogin, ticks};
}

inline ServerSession loggedIn(qint32 ticks)
{
    return {ServerSession::State::LoggedIn, ticks};
}

inline void PrintTo(const ServerSession &session, std::ostream *os)
{
    switch (session.state()) {
    case ServerSession::State::NotConnected:
        *os << "not connected";
        break;
    case ServerSession::State::AwaitingLogin:
        *os << "awaiting login";
        break;
    case ServerSession::State::LoggedIn:
        *os << "logged in";
        break;
    }
    *os << ", " << session.ticks() << " tick(s)";
}

} // namespace wavepost
