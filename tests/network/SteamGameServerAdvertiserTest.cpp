#include "network/SteamGameServerAdvertiser.h"

#include "core/Singleton.h"
#include "engine/Options.h"
#include "network/ConnectionManager.h"
#include "network/DiscoveryPackets.h"
#include "network/RouterServices.h"
#include "platform/SteamStandIn.h"
#include "tests/support/FakeMatchmakingService.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RecordingGateway.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace GAME {
namespace {

class SteamPresenceTestManager final : public ConnectionManager
{
public:
    // The expected router mappings name this same address as their target.
    SteamPresenceTestManager() { m_localAddress = IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "192.168.1.20", 0); }
};

using SteamPresenceRules = std::vector<std::pair<std::string, std::string>>;

bool SteamPresenceHasRule(SteamPresenceRules const& rules, std::string const& key)
{
    return std::any_of(rules.begin(), rules.end(), [&](auto const& rule) { return rule.first == key; });
}

// A presence over the Steam stand-in and a recording router, describing the
// game the test sets.
class SteamGameServerAdvertiserTest : public ::testing::Test
{
protected:
    SteamGameServerAdvertiserTest()
    {
        m_engine.GetOptions()->SetBool(Options::UPnPEnable, true);
        m_engine.SetNetwork(false, &m_manager);
        m_game.SetGameNameFromStr("Hall of Echoes");
        m_game.SetMaxPlayers(4);
        m_game.SetLevelName("Crossroads");
    }
    ~SteamGameServerAdvertiserTest() override
    {
        // The advertiser goes first, while Steam, the router services and the connection manager
        // it may use are still there.
        m_advertiser.reset();
        SteamAPI_Shutdown();
        SteamStandIn::TurnOff();
        Singleton<RouterServices>::Destroy();
        // Members are destroyed in reverse order, m_manager before m_engine, so the engine must
        // let go of the manager here.
        m_engine.SetNetwork(false, nullptr);
    }

    void Start(SteamStandInSettings const& settings = {})
    {
        SteamStandIn::TurnOn(settings);
        ASSERT_TRUE(SteamAPI_Init());
        m_advertiser = std::make_unique<SteamGameServerAdvertiser>(Source(), [this] { ++m_loggedOn; });
    }

    // The game is read when the source is called, not when it is made, so what a test changes in
    // m_game shows up in the next publication.
    AdvertisedGameSource Source()
    {
        return [this](AnnouncedGame& announced) { announced.info = m_game; };
    }

    // The port is given with its two bytes swapped: 0x3512 here is recorded by Steam as game port
    // 0x1235.
    static IPVNetworkAddress GameAddress() { return IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "192.168.1.20", 0x3512); }

    GAME::Test::ScopedRecordingGateway m_gateway;
    GAME::Test::RecordingEngine m_engine;
    SteamPresenceTestManager m_manager;
    GameInfo m_game;
    std::unique_ptr<SteamGameServerAdvertiser> m_advertiser;
    int m_loggedOn = 0;
};

