#pragma once

#include <QString>

namespace wavepost {

// One running copy per settings folder. The lock is an flock() on the folder itself, so nothing is
// written into it (an installed folder may be read-only for the program) and the system releases it
// whenever the holder ends, however it ends (SIGKILL, a crash): there is no stale lock to clean up.
// Other locks on the same folder by other programs count as holders too.
class InstanceLock
{
public:
    enum class State {
        Held,           // this process holds the folder
        HeldElsewhere,  // another process holds it: this copy must not start
        Unavailable,    // the folder could not be locked (see errorString); nothing is known
    };

    explicit InstanceLock(const QString &folder);
    ~InstanceLock();

    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    State state() const { return m_state; }
    QString errorString() const { return m_error; }

    // "Wavepost is already running with the settings in <folder>."
    static QString alreadyRunningText(const QString &folder);
    // What both programs say when the lock cannot be taken at all (State::Unavailable) and they start anyway.
    QString unavailableText(const QString &folder) const;

private:
    int m_fd = -1;
    State m_state = State::Unavailable;
    QString m_error;
};

} // namespace wavepost
