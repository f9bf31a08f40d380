#include "platform/SteamStandIn.h"

#include "platform/ISteamRemoteStorage.h"
#include "platform/SteamAPI.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <vector>

namespace GAME {
namespace {

class SteamStandInTest : public ::testing::Test
{
protected:
    void TearDown() override { SteamStandIn::TurnOff(); }

    GAME::Test::TempDir m_dir;
};

TEST_F(SteamStandInTest, OffByDefaultSoTheClientCannotStart)
{
    EXPECT_FALSE(SteamStandIn::IsTurnedOn());
    EXPECT_FALSE(SteamAPI_Init());
    EXPECT_FALSE(SteamAPI_IsRunning());
    EXPECT_EQ(SteamRemoteStorage(), nullptr);
}

TEST_F(SteamStandInTest, RemoteStorageOnlyWhileConnectedWithAFolder)
{
    // Empty settings name no storage folder, which is why the storage is still null after
    // connecting below.
    SteamStandIn::TurnOn({});
    EXPECT_TRUE(SteamStandIn::IsTurnedOn());
    // Turned on, but the game has not connected yet.
    EXPECT_EQ(SteamRemoteStorage(), nullptr);
    ASSERT_TRUE(SteamAPI_Init());
    // Connected, but without remote storage for this game.
    EXPECT_EQ(SteamRemoteStorage(), nullptr);

    // Turning on again while connected replaces the settings without another SteamAPI_Init.
    SteamStandIn::TurnOn({m_dir.File("cloud")});
    ISteamRemoteStorage* storage = SteamRemoteStorage();
    ASSERT_NE(storage, nullptr);
    EXPECT_TRUE(storage->FileWrite("slot.sav", "abc", 3));
    EXPECT_EQ(storage->GetFileSize("slot.sav"), 3);

    SteamAPI_Shutdown();
    EXPECT_FALSE(SteamAPI_IsRunning());
    EXPECT_EQ(SteamRemoteStorage(), nullptr);
    // An interface kept from before refuses calls instead of touching the folder.
    EXPECT_FALSE(storage->FileWrite("slot.sav", "xyz", 3));
    EXPECT_EQ(storage->GetFileSize("slot.sav"), 0);

    // Reconnecting finds what was stored.
    ASSERT_TRUE(SteamAPI_Init());
    ASSERT_NE(SteamRemoteStorage(), nullptr);
    EXPECT_EQ(SteamRemoteStorage()->GetFileSize("slot.sav"), 3);

    // TurnOff also ends the connection, so no SteamAPI_Shutdown is needed before it.
    SteamStandIn::TurnOff();
    EXPECT_FALSE(SteamAPI_IsRunning());
    EXPECT_EQ(SteamRemoteStorage(), nullptr);
    EXPECT_FALSE(SteamAPI_Init());
}

} // namespace
} // namespace GAME

namespace GAME {
namespace {

// Counts the callbacks it gets and keeps the last persona change.
class CountingCallback : public SteamCallbackBase
{
public:
    // Unregisters even when a failed ASSERT leaves the test early, so no pointer to a destroyed
    // receiver stays registered. The test below also unregisters by hand, so this is then a second
    // call for the same receiver.
    ~CountingCallback() override { SteamAPI_UnregisterCallback(this); }
    void Run(int callbackId, void const* data) override
    {
        ids.push_back(callbackId);
        if (callbackId == kSteamCallbackPersonaStateChange)
            change = *static_cast<SteamPersonaStateChange const*>(data);
    }

    // One entry for each delivery, in order, so a repeated callback would show as an extra
    // element.
    std::vector<int> ids;
    SteamPersonaStateChange change;
};

TEST_F(SteamStandInTest, EveryInterfaceIsNullWhileTheClientIsNotRunning)
{
    // Gives true when all eight getters return null, so one interface appearing too early is
    // enough to fail the check.
    auto const interfacesNull = [] {
        return SteamClient() == nullptr && SteamUser() == nullptr && SteamUtils() == nullptr &&
               SteamUserStats() == nullptr && SteamController() == nullptr && SteamFriends() == nullptr &&
               SteamMatchmakingServers() == nullptr && SteamRemoteStorage() == nullptr;
    };
    EXPECT_TRUE(interfacesNull());
    SteamStandIn::TurnOn({m_dir.File("cloud")});
    EXPECT_TRUE(interfacesNull());
    ASSERT_TRUE(SteamAPI_Init());
    ISteamUser* user = SteamUser();
    ASSERT_NE(user, nullptr);
    // Default-constructed settings hold the same user id that TurnOn received, as the call above
    // sets the folder alone.
    EXPECT_EQ(user->GetSteamID(), SteamStandInSettings().userId);
    SteamAPI_Shutdown();
    EXPECT_TRUE(interfacesNull());
    // One held from before answers with nothing.
    EXPECT_EQ(user->GetSteamID(), 0u);
    EXPECT_FALSE(user->BLoggedOn());
}

TEST_F(SteamStandInTest, CallbacksArriveOnlyInsideRunCallbacksAndOnlyForTheirNumber)
{
    CountingCallback persona;
    CountingCallback stats;
    SteamAPI_RegisterCallback(&persona, kSteamCallbackPersonaStateChange);
    SteamAPI_RegisterCallback(&stats, kSteamCallbackUserStatsReceived);
    SteamStandIn::TurnOn({});
    ASSERT_TRUE(SteamAPI_Init());

    SteamStandIn::PostPersonaStateChange(42, kSteamPersonaChangeGoneOffline);
    // Asking for the stats queues its answer instead of calling back at once, so both receivers
    // are still empty below.
    ASSERT_TRUE(SteamUserStats()->RequestCurrentStats());
    EXPECT_TRUE(persona.ids.empty());
    EXPECT_TRUE(stats.ids.empty());

    SteamAPI_RunCallbacks();
    EXPECT_EQ(persona.ids, std::vector<int>{kSteamCallbackPersonaStateChange});
    EXPECT_EQ(persona.change.user, 42u);
    EXPECT_EQ(persona.change.changeFlags, kSteamPersonaChangeGoneOffline);
    EXPECT_EQ(stats.ids, std::vector<int>{kSteamCallbackUserStatsReceived});

    // Delivered once; an unregistered receiver hears nothing more.
    SteamAPI_UnregisterCallback(&persona);
    SteamStandIn::PostPersonaStateChange(42, kSteamPersonaChangeStatus);
    SteamAPI_RunCallbacks();
    // Both counts stay at one: persona is no longer registered, and the stats answer was used up
    // by the first run.
    EXPECT_EQ(persona.ids.size(), 1u);
    EXPECT_EQ(stats.ids.size(), 1u);
    SteamAPI_UnregisterCallback(&stats);
}

} // namespace
} // namespace GAME
