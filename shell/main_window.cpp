#include "shell/main_window.h"

#include "config/settings.h"
#include "core/event_log_hook.h"
#include "shell/about_box.h"
#include "shell/alerts.h"
#include "shell/event_log.h"
#include "shell/info_box.h"
#include "shell/options_dialog.h"
#include "shell/statistics_box.h"
#include "shell/twips.h"
#include "shell/warning_box.h"
#include "shell/window_placement.h"
#include "shell/yes_no_box.h"
#include "wavepost_version.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>

#include <memory>

namespace wavepost {

namespace {

constexpr int kMinListTwips = 350;

} // namespace

MainWindow::MainWindow(SerialPort &serialPort, TcpSocket &serverSocket, QWidget *parent)
    : QMainWindow(parent)
    , m_log([this](const QString &text) { addLogLine(text); })
    , m_relay(serialPort, serverSocket, *this, appSettings)
{
    buildControls();
    trafficTimer.setInterval(kTrafficSampleMs);
    connect(&trafficTimer, &QTimer::timeout, this, [this] { sampleTraffic(); });
}

MainWindow::~MainWindow()
{
    // The box reads the relay's counts, which go before the window's children do.
    delete m_statistics.data();
    if (m_ownsLogHook)
        setEventLogHook(nullptr);
}

void MainWindow::buildControls()
{
    setWindowTitle(QString::fromLatin1(kProductTitle));
    setWindowIcon(QIcon(AboutBox::picture(QSize(32, 32))));

    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    exitChoice = fileMenu->addAction(QStringLiteral("E&xit"));
    QMenu *viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    optionsChoice = viewMenu->addAction(QStringLiteral("&Options..."));
    optionsChoice->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    statisticsChoice = viewMenu->addAction(QStringLiteral("&Statistics..."));
    QMenu *helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    aboutChoice = helpMenu->addAction(QStringLiteral("&About..."));
    connect(exitChoice, &QAction::triggered, this, [this] { onExitChoice(); });
    connect(optionsChoice, &QAction::triggered, this, [this] { onOptionsChoice(); });
    connect(statisticsChoice, &QAction::triggered, this, [this] { onStatisticsChoice(); });
    connect(aboutChoice, &QAction::triggered, this, [this] { onAboutChoice(); });

    // The log is placed by hand (onResize), not by a layout: below a minimum height it runs on under
    // the status bar instead of shrinking.
    auto *client = new QWidget(this);
    setCentralWidget(client);
    client->installEventFilter(this);

    eventLog = new EventLog(client);
    eventLog->setWarningOpen([this] { return warningOpen(); });
    eventLog->setOnError([this](const QString &text) { showHiddenError(text); });
    eventLog->installEventFilter(this);

    statusPanels = new StatusPanelsBar(this);
    setStatusBar(statusPanels);
}

void MainWindow::installEventLogHook()
{
    setEventLogHook([this](const QString &text) { addLogLine(text); });
    m_ownsLogHook = true;
}

void MainWindow::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    m_relay.start();
    trafficTimer.start();
    onLoad();
}

void MainWindow::sampleTraffic()
{
    m_traffic.sample(m_relay.statistics());
}

void MainWindow::addLogLine(const QString &text) noexcept
{
    eventLog->add(text);
}

void MainWindow::showHiddenError(const QString &text)
{
    // A window on its way out asks nothing more of the user.
    if (isVisible() || m_hiddenErrorShown || m_unloaded)
        return;
    m_hiddenErrorShown = true;
    InfoBox box(this, this);
    box.messageLabel->setText(text);
    box.fitToMessage(false);
    box.exec();
}

QLabel *MainWindow::panel(const QString &key) const
{
    return statusPanels->panel(key);
}

void MainWindow::setPanelText(const QString &key, const QString &text) noexcept
{
    attempt([&] { panel(key)->setText(text); });
}

void MainWindow::showLinkHealth() noexcept
{
    attempt([&] { eventLog->setHealthy(m_relay.isLoggedIn() && !m_relay.portFailed()); });
}

bool MainWindow::warningOpen() const noexcept
{
    return !m_warning.isNull();
}

