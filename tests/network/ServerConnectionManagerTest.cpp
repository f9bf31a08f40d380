#include "network/ServerConnectionManager.h"

#include "core/Clock.h"
#include "core/EventManager.h"
#include "core/TestClock.h"
#include "network/AddressResolver.h"
#include "network/LinkPackets.h"
#include "network/ClientConnectionManager.h"
#include "network/ConnectAdmission.h"
#include "network/ConnectHandshakePackets.h"
#include "network/ControlSocket.h"
#include "network/NetworkConnection.h"
#include "network/NetworkConnectionSettings.h"
#include "network/NetworkEvents.h"
#include "network/NetworkKeyExchange.h"
#include "network/NetworkSocket.h"
#include "network/RefusalLog.h"
#include "network/SessionPackets.h"
#include "network/UdpSocket.h"
#include "platform/IpSockets.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/CaseName.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/PortZeroSender.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RecordingSocket.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace GAME {
namespace {

IPVNetworkAddress JoinGuardAddress(char const* ip, uint16_t port)
{
    return IPVNetworkAddress(NETWORK_ADDRESS_IPV4, ip, HostToNetwork16(port));
}

// Keeps the texts of the connect problems the client posts.
class JoinGuardProblems final : public EventHandlerInterface
{
public:
    JoinGuardProblems() { EventManager::Get()->Register(NetworkProblemEvent::kKind, this); }
    ~JoinGuardProblems() override { EventManager::Get()->UnRegister(NetworkProblemEvent::kKind, this); }
    void HandleEvent(GameEvent const* event) override
    {
        texts.push_back(static_cast<NetworkProblemEvent const*>(event)->text);
    }
    char const* GetHandlerTypeName() const override { return "JoinGuardProblems"; }

    std::vector<std::string> texts;
};

// A LAN server on 127.0.0.1 (its own player is host 0, so three seats are
// left for clients) and, when a test starts one, a genuine client joining
// it; both run on the test clock. Strangers' datagrams come from sockets of
// their own, on other loopback addresses or under another's address.
class ServerConnectionManagerTest : public ::testing::Test
{
protected:
    ServerConnectionManagerTest()
    {
        m_engine.SetNetPacketCreator(&m_creator);
        m_clock.SetMachineTime(GAME::Test::kJoinStartTime);
        UpdateTime();
        server = std::make_unique<ServerConnectionManager>();
        server->SetSessionDescriptionSource(GAME::Test::AdmittingLanGame);
        m_engine.SetNetworkRole(server.get(), false);
        server->Initialize(NETWORK_MODE_LAN);
    }
    ~ServerConnectionManagerTest() override
    {
        client.reset();
        server->Shutdown();
        m_engine.SetNetworkRole(nullptr, false);
        server.reset();
        m_engine.SetNetPacketCreator(nullptr);
    }

    // The clock moves, then both sides run rounds until neither has a
    // datagram waiting or a packet queued to send: an exchange runs its
    // course within the frame, as between two machines' frames. A datagram
    // may still be on its way: what a test relies on having arrived, it waits
    // for (RoundsUntil).
    void Frame(int milliseconds)
    {
        m_clock.AdvanceMilliseconds(milliseconds);
        UpdateTime();
        Round(milliseconds);
        EXPECT_TRUE(RoundsUntil([&] { return IsSettled(); }));
    }
    bool IsSettled() const
    {
        std::vector<Socket const*> sockets;
        for (ConnectionManager const* side : {static_cast<ConnectionManager const*>(server.get()),
                                              static_cast<ConnectionManager const*>(client.get())}) {
            if (side == nullptr)
                continue;
            for (auto const& socket : side->GetControlSockets())
                sockets.push_back(socket.get());
            if (NetworkConnection const* link = side->GetServerConnection())
                sockets.push_back(link->GetSocket());
        }
        for (auto const& host : server->GetHostTable().GetHosts()) {
            if (!host->removed && host->connection != nullptr)
                sockets.push_back(host->connection->GetSocket());
        }
        return std::none_of(sockets.begin(), sockets.end(), [](Socket const* socket) {
            auto const* udp = dynamic_cast<NetworkSocket const*>(socket);
            return socket != nullptr &&
                   (socket->GetQueuedBytes() > 0 || (udp != nullptr && udp->GetSocketHandle() != kInvalidSocket &&
                                                     WaitUntilReadable(udp->GetSocketHandle(), 0) > 0));
        });
    }
    // Rounds with the clock where it is until `done` holds, for as long as
    // the datagrams between the sides take on a busy machine.
    bool RoundsUntil(std::function<bool()> const& done)
    {
        return GAME::Test::WaitUntil([&] {
            Round(0);
            return done();
        });
    }
    void Round(int milliseconds)
    {
        server->Update(milliseconds);
        if (client != nullptr)
            client->Update(milliseconds);
    }

