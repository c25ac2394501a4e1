#pragma once

#include <QString>

namespace wavepost::sim {

// A pseudo-terminal in raw mode whose slave end can be published under a symbolic link.
// The slave stays open here too, so the master never sees a hang-up while no program holds the port.
class PseudoTerminal
{
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal &) = delete;
    PseudoTerminal &operator=(const PseudoTerminal &) = delete;

    // Opens the pair; the master is non-blocking. Throws std::runtime_error with the reason.
    void open();
    // Points a symbolic link at the slave, replacing an existing link (never another kind of file) and
    // creating missing parent folders. Throws std::runtime_error with the reason.
    void linkAt(const QString &path);
    // Removes the link if it still points at this terminal; safe to call more than once.
    void removeLink();

    int masterFd() const { return m_master; }
    const QString &slavePath() const { return m_slavePath; }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
    QString m_linkPath;
};

} // namespace wavepost::sim
