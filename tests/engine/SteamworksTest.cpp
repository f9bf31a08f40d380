/*
 * Drives the Steamworks wrapper against a simulated client and compares its answers with what that
 * client recorded. Start turns the client on with its remote storage in a temporary folder and
 * initializes the wrapper; statistics and the server list complete only when Update runs their
 * callbacks. The tests cover ids, achievements, cloud files, logging and the controller, and also
 * what the calls return when the client is off or the services are shut down. The wrapper is one
 * shared instance, destroyed after each test so that no state carries over.
 */
#include "engine/Steamworks.h"

#include "core/MD5.h"
#include "engine/SteamControllerDevice.h"
#include "platform/FileIO.h"
#include "platform/SteamStandIn.h"
#include "platform/SystemInfo.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace GAME {
namespace {

class SteamworksTest : public testing::Test
{
protected:
    void TearDown() override
    {
        // The wrapper goes while the client is still on, so a shutdown still has something to talk
        // to.
        Steamworks::Destroy();
        SteamStandIn::TurnOff();
    }

    // The stand-in on with remote storage in the test's folder, and the
    // services started.
    Steamworks* Start(SteamStandInSettings settings = {})
    {
        // Works on its own copy of the settings: a test that turns the client on again must set
        // the folder itself, or the storage location is lost.
        settings.remoteStorageFolder = m_dir.File("cloud");
        SteamStandIn::TurnOn(settings);
        Steamworks* steam = Steamworks::Get();
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(steam->Initialize());
        return steam;
    }

