#pragma once

#include "components/serial_port.h"
#include "support/failure_script.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <utility>

namespace wavepost {

// The members of the serial port that a test can make fail.
enum class SerialOp { SetPortOpen, SetCommPort, SetSettings, SetHandshaking, InBufferCount, Input, Output };

// A serial port for tests: records what the program did, hands out queued bytes, and throws on request.
//
//   FakeSerialPort port;
//   port.incoming = QByteArray("\xC0...", n);   // bytes waiting to be read
//   port.failOn(SerialOp::SetPortOpen, "Port already open");
//   ... port.written, port.calls, port.fireLost() ...
class FakeSerialPort : public SerialPort, public FailureScript<SerialOp>
{
public:
    // Public state, read and set by tests directly.
    bool open = false;
    qint16 portNumber = 1;
    QString lineSettings = QStringLiteral("9600,n,8,1");
    int handshake = 0;
    QByteArray incoming;      // waiting to be read by input()
    std::function<void()> onInput; // runs once at the next input(), e.g. fireLost(): a device gone while read
    QByteArray written;       // everything passed to output(), in order
    QList<QByteArray> writes; // what went to the device at once: each output(), or each held group
    QStringList calls;        // member names in call order, e.g. "setCommPort(3)", "input"
    int openCount = 0;        // successful opens
    qint64 unwritten = 0;     // what bytesToWrite() reports while open
    qint64 discarded = 0;     // what bytesDiscarded() reports
    QString device = QStringLiteral("/dev/ttyFAKE0"); // what deviceDescription() reports

    // The device took queued bytes: the handler runs, as the real component's does.
    void fireBytesWritten(qint64 stillQueued)
    {
        unwritten = stillQueued;
        reportBytesWritten();
    }

    // The device went away: the port closes and the lost handler runs, as the real component does.
    void fireLost()
    {
        open = false;
        reportLost();
    }

    bool portOpen() const override { return open; }
    void setPortOpen(bool value) override
    {
        record(QStringLiteral("setPortOpen(%1)").arg(value ? "true" : "false"), SerialOp::SetPortOpen);
        if (value && !open)
            ++openCount;
        open = value;
        m_held.clear();
    }
    // An opening like setPortOpen(true), failing on the same requests, recorded as "reopenPort".
    void reopenPort() override
    {
        record(QStringLiteral("reopenPort"), SerialOp::SetPortOpen);
        if (!open)
            ++openCount;
        open = true;
        m_held.clear();
    }

    void setCommPort(qint16 port) override
    {
        record(QStringLiteral("setCommPort(%1)").arg(port), SerialOp::SetCommPort);
        portNumber = port;
    }
    qint16 commPort() const override { return portNumber; }
    QString deviceDescription() const override { return device; }

    void setSettings(const QString &value) override
    {
        record(QStringLiteral("setSettings(%1)").arg(value), SerialOp::SetSettings);
        lineSettings = value;
    }
    QString settings() const override { return lineSettings; }

    void setHandshaking(int value) override
    {
        record(QStringLiteral("setHandshaking(%1)").arg(value), SerialOp::SetHandshaking);
        handshake = value;
    }
    int handshaking() const override { return handshake; }

    int inBufferCount() override
    {
        record(QStringLiteral("inBufferCount"), SerialOp::InBufferCount);
        return open ? int(incoming.size()) : 0;
    }
    QByteArray input() override
    {
        record(QStringLiteral("input"), SerialOp::Input);
        if (onInput)
            std::exchange(onInput, {})();
        if (!open)
            throw ComponentError(QStringLiteral("Port is not open"));
        QByteArray out;
        out.swap(incoming);
        return out;
    }
    void output(const QByteArray &bytes) override
    {
        record(QStringLiteral("output"), SerialOp::Output);
        if (!open)
            throw ComponentError(QStringLiteral("Port is not open"));
        written += bytes;
        if (m_holding)
            m_held += bytes;
        else
            writes << bytes;
    }
    qint64 bytesToWrite() const override { return open ? unwritten : 0; }
    qint64 bytesDiscarded() const override { return discarded; }
    void holdOutput() override { m_holding = true; }
    void releaseOutput() override
    {
        m_holding = false;
        if (!m_held.isEmpty() && open)
            writes << m_held;
        m_held.clear();
    }
    bool holdingOutput() const { return m_holding; }

private:
    void record(const QString &call, SerialOp operation)
    {
        calls << call;
        check(operation);
    }

    bool m_holding = false;
    QByteArray m_held;
};

} // namespace wavepost
