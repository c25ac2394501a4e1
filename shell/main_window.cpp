#include "shell/main_window.h"

#include "config/options_dialog.h"
#include "config/settings.h"
#include "core/event_log_hook.h"
#include "core/restart_timer.h"
#include "core/status_panels.h"
#include "radio/link_counter.h"
#include "shell/about_box.h"
#include "shell/alerts.h"
#include "shell/event_log.h"
#include "shell/info_box.h"
#include "core/twips.h"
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
#include <QStatusBar>

#include <memory>
#include <stdexcept>

namespace wavepost {

namespace {


constexpr int kTimer1Ms = 200;
constexpr int kTimer2Ms = 10000;
constexpr int kTimer5Ms = 10000;
constexpr int kStatusBarTwips = 285;
constexpr int kMinListTwips = 350;


// Runs a connected handler; whatever it lets out stops here, before Qt's event loop.
template <typename Fn>
auto shielded(Fn fn)
{
    return [fn = std::move(fn)] { attempt(fn); };
}

} // namespace

Form1::Form1(SerialPort &MSComm1, TcpSocket &wsNexora, QWidget *parent)
    : QMainWindow(parent)
    , m_port(MSComm1)
    , m_socket(wsNexora)
    , m_log([this](const QString &text) { addText1(text); })
    , m_serialLink(MSComm1, *this,
                   [this](const QByteArray &origString, const QByteArray &stream) {
                       parse(origString, stream);
                   })
    , m_filter(wsNexora, *this)
    , m_serverLink(wsNexora, MSComm1, m_serialLink, *this, Timer2)
{
    buildControls();

    Timer1.setInterval(kTimer1Ms);
    Timer2.setInterval(kTimer2Ms);
    Timer5.setInterval(kTimer5Ms);
    connect(&Timer1, &QTimer::timeout, this, shielded([this] { m_serialLink.Timer1_Timer(); }));
    connect(&Timer2, &QTimer::timeout, this, shielded([this] { m_serverLink.Timer2_Timer(); }));
    connect(&Timer5, &QTimer::timeout, this, shielded([this] { m_serverLink.Timer5_Timer(); }));
}

Form1::~Form1()
{
    Timer1.stop();
    Timer2.stop();
    Timer5.stop();
    // The components outlive the window: nothing of theirs may call into it any more.
    m_socket.setEvents({});
    m_port.setOnLost({});
    if (m_ownsLogHook)
        setEventLogHook(nullptr);
}

void Form1::buildControls()
{
    setWindowTitle(QString::fromLatin1(kProductTitle));
    setWindowIcon(QIcon(frmAbout::picture(QSize(32, 32))));

    QMenu *fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    exitChoice = fileMenu->addAction(QStringLiteral("E&xit"));
    QMenu *viewMenu = menuBar()->addMenu(QStringLiteral("&View"));
    optionsChoice = viewMenu->addAction(QStringLiteral("&Options..."));
    optionsChoice->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    QMenu *helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    aboutChoice = helpMenu->addAction(QStringLiteral("&About..."));
    connect(exitChoice, &QAction::triggered, this, [this] { exitChoice_Click(); });
    connect(optionsChoice, &QAction::triggered, this, [this] { optionsChoice_Click(); });
    connect(aboutChoice, &QAction::triggered, this, [this] { aboutChoice_Click(); });

    // The log is placed by hand (Form_Resize), not by a layout: below a minimum height it runs on under
    // the status bar instead of shrinking.
    auto *client = new QWidget(this);
    setCentralWidget(client);
    client->installEventFilter(this);

    List1 = new EventLog(client);
    List1->setWarningOpen([this] { return warningOpen(); });
    List1->setOnError([this](const QString &text) { showHiddenError(text); });
    List1->installEventFilter(this);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setSizeGripEnabled(true);
    StatusBar1->setFixedHeight(twipsToPixels(kStatusBarTwips));
    for (const QString &key : {kNetPanel, kComPanel}) {
        auto *label = new QLabel(StatusBar1);
        label->setObjectName(key);
        label->setTextFormat(Qt::PlainText);
        label->setFrameShape(QFrame::StyledPanel);
        label->setFrameShadow(QFrame::Sunken);
        StatusBar1->addWidget(label, 1);
    }
    setStatusBar(StatusBar1);
}

void Form1::installEventLogHook()
{
    setEventLogHook([this](const QString &text) { addText1(text); });
    m_ownsLogHook = true;
}

void Form1::load()
{
    if (m_loaded)
        return;
    m_loaded = true;
    Timer1.start();
    Form_Load();
}

// ---- Startup operations ------------------------------------------------------------------------------

void Form1::Init()
{
    const QString label = QStringLiteral("init");
    bool connected = false;
    guard(m_log, label, [&] { connected = m_socket.State() == TcpSocket::Connected; });
    // The links' new state comes first: a line logged below may open a modal box, and the timer and socket
    // handlers that run inside it must already find the links restarted.
    guard(m_log, label, [&] { setLinkCounter(m_socket, 0); });
    guard(m_log, label, [&] { checkBackground(); });
    guard(m_log, label, [&] { restartTimer(Timer2, 1); });
    // Enabling a running timer must not restart its count.
    guard(m_log, label, [&] {
        if (!Timer5.isActive())
            Timer5.start();
    });
    if (connected) {
        guard(m_log, label, [&] { m_socket.Close(); });
        guard(m_log, label, [&] { setPanelText(kNetPanel, kNotConnected); });
        guard(m_log, label, [&] { addText1(QStringLiteral("<DISCONNECT> Nexora")); });
    }
    guard(m_log, label, [&] { tryPort(); });
}

void Form1::tryPort()
{
    m_serialLink.tryPort();
}

void Form1::parse(const QByteArray &origString, const QByteArray &stream)
{
    m_filter.parse(origString, stream);
}

// ---- Event log ---------------------------------------------------------------------------------------

void Form1::addText1(const QString &text)
{
    List1->add(text);
}

void Form1::refreshLog()
{
    List1->refresh();
}

void Form1::showHiddenError(const QString &text)
{
    // A window on its way out asks nothing more of the user.
    if (isVisible() || m_hiddenErrorShown || m_unloaded)
        return;
    m_hiddenErrorShown = true;
    frmInfo box(this, this);
    box.Label1->setText(text);
    box.update(false);
    box.exec();
}

void Form1::List1_GotFocus()
{
    List1->gotFocus();
}

void Form1::List1_LostFocus()
{
    List1->lostFocus();
}

// ---- Status bar and colours --------------------------------------------------------------------------

QLabel *Form1::panel(const QString &key) const
{
    auto *label = StatusBar1->findChild<QLabel *>(key, Qt::FindDirectChildrenOnly);
    if (!label)
        throw std::out_of_range("Element not found");
    return label;
}

void Form1::setPanelText(const QString &key, const QString &text)
{
    panel(key)->setText(text);
}

void Form1::checkBackground()
{
    bool healthy = true;
    // A failing look at the link state counts as healthy.
    attempt([&] { healthy = linkCounter(m_socket) >= kLoggedIn && !m_serialLink.PortFailed(); });
    attempt([&] { List1->setHealthy(healthy); });
}

// ---- Warning box -------------------------------------------------------------------------------------

bool Form1::warningOpen() const
{
    return !m_warning.isNull();
}

void Form1::showWarning(const QString &message)
{
    // There is only ever one warning box; a later call while it is open leaves it as it is.
    if (m_warning || m_unloaded)
        return;
    auto box = std::make_unique<frmWarning>(this, m_serverLink);
    m_warning = box.get();
    attempt([&] {
        box->Label1->setText(message);
        box->update();
        box->exec();
    });
    m_warning = nullptr;
}

frmWarning *Form1::warningBox() const
{
    return m_warning.data();
}

frmYesNo *Form1::exitQuestion() const
{
    return m_exitQuestion.data();
}

void Form1::closeWarning()
{
    if (m_warning)
        m_warning->done(QDialog::Accepted);
}

void Form1::restoreFromMinimised()
{
    if (windowStateNumber() == Minimised)
        setWindowStateNumber(m_restoreState);
}

// ---- Window state and placement ----------------------------------------------------------------------

int Form1::windowStateNumber() const
{
    const Qt::WindowStates state = windowState();
    if (state & Qt::WindowMinimized)
        return Minimised;
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return Maximised;
    return Normal;
}

void Form1::setWindowStateNumber(int state)
{
    Qt::WindowStates flags = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    if (state == Minimised)
        flags |= Qt::WindowMinimized;
    else if (state == Maximised)
        flags |= Qt::WindowMaximized;
    setWindowState(flags);
}

void Form1::Form_Load()
{
    const QString label = QStringLiteral("Load");
    guard(m_log, label, [&] { List1->clearLines(); });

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
        resize(twipsToPixels(placed.width), twipsToPixels(placed.height));
        Form_Resize();
    });
    guard(m_log, label, [&] {
        move(twipsToPixels(placed.x), twipsToPixels(placed.y));
        Form_Resize();
    });
    // From here on an unload has a placement to save; before, it would only write zeros over good values.
    m_placementKnown = true;
    guard(m_log, label, [&] {
        setWindowStateNumber(state);
        Form_Resize();
    });
}

