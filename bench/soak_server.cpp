/*
 * Runs a loopback TCP server that serves one client at a time and can be dropped and brought back
 * on the same port. Bytes read from the socket are stamped with the time and fed to the frame
 * decoder, which calls back into acceptFrame(). Logins and keepalives are answered there, and
 * other valid payloads go to onData. listen() must succeed before restore() has a port to reuse.
 */
#include "bench/soak_server.h"

#include "bench/bench_frames.h"

namespace wavepost::bench {

SoakServer::SoakServer(QObject *parent)
    : QObject(parent)
    , m_decoder([this](const FrameDecoder &d) { acceptFrame(d); })
{
    connect(&m_server, &QTcpServer::newConnection, this, [this] { takeClient(); });
}

bool SoakServer::listen()
{
    // Port 0 lets the system pick a free port, kept in m_port for restore().
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        return false;
    m_port = m_server.serverPort();
    return true;
}

bool SoakServer::restore()
{
    return m_server.isListening() || m_server.listen(QHostAddress::LocalHost, m_port);
}

void SoakServer::drop()
{
    m_server.close();
    forgetClient();
}

bool SoakServer::loggedIn() const
{
    return m_client && m_clientLoggedIn && m_client->state() == QAbstractSocket::ConnectedState;
}

void SoakServer::forgetClient()
{
    if (!m_client)
        return;
    // Disconnect first: abort() can emit disconnected, which would re-enter this method.
    // deleteLater() is needed because that signal may be what called us.
    m_client->disconnect(this);
    m_client->abort();
    m_client->deleteLater();
    m_client = nullptr;
    m_clientLoggedIn = false;
    // A frame cut off by the drop must not run into the next connection's first one.
    m_decoder = FrameDecoder([this](const FrameDecoder &d) { acceptFrame(d); });
    if (onClientGone)
        onClientGone();
}

void SoakServer::takeClient()
{
    while (QTcpSocket *next = m_server.nextPendingConnection()) {
        // A newcomer replaces the current client, as the real server does.
        forgetClient();
        m_client = next;
        m_client->setParent(this);
        m_client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(m_client, &QTcpSocket::readyRead, this, [this] { readClient(); });
        connect(m_client, &QTcpSocket::disconnected, this, [this] { forgetClient(); });
    }
}

void SoakServer::readClient()
{
    if (!m_client)
        return;
    const QByteArray bytes = m_client->readAll();
    // One stamp covers all frames completed by this read.
    m_readNs = nowNs();
    m_decoder.feed(bytes);
}

void SoakServer::acceptFrame(const FrameDecoder &decoder)
{
    const QByteArray &decoded = decoder.DecodedFrame();
    if (decoded.size() < 3 || decoder.Oversized())
        return;
    if (decoder.CrcRegister() != 0) {
        ++m_badFrames;
        return;
    }
    // Strips the two CRC bytes, so the 3-byte minimum above leaves at least one payload byte.
    const QByteArray payload = decoded.first(decoded.size() - 2);
    if (payload.startsWith('S') && payload.contains(':') && payload.size() < 100) {
        ++m_logins;
        m_lastLoginNs = m_readNs;
        m_clientLoggedIn = true;
        send(FormPacket(QByteArrayLiteral("OK")));
        return;
    }
    if (payload == "A" || payload == "B") {
        ++m_keepalives;
        send(FormPacket(QByteArrayLiteral("A")));
        return;
    }
    if (onData)
        onData(payload, m_readNs);
}

bool SoakServer::send(const QByteArray &bytes)
{
    if (!m_client || m_client->state() != QAbstractSocket::ConnectedState)
        return false;
    // True means the bytes were handed to the socket, not that the peer received them.
    m_client->write(bytes);
    m_client->flush();
    return true;
}

} // namespace wavepost::bench