    void StartClient()
    {
        client = std::make_unique<ClientConnectionManager>();
        client->SetSessionDescriptionSource([] {
            SessionDescription self;
            self.playerLevel = 10;
            return self;
        });
        client->Initialize(NETWORK_MODE_LAN);
        ASSERT_TRUE(client->ConnectToLANServer(JoinGuardAddress("127.0.0.1", kServerControlPort), L""));
    }
    // The client's first request leaves after the resend interval; the
    // answer and the verify follow until the client is in or told why not,
    // then its ready packet until the server has it in the game.
    void RunJoin()
    {
        Frame(ClientAddressResolver::kResendInterval + 1);
        ASSERT_TRUE(RoundsUntil([&] { return client->IsConnectedToServer() || !problems.texts.empty(); }));
        if (!client->IsConnectedToServer())
            return;
        ClientReadyPacket ready;
        client->SendPacket(ready);
        ASSERT_TRUE(RoundsUntil(
            [&] { return ClientHost() != nullptr && ClientHost()->linkState == HostTable::LINK_CONNECTED; }));
    }
    // A client that joined and is in the game; `host` its host on the
    // server.
    void JoinPlayer(HostTable::HostEntry const*& host)
    {
        StartClient();
        RunJoin();
        host = ClientHost();
        ASSERT_NE(host, nullptr);
        ASSERT_EQ(host->linkState, HostTable::LINK_CONNECTED);
    }
    // Frames of `step` until the client is in the game (verified and ready)
    // or its attempt ended, within `limit` ms; `between` runs before each
    // frame with the time run so far. Whether it got in.
    bool RunUntilInTheGame(int limit, int step = 250, std::function<void(int)> const& between = {})
    {
        bool readySent = false;
        for (int ran = 0; ran < limit; ran += step) {
            if (between)
                between(ran);
            Frame(step);
            HostTable::HostEntry const* host = ClientHost();
            if (host != nullptr && host->verified && !readySent) {
                ClientReadyPacket ready;
                readySent = client->SendPacket(ready);
            }
            if (host != nullptr && host->linkState == HostTable::LINK_CONNECTED)
                return true;
            if (!client->IsConnectedToServer() && client->GetAddressResolver() == nullptr)
                return false;
        }
        return false;
    }
    // A request from a stranger's own socket at `from`, read by the server
    // in its next rounds.
    void StrangerAsks(IPVNetworkAddress const& from, uint32_t tag)
    {
        SendFrom(from, JoinGuardAddress("127.0.0.1", kServerControlPort), StrangerRequest(from, tag));
    }
    // The same, and rounds until the server has read it.
    void StrangerAsksAndIsRead(IPVNetworkAddress const& from, uint32_t tag)
    {
        SendToControlPort(from, StrangerRequest(from, tag));
    }
    std::vector<std::unique_ptr<NetPacket>> StrangerRequest(IPVNetworkAddress const& from, uint32_t tag) const
    {
        std::vector<std::unique_ptr<NetPacket>> packets;
        packets.push_back(std::make_unique<ServerConnectRequestPacket>(Request(from, tag)));
        return packets;
    }
    // Sends the packets from `from` to the server's control port (see
    // SendFrom) and runs rounds until the server has read them.
    void SendToControlPort(IPVNetworkAddress const& from, std::vector<std::unique_ptr<NetPacket>> const& packets,
                           bool shared = false)
    {
        uint64_t const read = ControlBytesRead();
        uint64_t const sent = SendFrom(from, JoinGuardAddress("127.0.0.1", kServerControlPort), packets, shared);
        ASSERT_TRUE(RoundsUntil([&] { return ControlBytesRead() >= read + sent; }));
    }
    uint64_t ControlBytesRead() const
    {
        uint64_t bytes = 0;
        for (auto const& socket : server->GetControlSockets())
            bytes += socket->GetBytesRecvCompressed();
        return bytes;
    }
    // The client's host on the server, or null.
    HostTable::HostEntry const* ClientHost()
    {
        if (client == nullptr || client->GetLocalHostID() <= 0)
            return nullptr;
        return server->GetHostTable().FindActiveHost(client->GetLocalHostID());
    }

    ServerConnectRequestPacket Request(IPVNetworkAddress const& address, uint32_t tag) const
    {
        ServerConnectRequestPacket request;
        request.NetworkVersion = ServerConnectRequestPacket::kNetworkVersion;
        request.ClientAddress = address;
        request.ClientControlPort = HostToNetwork16(address.GetPort());
        request.ClientTag = tag;
        request.PlayerLevel = 10;
        m_strangerKeys.WriteKeyParams(request.KeyParams);
        m_strangerKeys.WriteKey(request.Key);
        return request;
    }
    // Sends the packets, a datagram each, from a socket bound to `from`;
    // with `shared`, the address is another socket's, both allowed to hold
    // it. The bytes sent.
    static uint64_t SendFrom(IPVNetworkAddress const& from, IPVNetworkAddress const& to,
                             std::vector<std::unique_ptr<NetPacket>> const& packets, bool shared = false)
    {
        UdpSocket socket(1, 65507);
        Aim(socket, from, to, shared);
        uint64_t sent = 0;
        for (auto const& packet : packets) {
            unsigned const size = packet->PrepareOutBuffer();
            int const bytes = socket.SendDatagram(packet->GetOutBuffer(), static_cast<int>(size), 0);
            EXPECT_GT(bytes, 0);
            sent += static_cast<uint64_t>(std::max(bytes, 0));
        }
        return sent;
    }
    // Binds the socket to `from` and aims it at `to`; with `shared`, the
    // address is another socket's, both allowed to hold it.
    static void Aim(UdpSocket& socket, IPVNetworkAddress const& from, IPVNetworkAddress const& to, bool shared)
    {
        if (shared) {
            ASSERT_TRUE(SetSocketReuseAddress(socket.GetSocketHandle()));
        }
        ASSERT_TRUE(socket.Bind(from)) << from.ToString();
        ASSERT_TRUE(socket.Connect(to));
    }

