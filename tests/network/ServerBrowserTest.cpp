/*
 * Feeds hand-made server records to a NetworkServerBrowser and checks what it lists afterwards:
 * which records merge or are turned away, and how removal, the time-out and a list update change
 * the list. Where records are added, a browsing mode is set first, because a record is listed only
 * in its own mode. Each record's fields are filled in before it is moved into the browser, which
 * owns it from then on. The last test adds no records: it parses key and value pairs through a
 * KeyOnlyServerList straight into a ServerInfo.
 */
#include "network/ServerBrowser.h"

#include "core/Clock.h"
#include "core/TestClock.h"
#include "platform/IpSockets.h"
#include "tests/support/KeyOnlyServerList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

// Every record gets port 1 in network order, so an address built to look one up must use the same
// port.
std::unique_ptr<ServerInfo> ServerBrowserRecord(int mode, uint64_t serviceId, int ping, char const* address)
{
    auto server = std::make_unique<ServerInfo>();
    // Assigning through the base reference replaces only the address part of the record.
    static_cast<IPVNetworkAddress&>(*server) = IPVNetworkAddress(NETWORK_ADDRESS_IPV4, address, HostToNetwork16(1));
    server->browsingMode = mode;
    server->serviceId = serviceId;
    server->ping = ping;
    return server;
}

// The two records of a case differ in address, so only the service id can merge them. With id 77
// twice, one entry is left: its reachableBy goes from the preset 1 to 3 and its ping becomes the
// later record's 20. Unmerged, the first entry keeps its own 10.
TEST(ServerBrowserTest, RecordsMergeOnlyByANonZeroServiceIdAndOnlyInTheirMode)
{
    struct Case
    {
        char const* name;
        NETWORK_BROWSING_MODE browserMode;
        int firstMode, secondMode;
        uint64_t firstId, secondId;
        int listed;
        int reachableBy;
        int ping;
    };
    Case const cases[] = {
        {"same service id merges", NETWORK_BROWSING_INTERNET, 2, 2, 77, 77, 1, 3, 20},
        {"service id 0 never merges", NETWORK_BROWSING_INTERNET, 2, 2, 0, 0, 2, 1, 10},
        {"other ids stay apart", NETWORK_BROWSING_INTERNET, 2, 2, 77, 78, 2, 1, 10},
        {"LAN record in internet mode", NETWORK_BROWSING_INTERNET, 1, 1, 0, 0, 0, 0, -1},
        {"no mode lists nothing", NETWORK_BROWSING_NONE, 0, 0, 0, 0, 0, 0, -1},
        {"LAN records in LAN mode", NETWORK_BROWSING_LAN, 1, 1, 0, 0, 2, 0, 10},
    };
    for (Case const& c : cases) {
        NetworkServerBrowser browser;
        browser.SetBrowsingMode(c.browserMode);
        auto first = ServerBrowserRecord(c.firstMode, c.firstId, 10, "10.0.0.1");
        // Has to be set before the move below, which leaves the pointer null.
        first->reachableBy = c.browserMode == NETWORK_BROWSING_INTERNET ? 1 : 0;
        browser.AddServer(std::move(first), NETWORK_IT_UDP);
        browser.AddServer(ServerBrowserRecord(c.secondMode, c.secondId, 20, "10.0.0.2"), NETWORK_IT_STEAM);
        ASSERT_EQ(browser.Size(), c.listed) << c.name;
        // An empty list has no first entry to read, so the reachableBy and ping of rows that
        // expect nothing are not compared.
        if (c.listed > 0) {
            EXPECT_EQ(browser.GetServer(0u)->reachableBy, c.reachableBy) << c.name;
            EXPECT_EQ(browser.GetServer(0u)->ping, c.ping) << c.name;
        }
    }
}