    GAME::Test::TempDir m_dir;
    GAME::Test::RecordingEngine m_engine;
};

// Start is not called, so Initialize fails and each call has to cope with missing services. The
// results are false, 0, an empty string or null, except that offline mode reads true.
TEST_F(SteamworksTest, WithTheClientOffEveryOperationGivesItsEmptyResult)
{
    Steamworks* steam = Steamworks::Get();
    EXPECT_FALSE(steam->Initialize());
    EXPECT_FALSE(steam->IsInitialized());
    steam->Update(16);

    EXPECT_TRUE(steam->IsInOfflineMode());
    EXPECT_EQ(steam->GetSteamIdAsUInt64(), 0u);
    EXPECT_EQ(steam->GetSteamIdAsString(), "");
    EXPECT_EQ(steam->GetAnonymousId(), "");
    EXPECT_EQ(steam->GetAppId(), 0u);

    steam->AchievementUnlock("ACH_FIRST");
    EXPECT_FALSE(steam->AchievementIsUnlocked("ACH_FIRST"));
    // Setting a statistic without the client is dropped, not kept for later: reading it back gives
    // 0.
    steam->StatsSet("kills", 3);
    EXPECT_EQ(steam->StatsGet("kills"), 0);
    EXPECT_FALSE(steam->StatsAreAvailable());

    EXPECT_FALSE(steam->CloudWrite("a.sav", "abc", 3, false));
    EXPECT_FALSE(steam->CloudWrite("a.sav", "abc", 3, true));
    EXPECT_FALSE(steam->CloudCopy("a.sav", "b.sav", false));
    EXPECT_FALSE(steam->CloudClear());
    EXPECT_FALSE(steam->CloudFileExists("a.sav"));
    EXPECT_EQ(steam->CloudGetNumFiles(), 0u);
    // The null out-parameter must be accepted when there is no file to describe.
    EXPECT_EQ(steam->CloudGetFileByIndex(0, nullptr), nullptr);
    std::vector<std::string> names;
    EXPECT_FALSE(steam->CloudGetFileNames("", names));
    int available = -1;
    int total = -1;
    EXPECT_FALSE(steam->CloudGetStorageSpace(available, total));

    EXPECT_FALSE(steam->ControllerIsConnected());
    EXPECT_EQ(steam->ControllerGetDevice(), nullptr);
    EXPECT_FALSE(steam->ControllerSetActionSet(1));
    EXPECT_FALSE(steam->ControllerGetDigitalData(1).state);
    std::vector<int32_t> origins;
    EXPECT_FALSE(steam->ControllerGetDigitalGlyphs(1, 1, origins));
    EXPECT_FALSE(steam->ControllerShowTextInput(false, false, "Name", 16, ""));
    EXPECT_EQ(steam->ControllerGetTextInput(), "");
    steam->ControllerConfigure();
}

TEST_F(SteamworksTest, UserIdsAndTheAnonymousIdFollowTheSteamId)
{
    SteamStandInSettings settings;
    settings.userId = 0x0110000100ABCDEFull;
    settings.appId = 0x12345678;
    Steamworks* steam = Start(settings);

    EXPECT_FALSE(steam->IsInOfflineMode());
    EXPECT_EQ(steam->GetSteamIdAsUInt64(), 0x0110000100ABCDEFull);
    EXPECT_EQ(steam->GetSteamIdAsString(), "76561197971525103");
    EXPECT_EQ(steam->GetAppId(), 0x12345678u);
    // A game id keeps the low 24 bits of the app id: 0x12345678 becomes 0x345678.
    EXPECT_EQ(steam->GetGameId(), 0x345678u);

    // The anonymous id is the MD5 of the 64-bit id's eight bytes, lowest byte first, written as 32
    // upper-case hex digits. Hashing the bytes in another order or the decimal text would give
    // every user a different id.
    uint8_t const littleEndian[8] = {0xEF, 0xCD, 0xAB, 0x00, 0x01, 0x00, 0x10, 0x01};
    std::string const anonymous = steam->GetAnonymousId();
    EXPECT_EQ(anonymous, ComputeMD5(littleEndian, sizeof(littleEndian)).ToString());
    EXPECT_EQ(anonymous.size(), 32u);
    EXPECT_EQ(anonymous.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(steam->GetAnonymousId(), anonymous);

    settings.userId += 1;
    settings.loggedOn = false;
    settings.remoteStorageFolder = m_dir.File("cloud");
    // The wrapper is not initialized again, so the new id and the offline state show that both are
    // asked of the client on each call and not remembered.
    SteamStandIn::TurnOn(settings);
    EXPECT_NE(steam->GetAnonymousId(), anonymous);
    EXPECT_TRUE(steam->IsInOfflineMode());
}

TEST_F(SteamworksTest, BigPictureModeIsTheVariableBeingSetWhateverItsValue)
{
    char const* const previous = GetEnvironmentVariable("SteamTenfoot");
    // Copied at once, because the pointer may not stay valid when the variable is changed below.
    std::string const kept = previous != nullptr ? previous : "";
    ASSERT_TRUE(SetEnvironmentVariable("SteamTenfoot", nullptr));
    EXPECT_FALSE(Steamworks::InBigPictureMode());
    // An empty value still counts as set; just a missing variable means no.
    ASSERT_TRUE(SetEnvironmentVariable("SteamTenfoot", ""));
    EXPECT_TRUE(Steamworks::InBigPictureMode());
    ASSERT_TRUE(SetEnvironmentVariable("SteamTenfoot", "1"));
    EXPECT_TRUE(Steamworks::InBigPictureMode());
    // Puts the process back as it was; null removes the variable, which differs from leaving it
    // empty.
    SetEnvironmentVariable("SteamTenfoot", previous != nullptr ? kept.c_str() : nullptr);
}

TEST_F(SteamworksTest, StatisticsBecomeAvailableOnlyInsideUpdateAndOnlyOnSuccess)
{
    // The wrapper and the client are taken down at the end of each round, since TearDown runs once
    // for both and the second round must start fresh.
    for (int32_t const result : {kSteamResultOK, 2}) {
        SCOPED_TRACE(result);
        SteamStandInSettings settings;
        settings.statsResult = result;
        Steamworks* steam = Start(settings);
        // The client has been asked by now, but its answer waits for Update.
        EXPECT_FALSE(steam->StatsAreAvailable());
        steam->Update(16);
        EXPECT_EQ(steam->StatsAreAvailable(), result == kSteamResultOK);
        // Shutdown withdraws the statistics again, whatever the result was.
        steam->Shutdown();
        EXPECT_FALSE(steam->StatsAreAvailable());
        Steamworks::Destroy();
        SteamStandIn::TurnOff();
    }
}

TEST_F(SteamworksTest, AchievementsAndStatisticsReachTheClient)
{
    Steamworks* steam = Start();
    // Delivers the statistics before they are used.
    steam->Update(16);
    steam->AchievementUnlock("ACH_FIRST");
    EXPECT_TRUE(SteamStandIn::IsAchieved("ACH_FIRST"));
    EXPECT_TRUE(steam->AchievementIsUnlocked("ACH_FIRST"));
    EXPECT_FALSE(steam->AchievementIsUnlocked("ACH_OTHER"));

    steam->StatsSet("kills", 12);
    steam->StatsCommit();
    EXPECT_EQ(steam->StatsGet("kills"), 12);
    EXPECT_EQ(SteamStandIn::GetStat("kills"), 12);
    EXPECT_EQ(steam->StatsGet("missing"), 0);

    // A reset clears statistics as well as achievements, so "kills" falls from 12 to 0.
    steam->AchievementReset();
    EXPECT_FALSE(steam->AchievementIsUnlocked("ACH_FIRST"));
    EXPECT_EQ(steam->StatsGet("kills"), 0);

    // The client refuses an achievement without a name.
    steam->AchievementUnlock("");
    EXPECT_TRUE(m_engine.Logged("Steamworks failed to unlock achievement ''"));
}

TEST_F(SteamworksTest, TheWarningHookMapsSeverityToPriority)
{
    Start();
    struct Case
    {
        int severity;
        LogPriority priority;
    };
    // Severity 0 is a plain message and 1 a warning; 2 and whatever lies above it count as errors,
    // which 7 stands for here.
    for (Case const& test : {Case{0, LOG_NORMAL}, Case{1, LOG_WARNING}, Case{2, LOG_ERROR}, Case{7, LOG_ERROR}}) {
        // Clears the messages of the start or the previous case, so that exactly one is left to
        // check.
        m_engine.ClearMessages();
        SteamStandIn::Warn(test.severity, "client says hi");
        std::vector<GAME::Test::RecordingEngine::Message> const messages = m_engine.Messages();
        ASSERT_EQ(messages.size(), 1u) << test.severity;
        EXPECT_EQ(messages[0].priority, test.priority) << test.severity;
        EXPECT_EQ(messages[0].text, "client says hi");
    }
}

TEST_F(SteamworksTest, TheLanServerListRequestCompletesInsideUpdate)
{
    Steamworks* steam = Start();
    // Initialize sends the request by itself; it is held until the answer comes in and released
    // then, so the release count is still 0 before Update.
    EXPECT_EQ(SteamStandIn::GetRecord().serverListRequests, 1);
    EXPECT_EQ(SteamStandIn::GetRecord().serverListReleases, 0);
    steam->Update(16);
    EXPECT_EQ(SteamStandIn::GetRecord().serverListReleases, 1);
    // A second start asks again, since nothing is pending.
    steam->Shutdown();
    ASSERT_TRUE(steam->Initialize());
    EXPECT_EQ(SteamStandIn::GetRecord().serverListRequests, 2);
}

TEST_F(SteamworksTest, FileNamesMatchANormalisedPrefixAndComeBackAsStored)
{
    Steamworks* steam = Start();
    ASSERT_TRUE(steam->CloudWrite("saves/slot1/player.chr", "a", 1, false));
    ASSERT_TRUE(steam->CloudWrite("saves/slot2/player.chr", "b", 1, true));
    ASSERT_TRUE(steam->CloudWrite("Saves/Upper.chr", "c", 1, false));
    ASSERT_TRUE(steam->CloudWrite("options.txt", "d", 1, false));

    struct Case
    {
        char const* prefix;
        std::vector<std::string> names;
    };
    // The prefix is matched without regard to case and with backslashes as slashes, so
    // "SAVES\\SLOT1\\" finds "saves/slot1/player.chr". The names keep their stored spelling and
    // come in byte order: 'S' (0x53), 'o' (0x6F), 's' (0x73). A prefix without a match is still a
    // success.
    Case const cases[] = {
        {"SAVES\\SLOT1\\", {"saves/slot1/player.chr"}},
        {"Saves/", {"Saves/Upper.chr", "saves/slot1/player.chr", "saves/slot2/player.chr"}},
        {"", {"Saves/Upper.chr", "options.txt", "saves/slot1/player.chr", "saves/slot2/player.chr"}},
        {"nothing/", {}},
    };
    for (Case const& test : cases) {
        // "kept" shows that names are appended and the caller's entries stay.
        std::vector<std::string> names = {"kept"};
        ASSERT_TRUE(steam->CloudGetFileNames(test.prefix, names));
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), test.names.begin(), test.names.end());
        EXPECT_EQ(names, expected) << test.prefix;
    }
}

