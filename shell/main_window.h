#pragma once

#include "components/serial_port.h"
#include "components/tcp_socket.h"
#include "core/guard.h"
#include "core/link_view.h"
#include "core/traffic_history.h"
#include "relay/relay.h"
#include "shell/event_log.h"
#include "shell/status_panels_bar.h"
#include "shell/window_placement.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

class QAction;
class QLabel;

namespace wavepost {

class StatisticsBox;
class WarningBox;
class YesNoBox;

// The main window: the event log, the status bar, the menu and the relay they show.
class MainWindow : public QMainWindow, public LinkView
{
    Q_OBJECT

public:
    // How a close was asked for, as the close handlers see it.
    enum UnloadMode {
        ClosedByUser = 0,    // the user: close box or system menu
        ClosedByProgram = 1, // the program itself (File > Exit)
        ClosedBySystem = 2,  // the system: session ending, termination signal
    };

    // Window states as stored in [Window] State.
    enum StateNumber {
        Normal = WindowPlacement::Normal,
        Minimised = WindowPlacement::Minimised,
        Maximised = WindowPlacement::Maximised,
    };

    static constexpr int kMaxLines = EventLog::kMaxLines;

    // The components are the program's for the whole run; they must outlive the window.
    MainWindow(SerialPort &serialPort, TcpSocket &serverSocket, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Sends the module-level log (settings accessors and the like) to this window's addLogLine for as
    // long as the window exists.
    void installEventLogHook();

    // Loads the window without showing it: the serial poll starts and onLoad runs. Later calls do nothing.
    void load();
    // True once onUnload has run; the window is then hidden and its relay stopped for good.
    bool isUnloaded() const { return m_unloaded; }

    Relay &relay() { return m_relay; }
    // Samples the relay's counts into the last hour's traffic, once a minute while the window is loaded,
    // so that the statistics box can show the hour before it was opened.
    static constexpr int kTrafficSampleMs = 60 * 1000;
    QTimer trafficTimer;
    void sampleTraffic();

    // LinkView
    void addLogLine(const QString &text) noexcept override;
    void setPanelText(const QString &key, const QString &text) noexcept override;
    void showLinkHealth() noexcept override;
    bool warningOpen() const noexcept override;
    bool showWarning(const QString &message) noexcept override;
    void closeWarning() noexcept override;
    void restoreFromMinimised() noexcept override;

    // The status-bar panel with this key ("net" or "com"); throws for an unknown key.
    QLabel *panel(const QString &key) const;

    void onLoad();
    void onResize();
    void queryUnload(bool &cancel, int unloadMode);
    void onUnload();
    void onExitChoice();
    void onOptionsChoice();
    // Opens the statistics box, or raises the one already open.
    void onStatisticsChoice();
    void onAboutChoice();

    // The system closes the window (a termination signal): no question, the placement is saved, both
    // links are closed and the window goes.
    void systemClose();

    // 0 normal, 1 minimised, 2 maximised.
    int windowStateNumber() const;
    void setWindowStateNumber(int state);

    // The exit question while it is open, else null.
    YesNoBox *exitQuestion() const;
    // The warning box while it is open, else null.
    WarningBox *warningBox() const;

    EventLog *eventLog = nullptr;
    StatusPanelsBar *statusPanels = nullptr;
    QAction *exitChoice = nullptr;
    QAction *optionsChoice = nullptr;
    QAction *statisticsChoice = nullptr;
    QAction *aboutChoice = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    // Marks the window unloaded, runs onUnload and closes the warning box.
    void unload();
    void showHiddenError(const QString &text);

    const LogFn m_log;
    Relay m_relay;
    TrafficHistory m_traffic;

    QPointer<WarningBox> m_warning;
    QPointer<YesNoBox> m_exitQuestion;
    QPointer<StatisticsBox> m_statistics;

    int m_unloadMode = ClosedByUser;
    qint16 m_restoreState = 0;
    // The normal-state rectangle in twips, as it is saved at the unload.
    WindowPlacement::Rect m_normal;
    bool m_hiddenErrorShown = false;
    // True once onLoad has given the window its size and place: only then is there a placement to save.
    bool m_placementKnown = false;
    bool m_loaded = false;
    bool m_unloaded = false;
    bool m_ownsLogHook = false;
};

} // namespace wavepost
