// What the server sends, arrival by arrival, through the server link wired to fake components.
//
// Input: a flags byte, then records of one control byte and its arrival. Control: the low six bits are
// the arrival's length less one; the high two set LinkCounter before it (0: as it is, 1: 0, 2: 100,
// 3: the next byte's value). Flags: bit 0 the serial port is closed, bit 1 the serial port failed to
// open (keep-alives say "B"), bit 2 the warning box is open, bit 3 the first write to the port fails.
//
// A model of the server path, written from the frame format and the message rules apart from the code,
// predicts every log line, keep-alive and write to the serial port; the link must match it exactly.

#include "fuzz_support.h"
#include "support/reference_frames.h"

#include "support/fake_serial_port.h"
#include "support/fake_tcp_socket.h"
#include "config/settings.h"
#include "core/event_log_hook.h"
#include "radio/frame_codec.h"
#include "radio/serial_link.h"
#include "server/server_link.h"
#include "support/recording_view.h"

#include <QTimer>

using namespace wavepost;
using namespace wavepost::fuzz;

namespace {

// Never a text the link writes by itself, so any log line holding it leaked it.
const QString kPassword = QString::fromLatin1("Qx7:s\xE9kr#t");

QStringList g_eventLog;

// A serial port that keeps each write apart.
class RecordingPort : public FakeSerialPort
{
public:
    QList<QByteArray> outputs;

    void output(const QByteArray &bytes) override
    {
        FakeSerialPort::output(bytes);
        outputs << bytes;
    }
};

struct Relayed
{
    QByteArray raw;
    bool escapeBefore = false;
};

// The server path as the message rules describe it.
class Model
{
public:
    ServerSession session = {ServerSession::State::AwaitingLogin, 0};
    bool portOpen = true;
    bool portFailed = false;
    bool failNextOutput = false;
    bool warningOpen = false;
    bool anyContact = false;
    bool refused = false;
    QStringList lines;
    QList<Relayed> relayed;
    QList<QByteArray> keepAlives;

    void feed(const QByteArray &bytes)
    {
        for (const char ch : bytes) {
            if (quint8(ch) == kEnd) {
                frameEnds();
            } else if (m_collected.size() >= FrameDecoder::kMaxRawFrame - 1) {
                m_oversized = true;
            } else {
                m_collected.append(ch);
            }
        }
    }

private:
    void frameEnds()
    {
        const bool escapeBefore = m_escape;
        const QByteArray decoded = reference::unescape(m_collected, m_escape);
        const QByteArray raw = char(kEnd) + m_collected + char(kEnd);
        const bool oversized = m_oversized;
        m_collected.clear();
        m_oversized = false;

        if (oversized) {
            lines << QStringLiteral("<RX> Nexora ??");
            return;
        }
        if (decoded.size() < 3)
            return;
        if (reference::crc16(decoded) != 0) {
            lines << QStringLiteral("<RX> Nexora ??");
            return;
        }
        const QByteArray payload = decoded.chopped(2);
        if (!session.isLoggedIn())
            loginAnswer(payload);
        else
            loggedIn(payload, raw, escapeBefore);
    }

    void loginAnswer(const QByteArray &payload)
    {
        if (payload == "OK" || payload == "UPDATE" || payload == "INACTIVE") {
            session.serverHeard();
            lines << (payload == "OK"       ? QStringLiteral("Connected")
                      : payload == "UPDATE" ? QStringLiteral("Connected. Source update available!")
                                            : QStringLiteral("<WARNING> Nexora has set this source to be inactive"));
            keepAlives << (portFailed ? reference::kKeepAliveB : reference::kKeepAliveA);
            contact();
        } else if (payload == "CNTD" || payload == "BADPASS") {
            lines << (payload == "CNTD" ? QStringLiteral("Password in use by another Source!")
                                        : QStringLiteral("Invalid Password!"));
            refused = true;
        }
    }

    void loggedIn(const QByteArray &payload, const QByteArray &raw, bool escapeBefore)
    {
        session.serverHeard();
        contact();
        if (payload == "A")
            return;
        for (qsizetype i = payload.size(); i < 3; ++i)
            lines << QStringLiteral("<ERROR> DataArrival (");
        if (!portOpen) {
            lines << QStringLiteral("<RX> Nexora - Can't send to serial port");
            return;
        }
        if (failNextOutput) {
            failNextOutput = false;
            lines << QStringLiteral("<ERROR> DataArrival (");
            return;
        }
        relayed << Relayed{raw, escapeBefore};
        const auto byteAt = [&](qsizetype i) { return i < payload.size() ? quint8(payload[i]) : 0; };
        lines << QStringLiteral("<TX> RMI (%1.%2.%3) %4 bytes")
                     .arg(byteAt(0))
                     .arg(byteAt(1))
                     .arg(byteAt(2))
                     .arg(raw.size());
    }

    void contact()
    {
        anyContact = true;
        warningOpen = false;
    }

