#pragma once

// Shared setup of the shell's window tests: a MainWindow over fake components, with a temporary folder as the
// program's folder, and a helper that answers modal boxes as they open.

#include "support/fake_serial_port.h"
#include "support/fake_tcp_socket.h"
#include "config/settings.h"
#include "radio/frame_codec.h"
#include "shell/alerts.h"
#include "shell/main_window.h"
#include "shell/twips.h"
#include "support/printers.h"
#include "support/wait.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace wavepost::testing {

// Acts on each modal box as soon as it is the active modal widget (again when it becomes active again
// after a box over it has gone). A short timer polls QApplication::activeModalWidget(), so it also works
// inside nested modal loops.
//
// A box the action leaves open is closed by the answerer and reported as a failure, with what the box
// showed: at once when the action hit a fatal assertion (an ASSERT_* returns from the action without
// answering), else once `deadlineMs` have passed since the box became active. A broken test then fails
// with its own message instead of sitting in a modal loop until ctest's time-out.
class ModalAnswerer
{
public:
    static constexpr int kDeadlineMs = 10000;

    explicit ModalAnswerer(std::function<void(QWidget *)> act, int deadlineMs = kDeadlineMs)
        : m_act(std::move(act))
        , m_deadlineMs(deadlineMs)
    {
        m_timer.setInterval(kPollMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }

    // Class names of the boxes seen, in order of appearance.
    QStringList seen;
    // The boxes the answerer had to close itself, as described in its failure messages.
    QStringList closedByAnswerer;

    // The class name and the texts a box shows: its title, then each label's text.
    static QString describe(QWidget *box)
    {
        QString text = className(box) + QStringLiteral(" \"") + box->windowTitle() + QLatin1Char('"');
        for (const QLabel *label : box->findChildren<QLabel *>()) {
            if (!label->text().isEmpty())
                text += QStringLiteral(" \"") + label->text() + QLatin1Char('"');
        }
        return text;
    }

private:
    static constexpr int kPollMs = 5;

    static QString className(const QWidget *box)
    {
        return QString::fromLatin1(box->metaObject()->className()).section(QStringLiteral("::"), -1);
    }

    void poll()
    {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        if (box != m_last) {
            m_last = box;
            m_since.start();
            seen << className(box);
            const bool failedBefore = ::testing::Test::HasFatalFailure();
            QPointer<QWidget> acted = box;
            m_act(box);
            if (!failedBefore && ::testing::Test::HasFatalFailure() && acted
                && QApplication::activeModalWidget() == acted)
                closeLeftOpen(acted, QStringLiteral("left open by a failed assertion in the answer"));
            return;
        }
        if (m_since.isValid() && m_since.hasExpired(m_deadlineMs))
            closeLeftOpen(box, QStringLiteral("still open %1 ms after it appeared").arg(m_deadlineMs));
    }

    void closeLeftOpen(QWidget *box, const QString &why)
    {
        const QString found = describe(box);
        closedByAnswerer << found;
        ADD_FAILURE() << "ModalAnswerer closed " << found.toStdString() << ": " << why.toStdString();
        m_since.invalidate();
        if (auto *dialog = qobject_cast<QDialog *>(box))
            dialog->done(QDialog::Rejected);
        else
            box->close();
    }

    std::function<void(QWidget *)> m_act;
    const int m_deadlineMs;
    QTimer m_timer;
    QPointer<QWidget> m_last;
    QElapsedTimer m_since;
};

// A folder for wavepost.ini, appSettings pointed at it with the default values.
class SettingsFolder
{
public:
    SettingsFolder()
    {
        appSettings = AppSettingsRecord{};
        appSettings.iniPath = m_dir.filePath(QStringLiteral("wavepost.ini"));
        appSettings.comPort = 1;
        appSettings.comSettings = QStringLiteral("4800,n,8,1");
        appSettings.flowControl = true;
        appSettings.serverAddress = QStringLiteral("127.0.0.1");
        appSettings.serverPort = 3607;
    }

    QString path() const { return m_dir.path(); }
    QString iniPath() const { return appSettings.iniPath; }

    void writeIni(const QByteArray &text) const
    {
        QFile file(iniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

private:
    QTemporaryDir m_dir;
};

// A loaded (hidden) MainWindow over fakes, logging into itself.
class FormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        resetAlertCounts();
    }

    // Loads the window; write the settings file first when the test needs one.
    MainWindow &loadForm()
    {
        form = std::make_unique<MainWindow>(port, socket);
        form->installEventLogHook();
        form->load();
        return *form;
    }

    void TearDown() override
    {
        form.reset();
        appSettings = AppSettingsRecord{};
    }

    // The log's lines without their time stamps.
    QStringList logTexts() const
    {
        form->eventLog->flush();
        QStringList texts;
        for (int i = 0; i < form->eventLog->count(); ++i)
            texts << form->eventLog->item(i)->text().mid(20);
        return texts;
    }

    SettingsFolder folder;
    FakeSerialPort port;
    FakeTcpSocket socket;
    std::unique_ptr<MainWindow> form;
};

} // namespace wavepost::testing
