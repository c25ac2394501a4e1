#pragma once

#include "components/serial_port.h"
#include "core/drop_report.h"
#include "core/link_view.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace wavepost {

// Keeps the server's frames from running ahead of the modem. The serial queue may hold about two seconds of
// line time; past that the server link stops reading and TCP holds the server back, and `resume` is called
// once the modem has taken bytes (or a short poll later). A modem that takes nothing for a long while (its
// flow control held off) is given up on until it drains: its frames are then dropped whole and counted.
//
// It also holds the serial output of one read from the socket, so that the frames of the read go to the
// modem with one write, and their log lines wait until then.
class ModemFlowControl
{
public:
    ModemFlowControl(SerialPort &port, LinkView &view, std::function<void()> resume);
    ~ModemFlowControl();

    ModemFlowControl(const ModemFlowControl &) = delete;
    ModemFlowControl &operator=(const ModemFlowControl &) = delete;

    // Bytes that may be read from the server now: 0 while the modem is behind (`resume` follows), -1 for
    // all. Works out the bound again when the line settings have changed.
    qint64 room();

    // While a frame may go to a stalled modem: false (and the drop counted) while its queue is still full.
    bool modemTakesFrame();

    // Collects the serial output of one read from the socket; release() hands it to the device.
    void hold();
    // Writes what was held, then the log lines that waited for it, in their order. A failing write is
    // reported to `log` under `label`.
    void release(const LogFn &log, const QString &label);
    // A line of the read being held: written now, or after the held frames have gone to the modem.
    void logLine(const QString &line);

    // How long a modem may take nothing before frames for it are dropped (kept short by tests).
    void setStallMs(qint64 ms) { m_stallMs = ms; }

private:
    qint64 highWater();

    SerialPort &m_port;
    LinkView &m_view;
    // Reading from the server pauses while the modem is behind; this looks again.
    QTimer m_resumeTimer;
    bool m_holding = false;
    QStringList m_heldLines;
    QElapsedTimer m_heldSince;
    qint64 m_heldQueued = 0;
    // The serial queue's bound and the line settings it was worked out from.
    qint64 m_highWater = 0;
    QString m_highWaterSettings;
    bool m_modemStalled = false;
    qint64 m_stallMs;
    DropReport m_drops;
};

} // namespace wavepost
