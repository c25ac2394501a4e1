#include "shell/startup.h"

#include "config/app_settings_loader.h"
#include "config/settings.h"
#include "core/event_log_hook.h"
#include "core/guard.h"
#include "radio/frame_codec.h"
#include "shell/main_window.h"

namespace wavepost {

Startup::Startup(SerialPort &serialPort, TcpSocket &socket, QString programFolder)
    : m_serialPort(serialPort)
    , m_socket(socket)
    , m_programFolder(std::move(programFolder))
{
    // Until the main window exists, the first line logged anywhere loads it (hidden) and lands in it.
    setEventLogHook([this](const QString &text) { form().addText1(text); });
}

Startup::~Startup()
{
    setEventLogHook(nullptr);
}

Form1 &Startup::form()
{
    if (!m_form) {
        m_form = std::make_unique<Form1>(m_serialPort, m_socket);
        // Installed before loading, so that errors met while loading land in the window's own log.
        m_form->installEventLogHook();
        m_form->load();
    }
    return *m_form;
}

bool Startup::Main()
{
    const QString label = QStringLiteral("Main");
    const LogFn &log = eventLog();

    guard(log, label, [&] { AppSettings.IniPath = iniPathFor(m_programFolder); });
    if (m_terminated)
        return false;
    loadAppSettings(log, label);
    if (m_terminated)
        return false;

    if (AppSettings.ServerPassword.isEmpty()) {
        bool goOn = true;
        guard(log, label, [&] { goOn = firstRun(); });
        if (!goOn || m_terminated) {
            // A window loaded meanwhile (by an error line) is unloaded as the system would: it saves its
            // placement and nothing is asked.
            if (m_form)
                m_form->systemClose();
            return false;
        }
    }

    guard(log, label, [&] { InitCrcTable(); });
    guard(log, label, [&] { form(); });
    if (m_terminated)
        return false;
    guard(log, label, [&] { form().Init(); });
    if (m_terminated)
        return false;
    guard(log, label, [&] { form().show(); });
    return !m_terminated && m_form && !m_form->isUnloaded();
}

bool Startup::firstRun()
{
    // The options dialog is not built yet. Once it is, this is where it comes in: the about box as a
    // backdrop, the dialog modal without owner, both removed again, and false when the dialog was left
    // without a password. Until then startup goes on without a password.
    return true;
}

void Startup::terminate()
{
    m_terminated = true;
    if (m_form)
        m_form->systemClose();
}

} // namespace wavepost
