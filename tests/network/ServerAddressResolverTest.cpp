#include "network/AddressResolver.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/TestClock.h"
#include "network/ConnectHandshakePackets.h"
#include "network/NetworkConnectionSettings.h"
#include "network/NetworkKeyExchange.h"
#include "network/ServerConnectionManager.h"
#include "network/SessionPackets.h"
#include "network/UdpConnection.h"
#include "platform/IpSockets.h"
#include "platform/SecureRandom.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/CaseName.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RecordingSocket.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace GAME {
namespace {

IPVNetworkAddress ServerResolverLocalhost(uint16_t port)
{
    return IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(port));
}

// A LAN server manager, without sockets of its own, whose connectionless
// answers are kept instead of sent.
class ServerResolverManager final : public ServerConnectionManager
{
public:
    ServerResolverManager() { m_mode = NETWORK_MODE_LAN; }
    bool SendControlPackets(NetworkAddress const& address, NetPacket& packet) override
    {
        if (auto* ack = dynamic_cast<ServerConnectAckPacket*>(&packet))
            acks.push_back(*ack);
        if (auto* reject = dynamic_cast<ServerConnectRejectPacket*>(&packet))
            rejects.push_back(*reject);
        destinations.push_back(address.ToString());
        return true;
    }

    // A control socket whose datagrams the test feeds and the manager's
    // frames read.
    GAME::Test::RecordingSocket& AddRecordingControlSocket()
    {
        m_controlSockets.push_back(std::make_unique<GAME::Test::RecordingSocket>());
        return static_cast<GAME::Test::RecordingSocket&>(*m_controlSockets.back());
    }

    std::vector<ServerConnectAckPacket> acks;
    std::vector<ServerConnectRejectPacket> rejects;
    std::vector<std::string> destinations;
};

// A server on 127.0.0.1 with one resolver, and a client's key pair.
class ServerAddressResolverTest : public ::testing::Test
{
protected:
    ServerAddressResolverTest()
    {
        m_engine.SetNetPacketCreator(&m_creator);
        m_engine.SetNetworkRole(&m_manager, false);
        m_manager.SetSessionDescriptionSource([this] { return game; });
        game.numPlayers = 1;
        game.maxPlayers = 4;
        game.playerLevel = 10;
        game.levelRange = 15;
        UpdateTime();
        m_resolver = m_manager.CreateAddressResolver(NETWORK_IT_UDP, NETWORK_MODE_LAN);
    }
    ~ServerAddressResolverTest() override
    {
        m_resolver.reset();
        m_engine.SetNetworkRole(nullptr, false);
        m_engine.SetNetPacketCreator(nullptr);
    }

    ServerConnectRequestPacket Request(uint32_t tag, IPVNetworkAddress const& source) const
    {
        ServerConnectRequestPacket request;
        request.ClientAddress = ServerResolverLocalhost(0);
        request.ClientControlPort = 42804;
        request.ClientTag = tag;
        request.NetworkVersion = 12;
        request.PlayerLevel = 10;
        request.UniqueId = {5, 6};
        m_clientKeys.WriteKeyParams(request.KeyParams);
        m_clientKeys.WriteKey(request.Key);
        request.GetHeader().Address = source;
        return request;
    }
    void Advance(int milliseconds)
    {
        m_clock.AdvanceMilliseconds(milliseconds);
        UpdateTime();
        m_resolver->Update();
    }
    // A request from 127.0.0.`host`'s control port, read at the manager's
    // control socket; then a frame of 100 ms.
    void AskFrom(int host, uint32_t tag)
    {
        std::string const ip = "127.0.0." + std::to_string(host);
        ServerConnectRequestPacket request =
            Request(tag, IPVNetworkAddress(NETWORK_ADDRESS_IPV4, ip.c_str(), HostToNetwork16(42804)));
        m_manager.HandleControlSocketPacket(m_control, request);
        m_clock.AdvanceMilliseconds(100);
        UpdateTime();
        m_manager.Update(100);
    }
    ServerAddressResolver& Resolver() { return static_cast<ServerAddressResolver&>(*m_resolver); }
    NetworkConnection& HostConnection(int hostId)
    {
        HostTable::HostEntry* entry = m_manager.GetHostTable().FindActiveHost(hostId);
        EXPECT_NE(entry, nullptr);
        return *entry->connection;
    }
    // The agreed key as the client derives it from the server's Key block.
    std::vector<uint8_t> ClientSharedKey(std::vector<uint8_t> const& serverKey) const
    {
        std::vector<uint8_t> shared;
        EXPECT_TRUE(m_clientKeys.DeriveSharedKey(serverKey, shared));
        shared.resize(NetworkConnection::kMaxKeyLength);
        return shared;
    }
    // A client's verify over its link, pointed at `at` (where the ack's
    // address reaches the server) under the key the ack gave; the seat the
    // ack promised once the server takes it, or null.
    HostTable::HostEntry const* VerifyAndSeat(UdpConnection& link, NetworkAddress const& at,
                                              ServerConnectAckPacket const& ack, uint32_t tag)
    {
        std::vector<uint8_t> const shared = ClientSharedKey(ack.Key);
        if (!link.Connect(at))
            return nullptr;
        link.SetKey(shared.data(), shared.size());
        link.CleanKeyList();
        ConnectionVerifyPacket verify;
        verify.ClientTag = tag;
        if (link.Send(verify) <= 0)
            return nullptr;
        link.GetSocket()->Update();
        int const hostId = static_cast<int>(ack.ClientHostID);
        GAME::Test::WaitUntil([&] {
            m_manager.Update(0);
            return m_manager.GetHostTable().FindActiveHost(hostId) != nullptr;
        });
        return m_manager.GetHostTable().FindActiveHost(hostId);
    }

    SessionDescription game;
    // A table of waiting links that a request every frame fills within a
    // link's minimum life.
    static constexpr uint32_t kWaitingLinks = 32;
    GAME::Test::ScopedConnectionSettings m_settings{[] {
        NetworkConnectionSettings settings = GetNetworkConnectionSettings();
        settings.localAddress = "127.0.0.1";
        settings.maxWaitingLinks = kWaitingLinks;
        return settings;
    }()};
    TestClock m_clock;
    GAME::Test::RecordingEngine m_engine;
    GAME::Test::AllFieldsPacketCreator m_creator;
    ServerResolverManager m_manager;
    NetworkKeyHolder m_clientKeys;
    std::unique_ptr<NetworkAddressResolver> m_resolver;
    // The manager's control socket, as far as requests are read at it.
    GAME::Test::RecordingSocket m_control;
};

// A request costs no seat: its keyed link waits outside the host table.
// A repeat gets the same link, host id and key; a new tag from the same
// address gets a link of its own, and the first one stays.
TEST_F(ServerAddressResolverTest, ARepeatGetsTheSameLinkAndKeyAndANewTagALinkOfItsOwn)
{
    ASSERT_NE(m_resolver, nullptr);
    EXPECT_EQ(m_manager.CreateAddressResolver(NETWORK_IT_STEAM, NETWORK_MODE_LAN), nullptr);
    IPVNetworkAddress const source = ServerResolverLocalhost(42804);
    m_resolver->HandlePacket(*std::make_unique<ServerConnectRequestPacket>(Request(7, source)));
    ASSERT_EQ(m_manager.acks.size(), 1u);
    ServerConnectAckPacket const first = m_manager.acks[0];
    EXPECT_EQ(m_manager.destinations[0], "127.0.0.1:42804");
    EXPECT_EQ(first.ClientTag, 7u);
    EXPECT_EQ(m_manager.GetHostTable().CountActiveHosts(), 0u) << "a request took a seat";
    NetworkConnection* link = Resolver().FindWaitingLink(7);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(IPVNetworkAddress::FromNetworkAddress(link->GetRemoteAddress()), source);
    EXPECT_EQ(first.ServerAddress, IPVNetworkAddress::FromNetworkAddress(link->GetLocalAddress()));
    // The link keeps only the agreed key from the moment it has it.
    EXPECT_EQ(link->GetKeyCount(), 1u);
    EXPECT_EQ(link->GetNewestKey(), ClientSharedKey(first.Key));
    // The address and then its port, once and in host order.
    std::string const ackPort = std::to_string(HostToNetwork16(first.ServerAddress.GetPort()));
    EXPECT_EQ(m_engine.CountLoggedIn(gLogRelease, "to client 127.0.0.1:42804, connect to 127.0.0.1:" + ackPort), 1u);
    EXPECT_EQ(m_engine.CountLoggedIn(gLogRelease, ackPort + ":"), 0u);

    // The client did not hear the answer and asks again.
    m_resolver->HandlePacket(*std::make_unique<ServerConnectRequestPacket>(Request(7, source)));
    ASSERT_EQ(m_manager.acks.size(), 2u);
    EXPECT_EQ(m_manager.acks[1].ClientHostID, first.ClientHostID);
    EXPECT_EQ(m_manager.acks[1].Key, first.Key);
    EXPECT_EQ(m_manager.acks[1].ServerAddress, first.ServerAddress);
    EXPECT_EQ(Resolver().GetWaitingLinkCount(), 1u);
    EXPECT_EQ(link->GetKeyCount(), 1u);

    // A new tag from the same address: the client started over, or someone
    // wrote its address on a request.
    m_resolver->HandlePacket(*std::make_unique<ServerConnectRequestPacket>(Request(8, source)));
    ASSERT_EQ(m_manager.acks.size(), 3u);
    EXPECT_EQ(m_manager.acks[2].ClientTag, 8u);
    EXPECT_NE(m_manager.acks[2].Key, first.Key);
    EXPECT_NE(m_manager.acks[2].ServerAddress, first.ServerAddress);
    EXPECT_EQ(Resolver().GetWaitingLinkCount(), 2u);
    EXPECT_EQ(Resolver().FindWaitingLink(7), link);
    EXPECT_EQ(m_manager.GetHostTable().CountActiveHosts(), 0u);

    // While the attempt runs, each tag's key is kept; once it ends, neither.
    std::vector<uint8_t> key;
    EXPECT_TRUE(Resolver().GetTagKey(7, key));
    EXPECT_EQ(key, first.Key);
    m_resolver->Complete();
    EXPECT_FALSE(Resolver().GetTagKey(7, key));
    EXPECT_FALSE(Resolver().GetTagKey(8, key));
}

