#pragma once

#include "core/guard.h"

#include <QString>

namespace wavepost {

// What the serial and server links may do to the main window. MainWindow implements it; link tests use a
// recording fake.
class LinkView
{
public:
    virtual ~LinkView() = default;

    virtual void addLogLine(const QString &text) = 0;
    // addLogLine as a function, for guard and the drop reports.
    LogFn log()
    {
        return [this](const QString &text) { addLogLine(text); };
    }
    // Sets the status-bar panel keyed "net" or "com".
    virtual void setPanelText(const QString &key, const QString &text) = 0;
    virtual void checkBackground() = 0;

    // The connection-trouble warning (WarningBox).
    virtual bool warningOpen() const = 0;
    // Shows the warning modally with this message; returns when the box has been closed.
    virtual void showWarning(const QString &message) = 0;
    virtual void closeWarning() = 0;

    // Brings a minimised main window back to its last state (restoreState).
    virtual void restoreFromMinimised() = 0;
};

} // namespace wavepost
