/*
 * Runs a matchmaking server list against a fake service over real loopback datagrams and checks
 * what it sends, accepts, refuses and logs. A request made by UpdateServerList is picked up by the
 * fake, which answers its sender; the list reads that answer in its next Update and turns an
 * accepted entry into a server in the browser. The request token ties the two directions together,
 * so tests read it after asking and build their replies with it. Time enters only as the
 * milliseconds handed to Update, which lets the time-out be tested without waiting.
 */
#include "network/MatchmakingServerList.h"

#include "core/Clock.h"
#include "core/Rand.h"
#include "core/TestClock.h"
#include "network/MatchmakingMessages.h"
#include "platform/IpSockets.h"
#include "tests/support/FakeMatchmakingService.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

using Test::FakeMatchmakingService;
using ListPairs = std::vector<std::pair<std::string, std::string>>;

constexpr char const* kListBadPacket = "Received bad packet from Quillmark matchmaking server.";

class MatchmakingServerListTest : public ::testing::Test
{
protected:
    MatchmakingServerListTest() { m_browser.SetBrowsingMode(NETWORK_BROWSING_INTERNET); }

    // Sends `bytes` to the list (the sender of the last request) and runs
    // one frame once it can be read.
    void Deliver(std::vector<uint8_t> const& bytes, int elapsedMs = 0)
    {
        // Reads any request still waiting, so that the fake answers the newest sender. When
        // nothing is waiting, as on a second Deliver, the answer goes to the sender already known.
        m_service.Collect();
        m_service.Answer(bytes);
        // ASSERT needs a void function and leaves only this helper: if nothing arrives in time,
        // Update is skipped but the calling test goes on to its own checks.
        ASSERT_EQ(WaitUntilReadable(m_list.GetSocketHandle(), GAME::Test::kWaitLimitMicroseconds), 1);
        m_list.Update(elapsedMs);
    }
    FakeMatchmakingService::Message RequestSent()
    {
        std::vector<FakeMatchmakingService::Message> const sent = m_service.Collect();
        // A non-fatal check, because a function that returns a value cannot use ASSERT. With no
        // request the caller gets a default Message, and its own comparisons then fail too.
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? FakeMatchmakingService::Message() : sent.back();
    }

    FakeMatchmakingService m_service;
    GAME::Test::MatchmakingLogLines m_log;
    NetworkServerBrowser m_browser;
    // Declared after the browser it is given, so it is built later and destroyed earlier than the
    // browser it adds servers to.
    MatchmakingServerList m_list{m_browser};
};

TEST_F(MatchmakingServerListTest, FiltersGoWithOneRequestAndTokensNeverRepeat)
{
    m_list.AddFilter("a", "1");
    m_list.AddFilter("b", "2");
    ASSERT_TRUE(m_list.UpdateServerList(SERVER_LIST_INTERNET));
    FakeMatchmakingService::Message const first = RequestSent();
    EXPECT_EQ(first.kind, MATCHMAKING_LIST_REQUEST);
    EXPECT_EQ(first.filter, "a=1 b=2");
    // 19 bytes go with an empty filter, as the second request below shows, and "a=1 b=2" adds its
    // 7 characters.
    EXPECT_EQ(first.length, 19u + 7u);
    EXPECT_EQ(first.bytes.size(), first.length);
    EXPECT_EQ(first.marker, GetPublicAddressEchoSettings().protocolMarker);
    EXPECT_EQ(first.applicationId, GetPublicAddressEchoSettings().applicationId);
    EXPECT_EQ(first.word11, m_list.GetRequestToken());

    // Outstanding: neither another request nor the history list.
    EXPECT_FALSE(m_list.UpdateServerList(SERVER_LIST_INTERNET));
    // With the request cancelled nothing is outstanding any more, so the refusal that follows is
    // due to the history type alone.
    m_list.CancelServerListUpdate();
    EXPECT_FALSE(m_list.UpdateServerList(SERVER_LIST_HISTORY));
    EXPECT_TRUE(m_service.Collect().empty());

    // The filters did not outlive the earlier request: this one is the bare 19 bytes. A caller
    // must add its filters again for each request that needs them.
    ASSERT_TRUE(m_list.UpdateServerList(SERVER_LIST_FRIENDS));
    FakeMatchmakingService::Message const second = RequestSent();
    EXPECT_EQ(second.length, 19u);
    EXPECT_EQ(second.filter, "");
    EXPECT_NE(second.word11, first.word11);
}

