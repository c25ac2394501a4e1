#pragma once

#include "core/traffic_history.h"

#include <QColor>
#include <QWidget>

namespace wavepost {

// The last hour's frames per minute as bars, newest at the right: from the modem above the middle line,
// from Nexora below it, the dropped part of each bar in red at its end.
class TrafficChart : public QWidget
{
    Q_OBJECT

public:
    static inline const QColor kModemColour{0x2f, 0x6f, 0xb5};
    static inline const QColor kServerColour{0x3a, 0x9a, 0x4a};
    static inline const QColor kDroppedColour{0xd0, 0x30, 0x30};

    explicit TrafficChart(QWidget *parent = nullptr);

    // What the chart draws, oldest first, one entry a minute; the same minutes again redraw nothing.
    void setMinutes(const QList<TrafficMinute> &minutes);
    const QList<TrafficMinute> &minutes() const { return m_minutes; }
    // The frames a minute that the full height of a half stands for: the busiest minute, at least 1.
    qint64 scale() const;

    // Where the minute at `index` of minutes() is drawn, from the top of the plot to its bottom.
    QRect columnRect(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect plotRect() const;

    QList<TrafficMinute> m_minutes;
};

} // namespace wavepost