TEST_F(ServerAddressResolverTest, ARefusedRequestIsAnsweredWithTheReasonAndEndsTheResolver)
{
    game.numPlayers = 4;
    m_resolver->HandlePacket(*std::make_unique<ServerConnectRequestPacket>(Request(9, ServerResolverLocalhost(42804))));
    ASSERT_EQ(m_manager.rejects.size(), 1u);
    // Under the refused request's tag, though the resolver had none yet.
    EXPECT_EQ(m_manager.rejects[0].ClientTag, 9u);
    EXPECT_EQ(m_manager.rejects[0].Reason, "GameFull");
    EXPECT_TRUE(m_resolver->IsDone());
    EXPECT_TRUE(m_manager.acks.empty());
    EXPECT_EQ(m_manager.GetHostTable().CountActiveHosts(), 0u);
    EXPECT_EQ(m_engine.CountLoggedIn(gLogRelease, "Rejecting connection from client 127.0.0.1:42804, reason: GameFull"),
              1u);
}

// While a client's link waits for its verify, anyone may write the client's
// address on a request. One the server refuses under another tag is
// answered under that tag and the join goes on; one under no tag is dropped
// unanswered, each kind counted. Only a refusal of the join's own tag (the
// game filled meanwhile) ends it.
TEST_F(ServerAddressResolverTest, ARefusalOfAnotherTagLeavesTheJoinAndOneOfItsOwnEndsIt)
{
    struct Case
    {
        char const* name;
        uint32_t tag;
        void (*change)(ServerConnectRequestPacket&, SessionDescription&);
        // The reason the answer names; null: no answer.
        char const* reason;
        bool ends;
    };
    auto const version = [](ServerConnectRequestPacket& r, SessionDescription&) { r.NetworkVersion = 11; };
    Case const cases[] = {
        {"another tag, another version", 8, version, "Version", false},
        {"another tag, another database", 8,
         [](ServerConnectRequestPacket& r, SessionDescription&) { r.DatabaseChecksum = 1; }, "Database", false},
        {"another tag, a level out of range", 8,
         [](ServerConnectRequestPacket& r, SessionDescription&) { r.PlayerLevel = 100; }, "PlayerLevel", false},
        {"another tag, the game full meanwhile", 8,
         [](ServerConnectRequestPacket&, SessionDescription& g) { g.numPlayers = g.maxPlayers; }, "GameFull", false},
        {"no tag, another version", 0, version, nullptr, false},
        {"no tag, admitted", 0, [](ServerConnectRequestPacket&, SessionDescription&) {}, nullptr, false},
        {"its own tag, the game full meanwhile", 7,
         [](ServerConnectRequestPacket&, SessionDescription& g) { g.numPlayers = g.maxPlayers; }, "GameFull", true},
    };
    IPVNetworkAddress const source = ServerResolverLocalhost(42804);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        game.numPlayers = 1;
        m_manager.acks.clear();
        m_manager.rejects.clear();
        // The last case's join is over, and its tag's key forgotten; a
        // second on, a new key pair is within the source's rate.
        m_resolver->Complete();
        m_clock.AdvanceMilliseconds(1000);
        UpdateTime();
        m_resolver = m_manager.CreateAddressResolver(NETWORK_IT_UDP, NETWORK_MODE_LAN);
        m_resolver->HandlePacket(*std::make_unique<ServerConnectRequestPacket>(Request(7, source)));
        ASSERT_EQ(m_manager.acks.size(), 1u);
        ASSERT_NE(Resolver().FindWaitingLink(7), nullptr);
        uint64_t const rejected = m_manager.GetRequestLineCount(ServerConnectionManager::REQUEST_LINE_REJECTED);
        uint64_t const untagged = m_manager.GetRequestLineCount(ServerConnectionManager::REQUEST_LINE_UNTAGGED);

        auto spoofed = std::make_unique<ServerConnectRequestPacket>(Request(c.tag, source));
        c.change(*spoofed, game);
        m_resolver->HandlePacket(*spoofed);
        if (c.reason != nullptr) {
            ASSERT_EQ(m_manager.rejects.size(), 1u);
            EXPECT_EQ(m_manager.rejects[0].ClientTag, c.tag);
            EXPECT_EQ(m_manager.rejects[0].Reason, c.reason);
        } else {
            EXPECT_TRUE(m_manager.rejects.empty());
        }
        EXPECT_EQ(m_manager.acks.size(), 1u);
        EXPECT_EQ(m_manager.GetRequestLineCount(ServerConnectionManager::REQUEST_LINE_REJECTED) - rejected,
                  c.reason != nullptr ? 1u : 0u);
        EXPECT_EQ(m_manager.GetRequestLineCount(ServerConnectionManager::REQUEST_LINE_UNTAGGED) - untagged,
                  c.tag == 0 ? 1u : 0u);
        EXPECT_EQ(m_resolver->IsDone(), c.ends);
        if (c.ends)
            continue;
        // The client's link, key and tag are as they were: its repeat is
        // answered with them.
        EXPECT_EQ(Resolver().GetClientTag(), 7u);
        EXPECT_EQ(Resolver().GetWaitingLinkCount(), 1u);
        ASSERT_NE(Resolver().FindWaitingLink(7), nullptr);
        game.numPlayers = 1;
        m_resolver->HandlePacket(*std::make_unique<ServerConnectRequestPacket>(Request(7, source)));
        ASSERT_EQ(m_manager.acks.size(), 2u);
        EXPECT_EQ(m_manager.acks[1].Key, m_manager.acks[0].Key);
        EXPECT_EQ(m_manager.acks[1].ClientHostID, m_manager.acks[0].ClientHostID);
    }
}

// A link whose verify never came closes, and nothing is held against its
// source (address and port): its next request is answered at once, as is a
// request from elsewhere.
TEST_F(ServerAddressResolverTest, ALinkWhoseVerifyNeverCameClosesAndItsSourceIsAnsweredAgain)
{
    NetworkConnectionSettings const& settings = GetNetworkConnectionSettings();
    GAME::Test::RecordingSocket control;
    IPVNetworkAddress const source = ServerResolverLocalhost(42804);
    IPVNetworkAddress const otherPort = ServerResolverLocalhost(42806);
    int ran = 0;
    auto const runTo = [&](int time) {
        m_clock.AdvanceMilliseconds(time - ran);
        UpdateTime();
        m_manager.Update(time - ran);
        ran = time;
    };
    uint32_t tag = 40;
    auto const answered = [&](IPVNetworkAddress const& from) {
        size_t const before = m_manager.acks.size();
        m_manager.HandleControlSocketPacket(control,
                                            *std::make_unique<ServerConnectRequestPacket>(Request(++tag, from)));
        runTo(ran + 1000);
        return m_manager.acks.size() > before;
    };
    ASSERT_TRUE(answered(source));
    runTo(settings.halfOpenHostTimeout - 1);
    EXPECT_EQ(m_manager.GetAddressResolverCount(), 1u);
    runTo(settings.halfOpenHostTimeout + 1000);
    EXPECT_EQ(m_engine.CountLoggedIn(gLogRelease, "No connection verify for tag 41 from 127.0.0.1:42804 in time."), 1u);
    EXPECT_EQ(m_manager.GetAddressResolverCount(), 0u) << "the resolver ends with its last link";
    std::vector<uint8_t> key;
    EXPECT_FALSE(m_manager.GetClientTagHasAuthKey(41, key));
    EXPECT_TRUE(answered(source));
    EXPECT_TRUE(answered(otherPort));
    EXPECT_EQ(m_manager.GetHostTable().CountActiveHosts(), 0u);
}

