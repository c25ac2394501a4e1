// The window's side of unattended operation: its log copied to standard output line for line, the box
// that turns a second copy away, retries that end with the window, and an options dialog that leaves
// [COM] Retry Seconds alone.
#include "support/fake_serial_port.h"
#include "support/fake_tcp_socket.h"
#include "config/sealbox_library.h"
#include "config/settings.h"
#include "radio/frame_codec.h"
#include "service/headless_host.h"
#include "service/stdout_log.h"
#include "shell/about_box.h"
#include "shell/info_box.h"
#include "shell/main_window.h"
#include "shell/options_dialog.h"
#include "shell/program_run.h"
#include "support/printers.h"
#include "support/reference_frames.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include "support/wait.h"
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace wavepost {
namespace {

// The cases run the window, the headless host and the dialogs over fakes and check what comes out:
// lines on a pipe, texts in a box, keys in the settings file. For the pipe cases a StdoutLog
// writes to one end while readLines collects from the other, and the result is compared with the
// window's list or with fixed texts. SettingsFile fills the global appSettings for the length of a
// case, so it is declared before the window or host that works with it. Where a modal loop would
// hold the test, a timer started beforehand answers the box.
class SettingsFile
{
public:
    // The text goes to the file only and is not parsed here; appSettings gets the fixed values
    // below whatever the text says.
    explicit SettingsFile(const QByteArray &text = {})
    {
        appSettings = AppSettingsRecord{};
        appSettings.iniPath = m_dir.filePath(QStringLiteral("wavepost.ini"));
        appSettings.comPort = 1;
        appSettings.comSettings = QStringLiteral("4800,n,8,1");
        appSettings.serverAddress = QStringLiteral("127.0.0.1");
        appSettings.serverPort = 3607;
        appSettings.serverPassword = QStringLiteral("secret");
        QFile file(appSettings.iniPath);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }
    // The body runs before m_dir removes its folder, so iniPath does not outlive the file it
    // names.
    ~SettingsFile() { appSettings = AppSettingsRecord{}; }
    // Opens the file afresh on each call. One that cannot be opened gives an empty array, which
    // fails the caller's contains() checks.
    QByteArray contents() const
    {
        QFile file(appSettings.iniPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_dir;
};

// Reads from a pipe until it has given `lines` lines or five seconds have passed; the caller checks what came.
QByteArray readLines(int fd, qsizetype lines)
{
    QByteArray received;
    QElapsedTimer clock;
    clock.start();
    // Counts newlines, not reads, because one read can bring several lines or part of one. The
    // result can hold more than `lines` lines when more were waiting.
    while (received.count('\n') < lines && clock.elapsed() < 5000) {
        pollfd p{fd, POLLIN, 0};
        char buffer[4096];
        // Waiting in steps of 50 ms keeps read() from blocking on an empty pipe and lets the loop
        // look at the clock again.
        if (::poll(&p, 1, 50) > 0) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                received.append(buffer, n);
        }
    }
    return received;
}

TEST(WindowStdout, EveryLineOfTheLogAlsoGoesToStandardOutputAsTheWindowShowsIt)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    SettingsFile settings;
    FakeSerialPort port;
    FakeTcpSocket socket;
    {
        // Declared before the form, so it is there for the first line and is destroyed after the
        // form. Both are gone before the descriptors are closed.
        StdoutLog out(fds[1]);
        MainWindow form(port, socket);
        form.load();
        form.show();
        const QStringList texts = {QStringLiteral("Attempting to connect to Nexora [127.0.0.1]..."),
                                   QStringLiteral("<WARNING> No connection to Nexora"),
                                   QStringLiteral("<ERROR> Serial Port COM1 lost")};
        for (const QString &text : texts)
            form.addLogLine(text);

        const QByteArray received = readLines(fds[0], texts.size());
        QByteArray shown;
        form.eventLog->flush();
        // Exactly three: load() and show() must add no lines of their own, which also lets index i
        // serve both lists.
        ASSERT_EQ(form.eventLog->count(), texts.size());
        for (int i = 0; i < form.eventLog->count(); ++i) {
            EXPECT_TRUE(form.eventLog->item(i)->text().endsWith(texts.at(i)));
            shown += form.eventLog->item(i)->text().toUtf8() + '\n';
        }
        // Compares whole lines, so the time stamps have to agree as well as the texts.
        EXPECT_EQ(received, shown);
    }
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(WindowSecondCopy, SaysInABoxThatOneIsRunningAndEndsWith3)
{
    QString message;
    bool answered = false;
    // Starts at the failing value, so the last check passes only if the timer has looked at the
    // box.
    bool backdropBehind = true;
    QTimer answer;
    // With interval 0 the timer fires on each turn of the event loop, including the box's nested
    // one. Turns without an active InfoBox do nothing.
    answer.setInterval(0);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<InfoBox *>(QApplication::activeModalWidget())) {
            message = box->messageLabel->text();
            // The about box belongs to the first run only: no start is under way here.
            backdropBehind = box->backdrop() != nullptr || AboutBox::backdrop() != nullptr;
            answered = true;
            box->okButton->click();
        }
    });
    answer.start();
    EXPECT_EQ(showAlreadyRunning(QStringLiteral("/srv/site")), 3);
    ASSERT_TRUE(answered);
    EXPECT_EQ(message, QStringLiteral("Wavepost is already running with the settings in /srv/site."));
    EXPECT_FALSE(backdropBehind);
}

