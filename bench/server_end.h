#pragma once

#include "radio/frame_codec.h"

#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <functional>

namespace wavepost::bench {

// The Nexora server's side of the relay benchmark: listens on 127.0.0.1, takes one client at a time,
// answers a login with "OK" and a keep-alive with "A", and hands every other good frame to onData.
class ServerEnd : public QObject
{
public:
    explicit ServerEnd(QObject *parent = nullptr);

    bool listen();
    quint16 port() const { return m_server.serverPort(); }

    bool connected() const;
    // Logins seen since the last resetLogin (the relay under test, not socat, logs in).
    int logins() const { return m_logins; }
    std::int64_t lastLoginNs() const { return m_lastLoginNs; }
    int keepalives() const { return m_keepalives; }
    int badFrames() const { return m_badFrames; }

    void send(const QByteArray &bytes);
    qint64 pendingBytes() const;

    // A good data frame's payload (CRC bytes removed) and the moment its bytes were read.
    std::function<void(const QByteArray &payload, std::int64_t receivedNs)> onData;

private:
    void takeClient();
    void readClient();
    void acceptFrame(const FrameDecoder &decoder);

    QTcpServer m_server;
    QTcpSocket *m_client = nullptr;
    FrameDecoder m_decoder;
    std::int64_t m_readNs = 0;
    int m_logins = 0;
    std::int64_t m_lastLoginNs = 0;
    int m_keepalives = 0;
    int m_badFrames = 0;
};

} // namespace wavepost::bench