bool MainWindow::showWarning(const QString &message) noexcept
{
    // There is only ever one warning box; a later call while it is open leaves it as it is.
    if (m_warning || m_unloaded)
        return false;
    bool closedByUser = false;
    attempt([&] {
        auto box = std::make_unique<WarningBox>(this);
        m_warning = box.get();
        box->messageLabel->setText(message);
        box->fitToMessage();
        box->exec();
        closedByUser = box->closedByUser();
    });
    m_warning = nullptr;
    return closedByUser;
}

WarningBox *MainWindow::warningBox() const
{
    return m_warning.data();
}

YesNoBox *MainWindow::exitQuestion() const
{
    return m_exitQuestion.data();
}

void MainWindow::closeWarning() noexcept
{
    if (m_warning)
        attempt([&] { m_warning->done(QDialog::Accepted); });
}

void MainWindow::restoreFromMinimised() noexcept
{
    attempt([&] {
        if (windowStateNumber() == Minimised)
            setWindowStateNumber(m_restoreState);
    });
}

int MainWindow::windowStateNumber() const
{
    return WindowPlacement::stateOf(windowState());
}

void MainWindow::setWindowStateNumber(int state)
{
    setWindowState(WindowPlacement::withState(windowState(), state));
}

void MainWindow::onLoad()
{
    const QString label = QStringLiteral("Load");
    guard(m_log, label, [&] { eventLog->clearLines(); });

    const auto [storedState, stored] = WindowPlacement::read(m_log, label);
    const int state = storedState;
    std::optional<QSize> screenTwips;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        screenTwips = QSize(pixelsToTwips(screen->geometry().width()), pixelsToTwips(screen->geometry().height()));
    else
        logError(m_log, label, QStringLiteral("No screen"));
    const WindowPlacement::Rect placed = WindowPlacement::clamp(stored, screenTwips);

    // Size first, then place, then the state, as the normal-state rectangle is recorded on the way.
    // The place is the outer window's, frame and title bar included: move() before the window first shows
    // asks the window manager to put the frame's corner there, and pos() reads that corner back.
    guard(m_log, label, [&] {
        resize(twipsToPixels(double(placed.width)), twipsToPixels(double(placed.height)));
        onResize();
    });
    guard(m_log, label, [&] {
        move(twipsToPixels(double(placed.x)), twipsToPixels(double(placed.y)));
        onResize();
    });
    // From here on an unload has a placement to save; before, it would only write zeros over good values.
    m_placementKnown = true;
    guard(m_log, label, [&] {
        setWindowStateNumber(state);
        onResize();
    });
}

void MainWindow::onResize()
{
    const QString label = QStringLiteral("Resize");
    const int state = windowStateNumber();
    if (state != Minimised) {
        guard(m_log, label, [&] { m_restoreState = qint16(state); });
        guard(m_log, label, [&] {
            // The client area above the status bar is the central widget; it may still be unlaid-out
            // while the window is hidden, so it is taken from the window's own size.
            const int clientWidth = width();
            int menuHeight = menuBar()->heightForWidth(width());
            if (menuHeight < 0)
                menuHeight = menuBar()->sizeHint().height();
            const int clientHeight = height() - menuHeight;
            const int minHeight = twipsToPixels(kMinListTwips);
            const int available = clientHeight - statusPanels->height();
            eventLog->setGeometry(0, 0, qMax(clientWidth, 0), available > minHeight ? available : minHeight);
        });
    }
    if (state == Normal) {
        guard(m_log, label, [&] {
            m_normal.height = pixelsToTwips(height());
            m_normal.width = pixelsToTwips(width());
            m_normal.x = pixelsToTwips(pos().x());
            m_normal.y = pixelsToTwips(pos().y());
        });
    }
}