void Form1::Form_Resize()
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
            const int available = clientHeight - StatusBar1->height();
            List1->setGeometry(0, 0, qMax(clientWidth, 0), available > minHeight ? available : minHeight);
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

// ---- Closing -----------------------------------------------------------------------------------------

void Form1::Form_QueryUnload(bool &cancel, int unloadMode)
{
    const bool ask = isVisible() && (unloadMode == FormControlMenu || unloadMode == FormCode);
    attempt([&] { restoreFromMinimised(); });
    if (!ask)
        return;

    auto box = std::make_unique<frmYesNo>(this);
    m_exitQuestion = box.get();
    bool answeredYes = false;
    attempt([&] {
        box->cancelYes = false;
        box->defaultYes = true;
        box->Label1->setText(QStringLiteral("Are you sure you want to exit?"));
        box->update();
        box->exec();
        answeredYes = box->responseYes;
    });
    m_exitQuestion = nullptr;
    // An answer that cannot be read counts as No.
    if (!answeredYes)
        cancel = true;
}

void Form1::Form_Unload()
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
    guard(m_log, label, [&] {
        if (m_socket.State() != TcpSocket::Closed)
            m_socket.Close();
    });
    guard(m_log, label, [&] {
        if (m_port.PortOpen())
            m_port.setPortOpen(false);
    });
}

