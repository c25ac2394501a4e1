// The real program under a real window manager: an X server of the test's own (Xvfb, on a free display
// number), openbox managing it, and the program's windows looked at with xwininfo and xprop and driven
// with xdotool, as a user's mouse and keyboard would.
#include "support/signal_child.h"
#include "program_folder.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <csignal>
#include <optional>

namespace wavepost::testing {
namespace {

constexpr int kToolMs = 10000;
constexpr int kSettleMs = 15000;
constexpr int kDpi = 96;

int twips(int pixels)
{
    return pixels * 1440 / kDpi;
}

int pixels(int twips)
{
    return twips * kDpi / 1440;
}

// Runs a helper program to its end; its standard output, or nothing when it failed.
std::optional<QByteArray> run(const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    if (!process.waitForFinished(kToolMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(kToolMs);
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

void stopProcess(QProcess &process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(kToolMs)) {
        process.kill();
        process.waitForFinished(kToolMs);
    }
}

// An X server on a free display number, reachable only with a cookie of its own, with openbox running.
class XSession
{
public:
    ~XSession()
    {
        stopProcess(m_windowManager);
        stopProcess(m_server);
    }

    void start()
    {
        for (const char *tool : {"Xvfb", "xauth", "openbox", "xdotool", "xwininfo", "xprop", "xmessage"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                << tool << " is missing: scripts/install-deps installs it";
        ASSERT_TRUE(m_dir.isValid());

        QByteArray cookie(16, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(cookie.data()), 4);
        const QString hex = QString::fromLatin1(cookie.toHex());
        const QString serverAuth = m_dir.filePath(QStringLiteral("server.auth"));
        const QString clientAuth = m_dir.filePath(QStringLiteral("client.auth"));
        const QProcessEnvironment plain = QProcessEnvironment::systemEnvironment();
        // The server takes every cookie in its file, whatever display the entry names.
        ASSERT_TRUE(run(QStringLiteral("xauth"), {"-q", "-f", serverAuth, "add", ":0", ".", hex}, plain));

        // A display number in use elsewhere is skipped; a server that still finds it taken (another one
        // started meanwhile) is stopped and the next number tried.
        int number = freeDisplayNumber(100 + int(QCoreApplication::applicationPid() % 400));
        for (int attempt = 0; attempt < 10 && m_display.isEmpty(); ++attempt, number = freeDisplayNumber(number + 1)) {
            ASSERT_GE(number, 0) << "no free display number";
            ASSERT_NO_FATAL_FAILURE(startServer(number, serverAuth));
        }
        ASSERT_FALSE(m_display.isEmpty()) << "Xvfb did not start: " << m_serverErrors.toStdString();
        ASSERT_TRUE(run(QStringLiteral("xauth"), {"-q", "-f", clientAuth, "add", m_display, ".", hex}, plain));

        m_env = plain;
        m_env.insert(QStringLiteral("DISPLAY"), m_display);
        m_env.insert(QStringLiteral("XAUTHORITY"), clientAuth);
        m_env.remove(QStringLiteral("WAYLAND_DISPLAY"));

        // Clients are served once the server answers one of ours.
        ASSERT_TRUE(waitUntil([&] { return x(QStringLiteral("xprop"), {"-root", "-len", "0"}).has_value(); },
                              kSettleMs))
            << "the server on " << m_display.toStdString() << " does not answer";
        m_windowManager.setProcessEnvironment(m_env);
        m_windowManager.setProcessChannelMode(QProcess::MergedChannels);
        m_windowManager.start(QStringLiteral("openbox"), {"--sm-disable"});
        ASSERT_TRUE(m_windowManager.waitForStarted(kToolMs));
        ASSERT_TRUE(waitUntil([&] {
            const auto out = x(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
            return (out && out->contains("window id")) || m_windowManager.state() != QProcess::Running;
        }, kSettleMs));
        ASSERT_EQ(m_windowManager.state(), QProcess::Running)
            << "openbox ended with " << m_windowManager.exitCode() << " on display " << m_display.toStdString()
            << ": " << m_windowManager.readAll().toStdString();
    }

    // A display number that nothing uses: no lock file, no socket file, and no abstract socket of that name
    // (servers of other file-system namespaces on this network namespace show only there).
    static int freeDisplayNumber(int from)
    {
        QFile unixSockets(QStringLiteral("/proc/net/unix"));
        const QByteArray listening = unixSockets.open(QIODevice::ReadOnly) ? unixSockets.readAll() : QByteArray();
        for (int n = from; n < from + 1000; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n))
                || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n))
                || listening.contains(QStringLiteral("@/tmp/.X11-unix/X%1\n").arg(n).toLatin1()))
                continue;
            return n;
        }
        return -1;
    }

    // Starts Xvfb on display `number`; sets m_display once it serves that display alone.
    void startServer(int number, const QString &serverAuth)
    {
        stopProcess(m_server);
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        // -displayfd: the server writes the display number to our pipe once it accepts clients.
        m_server.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(number), "-displayfd", "1", "-auth",
                                                serverAuth, "-noreset", "-nolisten", "tcp", "-dpi", QString::number(kDpi),
                                                "-screen", "0", "1024x768x24"});
        ASSERT_TRUE(m_server.waitForStarted(kToolMs));
        ASSERT_TRUE(waitUntil([&] { return m_server.canReadLine() || m_server.state() != QProcess::Running; },
                              kSettleMs));
        QCoreApplication::processEvents();
        const QByteArray errors = m_server.readAllStandardError();
        m_serverErrors += errors;
        const bool ready = m_server.readLine().trimmed() == QByteArray::number(number);
        // A server of another namespace holding the same abstract socket name makes one listener fail.
        if (!ready || errors.contains("already running") || errors.contains("CreateListener() failed")) {
            stopProcess(m_server);
            return;
        }
        m_display = QStringLiteral(":%1").arg(number);
    }

