#include "shell/traffic_chart.h"

#include "core/statistics_summary.h"

#include <QPainter>

namespace wavepost {
namespace {

constexpr int kPlotHeight = 120;

} // namespace

TrafficChart::TrafficChart(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TrafficChart::setMinutes(const QList<TrafficMinute> &minutes)
{
    if (minutes == m_minutes)
        return;
    m_minutes = minutes;
    update();
}

qint64 TrafficChart::scale() const
{
    qint64 busiest = 1;
    for (const TrafficMinute &minute : m_minutes)
        busiest = qMax(busiest, qMax(minute.modemFrames, minute.serverFrames));
    return busiest;
}

QSize TrafficChart::sizeHint() const
{
    const int line = fontMetrics().height();
    return {TrafficHistory::kMinutes * 8, kPlotHeight + 2 * line + 8};
}

QRect TrafficChart::plotRect() const
{
    // A line of legend above the plot, a line of time below it; room on the left for the scale.
    const int line = fontMetrics().height();
    const int left = fontMetrics().horizontalAdvance(groupedNumber(scale())) + 6;
    return {left, line + 4, qMax(width() - left - 1, TrafficHistory::kMinutes), kPlotHeight};
}

QRect TrafficChart::columnRect(int index) const
{
    // Right-aligned: the newest minute is always in the last column, an hour not yet full leaves the
    // left empty.
    const QRect plot = plotRect();
    const int slot = TrafficHistory::kMinutes - int(m_minutes.size()) + index;
    const int x0 = plot.left() + plot.width() * slot / TrafficHistory::kMinutes;
    const int x1 = plot.left() + plot.width() * (slot + 1) / TrafficHistory::kMinutes;
    return {x0, plot.top(), x1 - x0, plot.height()};
}

void TrafficChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect plot = plotRect();
    const int middle = plot.top() + plot.height() / 2;
    const int half = plot.height() / 2 - 1;
    const qint64 top = scale();

    painter.fillRect(plot, palette().base());
    painter.setPen(palette().mid().color());
    painter.drawRect(plot.adjusted(0, 0, -1, -1));
    painter.drawLine(plot.left(), middle, plot.right(), middle);

    // Heights round up, so a single frame in a busy hour still shows.
    const auto height = [&](qint64 frames) { return int((frames * half + top - 1) / top); };
    for (int index = 0; index < int(m_minutes.size()); ++index) {
        const TrafficMinute &minute = m_minutes[index];
        const QRect column = columnRect(index);
        const int x = column.left() + (column.width() > 2 ? 1 : 0);
        const int w = qMax(column.width() - (column.width() > 2 ? 1 : 0), 1);
        // A frame dropped this minute may have come in the one before: the bar is at least as long as
        // its drops, so that they stay on their own side of the middle line.
        const int upDropped = qMin(height(minute.modemDropped), half);
        const int up = qMax(height(minute.modemFrames), upDropped);
        painter.fillRect(x, middle - up, w, up, kModemColour);
        painter.fillRect(x, middle - up, w, upDropped, kDroppedColour);
        const int downDropped = qMin(height(minute.serverDropped), half);
        const int down = qMax(height(minute.serverFrames), downDropped);
        painter.fillRect(x, middle + 1, w, down, kServerColour);
        painter.fillRect(x, middle + 1 + down - downDropped, w, downDropped, kDroppedColour);
    }

    painter.setPen(palette().text().color());
    const QFontMetrics metrics = fontMetrics();
    const QString scaleText = groupedNumber(top);
    painter.drawText(QRect(0, plot.top(), plot.left() - 3, metrics.height()), Qt::AlignRight, scaleText);
    painter.drawText(QRect(0, plot.bottom() - metrics.height() + 1, plot.left() - 3, metrics.height()), Qt::AlignRight,
                     scaleText);
    painter.drawText(QRect(0, middle - metrics.height() / 2, plot.left() - 3, metrics.height()), Qt::AlignRight,
                     QStringLiteral("0"));
    const int below = plot.bottom() + 3;
    painter.drawText(QRect(plot.left(), below, plot.width(), metrics.height()), Qt::AlignLeft,
                     QStringLiteral("an hour ago"));
    painter.drawText(QRect(plot.left(), below, plot.width(), metrics.height()), Qt::AlignHCenter,
                     QStringLiteral("frames a minute"));
    painter.drawText(QRect(plot.left(), below, plot.width(), metrics.height()), Qt::AlignRight, QStringLiteral("now"));

    // The legend: a swatch, then its words.
    int x = plot.left();
    const int swatch = metrics.ascent() - 2;
    const auto legend = [&](const QColor &colour, const QString &text) {
        painter.fillRect(x, 2 + (metrics.height() - swatch) / 2, swatch, swatch, colour);
        x += swatch + 4;
        painter.drawText(QPoint(x, 2 + metrics.ascent()), text);
        x += metrics.horizontalAdvance(text) + 12;
    };
    legend(kModemColour, QStringLiteral("From the modem (up)"));
    legend(kServerColour, QStringLiteral("From Nexora (down)"));
    legend(kDroppedColour, QStringLiteral("Dropped"));
}

} // namespace wavepost