void Form1::unload()
{
    // Marked and stopped before the unload steps: a line they log may open a modal box, whose nested loop
    // must neither poll nor reconnect the links being closed, nor ask the user anything.
    m_unloaded = true;
    Timer1.stop();
    Timer2.stop();
    Timer5.stop();
    attempt([&] { m_serialLink.stopRetrying(); });
    Form_Unload();
    closeWarning();
}

void Form1::closeEvent(QCloseEvent *event)
{
    if (m_unloaded) {
        event->accept();
        return;
    }
    bool cancel = false;
    Form_QueryUnload(cancel, m_unloadMode);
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

void Form1::systemClose()
{
    if (m_unloaded)
        return;
    bool cancel = false;
    Form_QueryUnload(cancel, AppWindows);
    unload();
    // An open exit question has nothing left to ask about.
    if (m_exitQuestion)
        m_exitQuestion->done(QDialog::Rejected);
    hide();
}

void Form1::exitChoice_Click()
{
    attempt([&] {
        m_unloadMode = FormCode;
        close();
    });
    m_unloadMode = FormControlMenu;
}

void Form1::optionsChoice_Click()
{
    attempt([&] {
        Form2::Services services;
        services.showInfo = [this](QWidget *owner, const QString &message) {
            frmInfo box(owner, this);
            box.Label1->setText(message);
            box.update(true);
            box.exec();
        };
        services.warningSound = [] { messageBeep(BeepSound::Exclamation); };
        Form2 dialog(std::move(services), this);
        dialog.exec();
        // A window unloaded meanwhile (the system closing it) restarts nothing.
        if (dialog.accepted() && !m_unloaded)
            Init();
    });
}

void Form1::aboutChoice_Click()
{
    attempt([&] {
        frmAbout box(this);
        box.exec();
    });
}

// ---- Qt events ---------------------------------------------------------------------------------------

void Form1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void Form1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

bool Form1::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == List1) {
        if (event->type() == QEvent::FocusIn) {
            List1_GotFocus();
        } else if (event->type() == QEvent::FocusOut) {
            // The focus going to another window of the program (a box or dialog over this one) is the list
            // losing it. Another application or a menu taking it leaves the list's focus as it was.
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            const bool toOtherApplication = reason == Qt::ActiveWindowFocusReason && !QApplication::activeWindow();
            const bool toMenu = reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason;
            if (!toOtherApplication && !toMenu)
                List1_LostFocus();
        }
    } else if (watched == centralWidget() && event->type() == QEvent::Resize) {
        Form_Resize();
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace wavepost
