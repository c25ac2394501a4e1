#include "shell/event_log.h"

#include "core/guard.h"
#include "service/stdout_log.h"
#include "shell/alerts.h"
#include "shell/log_drawing.h"

#include <QScrollBar>

#include <utility>

namespace wavepost {

namespace {

const QString kErrorTag = QStringLiteral("<ERROR>");
const QString kWarningTag = QStringLiteral("<WARNING>");

const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);
const QColor kYellow(255, 255, 0);

} // namespace

EventLog::EventLog(QWidget *parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setUniformItemSizes(true);
    installLogDrawing(*this);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Base, kRed);
    colours.setColor(QPalette::Text, kYellow);
    setPalette(colours);

    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { attempt([this] { refresh(); }); });
}

void EventLog::add(const QString &text) noexcept
{
    // Every step stands alone: the log never reports its own failures.
    const bool isError = text.startsWith(kErrorTag);
    const bool isWarning = text.startsWith(kWarningTag);
    if (isError || isWarning) {
        attempt([&] {
            if (!m_warningOpen || !m_warningOpen())
                messageBeep(isError ? BeepSound::Asterisk : BeepSound::Exclamation);
        });
    }

    QString line;
    attempt([&] { line = m_stamp.now() + text; });
    // The same line on standard output, for the journal or a terminal: before the error's box, which
    // waits for a person and may never be answered on an unattended screen.
    attempt([&] { StdoutLog::post(line); });
    if (isError && m_onError)
        attempt([&] { m_onError(text); });
    attempt([&] {
        // Lines that the trim would take at once are not kept waiting.
        if (m_waiting.size() >= kMaxLines)
            m_waiting.removeFirst();
        m_waiting.append(line);
    });
    attempt([&] { scheduleRefresh(); });
}

void EventLog::flush()
{
    if (m_waiting.isEmpty())
        return;
    const QStringList lines = std::exchange(m_waiting, {});

    // Whether the view follows the newest line: it does unless a line other than the newest is selected
    // while the list has the focus. Once the first new line is added, a selection that followed is gone,
    // and one that did not stays where it is; so the answer for the first line holds for them all.
    bool follow = true;
    attempt([&] {
        const int selected = selectedIndex();
        follow = m_unfocused || selected == -1 || selected == count() - 1;
    });

    attempt([&] { addItems(lines); });

    attempt([&] {
        const int excess = count() - kMaxLines;
        if (excess <= 0)
            return;
        // A selected line that is trimmed hands the selection on to the oldest line kept.
        const int selected = selectedIndex();
        if (selected != -1 && selected < excess)
            setCurrentRow(excess);
        // In per-item scrolling the bar's value is the top line's index.
        QScrollBar *bar = verticalScrollBar();
        const int top = bar->value();
        model()->removeRows(0, excess);
        // A view that follows the newest line goes to the bottom anyway.
        if (!follow)
            bar->setValue(qMax(0, top - excess));
    });

    if (follow) {
        attempt([&] {
            if (currentRow() != -1 || selectionModel()->hasSelection())
                setCurrentRow(-1);
            m_scrollPending = true;
        });
    }
}

void EventLog::refresh()
{
    m_refreshTimer.stop();
    flush();
    if (m_scrollPending) {
        m_scrollPending = false;
        scrollToBottom();
    }
}

void EventLog::clearLines()
{
    m_waiting.clear();
    clear();
}

void EventLog::setHealthy(bool healthy)
{
    const QColor background = healthy ? kWhite : kRed;
    if (palette().color(QPalette::Base) == background)
        return;
    QPalette colours = palette();
    colours.setColor(QPalette::Base, background);
    colours.setColor(QPalette::Text, healthy ? kBlack : kYellow);
    setPalette(colours);
}

void EventLog::gotFocus()
{
    m_unfocused = false;
}

void EventLog::lostFocus()
{
    m_unfocused = true;
    attempt([&] {
        flush();
        followNewest();
    });
}

int EventLog::selectedIndex() const
{
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void EventLog::showEvent(QShowEvent *event)
{
    QListWidget::showEvent(event);
    // Lines logged while the window was hidden were followed against a view of no size.
    attempt([&] {
        flush();
        if (m_unfocused || selectedIndex() == -1)
            scrollToBottom();
    });
}

void EventLog::followNewest()
{
    const int last = count() - 1;
    if (last < 0)
        return;
    setCurrentRow(last);
    scrollToBottom();
    setCurrentRow(-1);
}

void EventLog::scheduleRefresh()
{
    if (!m_refreshTimer.isActive())
        m_refreshTimer.start();
}


} // namespace wavepost
