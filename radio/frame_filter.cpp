#include "radio/frame_filter.h"

#include "config/settings.h"
#include "core/guard.h"

#include <limits>
#include <stdexcept>

namespace wavepost {

namespace {

const QString kLabel = QStringLiteral("Parse");

// Network ID n owns the 4096 addresses n * 4096 .. n * 4096 + 4095. The bounds are 32-bit numbers, so an
// ID that pushes either one out of that range (only a hand-edited settings file holds one) is an error.
bool inNetworkBlock(qint32 address, qint32 networkId)
{
    const qint64 low = qint64(networkId) * 4096;
    const qint64 high = low + 4095;
    constexpr qint64 min = std::numeric_limits<qint32>::min();
    constexpr qint64 max = std::numeric_limits<qint32>::max();
    if (low < min || low > max || high < min || high > max)
        throw std::overflow_error("Overflow");
    return address >= low && address <= high;
}

} // namespace

FrameFilter::FrameFilter(LinkView &view, RelayStatistics &statistics, Forward forward,
                         const AppSettingsRecord &settings)
    : m_view(view)
    , m_statistics(statistics)
    , m_forward(std::move(forward))
    , m_settings(settings)
{
}

void FrameFilter::filterAndForward(const QByteArray &rawFrame, const QByteArray &decoded)
{
    const LogFn log = m_view.log();

    // The serial path hands over at least 4 bytes; anything shorter has no address to read.
    if (decoded.size() < 3) {
        m_statistics.dropModemFrame(ModemDrop::TooShort);
        logError(log, kLabel, QStringLiteral("Frame too short"));
        return;
    }

    const auto byteAt = [&decoded](qsizetype i) { return qint32(quint8(decoded.at(i))); };
    qint32 a = byteAt(0);
    qint32 b = byteAt(1);
    qint32 c = byteAt(2);
    qint32 address = a * 65536 + b * 256 + c;
    // Some radios put the address behind three zero bytes. Positions count, not meaning: in a 6-byte
    // frame the last two of these are the CRC bytes.
    if (decoded.size() > 5 && address == 0) {
        a = byteAt(3);
        b = byteAt(4);
        c = byteAt(5);
        address = a * 65536 + b * 256 + c;
    }

    if (m_settings.useNetworkId) {
        // A network ID whose block cannot be worked out holds no address either.
        bool inBlock = false;
        const bool known = guard(log, kLabel, [&] { inBlock = inNetworkBlock(address, m_settings.networkId); });
        if (!known || !inBlock) {
            m_statistics.dropModemFrame(ModemDrop::OtherNetwork);
            return;
        }
    }

    // One pass over the pattern, not one per argument: this line is written for every frame.
    m_view.addLogLine(QStringLiteral("<RX> RMI (%1.%2.%3) %4 bytes")
                          .arg(QString::number(a), QString::number(b), QString::number(c),
                               QString::number(rawFrame.size())));
    m_forward(rawFrame);
}

} // namespace wavepost
