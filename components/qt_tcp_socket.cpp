#include "components/qt_tcp_socket.h"

#include <QScopeGuard>
#include <QSignalBlocker>

#include <limits>

namespace wavepost {

namespace {
constexpr qint64 kReadBufferLimit = 64 * 1024;
// Bytes sent in one turn of the event loop beyond which they go to the system at once.
constexpr qint64 kHandOverBytes = 64 * 1024;
} // namespace

QtTcpSocket::QtTcpSocket()
{
    // While the program leaves received bytes waiting (the modem behind), no more than this is taken from
    // the system, so that TCP's own window holds the server back instead of memory growing here.
    m_socket.setReadBufferSize(kReadBufferLimit);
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
    QObject::connect(&m_socket, &QIODevice::bytesWritten, &m_socket, [this](qint64 bytes) { m_written += bytes; });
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
        return ConnectionRefused;
    case QAbstractSocket::HostNotFoundError:
        return HostNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return TimedOut;
    case QAbstractSocket::NetworkError:
        return NetworkUnreachable;
    case QAbstractSocket::SocketAccessError:
        return PermissionDenied;
    case QAbstractSocket::SocketResourceError:
        return NoBufferSpace;
    case QAbstractSocket::AddressInUseError:
        return AddressInUse;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return AddressNotAvailable;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return OperationNotSupported;
    case QAbstractSocket::TemporaryError:
        return WouldBlock;
    default:
        return wasConnected ? ConnectionReset : ConnectionAborted;
    }
}

template <typename Fn>
void QtTcpSocket::post(std::optional<StateNumber> state, bool ending, Fn fn)
{
    if (m_endingPosted)
        return;
    if (ending)
        m_endingPosted = true;
    const quint64 generation = m_generation;
    ++m_queued;
    QMetaObject::invokeMethod(
        &m_socket,
        [this, generation, state, fn = std::move(fn)]() {
            if (generation != m_generation)
                return;
            --m_queued;
            if (state)
                m_state = *state;
            ++m_delivering;
            const auto delivered = qScopeGuard([this] { --m_delivering; });
            fn();
        },
        Qt::QueuedConnection);
}

void QtTcpSocket::connect()
{
    if (m_remoteHost.trimmed().isEmpty())
        throw ComponentError(QStringLiteral("Invalid argument: no remote host"));
    if (m_remotePort < 1 || m_remotePort > 65535)
        throw ComponentError(QStringLiteral("Invalid argument: remote port %1 is outside 1..65535")
                                 .arg(m_remotePort));
    if (m_state != Closed)
        throw ComponentError(QStringLiteral("Invalid operation at current state"));

    abortQuietly();
    startGeneration();
    // Set before connecting as well as once connected: small frames must leave at once.
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_state = Connecting;
    m_connectTimer.start();
    m_socket.connectToHost(m_remoteHost.trimmed(), quint16(m_remotePort));
    // connectToHost may already have moved on to host lookup.
    if (m_socket.state() == QAbstractSocket::HostLookupState && m_state == Connecting)
        m_state = ResolvingHost;
}

void QtTcpSocket::close()
{
    m_connectTimer.stop();
    // What was sent before the close still goes out, as far as the system takes it now. Whatever the
    // flush runs into is this close's business, not news for the program.
    if (m_linkUp && !m_endingPosted) {
        const QSignalBlocker blocker(&m_socket);
        const qint64 waiting = m_socket.bytesToWrite();
        m_socket.flush();
        // Its report is blocked with the rest.
        m_written += waiting - m_socket.bytesToWrite();
    }
    abortQuietly();
    // Only now: anything queued up to here, the flush's own reports included, belongs to the old one.
    startGeneration();
    m_state = Closed;
}

void QtTcpSocket::startGeneration()
{
    ++m_generation;
    m_queued = 0;
    m_dataArrivalPosted = false;
    m_linkUp = false;
    m_endingPosted = false;
}

void QtTcpSocket::abortQuietly()
{
    // No event comes from a close() the program asked for.
    const QSignalBlocker blocker(&m_socket);
    m_socket.abort();
}

