#pragma once

// The frames the end-to-end tests send: built by the reference codec in tests/support, around radio
// payloads and a login.
#include "support/reference_frames.h"

#include <QByteArray>

#include <cstdint>

namespace wavepost::e2e {

using reference::badCrcFrame;
using reference::frame;
using reference::kKeepAliveA;
using reference::kKeepAliveB;
using reference::kOk;
using reference::splitFrames;

inline QByteArray loginFrame(const QByteArray &password)
{
    return frame(QByteArrayLiteral("S2602:") + password);
}

// A radio payload: the 24-bit sender address a.b.c, then `body`.
inline QByteArray radioPayload(std::uint8_t a, std::uint8_t b, std::uint8_t c, const QByteArray &body)
{
    QByteArray out;
    out.append(char(a)).append(char(b)).append(char(c));
    return out + body;
}

// A body that brings END and ESC values into the payload, so escaping is on the path.
inline QByteArray escapingBody(int tag)
{
    QByteArray body;
    body.append(char(tag)).append('\xC0').append('\x01').append('\xDB').append("radio");
    return body;
}

} // namespace wavepost::e2e
