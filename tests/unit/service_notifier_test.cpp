// What the service tells systemd, and what a reload of the settings file finds.
#include "service/service_notifier.h"
#include "service/settings_reload.h"

#include <gtest/gtest.h>

using namespace wavepost;

TEST(ServiceStatus, SaysTheLinkThePortAndTheCounts)
{
    ServiceState state;
    state.loggedIn = true;
    state.since = QDateTime(QDate(2026, 12, 17), QTime(14, 3, 59));
    state.comPort = 1;
    state.portOpen = true;
    state.relayedUp = 1234;
    state.relayedDown = 567;
    EXPECT_EQ(serviceStatusText(state).toStdString(),
              "Nexora: logged in since 14:03; COM1 open; relayed 1234 up, 567 down; dropped 0");
    state.loggedIn = false;
    state.comPort = 12;
    state.portOpen = false;
    state.dropped = 3;
    EXPECT_EQ(serviceStatusText(state).toStdString(),
              "Nexora: not logged in since 14:03; COM12 out; relayed 1234 up, 567 down; dropped 3");
}

TEST(SettingsReloadCompare, NamesWhatChangedAndRefusesWhatCannotBeUsed)
{
    AppSettingsRecord inUse;
    inUse.comPort = 1;
    inUse.comSettings = QStringLiteral("4800,n,8,1");
    inUse.serverAddress = QStringLiteral("10.0.0.1");
    inUse.serverPort = 3607;
    inUse.serverPassword = QStringLiteral("secret");
    inUse.comRetrySeconds = 10;

    EXPECT_TRUE(compareReloadedSettings(inUse, inUse, {}).changed.isEmpty());
    EXPECT_TRUE(compareReloadedSettings(inUse, inUse, {}).refusal.isEmpty());

    AppSettingsRecord fresh = inUse;
    fresh.serverPort = 3608;
    fresh.serverPassword = QStringLiteral("other");
    fresh.useNetworkId = true;
    const SettingsReload changed = compareReloadedSettings(inUse, fresh, {});
    EXPECT_EQ(changed.changed, (QStringList{"[Server] TCP Port", "[Server] Password", "[Network] UseID"}));
    EXPECT_FALSE(changed.changed.join(u' ').contains(QStringLiteral("other"))) << "the password is named, not shown";

    struct Row
    {
        const char *name;
        std::function<void(AppSettingsRecord &)> spoil;
        QStringList problems;
        const char *refusal;
    };
    const Row rows[] = {
        {"a line from the reading", [](AppSettingsRecord &) {}, {"<ERROR> Reload (Overflow)"}, "<ERROR> Reload (Overflow)"},
        {"port 0", [](AppSettingsRecord &r) { r.serverPort = 0; }, {}, "[Server] TCP Port is 0, outside 1..65535"},
        {"network ID", [](AppSettingsRecord &r) { r.networkId = 4096; }, {}, "[Network] ID is 4096, outside 0..4095"},
        {"COM 0", [](AppSettingsRecord &r) { r.comPort = 0; }, {}, "[COM] Port is 0, outside 1..32767"},
        {"no password", [](AppSettingsRecord &r) { r.serverPassword.clear(); }, {}, "[Server] Password holds no password"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        AppSettingsRecord broken = inUse;
        row.spoil(broken);
        const SettingsReload refused = compareReloadedSettings(inUse, broken, row.problems);
        EXPECT_EQ(refused.refusal.toStdString(), row.refusal);
    }
}