// Removal does not keep the order: with three records listed and index 0 removed, the third stands
// at index 0, not the second. An index taken before a removal may name another record after it.
TEST(ServerBrowserTest, RemovingTheFirstOfThreePutsTheThirdFirst)
{
    NetworkServerBrowser browser;
    browser.SetBrowsingMode(NETWORK_BROWSING_LAN);
    for (char const* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
        browser.AddServer(ServerBrowserRecord(1, 0, 5, address), NETWORK_IT_UDP);
    IPVNetworkAddress const third(NETWORK_ADDRESS_IPV4, "10.0.0.3", HostToNetwork16(1));
    browser.RemoveServer(browser.GetServer(0u));
    ASSERT_EQ(browser.Size(), 2);
    EXPECT_TRUE(static_cast<IPVNetworkAddress const&>(*browser.GetServer(0u)) == third);
    // Lookup by address has to find the record after it has changed place.
    EXPECT_EQ(browser.GetPing(third), 5);
    // An address not listed has no ping, and removing nothing changes nothing.
    EXPECT_EQ(browser.GetPing(IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "10.0.0.1", HostToNetwork16(1))), -1);
    ServerInfo stranger;
    browser.RemoveServer(&stranger);
    EXPECT_EQ(browser.Size(), 2);
}

// With T as the starting time, the kept record is stamped T + 1 and the other T. After 5001 ms
// their ages are 5000 and 5001, so a time-out of 5000 drops only the second: the limit itself
// still counts as alive.
TEST(ServerBrowserTest, TheLANTimeOutKeepsARecordSeenAtItAndDropsOneSeenAMillisecondBefore)
{
    TestClock clock;
    NetworkServerBrowser browser;
    browser.SetBrowsingMode(NETWORK_BROWSING_LAN);
    browser.SetServerListTimeout(5000);
    auto kept = ServerBrowserRecord(1, 0, 5, "10.0.0.1");
    auto dropped = ServerBrowserRecord(1, 0, 5, "10.0.0.2");
    kept->lastSeenTime = GetMachineTime() + 1;
    dropped->lastSeenTime = GetMachineTime();
    browser.AddServer(std::move(kept), NETWORK_IT_UDP);
    browser.AddServer(std::move(dropped), NETWORK_IT_UDP);
    clock.AdvanceMilliseconds(5001);
    // Age is measured on the machine clock, not by adding up the 16 passed in, so a single update
    // is enough to drop the record.
    browser.Update(16);
    ASSERT_EQ(browser.Size(), 1);
    EXPECT_EQ(browser.GetServer(0u)->lastSeenTime, GetMachineTime() - 5000);
    // With the default time-out nothing is ever dropped.
    NetworkServerBrowser patient;
    patient.SetBrowsingMode(NETWORK_BROWSING_LAN);
    auto old = ServerBrowserRecord(1, 0, 5, "10.0.0.3");
    old->lastSeenTime = GetMachineTime();
    patient.AddServer(std::move(old), NETWORK_IT_UDP);
    clock.AdvanceSeconds(100000);
    patient.Update(16);
    EXPECT_EQ(patient.Size(), 1);
}

// The browser's mode decides, not the list asked for: requesting the internet list while browsing
// the LAN clears the LAN record and still returns true.
TEST(ServerBrowserTest, UpdatingTheListOutsideInternetModeEmptiesItAndSucceeds)
{
    NetworkServerBrowser browser;
    browser.SetBrowsingMode(NETWORK_BROWSING_LAN);
    browser.InitializeLANBrowser();
    EXPECT_TRUE(browser.IsBrowserEnabled());
    browser.AddServer(ServerBrowserRecord(1, 0, 5, "10.0.0.1"), NETWORK_IT_UDP);
    EXPECT_TRUE(browser.UpdateServerList(SERVER_LIST_INTERNET));
    EXPECT_EQ(browser.Size(), 0);
    browser.ShutdownLANBrowser();
    EXPECT_FALSE(browser.IsBrowserEnabled());
}

