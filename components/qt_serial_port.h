#pragma once

#include "components/serial_port.h"

#include <QSerialPort>

namespace wavepost {

// The serial port component over QSerialPort: a fully raw 8-bit line, polled by the program.
//
// Port numbers map to devices as serialDeviceName() says, looked up in the program's folder (by default
// QCoreApplication::applicationDirPath()). Settings are "baud,parity,data,stop": baud a positive integer,
// parity n/e/o/m/s (any case), data 5..8, stop 1, 1.5 or 2; anything else throws when set. handshaking()
// 0 none, 1 XON/XOFF, 2 RTS/CTS. A flow control that the device cannot take is no failure, and neither
// is a line parameter that a pseudo-terminal cannot take (it has no line). When the open device goes
// away (a read fails) the port closes and the lost handler runs, once. reopenPort() keeps to the link
// ports/comN when the last opening for the number went through it, even while the link is missing.
class QtSerialPort : public SerialPort
{
public:
    // programFolder: where ports/comN links are looked for; empty means the program's own folder.
    explicit QtSerialPort(const QString &programFolder = {});
    ~QtSerialPort() override;

    QtSerialPort(const QtSerialPort &) = delete;
    QtSerialPort &operator=(const QtSerialPort &) = delete;

    void setProgramFolder(const QString &folder) { m_programFolder = folder; }
    // The device the current commPort() stands for; throws for a number below 1.
    QString deviceName() const;
    // The device the last opening went to or tried; empty before the first.
    QString openedDeviceName() const { return m_openedDevice; }

    bool portOpen() const override;
    void setPortOpen(bool open) override;
    void reopenPort() override;

    void setCommPort(qint16 port) override;
    qint16 commPort() const override { return m_commPort; }
    QString deviceDescription() const override;

    void setSettings(const QString &settings) override;
    QString settings() const override { return m_settings; }

    void setHandshaking(int handshaking) override;
    int handshaking() const override { return m_handshaking; }

    int inBufferCount() override;
    QByteArray input() override;
    // Bytes go straight to the device while nothing waits in the port's queue (one system call, in the
    // caller's own turn of the event loop); what the device does not take at once waits in the queue.
    void output(const QByteArray &bytes) override;
    qint64 bytesToWrite() const override;
    qint64 bytesDiscarded() const override;
    void holdOutput() override;
    void releaseOutput() override;

private:
    struct LineSettings
    {
        qint32 baud = 9600;
        QSerialPort::Parity parity = QSerialPort::NoParity;
        QSerialPort::DataBits dataBits = QSerialPort::Data8;
        QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    };

    static LineSettings parseSettings(const QString &text);
    QString folder() const;
    // Drops what belonged to the last opening before the next open or close.
    void endOpening();
    void open(bool sameDevice);
    bool isPseudoTerminal() const;
    void applyLine(const LineSettings &line);
    void applyFlowControl();
    // Locks the open device for this opening alone; throws when another opening holds it.
    void guardDevice();
    void fail(const QString &what);
    // Moves bytes that the device holds into the port's buffer, with or without a running event loop.
    void pump();
    void onError(QSerialPort::SerialPortError error);
    void handleLost();
    // Hands bytes to the device, in order after everything handed over before.
    void send(const char *data, qsizetype size);
    // Writes what the device takes now without waiting; returns how many bytes it took.
    qsizetype writeNow(const char *data, qsizetype size);

    QSerialPort m_port;
    QString m_programFolder;
    qint16 m_commPort = 1;
    // The number whose last opening went through its link ports/comN; 0 when the last one used no link.
    qint16 m_linkedPort = 0;
    // As given, where QSerialPort::portName() drops the /dev/ of a device there.
    QString m_openedDevice;
    QString m_settings = QStringLiteral("9600,n,8,1");
    LineSettings m_line;
    int m_handshaking = 0;
    bool m_lostPending = false;
    // output() collected between holdOutput and releaseOutput.
    QByteArray m_held;
    bool m_holding = false;
    // Bytes were given to QSerialPort's own queue and it has not reported them all written yet.
    bool m_portWriting = false;
    // Bytes taken by output() and then thrown away: held or queued at a close, a reopening or a loss.
    // Counted where they are thrown away: QSerialPort reports written bytes later than it writes them.
    qint64 m_discarded = 0;
    // What the last failed write in send() left unsent.
    qsizetype m_unsent = 0;
};

} // namespace wavepost