    // The environment of a program on this display.
    const QProcessEnvironment &env() const { return m_env; }

    std::optional<QByteArray> x(const QString &tool, const QStringList &args) const { return run(tool, args, m_env); }

    // The visible windows that xdotool finds with these search arguments, as decimal ids.
    QStringList windows(const QStringList &search) const
    {
        const auto out = x(QStringLiteral("xdotool"), QStringList{"search", "--onlyvisible"} + search);
        if (!out)
            return {}; // xdotool fails when it finds nothing
        return QString::fromLatin1(*out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString activeWindow() const
    {
        const auto out = x(QStringLiteral("xdotool"), {"getactivewindow"});
        return out ? QString::fromLatin1(out->trimmed()) : QString();
    }

    bool xdotool(const QStringList &args) const { return x(QStringLiteral("xdotool"), args).has_value(); }

private:
    QTemporaryDir m_dir;
    QProcess m_server;
    QProcess m_windowManager;
    QString m_display;
    QByteArray m_serverErrors;
    QProcessEnvironment m_env;
};

// A managed window: its client area on the screen and the frame the window manager put around it.
struct Framed
{
    QRect client;
    QMargins extents; // left, top, right, bottom
    bool framed = false;

    QPoint corner() const { return client.topLeft() - QPoint(extents.left(), extents.top()); }
};

std::optional<Framed> framedWindow(const XSession &session, const QString &id)
{
    const auto info = session.x(QStringLiteral("xwininfo"), {"-id", id});
    const auto extents = session.x(QStringLiteral("xprop"), {"-id", id, "_NET_FRAME_EXTENTS"});
    if (!info || !extents)
        return std::nullopt;
    const auto field = [&](const char *name) {
        const QRegularExpression re(QStringLiteral("%1:\\s*(-?\\d+)").arg(QString::fromLatin1(name)));
        return re.match(QString::fromLatin1(*info)).captured(1).toInt();
    };
    Framed f;
    f.client = QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"))
                                          .match(QString::fromLatin1(*extents));
    if (m.hasMatch()) {
        f.framed = true;
        f.extents = QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(),
                             m.captured(4).toInt());
    }
    return f;
}

QProcessEnvironment onX(const XSession &session)
{
    QProcessEnvironment env = session.env();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return env;
}

void endBySignal(QProcess &process)
{
    ASSERT_TRUE(signalChild(process, SIGTERM));
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
}

class WindowManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(session.start()); }

    // Starts the program and waits for its main window to stand, framed, with its frame's corner at
    // `corner`; `found` gets what was found last, for the failure message.
    void startAndFindMain(QProcess &process, const QPoint &corner, QString &id, Framed &found)
    {
        ASSERT_NO_FATAL_FAILURE(folder.start(process, onX(session), SIGTERM));
        const QStringList byPid = {"--pid", QString::number(process.processId())};
        ASSERT_TRUE(waitUntil([&] {
            const QStringList ids = session.windows(byPid);
            if (ids.size() != 1)
                return false;
            id = ids.first();
            const auto f = framedWindow(session, id);
            if (f)
                found = *f;
            return f && f->framed && f->corner() == corner;
        }, kSettleMs)) << "main window " << id.toStdString() << " framed " << found.framed << " at "
                       << found.corner().x() << ", " << found.corner().y() << " (client at " << found.client.x()
                       << ", " << found.client.y() << "), not at " << corner.x() << ", " << corner.y();
    }

    XSession session;
    ProgramFolder folder;
};

