// Radio frames on their way to the server: sent only while logged in on a standing connection, bounded by
// the send queue, and counted with the login and keep-alives that share the socket's stream.
#include "server_link_fixture.h"

#include "support/wait.h"

using namespace wavepost;
using namespace wavepost::test;

namespace {

const QByteArray kFrame = reference::frame(QByteArray("\x01\x02\x03\x41", 4));

qint64 modemDropped(const RelayStatistics &statistics, ModemDrop reason)
{
    return statistics.modem.dropped(int(reason));
}

} // namespace

TEST_F(ServerLinkTest, RadioFrameIsSentOnlyWhileLoggedInOnAStandingConnection)
{
    link.forwardRadioFrame(kFrame);
    EXPECT_EQ(view.lines, QStringList{"<WARNING> No connection to Nexora"});
    EXPECT_TRUE(socket.sends.isEmpty());
    EXPECT_EQ(modemDropped(statistics, ModemDrop::NotLoggedIn), 1);

    logIn();
    link.forwardRadioFrame(kFrame);
    EXPECT_TRUE(view.lines.isEmpty());
    EXPECT_EQ(socket.sends, QList<QByteArray>{kFrame});
    EXPECT_EQ(statistics.modem.relayed(), 1);
}

TEST_F(ServerLinkTest, ServerStateThatCannotBeReadIsAParseErrorAndNothingIsSent)
{
    logIn();
    socket.failOn(SocketOp::State, "Invalid state", 1);
    link.forwardRadioFrame(kFrame);
    EXPECT_EQ(view.lines, (QStringList{"<ERROR> Parse (Invalid state)", "<WARNING> No connection to Nexora"}));
    EXPECT_TRUE(socket.sends.isEmpty());
}

TEST_F(ServerLinkTest, FailedSendIsAParseErrorAndTheFrameIsLostWithItsConnection)
{
    logIn();
    socket.failOn(SocketOp::SendData, "Connection reset by peer", 1);
    link.forwardRadioFrame(kFrame);
    EXPECT_EQ(view.lines, QStringList{"<ERROR> Parse (Connection reset by peer)"});
    EXPECT_TRUE(socket.sends.isEmpty());
    EXPECT_EQ(statistics.modem.relayed(), 0);
    EXPECT_EQ(modemDropped(statistics, ModemDrop::ConnectionEnded), 1);
}

TEST_F(ServerLinkTest, ServerThatDoesNotReadGetsWholeFramesUntilTheQueueIsFullThenACountOncePerSecond)
{
    logIn();
    // Room for exactly one more 8-byte frame.
    socket.unsent = ServerSender::kSendQueueLimit - 8;
    link.forwardRadioFrame(kFrame);
    EXPECT_EQ(socket.sends.size(), 1);
    socket.unsent = ServerSender::kSendQueueLimit - 7;
    for (int i = 0; i < 3; ++i)
        link.forwardRadioFrame(kFrame);
    EXPECT_EQ(socket.sends.size(), 1) << "a frame went out past the queue's bound";
    // The drops are told once, then as a count a second later.
    const QString first = "<WARNING> Dropped 1 radio frame(s): Nexora is not taking data";
    const QString later = "<WARNING> Dropped 2 radio frame(s): Nexora is not taking data";
    EXPECT_EQ(view.lines.filter("Dropped"), QStringList{first});
    ASSERT_TRUE(waitUntil([&] { return view.lines.contains(later); }, 3000));
    EXPECT_EQ(view.lines.filter("Dropped"), (QStringList{first, later}));
    EXPECT_EQ(modemDropped(statistics, ModemDrop::ServerNotTaking), 3);
}

TEST_F(ServerLinkTest, AKeepAliveDiscardedAtACloseTakesNoRadioFrameWithIt)
{
    logIn();
    // F1 leaves; a keep-alive and F2 are still unsent when the server closes, and are thrown away.
    link.forwardRadioFrame(kFrame);
    link.superviseConnection();
    link.forwardRadioFrame(kFrame);
    ASSERT_EQ(socket.sends, (QList<QByteArray>{kFrame, kKeepAliveA, kFrame}));
    socket.discarded = kKeepAliveA.size() + kFrame.size();

    socket.fireClose();

    EXPECT_EQ(modemDropped(statistics, ModemDrop::ConnectionEnded), 1);
    EXPECT_EQ(statistics.modem.relayed(), 1);
    EXPECT_EQ(view.lines, (QStringList{"Nexora forced disconnection...",
                                       "<WARNING> Dropped 1 radio frame(s): the connection to Nexora ended before they were sent"}));
}

TEST_F(ServerLinkTest, AnEndNoEventReportedIsCountedAndReadByTheEndPathBeforeTheNextAttempt)
{
    logIn();
    const QByteArray data = reference::frame("\x09\x08\x07" "data");
    link.forwardRadioFrame(kFrame);
    socket.discarded = kFrame.size();
    // A component that ran ahead to Closing with a frame still unread, and no event on the way.
    socket.socketState = TcpSocket::Closing;
    socket.incoming = data;

    link.superviseConnection();

    EXPECT_EQ(serialPort.written, data) << "the frame the connection held was dropped in silence";
    EXPECT_EQ(statistics.server.relayed(), 1);
    EXPECT_EQ(modemDropped(statistics, ModemDrop::ConnectionEnded), 1);
    EXPECT_EQ(statistics.disconnections, 1);
    EXPECT_EQ(view.lines,
              (QStringList{QStringLiteral("<TX> RMI (9.8.7) %1 bytes").arg(data.size()),
                           "<WARNING> Dropped 1 radio frame(s): the connection to Nexora ended before they were sent",
                           "Attempting to connect to Nexora [nexora.example]..."}));
    EXPECT_EQ(link.state(), ServerLink::State::Connecting);
    EXPECT_EQ(link.session(), awaitingLogin(0));
}
