#pragma once

#include "radio/frame_codec.h"
#include "tools/pty/pseudo_terminal.h"

#include <QObject>
#include <QSocketNotifier>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace wavepost::bench {

// The radio modem's side of the relay benchmark: a pseudo-terminal whose slave is linked where the relay
// expects its serial port; the benchmark reads and writes the master side.
class ModemEnd : public QObject
{
public:
    explicit ModemEnd(QObject *parent = nullptr);
    ~ModemEnd() override;

    // Opens the terminal (raw) and points linkPath at its slave, replacing an older link.
    bool open(const QString &linkPath);

    // Queues the bytes and writes as much as the terminal takes now; the rest follows as it drains.
    void send(const QByteArray &bytes);
    qint64 pendingBytes() const { return m_out.size() - m_outDone; }
    int badFrames() const { return m_badFrames; }

    // A good data frame's payload (CRC bytes removed) and the moment its bytes were read.
    std::function<void(const QByteArray &payload, std::int64_t receivedNs)> onData;

private:
    void readMaster();
    void writeMaster();
    void acceptFrame(const FrameDecoder &decoder);

    // Declared before the notifiers that watch it, so that it outlives them. Its slave stays open in here,
    // so the master never reads a hang-up while the relay restarts.
    pty::PseudoTerminal m_pty;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QByteArray m_out;
    qsizetype m_outDone = 0;
    FrameDecoder m_decoder;
    std::int64_t m_readNs = 0;
    int m_badFrames = 0;
};

} // namespace wavepost::bench
