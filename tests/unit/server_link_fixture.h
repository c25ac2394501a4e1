#pragma once

// A server link wired to fake components, a recording view and a real (never firing) QTimer as Timer2.

#include "components/fake_serial_port.h"
#include "components/fake_tcp_socket.h"
#include "config/settings.h"
#include "core/restart_timer.h"
#include "radio/frame_codec.h"
#include "radio/link_counter.h"
#include "radio/serial_link.h"
#include "server/server_link.h"
#include "support/printers.h"
#include "support/recording_view.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace wavepost::test {

// The frame for a payload, built here bit by bit (CRC-16 0x1021 from 0x1D0F, SLIP escaping) so that the
// expected bytes do not come from the code under test.
inline QByteArray independentFrame(const QByteArray &payload)
{
    quint16 crc = 0x1D0F;
    for (const char ch : payload) {
        crc ^= quint16(quint8(ch)) << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    QByteArray body = payload;
    body.append(char(crc >> 8));
    body.append(char(crc & 0xFF));
    QByteArray frame(1, char(0xC0));
    for (const char ch : body) {
        if (quint8(ch) == 0xC0)
            frame.append("\xDB\xDC", 2);
        else if (quint8(ch) == 0xDB)
            frame.append("\xDB\xDD", 2);
        else
            frame.append(ch);
    }
    frame.append(char(0xC0));
    return frame;
}

inline const QByteArray kKeepAliveA = QByteArray::fromHex("C0419479C0");
inline const QByteArray kKeepAliveB = QByteArray::fromHex("C042A41AC0");

// The warning box as the window implements it: closing it while NoContactTicks is above 0 marks the
// warning as dismissed (255).
class WarningBoxView : public RecordingView
{
public:
    ServerLink *link = nullptr;
    // Runs after each line is recorded.
    std::function<void(const QString &)> onLine;

    void addText1(const QString &text) override
    {
        RecordingView::addText1(text);
        if (onLine)
            onLine(text);
    }

    void closeWarning() override
    {
        RecordingView::closeWarning();
        unloaded();
    }
    // The user presses OK.
    void dismiss()
    {
        warningIsOpen = false;
        unloaded();
    }

private:
    void unloaded()
    {
        if (link && link->NoContactTicks() > 0)
            link->setNoContactTicks(255);
    }
};

class ServerLinkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitCrcTable();
        m_saved = AppSettings;
        AppSettings.ServerAddress = QStringLiteral("nexora.example");
        AppSettings.ServerPort = 3607;
        AppSettings.ServerPassword = QString::fromLatin1("pa:ss\xE9");
        AppSettings.ComPort = 1;
        AppSettings.ComSettings = QStringLiteral("4800,n,8,1");
        serialPort.open = true;
        view.link = &link;
        // What Init leaves behind.
        setLinkCounter(socket, 0);
        restartTimer(timer2, 1);
    }
    void TearDown() override { AppSettings = m_saved; }

    // Connects and logs in with "OK"; then forgets what that recorded.
    void logIn()
    {
        link.Timer2_Timer();
        socket.fireConnect();
        link.Timer2_Timer();
        socket.fireDataArrival(independentFrame("OK"));
        ASSERT_EQ(linkCounter(socket), 100);
        forget();
    }
    void forget()
    {
        view.clear();
        socket.calls.clear();
        socket.sends.clear();
        socket.sent.clear();
        serialPort.calls.clear();
        serialPort.written.clear();
        serialPort.writes.clear();
    }
    int outputs() const { return int(serialPort.calls.count(QStringLiteral("Output"))); }

    FakeTcpSocket socket;
    FakeSerialPort serialPort;
    WarningBoxView view;
    RecordingView serialView;
    SerialLink serialLink{serialPort, serialView, {}};
    QTimer timer2;
    ServerLink link{socket, serialPort, serialLink, view, timer2};

private:
    AppSettingsRecord m_saved;
};

} // namespace wavepost::test
