#pragma once

#include "sim_modem.h"
#include "sim_server.h"

#include <QStringList>

namespace wavepost::sim {

// The command line: the role (server or modem) and its options, checked before anything starts.
class SimOptions
{
public:
    enum class Role { Server, Modem };

    // False with error() set when the command line is wrong. --help prints the help and ends the program.
    bool parse(const QStringList &arguments);

    Role role() const { return m_role; }
    bool quiet() const { return m_quiet; }
    const SimServer::Options &server() const { return m_server; }
    const SimModem::Options &modem() const { return m_modem; }
    const QString &error() const { return m_error; }

private:
    bool fail(const QString &message);

    Role m_role = Role::Server;
    bool m_quiet = false;
    SimServer::Options m_server;
    SimModem::Options m_modem;
    QString m_error;
};

} // namespace wavepost::sim
