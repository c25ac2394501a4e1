#include "server/connection_warning.h"

namespace wavepost {

namespace {

// The count from which the warning is due.
constexpr qint32 kDueFromTicks = 6;
// The count a dismissal sets; a count that reaches it opens and restores nothing either.
constexpr qint32 kQuietFromTicks = 255;

const QString kWarningText = QStringLiteral("Could not connect to Nexora. Check Internet connection");

} // namespace

ConnectionWarning::ConnectionWarning(LinkView &view)
    : m_view(view)
{
    m_opener.setSingleShot(true);
    m_opener.setInterval(0);
    QObject::connect(&m_opener, &QTimer::timeout, [this] { openFromLoop(); });
}

ConnectionWarning::~ConnectionWarning()
{
    *m_alive = false;
}

void ConnectionWarning::tick()
{
    ++m_ticks;
    const bool warnable = m_ticks < kQuietFromTicks;
    switch (m_state) {
    case State::Quiet:
    case State::Counting:
        moveTo(m_ticks < kDueFromTicks ? State::Counting : State::Due);
        break;
    case State::Due:
        // The box did not open since the last tick (another one was up): it is tried again.
        if (warnable)
            moveTo(State::Due);
        break;
    case State::Shown:
        // The box went without a word from the person or the server (the window's end): tried again.
        if (warnable && !m_view.warningOpen())
            moveTo(State::Due);
        break;
    case State::Dismissed:
        break;
    }
    if (warnable && (m_state == State::Due || m_state == State::Shown))
        m_view.restoreFromMinimised();
}

void ConnectionWarning::serverHeard()
{
    moveTo(State::Quiet);
}

void ConnectionWarning::setTicks(qint32 ticks)
{
    m_ticks = ticks;
    if (ticks <= 0)
        m_state = State::Quiet;
    else if (ticks < kDueFromTicks)
        m_state = State::Counting;
    else if (ticks < kQuietFromTicks)
        m_state = State::Due;
    else
        m_state = State::Dismissed;
}

void ConnectionWarning::moveTo(State next)
{
    m_state = next;
    switch (next) {
    case State::Quiet:
        m_opener.stop();
        // Zero and quiet before the box closes: its close is then no dismissal.
        m_ticks = 0;
        if (m_view.warningOpen())
            m_view.closeWarning();
        break;
    case State::Counting:
        break;
    case State::Due:
        if (m_ticks < kQuietFromTicks)
            m_opener.start();
        break;
    case State::Shown: {
        // Every handler of the links may run while the box is up, this one's too: only a box the person
        // closed, with nothing changed meanwhile, is a dismissal.
        const std::shared_ptr<bool> alive = m_alive;
        const bool closedByPerson = m_view.showWarning(kWarningText);
        if (*alive && closedByPerson && m_state == State::Shown)
            moveTo(State::Dismissed);
        break;
    }
    case State::Dismissed:
        m_opener.stop();
        m_ticks = kQuietFromTicks;
        break;
    }
}

void ConnectionWarning::openFromLoop()
{
    if (m_state != State::Due || m_ticks >= kQuietFromTicks || m_view.warningOpen())
        return;
    moveTo(State::Shown);
}

} // namespace wavepost