TEST(MatchmakingTokenTest, ADrawThatRepeatsThePreviousTokenIsDrawnAgain)
{
    // The generator is 15-bit, so neighbours would repeat now and then:
    // replaying the sequence makes the first draw the previous token.
    for (unsigned seed : {1u, 7u, 12345u}) {
        SeedRand(seed);
        uint32_t const first = DrawMatchmakingToken(0);
        SeedRand(seed);
        // After reseeding, the generator starts again with the draw that produced `first`, so a
        // token that differs proves that the function drew once more.
        uint32_t const second = DrawMatchmakingToken(first);
        EXPECT_NE(second, first) << seed;
        EXPECT_NE(second, 0u) << seed;
    }
    // The seed lives outside this test, so the loop's last one, 12345, is not left behind for
    // whatever runs next.
    SeedRand(1);
}

TEST_F(MatchmakingServerListTest, EntriesBecomeServersUntilTheEmptyReply)
{
    ASSERT_TRUE(m_list.UpdateServerList(SERVER_LIST_INTERNET));
    uint32_t const token = m_list.GetRequestToken();
    // The checks below trace these keys into the server: "xn" becomes the game name, "xq" the 2
    // players, "xr" the 4 seats. The name under "pn0" travels as UTF-8, where the bytes c3 ab are
    // the single character U+00EB.
    ListPairs const pairs = {
        {"xn", "Hall"}, {"xq", "2"}, {"xr", "4"},           {"gameaddr", "203.0.113.7:42801"}, {"xs", "1"},
        {"xm", "Map"},  {"pv", "1"}, {"pn0", "Zo\xc3\xab"}, {"si", "76561197960287930"}};
    // The second argument tells an entry (1) from the end of the list (0). The 9000 ms are passed
    // to the same Update that reads the entry.
    Deliver(FakeMatchmakingService::ListReply(token, 1, pairs), 9000);
    ASSERT_EQ(m_browser.GetTotalServerCount(), 1);
    ServerInfo const& server = *m_browser.GetServer(0u);
    EXPECT_EQ(server.browsingMode, NETWORK_BROWSING_INTERNET);
    EXPECT_EQ(server.reachableBy, 1);
    EXPECT_EQ(server.gameInfo.GetGameNameAsStr(), "Hall");
    EXPECT_EQ(server.gameInfo.GetNumOfPlayers(), 2u);
    EXPECT_EQ(server.gameInfo.GetMaxPlayers(), 4u);
    EXPECT_EQ(server.ToString(), "203.0.113.7:42801");
    EXPECT_TRUE(server.passwordProtected);
    EXPECT_EQ(server.gameInfo.GetLevelName(), "Map");
    EXPECT_TRUE(server.gameInfo.GetPvP());
    ASSERT_EQ(server.gameInfo.GetPlayers().size(), 1u);
    EXPECT_EQ(server.gameInfo.GetPlayers()[0].name, L"Zo\u00eb");
    EXPECT_EQ(server.serviceId, 76561197960287930ull);
    EXPECT_EQ(m_list.GetServerCount(), 1);

    // The entry restarted the time-out.
    m_list.Update(9000);
    // 18 seconds of frames have now passed since the request, well over the ten-second limit, but
    // only 9 since the entry.
    EXPECT_TRUE(m_list.IsServerListUpdating());

    // An end with pairs after it ends the list anyway, adding nothing.
    Deliver(FakeMatchmakingService::ListReply(token, 0, pairs));
    EXPECT_FALSE(m_list.IsServerListUpdating());
    EXPECT_EQ(m_browser.GetTotalServerCount(), 1);
    EXPECT_EQ(m_log.Count(kListBadPacket), 0u);
}

