#pragma once

#include "components/component_error.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace wavepost {

// The program's serial port component (serialPort). Every failure is thrown as ComponentError with a
// description. Only used from the user-interface thread.
class SerialPort
{
public:
    virtual ~SerialPort() = default;

    virtual bool portOpen() const = 0;
    // true opens the port with the current commPort(), settings() and handshaking(); false closes it.
    virtual void setPortOpen(bool open) = 0;
    // Opens the port again, for a retry after a failed opening or a lost device: on the device that the
    // last opening (or attempt) for the same commPort() chose, where setPortOpen(true) would choose afresh.
    // When that was a link standing for the number, it is the link again, wherever it points now; with
    // the link gone the opening throws, and no other device stands in. Otherwise as setPortOpen(true).
    virtual void reopenPort() = 0;

    virtual void setCommPort(qint16 port) = 0;
    virtual qint16 commPort() const = 0;
    // The device commPort() stands for, as an operator would look for it (a link and where it points);
    // for the log line that tells why an opening failed. Throws where the number stands for no device.
    virtual QString deviceDescription() const = 0;

    // "baud,parity,data,stop", for example "4800,n,8,1"; a text that cannot be used throws.
    virtual void setSettings(const QString &settings) = 0;
    virtual QString settings() const = 0;

    // 0 none, 1 XON/XOFF, 2 RTS/CTS; any other value throws. Reading returns the value last written.
    virtual void setHandshaking(int handshaking) = 0;
    virtual int handshaking() const = 0;

    // Received bytes waiting; 0 while the port is closed.
    virtual int inBufferCount() = 0;
    // All waiting bytes, unchanged, removed from the receive buffer.
    virtual QByteArray input() = 0;
    // Sends the bytes in order, unchanged; throws on a closed port.
    virtual void output(const QByteArray &bytes) = 0;
    // Bytes passed to output() that the device has not taken yet; 0 while the port is closed.
    virtual qint64 bytesToWrite() const = 0;
    // Bytes passed to output() that never reached the device, since the component was made: still queued
    // or held when the port was closed, reopened or lost. Always the newest of what was passed.
    virtual qint64 bytesDiscarded() const = 0;

    // Between holdOutput and releaseOutput, output() collects its bytes (checked and counted in bytesToWrite()
    // as usual) and releaseOutput hands them all to the device together: the frames of one server arrival
    // go out with one system call rather than one each. Closing the port drops what is held.
    virtual void holdOutput() {}
    virtual void releaseOutput() {}

    // Called when the open device disappears (a USB modem pulled out). The port is then closed.
    void setOnLost(std::function<void()> handler) { m_onLost = std::move(handler); }
    // Called from the event loop each time the device has taken queued bytes (bytesToWrite() went down).
    void setOnBytesWritten(std::function<void()> handler) { m_onBytesWritten = std::move(handler); }

protected:
    void reportLost()
    {
        if (m_onLost)
            m_onLost();
    }
    void reportBytesWritten()
    {
        if (m_onBytesWritten)
            m_onBytesWritten();
    }

private:
    std::function<void()> m_onLost;
    std::function<void()> m_onBytesWritten;
};

} // namespace wavepost
