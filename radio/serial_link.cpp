#include "radio/serial_link.h"

#include "config/settings.h"
#include "core/guard.h"

namespace wavepost {

SerialLink::SerialLink(SerialPort &port, LinkView &view, FrameSink sink)
    : m_port(port)
    , m_view(view)
    , m_sink(std::move(sink))
    , m_decoder([this](const FrameDecoder &decoder) { acceptFrame(decoder); })
{
    m_port.setOnLost([this]() { portLost(); });
}

SerialLink::~SerialLink()
{
    m_port.setOnLost({});
}

LogFn SerialLink::log()
{
    return [this](const QString &text) { m_view.addText1(text); };
}

void SerialLink::tryPort()
{
    const qint16 number = AppSettings.ComPort;
    const QString settings = AppSettings.ComSettings;
    const bool flowControl = AppSettings.FlowControl;
    m_portNumber = number;

    const auto failure = attempt([&]() {
        if (m_port.PortOpen())
            m_port.setPortOpen(false);
        m_port.setCommPort(number);
        m_port.setSettings(settings);
        m_port.setHandshaking(flowControl ? 2 : 0);
        m_port.setPortOpen(true);
        QString text = QStringLiteral("COM ") + QString::number(number) + QStringLiteral(" (") + settings
            + QStringLiteral(") ");
        text += m_port.Handshaking() != 0 ? QStringLiteral(" (RTS/CTS)") : QStringLiteral(" (No Handshaking)");
        m_view.setPanelText(QStringLiteral("com"), text);
        m_portFailed = false;
        m_view.checkBackground();
    });
    if (!failure)
        return;

    // The failure is settled before its line: an error line may open a modal box, and the links go on
    // running inside it. The component's own text is deliberately not logged here.
    const QString n = QString::number(number);
    m_portFailed = true;
    attempt([&]() { m_view.setPanelText(QStringLiteral("com"), QStringLiteral("COM") + n + QStringLiteral(" Error! ")); });
    attempt([&]() { m_view.checkBackground(); });
    attempt([&]() { m_view.addText1(QStringLiteral("<ERROR> Could not open Serial Port COM") + n); });
}

void SerialLink::Timer1_Timer()
{
    guard(log(), QStringLiteral("Timer1"), [&]() {
        if (m_port.InBufferCount() <= 0)
            return;
        const QByteArray bytes = m_port.Input();
        m_decoder.feed(bytes);
    });
}

void SerialLink::acceptFrame(const FrameDecoder &decoder)
{
    if (!serialAccepts(decoder) || !m_sink)
        return;
    // A failing sink must not cost the rest of the bytes read in this tick.
    guard(log(), QStringLiteral("Timer1"), [&]() { m_sink(decoder.RawFrame(), decoder.DecodedFrame()); });
}

void SerialLink::portLost()
{
    const QString n = QString::number(m_portNumber);
    m_portFailed = true;
    attempt([&]() { m_view.setPanelText(QStringLiteral("com"), QStringLiteral("COM") + n + QStringLiteral(" Error! ")); });
    attempt([&]() { m_view.checkBackground(); });
    attempt([&]() { m_view.addText1(QStringLiteral("<ERROR> Serial Port COM") + n + QStringLiteral(" lost")); });
}

} // namespace wavepost
