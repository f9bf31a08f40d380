#include "platform/SteamStandIn.h"

#include "platform/ISteamRemoteStorage.h"
#include "platform/SteamAPI.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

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
    SteamStandIn::TurnOn({});
    EXPECT_TRUE(SteamStandIn::IsTurnedOn());
    // Turned on, but the game has not connected yet.
    EXPECT_EQ(SteamRemoteStorage(), nullptr);
    ASSERT_TRUE(SteamAPI_Init());
    // Connected, but without remote storage for this game.
    EXPECT_EQ(SteamRemoteStorage(), nullptr);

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

    SteamStandIn::TurnOff();
    EXPECT_FALSE(SteamAPI_IsRunning());
    EXPECT_EQ(SteamRemoteStorage(), nullptr);
    EXPECT_FALSE(SteamAPI_Init());
}

} // namespace
} // namespace GAME
