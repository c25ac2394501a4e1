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

// The options dialog: edits appSettings and stores them in the settings file on OK.
class OptionsDialog : public QDialog
{
    Q_OBJECT

public:
    // The information box and the warning sound come from the owner, so a test can stand in for them.
    struct Services
    {
        // Shows the information box with `message`, modally and owned by `owner`, with its warning sound;
        // returns when the user has closed it.
        std::function<void(QWidget *owner, const QString &message)> showInfo;
        // The platform's exclamation sound.
        std::function<void()> warningSound;
    };

    // Creates and loads the dialog, filled from appSettings. Without an owner it stands alone.
    explicit OptionsDialog(Services services, QWidget *owner = nullptr);

    // The settings OK applied, after a successful OK only; read by the caller once the modal show has
    // returned. A settings file that could not be written does not make OK fail: the settings apply for
    // this run, and the information box has told the user that they were not stored.
    const std::optional<AppSettingsRecord> &accepted() const { return m_accepted; }

    QGroupBox *connectionFrame = nullptr;
    QLabel *serverAddressLabel = nullptr;
    QLineEdit *serverAddressBox = nullptr;
    QLabel *serverPortLabel = nullptr;
    QLineEdit *serverPortBox = nullptr;
    QLabel *passwordLabel = nullptr;
    QLineEdit *passwordBox = nullptr;
    QGroupBox *comFrame = nullptr;
    QLabel *comPortLabel = nullptr;
    QLineEdit *comPortBox = nullptr;
    QLabel *comSettingsLabel = nullptr;
    QLineEdit *comSettingsBox = nullptr;
    QCheckBox *flowControlBox = nullptr;
    QGroupBox *networkFrame = nullptr;
    QCheckBox *useNetworkIdBox = nullptr;
    QLabel *networkIdLabel = nullptr;
    QLineEdit *networkIdBox = nullptr;
    QLabel *networkRangeLabel = nullptr;
    QPushButton *defaultsButton = nullptr;
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;

    // The range label's text for a network ID as typed: "(lo to hi)" or "(Invalid Network ID)".
    static QString rangeText(const QString &networkId);

    void onLoad();
    void useNetworkIdClicked();
    void networkIdChanged();
    void okClicked();
    void cancelClicked();
    void defaultsClicked();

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