// Counts the key pairs made (each draws its private value once). Given a
// test clock, each also takes `milliseconds` of it, as making one takes of the
// machine's.
class ServerResolverKeyPairCount
{
public:
    explicit ServerResolverKeyPairCount(TestClock* clock = nullptr, int milliseconds = 0)
        : m_saved(GetNetworkKeySettings())
    {
        s_drawn = 0;
        s_clock = clock;
        s_milliseconds = milliseconds;
        NetworkKeySettings counting = m_saved;
        counting.randomSource = [](void* buffer, size_t size) {
            ++s_drawn;
            if (s_clock != nullptr)
                s_clock->AdvanceMilliseconds(s_milliseconds);
            return FillSecureRandomBytes(buffer, size);
        };
        SetNetworkKeySettings(counting);
    }
    ~ServerResolverKeyPairCount()
    {
        SetNetworkKeySettings(m_saved);
        s_clock = nullptr;
    }
    ServerResolverKeyPairCount(ServerResolverKeyPairCount const&) = delete;
    ServerResolverKeyPairCount& operator=(ServerResolverKeyPairCount const&) = delete;
    int Get() const { return s_drawn; }

private:
    static inline int s_drawn = 0;
    static inline TestClock* s_clock = nullptr;
    static inline int s_milliseconds = 0;
    NetworkKeySettings m_saved;
};

struct ServerResolverFloodCase
{
    char const* name;
    // Each request names another client address, so no running resolver
    // takes it.
    bool newClientAddress;
};

void PrintTo(ServerResolverFloodCase const& c, std::ostream* out)
{
    *out << c.name;
}

class ServerResolverFloodTest : public ServerAddressResolverTest,
                                public ::testing::WithParamInterface<ServerResolverFloodCase>
{};

