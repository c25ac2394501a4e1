#include "shell/startup.h"

#include "config/app_settings_loader.h"
#include "config/settings.h"
#include "core/event_log_hook.h"
#include "core/guard.h"
#include "radio/frame_codec.h"
#include "service/run_lines.h"
#include "shell/about_box.h"
#include "shell/alerts.h"
#include "shell/info_box.h"
#include "shell/main_window.h"
#include "shell/options_dialog.h"

#include <QLabel>

namespace wavepost {

Startup::Startup(SerialPort &serialPort, TcpSocket &socket, QString programFolder)
    : m_serialPort(serialPort)
    , m_socket(socket)
    , m_programFolder(std::move(programFolder))
{
    // Until the main window exists, the first line logged anywhere loads it (hidden) and lands in it.
    setEventLogHook([this](const QString &text) { form().addLogLine(text); });
}

Startup::~Startup()
{
    // The run's last line, after the relay's own (its statistics): the window's unload, by the user or
    // the system, has stopped it.
    if (m_form && m_started && m_form->relay().isStopped())
        m_form->addLogLine(stoppedLine());
    setEventLogHook(nullptr);
}

MainWindow &Startup::form()
{
    if (!m_form) {
        m_form = std::make_unique<MainWindow>(m_serialPort, m_socket);
        // Installed before loading, so that errors met while loading land in the window's own log.
        m_form->installEventLogHook();
        m_form->load();
    }
    return *m_form;
}

bool Startup::run()
{
    const QString label = QStringLiteral("Main");
    const LogFn &log = eventLog();

    guard(log, label, [&] { appSettings.iniPath = iniPathFor(m_programFolder); });
    if (m_terminated)
        return false;
    loadAppSettings(log, label);
    if (m_terminated)
        return false;

    if (appSettings.serverPassword.isEmpty()) {
        bool goOn = false;
        guard(log, label, [&] { goOn = firstRun(); });
        // Whatever happened on the way, the program goes on only with a password.
        if (!goOn || appSettings.serverPassword.isEmpty() || m_terminated) {
            // A window loaded meanwhile (by an error line) is unloaded as the system would: it saves its
            // placement and nothing is asked.
            if (m_form)
                m_form->systemClose();
            return false;
        }
    }

    guard(log, label, [&] { form(); });
    if (m_terminated)
        return false;
    attempt([&] { form().addLogLine(startedLine(appSettings, m_programFolder)); });
    m_started = true;
    guard(log, label, [&] { form().relay().restart(); });
    if (m_terminated)
        return false;
    guard(log, label, [&] { form().show(); });
    return !m_terminated && m_form && !m_form->isUnloaded();
}

bool Startup::firstRun()
{
    const QString label = QStringLiteral("Main");
    const LogFn &log = eventLog();

    // The about box stands behind the dialog, modeless and without owner. An information box opened
    // meanwhile stands in front of the same about box and, the main window being hidden, takes it away
    // when it goes.
    guard(log, label, [&] { AboutBox::showBackdrop(); });

    guard(log, label, [&] {
        OptionsDialog::Services services;
        services.showInfo = [this](QWidget *owner, const QString &message) {
            InfoBox box(owner, m_form.get());
            box.messageLabel->setText(message);
            box.fitToMessage(true);
            box.exec();
        };
        services.warningSound = [] { messageBeep(BeepSound::Exclamation); };
        OptionsDialog dialog(std::move(services), nullptr);
        dialog.exec();
    });
    guard(log, label, [&] { AboutBox::removeBackdrop(); });
    return !appSettings.serverPassword.isEmpty();
}

void Startup::logStatistics()
{
    if (m_form && !m_form->relay().isStopped())
        m_form->relay().logStatistics();
}

void Startup::terminate()
{
    m_terminated = true;
    if (m_form)
        m_form->systemClose();
}

} // namespace wavepost
