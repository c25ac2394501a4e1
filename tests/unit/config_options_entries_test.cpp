// The options dialog's OK, apart from the dialog: which entry stops it first and with what message, and
// the settings an accepted OK gives.
#include "config/options_entries.h"

#include <gtest/gtest.h>

namespace wavepost {
namespace {

// Entries that pass every check, so a test only has to spoil what it is about. The blank network
// ID is accepted because useNetworkId is off.
OptionsEntries filled()
{
    OptionsEntries e;
    e.serverAddress = QStringLiteral("nexora.example");
    e.serverPort = QStringLiteral("3607");
    e.password = QStringLiteral("secret");
    e.comPort = QStringLiteral("2");
    e.comSettings = QStringLiteral("9600,n,8,1");
    e.flowControl = true;
    e.useNetworkId = false;
    e.networkId = QString();
    return e;
}

// The checks run in two passes, first for blanks in a fixed order, then for ranges. That is why
// port 0 together with a blank serial port stops at the serial port.
TEST(OptionsEntriesTest, TheFirstBlankOrOutOfRangeEntryStopsOk)
{
    const QString invalidPort = QStringLiteral("Invalid Port Number Entered");
    const QString invalidId = QStringLiteral("Invalid Network ID Entered");
    struct Case
    {
        const char *name;
        void (*change)(OptionsEntries &);
        OptionsBox box;
        // Empty for a blank entry, which is refused without a text.
        QString message;
        // The rounded port for its box, present once the port has passed its range check even
        // though a later entry stops OK: 80.5 gives 80.
        std::optional<QString> portText;
    };
    // 65535.5 is a tie and goes to the even 65536, one above the highest port.
    const Case cases[] = {
        {"all blank: the password first",
         [](OptionsEntries &e) { e = OptionsEntries{}; e.useNetworkId = true; }, OptionsBox::Password, {}, {}},
        {"spaces are blank", [](OptionsEntries &e) { e.password = QStringLiteral("   "); }, OptionsBox::Password, {}, {}},
        {"address before port",
         [](OptionsEntries &e) { e.serverAddress.clear(); e.serverPort.clear(); }, OptionsBox::ServerAddress, {}, {}},
        {"port blank", [](OptionsEntries &e) { e.serverPort.clear(); }, OptionsBox::ServerPort, {}, {}},
        {"line settings before serial port",
         [](OptionsEntries &e) { e.comSettings.clear(); e.comPort.clear(); }, OptionsBox::ComSettings, {}, {}},
        {"serial port blank", [](OptionsEntries &e) { e.comPort = QStringLiteral(" "); }, OptionsBox::ComPort, {}, {}},
        {"network ID blank while used",
         [](OptionsEntries &e) { e.useNetworkId = true; e.networkId.clear(); }, OptionsBox::NetworkId, {}, {}},
        {"a tab is no blank, but no number",
         [](OptionsEntries &e) { e.serverPort = QStringLiteral("\t"); }, OptionsBox::ServerPort, invalidPort, {}},
        {"port 0", [](OptionsEntries &e) { e.serverPort = QStringLiteral("0"); }, OptionsBox::ServerPort, invalidPort, {}},
        {"port rounds to 65536",
         [](OptionsEntries &e) { e.serverPort = QStringLiteral("65535.5"); }, OptionsBox::ServerPort, invalidPort, {}},
        {"port with text after it",
         [](OptionsEntries &e) { e.serverPort = QStringLiteral("3607abc"); }, OptionsBox::ServerPort, invalidPort, {}},
        {"blank before range: a bad port waits for the blank serial port",
         [](OptionsEntries &e) { e.serverPort = QStringLiteral("0"); e.comPort.clear(); }, OptionsBox::ComPort, {}, {}},
        {"network ID 4096, the port box already normalised",
         [](OptionsEntries &e) { e.serverPort = QStringLiteral("80.5"); e.useNetworkId = true; e.networkId = QStringLiteral("4096"); },
         OptionsBox::NetworkId, invalidId, QStringLiteral("80")},
        {"network ID negative",
         [](OptionsEntries &e) { e.useNetworkId = true; e.networkId = QStringLiteral("-1"); },
         OptionsBox::NetworkId, invalidId, QStringLiteral("3607")},
    };
    for (const Case &c : cases) {
        // A fresh copy for each row, so no change carries over to the next.
        OptionsEntries e = filled();
        c.change(e);
        const auto result = validateOptions(e, AppSettingsRecord{});
        // Null when OK was accepted; the assertion then leaves the test before the pointer is
        // used.
        const auto *refusal = std::get_if<OptionsRefusal>(&result);
        ASSERT_NE(refusal, nullptr) << c.name;
        EXPECT_EQ(*refusal, (OptionsRefusal{c.box, c.message, c.portText})) << c.name;
    }
}

TEST(OptionsEntriesTest, AnAcceptedOkKeepsTextsAsTypedAndNumbersRoundedHalfToEven)
{
    AppSettingsRecord current;
    // Values that no entry supplies, or that an entry must leave alone, get recognisable settings
    // here so that a lost one shows up in the comparisons below.
    current.iniPath = QStringLiteral("/x/wavepost.ini");
    current.comPort = 7;
    current.networkId = 12;
    current.comRetrySeconds = 30;

    OptionsEntries e = filled();
    e.serverAddress = QStringLiteral(" nexora.example ");
    // Ties go to the even neighbour: 3606.5 becomes 3606 and the serial port's 3.5 becomes 4.
    e.serverPort = QStringLiteral("3606.5");
    e.comPort = QStringLiteral("3.5");
    e.comSettings = QStringLiteral("9600,n,8,1 ");
    e.flowControl = false;
    auto result = validateOptions(e, current);
    ASSERT_TRUE(std::holds_alternative<OptionsAccepted>(result));
    OptionsAccepted accepted = std::get<OptionsAccepted>(result);

    // Starting from the current settings makes the comparison cover what this OK must not change:
    // the path, the retry seconds and network ID 12.
    AppSettingsRecord expected = current;
    expected.serverAddress = QStringLiteral(" nexora.example ");
    expected.serverPort = 3606;
    expected.serverPassword = QStringLiteral("secret");
    expected.comPort = 4;
    expected.comSettings = QStringLiteral("9600,n,8,1 ");
    expected.flowControl = false;
    expected.useNetworkId = false;
    EXPECT_EQ(accepted, (OptionsAccepted{expected, QStringLiteral("3606"), std::nullopt, std::nullopt}))
        << "an unused network ID keeps its value";

    // The ID in use; a serial port number beyond 16 bits is reported and the port stays as it was.
    e.useNetworkId = true;
    // Another tie, rounded down to the even 2, and the rounded text is handed back as well.
    e.networkId = QStringLiteral("2.5");
    e.comPort = QStringLiteral("40000");
    result = validateOptions(e, current);
    ASSERT_TRUE(std::holds_alternative<OptionsAccepted>(result));
    accepted = std::get<OptionsAccepted>(result);
    EXPECT_EQ(accepted.settings.networkId, 2);
    EXPECT_TRUE(accepted.settings.useNetworkId);
    EXPECT_EQ(accepted.networkIdText, QStringLiteral("2"));
    // 40000 exceeds 32767, the highest 16-bit value, yet the rest of the OK still goes through
    // with the port from the current settings.
    EXPECT_EQ(accepted.settings.comPort, 7);
    EXPECT_EQ(accepted.comPortFailure, QStringLiteral("Overflow"));
}

} // namespace
} // namespace wavepost
