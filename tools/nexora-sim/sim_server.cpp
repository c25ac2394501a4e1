/*
 * Plays the server side of the relay's protocol over TCP for one client at a time, printing a line
 * for what happens. Received bytes go one by one into a frame decoder, whose callback sorts each
 * finished frame into login, keep-alive, radio data or fault. Outgoing data takes another path:
 * the pacer signals when a payload is due, and it is encoded and written to the current client, or
 * counted as dropped. An accepted login, or the connection itself if so configured, starts the
 * pacer, and losing the client pauses it. Login state and the frame count belong to one
 * connection, while the summary counters run on across all of them.
 */
#include "sim_server.h"

#include "frame_report.h"

#include <stdexcept>

namespace wavepost::sim {

namespace {
bool acceptsLogin(const QByteArray &answer)
{
    // The answers that open the session: with these the pacer starts and keep-alives get replies.
    // After CNTD or BADPASS the client stays connected but not logged in.
    return answer == "OK" || answer == "UPDATE" || answer == "INACTIVE";
}

// "S" + version digits + ":" + password. Only until a connection has logged in once: later frames of
// that shape are radio data.
bool isLogin(const QByteArray &payload)
{
    // A colon index of 2 to 10 leaves room for 1 to 9 digits: in "S12:pw" it is 3. A missing colon
    // gives -1 and fails the same test. The first colon counts, so the password may contain more
    // of them.
    const qsizetype colon = payload.indexOf(':');
    if (!payload.startsWith('S') || colon < 2 || colon > 10)
        return false;
    for (qsizetype i = 1; i < colon; ++i) {
        if (payload[i] < '0' || payload[i] > '9')
            return false;
    }
    return true;
}
} // namespace

SimServer::SimServer(const Options &options, EventPrinter &printer, QObject *parent)
    : QObject(parent), m_options(options), m_printer(printer), m_pacer(options.plan)
{
    connect(&m_server, &QTcpServer::newConnection, this, &SimServer::acceptConnections);
    connect(&m_pacer, &FramePacer::frameDue, this, &SimServer::sendData);
    connect(&m_pacer, &FramePacer::allSent, this,
            [this](qint64 count) { m_printer.event(QStringLiteral("tx-done %1 frames").arg(count)); });
}

SimServer::~SimServer()
{
    if (m_client)
        m_client->abort();
}

void SimServer::start()
{
    if (!m_server.listen(m_options.address, m_options.port))
        throw std::runtime_error(QStringLiteral("cannot listen on %1:%2: %3")
                                     .arg(m_options.address.toString())
                                     .arg(m_options.port)
                                     .arg(m_server.errorString())
                                     .toStdString());
    // One client at a time: a newcomer replaces the current one, so no queue of waiting sockets is needed.
    m_server.setMaxPendingConnections(1);
    // Asks the socket for its port instead of printing the configured one, because port 0 lets the
    // system choose and this line is how the choice becomes known.
    m_printer.event(
        QStringLiteral("listening %1:%2").arg(m_server.serverAddress().toString()).arg(m_server.serverPort()));
}

void SimServer::printSummary() const
{
    // The arguments fill the markers in order, so a counter and its label have to move together.
    // rx leaves out logins and keep-alives, and tx counts data frames, not answers.
    m_printer.event(QStringLiteral("summary connections %1 logins %2 keepalives %3 rx %4 bad-crc %5 short %6 "
                                   "oversized %7 tx %8 tx-dropped %9")
                        .arg(m_connections)
                        .arg(m_logins)
                        .arg(m_keepalives)
                        .arg(m_radioFrames)
                        .arg(m_badCrc)
                        .arg(m_short)
                        .arg(m_oversized)
                        .arg(m_txFrames)
                        .arg(m_txDropped));
}

void SimServer::acceptConnections()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Must come before m_peer is overwritten, since the disconnect line still names the old
        // client.
        if (m_client)
            dropClient(QStringLiteral("replaced"));
        ++m_connections;
        m_client = socket;
        m_peer = QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        // A connection starts clean: nothing left over from the last one is completed by this one's bytes.
        m_decoder = std::make_unique<FrameDecoder>([this](const FrameDecoder &d) { handleFrame(d); });
        m_loginSeen = false;
        m_loggedIn = false;
        m_framesThisConnection = 0;
        connect(socket, &QTcpSocket::readyRead, this, &SimServer::readClient);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket == m_client)
                dropClient(QStringLiteral("closed-by-peer"));
        });
        connect(socket, &QTcpSocket::errorOccurred, this, [this, socket](QAbstractSocket::SocketError error) {
            // A close by the peer is reported by the disconnected signal that follows.
            if (socket == m_client && error != QAbstractSocket::RemoteHostClosedError)
                dropClient(QStringLiteral("error ") + socket->errorString());
        });
        // Printed ahead of starting the pacer and reading, so the connect line comes before any
        // tx, login or rx line of this client.
        m_printer.event(QStringLiteral("connect ") + m_peer);
        if (m_options.sendAtConnect)
            m_pacer.start();
        // Bytes may have arrived before readyRead was connected, and no further signal is certain
        // to announce them, so they are fetched here.
        readClient();
    }
}

void SimServer::readClient()
{
    // Kept as a plain pointer to compare with after each byte. A read may end in the middle of a
    // frame; the decoder holds the part until the next one.
    QTcpSocket *socket = m_client;
    if (!socket)
        return;
    const QByteArray bytes = socket->readAll();
    for (const char byte : bytes) {
        m_decoder->step(quint8(byte));
        // A frame handler may have dropped this client (drop-after); the rest of its bytes are not ours.
        if (m_client != socket)
            return;
    }
}

