#pragma once

#include "event_printer.h"
#include "frame_pacer.h"
#include "radio/frame_codec.h"

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>
#include <optional>

namespace wavepost::sim {

// The simulated Nexora server: one client at a time, login answers, keep-alive counting, radio data out.
class SimServer : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QHostAddress address = QHostAddress::LocalHost;
        quint16 port = 3607;
        std::optional<QByteArray> password;  // unset: every password is taken as given
        QByteArray answer = "OK";            // empty: no answer at all
        FramePacer::Plan plan;               // no addresses: nothing is sent
        qint64 dropAfter = 0;                // 0: never
        bool rawHex = false;
        bool keepaliveReply = true;
        bool sendAtConnect = false;          // send data without waiting for a login
    };

    // Data frames are not queued beyond this many unsent bytes; later ones are dropped and reported.
    static constexpr qint64 kMaxUnsent = 1024 * 1024;

    SimServer(const Options &options, EventPrinter &printer, QObject *parent = nullptr);
    ~SimServer() override;

    // Listens and prints the "listening" line. Throws std::runtime_error when the port cannot be taken.
    void start();
    void printSummary() const;

private:
    void acceptConnections();
    void readClient();
    void handleFrame(const FrameDecoder &decoder);
    void handleLogin(const QByteArray &payload);
    void handleKeepalive(char letter);
    // Forgets the current client after printing why and closes its connection, gently (pending data goes
    // out first) or at once.
    void dropClient(const QString &reason, bool gently = false);
    // False when there is no client or its unsent data passed kMaxUnsent.
    bool writeFrame(const QByteArray &frame);
    void sendData(const QByteArray &payload);

    Options m_options;
    EventPrinter &m_printer;
    QTcpServer m_server;
    FramePacer m_pacer;
    QPointer<QTcpSocket> m_client;
    QString m_peer;
    std::unique_ptr<FrameDecoder> m_decoder;
    bool m_loginSeen = false;
    bool m_loggedIn = false;
    qint64 m_framesThisConnection = 0;

    qint64 m_connections = 0;
    qint64 m_logins = 0;
    qint64 m_keepalives = 0;
    qint64 m_radioFrames = 0;
    qint64 m_badCrc = 0;
    qint64 m_short = 0;
    qint64 m_oversized = 0;
    qint64 m_txFrames = 0;
    qint64 m_txDropped = 0;
};

} // namespace wavepost::sim
