#include "network/SteamServerList.h"

#include "platform/SteamStandIn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace GAME {
namespace {

using SteamListFilters = std::vector<std::pair<std::string, std::string>>;

SteamStandInServer SteamListServer(SteamId id, uint32_t ip, uint16_t port, char const* name)
{
    SteamStandInServer server;
    // Application 1 counts as this game here; a server with another id is left out of the list.
    server.details.appId = 1;
    server.details.ip = ip;
    server.details.connectionPort = port;
    // Differs from the connection port, so a mix-up of the two would show: the unnamed server must
    // be listed with 27020, not 27021.
    server.details.queryPort = static_cast<uint16_t>(port + 1);
    server.details.steamId = id;
    server.details.ping = 42;
    server.details.players = 2;
    server.details.maxPlayers = 6;
    std::snprintf(server.details.name, sizeof(server.details.name), "%s", name);
    std::snprintf(server.details.map, sizeof(server.details.map), "%s", "Crossroads");
    return server;
}

// A browser in internet mode fed by a Steam list, over the stand-in with
// the servers a test plants.
class SteamServerListTest : public ::testing::Test
{
protected:
    void Start(std::vector<SteamStandInServer> servers)
    {
        SteamStandInSettings settings;
        settings.servers = std::move(servers);
        SteamStandIn::TurnOn(settings);
        ASSERT_TRUE(SteamAPI_Init());
        m_browser.SetBrowsingMode(NETWORK_BROWSING_INTERNET);
        auto list = std::make_unique<SteamServerList>(m_browser);
        // Taken before the move, which leaves the local pointer empty. The browser owns the list
        // from then on.
        m_list = list.get();
        m_browser.AddImplementation(std::move(list));
    }
    ~SteamServerListTest() override
    {
        // The browser's Steam work is closed down while Steam is still running.
        m_browser.ShutdownInternetBrowser();
        SteamAPI_Shutdown();
        SteamStandIn::TurnOff();
    }

    // Steam answers the list, then the rules, then the browser takes them.
    void Settle()
    {
        // The first pass answers the list and starts the rules queries, so it takes a second pass
        // to answer those.
        SteamAPI_RunCallbacks();
        SteamAPI_RunCallbacks();
        m_browser.Update(16);
    }

