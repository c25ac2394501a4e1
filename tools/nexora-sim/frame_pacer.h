#pragma once

#include "sim_address.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace wavepost::sim {

// Hands out radio payloads at a steady rate, cycling through the sender addresses, until a count is reached.
class FramePacer : public QObject
{
    Q_OBJECT
public:
    struct Plan
    {
        QList<SimAddress> addresses;
        double rate = 1.0;      // frames per second
        qint64 count = 0;       // 0: no end
        int payloadSize = 8;    // payload bytes before the CRC, the 3 address bytes included
    };

    static constexpr int kMinPayloadSize = 3;
    // Even fully escaped, a frame this size stays below the decoder's bound on a raw frame.
    static constexpr int kMaxPayloadSize = 30000;
    static constexpr double kMaxRate = 100000.0;

    explicit FramePacer(const Plan &plan, QObject *parent = nullptr);

    // Starts or resumes; the rate counts from this moment.
    void start();
    void pause();
    bool done() const { return m_plan.count > 0 && m_sent >= m_plan.count; }
    qint64 sent() const { return m_sent; }

    // The payload of frame number `sequence`: the address, the sequence number (32 bits, high byte first,
    // cut to fit) and a running byte pattern that also brings END and ESC values into the payload.
    static QByteArray payload(const SimAddress &address, quint32 sequence, int size);

signals:
    void frameDue(const QByteArray &payload);
    void allSent(qint64 count);

private:
    void tick();

    Plan m_plan;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_sent = 0;
    qint64 m_sentThisRun = 0;
};

} // namespace wavepost::sim
