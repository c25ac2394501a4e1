#include "server/modem_flow_control.h"

#include "core/guard.h"

namespace wavepost {

namespace {

// Server frames wait in the serial queue for at most this much line time before reading pauses.
constexpr qint64 kQueueLineMs = 2000;
constexpr qint64 kMinHighWater = 1024;
// How often a paused reading looks whether the modem has drained.
constexpr int kResumePollMs = 50;
// A modem that takes nothing for this long is given up on until it drains: frames are dropped whole.
constexpr qint64 kStallMs = 10000;

} // namespace

ModemFlowControl::ModemFlowControl(SerialPort &port, LinkView &view, std::function<void()> resume)
    : m_port(port)
    , m_view(view)
    , m_stallMs(kStallMs)
    , m_drops([this](const QString &line) { logLine(line); },
              QStringLiteral("<WARNING> Dropped %1 frame(s) from Nexora: the modem is not taking data"))
{
    m_resumeTimer.setSingleShot(true);
    m_resumeTimer.setInterval(kResumePollMs);
    QObject::connect(&m_resumeTimer, &QTimer::timeout, std::move(resume));
    // Reading that waits for the modem goes on at the next turn after the modem took bytes; the timer
    // above is the fallback, and it also notices a modem that takes nothing.
    m_port.setOnBytesWritten([this] {
        if (m_resumeTimer.isActive())
            m_resumeTimer.start(0);
    });
}

ModemFlowControl::~ModemFlowControl()
{
    m_port.setOnBytesWritten({});
}

qint64 ModemFlowControl::highWater()
{
    // Worked out again only when the line settings change.
    QString settings;
    attempt([&] { settings = m_port.settings(); });
    if (m_highWater > 0 && settings == m_highWaterSettings)
        return m_highWater;
    m_highWaterSettings = settings;
    // The serial queue holds at most kQueueLineMs of line time (10 bits a byte), so that a frame behind
    // it, the server's keep-alive among them, is read long before the silence time-out.
    const qint64 baud = settings.section(QLatin1Char(','), 0, 0).trimmed().toLongLong();
    return qMax(kMinHighWater, baud / 10 * kQueueLineMs / 1000);
}

qint64 ModemFlowControl::room()
{
    m_highWater = highWater();
    bool open = false;
    qint64 queued = 0;
    attempt([&] {
        open = m_port.portOpen();
        if (open)
            queued = m_port.bytesToWrite();
    });
    const qint64 high = m_highWater;
    if (!open || queued < high) {
        // A closed port drops each frame with its own line; an open one takes what fits.
        m_heldSince.invalidate();
        m_modemStalled = false;
        return open ? high - queued : -1;
    }
    if (!m_heldSince.isValid() || queued < m_heldQueued) {
        // Held back afresh, or the modem took something since: the wait for it starts again.
        m_heldSince.start();
        m_heldQueued = queued;
    }
    if (m_heldSince.elapsed() < m_stallMs) {
        // What the server sent waits in the socket, and TCP holds the server back until the queue drains.
        m_resumeTimer.start(kResumePollMs);
        return 0;
    }
    // The modem takes nothing at all: the server link must not stall on it. Frames are read on and dropped
    // whole until it drains.
    m_modemStalled = true;
    return -1;
}

bool ModemFlowControl::modemTakesFrame()
{
    if (!m_modemStalled)
        return true;
    qint64 queued = 0;
    attempt([&] { queued = m_port.bytesToWrite(); });
    if (queued < m_highWater)
        return true;
    m_drops.count();
    return false;
}

void ModemFlowControl::hold()
{
    m_holding = !attempt([&] { m_port.holdOutput(); });
}

void ModemFlowControl::release(const LogFn &log, const QString &label)
{
    if (!m_holding)
        return;
    m_holding = false;
    guard(log, label, [&] { m_port.releaseOutput(); });
    // Then the lines of the frames just written, in their order.
    QStringList lines;
    lines.swap(m_heldLines);
    for (const QString &line : std::as_const(lines))
        m_view.addLogLine(line);
}

void ModemFlowControl::logLine(const QString &line)
{
    // While the frames of a read are held for the modem, their lines wait too: the modem gets its bytes
    // before the log does its work. They are written in the same handler, in order.
    if (m_holding)
        m_heldLines.append(line);
    else
        m_view.addLogLine(line);
}

} // namespace wavepost