TEST(ServerBrowserTest, ServerKeysReadAsTheListsWriteThem)
{
    struct Case
    {
        // A vector rather than a map, because the order of the keys is kept and a row may give the
        // same key twice.
        std::vector<std::pair<char const*, char const*>> keys;
        // Lambdas without captures convert to this plain pointer, so a check sees only the record
        // passed to it.
        void (*check)(ServerInfo const&);
    };
    Case const cases[] = {
        {{{"pl", "40"}},
         [](ServerInfo const& s) {
             // Without an index, pl is the game's own level and creates no player.
             EXPECT_EQ(s.gameInfo.GetPlayerLevel(), 40u);
             EXPECT_TRUE(s.gameInfo.GetPlayers().empty());
         }},
        {{{"pl3", "40"}},
         [](ServerInfo const& s) {
             // Index 3 grows the player list to four entries and leaves the game's level at 1. A
             // failed ASSERT here returns from the lambda only, so the remaining rows still run.
             ASSERT_EQ(s.gameInfo.GetPlayers().size(), 4u);
             EXPECT_EQ(s.gameInfo.GetPlayers()[3].value, 40);
             EXPECT_EQ(s.gameInfo.GetPlayerLevel(), 1u);
         }},
        {{{"hc", ""}}, [](ServerInfo const& s) { EXPECT_TRUE(s.gameInfo.GetHardcore()); }},
        {{{"hc", "0"}, {"ap", "00"}},
         [](ServerInfo const& s) {
             // Flags compare text rather than numbers: 0 turns one off, while 00 turns one on.
             EXPECT_FALSE(s.gameInfo.GetHardcore());
             EXPECT_TRUE(s.gameInfo.GetAutoParty());
         }},
        {{{"pq0", "5:7:9"}},
         [](ServerInfo const& s) {
             ASSERT_EQ(s.gameInfo.GetPlayers().size(), 1u);
             // Numbers after the second are dropped, so 5:7:9 leaves 5 and 7.
             EXPECT_EQ(s.gameInfo.GetPlayers()[0].numberList, (std::vector<uint32_t>{5, 7}));
         }},
        {{{"pq0", "::3:"}, {"pq0", ""}},
         [](ServerInfo const& s) { EXPECT_EQ(s.gameInfo.GetPlayers()[0].numberList, (std::vector<uint32_t>{3})); }},
        {{{"si", "18446744073709551615"}},
         [](ServerInfo const& s) { EXPECT_EQ(s.serviceId, 18446744073709551615ull); }},
        {{{"pn0", "\xc3\x85sa"}, {"pc0", "text"}},
         [](ServerInfo const& s) {
             // The name is decoded from UTF-8, the bytes C3 85 becoming the single character
             // U+00C5, while the pc text stays narrow.
             EXPECT_EQ(s.gameInfo.GetPlayers()[0].name, L"\u00c5sa");
             EXPECT_EQ(s.gameInfo.GetPlayers()[0].firstText, "text");
         }},
        {{{"md", "7x"}, {"df", "junk"}, {"ex", "2"}, {"vr", "v1.1.9.3"}, {"mn", "mod"}, {"zz", "1"}},
         [](ServerInfo const& s) {
             // Numbers are read from their leading digits: 7x gives 7, and junk, which has none,
             // gives 0.
             EXPECT_EQ(s.gameInfo.GetMode(), 7u);
             EXPECT_EQ(s.gameInfo.GetDifficulty(), 0u);
             EXPECT_EQ(s.expansionLevel, 2);
             EXPECT_EQ(s.version, "v1.1.9.3");
             EXPECT_EQ(s.gameInfo.GetModName(), "mod");
         }},
        // Player indices come from outside: past the largest game, or
        // negative, they name nobody.
        {{{"pn99999999", "x"}, {"pn4294967295", "x"}, {"pn-1", "x"}, {"pn64", "x"}},
         [](ServerInfo const& s) { EXPECT_TRUE(s.gameInfo.GetPlayers().empty()); }},
        {{{"pn63", "x"}}, [](ServerInfo const& s) { EXPECT_EQ(s.gameInfo.GetPlayers().size(), 64u); }},
        {{{"md", "99999999999999999999"}}, [](ServerInfo const& s) { EXPECT_EQ(s.gameInfo.GetMode(), 0x7fffffffu); }},
    };
    NetworkServerBrowser browser;
    KeyOnlyServerList list(browser);
    for (Case const& c : cases) {
        // A fresh record for each row, so that no key of an earlier row shows in a later check.
        ServerInfo server;
        for (auto const& [key, value] : c.keys)
            list.ParseServerKey(server, key, value);
        // Names the row by its first key when a check fails, so a row needs at least one key.
        SCOPED_TRACE(c.keys.front().first);
        c.check(server);
    }
}

} // namespace
} // namespace GAME