void MainWindow::queryUnload(bool &cancel, int unloadMode)
{
    const bool ask = isVisible() && (unloadMode == ClosedByUser || unloadMode == ClosedByProgram);
    restoreFromMinimised();
    if (!ask)
        return;

    auto box = std::make_unique<YesNoBox>(this);
    m_exitQuestion = box.get();
    bool answeredYes = false;
    attempt([&] {
        box->cancelYes = false;
        box->defaultYes = true;
        box->messageLabel->setText(QStringLiteral("Are you sure you want to exit?"));
        box->fitToMessage();
        box->exec();
        answeredYes = box->responseYes;
    });
    m_exitQuestion = nullptr;
    // An answer that cannot be read counts as No.
    if (!answeredYes)
        cancel = true;
}

void MainWindow::onUnload()
{
    const QString label = QStringLiteral("unload");
    guard(m_log, label, [&] {
        if (m_placementKnown && windowStateNumber() == Normal) {
            m_normal.x = pixelsToTwips(pos().x());
            m_normal.y = pixelsToTwips(pos().y());
        }
    });
    guard(m_log, label, [&] {
        if (!m_placementKnown)
            return;
        WindowPlacement::write(windowStateNumber(), m_normal);
    });
    m_relay.stop();
}

void MainWindow::unload()
{
    // Marked before the unload steps: a line they log opens no box, so no nested loop runs the links
    // while they close, and nothing more is asked of the user.
    m_unloaded = true;
    trafficTimer.stop();
    onUnload();
    closeWarning();
    if (m_statistics)
        m_statistics->close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_unloaded) {
        event->accept();
        return;
    }
    bool cancel = false;
    queryUnload(cancel, m_unloadMode);
    // The system may have closed the window while the question was open.
    if (m_unloaded) {
        event->accept();
        return;
    }
    if (cancel) {
        event->ignore();
        return;
    }
    unload();
    event->accept();
}

void MainWindow::systemClose()
{
    if (m_unloaded)
        return;
    bool cancel = false;
    queryUnload(cancel, ClosedBySystem);
    unload();
    // An open exit question has nothing left to ask about.
    if (m_exitQuestion)
        m_exitQuestion->done(QDialog::Rejected);
    hide();
}

void MainWindow::onExitChoice()
{
    attempt([&] {
        m_unloadMode = ClosedByProgram;
        close();
    });
    m_unloadMode = ClosedByUser;
}

void MainWindow::onOptionsChoice()
{
    attempt([&] {
        OptionsDialog::Services services;
        services.showInfo = [this](QWidget *owner, const QString &message) {
            InfoBox box(owner, this);
            box.messageLabel->setText(message);
            box.fitToMessage(true);
            box.exec();
        };
        services.warningSound = [] { messageBeep(BeepSound::Exclamation); };
        OptionsDialog dialog(std::move(services), this);
        dialog.exec();
        // A window unloaded meanwhile (the system closing it) restarts nothing.
        if (dialog.accepted() && !m_unloaded)
            m_relay.restart();
    });
}

void MainWindow::onStatisticsChoice()
{
    attempt([&] {
        if (!m_statistics) {
            m_statistics = new StatisticsBox(m_relay.statistics(), m_traffic, [this] {
                return LinkState{m_relay.takesRadioFrames(), !m_relay.portFailed()};
            }, this);
            // Gone when closed, so a closed box keeps no memory and no timer.
            m_statistics->setAttribute(Qt::WA_DeleteOnClose);
        }
        m_statistics->show();
        m_statistics->raise();
        m_statistics->activateWindow();
    });
}

void MainWindow::onAboutChoice()
{
    attempt([&] {
        AboutBox box(this);
        box.exec();
    });
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    onResize();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        onResize();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == eventLog) {
        if (event->type() == QEvent::FocusIn) {
            eventLog->gotFocus();
        } else if (event->type() == QEvent::FocusOut) {
            // The focus going to another window of the program (a box or dialog over this one) is the list
            // losing it. Another application or a menu taking it leaves the list's focus as it was.
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            const bool toOtherApplication = reason == Qt::ActiveWindowFocusReason && !QApplication::activeWindow();
            const bool toMenu = reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason;
            if (!toOtherApplication && !toMenu)
                eventLog->lostFocus();
        }
    } else if (watched == centralWidget() && event->type() == QEvent::Resize) {
        onResize();
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace wavepost
