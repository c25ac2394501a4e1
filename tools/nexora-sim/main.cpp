// nexora-sim: the simulated Nexora server and radio modem shared by the demo, the tests and the benchmarks.
#include "event_printer.h"
#include "signal_watcher.h"
#include "sim_modem.h"
#include "sim_options.h"
#include "sim_server.h"

#include "radio/frame_codec.h"

#include <QCoreApplication>

#include <exception>
#include <memory>

using namespace wavepost;
using namespace wavepost::sim;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("nexora-sim"));

    SimOptions options;
    if (!options.parse(QCoreApplication::arguments())) {
        EventPrinter::error(options.error());
        // Exit code 2 means a bad command line and 1 a failed start; otherwise the event loop's
        // own result is returned.
        return 2;
    }

    // Installed before the server or modem starts, so a signal that arrives during start-up waits
    // in the pipe until the event loop runs.
    SignalWatcher stopSignals;
    if (!stopSignals.ok()) {
        EventPrinter::error(QStringLiteral("cannot watch SIGINT and SIGTERM"));
        return 1;
    }
    QObject::connect(&stopSignals, &SignalWatcher::stopRequested, &app, &QCoreApplication::quit);

    // Declared ahead of the modem, which keeps a reference to it, so the printer is destroyed
    // later than the modem.
    EventPrinter printer;
    printer.setQuiet(options.quiet());
    std::unique_ptr<SimServer> server;
    std::unique_ptr<SimModem> modem;
    try {
        if (options.role() == SimOptions::Role::Server) {
            server = std::make_unique<SimServer>(options.server(), printer);
            server->start();
        } else {
            modem = std::make_unique<SimModem>(options.modem(), printer);
            modem->start();
        }
    } catch (const std::exception &e) {
        EventPrinter::error(QString::fromLocal8Bit(e.what()));
        return 1;
    }

    const int result = QCoreApplication::exec();
    // The role filled just one of these two pointers, and the summary is printed while that object
    // still exists.
    if (server)
        server->printSummary();
    if (modem)
        modem->printSummary();
    return result;
}