// With a quota of 10, six.sav leaves 4 bytes free. A new file of 5 and a copy of 6 don't fit,
// while four.sav fits exactly and leaves 0. Deleting both makes room for three.sav and its copy, 6
// bytes together. The failing cases run both ways, since an asynchronous call must not report
// success for something that was never stored.
TEST_F(SteamworksTest, CopyAndWriteReportWhatTheClientDid)
{
    SteamStandInSettings settings;
    settings.remoteStorageQuota = 10;
    Steamworks* steam = Start(settings);

    // An empty file can be written, but copying it fails just like copying a missing one, and no
    // target file appears.
    ASSERT_TRUE(steam->CloudWrite("empty.sav", "", 0, false));
    for (bool const asynchronous : {false, true}) {
        SCOPED_TRACE(asynchronous);
        EXPECT_FALSE(steam->CloudCopy("missing.sav", "copy.sav", asynchronous));
        EXPECT_FALSE(steam->CloudCopy("empty.sav", "copy.sav", asynchronous));
        EXPECT_FALSE(steam->CloudFileExists("copy.sav"));
    }

    ASSERT_TRUE(steam->CloudWrite("six.sav", "123456", 6, false));
    char buffer[6] = {};
    EXPECT_TRUE(steam->CloudRead("six.sav", buffer, 6));
    EXPECT_EQ(std::string(buffer, 6), "123456");
    // Fewer bytes than asked for is a failed read.
    char longer[8] = {};
    EXPECT_FALSE(steam->CloudRead("six.sav", longer, 8));

    // Over the quota: the client stores nothing, and neither call says it did.
    for (bool const asynchronous : {false, true}) {
        SCOPED_TRACE(asynchronous);
        EXPECT_FALSE(steam->CloudWrite("big.sav", "12345", 5, asynchronous));
        EXPECT_FALSE(steam->CloudCopy("six.sav", "copy.sav", asynchronous));
        EXPECT_FALSE(steam->CloudFileExists("big.sav"));
        EXPECT_FALSE(steam->CloudFileExists("copy.sav"));
    }
    // The size and time are right straight after an asynchronous write, with no Update between.
    EXPECT_TRUE(steam->CloudWrite("four.sav", "1234", 4, true));
    EXPECT_EQ(steam->CloudGetFileSize("four.sav"), 4u);
    EXPECT_GT(steam->CloudGetFileTime("four.sav"), 0);

    int available = -1;
    int total = -1;
    ASSERT_TRUE(steam->CloudGetStorageSpace(available, total));
    EXPECT_EQ(total, 10);
    EXPECT_EQ(available, 0);

    // Room again: the copy is whole.
    EXPECT_TRUE(steam->CloudDelete("four.sav"));
    EXPECT_TRUE(steam->CloudDelete("six.sav"));
    ASSERT_TRUE(steam->CloudWrite("three.sav", "abc", 3, false));
    EXPECT_TRUE(steam->CloudCopy("three.sav", "copy.sav", true));
    char copied[3] = {};
    EXPECT_TRUE(steam->CloudRead("copy.sav", copied, 3));
    EXPECT_EQ(std::string(copied, 3), "abc");
}

