/*
 * Paces frames by elapsed time instead of counting timer ticks, so what a late tick missed is made
 * up afterwards. start() resets the clock and the per-run counter together, and each tick sends
 * the difference between the two. The overall counter survives a pause and decides the address,
 * the sequence number and the end.
 */
#include "frame_pacer.h"

#include <algorithm>
#include <cmath>

namespace wavepost::sim {

namespace {
// A late tick sends what is due, but never more than this at once, so the event loop keeps breathing.
constexpr qint64 kMaxBurst = 1000;
}

FramePacer::FramePacer(const Plan &plan, QObject *parent) : QObject(parent), m_plan(plan)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    const double interval = 1000.0 / std::clamp(m_plan.rate, 0.001, kMaxRate);
    m_timer.setInterval(int(std::clamp(std::floor(interval), 1.0, 3600000.0)));
    connect(&m_timer, &QTimer::timeout, this, &FramePacer::tick);
}

void FramePacer::start()
{
    if (done() || m_plan.addresses.isEmpty() || m_timer.isActive())
        return;
    m_clock.start();
    m_sentThisRun = 0;
    m_timer.start();
    tick();
}

void FramePacer::pause()
{
    m_timer.stop();
}

QByteArray FramePacer::payload(const SimAddress &address, quint32 sequence, int size)
{
    QByteArray result = address.bytes();
    result.reserve(std::max(size, 3));
    // A small size keeps only the upper sequence bytes. Address 1.2.3, sequence 258 and size 8
    // give 01 02 03 00 00 01 02 09.
    for (int shift = 24; shift >= 0 && result.size() < size; shift -= 8)
        result.append(char((sequence >> shift) & 0xFF));
    for (int i = int(result.size()); i < size; ++i)
        result.append(char((sequence + quint32(i)) & 0xFF));
    return result;
}

void FramePacer::tick()
{
    // The extra one makes the first frame due at time zero: at 50 frames per second, 100 ms after
    // the start, 5 + 1 = 6 are due.
    const auto dueByNow = qint64(std::floor(double(m_clock.elapsed()) * m_plan.rate / 1000.0)) + 1;
    qint64 due = std::min(dueByNow - m_sentThisRun, kMaxBurst);
    if (m_plan.count > 0)
        due = std::min(due, m_plan.count - m_sent);
    // A slot on frameDue may call pause(); the stopped timer then ends the burst early.
    for (qint64 i = 0; i < due && m_timer.isActive(); ++i) {
        const SimAddress &address = m_plan.addresses[m_sent % m_plan.addresses.size()];
        const QByteArray bytes = payload(address, quint32(m_sent), m_plan.payloadSize);
        ++m_sent;
        ++m_sentThisRun;
        emit frameDue(bytes);
    }
    if (done()) {
        m_timer.stop();
        emit allSent(m_sent);
    }
}

} // namespace wavepost::sim