    QByteArray m_collected;
    bool m_oversized = false;
    bool m_escape = false;
};

// A relayed write is one whole frame with a good CRC, as a decoder in the same escape state reads it.
void checkWrite(const QByteArray &bytes, bool escapeBefore)
{
    FUZZ_CHECK(bytes.size() >= 2 && quint8(bytes.front()) == kEnd && quint8(bytes.back()) == kEnd, hex(bytes.left(32)));
    FUZZ_CHECK(bytes.count(char(kEnd)) == 2, "not one frame: " + hex(bytes.left(32)));
    bool escape = escapeBefore;
    const QByteArray decoded = reference::unescape(bytes.mid(1, bytes.size() - 2), escape);
    FUZZ_CHECK(decoded.size() >= 3 && reference::crc16(decoded) == 0, "bad frame written: " + hex(bytes.left(32)));
    FUZZ_CHECK(decoded.chopped(2) != "A", "the server's keep-alive was relayed");
}

bool prefixMatch(const QStringList &got, const QStringList &expected)
{
    if (got.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < got.size(); ++i) {
        // Error lines carry the platform's description after the label.
        const bool same = expected[i].endsWith(u'(') ? got[i].startsWith(expected[i]) && got[i].endsWith(u')')
                                                      : got[i] == expected[i];
        if (!same)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    ensureApplication();
    setEventLogHook([](const QString &line) { g_eventLog << line; });
    appSettings.serverAddress = QStringLiteral("127.0.0.1");
    appSettings.serverPort = 3607;
    appSettings.serverPassword = kPassword;
    appSettings.comPort = 1;
    appSettings.comSettings = QStringLiteral("4800,n,8,1");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    const std::uint8_t flags = in.byte();
    g_eventLog.clear();

    FakeTcpSocket socket;
    RecordingPort serialPort;
    RecordingView view;
    RecordingView serialView;
    RelayStatistics statistics;
    SerialLink serialLink(serialPort, serialView, statistics, {}, appSettings);
    QTimer supervisorTimer;
    ServerLink link(socket, serialPort, serialLink, view, statistics, supervisorTimer, appSettings);

    Model model;
    if (flags & 2) {
        serialPort.failOn(SerialOp::SetPortOpen, QStringLiteral("Port not available"), 1);
        serialLink.tryPort();
        FUZZ_CHECK(serialLink.portFailed(), "tryPort did not fail");
        model.portFailed = true;
    }
    serialPort.open = !(flags & 1);
    model.portOpen = serialPort.open;
    if (flags & 8) {
        serialPort.failOn(SerialOp::Output, QStringLiteral("Device write error"), 1);
        model.failNextOutput = true;
    }
    view.warningIsOpen = (flags & 4) != 0;
    model.warningOpen = view.warningIsOpen;
    link.warning().setTicks(7);

    // The connection stands and the login goes out; then the server's bytes come.
    link.setSession({ServerSession::State::AwaitingLogin, 0});
    socket.fireConnect();
    FUZZ_CHECK(socket.sends.size() == 1, QByteArray::number(socket.sends.size()));

    while (!in.atEnd()) {
        const std::uint8_t control = in.byte();
        switch (control >> 6) {
        case 1:
            model.session.restart();
            break;
        case 2:
            model.session.serverHeard();
            break;
        case 3: {
            // Any count of ticks in either state.
            const qint32 ticks = in.byte();
            model.session = ticks < 128 ? ServerSession(ServerSession::State::AwaitingLogin, ticks)
                                        : ServerSession(ServerSession::State::LoggedIn, ticks - 128);
            break;
        }
        default:
            break;
        }
        if (control >> 6)
            link.setSession(model.session);
        const QByteArray arrival = in.take((control & 0x3F) + 1);
        socket.socketState = TcpSocket::Connected;
        model.feed(arrival);
        socket.fireDataArrival(arrival);
        FUZZ_CHECK(socket.incoming.isEmpty(), "bytes left unread");
        FUZZ_CHECK(link.session() == model.session,
                   "session " + QByteArray::number(int(link.session().state())) + "/"
                       + QByteArray::number(link.session().ticks()) + " expected "
                       + QByteArray::number(int(model.session.state())) + "/" + QByteArray::number(model.session.ticks()));
    }

    FUZZ_CHECK(prefixMatch(view.lines, model.lines),
               "log\n  " + view.lines.join(QStringLiteral("\n  ")).toUtf8() + "\nexpected\n  "
                   + model.lines.join(QStringLiteral("\n  ")).toUtf8());
    FUZZ_CHECK(socket.sends.mid(1) == model.keepAlives, QByteArray::number(socket.sends.size() - 1) + " keep-alives");
    FUZZ_CHECK(serialPort.outputs.size() == model.relayed.size(),
               QByteArray::number(serialPort.outputs.size()) + " writes, expected "
                   + QByteArray::number(model.relayed.size()));
    for (qsizetype i = 0; i < serialPort.outputs.size(); ++i) {
        checkWrite(serialPort.outputs[i], model.relayed[i].escapeBefore);
        FUZZ_CHECK(serialPort.outputs[i] == model.relayed[i].raw,
                   "relayed " + hex(serialPort.outputs[i].left(32)) + " not as received "
                       + hex(model.relayed[i].raw.left(32)));
    }
    QByteArray all;
    for (const QByteArray &output : serialPort.outputs)
        all += output;
    FUZZ_CHECK(serialPort.written == all, "written bytes beyond the relayed frames");
    // Counted where they came in, and each given one fate.
    FUZZ_CHECK(statistics.server.in() == statistics.server.relayed() + statistics.server.dropped(),
               "server frames " + QByteArray::number(statistics.server.in()) + " in, "
                   + QByteArray::number(statistics.server.relayed() + statistics.server.dropped()) + " accounted for");

    FUZZ_CHECK(link.warning().ticks() == (model.anyContact ? 0 : 7), QByteArray::number(link.warning().ticks()));
    FUZZ_CHECK(view.warningIsOpen == model.warningOpen, "warning box state");
    FUZZ_CHECK(supervisorTimer.interval() == (model.refused ? 60000 : 1), QByteArray::number(supervisorTimer.interval()));

    for (const QStringList *lines : {&view.lines, &serialView.lines, &g_eventLog}) {
        for (const QString &line : *lines)
            FUZZ_CHECK(!line.contains(kPassword), "the password in a log line: " + line.toUtf8());
    }
    return 0;
}