TEST_F(SteamworksTest, CloudSavesAreLoggedWithQuotaAndTimesAndCleared)
{
    SteamStandInSettings settings;
    settings.remoteStorageQuota = 1000;
    Steamworks* steam = Start(settings);
    ASSERT_TRUE(steam->CloudWrite("a.sav", "12345", 5, false));
    ASSERT_TRUE(steam->CloudWrite("dir/b.sav", "123", 3, false));
    std::time_t const firstTime = 1700000000;
    std::time_t const secondTime = 1710000000;
    // Fixed times make the log lines predictable; they are set on the files in the storage folder
    // behind the client's back.
    ASSERT_TRUE(SetFileModifiedTime(m_dir.File("cloud/a.sav").c_str(), firstTime));
    ASSERT_TRUE(SetFileModifiedTime(m_dir.File("cloud/dir/b.sav").c_str(), secondTime));
    // Builds the expected text in local time, as the log does, so the test holds in any time zone.
    // The text is 19 characters long and fits the buffer.
    auto const stamp = [](std::time_t moment) {
        std::tm const local = GetLocalCalendarTime(moment);
        char text[32];
        std::strftime(text, sizeof(text), "%m/%d/%Y %H:%M:%S", &local);
        return std::string(text);
    };

    m_engine.ClearMessages();
    m_engine.LogCloudSaveFiles();
    std::vector<std::string> lines;
    for (auto const& message : m_engine.Messages()) {
        EXPECT_EQ(message.priority, LOG_NORMAL);
        lines.push_back(message.text);
    }
    // The sizes 5 and 3 add up to 8 of 1000 bytes, which leaves 992.
    EXPECT_EQ(lines, (std::vector<std::string>{"Steam cloud contains 2 files", "8/1000 bytes used, 992 bytes free",
                                               "[0] a.sav (5 bytes) " + stamp(firstTime),
                                               "[1] dir/b.sav (3 bytes) " + stamp(secondTime)}));

    EXPECT_TRUE(m_engine.CloudSaveClear());
    EXPECT_EQ(steam->CloudGetNumFiles(), 0u);

    // Without remote storage everything reads as 0.
    steam->Shutdown();
    m_engine.ClearMessages();
    m_engine.LogCloudSaveFiles();
    std::vector<std::string> empty;
    for (auto const& message : m_engine.Messages())
        empty.push_back(message.text);
    EXPECT_EQ(empty, (std::vector<std::string>{"Steam cloud contains 0 files", "0/0 bytes used, 0 bytes free"}));
    EXPECT_FALSE(m_engine.CloudSaveClear());
}

