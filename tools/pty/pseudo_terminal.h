#pragma once

#include <QString>

namespace wavepost::pty {

// A pseudo-terminal standing in for a serial device: raw from the moment it opens, its master side
// non-blocking, both sides closed on exec (a started program must not hold them, or closing the master
// would not hang up the slave). The slave stays open here too, so the master never sees a hang-up while
// no program holds the port. Its slave can be published under a symbolic link.
class PseudoTerminal
{
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // Opens the pair; false, with errorString() set and nothing left open, when it cannot.
    bool open();
    // Points a symbolic link at the slave, replacing an existing link (never another kind of file) and
    // creating missing parent folders; false, with errorString() set, when it cannot.
    bool linkAt(const QString &path);
    // Removes the link if it still points at this terminal; safe to call more than once.
    void removeLink();

    // The device goes away: the slave side sees a hang-up.
    void closeMaster();
    void closeSlave();

    bool isOpen() const { return m_master >= 0; }
    int masterFd() const { return m_master; }
    int slaveFd() const { return m_slave; }
    const QString &slaveName() const { return m_slaveName; }
    const QString &errorString() const { return m_error; }

private:
    bool fail(const QString &what);
    bool failWithErrno(const QString &what);

    int m_master = -1;
    int m_slave = -1;
    QString m_slaveName;
    QString m_linkPath;
    QString m_error;
};

} // namespace wavepost::pty
