#pragma once

#include "config/options_entries.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace wavepost {

// The options dialog: edits AppSettings and stores them in the settings file on OK.
class Form2 : public QDialog
{
    Q_OBJECT

public:
    // What the dialog needs from the program's shell, which the configuration room cannot reach itself.
    struct Services
    {
        // Shows the information box with `message`, modally and owned by `owner`, with its warning sound;
        // returns when the user has closed it.
        std::function<void(QWidget *owner, const QString &message)> showInfo;
        // The platform's exclamation sound.
        std::function<void()> warningSound;
    };

    // Creates and loads the dialog, filled from AppSettings. Without an owner it stands alone.
    explicit Form2(Services services, QWidget *owner = nullptr);

    // The settings OK applied, after a successful OK only; read by the caller once the modal show has
    // returned. A settings file that could not be written does not make OK fail: the settings apply for
    // this run, and the information box has told the user that they were not stored.
    const std::optional<AppSettingsRecord> &accepted() const { return m_accepted; }

    // Controls.
    QGroupBox *connectionFrame = nullptr;
    QLabel *Label3 = nullptr;     // "IP Address:"
    QLineEdit *Text2 = nullptr;   // server address
    QLabel *Label6 = nullptr;     // "Port:"
    QLineEdit *Text7 = nullptr;   // server TCP port
    QLabel *Label4 = nullptr;     // "Password:"
    QLineEdit *Text3 = nullptr;   // server password
    QGroupBox *comFrame = nullptr;
    QLabel *Label1 = nullptr;     // "Port:"
    QLineEdit *Text16 = nullptr;  // serial port number
    QLabel *Label2 = nullptr;     // "Settings:"
    QLineEdit *Text1 = nullptr;   // serial line settings
    QCheckBox *Check1 = nullptr;  // hardware flow control
    QGroupBox *networkFrame = nullptr;
    QCheckBox *Check2 = nullptr;  // use the network ID
    QLabel *Label5 = nullptr;     // "Network ID:"
    QLineEdit *Text4 = nullptr;   // network ID
    QLabel *Label7 = nullptr;     // the network ID's address range
    QPushButton *Command3 = nullptr; // "&Defaults"
    QPushButton *Command1 = nullptr; // "OK"
    QPushButton *Command2 = nullptr; // "Cancel"

    // The range label's text for a network ID as typed: "(lo to hi)" or "(Invalid Network ID)".
    static QString rangeText(const QString &networkId);

    // Handlers.
    void Form_Load();
    void Check2_Click();
    void Text4_Change();
    void Command1_Click(); // OK
    void Command2_Click(); // Cancel
    void Command3_Click(); // Defaults

    // Esc and the window's close box count as Cancel.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildControls();
    QLineEdit *addTextBox(QWidget *frame, int left, int top, int width, int maxLength);
    OptionsEntries entries() const;
    QLineEdit *box(OptionsBox which) const;
    // A refused OK: the warning sound for a blank box, the information box for a number out of range;
    // then the focus goes to the box.
    void refuse(const OptionsRefusal &refusal);
    // An accepted OK: the settings apply at once, the eight keys are written and the dialog closes.
    void apply(const OptionsAccepted &accepted);

    Services m_services;
    std::optional<AppSettingsRecord> m_accepted;
};

} // namespace wavepost
