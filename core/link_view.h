#pragma once

#include "core/guard.h"

#include <QString>

namespace wavepost {

// What the links may ask of their host: the main window, or the headless host's standard output. Link
// tests use a recording fake. No method throws: a view deals with its own failures, so the links call it
// without a guard.
class LinkView
{
public:
    virtual ~LinkView() = default;

    virtual void addLogLine(const QString &text) noexcept = 0;
    // addLogLine as a function, for guard and the drop reports.
    LogFn log()
    {
        return [this](const QString &text) { addLogLine(text); };
    }
    // Sets the status-bar panel keyed "net" or "com".
    virtual void setPanelText(const QString &key, const QString &text) noexcept = 0;
    // The login or the port changed: the view shows whether both links are up (the log's colours).
    virtual void showLinkHealth() noexcept = 0;

    // The connection-trouble warning (WarningBox), shown and closed for ConnectionWarning.
    virtual bool warningOpen() const noexcept = 0;
    // Shows the warning with this message. The window's box is modal: the call returns when the box has
    // been closed, true when the person closed it, false when closeWarning did. A host that shows nothing
    // modal returns false at once, and its warning stands until closeWarning.
    virtual bool showWarning(const QString &message) noexcept = 0;
    virtual void closeWarning() noexcept = 0;

    // Brings a minimised main window back to its last state.
    virtual void restoreFromMinimised() noexcept = 0;
};

} // namespace wavepost
