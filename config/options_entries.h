#pragma once

#include "config/settings.h"

#include <QString>

#include <optional>
#include <variant>

namespace wavepost {

// What the options dialog's boxes hold when OK is pressed, as typed.
struct OptionsEntries
{
    QString serverAddress;
    QString serverPort;
    QString password;
    QString comPort;
    QString comSettings;
    bool flowControl = false;
    bool useNetworkId = false;
    QString networkId;
};

// The boxes that can stop OK.
enum class OptionsBox { Password, ServerAddress, ServerPort, ComSettings, ComPort, NetworkId };

// OK refused: the box that stops it, and the message for the user (empty for a blank box, which only
// sounds the warning).
struct OptionsRefusal
{
    OptionsBox box;
    QString message;
    // The port box's text as normalised before the refusal, when it got that far.
    std::optional<QString> serverPortText;

    bool operator==(const OptionsRefusal &) const = default;
};

// OK accepted: the settings as they are now with the dialog's values in place, and what the boxes show.
struct OptionsAccepted
{
    AppSettingsRecord settings;
    QString serverPortText;
    // Set only when the network ID is in use.
    std::optional<QString> networkIdText;
    // Why the serial port number could not be taken (logged); the port then stays as it was.
    std::optional<QString> comPortFailure;

    bool operator==(const OptionsAccepted &) const = default;
};

inline const QString kInvalidPortMessage = QStringLiteral("Invalid Port Number Entered");
inline const QString kInvalidNetworkIdMessage = QStringLiteral("Invalid Network ID Entered");

// A box's text as a whole number, halves to even; nothing when the text is not a number.
std::optional<double> roundedNumber(const QString &text);

// Checks the entries as OK does, in its order: the first blank box (password, address, port, line
// settings, serial port, then the network ID when it is used), then the server port's range, then the
// network ID's. Numbers are rounded half to even; texts go in as typed, spaces kept.
std::variant<OptionsAccepted, OptionsRefusal> validateOptions(const OptionsEntries &entries,
                                                              const AppSettingsRecord &current);

} // namespace wavepost
