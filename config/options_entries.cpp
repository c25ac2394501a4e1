/*
 * Turns what was typed in the options dialog into either a new settings record or a single refusal
 * naming the box at fault. Checks run from blank boxes through the server port to the network ID,
 * and the first failure ends them. The result is built on a copy of the given record, so a refusal
 * changes no settings.
 */
#include "config/options_entries.h"

#include "config/numbers.h"
#include "core/guard.h"
#include "core/text.h"

namespace wavepost {

namespace {

bool blank(const QString &text)
{
    return trimSpaces(text).isEmpty();
}

} // namespace

std::optional<double> roundedNumber(const QString &text)
{
    const std::optional<double> value = numericValue(text);
    if (!value)
        return std::nullopt;
    return roundHalfEven(*value);
}

std::variant<OptionsAccepted, OptionsRefusal> validateOptions(const OptionsEntries &entries,
                                                              const AppSettingsRecord &current)
{
    using namespace settingKeys;
    const std::pair<const QString *, OptionsBox> required[] = {
        {&entries.password, OptionsBox::Password},       {&entries.serverAddress, OptionsBox::ServerAddress},
        {&entries.serverPort, OptionsBox::ServerPort},   {&entries.comSettings, OptionsBox::ComSettings},
        {&entries.comPort, OptionsBox::ComPort},
    };
    for (const auto &[text, box] : required) {
        if (blank(*text))
            return OptionsRefusal{box, QString(), std::nullopt};
    }
    if (entries.useNetworkId && blank(entries.networkId))
        return OptionsRefusal{OptionsBox::NetworkId, QString(), std::nullopt};

    // Text that is no number counts as 0 here and as -1 for the network ID, so it is refused only
    // while that number lies outside the key's range.
    const double port = roundedNumber(entries.serverPort).value_or(0);
    if (port < double(ServerPort.min) || port > double(ServerPort.max))
        return OptionsRefusal{OptionsBox::ServerPort, kInvalidPortMessage, std::nullopt};
    const QString portText = QString::number(qint32(port));

    // Fields not set below keep their value from current, among them networkId when its use is
    // switched off.
    OptionsAccepted accepted{current, portText, std::nullopt, std::nullopt};
    AppSettingsRecord &s = accepted.settings;
    if (entries.useNetworkId) {
        const double id = roundedNumber(entries.networkId).value_or(-1);
        if (id < double(NetworkId.min) || id > double(NetworkId.max))
            return OptionsRefusal{OptionsBox::NetworkId, kInvalidNetworkIdMessage, portText};
        accepted.networkIdText = QString::number(qint32(id));
        s.networkId = qint32(id);
    }

    // Read leniently and without a refusal: 3x gives 3, while 40000 throws before the assignment,
    // so s.comPort keeps the value from current.
    accepted.comPortFailure = attempt([&] { s.comPort = narrowToInt16(leadingNumber(entries.comPort)); });
    s.comSettings = entries.comSettings;
    s.serverPort = qint32(port);
    s.serverAddress = entries.serverAddress;
    s.serverPassword = entries.password;
    s.flowControl = entries.flowControl;
    s.useNetworkId = entries.useNetworkId;
    return accepted;
}

} // namespace wavepost