TEST_F(MatchmakingServerListTest, WithoutAnswersTheUpdateEndsAfterTenSecondsOfFrames)
{
    // Created before the first GetMachineTime, so that `last` and the later readings come from the
    // same clock.
    TestClock clock;
    ASSERT_TRUE(m_list.UpdateServerList(SERVER_LIST_INTERNET));
    int last = GetMachineTime();
    for (int frame = 0; frame < 99; ++frame) {
        clock.AdvanceMilliseconds(100);
        int const now = GetMachineTime();
        m_list.Update(now - last);
        last = now;
    }
    // 99 frames of 100 ms make 9900 ms, just short of the limit; the frame after this reaches
    // 10000 and ends the update.
    EXPECT_TRUE(m_list.IsServerListUpdating());
    clock.AdvanceMilliseconds(100);
    m_list.Update(GetMachineTime() - last);
    EXPECT_FALSE(m_list.IsServerListUpdating());
}

TEST_F(MatchmakingServerListTest, BadRepliesAreLoggedAndDropped)
{
    ASSERT_TRUE(m_list.UpdateServerList(SERVER_LIST_INTERNET));
    uint32_t const token = m_list.GetRequestToken();
    uint32_t const marker = GetPublicAddressEchoSettings().protocolMarker;
    ListPairs const one = {{"xn", "Hall"}};

    // One byte more than the limit once inflated. The zero padding deflates to very little, so the
    // datagram itself stays small and only the inflated size is at fault.
    std::vector<uint8_t> overLimit = FakeMatchmakingService::ListReplyBytes(token, 1, one, marker);
    overLimit.resize(kMaxMatchmakingReplyInflated + 1, 0);
    std::vector<uint8_t> countPastEnd = FakeMatchmakingService::ListReplyBytes(token, 1, one, marker);
    // The pair count is four bytes, lowest first, at offsets 15 to 18. Here it claims 3 pairs
    // where one follows; setting byte 18 to 0xff below claims 0xff000001.
    countPastEnd[15] = 3;
    std::vector<uint8_t> hugeCount = FakeMatchmakingService::ListReplyBytes(token, 1, one, marker);
    hugeCount[18] = 0xff;
    std::vector<uint8_t> cutValue = FakeMatchmakingService::ListReplyBytes(token, 1, one, marker);
    // Without its last byte the value "Hall" is shorter than the length stored before it.
    cutValue.pop_back();
    std::vector<uint8_t> longKey = FakeMatchmakingService::ListReplyBytes(token, 1, one, marker);
    // The first key's length fills bytes 19 to 22, so changing the top one turns 2 into
    // 0x7f000002.
    longKey[22] = 0x7f;
    std::vector<uint8_t> wrongKind = FakeMatchmakingService::ListReplyBytes(token, 1, one, marker);
    wrongKind[0] = 9;
    std::vector<uint8_t> header = FakeMatchmakingService::ListReplyBytes(token, 0, {}, marker);
    // Stops before byte 15, where the pair count would begin.
    header.resize(14);

    struct Case
    {
        char const* what;
        std::vector<uint8_t> datagram;
    };
    // Each case spoils one thing in an otherwise proper reply, except the last: an empty datagram
    // still makes the socket readable, so it has to count as a bad packet and not as nothing
    // received.
    Case const cases[] = {
        {"inflates past the limit", FakeMatchmakingService::Deflate(overLimit)},
        {"pair count past the end", FakeMatchmakingService::Deflate(countPastEnd)},
        {"huge pair count", FakeMatchmakingService::Deflate(hugeCount)},
        {"cut value string", FakeMatchmakingService::Deflate(cutValue)},
        {"key length past the end", FakeMatchmakingService::Deflate(longKey)},
        {"wrong kind", FakeMatchmakingService::Deflate(wrongKind)},
        {"wrong marker", FakeMatchmakingService::ListReply(token, 1, one, marker + 1)},
        {"previous token", FakeMatchmakingService::ListReply(token - 1, 1, one)},
        {"cut header", FakeMatchmakingService::Deflate(header)},
        {"not deflated", FakeMatchmakingService::ListReplyBytes(token, 1, one, marker)},
        {"empty", {}},
    };
    size_t logged = 0;
    for (Case const& c : cases) {
        Deliver(c.datagram);
        // The running total demands exactly one log line per case; a silent drop or a double
        // report would fail here.
        EXPECT_EQ(m_log.Count(kListBadPacket), ++logged) << c.what;
        EXPECT_EQ(m_browser.GetTotalServerCount(), 0) << c.what;
        // A bad reply must not end the request, since all the cases, and the proper reply at the
        // end, use the same token.
        EXPECT_TRUE(m_list.IsServerListUpdating()) << c.what;
    }

    // A stranger's well-formed reply is not the service's.
    m_service.AnswerAsStranger(FakeMatchmakingService::ListReply(token, 1, one));
    // Connected to the service, the socket never hears the stranger:
    // loopback datagrams are queued before their send returns.
    EXPECT_EQ(WaitUntilReadable(m_list.GetSocketHandle(), 0), 0);
    m_list.Update(0);
    EXPECT_EQ(m_browser.GetTotalServerCount(), 0);

    // The list still takes the proper reply after all that.
    Deliver(FakeMatchmakingService::ListReply(token, 1, one));
    EXPECT_EQ(m_browser.GetTotalServerCount(), 1);
}