void SimServer::handleFrame(const FrameDecoder &decoder)
{
    const FrameReport report = FrameReport::inspect(decoder, true);
    if (report.kind() == FrameReport::Kind::Empty)
        return;
    // Faulty frames count too, as do logins and keep-alives; empty ones have already left.
    ++m_framesThisConnection;

    switch (report.kind()) {
    case FrameReport::Kind::Good: {
        const QByteArray &payload = report.payload();
        // Once a login was seen, a frame of that shape falls through to radio data, whatever the
        // answer to the first one was.
        if (!m_loginSeen && isLogin(payload))
            handleLogin(payload);
        else if (payload == "A" || payload == "B")
            handleKeepalive(payload[0]);
        else {
            ++m_radioFrames;
            m_printer.frame(FrameReport::radioLine(QStringLiteral("rx"), report.raw(), payload, m_options.rawHex));
        }
        break;
    }
    case FrameReport::Kind::BadCrc:
        ++m_badCrc;
        m_printer.event(report.faultLine());
        break;
    case FrameReport::Kind::Short:
        ++m_short;
        m_printer.event(report.faultLine());
        break;
    case FrameReport::Kind::Oversized:
        ++m_oversized;
        m_printer.event(report.faultLine());
        break;
    case FrameReport::Kind::Empty:
        break;
    }

    // Checked after the frame has been handled, so its answer is already written. With a limit of
    // 1, a login gets its "OK" and the gentle close lets that out before the connection ends.
    if (m_client && m_options.dropAfter > 0 && m_framesThisConnection >= m_options.dropAfter)
        dropClient(QStringLiteral("drop-after"), true);
}

void SimServer::handleLogin(const QByteArray &payload)
{
    m_loginSeen = true;
    ++m_logins;
    // isLogin() has made sure there is a colon. For "S12:pw" it is at 3, so the version is the 2
    // characters from 1 and the password starts at 4.
    const qsizetype colon = payload.indexOf(':');
    const QByteArray version = payload.mid(1, colon - 1);
    const QByteArray password = payload.mid(colon + 1);

    // The password itself is never printed: only whether it matched.
    QString check = QStringLiteral("unchecked");
    QByteArray answer = m_options.answer;
    if (m_options.password) {
        const bool good = password == *m_options.password;
        check = good ? QStringLiteral("ok") : QStringLiteral("wrong");
        // A wrong password overrides any configured word, but not silence: with no answer
        // configured, none is sent here either.
        if (!good && !answer.isEmpty())
            answer = "BADPASS";
    }
    m_printer.event(QStringLiteral("login %1 password %2 answer %3")
                        .arg(QString::fromLatin1(version), check,
                             answer.isEmpty() ? QStringLiteral("none") : QString::fromLatin1(answer)));
    if (answer.isEmpty())
        return;
    // Written before the pacer starts, so the answer goes ahead of the data frames that the login
    // sets off.
    writeFrame(encodeFrame(answer));
    if (acceptsLogin(answer)) {
        m_loggedIn = true;
        m_pacer.start();
    }
}

void SimServer::handleKeepalive(char letter)
{
    ++m_keepalives;
    // Keep-alives before an accepted login are counted and printed but get no reply.
    const bool reply = m_loggedIn && m_options.keepaliveReply;
    m_printer.frame(QStringLiteral("keepalive %1 total %2%3")
                        .arg(QLatin1Char(letter))
                        .arg(m_keepalives)
                        .arg(reply ? QStringLiteral(" replied") : QString()));
    if (reply)
        writeFrame(encodeFrame("A"));
}

void SimServer::dropClient(const QString &reason, bool gently)
{
    QTcpSocket *socket = m_client;
    if (!socket)
        return;
    // Cleared first, so that signals raised while the socket closes no longer match the current
    // client and cannot report a second disconnect.
    m_client = nullptr;
    m_pacer.pause();
    m_printer.event(QStringLiteral("disconnect %1 %2").arg(m_peer, reason));
    socket->disconnect(this);
    // Only a drop on purpose lets the last answers go out first; a replaced client that stopped reading
    // must not keep its unsent data alive.
    if (gently && socket->state() != QAbstractSocket::UnconnectedState) {
        // Connected before the close is asked for, as that may finish at once. A socket already
        // unconnected would not emit the signal and would never be deleted, hence the state test
        // above.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
    } else {
        socket->abort();
        // Deletion waits for the event loop because this can run inside one of the socket's own
        // signals or in readClient()'s loop.
        socket->deleteLater();
    }
}

bool SimServer::writeFrame(const QByteArray &frame)
{
    // The backlog is tested before the new frame is added: at exactly 1,048,576 waiting bytes one
    // more is still taken, and the next is refused until the client reads.
    if (!m_client || m_client->bytesToWrite() > kMaxUnsent)
        return false;
    return m_client->write(frame) == frame.size();
}

void SimServer::sendData(const QByteArray &payload)
{
    const QByteArray frame = encodeFrame(payload);
    // A refused frame is not kept for later; it is counted and printed under its own name, so tx
    // plus tx-dropped is the number of payloads the pacer handed over.
    if (!writeFrame(frame)) {
        ++m_txDropped;
        m_printer.frame(FrameReport::radioLine(QStringLiteral("tx-dropped"), frame, payload, m_options.rawHex));
        return;
    }
    ++m_txFrames;
    m_printer.frame(FrameReport::radioLine(QStringLiteral("tx"), frame, payload, m_options.rawHex));
}

} // namespace wavepost::sim
