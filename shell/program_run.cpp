#include "shell/program_run.h"

#include "components/qt_serial_port.h"
#include "components/qt_tcp_socket.h"
#include "core/guard.h"
#include "service/instance_lock.h"
#include "service/process_signals.h"
#include "shell/info_box.h"
#include "shell/startup.h"

#include <QApplication>
#include <QLabel>

namespace wavepost {

int showAlreadyRunning(const QString &folder)
{
    const QString text = InstanceLock::alreadyRunningText(folder);
    printError(text);
    attempt([&] {
        // No start is under way: nothing stands behind the box.
        InfoBox box(nullptr, nullptr, InfoBox::Backdrop::None);
        box.messageLabel->setText(text);
        box.fitToMessage(true);
        box.exec();
    });
    return kAlreadyRunningExitCode;
}

int runWithWindow(int &argc, char **argv, const CommandLine &options)
{
    QApplication app(argc, argv);
    setIdentity();
    const QString folder = settingsFolder(options);

    // Ending by signal is the system closing the window: no question, placement saved, links closed.
    // exit() also leaves any modal box's nested loop, so a start or a box in progress ends too.
    ProcessSignals processSignals;

    InstanceLock lock(folder);
    if (lock.state() == InstanceLock::State::HeldElsewhere) {
        const auto connection = QObject::connect(&processSignals, &ProcessSignals::terminationRequested,
                                                 [](int) { QCoreApplication::exit(kAlreadyRunningExitCode); });
        const int code = showAlreadyRunning(folder);
        QObject::disconnect(connection);
        return code;
    }
    if (lock.state() == InstanceLock::State::Unavailable)
        printError(lock.unavailableText(folder), LogPriority::Warning);

    // The components live for the whole run, longer than the window that drives them.
    QtSerialPort serialPort(folder);
    QtTcpSocket socket;
    Startup startup(serialPort, socket, folder);

    QObject::connect(&processSignals, &ProcessSignals::terminationRequested, [&startup](int) {
        startup.terminate();
        QCoreApplication::exit(0);
    });
    QObject::connect(&processSignals, &ProcessSignals::statisticsRequested, [&startup] { startup.logStatistics(); });

    if (!startup.run())
        return 0;
    return QApplication::exec();
}

} // namespace wavepost