TEST_F(SteamGameServerAdvertiserTest, StartsTheGameServerOnAMappedQueryPort)
{
    struct Case
    {
        char const* name;
        bool refuseStandardPort;
    };
    for (Case const& row : {Case{"standard port mapped", false}, Case{"standard port refused", true}}) {
        SCOPED_TRACE(row.name);
        // Zero accepts a mapping and any other result refuses it. In the second row only port
        // 27016 is refused, so the advertiser has to settle on a different one.
        m_gateway.State().addResult = [&](std::string const& port, std::string const&) {
            return row.refuseStandardPort && port == "27016" ? 718 : 0;
        };
        Start();
        ASSERT_TRUE(m_advertiser->Initialize(GameAddress()));
        uint16_t const port = m_advertiser->GetQueryPort();
        if (row.refuseStandardPort)
            EXPECT_NE(port, 27016);
        else
            EXPECT_EQ(port, 27016);
        auto const& calls = m_gateway.State().calls;
        for (char const* protocol : {"TCP", "UDP"}) {
            // Built from the port finally chosen, so a refused attempt on 27016 does not count.
            // Both protocols must be mapped exactly once on that port.
            std::string const add =
                std::string("Add ") + protocol + " " + std::to_string(port) + " 192.168.1.20 MORVANE";
            EXPECT_EQ(std::count(calls.begin(), calls.end(), add), 1) << add;
        }
        SteamStandInRecord const record = SteamStandIn::GetRecord();
        // Steam has to be given the port that was mapped, not the standard one that may have been
        // refused.
        EXPECT_EQ(record.gameServerQueryPort, port);
        EXPECT_EQ(record.gameServerSteamPort, 8766);
        EXPECT_EQ(record.gameServerGamePort, 0x1235);
        EXPECT_EQ(record.gameServerMode, 2);
        EXPECT_EQ(record.gameServerVersion, "1.0.0.0");
        EXPECT_EQ(record.modDir, "morvane");
        EXPECT_EQ(record.gameDescription, "Morvane");
        EXPECT_EQ(record.serverName, "Hall of Echoes");
        EXPECT_EQ(record.logOns, 1);
        // Destroying the advertiser is what shuts the game server down, and it must do so once.
        m_advertiser.reset();
        EXPECT_EQ(SteamStandIn::GetRecord().gameServerShutdowns, 1);
        SteamAPI_Shutdown();
        SteamStandIn::TurnOff();
        // The router services and the call list outlive the advertiser, so both are cleared to
        // keep one row's mappings out of the next row.
        Singleton<RouterServices>::Destroy();
        m_gateway.State().calls.clear();
    }
}

// Goes through ServerAdvertiserList instead of Start, to show that a failed start leaves no entry
// behind in the list.
TEST_F(SteamGameServerAdvertiserTest, AGameServerThatWillNotStartIsLoggedAndNotKept)
{
    GAME::Test::MatchmakingLogLines lines;
    SteamStandInSettings settings;
    settings.gameServerStarts = false;
    SteamStandIn::TurnOn(settings);
    ASSERT_TRUE(SteamAPI_Init());
    ServerAdvertiserList list;
    EXPECT_FALSE(list.Create(NETWORK_IT_STEAM, GameAddress(), Source()));
    EXPECT_EQ(list.Size(), 0u);
    EXPECT_EQ(lines.Count("Steam Server initialization failed (port 27016)"), 1u);
    // A game server that never started must not be shut down either.
    EXPECT_EQ(SteamStandIn::GetRecord().gameServerShutdowns, 0);
}

TEST_F(SteamGameServerAdvertiserTest, TagsCarryEveryFlagWhileRulesLeaveOffFlagsOut)
{
    struct Case
    {
        char const* name;
        bool on;
        uint32_t difficulty;
        char const* tags;
    };
    // Tags write an off flag as 0, but leave df out at difficulty 3 and carry it at difficulty 1.
    // The rules do the reverse: an off flag has no rule, while df is there in both rows.
    Case const table[] = {
        {"flags off, difficulty 3", false, 3, "cp=1,sl=0,cm=0,pv=0,hc=0,ap=0,in=0,pw=0"},
        {"flags on, difficulty 1", true, 1, "cp=1,sl=0,df=1,cm=0,pv=1,hc=1,ap=1,in=0,pw=0"},
    };
    Start();
    ASSERT_TRUE(m_advertiser->Initialize(GameAddress()));
    for (Case const& row : table) {
        SCOPED_TRACE(row.name);
        m_game.SetAutoParty(row.on);
        m_game.SetPvP(row.on);
        m_game.SetHardcore(row.on);
        m_game.SetDifficulty(row.difficulty);
        // One advertiser serves both rows, so this publication must replace what the previous row
        // left.
        m_advertiser->Publish();
        SteamStandInRecord const record = SteamStandIn::GetRecord();
        EXPECT_EQ(record.gameTags, row.tags);
        EXPECT_EQ(record.gameData, row.tags);
        EXPECT_EQ(record.maxPlayerCount, 4);
        EXPECT_EQ(record.mapName, "Crossroads");
        for (char const* key : {"ap", "pv", "hc"})
            EXPECT_EQ(SteamPresenceHasRule(record.keyValues, key), row.on) << key;
        auto const difficulty = std::find_if(record.keyValues.begin(), record.keyValues.end(),
                                             [](auto const& rule) { return rule.first == "df"; });
        // Stops the test before the line below would dereference the end iterator.
        ASSERT_NE(difficulty, record.keyValues.end());
        EXPECT_EQ(difficulty->second, std::to_string(row.difficulty));
    }
}