    NetworkServerBrowser m_browser;
    SteamServerList* m_list = nullptr;
};

TEST_F(SteamServerListTest, AnAddedFilterGoesWithTheNextRequestOnly)
{
    Start({});
    ASSERT_TRUE(m_list->UpdateServerList(SERVER_LIST_INTERNET));
    m_list->AddFilter("a", "1");
    ASSERT_TRUE(m_list->UpdateServerList(SERVER_LIST_FRIENDS));
    ASSERT_TRUE(m_list->UpdateServerList(SERVER_LIST_HISTORY));

    SteamListFilters const base = {{"gamedir", "morvane"}};
    SteamListFilters tagged = base;
    // A filter added as "a" and "1" reaches Steam as one gametagsand entry, "a=1", after the game
    // directory filter that goes with each request.
    tagged.emplace_back("gametagsand", "a=1");
    SteamStandInRecord const record = SteamStandIn::GetRecord();
    // The middle request alone carries the tag, so sending a request uses the added filter up.
    EXPECT_EQ(record.serverListFilters, (std::vector<SteamListFilters>{base, tagged, base}));
    EXPECT_EQ(record.serverListKinds, (std::vector<int>{0, 1, 2}));
}

TEST_F(SteamServerListTest, ListedServersCarryTheirDetailsAndRules)
{
    SteamStandInServer named = SteamListServer(11, 0x0a000001u, 27015, "Named");
    named.rules = {{"pv", "1"}, {"hc", "1"}, {"si", "77"}};
    SteamStandInServer unnamed = SteamListServer(12, 0xc0a80102u, 27020, "");
    unnamed.rules = {{"ap", "1"}};
    // Without rules: still listed, auto party stays off.
    SteamStandInServer silent = SteamListServer(13, 0x0a000003u, 27030, "Silent");
    silent.answersRules = false;
    Start({named, unnamed, silent});

    ASSERT_TRUE(m_list->UpdateServerList(SERVER_LIST_INTERNET));
    Settle();
    // The update also ends for the server that gives no rules; a failed rules query must not keep
    // it open.
    EXPECT_FALSE(m_list->IsServerListUpdating());
    ASSERT_EQ(m_browser.GetTotalServerCount(), 3);

    struct Expected
    {
        char const* name;
        char const* address;
        bool pvp;
        bool autoParty;
        uint64_t serviceId;
    };
    // In the order planted. Addresses are numbers with the first part in the highest byte, so
    // 0xc0a80102 reads 192.168.1.2. A server without a name is shown as its address and connection
    // port, and the "si" rule supplies the service id, which is 0 without it.
    Expected const table[] = {
        {"Named", "10.0.0.1", true, false, 77},
        {"192.168.1.2:27020", "192.168.1.2", false, true, 0},
        {"Silent", "10.0.0.3", false, false, 0},
    };
    for (size_t index = 0; index < std::size(table); ++index) {
        SCOPED_TRACE(table[index].name);
        ServerInfo const& server = *m_browser.GetServer(static_cast<unsigned>(index));
        EXPECT_EQ(server.gameInfo.GetGameNameAsStr(), table[index].name);
        // The port is copied from the server itself, so this comparison is about the address
        // alone.
        EXPECT_EQ(server, IPVNetworkAddress(NETWORK_ADDRESS_IPV4, table[index].address,
                                            static_cast<IPVNetworkAddress const&>(server).GetPort()));
        EXPECT_EQ(server.browsingMode, NETWORK_BROWSING_INTERNET);
        EXPECT_EQ(server.reachableBy, NETWORK_IT_STEAM);
        EXPECT_EQ(server.ping, 42);
        EXPECT_EQ(server.gameInfo.GetMaxPlayers(), 6u);
        EXPECT_EQ(server.gameInfo.GetLevelName(), "Crossroads");
        EXPECT_EQ(server.gameInfo.GetPvP(), table[index].pvp);
        EXPECT_EQ(server.gameInfo.GetAutoParty(), table[index].autoParty);
        EXPECT_EQ(server.serviceId, table[index].serviceId);
    }
}

// Each of the first three servers fails for one reason: a different application id, a zero Steam
// id, or the do-not-refresh mark.
TEST_F(SteamServerListTest, ServersOfOtherGamesOrWithoutAnIdAreSkipped)
{
    SteamStandInServer otherGame = SteamListServer(21, 0x0a000001u, 1, "OtherGame");
    otherGame.details.appId = 2;
    SteamStandInServer noId = SteamListServer(0, 0x0a000002u, 1, "NoId");
    SteamStandInServer frozen = SteamListServer(23, 0x0a000003u, 1, "Frozen");
    frozen.details.doNotRefresh = true;
    Start({otherGame, noId, frozen, SteamListServer(24, 0x0a000004u, 1, "Kept")});

    ASSERT_TRUE(m_list->UpdateServerList(SERVER_LIST_INTERNET));
    Settle();
    ASSERT_EQ(m_browser.GetTotalServerCount(), 1);
    EXPECT_EQ(m_browser.GetServer(0u)->gameInfo.GetGameNameAsStr(), "Kept");
    // Skipped servers are dropped before their rules are asked for, so only "Kept" costs a query.
    EXPECT_EQ(SteamStandIn::GetRecord().rulesQueries, 1);
}

TEST_F(SteamServerListTest, ASecondRequestDropsWhatTheFirstStillHasRunning)
{
    Start({SteamListServer(31, 0x0a000001u, 1, "One"), SteamListServer(32, 0x0a000002u, 1, "Two")});
    ASSERT_TRUE(m_list->UpdateServerList(SERVER_LIST_INTERNET));
    SteamAPI_RunCallbacks();
    // The list completed and was released; its two rules queries still run.
    ASSERT_EQ(SteamStandIn::GetRecord().rulesQueries, 2);
    EXPECT_EQ(SteamStandIn::GetRecord().serverListReleases, 1);
    // Releasing the list request does not end the update; it lasts until the rules queries are
    // done too.
    EXPECT_TRUE(m_list->IsServerListUpdating());

    ASSERT_TRUE(m_list->UpdateServerList(SERVER_LIST_INTERNET));
    // The first list is already released, so only its two rules queries are left to cancel.
    EXPECT_EQ(SteamStandIn::GetRecord().rulesQueriesCancelled, 2);
    // Asked again before Steam answered: the running request is released.
    ASSERT_TRUE(m_list->UpdateServerList(SERVER_LIST_INTERNET));
    // One release came when the first list completed and one from dropping the second request. The
    // third request is still running and not counted.
    EXPECT_EQ(SteamStandIn::GetRecord().serverListReleases, 2);

    Settle();
    // Only the last request's servers are listed, once each.
    EXPECT_EQ(m_browser.GetTotalServerCount(), 2);
}

} // namespace
} // namespace GAME
