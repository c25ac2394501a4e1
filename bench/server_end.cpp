#include "bench/server_end.h"

#include "bench/bench_frames.h"

namespace wavepost::bench {

ServerEnd::ServerEnd(QObject *parent)
    : QObject(parent)
    , m_decoder([this](const FrameDecoder &d) { acceptFrame(d); })
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] { takeClient(); });
}

bool ServerEnd::listen()
{
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return false;
    m_port = m_server.serverPort();
    return true;
}

bool ServerEnd::restore()
{
    return m_server.isListening() || m_server.listen(QHostAddress::LocalHost, m_port);
}

void ServerEnd::drop()
{
    m_server.close();
    forgetClient();
}

bool ServerEnd::connected() const
{
    return m_client && m_client->state() == QAbstractSocket::ConnectedState;
}

void ServerEnd::forgetClient()
{
    if (!m_client)
        return;
    m_client->disconnect(this);
    m_client->abort();
    m_client->deleteLater();
    m_client = nullptr;
    m_clientLoggedIn = false;
    // A frame cut off by the drop must not run into the next connection's first one.
    m_decoder = FrameDecoder([this](const FrameDecoder &d) { acceptFrame(d); });
}

void ServerEnd::takeClient()
{
    while (QTcpSocket *next = m_server.nextPendingConnection()) {
        // A newcomer replaces the current client, as the real server does.
        forgetClient();
        m_client = next;
        m_client->setParent(this);
        // The benchmark's own sends must not wait for acknowledgements.
        m_client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(m_client, &QTcpSocket::readyRead, this, [this] { readClient(); });
        connect(m_client, &QTcpSocket::disconnected, this, [this] { forgetClient(); });
    }
}

void ServerEnd::readClient()
{
    if (!m_client)
        return;
    const QByteArray bytes = m_client->readAll();
    m_readNs = nowNs();
    m_decoder.feed(bytes);
}

void ServerEnd::acceptFrame(const FrameDecoder &decoder)
{
    const QByteArray &decoded = decoder.decodedFrame();
    if (decoded.size() < 3 || decoder.isOversized())
        return;
    if (decoder.crcRegister() != 0) {
        ++m_badFrames;
        return;
    }
    const QByteArray payload = decoded.first(decoded.size() - 2);
    if (payload.startsWith('S') && payload.contains(':') && payload.size() < 100) {
        ++m_logins;
        m_lastLoginNs = m_readNs;
        m_clientLoggedIn = true;
        send(encodeFrame(QByteArrayLiteral("OK")));
        return;
    }
    if (payload == "A" || payload == "B") {
        ++m_keepalives;
        send(encodeFrame(QByteArrayLiteral("A")));
        return;
    }
    if (onData)
        onData(payload, m_readNs);
}

void ServerEnd::send(const QByteArray &bytes)
{
    if (!connected())
        return;
    m_client->write(bytes);
    // Out now, not at the next turn of this process's event loop: the send time in the payload is
    // taken just before.
    m_client->flush();
}

qint64 ServerEnd::pendingBytes() const
{
    return connected() ? m_client->bytesToWrite() : 0;
}

} // namespace wavepost::bench
