#include "core/drop_report.h"

#include "core/guard.h"

namespace wavepost {

DropReport::DropReport(std::function<void(const QString &)> log, QString text)
    : m_log(std::move(log))
    , m_text(std::move(text))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kIntervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_pending > 0)
            report();
    });
}

void DropReport::count()
{
    ++m_pending;
    ++m_total;
    if (!m_timer.isActive())
        report();
}

void DropReport::report()
{
    const qint64 frames = m_pending;
    m_pending = 0;
    // Armed before the line goes out: the line may open a modal box, and drops counted meanwhile must
    // wait for the next second.
    m_timer.start();
    attempt([&] { m_log(m_text.arg(frames)); });
}

} // namespace wavepost