// A thousand requests, each under a new tag, from one address over ten
// seconds: a few key pairs a second, and a few Key blocks and handshakes
// kept, however many arrive.
TEST_P(ServerResolverFloodTest, NewTagsFromOneAddressBuyFewKeyPairsAndLittleStore)
{
    ServerResolverFloodCase const& c = GetParam();
    ServerResolverKeyPairCount const keyPairs;
    GAME::Test::RecordingSocket control;
    IPVNetworkAddress const source(NETWORK_ADDRESS_IPV4, "127.0.0.9", HostToNetwork16(42804));
    constexpr uint32_t kRequests = 1000;
    constexpr int kStep = 10;
    size_t mostResolvers = 0;
    for (uint32_t i = 0; i < kRequests; ++i) {
        ServerConnectRequestPacket request = Request(1000 + i, source);
        if (c.newClientAddress)
            request.ClientAddress = IPVNetworkAddress(0x0A000000u + i, 0);
        m_manager.HandleControlSocketPacket(control, request);
        m_clock.AdvanceMilliseconds(kStep);
        UpdateTime();
        m_manager.Update(kStep);
        mostResolvers = std::max(mostResolvers, m_manager.GetAddressResolverCount());
    }
    uint32_t const perSecond = GetNetworkConnectionSettings().keyPairsPerSourcePerSecond;
    int const seconds = static_cast<int>(kRequests) * kStep / 1000;
    EXPECT_GT(keyPairs.Get(), 0);
    EXPECT_LE(keyPairs.Get(), static_cast<int>(perSecond) * (seconds + 1));
    EXPECT_LE(m_manager.acks.size(), static_cast<size_t>(keyPairs.Get()));
    size_t stored = 0;
    std::vector<uint8_t> key;
    for (uint32_t i = 0; i < kRequests; ++i)
        stored += m_manager.GetClientTagHasAuthKey(1000 + i, key) ? 1 : 0;
    // A Key block per waiting link, and a handshake only for a client that
    // has one.
    EXPECT_LE(stored, kWaitingLinks);
    EXPECT_LE(mostResolvers, kWaitingLinks + 1);
    EXPECT_EQ(m_manager.GetHostTable().CountActiveHosts(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Floods, ServerResolverFloodTest,
                         ::testing::Values(ServerResolverFloodCase{"OneClientAddress", false},
                                           ServerResolverFloodCase{"ANewClientAddressEachTime", true}),
                         GAME::Test::CaseName());

// Addresses that kept the key pairs set aside for them and then ask in one
// frame, read together from the control socket, have no more made in that
// frame than the budget's second, however long each takes to make: the frame
// counts them against one reading of the clock, and the time they took
// counts from the next frame. So does a first frame of many newcomers.
// Making a key pair here moves the test clock as making one moves the
// machine's.
TEST_F(ServerAddressResolverTest, OneFrameMakesNoMoreKeyPairsThanTheBudgetsSecondHoweverLongTheyTake)
{
    NetworkConnectionSettings settings = GetNetworkConnectionSettings();
    settings.maxWaitingLinks = NetworkConnectionSettings().maxWaitingLinks;
    GAME::Test::ScopedConnectionSettings scoped(settings);
    GAME::Test::RecordingSocket& control = m_manager.AddRecordingControlSocket();
    // About what a key pair and its link took of a server's frame under a
    // flood on this kind of machine.
    constexpr int kKeyPairMilliseconds = 2;
    ServerResolverKeyPairCount const keyPairs(&m_clock, kKeyPairMilliseconds);
    constexpr uint32_t kAddresses = 300;
    constexpr int kFrame = 100;
    int const atOnce = static_cast<int>(JoinAdmission::kKeyPairsMadeAtOnce);
    auto const source = [](uint32_t n) {
        return IPVNetworkAddress(HostToNetwork32(0x0A000000u + n), HostToNetwork16(42804));
    };
    // Each asks under its cookie: the server is loaded from the first frame on.
    auto const tagOf = [&](uint32_t n) { return m_manager.GetAdmission().MakeCookie(source(n)); };
    // A frame whose requests come from the addresses `askers`; the key pairs
    // it made.
    auto const frame = [&](std::vector<uint32_t> const& askers) {
        for (uint32_t n : askers) {
            ServerConnectRequestPacket request = Request(tagOf(n), source(n));
            control.Split(GAME::Test::SerializedPacket(request), source(n), false);
        }
        int const before = keyPairs.Get();
        m_manager.Update(kFrame);
        int const made = keyPairs.Get() - before;
        m_clock.AdvanceMilliseconds(kFrame);
        UpdateTime();
        return made;
    };
    std::vector<uint32_t> everyone(kAddresses);
    for (uint32_t n = 0; n < kAddresses; ++n)
        everyone[n] = n;
    EXPECT_EQ(frame(everyone), atOnce) << "newcomers in one frame";
    std::vector<uint32_t> unserved;
    std::vector<uint8_t> key;
    for (uint32_t n = 0; n < kAddresses; ++n) {
        if (!m_manager.GetClientTagHasAuthKey(tagOf(n), key))
            unserved.push_back(n);
    }
    ASSERT_GT(unserved.size(), size_t(4 * atOnce));
    // The others keep still, within a client's resend interval, while the
    // budget gives: their next request finds key pairs set aside for them.
    for (int waited = 0; waited < JoinAdmission::kTurnQuiet - 2 * kFrame; waited += kFrame)
        frame({});
    int const burst = frame(unserved);
    EXPECT_GT(m_manager.GetAdmission().GetSetAsideCount(), 0u) << "the budget held no more than one frame makes";
    EXPECT_EQ(burst, atOnce) << "addresses that kept their key pairs, in one frame";
    // The next frame makes its share of the time since.
    int const next = frame(unserved);
    EXPECT_GT(next, 0);
    EXPECT_LE(next, atOnce);
}

enum RefusedFloodKind
{
    // The game is full by its player counts: each request is told so.
    FLOOD_REJECTED,
    // Every seat of the host table is taken by a verified client.
    FLOOD_SEATS_TAKEN,
    // Every connection port is in use by another program.
    FLOOD_PORTS_IN_USE,
};

struct RefusedFloodCase
{
    char const* name;
    RefusedFloodKind kind;
};

void PrintTo(RefusedFloodCase const& c, std::ostream* out)
{
    *out << c.name;
}

class ServerResolverRefusedFloodTest : public ServerAddressResolverTest,
                                       public ::testing::WithParamInterface<RefusedFloodCase>
{};

// Requests from five thousand addresses over five seconds that the server
// cannot admit: a few lines each kind, no port bound and nothing kept for
// them, however many come.
TEST_P(ServerResolverRefusedFloodTest, FiveThousandAddressesLeaveTheLogBoundedAndNoPortBound)
{
    RefusedFloodCase const& c = GetParam();
    GAME::Test::RecordingSocket control;
    std::vector<std::unique_ptr<UdpConnection>> otherPrograms;
    if (c.kind == FLOOD_PORTS_IN_USE) {
        for (uint16_t port = ConnectionManager::kFirstConnectionPort; port <= ConnectionManager::kLastConnectionPort;
             ++port) {
            otherPrograms.push_back(std::make_unique<UdpConnection>(NETWORK_MODE_LAN));
            ASSERT_TRUE(otherPrograms.back()->Bind(ServerResolverLocalhost(port)));
        }
    }
    if (c.kind == FLOOD_REJECTED)
        game.numPlayers = game.maxPlayers;
    uint32_t tag = 100;
    // The seats go to the first requests; then nothing is made.
    size_t const seats = m_manager.GetHostTable().GetMaxHosts();
    if (c.kind == FLOOD_SEATS_TAKEN) {
        for (uint32_t i = 0; i < seats; ++i)
            ASSERT_NE(m_manager.GetHostTable().AddHost(nullptr, false, ++tag), -1);
        ASSERT_TRUE(m_manager.GetHostTable().IsFull());
    }
    uint16_t const nextPort = m_manager.GetNextConnectionPort();
    m_engine.ClearMessages();
    m_manager.acks.clear();

    // Within the wait of the seats' verifies.
    constexpr uint32_t kRequests = 5000;
    constexpr int kStep = 1;
    size_t mostResolvers = 0;
    for (uint32_t i = 0; i < kRequests; ++i) {
        ServerConnectRequestPacket request = Request(++tag, IPVNetworkAddress(0x0A000000u + i, 42804));
        m_manager.HandleControlSocketPacket(control, request);
        m_clock.AdvanceMilliseconds(kStep);
        UpdateTime();
        m_manager.Update(kStep);
        mostResolvers = std::max(mostResolvers, m_manager.GetAddressResolverCount());
    }
    EXPECT_EQ(m_manager.GetHostTable().CountActiveHosts(), c.kind == FLOOD_SEATS_TAKEN ? seats : 0u);
    // The interval's summaries.
    m_clock.AdvanceMilliseconds(GetNetworkConnectionSettings().refusalLogInterval);
    UpdateTime();
    m_manager.Update(0);

    size_t const bytes = m_engine.LoggedBytes();
    RecordProperty("loggedBytes", static_cast<int>(bytes));
    EXPECT_LE(bytes, 3000u);
    for (char const* line : {"Rejecting connection", "Error creating client connection", "Socket Bind Error",
                             "NetworkConnection socket bind error"})
        EXPECT_LE(m_engine.CountLoggedIn(gLogRelease, line) + m_engine.CountLogged(line),
                  RefusalLog::kDetailedPerInterval)
            << line;
    EXPECT_LE(mostResolvers, kWaitingLinks + 1);
    if (c.kind == FLOOD_REJECTED) {
        EXPECT_EQ(m_manager.rejects.size(), kRequests) << "a full game says so";
        EXPECT_EQ(m_engine.CountLogged("connect requests rejected"), 1u);
    } else {
        // A loaded server answers with cookies, which refuse nothing.
        uint32_t cookie = 0;
        EXPECT_TRUE(std::all_of(m_manager.rejects.begin(), m_manager.rejects.end(), [&](auto const& reject) {
            return JoinAdmission::ReadCookieReason(reject.Reason, cookie);
        })) << "a game with room is not full";
    }
    if (c.kind != FLOOD_PORTS_IN_USE) {
        EXPECT_EQ(m_manager.GetNextConnectionPort(), nextPort) << "a port was bound";
        EXPECT_TRUE(m_manager.acks.empty());
    } else {
        // A few dozen new key pairs a second in all, each link's port search
        // failing port by port before the system chose one.
        EXPECT_GT(m_manager.acks.size(), 0u);
        EXPECT_LE(m_manager.acks.size(), ServerConnectionManager::kNewKeyPairsPerSecondInAll * (kRequests / 1000 + 1));
        EXPECT_EQ(m_engine.CountLogged("failed binds of client connections"), 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Floods, ServerResolverRefusedFloodTest,
                         ::testing::Values(RefusedFloodCase{"RejectedByTheAcceptTest", FLOOD_REJECTED},
                                           RefusedFloodCase{"WhileEverySeatIsTaken", FLOOD_SEATS_TAKEN},
                                           RefusedFloodCase{"WhileTheConnectionPortsAreInUse", FLOOD_PORTS_IN_USE}),
                         GAME::Test::CaseName());

// The genuine client's verify comes from its connection's socket, not from
// the control address the connection is pointed at. Strangers at that
// address and elsewhere know the built-in key.
TEST_F(ServerAddressResolverTest, OnlyTheVerifyUnderTheAgreedKeySeatsTheClientAndRepointsItsLink)
{
    UdpConnection control(NETWORK_MODE_LAN);
    UdpConnection client(NETWORK_MODE_LAN);
    UdpConnection elsewhere(NETWORK_MODE_LAN);
    UdpConnection keyedElsewhere(NETWORK_MODE_LAN);
    for (UdpConnection* connection : {&control, &client, &elsewhere, &keyedElsewhere})
        ASSERT_TRUE(connection->Bind(ServerResolverLocalhost(0)));
    IPVNetworkAddress const controlAddress = static_cast<IPVNetworkAddress&>(control.GetLocalAddress());
    IPVNetworkAddress const clientAddress = static_cast<IPVNetworkAddress&>(client.GetLocalAddress());
    m_resolver->HandlePacket(*std::make_unique<ServerConnectRequestPacket>(Request(7, controlAddress)));
    ASSERT_EQ(m_manager.acks.size(), 1u);
    ServerConnectAckPacket const ack = m_manager.acks[0];
    int const hostId = static_cast<int>(ack.ClientHostID);
    ASSERT_NE(Resolver().FindWaitingLink(7), nullptr);
    NetworkConnection& host = *Resolver().FindWaitingLink(7);
    ASSERT_EQ(static_cast<IPVNetworkAddress&>(host.GetRemoteAddress()), controlAddress);
    std::vector<uint8_t> const shared = ClientSharedKey(ack.Key);
    for (UdpConnection* connection : {&control, &client, &elsewhere, &keyedElsewhere})
        ASSERT_TRUE(connection->Connect(ack.ServerAddress));
    for (UdpConnection* connection : {&client, &keyedElsewhere}) {
        connection->SetKey(shared.data(), shared.size());
        connection->CleanKeyList();
    }

    // A verify that did not come over the link under its key moves nothing.
    ConnectionVerifyPacket stray;
    stray.ClientTag = 7;
    stray.GetHeader().Address = static_cast<IPVNetworkAddress&>(elsewhere.GetLocalAddress());
    m_resolver->HandlePacket(stray);
    EXPECT_EQ(m_manager.GetHostTable().CountActiveHosts(), 0u);

    // At the peer's own address, the built-in key takes the first numbers.
    for (int i = 0; i < 3; ++i) {
        ChatPacket forged;
        ASSERT_GT(control.Send(forged), 0);
    }
    ConnectionVerifyPacket builtIn;
    builtIn.ClientTag = 7;
    ASSERT_GT(elsewhere.Send(builtIn), 0);
    ChatPacket keyedOther;
    ASSERT_GT(keyedElsewhere.Send(keyedOther), 0);
    for (UdpConnection* connection : {&control, &elsewhere, &keyedElsewhere})
        connection->GetSocket()->Update();
    ASSERT_TRUE(GAME::Test::WaitUntil([&] {
        m_resolver->Update();
        return host.GetRefusedCount(NetworkConnection::REFUSED_BAD_SIGNATURE) +
                   host.GetRefusedCount(NetworkConnection::REFUSED_OTHER_SOURCE) >=
               5;
    }));
    EXPECT_EQ(host.GetRefusedCount(NetworkConnection::REFUSED_BAD_SIGNATURE), 3u);
    EXPECT_EQ(host.GetRefusedCount(NetworkConnection::REFUSED_OTHER_SOURCE), 2u);
    EXPECT_EQ(m_manager.GetHostTable().CountActiveHosts(), 0u);
    EXPECT_FALSE(host.GetHeartbeatsEnabled());

    // The genuine verify seats the client under the promised id.
    ConnectionVerifyPacket genuine;
    genuine.ClientTag = 7;
    ASSERT_GT(client.Send(genuine), 0);
    ASSERT_EQ(genuine.GetHeader().SequenceNumber, 1u);
    client.GetSocket()->Update();
    ASSERT_TRUE(GAME::Test::WaitUntil([&] {
        m_resolver->Update();
        return m_manager.GetHostTable().FindActiveHost(hostId) != nullptr;
    }));
    HostTable::HostEntry const& entry = *m_manager.GetHostTable().FindActiveHost(hostId);
    EXPECT_EQ(entry.connection, &host);
    EXPECT_TRUE(entry.verified);
    EXPECT_EQ(entry.clientTag, 7u);
    EXPECT_EQ(entry.playerIds, (std::vector<uint32_t>{5, 6}));
    EXPECT_EQ(Resolver().GetWaitingLinkCount(), 0u);
    EXPECT_EQ(static_cast<IPVNetworkAddress&>(host.GetRemoteAddress()), clientAddress);
    EXPECT_EQ(host.GetKeyCount(), 1u);
    EXPECT_EQ(host.GetNewestKey(), shared);
    // Heartbeats from the verify on, not from the resolver's end.
    EXPECT_TRUE(host.GetHeartbeatsEnabled());
    EXPECT_FALSE(m_resolver->IsDone());
    EXPECT_EQ(m_engine.CountLoggedIn(gLogRelease, "Final connection to host: " + clientAddress.ToString()), 1u);
}

// While strangers' links wait for a verify at every free seat, clients who
// ask one after another are promised different seats: a seat promised to
// two that verify would turn the later one away with seats still free.
TEST_F(ServerAddressResolverTest, ClientsAskingWhileEveryFreeSeatIsPromisedArePromisedDifferentSeats)
{
    unsigned const seats = m_manager.GetHostTable().GetMaxHosts();
    for (unsigned i = 0; i < seats; ++i)
        AskFrom(10 + static_cast<int>(i), 100 + i);
    ASSERT_EQ(m_manager.acks.size(), seats);
    ASSERT_EQ(m_manager.GetWaitingLinkCount(), seats);
    std::set<uint32_t> strangersSeats;
    for (ServerConnectAckPacket const& ack : m_manager.acks)
        strangersSeats.insert(ack.ClientHostID);
    EXPECT_EQ(strangersSeats.size(), seats) << "a seat was promised twice while another was free";

    constexpr unsigned kClients = 3;
    for (unsigned i = 0; i < kClients; ++i)
        AskFrom(30 + static_cast<int>(i), 200 + i);
    ASSERT_EQ(m_manager.acks.size(), seats + kClients);
    std::set<uint32_t> clientsSeats;
    for (unsigned i = 0; i < kClients; ++i)
        clientsSeats.insert(m_manager.acks[seats + i].ClientHostID);
    EXPECT_EQ(clientsSeats.size(), kClients);
}

// With every waiting place in use and nobody holding more than it does, a
// client's new attempt makes room by closing its own earlier link once that
// is past its minimum life: the new link stays, and so does the join it
// belongs to.
TEST_F(ServerAddressResolverTest, ANewAttemptWhoseRoomIsItsOwnOldestLinkKeepsItsLink)
{
    int const firstAsk = GetMachineTime();
    AskFrom(10, 1);
    for (size_t i = 1; i < kWaitingLinks; ++i)
        AskFrom(10 + static_cast<int>(i), static_cast<uint32_t>(100 + i));
    ASSERT_EQ(m_manager.GetWaitingLinkCount(), kWaitingLinks);
    ASSERT_EQ(m_manager.GetAddressResolverCount(), kWaitingLinks);
    // The first link past its minimum life, none of them lapsed.
    while (MachineTimeElapsed(firstAsk, GetMachineTime()) < GetNetworkConnectionSettings().waitingLinkMinimumLife) {
        m_clock.AdvanceMilliseconds(100);
        UpdateTime();
        m_manager.Update(100);
    }
    ASSERT_EQ(m_manager.GetWaitingLinkCount(), kWaitingLinks);

    // The first client starts over.
    AskFrom(10, 2);
    ASSERT_EQ(m_manager.acks.back().ClientTag, 2u);
    EXPECT_EQ(m_manager.GetWaitingLinkCount(), kWaitingLinks);
    EXPECT_EQ(m_manager.GetAddressResolverCount(), kWaitingLinks);
    std::vector<uint8_t> key;
    EXPECT_TRUE(m_manager.GetClientTagHasAuthKey(2, key));
    EXPECT_FALSE(m_manager.GetClientTagHasAuthKey(1, key));
}

// Two clients were answered while one seat was left: the first to verify
// takes it, and the other's verify is refused as the game is full, over
// its own link, without a seat past the game's limit.
TEST_F(ServerAddressResolverTest, AVerifyBeyondTheGamesLimitIsRefused)
{
    m_manager.GetHostTable().SetMaxHosts(1);
    struct Client
    {
        UdpConnection link{NETWORK_MODE_LAN};
        int hostId = -1;
    };
    Client clients[2];
    for (uint32_t i = 0; i < 2; ++i) {
        Client& client = clients[i];
        ASSERT_TRUE(client.link.Bind(ServerResolverLocalhost(0)));
        ServerConnectRequestPacket request =
            Request(300 + i, static_cast<IPVNetworkAddress&>(client.link.GetLocalAddress()));
        m_manager.HandleControlSocketPacket(m_control, request);
        ASSERT_EQ(m_manager.acks.size(), i + 1);
        ServerConnectAckPacket const& ack = m_manager.acks.back();
        client.hostId = static_cast<int>(ack.ClientHostID);
        std::vector<uint8_t> const shared = ClientSharedKey(ack.Key);
        ASSERT_TRUE(client.link.Connect(ack.ServerAddress));
        client.link.SetKey(shared.data(), shared.size());
        client.link.CleanKeyList();
    }
    ASSERT_NE(clients[0].hostId, clients[1].hostId);
    auto const verify = [&](Client& client, uint32_t tag) {
        ConnectionVerifyPacket packet;
        packet.ClientTag = tag;
        ASSERT_GT(client.link.Send(packet), 0);
        client.link.GetSocket()->Update();
    };

    verify(clients[0], 300);
    ASSERT_TRUE(GAME::Test::WaitUntil([&] {
        m_manager.Update(10);
        return m_manager.GetHostTable().FindActiveHost(clients[0].hostId) != nullptr;
    }));
    verify(clients[1], 301);
    std::string refusal;
    ASSERT_TRUE(GAME::Test::WaitUntil([&] {
        m_manager.Update(10);
        clients[1].link.Update();
        while (std::unique_ptr<NetPacket> packet = clients[1].link.GetNextPacket()) {
            if (auto const* goodbye = dynamic_cast<DisconnectClientPacket const*>(packet.get()))
                refusal = goodbye->DisconnectReason;
        }
        return !refusal.empty();
    }));
    EXPECT_EQ(refusal, "GameFull");
    EXPECT_EQ(m_manager.GetHostTable().CountActiveHosts(), 1u);
    EXPECT_EQ(m_manager.GetHostTable().FindActiveHost(clients[1].hostId), nullptr);
    EXPECT_EQ(m_manager.GetWaitingLinkCount(), 0u);
    EXPECT_EQ(m_engine.CountLoggedIn(gLogRelease, "No seat left for the verified client"), 1u);
}

TEST_F(ServerAddressResolverTest, TheAcknowledgementNamesTheReachableAddressWithTheConnectionsPort)
{
    struct Case
    {
        char const* reachable;
        char const* named;
    };
    // The connection's own address unless a usable one is set.
    Case const cases[] = {{"", "127.0.0.1"}, {"127.0.0.2", "127.0.0.2"}, {"relay.example", "127.0.0.1"}};
    uint32_t tag = 20;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.reachable);
        NetworkConnectionSettings settings = GetNetworkConnectionSettings();
        settings.reachableAddress = c.reachable;
        GAME::Test::ScopedConnectionSettings scoped(settings);
        m_manager.acks.clear();
        m_resolver = m_manager.CreateAddressResolver(NETWORK_IT_UDP, NETWORK_MODE_LAN);
        m_resolver->HandlePacket(
            *std::make_unique<ServerConnectRequestPacket>(Request(++tag, ServerResolverLocalhost(42804))));
        ASSERT_EQ(m_manager.acks.size(), 1u);
        ServerConnectAckPacket const& ack = m_manager.acks[0];
        ASSERT_NE(Resolver().FindWaitingLink(tag), nullptr);
        IPVNetworkAddress const own =
            IPVNetworkAddress::FromNetworkAddress(Resolver().FindWaitingLink(tag)->GetLocalAddress());
        EXPECT_EQ(ack.ServerAddress, IPVNetworkAddress(NETWORK_ADDRESS_IPV4, c.named, own.GetPort()));
    }
}

// Before a link has an agreed key, a verify from elsewhere proves nothing,
// even when the built-in key signed it.
TEST_F(ServerAddressResolverTest, AVerifyFromElsewhereNeedsAnAgreedKey)
{
    UdpConnection server(NETWORK_MODE_LAN);
    UdpConnection peer(NETWORK_MODE_LAN);
    UdpConnection elsewhere(NETWORK_MODE_LAN);
    for (UdpConnection* connection : {&server, &peer, &elsewhere})
        ASSERT_TRUE(connection->Bind(ServerResolverLocalhost(0)));
    ASSERT_TRUE(server.Connect(peer.GetLocalAddress()));
    ASSERT_TRUE(elsewhere.Connect(server.GetLocalAddress()));
    ConnectionVerifyPacket verify;
    verify.ClientTag = 3;
    ASSERT_GT(elsewhere.Send(verify), 0);
    std::vector<std::unique_ptr<NetPacket>> delivered;
    ASSERT_TRUE(GAME::Test::WaitUntil([&] {
        elsewhere.GetSocket()->Update();
        server.Update();
        while (std::unique_ptr<NetPacket> packet = server.GetNextPacket())
            delivered.push_back(std::move(packet));
        return !delivered.empty() || server.GetRefusedCount(NetworkConnection::REFUSED_OTHER_SOURCE) != 0;
    }));
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(server.GetRefusedCount(NetworkConnection::REFUSED_OTHER_SOURCE), 1u);
    EXPECT_FALSE(server.IsVerifiedSource(static_cast<IPVNetworkAddress&>(elsewhere.GetLocalAddress())));
}

// A request repeated (its answer lost) is answered with the key and link made
// for it: the request's source and tag name them, whoever else asked under
// the same tag, from another address or from another port of the client's.
// The client's verify under that key seats it.
TEST_F(ServerAddressResolverTest, ARepeatIsAnsweredWithItsOwnLinksKeyNeverAStrangersUnderTheSameTag)
{
    struct Case
    {
        char const* name;
        char const* strangerIp;
        uint16_t strangerPort;
        // The stranger asks between the client's request and its repeat,
        // or before both.
        bool between;
    };
    Case const cases[] = {
        {"a stranger at another address asked first", "127.0.0.2", 42804, false},
        {"a stranger at another address asks between", "127.0.0.2", 42804, true},
        {"a stranger at the client's address, another port, asked first", "127.0.0.3", 42900, false},
    };
    constexpr uint32_t kTag = 4711;
    NetworkKeyHolder const strangerKeys;
    IPVNetworkAddress const clientSource(NETWORK_ADDRESS_IPV4, "127.0.0.3", HostToNetwork16(42804));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_clock.AdvanceMilliseconds(GetNetworkConnectionSettings().halfOpenHostMaxWait + 1000);
        UpdateTime();
        m_manager.Update(0);
        ASSERT_EQ(m_manager.GetWaitingLinkCount(), 0u);
        m_manager.acks.clear();
        m_manager.destinations.clear();
        IPVNetworkAddress const strangerSource(NETWORK_ADDRESS_IPV4, c.strangerIp, HostToNetwork16(c.strangerPort));
        auto const strangerAsks = [&] {
            ServerConnectRequestPacket request = Request(kTag, strangerSource);
            strangerKeys.WriteKeyParams(request.KeyParams);
            strangerKeys.WriteKey(request.Key);
            m_manager.HandleControlSocketPacket(m_control, request);
        };
        // The client's answers, in order.
        auto const clientAcks = [&] {
            std::vector<ServerConnectAckPacket> acks;
            for (size_t i = 0; i < m_manager.acks.size(); ++i) {
                if (m_manager.destinations[i] == clientSource.ToString())
                    acks.push_back(m_manager.acks[i]);
            }
            return acks;
        };
        if (!c.between)
            strangerAsks();
        ServerConnectRequestPacket request = Request(kTag, clientSource);
        m_manager.HandleControlSocketPacket(m_control, request);
        if (c.between)
            strangerAsks();
        // A second on, within the answers the address may have.
        m_clock.AdvanceMilliseconds(1000);
        UpdateTime();
        m_manager.Update(0);
        m_manager.HandleControlSocketPacket(m_control, request);
        std::vector<ServerConnectAckPacket> const acks = clientAcks();
        ASSERT_EQ(acks.size(), 2u);
        EXPECT_EQ(acks[1].Key, acks[0].Key);
        EXPECT_EQ(acks[1].ServerAddress, acks[0].ServerAddress);
        EXPECT_EQ(acks[1].ClientHostID, acks[0].ClientHostID);
        ASSERT_EQ(m_manager.acks.size(), 3u) << "the stranger was answered too";
        for (size_t i = 0; i < m_manager.acks.size(); ++i) {
            if (m_manager.destinations[i] == strangerSource.ToString()) {
                EXPECT_NE(m_manager.acks[i].Key, acks[0].Key);
                EXPECT_NE(m_manager.acks[i].ServerAddress, acks[0].ServerAddress);
            }
        }

        // The client verifies under the key it was answered with.
        UdpConnection link(NETWORK_MODE_LAN);
        ASSERT_TRUE(link.Bind(ServerResolverLocalhost(0)));
        HostTable::HostEntry const* const seated = VerifyAndSeat(link, acks[1].ServerAddress, acks[1], kTag);
        ASSERT_NE(seated, nullptr);
        EXPECT_TRUE(seated->verified);
        EXPECT_EQ(static_cast<IPVNetworkAddress&>(seated->connection->GetRemoteAddress()),
                  static_cast<IPVNetworkAddress&>(link.GetLocalAddress()));
        m_manager.DisconnectHost(static_cast<int>(acks[1].ClientHostID), nullptr);
        m_manager.Update(0);
    }
}

// With every place for a waiting link taken, a new request is answered only
// when a link past its minimum life can make room, and the address holding
// the most links gives first: a client's link lives until its verify (and
// the resends of it) can arrive, whoever else asks.
TEST_F(ServerAddressResolverTest, AWaitingLinkMakesRoomOnlyPastItsMinimumLifeAndFromTheAddressHoldingTheMost)
{
    struct Case
    {
        char const* name;
        bool pastMinimumLife;
        // The tag whose link makes room, or 0 for none.
        uint32_t closed;
    };
    Case const cases[] = {
        {"every link young", false, 0},
        {"the oldest links past their minimum life", true, 21},
    };
    NetworkConnectionSettings const& settings = GetNetworkConnectionSettings();
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_clock.AdvanceMilliseconds(settings.halfOpenHostMaxWait + 1000);
        UpdateTime();
        m_manager.Update(0);
        ASSERT_EQ(m_manager.GetWaitingLinkCount(), 0u);
        m_manager.acks.clear();
        m_engine.ClearMessages();
        int const start = GetMachineTime();
        // The oldest link is one address's only; the next two are another
        // address's; single addresses fill the rest.
        AskFrom(11, 10);
        AskFrom(10, 21);
        AskFrom(10, 22);
        uint32_t tag = 100;
        for (int host = 12; m_manager.GetWaitingLinkCount() < kWaitingLinks; ++host)
            AskFrom(host, ++tag);
        ASSERT_EQ(m_manager.acks.size(), kWaitingLinks);
        if (c.pastMinimumLife) {
            while (MachineTimeElapsed(start, GetMachineTime()) < settings.waitingLinkMinimumLife + 300) {
                m_clock.AdvanceMilliseconds(100);
                UpdateTime();
                m_manager.Update(100);
            }
        }
        ASSERT_EQ(m_manager.GetWaitingLinkCount(), kWaitingLinks);
        // A newcomer asks.
        AskFrom(2, 2);
        bool const answered = m_manager.acks.back().ClientTag == 2;
        EXPECT_EQ(answered, c.closed != 0);
        EXPECT_EQ(m_manager.GetWaitingLinkCount(), kWaitingLinks);
        std::vector<uint8_t> key;
        for (uint32_t const held : {10u, 21u, 22u})
            EXPECT_EQ(m_manager.GetClientTagHasAuthKey(held, key), held != c.closed) << held;
        EXPECT_EQ(m_engine.CountLoggedIn(gLogRelease, "Closed the link waiting for tag 21 from 127.0.0.10:42804 (its "
                                                      "address held 2 of 32) to make room for a request from "
                                                      "127.0.0.2:42804."),
                  c.closed != 0 ? 1u : 0u);
        EXPECT_EQ(m_engine.CountLoggedIn(gLogRelease, "no waiting link could make room for it"),
                  c.closed != 0 ? 0u : 1u);
    }
}


