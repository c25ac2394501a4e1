#pragma once

#include "event_printer.h"
#include "frame_pacer.h"
#include "radio/frame_codec.h"
#include "tools/pty/pseudo_terminal.h"

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <memory>

namespace wavepost::sim {

// The simulated radio modem: a pseudo-terminal that sends radio frames and reports every frame written to it.
class SimModem : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString link;               // where the slave is published; empty: nowhere
        FramePacer::Plan plan;      // no addresses: nothing is sent
        bool checkCrc = false;
        bool rawHex = false;
        int startDelayMs = 0;
    };

    // Frames the program has not read yet wait here up to this size; later ones are dropped and reported.
    static constexpr qsizetype kMaxPending = 256 * 1024;

    SimModem(const Options &options, EventPrinter &printer, QObject *parent = nullptr);
    ~SimModem() override;

    // Opens the terminal, publishes the link, prints the "pty" line and schedules sending.
    // Throws std::runtime_error when the terminal or the link cannot be set up.
    void start();
    void printSummary() const;

private:
    void readMaster();
    void writePending();
    void send(const QByteArray &payload);
    void handleFrame(const FrameDecoder &decoder);

    Options m_options;
    EventPrinter &m_printer;
    pty::PseudoTerminal m_pty;
    FramePacer m_pacer;
    FrameDecoder m_decoder;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    QByteArray m_pending;
    qint64 m_txFrames = 0;
    qint64 m_txDropped = 0;
    qint64 m_rxFrames = 0;
    qint64 m_badCrc = 0;
    qint64 m_short = 0;
    qint64 m_oversized = 0;
};

} // namespace wavepost::sim