void QtTcpSocket::sendData(const QByteArray &bytes)
{
    if (m_state != Connected)
        throw ComponentError(
            QStringLiteral("Wrong protocol or connection state for the requested transaction or request"));
    if (bytes.isEmpty())
        return;
    m_handed += bytes.size();
    // The connection has ended and its onClose or onError event is on the way: that event is the report,
    // so the bytes are let go without a second one.
    if (m_endingPosted || m_socket.state() != QAbstractSocket::ConnectedState)
        return;
    if (m_socket.write(bytes) != bytes.size()) {
        m_handed -= bytes.size();
        throw ComponentError(m_socket.errorString());
    }
    // The bytes leave at the next turn of the event loop, together with everything else sent in this
    // one: one system call for a whole tick's frames rather than one per frame. A tick that brings more
    // than kHandOverBytes hands them to the system as it goes, so that what bytesToSend() reports is what
    // the system could not take (the server not reading), not merely what this tick has not sent yet.
    if (m_socket.bytesToWrite() >= kHandOverBytes)
        m_socket.flush();
}

qint64 QtTcpSocket::bytesToSend() const
{
    return m_socket.bytesToWrite();
}

qint64 QtTcpSocket::bytesDiscarded() const
{
    return m_handed - m_written - m_socket.bytesToWrite();
}

QByteArray QtTcpSocket::getData(qint64 maxBytes)
{
    // A connection that never stood, or one already closed, has nothing to read (and Qt would warn).
    if (!m_socket.isReadable())
        return {};
    if (maxBytes < 0)
        return m_socket.readAll();
    return m_socket.read(maxBytes);
}

void QtTcpSocket::onStateChanged(QAbstractSocket::SocketState state)
{
    if (m_state != ResolvingHost && m_state != Connecting)
        return;
    if (m_linkUp || m_endingPosted)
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
    m_linkUp = true;
    post(Connected, false, [this]() {
        if (auto handler = events().onConnect)
            handler();
    });
}

void QtTcpSocket::onReadyRead()
{
    // One pending DataArrival at a time: it reports every byte waiting when it is delivered.
    if (m_dataArrivalPosted || m_endingPosted)
        return;
    // Nothing of this connection waits in the queue, so nothing that happened before these bytes is
    // still untold: they go to the handler now rather than one turn of the event loop later. Inside a
    // handler of ours (a modal box's loop) they wait in the queue as before, to be read by that handler.
    if (m_queued == 0 && m_delivering == 0 && m_state == Connected) {
        ++m_delivering;
        const auto delivered = qScopeGuard([this] { --m_delivering; });
        deliverDataArrival();
        return;
    }
    m_dataArrivalPosted = true;
    post(std::nullopt, false, [this]() {
        m_dataArrivalPosted = false;
        deliverDataArrival();
    });
}

void QtTcpSocket::deliverDataArrival()
{
    const qint64 waiting = m_socket.bytesAvailable();
    if (waiting <= 0)
        return;
    if (auto handler = events().onDataArrival)
        handler(qint32(qMin<qint64>(waiting, std::numeric_limits<qint32>::max())));
}

void QtTcpSocket::onError(QAbstractSocket::SocketError error)
{
    if (m_state == Closed || m_endingPosted)
        return;
    const qint16 number = errorNumber(error, m_linkUp);
    const QString description = m_socket.errorString();
    if (number == WouldBlock) {
        // Nothing has ended: the event is passed on and the state stays as it is.
        post(std::nullopt, false, [this, number, description]() {
            if (auto handler = events().onError)
                handler(number, description);
        });
        return;
    }
    m_connectTimer.stop();
    if (error == QAbstractSocket::RemoteHostClosedError && m_linkUp) {
        onDisconnected();
        return;
    }
    post(Error, true, [this, number, description]() {
        if (auto handler = events().onError)
            handler(number, description);
    });
}

void QtTcpSocket::onDisconnected()
{
    // A peer close: only a standing connection can be closed by the peer.
    if (!m_linkUp || m_endingPosted)
        return;
    post(Closing, true, [this]() {
        if (auto handler = events().onClose)
            handler();
    });
}

void QtTcpSocket::onConnectTimeout()
{
    if (m_state != ResolvingHost && m_state != Connecting)
        return;
    if (m_linkUp || m_endingPosted)
        return;
    abortQuietly();
    post(Error, true, [this]() {
        if (auto handler = events().onError)
            handler(TimedOut, QStringLiteral("Connection timed out"));
    });
}

} // namespace wavepost