    GAME::Test::ScopedConnectionSettings m_settings{GAME::Test::LoopbackLanSettings()};
    TestClock m_clock;
    GAME::Test::RecordingEngine m_engine;
    GAME::Test::AllFieldsPacketCreator m_creator;
    JoinGuardProblems problems;
    NetworkKeyHolder const m_strangerKeys;
    std::unique_ptr<ServerConnectionManager> server;
    std::unique_ptr<ClientConnectionManager> client;
};

struct HalfOpenCase
{
    char const* name;
    // From the strangers' answered requests to the client's start.
    int waitBeforeJoining;
};

void PrintTo(HalfOpenCase const& c, std::ostream* out)
{
    *out << c.name;
}

class ServerConnectionManagerHalfOpenTest : public ServerConnectionManagerTest,
                                            public ::testing::WithParamInterface<HalfOpenCase>
{};

// Three datagrams anyone can write are answered, and take no seat: their
// links wait for a verify that never comes, outside the host table. A
// client that asks meanwhile, or once their links closed, gets in at once.
TEST_P(ServerConnectionManagerHalfOpenTest, StrangersWhoNeverVerifyTakeNoSeat)
{
    HalfOpenCase const& c = GetParam();
    uint32_t tag = 500;
    for (char const* stranger : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
        StrangerAsks(JoinGuardAddress(stranger, 42804), ++tag);
    ASSERT_TRUE(RoundsUntil([&] { return server->GetAddressResolverCount() == 3u; }));
    EXPECT_EQ(server->GetHostTable().CountActiveHosts(), 1u);
    Frame(c.waitBeforeJoining);

    StartClient();
    RunJoin();
    ASSERT_NE(ClientHost(), nullptr);
    EXPECT_EQ(ClientHost()->linkState, HostTable::LINK_CONNECTED);
    EXPECT_EQ(server->GetHostTable().CountActiveHosts(), 2u);
    EXPECT_TRUE(problems.texts.empty());
    EXPECT_EQ(m_engine.CountLoggedIn(gLogRelease, "Error creating client connection"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Seats, ServerConnectionManagerHalfOpenTest,
                         ::testing::Values(HalfOpenCase{"WhileTheirLinksWait", 0},
                                           HalfOpenCase{"OnceTheirVerifyIsOverdue",
                                                        NetworkConnectionSettings().halfOpenHostTimeout}),
                         GAME::Test::CaseName());

// A repeat whose answer may have been lost extends the wait of the link made
// for a request, but never past a bound from the first answer; the
// stranger's resolver ends with its link.
TEST_F(ServerConnectionManagerTest, AWaitingLinkWaitsFromItsLatestAnswerUpToABoundFromItsFirst)
{
    NetworkConnectionSettings const& settings = GetNetworkConnectionSettings();
    int const wait = settings.halfOpenHostTimeout;
    int const bound = settings.halfOpenHostMaxWait;
    struct Case
    {
        char const* name;
        std::vector<int> repeats;
        // From the first answer to the link's end.
        int held;
    };
    Case const cases[] = {
        {"no repeat", {}, wait},
        {"one repeat", {wait / 2}, wait / 2 + wait},
        {"a repeat before each wait ends", {wait - 1, 2 * wait - 2}, bound},
    };
    uint32_t tag = 700;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        ++tag;
        IPVNetworkAddress const stranger = JoinGuardAddress("127.0.0.2", static_cast<uint16_t>(42000 + tag));
        int ran = 0;
        auto const runTo = [&](int time) {
            Frame(time - ran);
            ran = time;
        };
        StrangerAsksAndIsRead(stranger, tag);
        ASSERT_EQ(server->GetAddressResolverCount(), 1u);
        for (int repeat : c.repeats) {
            runTo(repeat);
            StrangerAsksAndIsRead(stranger, tag);
        }
        runTo(c.held - 1);
        EXPECT_EQ(server->GetAddressResolverCount(), 1u);
        runTo(c.held);
        EXPECT_EQ(server->GetAddressResolverCount(), 0u);
        EXPECT_EQ(server->GetHostTable().CountActiveHosts(), 1u);
    }
    EXPECT_EQ(m_engine.CountLoggedIn(gLogRelease, "No connection verify for tag"), std::size(cases));
}

// Strangers who repeat their requests, never verifying, hold no seat,
// however often they repeat: one genuine client after another gets in over
// the minute they keep at it.
TEST_F(ServerConnectionManagerTest, StrangersRepeatingTheirRequestsLetGenuineClientsIn)
{
    constexpr int kRepeatEvery = 9000;
    constexpr int kFor = 70000;
    constexpr int kStep = 250;
    int const start = GetMachineTime();
    auto const elapsed = [&] { return MachineTimeElapsed(start, GetMachineTime()); };
    int nextRepeat = 0;
    auto const strangersKeepAsking = [&](int) {
        if (elapsed() < nextRepeat)
            return;
        uint32_t tag = 500;
        for (char const* stranger : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
            StrangerAsks(JoinGuardAddress(stranger, 42804), ++tag);
        nextRepeat += kRepeatEvery;
    };
    strangersKeepAsking(0);
    ASSERT_TRUE(RoundsUntil([&] { return server->GetAddressResolverCount() == 3u; }));
    int attempts = 0;
    int joined = 0;
    while (elapsed() < kFor) {
        ++attempts;
        StartClient();
        bool const in = RunUntilInTheGame(ClientAddressResolver::kAbortTime + ClientAddressResolver::kResendInterval,
                                          kStep, strangersKeepAsking);
        joined += in ? 1 : 0;

        // The client leaves, and its seat comes free.
        client->DisconnectFromServer();
        for (int frame = 0; frame < 4; ++frame) {
            strangersKeepAsking(0);
            Frame(kStep);
        }
        client.reset();
    }
    EXPECT_GE(attempts, 5);
    EXPECT_EQ(joined, attempts);
    EXPECT_TRUE(problems.texts.empty());
    RecordProperty("attempts", attempts);
    RecordProperty("joined", joined);
}

// A datagram of unsigned header-only packets under the host id, as whole
// packets or in fragments; each number four times over, so that the datagram
// inflates some thirty-fold, within what a link reads. How many packets it
// carries goes to `packets`.
std::vector<uint8_t> SpoofedDatagram(int hostId, uint32_t firstSequence, bool fragmented, uint64_t& packets)
{
    std::vector<std::vector<uint8_t>> pieces;
    size_t bytes = 0;
    packets = 0;
    for (uint32_t i = 0;; ++i) {
        ClientReadyPacket packet;
        packet.SetHostID(hostId);
        packet.GetHeader().SequenceNumber = firstSequence + i / 4;
        std::vector<uint8_t> const whole = GAME::Test::SerializedPacket(packet);
        std::vector<std::vector<uint8_t>> made;
        if (fragmented) {
            unsigned const mtu = FragmentPacket::kOverhead + NetPacketHeader::kSize / 2;
            for (auto const& fragment : FragmentPacket::MakeFragments(whole.data(), NetPacketHeader::kSize, mtu))
                made.push_back(GAME::Test::SerializedPacket(*fragment));
        } else {
            made.push_back(whole);
        }
        size_t size = 0;
        for (auto const& piece : made)
            size += piece.size();
        if (bytes + size > Socket::kReceiveBufferSize - 1024)
            break;
        bytes += size;
        pieces.insert(pieces.end(), made.begin(), made.end());
        ++packets;
    }
    return GAME::Test::Concatenated(pieces);
}

// Anyone may write a joined player's address on datagrams. With network
// logging on, the player's own packets are named one by one, fragments and
// all; what only claims its address fails the signature and is counted with
// the other refusals, so a flood of it adds a bounded amount to the log. A
// player joins for each kind of flood, and leaves after it.
TEST_F(ServerConnectionManagerTest, ASpoofedFloodAddsABoundedAmountToTheLogWhileThePlayersPacketsAreNamed)
{
    server->SetNetworkLogging(true);
    for (bool const inFragments : {false, true}) {
        SCOPED_TRACE(inFragments ? "fragments of unsigned packets" : "unsigned packets");
        HostTable::HostEntry const* host = nullptr;
        ASSERT_NO_FATAL_FAILURE(JoinPlayer(host));
        m_engine.ClearMessages();
        int const hostId = host->hostId;
        NetworkConnection& link = *host->connection;
        NetworkConnection& clientLink = *client->GetServerConnection();
        auto* playerSocket = dynamic_cast<NetworkSocket*>(clientLink.GetSocket());
        ASSERT_NE(playerSocket, nullptr);
        ASSERT_TRUE(SetSocketReuseAddress(playerSocket->GetSocketHandle()));
        UdpSocket spoofer(1, 65507);
        ASSERT_NO_FATAL_FAILURE(Aim(spoofer, IPVNetworkAddress::FromNetworkAddress(clientLink.GetLocalAddress()),
                                    IPVNetworkAddress::FromNetworkAddress(link.GetLocalAddress()), true));
        // Numbered ahead of the player's own packets, so that no fragment
        // joins with theirs.
        uint64_t packetsADatagram = 0;
        std::vector<uint8_t> const datagram =
            SpoofedDatagram(hostId, link.GetLastInOrder() + 100, inFragments, packetsADatagram);
        ASSERT_GE(GAME::Test::Compressed(datagram).size() * GetNetworkConnectionSettings().maxInflationRatio,
                  datagram.size());

        // About 133 KB over five seconds, and among them the player's own
        // packets: a short one each burst, and one in fragments.
        constexpr size_t kFloodBytes = 133 * 1024;
        constexpr int kBursts = 10;
        size_t spoofedBytes = 0;
        uint64_t spoofedPackets = 0;
        std::vector<uint32_t> genuine;
        uint32_t fragmented = 0;
        size_t fragments = 0;
        for (int burst = 0; burst < kBursts; ++burst) {
            while (spoofedBytes < kFloodBytes * (burst + 1) / kBursts) {
                int const sent = spoofer.SendDatagram(datagram.data(), static_cast<int>(datagram.size()), 0);
                ASSERT_GT(sent, 0);
                spoofedBytes += static_cast<size_t>(sent);
                spoofedPackets += packetsADatagram;
            }
            ChatPacket chat;
            chat.Message = burst == kBursts / 2 ? std::wstring(2 * clientLink.GetMTU(), L'x') : L"still here";
            ASSERT_TRUE(client->SendPacket(chat));
            genuine.push_back(clientLink.GetNextSequence() - 1);
            if (chat.GetOutBufferSize() > clientLink.GetMTU()) {
                fragmented = genuine.back();
                fragments =
                    FragmentPacket::MakeFragments(chat.GetOutBuffer(), chat.GetOutBufferSize(), clientLink.GetMTU())
                        .size();
            }
            ASSERT_TRUE(RoundsUntil([&] {
                return link.GetRefusedCount(NetworkConnection::REFUSED_BAD_SIGNATURE) >= spoofedPackets &&
                       link.GetLastInOrder() >= genuine.back();
            }));
            m_clock.AdvanceMilliseconds(5000 / kBursts);
            UpdateTime();
        }
        size_t const grown = m_engine.LoggedBytes();
        RecordProperty(inFragments ? "logGrowthFragments" : "logGrowth", static_cast<int>(grown));
        EXPECT_EQ(link.GetRefusedCount(NetworkConnection::REFUSED_BAD_SIGNATURE), spoofedPackets);
        EXPECT_LT(grown, 200u * 1024u) << spoofedBytes << " bytes spoofed";
        ASSERT_GE(fragments, 2u);
        for (uint32_t sequence : genuine) {
            std::string const line = "^g[" + std::to_string(sequence) + "] Received Packet of Type: ";
            size_t const expected = sequence == fragmented ? fragments : 1;
            EXPECT_EQ(m_engine.CountLogged(line + (sequence == fragmented ? "FragmentPacket" : "ChatPacket")), expected)
                << sequence;
        }
        // What was not named is summarised once its interval has passed.
        m_clock.AdvanceMilliseconds(GetNetworkConnectionSettings().refusalLogInterval);
        UpdateTime();
        ASSERT_TRUE(RoundsUntil([&] { return m_engine.Logged("with bad signatures"); }));
        HostTable::HostEntry const* seated = server->GetHostTable().FindActiveHost(hostId);
        ASSERT_NE(seated, nullptr);
        EXPECT_EQ(seated->linkState, HostTable::LINK_CONNECTED);

        client->DisconnectFromServer();
        ASSERT_TRUE(RoundsUntil([&] { return server->GetHostTable().FindActiveHost(hostId) == nullptr; }));
    }
}

enum SpoofKind
{
    SPOOF_NEW_TAG,
    SPOOF_REFUSED_REQUEST,
    SPOOF_OWN_TAG_AFTER_THE_HANDSHAKE,
    SPOOF_BAD_SIGNATURES,
};

struct SpoofCase
{
    char const* name;
    SpoofKind kind;
};

void PrintTo(SpoofCase const& c, std::ostream* out)
{
    *out << c.name;
}

class ServerConnectionManagerSpoofTest : public ServerConnectionManagerTest,
                                         public ::testing::WithParamInterface<SpoofCase>
{};

// Datagrams under a joined player's link address may be anyone's: none of
// them takes the player's seat or key.
TEST_P(ServerConnectionManagerSpoofTest, DatagramsUnderAJoinedPlayersAddressLeaveItIn)
{
    SpoofCase const& c = GetParam();
    HostTable::HostEntry const* host = nullptr;
    ASSERT_NO_FATAL_FAILURE(JoinPlayer(host));
    int const hostId = host->hostId;
    uint32_t const playerTag = host->clientTag;
    NetworkConnection& link = *host->connection;
    NetworkConnection& clientLink = *client->GetServerConnection();
    IPVNetworkAddress const player = IPVNetworkAddress::FromNetworkAddress(clientLink.GetLocalAddress());
    ASSERT_EQ(IPVNetworkAddress::FromNetworkAddress(link.GetRemoteAddress()), player);
    std::vector<uint8_t> const key = link.GetNewestKey();
    if (c.kind == SPOOF_OWN_TAG_AFTER_THE_HANDSHAKE) {
        // The join's resolver is gone; the link lives on its heartbeats.
        for (int second = 0; second <= ServerAddressResolver::kLifetime / 1000; ++second)
            Frame(1000);
        ASSERT_EQ(server->GetAddressResolverCount(), 0u);
        ASSERT_EQ(server->GetHostTable().FindActiveHost(hostId), host);
    }

    // The spoofer shares the player's address for as long as it sends.
    auto* playerSocket = dynamic_cast<NetworkSocket*>(clientLink.GetSocket());
    ASSERT_NE(playerSocket, nullptr);
    ASSERT_TRUE(SetSocketReuseAddress(playerSocket->GetSocketHandle()));
    std::vector<std::unique_ptr<NetPacket>> packets;
    switch (c.kind) {
    case SPOOF_NEW_TAG:
        packets.push_back(std::make_unique<ServerConnectRequestPacket>(Request(player, playerTag + 1)));
        break;
    case SPOOF_REFUSED_REQUEST: {
        auto refused = std::make_unique<ServerConnectRequestPacket>(Request(player, playerTag + 1));
        refused->NetworkVersion = ServerConnectRequestPacket::kNetworkVersion - 1;
        packets.push_back(std::move(refused));
        break;
    }
    case SPOOF_OWN_TAG_AFTER_THE_HANDSHAKE:
        packets.push_back(std::make_unique<ServerConnectRequestPacket>(Request(player, playerTag)));
        break;
    case SPOOF_BAD_SIGNATURES:
        // In-band packets next in the link's numbering, signed with no key.
        for (uint32_t i = 0; i < 60; ++i) {
            auto forged = std::make_unique<ChatPacket>();
            forged->GetHeader().SequenceNumber = link.GetLastInOrder() + 1 + i;
            packets.push_back(std::move(forged));
        }
        break;
    }
    if (c.kind == SPOOF_BAD_SIGNATURES) {
        SendFrom(player, IPVNetworkAddress::FromNetworkAddress(link.GetLocalAddress()), packets, true);
        ASSERT_TRUE(RoundsUntil([&] { return link.GetRefusedCount(NetworkConnection::REFUSED_BAD_SIGNATURE) >= 60u; }));
    } else {
        SendToControlPort(player, packets, true);
    }
    // The player's seat: the same host, link and tag, in the game.
    auto const seated = [&] {
        HostTable::HostEntry const* now = server->GetHostTable().FindActiveHost(hostId);
        return now != nullptr && now->connection == &link && now->clientTag == playerTag &&
               now->linkState == HostTable::LINK_CONNECTED;
    };
    for (int frame = 0; frame < 5; ++frame)
        Frame(100);
    if (c.kind == SPOOF_BAD_SIGNATURES) {
        EXPECT_EQ(link.GetRefusedCount(NetworkConnection::REFUSED_BAD_SIGNATURE), 60u);
    }
    ASSERT_TRUE(seated()) << "the player lost its seat";
    EXPECT_EQ(link.GetNewestKey(), key);
    // The player's own packets still get through.
    uint32_t const delivered = link.GetLastInOrder();
    ClientReadyPacket ready;
    ASSERT_TRUE(client->SendPacket(ready));
    EXPECT_TRUE(RoundsUntil([&] { return link.GetLastInOrder() > delivered; }));
    EXPECT_TRUE(seated());
}

INSTANTIATE_TEST_SUITE_P(Spoofs, ServerConnectionManagerSpoofTest,
                         ::testing::Values(SpoofCase{"ARequestUnderANewTag", SPOOF_NEW_TAG},
                                           SpoofCase{"ARefusedRequest", SPOOF_REFUSED_REQUEST},
                                           SpoofCase{"ItsOwnTagAfterTheHandshake", SPOOF_OWN_TAG_AFTER_THE_HANDSHAKE},
                                           SpoofCase{"SixtyBadSignatures", SPOOF_BAD_SIGNATURES}),
                         GAME::Test::CaseName());

enum LogFloodKind
{
    // One source repeats an admitted request thousands of times.
    LOG_FLOOD_ANSWERED_REPEATS,
    // Twenty sources send requests whose Key blocks are refused.
    LOG_FLOOD_REFUSED_KEY_BLOCKS,
    // Answers that cannot be sent: to port 0, where a datagram from source
    // port 0 would have them go.
    LOG_FLOOD_FAILED_ANSWERS,
    // A joined player's signed verify, replayed from its own address.
    LOG_FLOOD_REPLAYED_VERIFY,
    // One source repeats its request thousands of times, under a new tag
    // every five seconds, for a minute.
    LOG_FLOOD_RENAMED_EVERY_FIVE_SECONDS,
    // Requests from source port 0, where no answer can go.
    LOG_FLOOD_FROM_PORT_ZERO,
    // Requests the server refuses, under new tags and under none, from the
    // address and control port of a client that joins meanwhile.
    LOG_FLOOD_REFUSED_FROM_A_JOINING_PLAYER,
};

struct LogFloodCase
{
    char const* name;
    LogFloodKind kind;
    // A line each datagram of the flood could write.
    char const* line;
    int seconds = 15;
};

void PrintTo(LogFloodCase const& c, std::ostream* out)
{
    *out << c.name;
}

class ServerConnectionManagerLogFloodTest : public ServerConnectionManagerTest,
                                            public ::testing::WithParamInterface<LogFloodCase>
{};

// What anyone may send, thousands of times over a quarter minute: each kind
// is counted and summed up, and grows the server's log (network logging
// on) by less than 200 KB. No control socket is reset, and a player joins
// afterwards.
TEST_P(ServerConnectionManagerLogFloodTest, AFloodGrowsTheLogByABoundedAmount)
{
    LogFloodCase const& c = GetParam();
    server->SetNetworkLogging(true);
    Socket const* controlSocket = server->GetControlSockets().at(0).get();
    int const controlHandle = static_cast<NetworkSocket const*>(controlSocket)->GetSocketHandle();
    int const kSeconds = c.seconds;
    constexpr int kBurstsASecond = 4;
    if (c.kind == LOG_FLOOD_REPLAYED_VERIFY) {
        HostTable::HostEntry const* host = nullptr;
        ASSERT_NO_FATAL_FAILURE(JoinPlayer(host));
        NetworkConnection& link = *host->connection;
        NetworkConnection& clientLink = *client->GetServerConnection();
        auto* playerSocket = dynamic_cast<NetworkSocket*>(clientLink.GetSocket());
        ASSERT_TRUE(SetSocketReuseAddress(playerSocket->GetSocketHandle()));
        // The verify as the player's link sent it: number 1, signed.
        ConnectionVerifyPacket verify;
        verify.ClientTag = host->clientTag;
        verify.SetHostID(host->hostId);
        verify.GetHeader().SequenceNumber = 1;
        unsigned const size = verify.PrepareOutBuffer();
        std::vector<uint8_t> bytes(verify.GetOutBuffer(), verify.GetOutBuffer() + size);
        clientLink.SignPacket(bytes.data(), size, 8, 8);
        // Within the link's MTU, so that no ratio of inflation refuses it.
        std::vector<std::vector<uint8_t>> copies(8, bytes);
        std::vector<uint8_t> const datagram = GAME::Test::Concatenated(copies);
        UdpSocket replayer(1, 65507);
        ASSERT_NO_FATAL_FAILURE(Aim(replayer, IPVNetworkAddress::FromNetworkAddress(clientLink.GetLocalAddress()),
                                    IPVNetworkAddress::FromNetworkAddress(link.GetLocalAddress()), true));
        m_engine.ClearMessages();
        uint64_t replayed = 0;
        for (int burst = 0; burst < kSeconds * kBurstsASecond; ++burst) {
            for (int i = 0; i < 10; ++i) {
                ASSERT_GT(replayer.SendDatagram(datagram.data(), static_cast<int>(datagram.size()), 0), 0);
                replayed += copies.size();
            }
            ASSERT_TRUE(
                RoundsUntil([&] { return link.GetRefusedCount(NetworkConnection::REFUSED_DUPLICATE) >= replayed; }));
            Frame(1000 / kBurstsASecond);
        }
    } else {
        GAME::Test::PortZeroSender portZero("127.0.0.2");
        if (c.kind == LOG_FLOOD_FROM_PORT_ZERO && !portZero.IsReady())
            GTEST_SKIP() << "no raw socket to send from port 0 (needs root or CAP_NET_RAW)";
        if (c.kind == LOG_FLOOD_REFUSED_FROM_A_JOINING_PLAYER) {
            ASSERT_NO_FATAL_FAILURE(StartClient());
            GAME::Test::ShareControlPorts(*client);
        }
        m_engine.ClearMessages();
        IPVNetworkAddress const repeater = JoinGuardAddress("127.0.0.2", 42900);
        uint32_t tag = 900;
        for (int burst = 0; burst < kSeconds * kBurstsASecond; ++burst) {
            std::vector<std::unique_ptr<NetPacket>> packets;
            switch (c.kind) {
            case LOG_FLOOD_RENAMED_EVERY_FIVE_SECONDS:
                if (burst % (5 * kBurstsASecond) == 0)
                    ++tag;
                [[fallthrough]];
            case LOG_FLOOD_ANSWERED_REPEATS:
                for (int i = 0; i < 100; ++i)
                    packets.push_back(std::make_unique<ServerConnectRequestPacket>(Request(repeater, tag)));
                SendToControlPort(repeater, packets);
                // What the source's requests hold stays within its share,
                // however many tags it used.
                ASSERT_LE(server->GetWaitingLinkCount(), ServerAddressResolver::kMaxWaitingLinks);
                ASSERT_LE(server->GetStoredTagKeyCount(), ServerAddressResolver::kMaxWaitingLinks);
                ASSERT_LE(server->GetAddressResolverCount(), 1u);
                break;
            case LOG_FLOOD_REFUSED_KEY_BLOCKS:
                for (int source = 0; source < 20; ++source) {
                    std::string const ip = "127.0.1." + std::to_string(10 + source);
                    IPVNetworkAddress const from = JoinGuardAddress(ip.c_str(), 42900);
                    packets.clear();
                    for (int i = 0; i < 5; ++i) {
                        auto request = std::make_unique<ServerConnectRequestPacket>(Request(from, ++tag));
                        request->Key.resize(64);
                        packets.push_back(std::move(request));
                    }
                    SendToControlPort(from, packets);
                }
                break;
            case LOG_FLOOD_FAILED_ANSWERS:
                for (int i = 0; i < 100; ++i) {
                    PingPacket echo;
                    server->SendControlPackets(JoinGuardAddress("127.0.0.2", 0), echo);
                }
                break;
            case LOG_FLOOD_FROM_PORT_ZERO: {
                ServerConnectRequestPacket request = Request(JoinGuardAddress("127.0.0.2", 0), ++tag);
                std::vector<uint8_t> const datagram = GAME::Test::Compressed(GAME::Test::SerializedPacket(request));
                uint64_t const read = ControlBytesRead();
                for (int i = 0; i < 100; ++i)
                    ASSERT_TRUE(portZero.Send(kServerControlPort, datagram));
                ASSERT_TRUE(RoundsUntil([&] { return ControlBytesRead() >= read + 100 * datagram.size(); }));
                break;
            }
            case LOG_FLOOD_REFUSED_FROM_A_JOINING_PLAYER: {
                IPVNetworkAddress const player = JoinGuardAddress("127.0.0.1", kClientControlPort);
                for (int i = 0; i < 100; ++i) {
                    auto refused = std::make_unique<ServerConnectRequestPacket>(Request(player, i % 2 ? 0 : ++tag));
                    refused->NetworkVersion = ServerConnectRequestPacket::kNetworkVersion - 1;
                    packets.push_back(std::move(refused));
                }
                SendToControlPort(player, packets, true);
                break;
            }
            case LOG_FLOOD_REPLAYED_VERIFY:
                break;
            }
            Frame(1000 / kBurstsASecond);
        }
    }
    // The interval's summaries.
    Frame(GetNetworkConnectionSettings().refusalLogInterval);
    size_t const grown = m_engine.LoggedBytes();
    RecordProperty("logGrowth", static_cast<int>(grown));
    EXPECT_LT(grown, 200u * 1024u);
    // A few lines of the kind each interval, and their summaries.
    int const intervals = kSeconds * 1000 / GetNetworkConnectionSettings().refusalLogInterval + 2;
    EXPECT_LE(m_engine.CountLogged(c.line), static_cast<size_t>(intervals) * RefusalLog::kDetailedPerInterval);
    EXPECT_EQ(m_engine.CountLoggedIn(gLogRelease, "Resetting control sockets"), 0u);
    ASSERT_EQ(server->GetControlSockets().size(), 1u);
    EXPECT_EQ(server->GetControlSockets()[0].get(), controlSocket);
    EXPECT_EQ(static_cast<NetworkSocket const*>(controlSocket)->GetSocketHandle(), controlHandle);
    if (c.kind == LOG_FLOOD_FROM_PORT_ZERO) {
        EXPECT_EQ(controlSocket->GetPortZeroDatagramCount(), static_cast<uint64_t>(kSeconds * kBurstsASecond * 100));
        EXPECT_EQ(server->GetAddressResolverCount(), 0u);
    }
    if (c.kind == LOG_FLOOD_FAILED_ANSWERS) {
        EXPECT_GE(controlSocket->GetFailedSendCount(), static_cast<uint64_t>(kSeconds * kBurstsASecond * 100));
    }
    if (c.kind == LOG_FLOOD_REFUSED_FROM_A_JOINING_PLAYER) {
        // Each refusal answered under its own tag (once the flood loaded the
        // server, with a cookie before any test), each untagged request
        // dropped, both counted; the client left the answers, its lines as
        // bounded, and got in meanwhile.
        uint64_t const requests = static_cast<uint64_t>(kSeconds * kBurstsASecond * 100);
        // The client's own requests may have had cookies too, one at most
        // each time it asked.
        uint64_t const answered = server->GetRequestLineCount(ServerConnectionManager::REQUEST_LINE_REJECTED) +
                                  server->GetRequestLineCount(ServerConnectionManager::REQUEST_LINE_COOKIE);
        EXPECT_GE(answered, requests / 2);
        EXPECT_LE(answered, requests / 2 + kSeconds * 1000 / ClientAddressResolver::kResendInterval + 1);
        EXPECT_EQ(server->GetRequestLineCount(ServerConnectionManager::REQUEST_LINE_UNTAGGED), requests / 2);
        EXPECT_GT(client->GetStrayRejectCount(), 0u);
        for (char const* line : {"Dropped a connect request under no tag", "Ignored a connection rejection"})
            EXPECT_LE(m_engine.CountLogged(line), static_cast<size_t>(intervals) * RefusalLog::kDetailedPerInterval)
                << line;
        ASSERT_TRUE(client->IsConnectedToServer());
        ClientReadyPacket ready;
        ASSERT_TRUE(client->SendPacket(ready));
        ASSERT_TRUE(RoundsUntil(
            [&] { return ClientHost() != nullptr && ClientHost()->linkState == HostTable::LINK_CONNECTED; }));
        EXPECT_TRUE(problems.texts.empty());
    } else if (c.kind != LOG_FLOOD_REPLAYED_VERIFY) {
        HostTable::HostEntry const* host = nullptr;
        ASSERT_NO_FATAL_FAILURE(JoinPlayer(host));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Floods, ServerConnectionManagerLogFloodTest,
    ::testing::Values(LogFloodCase{"AnsweredRepeats", LOG_FLOOD_ANSWERED_REPEATS, "Sending Connection Ack packet"},
                      LogFloodCase{"RefusedKeyBlocksFromTwentySourcesForAMinute", LOG_FLOOD_REFUSED_KEY_BLOCKS,
                                   "Refused the key", 60},
                      LogFloodCase{"AnswersThatCannotBeSent", LOG_FLOOD_FAILED_ANSWERS, "UDP Send Error"},
                      LogFloodCase{"ReplayedVerify", LOG_FLOOD_REPLAYED_VERIFY,
                                   "Received Packet of Type: ConnectionVerify"},
                      LogFloodCase{"RenamedEveryFiveSecondsForAMinute", LOG_FLOOD_RENAMED_EVERY_FIVE_SECONDS,
                                   "Sending Connection Ack packet", 60},
                      LogFloodCase{"RequestsFromPortZero", LOG_FLOOD_FROM_PORT_ZERO, "no answer reaches port 0"},
                      LogFloodCase{"RefusedRequestsFromAJoiningPlayersAddress", LOG_FLOOD_REFUSED_FROM_A_JOINING_PLAYER,
                                   "Rejecting connection"}),
    GAME::Test::CaseName());

} // namespace
} // namespace GAME
