#pragma once

#include "components/serial_port.h"
#include "components/tcp_socket.h"

#include <QString>

#include <memory>

namespace wavepost {

class MainWindow;

// The program's start: settings, CRC table, the main window and its links, in a fixed order. Owns the
// main window; the components belong to the caller and must outlive this object.
class Startup
{
public:
    // programFolder: the folder of the running executable, where the settings file lives.
    Startup(SerialPort &serialPort, TcpSocket &socket, QString programFolder);
    ~Startup();

    Startup(const Startup &) = delete;
    Startup &operator=(const Startup &) = delete;

    // Runs the start. Returns true when the main window stands and the event loop is to run; false when
    // the program is to end at once (first run left without a password, or a termination request).
    bool run();

    // The main window, loaded hidden on first use. From then on the module-level log goes to it.
    MainWindow &form();
    // The main window if it has been loaded, else null.
    MainWindow *loadedForm() const { return m_form.get(); }

    // The system ends the program: closes the main window (if loaded) without asking, and makes a
    // start still in progress stop at its next step.
    void terminate();
    bool terminated() const { return m_terminated; }
    // The statistics line, asked for from outside: written once the main window's relay exists.
    void logStatistics();

private:
    // The first-run path for a missing password. Returns false when the program is to end.
    bool firstRun();

    SerialPort &m_serialPort;
    TcpSocket &m_socket;
    QString m_programFolder;
    std::unique_ptr<MainWindow> m_form;
    bool m_terminated = false;
    // The start line is written: the end writes its own.
    bool m_started = false;
};

} // namespace wavepost
