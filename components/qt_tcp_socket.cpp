#include "components/qt_tcp_socket.h"

#include <QSignalBlocker>

#include <limits>

namespace wavepost {

QtTcpSocket::QtTcpSocket()
{
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setInterval(kDefaultConnectTimeoutMs);
    QObject::connect(&m_connectTimer, &QTimer::timeout, &m_socket, [this]() { onConnectTimeout(); });
    QObject::connect(&m_socket, &QAbstractSocket::stateChanged, &m_socket,
                     [this](QAbstractSocket::SocketState s) { onStateChanged(s); });
    QObject::connect(&m_socket, &QAbstractSocket::connected, &m_socket, [this]() { onConnected(); });
    QObject::connect(&m_socket, &QIODevice::readyRead, &m_socket, [this]() { onReadyRead(); });
    QObject::connect(&m_socket, &QAbstractSocket::errorOccurred, &m_socket,
                     [this](QAbstractSocket::SocketError e) { onError(e); });
    QObject::connect(&m_socket, &QAbstractSocket::disconnected, &m_socket, [this]() { onDisconnected(); });
}

QtTcpSocket::~QtTcpSocket()
{
    QObject::disconnect(&m_socket, nullptr, nullptr, nullptr);
    QObject::disconnect(&m_connectTimer, nullptr, nullptr, nullptr);
    m_socket.abort();
}

qint16 QtTcpSocket::errorNumber(QAbstractSocket::SocketError error, bool wasConnected)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return kConnectionRefused;
    case QAbstractSocket::HostNotFoundError:
        return kHostNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return 10060;
    case QAbstractSocket::NetworkError:
        return 10051;
    case QAbstractSocket::SocketAccessError:
        return 10013;
    case QAbstractSocket::SocketResourceError:
        return 10055;
    case QAbstractSocket::AddressInUseError:
        return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return 10045;
    case QAbstractSocket::TemporaryError:
        return kWouldBlock;
    default:
        return wasConnected ? 10054 : 10053;
    }
}

template <typename Fn>
void QtTcpSocket::post(Fn fn)
{
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        &m_socket,
        [this, generation, fn = std::move(fn)]() {
            if (generation == m_generation)
                fn();
        },
        Qt::QueuedConnection);
}

void QtTcpSocket::Connect()
{
    if (m_remoteHost.trimmed().isEmpty())
        throw ComponentError(QStringLiteral("Invalid argument: no remote host"));
    if (m_remotePort < 1 || m_remotePort > 65535)
        throw ComponentError(QStringLiteral("Invalid argument: remote port %1 is outside 1..65535")
                                 .arg(m_remotePort));
    if (m_state != Closed)
        throw ComponentError(QStringLiteral("Invalid operation at current state"));

    ++m_generation;
    m_dataArrivalPosted = false;
    abortQuietly();
    // Set before connecting as well as once connected: small frames must leave at once.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_state = Connecting;
    m_connectTimer.start();
    m_socket.connectToHost(m_remoteHost.trimmed(), quint16(m_remotePort));
    // connectToHost may already have moved on (to host lookup, or straight to an error).
    if (m_socket.state() == QAbstractSocket::HostLookupState && m_state == Connecting)
        m_state = ResolvingHost;
}

void QtTcpSocket::Close()
{
    ++m_generation;
    m_dataArrivalPosted = false;
    m_connectTimer.stop();
    // What was sent before the close still goes out.
    if (m_state == Connected)
        m_socket.flush();
    abortQuietly();
    m_state = Closed;
}

void QtTcpSocket::abortQuietly()
{
    // No event comes from a Close the program asked for.
    const QSignalBlocker blocker(&m_socket);
    m_socket.abort();
}

void QtTcpSocket::SendData(const QByteArray &bytes)
{
    if (m_state != Connected)
        throw ComponentError(
            QStringLiteral("Wrong protocol or connection state for the requested transaction or request"));
    if (bytes.isEmpty())
        return;
    if (m_socket.write(bytes) != bytes.size())
        throw ComponentError(m_socket.errorString());
    // The bytes leave at the next turn of the event loop, together with everything else sent in this
    // one: one system call for a whole tick's frames rather than one per frame.
}

QByteArray QtTcpSocket::GetData()
{
    return m_socket.readAll();
}

void QtTcpSocket::onStateChanged(QAbstractSocket::SocketState state)
{
    if (m_state != ResolvingHost && m_state != Connecting)
        return;
    if (state == QAbstractSocket::HostLookupState)
        m_state = ResolvingHost;
    else if (state == QAbstractSocket::ConnectingState)
        m_state = Connecting;
}

void QtTcpSocket::onConnected()
{
    m_connectTimer.stop();
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_state = Connected;
    post([this]() {
        if (auto handler = events().onConnect)
            handler();
    });
}

void QtTcpSocket::onReadyRead()
{
    // One pending DataArrival at a time: it reports every byte waiting when it is delivered.
    if (m_dataArrivalPosted)
        return;
    m_dataArrivalPosted = true;
    post([this]() {
        m_dataArrivalPosted = false;
        const qint64 waiting = m_socket.bytesAvailable();
        if (waiting <= 0)
            return;
        if (auto handler = events().onDataArrival)
            handler(qint32(qMin<qint64>(waiting, std::numeric_limits<qint32>::max())));
    });
}

void QtTcpSocket::onError(QAbstractSocket::SocketError error)
{
    if (m_state == Closed || m_state == Closing || m_state == Error)
        return;
    m_connectTimer.stop();
    if (error == QAbstractSocket::RemoteHostClosedError && m_state == Connected) {
        onDisconnected();
        return;
    }
    const qint16 number = errorNumber(error, m_state == Connected);
    const QString description = m_socket.errorString();
    m_state = Error;
    post([this, number, description]() {
        if (auto handler = events().onError)
            handler(number, description);
    });
}

void QtTcpSocket::onDisconnected()
{
    // A peer close: only a standing connection can be closed by the peer.
    if (m_state != Connected)
        return;
    m_state = Closing;
    post([this]() {
        if (auto handler = events().onClose)
            handler();
    });
}

void QtTcpSocket::onConnectTimeout()
{
    if (m_state != ResolvingHost && m_state != Connecting)
        return;
    abortQuietly();
    m_state = Error;
    post([this]() {
        if (auto handler = events().onError)
            handler(10060, QStringLiteral("Connection timed out"));
    });
}

} // namespace wavepost