// Whether every port of the connection range is taken on 127.0.0.1: a
// socket of the test tries each.
bool ForwardedRangeIsFull()
{
    for (uint16_t port = ConnectionManager::kFirstConnectionPort; port <= ConnectionManager::kLastConnectionPort;
         ++port) {
        UdpConnection probe(NETWORK_MODE_LAN);
        if (probe.Bind(ServerResolverLocalhost(port)))
            return false;
    }
    return true;
}

bool IsInForwardedRange(IPVNetworkAddress const& address)
{
    uint16_t const port = HostToNetwork16(address.GetPort());
    return port >= ConnectionManager::kFirstConnectionPort && port <= ConnectionManager::kLastConnectionPort;
}

// A server its clients reach at another address (a relay's, or a router's
// that forwards the connection ports to it) names that address with its
// link's port, and only the range's ports are forwarded. Strangers at 11 and
// 15 addresses, each keeping two waiting links alive (every tag asked again
// every 3 s, renamed every 18 s, each cookie followed: within every limit),
// want more links than the range has ports: a client that asks then is
// answered with a port inside it and is seated over it. No stranger's link
// ever leaves the range, and an address keeps one link there (see the test
// below for a range that strangers fill).
TEST_F(ServerAddressResolverTest, StrangersAskingForMoreLinksThanTheForwardedRangeHoldsLeaveAJoiningClientAPortInIt)
{
    struct Case
    {
        char const* name;
        int addresses;
    };
    Case const cases[] = {{"eleven addresses", 11}, {"fifteen addresses", 15}};
    constexpr int kTags = 2;
    NetworkConnectionSettings settings = GetNetworkConnectionSettings();
    settings.reachableAddress = "127.0.0.2";
    GAME::Test::ScopedConnectionSettings scoped(settings);
    ASSERT_TRUE(m_manager.KeepsLinksInForwardedRange());
    constexpr int kFrame = 100;
    constexpr int kAskEvery = 3000;
    constexpr int kRenameEvery = 18000;
    // The client asks once the strangers' links are past their minimum life
    // and before their first renaming.
    constexpr int kClientAsksAt = 12000;
    auto const frame = [&] {
        m_clock.AdvanceMilliseconds(kFrame);
        UpdateTime();
        m_manager.Update(kFrame);
    };
    // Asks from `source` under `tag` and, answered with a cookie, again under
    // it, as a client does; the tag the attempt goes under then.
    auto const ask = [&](IPVNetworkAddress const& source, uint32_t tag) {
        size_t const before = m_manager.rejects.size();
        ServerConnectRequestPacket request = Request(tag, source);
        m_manager.HandleControlSocketPacket(m_control, request);
        uint32_t cookie = 0;
        for (size_t i = before; i < m_manager.rejects.size(); ++i) {
            if (m_manager.rejects[i].ClientTag == tag &&
                JoinAdmission::ReadCookieReason(m_manager.rejects[i].Reason, cookie)) {
                ServerConnectRequestPacket again = Request(cookie, source);
                m_manager.HandleControlSocketPacket(m_control, again);
                return cookie;
            }
        }
        return tag;
    };
    uint32_t nextTag = 1000;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // What the case before left has lapsed or been forgotten.
        m_clock.AdvanceMilliseconds(JoinAdmission::kAnsweredTime + 1000);
        UpdateTime();
        m_manager.Update(0);
        ASSERT_EQ(m_manager.GetWaitingLinkCount(), 0u);
        m_manager.acks.clear();
        m_manager.destinations.clear();
        // Each stranger address asks from a port of its own for each tag.
        struct Slot
        {
            IPVNetworkAddress source;
            uint32_t tag = 0;
        };
        std::vector<Slot> slots;
        for (int a = 0; a < c.addresses; ++a) {
            std::string const ip = "127.0.0." + std::to_string(10 + a);
            for (int t = 0; t < kTags; ++t)
                slots.push_back(
                    {IPVNetworkAddress(NETWORK_ADDRESS_IPV4, ip.c_str(), HostToNetwork16(uint16_t(40001 + t))), 0});
        }
        // Each slot on a beat of its own, spread over the interval.
        int const start = GetMachineTime();
        for (int elapsed = 0; elapsed < kClientAsksAt; elapsed += kFrame) {
            for (size_t i = 0; i < slots.size(); ++i) {
                int const offset = static_cast<int>(i) * kAskEvery / static_cast<int>(slots.size());
                if (elapsed < offset || (elapsed - offset) % kAskEvery >= kFrame)
                    continue;
                if (slots[i].tag == 0 || (elapsed - offset) % kRenameEvery < kFrame)
                    slots[i].tag = ++nextTag;
                slots[i].tag = ask(slots[i].source, slots[i].tag);
            }
            frame();
        }
        ASSERT_EQ(MachineTimeElapsed(start, GetMachineTime()), kClientAsksAt);
        EXPECT_EQ(m_manager.GetWaitingLinkCount(), static_cast<size_t>(c.addresses));
        size_t const strangersAcks = m_manager.acks.size();
        for (size_t i = 0; i < strangersAcks; ++i)
            EXPECT_TRUE(IsInForwardedRange(m_manager.acks[i].ServerAddress))
                << "a stranger's link on " << m_manager.acks[i].ServerAddress.ToString();

        // The client asks from its link's socket, through the relay.
        UdpConnection link(NETWORK_MODE_LAN);
        ASSERT_TRUE(link.Bind(ServerResolverLocalhost(0)));
        IPVNetworkAddress const client = static_cast<IPVNetworkAddress&>(link.GetLocalAddress());
        uint32_t const tag = ask(client, ++nextTag);
        ASSERT_GT(m_manager.acks.size(), strangersAcks) << "the client was not answered";
        ServerConnectAckPacket const ack = m_manager.acks.back();
        ASSERT_EQ(m_manager.destinations.back(), client.ToString());
        ASSERT_EQ(ack.ClientTag, tag);
        EXPECT_EQ(IPVNetworkAddress(ack.ServerAddress, 0), IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.2", 0));
        ASSERT_TRUE(IsInForwardedRange(ack.ServerAddress)) << ack.ServerAddress.ToString();

        // The relay passes the port on to the server's own address.
        HostTable::HostEntry const* const seated =
            VerifyAndSeat(link, ServerResolverLocalhost(HostToNetwork16(ack.ServerAddress.GetPort())), ack, tag);
        ASSERT_NE(seated, nullptr);
        EXPECT_TRUE(seated->verified);
        m_manager.DisconnectHost(static_cast<int>(ack.ClientHostID), nullptr);
        m_manager.Update(0);
    }
}

