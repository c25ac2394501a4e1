#pragma once

#include "service/log_stamp.h"

#include <QListWidget>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace wavepost {

// The main window's event log: each line stamped with the local date and time, the newest kMaxLines
// kept, the view following the newest line unless the user holds a line selected, white on good days and
// red when a link is down, a beep for errors and warnings, and every line copied to standard output.
//
// Lines join the list at its refresh, at most kRefreshMs after they are added, all of them in one step:
// inserting, trimming, laying out and painting line by line cost more than the relay itself under a
// stream of frames. What the list shows after a refresh is what it would show had each line been added
// on its own.
class EventLog : public QListWidget
{
public:
    static constexpr int kMaxLines = 200;
    static constexpr int kRefreshMs = 50;

    explicit EventLog(QWidget *parent = nullptr);

    // Logs one line. An error beeps (asterisk) and a warning beeps (exclamation) unless the warning box is
    // open; an error then goes to the error hook before the line is added.
    void add(const QString &text) noexcept;

    // Adds the lines that wait for the refresh now.
    void flush();
    // Adds the waiting lines, scrolls to the newest if the view follows it, and lets the list repaint.
    void refresh();
    // Empties the log, waiting lines included.
    void clearLines();

    // White with black text while both links are well, red with yellow text otherwise.
    void setHealthy(bool healthy);

    // Whether the warning box is open (beeps are held while it is).
    void setWarningOpen(std::function<bool()> warningOpen) { m_warningOpen = std::move(warningOpen); }
    // Called with each error line, before it is added.
    void setOnError(std::function<void(const QString &)> onError) { m_onError = std::move(onError); }

    // The list gained or lost the focus as the user sees it (the window decides which focus changes
    // count). While it is unfocused the view follows the newest line whatever is selected.
    void gotFocus();
    void lostFocus();

    // The row selected, or -1.
    int selectedIndex() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void followNewest();
    void scheduleRefresh();

    std::function<bool()> m_warningOpen;
    std::function<void(const QString &)> m_onError;
    // Stamped lines not yet in the list; never more than the list keeps.
    QStringList m_waiting;
    QTimer m_refreshTimer;
    bool m_scrollPending = false;
    bool m_unfocused = false;
    LogStamp m_stamp;
};

} // namespace wavepost