TEST_F(WindowManagerTest, TheFrameStandsAtThePlaceSavedAndTheRoundTripDoesNotDrift)
{
    // No [Window] section: the default place, 105, 105 twips, is the frame's corner, title bar included.
    ASSERT_NO_FATAL_FAILURE(folder.prepare(QByteArray(), ProgramFolder::Port::Opens));
    QPoint corner(pixels(105), pixels(105));
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        QProcess program;
        QString id;
        Framed main;
        ASSERT_NO_FATAL_FAILURE(startAndFindMain(program, corner, id, main));
        EXPECT_GT(main.extents.top(), main.extents.bottom()) << "a title bar above the client area";
        EXPECT_GE(main.corner().y(), 0) << "the title bar is on the screen";
        ASSERT_NO_FATAL_FAILURE(endBySignal(program));
        EXPECT_EQ(folder.windowKey("X"), 105);
        EXPECT_EQ(folder.windowKey("Y"), 105);
        EXPECT_EQ(folder.windowKey("Width"), 8175);
        EXPECT_EQ(folder.windowKey("Height"), 6690);
    }

    // The user drags the window by its title bar; the place it was left at comes back, start after start.
    QPoint dragged;
    {
        QProcess program;
        QString id;
        Framed main;
        ASSERT_NO_FATAL_FAILURE(startAndFindMain(program, corner, id, main));
        // Pressed on the title bar and moved: the window manager starts the move once the pointer has left
        // the press point, and follows the pointer from then on, so the pointer goes on moving (back and forth
        // by one pixel) until the frame has followed it; then it is released.
        const QPoint grip = main.corner() + QPoint(main.client.width() / 2, main.extents.top() / 2);
        const QPoint by(120, 90);
        const auto pointerAt = [&](const QPoint &p) {
            return session.xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
        };
        QPoint last;
        const auto frameAt = [&](const QPoint &p) {
            const auto f = framedWindow(session, id);
            if (f)
                last = f->corner();
            return f && f->corner() == p;
        };
        ASSERT_TRUE(pointerAt(grip));
        ASSERT_TRUE(session.xdotool({"mousedown", "1"}));
        ASSERT_TRUE(pointerAt(grip + QPoint(10, 10)));
        const bool followed = waitUntil([&] {
            return pointerAt(grip + by - QPoint(1, 0)) && pointerAt(grip + by) && frameAt(corner + by);
        }, kSettleMs);
        ASSERT_TRUE(session.xdotool({"mouseup", "1"}));
        ASSERT_TRUE(followed) << "the title bar could not be dragged: the frame is at " << last.x() << ", "
                              << last.y();
        ASSERT_TRUE(frameAt(corner + by)) << "after the release the frame is at " << last.x() << ", " << last.y();
        dragged = corner + by;
        ASSERT_NO_FATAL_FAILURE(endBySignal(program));
        EXPECT_EQ(folder.windowKey("X"), twips(dragged.x()));
        EXPECT_EQ(folder.windowKey("Y"), twips(dragged.y()));
    }
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        QProcess program;
        QString id;
        Framed main;
        ASSERT_NO_FATAL_FAILURE(startAndFindMain(program, dragged, id, main));
        ASSERT_NO_FATAL_FAILURE(endBySignal(program));
        EXPECT_EQ(folder.windowKey("X"), twips(dragged.x()));
        EXPECT_EQ(folder.windowKey("Y"), twips(dragged.y()));
    }
}