TEST_F(MatchmakingServerListTest, RepliesWhileIdleAreDropped)
{
    ASSERT_TRUE(m_list.UpdateServerList(SERVER_LIST_INTERNET));
    uint32_t const token = m_list.GetRequestToken();
    m_service.Collect();
    m_list.CancelServerListUpdate();
    // The token is right and the reply well formed, so only the cancelled state keeps the server
    // out. The socket is still open, and the late reply is no bad packet, hence no log line.
    Deliver(FakeMatchmakingService::ListReply(token, 1, {{"xn", "Hall"}}));
    EXPECT_EQ(m_browser.GetTotalServerCount(), 0);
    EXPECT_EQ(m_log.Count(kListBadPacket), 0u);
}

TEST(MatchmakingServerBrowserTest, TheInternetBrowserListsTheServiceAndRefusesTheHistory)
{
    FakeMatchmakingService service;
    NetworkServerBrowser browser;
    browser.SetBrowsingMode(NETWORK_BROWSING_INTERNET);
    ASSERT_TRUE(browser.InitializeInternetBrowser());
    // Nothing is outstanding yet, so the refusal comes from the list type, and it must not send
    // anything.
    EXPECT_FALSE(browser.UpdateServerList(SERVER_LIST_HISTORY));
    EXPECT_TRUE(service.Collect().empty());
    EXPECT_TRUE(browser.UpdateServerList(SERVER_LIST_INTERNET));
    EXPECT_TRUE(browser.IsServerListUpdating());
    ASSERT_EQ(service.Collect().size(), 1u);
}

// A service that is not listening: the refusal reaches the list's connected
// socket, and the list opens a new one; the update still ends by its time-out.
TEST(MatchmakingServiceGoneTest, AListWhoseServiceIsNotListeningOpensANewSocket)
{
    FakeMatchmakingService service;
    IpEndpoint loopback;
    ASSERT_TRUE(ParseNumericIpAddress(IP_FAMILY_V4, "127.0.0.1", loopback));
    // Borrows a port from the system and gives it back: once the probe is closed, nothing listens
    // on the port it had.
    SocketHandle const probe = OpenUdpSocket(IP_FAMILY_V4);
    IpEndpoint closed;
    ASSERT_TRUE(BindSocket(probe, loopback));
    ASSERT_TRUE(GetSocketEndpoint(probe, closed));
    CloseSocket(probe);
    PublicAddressEchoSettings settings = GetPublicAddressEchoSettings();
    // The setting is kept in network byte order, while the endpoint holds its port in host order.
    // The other settings stay as they were.
    settings.servicePort = HostToNetwork16(closed.port);
    SetPublicAddressEchoSettings(settings);

    NetworkServerBrowser browser;
    browser.SetBrowsingMode(NETWORK_BROWSING_INTERNET);
    MatchmakingServerList list{browser};
    ASSERT_TRUE(list.UpdateServerList(SERVER_LIST_INTERNET));
    // On a connected UDP socket a refused datagram shows up as a pending error, which makes the
    // socket readable although no data came.
    ASSERT_EQ(WaitUntilReadable(list.GetSocketHandle(), GAME::Test::kWaitLimitMicroseconds), 1)
        << "the refusal is reported";
    list.Update(0);
    // The handle is fetched again because Update replaced the socket; the earlier handle is no
    // longer the list's.
    EXPECT_EQ(WaitUntilReadable(list.GetSocketHandle(), 0), 0) << "a new socket has nothing waiting";
    EXPECT_TRUE(list.IsServerListUpdating());
}

} // namespace
} // namespace GAME