TEST(HeadlessWarning, OneLineWhenItWouldOpenAndOneWhenTheServerIsHeardAgain)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    SettingsFile settings;
    FakeSerialPort port;
    FakeTcpSocket socket;
    QStringList texts;
    {
        StdoutLog out(fds[1]);
        HeadlessHost host(port, socket);
        ServerLink &link = host.relay().serverLink();
        // Ticks are given by hand instead of waiting for real time; the 5 ms after each let the
        // event loop deliver what a tick has set off.
        const auto silentTicks = [&](int count) {
            for (int tick = 0; tick < count; ++tick) {
                link.warning().tick();
                watchFor(5);
            }
        };
        // Twelve ticks in a row must give a single line, although six are enough to bring the
        // warning back later in the test.
        silentTicks(12);
        ASSERT_TRUE(host.warningOpen());
        EXPECT_EQ(link.warning().state(), ConnectionWarning::State::Shown) << "shown once, standing";
        // The server is heard: a valid frame while logged in.
        socket.socketState = TcpSocket::Connected;
        link.setSession(ServerSession(ServerSession::State::LoggedIn, 3));
        socket.fireDataArrival(reference::frame("A"));
        // No event loop turn lies between the frame and this check, so the warning has to close
        // within the data arrival itself.
        EXPECT_FALSE(host.warningOpen());
        silentTicks(6);

        // A fourth line already waiting in the pipe would be read too and fail the count.
        const QByteArray received = readLines(fds[0], 3);
        EXPECT_EQ(received.count('\n'), 3) << received.toStdString();
        // The text ends in a newline, so split() gives an empty last piece, which is skipped.
        for (const QByteArray &line : received.split('\n')) {
            if (!line.isEmpty())
                texts << QString::fromUtf8(line.mid(20)); // after the time stamp
        }
    }
    ::close(fds[0]);
    ::close(fds[1]);
    const QString warning = QStringLiteral("<WARNING> Could not connect to Nexora. Check Internet connection");
    EXPECT_EQ(texts, (QStringList{warning, QStringLiteral("Contact with Nexora restored"), warning}));
}

TEST(WindowRetries, EndWithTheWindow)
{
    SettingsFile settings;
    appSettings.comRetrySeconds = 5;
    FakeSerialPort port;
    FakeTcpSocket socket;
    MainWindow form(port, socket);
    form.load();
    form.show();
    // Set after load() and show(), so that it is restart() that meets the failing open and starts
    // the retry timer.
    port.failOn(SerialOp::SetPortOpen, QStringLiteral("No such file or directory"));
    form.relay().restart();
    // Without this, the final check would also pass for a timer that had never run.
    ASSERT_TRUE(form.relay().serialLink().retryTimer().isActive());
    form.systemClose();
    EXPECT_FALSE(form.relay().serialLink().retryTimer().isActive()) << "an unloaded window would reopen the port";
}

TEST(OptionsDialogRetry, ConfirmingLeavesTheKeyInTheFileAndDoesNotShowIt)
{
    SettingsFile settings("[COM]\r\nPort=1\r\nRetry Seconds=15\r\n");
    setSealboxFolder(QStringLiteral(WAVEPOST_BIN_DIR));
    OptionsDialog::Services services;
    // Services that do nothing, so confirming the dialog opens no box that would wait for an
    // answer.
    services.showInfo = [](QWidget *, const QString &) {};
    services.warningSound = [] {};
    OptionsDialog dialog(std::move(services));
    // None of the values SettingsFile puts into appSettings reads 15, so a field with that text
    // would be showing the retry key.
    for (const QLineEdit *box : dialog.findChildren<QLineEdit *>())
        EXPECT_NE(box->text(), QStringLiteral("15"));
    for (const QLabel *label : dialog.findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(QStringLiteral("Retry"), Qt::CaseInsensitive));
    dialog.show();
    dialog.okButton->click();
    EXPECT_TRUE(dialog.accepted().has_value());
    const QByteArray after = settings.contents();
    EXPECT_TRUE(after.contains("Retry Seconds=15\r\n")) << after.toStdString();
    // The file began without a Password key. Its presence proves that OK wrote the file, so the
    // retry line survived a real save and not an untouched file.
    EXPECT_TRUE(after.contains("Password=")) << "OK did not store the settings";
    // SettingsFile restores appSettings but not this folder, which would otherwise carry over into
    // later tests.
    setSealboxFolder(QString());
}

} // namespace
} // namespace wavepost
