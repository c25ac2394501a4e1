#pragma once

#include "core/link_view.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <utility>

namespace wavepost {

// A LinkView for tests: records every log line, panel text and window request, in order.
class RecordingView : public LinkView
{
public:
    QStringList lines;                  // addLogLine, in order
    QHash<QString, QString> panels;     // last text per panel key ("net", "com")
    QStringList panelHistory;           // "key=text" for every setPanelText, in order
    QStringList actions;                // every call in order: "addLogLine:...", "panel:com=...", "showLinkHealth",
                                        // "showWarning:...", "closeWarning", "restoreFromMinimised"
    int linkHealthCount = 0;
    int restoreCount = 0;
    bool warningIsOpen = false;
    QStringList warnings;               // messages passed to showWarning
    int closeWarningCount = 0;
    // Runs inside showWarning while the box counts as open (a test may act "during" the modal box).
    // The box closes when it returns, unless closeWarning or dismiss closed it.
    std::function<void()> whileWarningShown;
    // The warning stands after showWarning returns, as the headless host's line does, until closeWarning.
    bool warningStands = false;

    void addLogLine(const QString &text) noexcept override
    {
        lines << text;
        actions << QStringLiteral("addLogLine:") + text;
    }
    void setPanelText(const QString &key, const QString &text) noexcept override
    {
        panels.insert(key, text);
        panelHistory << key + QLatin1Char('=') + text;
        actions << QStringLiteral("panel:") + key + QLatin1Char('=') + text;
    }
    void showLinkHealth() noexcept override
    {
        ++linkHealthCount;
        actions << QStringLiteral("showLinkHealth");
    }
    bool warningOpen() const noexcept override { return warningIsOpen; }
    // True when the person closed it (dismiss) while it was up.
    bool showWarning(const QString &message) noexcept override
    {
        warnings << message;
        actions << QStringLiteral("showWarning:") + message;
        warningIsOpen = true;
        m_dismissed = false;
        if (whileWarningShown)
            whileWarningShown();
        if (!warningStands)
            warningIsOpen = false;
        return std::exchange(m_dismissed, false);
    }
    // The person closes the box (from whileWarningShown).
    void dismiss()
    {
        warningIsOpen = false;
        m_dismissed = true;
    }
    void closeWarning() noexcept override
    {
        ++closeWarningCount;
        actions << QStringLiteral("closeWarning");
        warningIsOpen = false;
    }
    void restoreFromMinimised() noexcept override
    {
        ++restoreCount;
        actions << QStringLiteral("restoreFromMinimised");
    }

    QString panel(const QString &key) const { return panels.value(key); }
    void clear()
    {
        lines.clear();
        panels.clear();
        panelHistory.clear();
        actions.clear();
        warnings.clear();
        linkHealthCount = restoreCount = closeWarningCount = 0;
    }

private:
    bool m_dismissed = false;
};

} // namespace wavepost