// With its links kept in the forwarded range, an address keeps one waiting
// link there: a new attempt of its own takes that one's place, and only once
// it is past its minimum life. Once every port is taken, a newcomer takes
// room from the address holding the most, only past a link's minimum life;
// until then a request is left unanswered (no port outside the range is
// taken) and the server counts itself loaded, so that new attempts show they
// hear their answers.
TEST_F(ServerAddressResolverTest, InTheForwardedRangeAnAddressKeepsOneWaitingLinkAndRoomComesOnlyPastTheMinimumLife)
{
    NetworkConnectionSettings settings = GetNetworkConnectionSettings();
    settings.reachableAddress = "127.0.0.2";
    GAME::Test::ScopedConnectionSettings scoped(settings);
    std::vector<uint8_t> key;
    auto const holds = [&](uint32_t tag) { return m_manager.GetClientTagHasAuthKey(tag, key); };
    auto const answered = [&](uint32_t tag) { return !m_manager.acks.empty() && m_manager.acks.back().ClientTag == tag; };
    auto const cookieOf = [&](int host, uint16_t port) {
        std::string const ip = "127.0.0." + std::to_string(host);
        return m_manager.GetAdmission().MakeCookie(
            IPVNetworkAddress(NETWORK_ADDRESS_IPV4, ip.c_str(), HostToNetwork16(port)));
    };
    // From another port of the address than AskFrom's, under its cookie in
    // case the server is loaded.
    auto const askFromAnotherPort = [&](int host) {
        std::string const ip = "127.0.0." + std::to_string(host);
        uint32_t const tag = cookieOf(host, 42900);
        ServerConnectRequestPacket request =
            Request(tag, IPVNetworkAddress(NETWORK_ADDRESS_IPV4, ip.c_str(), HostToNetwork16(42900)));
        m_manager.HandleControlSocketPacket(m_control, request);
        return tag;
    };
    int const start = GetMachineTime();
    AskFrom(10, 10);
    // A second attempt of the address while its first link is young.
    uint32_t const second = askFromAnotherPort(10);
    EXPECT_FALSE(answered(second));
    EXPECT_TRUE(holds(10));
    EXPECT_EQ(m_manager.GetWaitingLinkCount(), 1u);
    EXPECT_FALSE(m_manager.GetAdmission().IsLoaded()) << "an address at its own limit is no shortage";
    uint32_t tag = 100;
    for (int host = 11; !ForwardedRangeIsFull() && host < 60; ++host)
        AskFrom(host, ++tag);
    ASSERT_TRUE(ForwardedRangeIsFull());
    size_t const held = m_manager.GetWaitingLinkCount();
    for (ServerConnectAckPacket const& ack : m_manager.acks)
        EXPECT_TRUE(IsInForwardedRange(ack.ServerAddress)) << ack.ServerAddress.ToString();

    // Every link young: a newcomer is left unanswered, and the server is
    // loaded.
    AskFrom(2, 2);
    EXPECT_FALSE(answered(2));
    EXPECT_TRUE(m_manager.GetAdmission().IsLoaded());
    EXPECT_EQ(m_engine.CountLoggedIn(gLogRelease, "no port of the forwarded range free"), 1u);
    EXPECT_EQ(m_manager.GetWaitingLinkCount(), held);

    // Past their minimum life: the oldest link gives the newcomer room (it
    // asks under its cookie, the server being loaded), and an address
    // holding one starts over in its own room.
    while (MachineTimeElapsed(start, GetMachineTime()) < settings.waitingLinkMinimumLife + 2000) {
        m_clock.AdvanceMilliseconds(100);
        UpdateTime();
        m_manager.Update(100);
    }
    ASSERT_EQ(m_manager.GetWaitingLinkCount(), held);
    uint32_t const newcomer = cookieOf(2, 42804);
    AskFrom(2, newcomer);
    ASSERT_TRUE(answered(newcomer));
    EXPECT_TRUE(IsInForwardedRange(m_manager.acks.back().ServerAddress));
    EXPECT_FALSE(holds(10));
    uint32_t const restart = askFromAnotherPort(11);
    ASSERT_TRUE(answered(restart));
    EXPECT_FALSE(holds(101));
    EXPECT_TRUE(holds(102));
    EXPECT_EQ(m_manager.GetWaitingLinkCount(), held);
    // Its new link is young: a third attempt of its own, on its next turn,
    // finds no room, though other links are past their minimum life.
    m_clock.AdvanceMilliseconds(1000);
    UpdateTime();
    m_manager.Update(0);
    size_t const acks = m_manager.acks.size();
    AskFrom(11, cookieOf(11, 42804));
    EXPECT_EQ(m_manager.acks.size(), acks);
    EXPECT_TRUE(holds(restart));
    EXPECT_TRUE(holds(102));
    EXPECT_EQ(m_manager.GetWaitingLinkCount(), held);
}

