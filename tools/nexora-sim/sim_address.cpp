/*
 * Converts addresses between dotted text, the three bytes at the head of a payload, and the value
 * type. Malformed text and short payloads come back as an empty optional or list, not as an
 * exception.
 */
#include "sim_address.h"

#include <QStringList>

#include <algorithm>

namespace wavepost::sim {

std::optional<SimAddress> SimAddress::parse(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    quint8 bytes[3];
    for (int i = 0; i < 3; ++i) {
        const QString &part = parts[i];
        // Digits only: toUInt would also take signs and blanks.
        if (part.isEmpty() || part.size() > 3
            || !std::all_of(part.begin(), part.end(), [](QChar ch) { return ch.isDigit() && ch.unicode() < 128; }))
            return std::nullopt;
        // At most three digits reach this point, so the conversion cannot overflow: "007" gives 7,
        // while "256" fails the range check below.
        const uint value = part.toUInt();
        if (value > 255)
            return std::nullopt;
        bytes[i] = quint8(value);
    }
    return SimAddress(bytes[0], bytes[1], bytes[2]);
}

QList<SimAddress> SimAddress::parseList(const QString &text)
{
    QList<SimAddress> result;
    // The split keeps empty items, so an empty text or a trailing comma makes the whole list fail.
    // Duplicates are kept, which gives that address a larger share of the frames when the pacer
    // cycles through the list.
    for (const QString &item : text.split(QLatin1Char(','))) {
        const auto address = parse(item);
        if (!address)
            return {};
        result << *address;
    }
    return result;
}

std::optional<SimAddress> SimAddress::fromPayload(const QByteArray &payload)
{
    if (payload.size() < 3)
        return std::nullopt;
    return SimAddress(quint8(payload[0]), quint8(payload[1]), quint8(payload[2]));
}

QString SimAddress::toString() const
{
    return QStringLiteral("%1.%2.%3").arg(m_bytes[0]).arg(m_bytes[1]).arg(m_bytes[2]);
}

QByteArray SimAddress::bytes() const
{
    // Copies the three bytes, so the result stays valid without this object and can be extended,
    // as FramePacer::payload does.
    return QByteArray(reinterpret_cast<const char *>(m_bytes), 3);
}

QString addressText(const QByteArray &payload)
{
    const auto address = SimAddress::fromPayload(payload);
    return address ? address->toString() : QStringLiteral("-");
}

} // namespace wavepost::sim
