#pragma once

#include "radio/frame_codec.h"

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <functional>

namespace wavepost::bench {

// The Nexora server's side of the relay benchmark and the soak: listens on 127.0.0.1, takes one client
// at a time, answers a login with "OK" and a keep-alive with "A", and hands every other good frame to
// onData. For the soak it can also drop its client and stop listening for a while, so that the relay
// has to notice and log in again on its own.
class ServerEnd : public QObject
{
public:
    explicit ServerEnd(QObject *parent = nullptr);

    // Listens on 127.0.0.1 on a free port, which later restores reuse.
    bool listen();
    quint16 port() const { return m_port; }

    // Aborts the client and closes the listening socket: connections are refused until restore().
    void drop();
    bool restore();

    bool connected() const;
    // A client is connected and has logged in on this connection.
    bool loggedIn() const { return connected() && m_clientLoggedIn; }
    // Logins seen so far (the relay under test, not socat, logs in).
    int logins() const { return m_logins; }
    std::int64_t lastLoginNs() const { return m_lastLoginNs; }
    int keepalives() const { return m_keepalives; }
    int badFrames() const { return m_badFrames; }

    // Writes the bytes to the connected client, if there is one.
    void send(const QByteArray &bytes);
    qint64 pendingBytes() const;

    // A good data frame's payload (CRC bytes removed) and the moment its bytes were read.
    std::function<void(const QByteArray &payload, std::int64_t receivedNs)> onData;

private:
    void takeClient();
    void readClient();
    void forgetClient();
    void acceptFrame(const FrameDecoder &decoder);

    QTcpServer m_server;
    quint16 m_port = 0;
    QTcpSocket *m_client = nullptr;
    bool m_clientLoggedIn = false;
    FrameDecoder m_decoder;
    std::int64_t m_readNs = 0;
    int m_logins = 0;
    std::int64_t m_lastLoginNs = 0;
    int m_keepalives = 0;
    int m_badFrames = 0;
};

} // namespace wavepost::bench