// With every port of the forwarded range taken, an address whose link there
// is past its minimum life starts over under a new tag in its own room: the
// new link takes the port the old one held, the range's last free one (the
// walk from the port after it reaches it last of all 21), and never one the
// system chooses, which nothing forwards.
TEST_F(ServerAddressResolverTest, AnAddressStartingOverInAFullForwardedRangeTakesItsOwnPortBack)
{
    NetworkConnectionSettings settings = GetNetworkConnectionSettings();
    settings.reachableAddress = "127.0.0.2";
    GAME::Test::ScopedConnectionSettings scoped(settings);
    int const start = GetMachineTime();
    int newest = 0;
    uint32_t tag = 100;
    for (int host = 10; !ForwardedRangeIsFull() && host < 60; ++host) {
        AskFrom(host, ++tag);
        ASSERT_EQ(m_manager.acks.back().ClientTag, tag) << host;
        newest = host;
    }
    ASSERT_TRUE(ForwardedRangeIsFull());
    ServerConnectAckPacket const held = m_manager.acks.back();
    uint16_t const heldPort = HostToNetwork16(held.ServerAddress.GetPort());
    // A fresh server walks the range from its first port: the newest link
    // holds its last.
    EXPECT_EQ(heldPort, ConnectionManager::kLastConnectionPort);
    size_t const waiting = m_manager.GetWaitingLinkCount();
    while (MachineTimeElapsed(start, GetMachineTime()) < settings.waitingLinkMinimumLife + 2000) {
        m_clock.AdvanceMilliseconds(100);
        UpdateTime();
        m_manager.Update(100);
    }
    ASSERT_EQ(m_manager.GetWaitingLinkCount(), waiting);

    std::string const ip = "127.0.0." + std::to_string(newest);
    uint32_t const again = m_manager.GetAdmission().MakeCookie(
        IPVNetworkAddress(NETWORK_ADDRESS_IPV4, ip.c_str(), HostToNetwork16(42804)));
    ASSERT_NE(again, tag);
    AskFrom(newest, again);
    ASSERT_EQ(m_manager.acks.back().ClientTag, again) << "the address starting over was not answered";
    EXPECT_EQ(HostToNetwork16(m_manager.acks.back().ServerAddress.GetPort()), heldPort)
        << m_manager.acks.back().ServerAddress.ToString();
    std::vector<uint8_t> key;
    EXPECT_FALSE(m_manager.GetClientTagHasAuthKey(tag, key));
    EXPECT_TRUE(m_manager.GetClientTagHasAuthKey(again, key));
    EXPECT_EQ(m_manager.GetWaitingLinkCount(), waiting);
    EXPECT_TRUE(ForwardedRangeIsFull());
}

