#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace wavepost::sim {

// A 24-bit radio address a.b.c: the first three payload bytes of a radio frame.
class SimAddress
{
public:
    SimAddress() = default;
    SimAddress(quint8 a, quint8 b, quint8 c) : m_bytes{a, b, c} {}

    // "a.b.c" with each part a decimal 0..255; nothing else is accepted.
    static std::optional<SimAddress> parse(const QString &text);
    // One or more addresses, comma-separated; empty when any of them is malformed.
    static QList<SimAddress> parseList(const QString &text);
    // The first three bytes of a payload, or nothing when the payload is shorter.
    static std::optional<SimAddress> fromPayload(const QByteArray &payload);

    QString toString() const;
    QByteArray bytes() const;

    bool operator==(const SimAddress &other) const = default;

private:
    quint8 m_bytes[3] = {0, 0, 0};
};

// "a.b.c" for a payload of three bytes or more, "-" for a shorter one.
QString addressText(const QByteArray &payload);

} // namespace wavepost::sim
