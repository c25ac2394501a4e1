#include "radio/serial_link.h"

#include "config/settings.h"
#include "core/guard.h"
#include "core/status_panels.h"

namespace wavepost {

SerialLink::SerialLink(SerialPort &port, LinkView &view, RelayStatistics &statistics, FrameSink sink,
                       const AppSettingsRecord &settings)
    : m_port(port)
    , m_view(view)
    , m_statistics(statistics)
    , m_settings(settings)
    , m_sink(std::move(sink))
    , m_decoder([this](const FrameDecoder &decoder) { acceptFrame(decoder); })
{
    m_port.setOnLost([this]() { portLost(); });
    m_retryTimer.setSingleShot(true);
    QObject::connect(&m_retryTimer, &QTimer::timeout, [this]() { retryPort(); });
}

SerialLink::~SerialLink()
{
    m_port.setOnLost({});
}

LogFn SerialLink::log()
{
    return m_view.log();
}

void SerialLink::tryPort()
{
    const qint16 number = m_settings.comPort;
    const QString settings = m_settings.comSettings;
    const bool flowControl = m_settings.flowControl;
    m_portNumber = number;
    // This attempt starts afresh; a failure schedules the next retry itself.
    m_retryTimer.stop();
    m_retriesStopped = false;

    const auto failure = attempt([&]() {
        openPort(number, settings, flowControl);
        showOpen(number, settings);
    });
    // Reopened or not, what waited for the old opening is gone.
    settleServerFrames(ServerDrop::Restart);
    if (!failure)
        return;

    // The failure is settled before its line: an error line may open a modal box, and the links go on
    // running inside it. The component's own text is deliberately not logged here, but on a line of its
    // own after it, with the device, so that the error line stays the one it always was.
    showFailed(number);
    scheduleRetry();
    QString device;
    attempt([&]() { device = m_port.deviceDescription(); });
    const QString name = QStringLiteral("Serial Port COM") + QString::number(number);
    const QString reason = (device.isEmpty() ? name : name + QStringLiteral(" is ") + device) + QStringLiteral(": ")
                           + *failure;
    m_view.addLogLine(QStringLiteral("<ERROR> Could not open ") + name);
    // A retry inside the error's box may have opened the port meanwhile; the reason is old news then.
    if (m_portFailed)
        m_view.addLogLine(reason);
}

void SerialLink::openPort(qint16 number, const QString &settings, bool flowControl, bool sameDevice)
{
    if (m_port.portOpen())
        m_port.setPortOpen(false);
    m_port.setCommPort(number);
    m_port.setSettings(settings);
    m_port.setHandshaking(flowControl ? 2 : 0);
    if (sameDevice)
        m_port.reopenPort();
    else
        m_port.setPortOpen(true);
}

void SerialLink::showOpen(qint16 number, const QString &settings)
{
    QString text = QStringLiteral("COM ") + QString::number(number) + QStringLiteral(" (") + settings
                   + QStringLiteral(") ");
    text += m_port.handshaking() != 0 ? QStringLiteral(" (RTS/CTS)") : QStringLiteral(" (No Handshaking)");
    m_view.setPanelText(kComPanel, text);
    attempt([&]() { m_openedDevice = m_port.deviceDescription(); });
    m_portFailed = false;
    m_view.showLinkHealth();
}

void SerialLink::showFailed(qint16 number)
{
    const QString n = QString::number(number);
    if (!m_portFailed)
        ++m_statistics.portOutages;
    m_portFailed = true;
    m_view.setPanelText(kComPanel, QStringLiteral("COM") + n + QStringLiteral(" Error! "));
    m_view.showLinkHealth();
}

void SerialLink::scheduleRetry()
{
    if (m_retriesStopped)
        return;
    const qint32 seconds = m_settings.comRetrySeconds;
    if (seconds <= 0)
        return;
    m_retryTimer.start(int(qMin<qint64>(seconds, 86400) * 1000));
}

void SerialLink::retryIntervalChanged()
{
    // A retry already waiting follows the new interval from now: a shorter one must not wait out the old
    // one, and 0 ends the retries.
    if (!m_retryTimer.isActive())
        return;
    m_retryTimer.stop();
    scheduleRetry();
}

void SerialLink::retryPort()
{
    m_retryTimer.stop();
    if (!m_portFailed)
        return;
    const qint16 number = m_settings.comPort;
    const QString settings = m_settings.comSettings;
    const bool flowControl = m_settings.flowControl;
    m_portNumber = number;

    if (attempt([&]() { openPort(number, settings, flowControl, true); })) {
        // Still out: the outage was logged when it began.
        scheduleRetry();
        return;
    }
    // Everything the way back changes is settled before its line, as for a failure.
    if (attempt([&]() { showOpen(number, settings); })) {
        m_portFailed = false;
        m_view.showLinkHealth();
    }
    if (m_onReopened)
        attempt([&]() { m_onReopened(); });
    m_view.addLogLine(QStringLiteral("Serial Port COM") + QString::number(number) + QStringLiteral(" reopened"));
}

void SerialLink::pollSerial()
{
    guard(log(), QStringLiteral("Timer1"), [&]() {
        if (m_port.inBufferCount() <= 0)
            return;
        const QByteArray bytes = m_port.input();
        m_decoder.feed(bytes);
    });
}

void SerialLink::acceptFrame(const FrameDecoder &decoder)
{
    const qsizetype size = decoder.decodedFrame().size();
    if (size == 0 && !decoder.isOversized())
        return; // the empty frame between two END bytes, no frame at all
    m_statistics.modem.countIn();
    if (!serialAccepts(decoder)) {
        if (decoder.isOversized())
            m_statistics.dropModemFrame(ModemDrop::TooLong);
        else if (size > 0 && size < 4)
            m_statistics.dropModemFrame(ModemDrop::TooShort);
        else
            m_statistics.dropModemFrame(ModemDrop::BadCrc);
        return;
    }
    if (!m_sink)
        return;
    // A failing sink must not cost the rest of the bytes read in this tick.
    guard(log(), QStringLiteral("Timer1"), [&]() { m_sink(decoder.rawFrame(), decoder.decodedFrame()); });
}

void SerialLink::portLost()
{
    showFailed(m_portNumber);
    scheduleRetry();
    const QString port = QStringLiteral("COM") + QString::number(m_portNumber);
    // Written before the error line, which may open a box and keep the rest waiting.
    if (const qint64 dropped = settleServerFrames(ServerDrop::PortLost); dropped > 0)
        m_view.addLogLine(QStringLiteral("<WARNING> Dropped %1 frame(s) from Nexora: they were waiting for Serial Port %2")
                              .arg(QString::number(dropped), port));
    m_view.addLogLine(QStringLiteral("<ERROR> Serial Port ") + port + QStringLiteral(" lost"));
}

bool SerialLink::deviceMoved() const
{
    QString now;
    if (m_openedDevice.isEmpty() || attempt([&]() { now = m_port.deviceDescription(); }))
        return false;
    return now != m_openedDevice;
}

qint64 SerialLink::settleServerFrames(ServerDrop reason)
{
    qint64 dropped = 0;
    attempt([&] { dropped = m_statistics.server.settle(m_port.bytesDiscarded(), m_port.bytesToWrite(), int(reason)); });
    return dropped;
}

} // namespace wavepost