// The forwarded range counts addresses as the admission does: an IPv6 /64,
// which one host holds whole, keeps one waiting link there however many of
// its addresses ask, so that ten of them cannot hold 20 of its 21 ports. Past
// its minimum life, the link gives its place to the /64's next attempt.
TEST_F(ServerAddressResolverTest, InTheForwardedRangeAnIPv6Slash64KeepsOneWaitingLink)
{
    NetworkConnectionSettings settings = GetNetworkConnectionSettings();
    settings.reachableAddress = "127.0.0.2";
    GAME::Test::ScopedConnectionSettings scoped(settings);
    constexpr int kNetworks = 10;
    constexpr int kHostsEach = 2;
    // 2001:db8:0:<network>::<host>
    auto const source = [](int network, int host) {
        uint8_t bytes[16] = {0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, static_cast<uint8_t>(network)};
        bytes[15] = static_cast<uint8_t>(host);
        return IPVNetworkAddress(bytes, HostToNetwork16(42804));
    };
    // Under its cookie, in case the server is loaded; the tag asked under.
    auto const ask = [&](int network, int host) {
        uint32_t const tag = m_manager.GetAdmission().MakeCookie(source(network, host));
        ServerConnectRequestPacket request = Request(tag, source(network, host));
        m_manager.HandleControlSocketPacket(m_control, request);
        m_clock.AdvanceMilliseconds(100);
        UpdateTime();
        m_manager.Update(100);
        return tag;
    };
    std::vector<uint8_t> key;
    auto const holds = [&](uint32_t tag) { return m_manager.GetClientTagHasAuthKey(tag, key); };
    int const start = GetMachineTime();
    uint32_t tags[kNetworks][kHostsEach] = {};
    for (int host = 0; host < kHostsEach; ++host) {
        for (int network = 0; network < kNetworks; ++network)
            tags[network][host] = ask(network, host + 1);
    }
    EXPECT_EQ(m_manager.GetWaitingLinkCount(), size_t(kNetworks));
    EXPECT_FALSE(ForwardedRangeIsFull());
    for (int network = 0; network < kNetworks; ++network) {
        EXPECT_TRUE(holds(tags[network][0])) << network;
        EXPECT_FALSE(holds(tags[network][1])) << network;
    }
    for (ServerConnectAckPacket const& ack : m_manager.acks)
        EXPECT_TRUE(IsInForwardedRange(ack.ServerAddress)) << ack.ServerAddress.ToString();

    while (MachineTimeElapsed(start, GetMachineTime()) < settings.waitingLinkMinimumLife + 2000) {
        m_clock.AdvanceMilliseconds(100);
        UpdateTime();
        m_manager.Update(100);
    }
    uint32_t const again = ask(0, kHostsEach + 1);
    ASSERT_TRUE(holds(again));
    EXPECT_FALSE(holds(tags[0][0]));
    EXPECT_EQ(m_manager.GetWaitingLinkCount(), size_t(kNetworks));
    EXPECT_EQ(m_engine.CountLoggedIn(gLogRelease, "(its address held 1 of 10)"), 1u);
}

} // namespace
} // namespace GAME