TEST_F(WindowManagerTest, ExitQuestionAnswersWithTheButtonThatHasTheFocus)
{
    ASSERT_NO_FATAL_FAILURE(folder.prepare(QByteArray(), ProgramFolder::Port::Opens));
    QProcess program;
    QString mainId;
    Framed main;
    ASSERT_NO_FATAL_FAILURE(startAndFindMain(program, QPoint(pixels(105), pixels(105)), mainId, main));
    const QStringList byPid = {"--pid", QString::number(program.processId())};

    // The user closes the main window through the window manager (openbox: Alt+F4), which asks first.
    const auto openQuestion = [&](QString &questionId) {
        ASSERT_EQ(program.state(), QProcess::Running);
        ASSERT_TRUE(session.xdotool({"windowactivate", mainId}));
        ASSERT_TRUE(waitUntil([&] { return session.activeWindow() == mainId; }, kSettleMs));
        ASSERT_TRUE(session.xdotool({"key", "alt+F4"}));
        ASSERT_TRUE(waitUntil([&] {
            QStringList ids = session.windows(byPid);
            ids.removeAll(mainId);
            if (ids.size() != 1)
                return false;
            questionId = ids.first();
            return session.activeWindow() == questionId;
        }, kSettleMs)) << "no exit question";
    };
    const auto questionGone = [&](const QString &questionId) {
        return waitUntil([&] { return !session.windows(byPid).contains(questionId); }, kSettleMs);
    };

    // Tab to No, then Enter: No. The next round's question shows that the window stayed.
    QString question;
    ASSERT_NO_FATAL_FAILURE(openQuestion(question));
    ASSERT_TRUE(session.xdotool({"key", "Tab", "Return"}));
    ASSERT_TRUE(questionGone(question));

    // Tab to No, over to another application and back to the question, then Enter: still No.
    ASSERT_NO_FATAL_FAILURE(openQuestion(question));
    ASSERT_TRUE(session.xdotool({"key", "Tab"}));
    QProcess other;
    other.setProcessEnvironment(session.env());
    other.start(QStringLiteral("xmessage"), {"-name", "wavepost-test-other", "another application"});
    ASSERT_TRUE(other.waitForStarted(kToolMs));
    QString otherId;
    ASSERT_TRUE(waitUntil([&] {
        const QStringList ids = session.windows({"--classname", "wavepost-test-other"});
        otherId = ids.value(0);
        return !otherId.isEmpty() && session.activeWindow() == otherId;
    }, kSettleMs)) << "the other application never had the focus";
    ASSERT_TRUE(session.xdotool({"windowactivate", question}));
    ASSERT_TRUE(waitUntil([&] { return session.activeWindow() == question; }, kSettleMs));
    ASSERT_TRUE(session.xdotool({"key", "Return"}));
    ASSERT_TRUE(questionGone(question));
    stopProcess(other);

    // Enter at once: Yes, the default. The program saves its place and ends.
    ASSERT_NO_FATAL_FAILURE(openQuestion(question));
    ASSERT_TRUE(session.xdotool({"key", "Return"}));
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(folder.windowKey("X"), 105);
    EXPECT_EQ(folder.windowKey("Y"), 105);
}

} // namespace
} // namespace wavepost::testing
