// Wavepost: the relay between a radio modem on a serial port and the Nexora server.
#include "components/qt_serial_port.h"
#include "components/qt_tcp_socket.h"
#include "shell/startup.h"
#include "shell/termination_signals.h"
#include "wavepost_version.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(wavepost::kProductTitle));
    QApplication::setApplicationVersion(QStringLiteral("%1.%2.%3")
                                           .arg(wavepost::kVersionMajor)
                                           .arg(wavepost::kVersionMinor)
                                           .arg(wavepost::kVersionRevision));

    // The components live for the whole run, longer than the window that drives them.
    wavepost::QtSerialPort serialPort;
    wavepost::QtTcpSocket socket;
    wavepost::Startup startup(serialPort, socket, QCoreApplication::applicationDirPath());

    // Ending by signal is the system closing the window: no question, placement saved, links closed.
    // exit() also leaves any modal box's nested loop, so a start or a box in progress ends too.
    wavepost::TerminationSignals termination;
    QObject::connect(&termination, &wavepost::TerminationSignals::received, [&startup](int) {
        startup.terminate();
        QCoreApplication::exit(0);
    });

    if (!startup.Main())
        return 0;
    return QApplication::exec();
}
