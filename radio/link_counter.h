#pragma once

#include "components/tcp_socket.h"

namespace wavepost {

// LinkCounter lives as decimal text in the socket's tag(): 0..3 while connecting and awaiting the login
// answer, 100 and more once logged in. Empty or unreadable text counts as 0.
inline qint32 linkCounter(const TcpSocket &socket)
{
    bool ok = false;
    const qint32 value = socket.tag().trimmed().toInt(&ok);
    return ok ? value : 0;
}

inline void setLinkCounter(TcpSocket &socket, qint32 value)
{
    socket.setTag(QString::number(value));
}

inline constexpr qint32 kLoggedIn = 100;

} // namespace wavepost
