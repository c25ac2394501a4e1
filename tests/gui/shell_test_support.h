#pragma once

// Shared setup of the shell's window tests: a Form1 over fake components, with a temporary folder as the
// program's folder, and a helper that answers modal boxes as they open.

#include "components/fake_serial_port.h"
#include "components/fake_tcp_socket.h"
#include "config/settings.h"
#include "radio/frame_codec.h"
#include "shell/alerts.h"
#include "shell/main_window.h"
#include "core/twips.h"
#include "support/printers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace wavepost::testing {

// Acts on every modal box once, as soon as it is the active modal widget. A zero-interval timer polls
// QApplication::activeModalWidget(), so it also works inside nested modal loops.
class ModalAnswerer
{
public:
    explicit ModalAnswerer(std::function<void(QWidget *)> act)
        : m_act(std::move(act))
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    // Class names of the boxes seen, in order of appearance.
    QStringList seen;

private:
    void poll()
    {
        QWidget *box = QApplication::activeModalWidget();
        if (!box || box == m_last)
            return;
        m_last = box;
        seen << QString::fromLatin1(box->metaObject()->className()).section(QStringLiteral("::"), -1);
        m_act(box);
    }

    std::function<void(QWidget *)> m_act;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

// A folder for wavepost.ini, AppSettings pointed at it with the default values.
class SettingsFolder
{
public:
    SettingsFolder()
    {
        AppSettings = AppSettingsRecord{};
        AppSettings.IniPath = m_dir.filePath(QStringLiteral("wavepost.ini"));
        AppSettings.ComPort = 1;
        AppSettings.ComSettings = QStringLiteral("4800,n,8,1");
        AppSettings.FlowControl = true;
        AppSettings.ServerAddress = QStringLiteral("127.0.0.1");
        AppSettings.ServerPort = 3607;
    }

    QString path() const { return m_dir.path(); }
    QString iniPath() const { return AppSettings.IniPath; }

    void writeIni(const QByteArray &text) const
    {
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

private:
    QTemporaryDir m_dir;
};

// A loaded (hidden) Form1 over fakes, logging into itself.
class FormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitCrcTable();
        resetAlertCounts();
    }

    // Loads the window; write the settings file first when the test needs one.
    Form1 &loadForm()
    {
        form = std::make_unique<Form1>(port, socket);
        form->installEventLogHook();
        form->load();
        return *form;
    }

    void TearDown() override
    {
        form.reset();
        AppSettings = AppSettingsRecord{};
    }

    // The log's lines without their time stamps.
    QStringList logTexts() const
    {
        QStringList texts;
        for (int i = 0; i < form->List1->count(); ++i)
            texts << form->List1->item(i)->text().mid(20);
        return texts;
    }

    SettingsFolder folder;
    FakeSerialPort port;
    FakeTcpSocket socket;
    std::unique_ptr<Form1> form;
};

} // namespace wavepost::testing