TEST_F(SteamGameServerAdvertiserTest, CallbacksWaitForThePublicationAndALogOnAuthorizesTheServer)
{
    struct Case
    {
        char const* name;
        bool logsOn;
        int loggedOn;
        char const* line;
    };
    for (Case const& row : {Case{"logged on", true, 1, "Successfully logged on to steam server."},
                            Case{"refused", false, 0, "Failed to connect to steam server.  Error 3."}}) {
        SCOPED_TRACE(row.name);
        GAME::Test::MatchmakingLogLines lines;
        SteamStandInSettings settings;
        settings.gameServerLogsOn = row.logsOn;
        // The counter belongs to the fixture and would otherwise carry the first row's log-on into
        // the second.
        m_loggedOn = 0;
        Start(settings);
        ASSERT_TRUE(m_advertiser->Initialize(GameAddress()));
        // Neither passing time nor PublishNow may dispatch callbacks before the first Publish. The
        // log-on result therefore stays undelivered, and m_loggedOn stays 0.
        m_advertiser->Update(100);
        m_advertiser->PublishNow();
        EXPECT_EQ(SteamStandIn::GetRecord().gameServerDispatches, 0);
        EXPECT_EQ(m_loggedOn, 0);
        m_advertiser->Publish();
        // The first Publish dispatches once. That delivers the log-on result, which either calls
        // the logged-on callback or only logs the error.
        EXPECT_EQ(SteamStandIn::GetRecord().gameServerDispatches, 1);
        EXPECT_EQ(m_loggedOn, row.loggedOn);
        EXPECT_EQ(lines.Count(row.line), 1u);
        m_advertiser.reset();
        SteamAPI_Shutdown();
        SteamStandIn::TurnOff();
    }
}

TEST_F(SteamGameServerAdvertiserTest, RulesAreRefreshedEveryTenSecondsAndOnDemand)
{
    Start();
    ASSERT_TRUE(m_advertiser->Initialize(GameAddress()));
    m_advertiser->SetActive(true);
    EXPECT_TRUE(SteamStandIn::GetRecord().heartbeats);
    m_advertiser->Publish();
    // Each refresh clears the old rules before writing new ones, so the number of clears counts
    // the refreshes.
    EXPECT_EQ(SteamStandIn::GetRecord().keyValueClears, 1);
    m_advertiser->Update(9999);
    EXPECT_EQ(SteamStandIn::GetRecord().keyValueClears, 1);
    // Elapsed time adds up across calls: 9999 and 1 make 10000 milliseconds, and only then are the
    // rules sent again.
    m_advertiser->Update(1);
    EXPECT_EQ(SteamStandIn::GetRecord().keyValueClears, 2);
    // Refreshes at once, although no time has passed since the timed one.
    m_advertiser->PublishNow();
    EXPECT_EQ(SteamStandIn::GetRecord().keyValueClears, 3);
    m_advertiser->SetActive(false);
    EXPECT_FALSE(SteamStandIn::GetRecord().heartbeats);
}

} // namespace
} // namespace GAME