TEST_F(SteamworksTest, ControllerOperationsUseTheFirstConnectedController)
{
    SteamStandInSettings settings;
    settings.controller.connected = true;
    settings.controller.actionSets = {"menu", "game"};
    // "fire" starts held and "move" deflected, so their data can be read without setting them
    // first.
    settings.controller.actions = {{"fire", false, true, 0, 0, {1, 26}}, {"move", true, false, 0.5f, -0.25f, {29}}};
    settings.gamepadText = "Typed";
    Steamworks* steam = Start(settings);
    EXPECT_EQ(SteamStandIn::GetRecord().controllerInits, 1);
    ASSERT_NE(steam->ControllerGetDevice(), nullptr);

    // Handles count from 1 in the order of the settings, so the second set has 2. It can be looked
    // up before a controller is known.
    ControllerActionSetHandle const game = steam->ControllerGetActionSet("game");
    EXPECT_EQ(game, 2u);
    // No controller known until asked.
    EXPECT_FALSE(steam->ControllerSetActionSet(game));
    // The question has a lasting effect: it looks for a controller and remembers the first, which
    // the calls after it use. Without it they would fail as the one above did.
    EXPECT_TRUE(steam->ControllerIsConnected());
    EXPECT_TRUE(steam->ControllerSetActionSet(game));
    EXPECT_EQ(SteamStandIn::GetRecord().activeActionSet, game);

    ControllerDigitalActionHandle const fire = steam->ControllerGetDigitalHandle("fire");
    ControllerAnalogActionHandle const move = steam->ControllerGetAnalogHandle("move");
    EXPECT_TRUE(steam->ControllerGetDigitalData(fire).state);
    SteamControllerAnalogData const stick = steam->ControllerGetAnalogData(move);
    EXPECT_EQ(stick.x, 0.5f);
    EXPECT_EQ(stick.y, -0.25f);
    EXPECT_TRUE(stick.active);

    // Both calls append: 99 stays, then come the two origins of "fire" and the one of "move".
    std::vector<int32_t> origins = {99};
    EXPECT_TRUE(steam->ControllerGetDigitalGlyphs(game, fire, origins));
    EXPECT_TRUE(steam->ControllerGetAnalogGlyphs(game, move, origins));
    EXPECT_EQ(origins, (std::vector<int32_t>{99, 1, 26, 29}));

    steam->ControllerConfigure();
    EXPECT_EQ(SteamStandIn::GetRecord().bindingPanelShown, 1);

    // The two flags reach the client as modes of 1; the description, the limit of 24 and the
    // existing text pass through unchanged.
    EXPECT_TRUE(steam->ControllerShowTextInput(true, true, "Name", 24, "Old"));
    SteamStandInRecord const record = SteamStandIn::GetRecord();
    EXPECT_EQ(record.gamepadInputMode, 1);
    EXPECT_EQ(record.gamepadLineMode, 1);
    EXPECT_EQ(record.gamepadDescription, "Name");
    EXPECT_EQ(record.gamepadMaxCharacters, 24u);
    EXPECT_EQ(record.gamepadExistingText, "Old");
    // The text comes from the client's input, not from the "Old" the dialog was opened with.
    EXPECT_EQ(steam->ControllerGetTextInput(), "Typed");

    // Shutdown takes the device with it, so a pointer from ControllerGetDevice must not be kept
    // beyond this point.
    steam->Shutdown();
    EXPECT_EQ(steam->ControllerGetDevice(), nullptr);
    EXPECT_EQ(SteamStandIn::GetRecord().controllerShutdowns, 1);
}

} // namespace
} // namespace GAME
