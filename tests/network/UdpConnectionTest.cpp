#include "network/UdpConnection.h"

#include "core/Clock.h"
#include "core/TestClock.h"
#include "network/ConnectHandshakePackets.h"
#include "network/LinkPackets.h"
#include "network/NetworkSocket.h"
#include "platform/IpSockets.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/CaseName.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RecordingSocket.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <ostream>
#include <memory>
#include <random>
#include <vector>

namespace GAME {
namespace {

IPVNetworkAddress Localhost(uint16_t port)
{
    return IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(port));
}

uint16_t PortOf(NetworkAddress const& address)
{
    return HostToNetwork16(static_cast<IPVNetworkAddress const&>(address).GetPort());
}

class UdpConnectionTest : public ::testing::Test
{
protected:
    UdpConnectionTest() { m_engine.SetNetPacketCreator(&m_creator); }
    ~UdpConnectionTest() override { m_engine.SetNetPacketCreator(nullptr); }

    GAME::Test::RecordingEngine m_engine;
    GAME::Test::AllFieldsPacketCreator m_creator;
};

// Two connections on 127.0.0.1, each aimed at the other, heartbeats on.
struct LinkedPair
{
    LinkedPair()
    {
        for (UdpConnection* connection : {&a, &b}) {
            EXPECT_TRUE(connection->Bind(Localhost(0)));
            connection->SetHeartbeatsEnabled(true);
        }
        EXPECT_TRUE(a.Connect(b.GetLocalAddress()));
        EXPECT_TRUE(b.Connect(a.GetLocalAddress()));
    }

    UdpConnection a{NETWORK_MODE_LAN};
    UdpConnection b{NETWORK_MODE_LAN};
};

TEST_F(UdpConnectionTest, FiveHundredPacketsArriveOnceAndInOrderThroughALossyLink)
{
    TestClock clock;
    LinkedPair link;
    GAME::Test::MakeLossy(link.a, 4711, {15, 10, 15});
    GAME::Test::MakeLossy(link.b, 815, {15, 10, 15});
    link.a.SetLinkLogging(false);
    link.b.SetLinkLogging(false);

    constexpr uint32_t kPackets = 500;
    constexpr uint32_t kPerFrame = 20;
    std::vector<uint32_t> received;
    uint32_t sent = 0;
    // Bounded in frames: each frame is 100 ms of test time, and every loss
    // is made good within a few re-request periods.
    for (int frame = 0; frame < 5000 && received.size() < kPackets; ++frame) {
        for (uint32_t i = 0; i < kPerFrame && sent < kPackets; ++i, ++sent) {
            std::unique_ptr<NetPacket> packet = GAME::Test::TaggedPacket(sent, 40 + sent % 300);
            ASSERT_GT(link.a.Send(*packet), 0);
        }
        clock.AdvanceMilliseconds(100);
        UpdateTime();
        link.a.Update();
        link.b.Update();
        while (std::unique_ptr<NetPacket> packet = link.b.GetNextPacket())
            received.push_back(GAME::Test::TagOf(*packet));
    }
    ASSERT_EQ(received.size(), kPackets);
    for (uint32_t i = 0; i < kPackets; ++i)
        ASSERT_EQ(received[i], i);
    auto const& lossy = *static_cast<GAME::Test::LossySocket*>(link.a.GetSocket());
    EXPECT_GT(lossy.GetDropped(), 0);
    EXPECT_GT(lossy.GetDuplicated(), 0);
    EXPECT_GT(lossy.GetReordered(), 0);
    EXPECT_GT(link.a.GetResentPacketCount(), 0u);
    EXPECT_FALSE(link.a.IsLinkLost());
}

// A game's link: a packet each way every 16 ms frame for 30 s of test time,
// a fifth of the datagrams lost both ways and others doubled or held back.
// Every packet arrives once and in order, none much later than sent: a lost
// repair is asked for again within a few round trips, not seconds.
class UdpConnectionLossyStreamTest : public UdpConnectionTest, public ::testing::WithParamInterface<uint32_t>
{};

TEST_P(UdpConnectionLossyStreamTest, APacketAFrameAtAFifthLostArrivesInOrderWithABoundedDelay)
{
    TestClock clock;
    LinkedPair link;
    uint32_t const seed = GetParam();
    GAME::Test::MakeLossy(link.a, seed, {20, 10, 10});
    GAME::Test::MakeLossy(link.b, seed + 1, {20, 10, 10});
    struct Direction
    {
        UdpConnection& from;
        UdpConnection& to;
        std::vector<int> sentTimes;
        uint32_t received = 0;
        int worstDelay = 0;
        int64_t totalDelay = 0;
    };
    Direction directions[] = {{link.a, link.b, {}}, {link.b, link.a, {}}};
    for (Direction& direction : directions)
        direction.from.SetLinkLogging(false);
    constexpr int kFrame = 16;
    constexpr uint32_t kPackets = 30000 / kFrame;
    // The stream goes on a few seconds more while the last repairs come.
    for (uint32_t frame = 0; frame < kPackets + 250; ++frame) {
        for (Direction& direction : directions) {
            std::unique_ptr<NetPacket> packet = GAME::Test::TaggedPacket(frame, 60);
            ASSERT_GT(direction.from.Send(*packet), 0);
            direction.sentTimes.push_back(GetMachineTime());
        }
        clock.AdvanceMilliseconds(kFrame);
        UpdateTime();
        link.a.Update();
        link.b.Update();
        for (Direction& direction : directions) {
            while (std::unique_ptr<NetPacket> packet = direction.to.GetNextPacket()) {
                if (direction.received == kPackets)
                    continue;
                ASSERT_EQ(GAME::Test::TagOf(*packet), direction.received);
                int const delay = MachineTimeElapsed(direction.sentTimes[direction.received], GetMachineTime());
                direction.worstDelay = std::max(direction.worstDelay, delay);
                direction.totalDelay += delay;
                ++direction.received;
            }
        }
    }
    for (Direction& direction : directions) {
        auto const& lossy = *static_cast<GAME::Test::LossySocket*>(direction.from.GetSocket());
        ASSERT_EQ(direction.received, kPackets);
        // A link asking for a gap again only every 8 s fell 20 s and more
        // behind, half of it on average.
        EXPECT_LE(direction.worstDelay, 2000);
        EXPECT_LE(direction.totalDelay / kPackets, 400);
        // Repairs, not a flood: about two resends for each datagram lost.
        EXPECT_GT(lossy.GetDropped(), 300);
        EXPECT_LE(direction.from.GetResentPacketCount(), 2u * static_cast<uint64_t>(lossy.GetDropped()));
        EXPECT_FALSE(direction.from.IsLinkLost());
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, UdpConnectionLossyStreamTest, ::testing::Values(5u, 17u, 4711u));

// A UDP connection that notes every port it tries to bind.
class PortRecordingConnection final : public UdpConnection
{
public:
    PortRecordingConnection() : UdpConnection(NETWORK_MODE_LAN) {}
    bool Bind(NetworkAddress const& address) override
    {
        tried.push_back(PortOf(address));
        return UdpConnection::Bind(address);
    }
    std::vector<uint16_t> tried;
};

// Sockets holding ports on 127.0.0.1 for the length of a test.
class PortHolder
{
public:
    explicit PortHolder(std::vector<uint16_t> const& ports)
    {
        for (uint16_t port : ports) {
            SocketHandle const handle = OpenUdpSocket(IP_FAMILY_V4);
            EXPECT_NE(handle, kInvalidSocket);
            // Another program holding the port serves as well.
            BindSocket(handle, Localhost(port).ToEndpoint());
            m_handles.push_back(handle);
        }
    }
    ~PortHolder()
    {
        for (SocketHandle handle : m_handles)
            CloseSocket(handle);
    }
    PortHolder(PortHolder const&) = delete;
    PortHolder& operator=(PortHolder const&) = delete;

private:
    std::vector<SocketHandle> m_handles;
};

std::vector<uint16_t> PortRange(uint16_t first, uint16_t last)
{
    std::vector<uint16_t> ports;
    for (unsigned port = first; port <= last; ++port)
        ports.push_back(static_cast<uint16_t>(port));
    return ports;
}

struct PortSearchCase
{
    char const* name;
    uint16_t start;
    std::vector<uint16_t> held;
    std::vector<uint16_t> tried;
    // 0: a port the system chose.
    uint16_t bound;
};

class UdpConnectionPortSearchTest : public UdpConnectionTest, public ::testing::WithParamInterface<PortSearchCase>
{};

TEST_P(UdpConnectionPortSearchTest, TriesTwentyConnectionPortsWrappingThenLetsTheSystemChoose)
{
    PortSearchCase const& search = GetParam();
    PortHolder holder(search.held);
    PortRecordingConnection connection;
    int const port = connection.BindPortRange(Localhost(0), false, search.start, 1, 2);
    EXPECT_EQ(connection.tried, search.tried);
    ASSERT_GT(port, 0);
    EXPECT_EQ(port, PortOf(connection.GetLocalAddress()));
    if (search.bound != 0) {
        EXPECT_EQ(port, search.bound);
    } else {
        EXPECT_TRUE(port < UdpConnection::kLowestConnectionPort || port > UdpConnection::kHighestConnectionPort);
        EXPECT_TRUE(m_engine.Logged("NetworkConnection socket bind error."));
    }
    EXPECT_TRUE(connection.IsBound());
}

std::vector<uint16_t> AllTriesFrom42870()
{
    std::vector<uint16_t> tries = {42870, 42871, 42872};
    for (uint16_t port : PortRange(42852, 42868))
        tries.push_back(port);
    tries.push_back(0);
    return tries;
}

INSTANTIATE_TEST_SUITE_P(
    Ports, UdpConnectionPortSearchTest,
    ::testing::Values(PortSearchCase{"FreeStart", 42852, {}, {42852}, 42852},
                      PortSearchCase{
                          "WrapsPastTheTop", 42870, {42870, 42871, 42872}, {42870, 42871, 42872, 42852}, 42852},
                      PortSearchCase{"AllHeld", 42870, PortRange(42852, 42872), AllTriesFrom42870(), 0}),
    GAME::Test::CaseName());

TEST_F(UdpConnectionTest, AnInvalidModeIsLoggedAndStillGetsAUdpSocket)
{
    UdpConnection connection(NETWORK_MODE_NONE);
    EXPECT_TRUE(m_engine.Logged(
        "NetworkConnection: Attempt to create a connection with invalid network mode.  Defaulting to UDP connection."));
    ASSERT_NE(connection.GetSocket(), nullptr);
    EXPECT_EQ(connection.GetSocket()->GetSocketType(), Socket::TYPE_UDP);
    EXPECT_EQ(connection.GetMTU(), 1400u);
}

TEST_F(UdpConnectionTest, TheRemoteAddressIsTheConnectedPeer)
{
    LinkedPair link;
    EXPECT_EQ(link.a.GetRemoteAddress().ToString(), link.b.GetLocalAddress().ToString());
    link.a.Disconnect();
    EXPECT_FALSE(link.a.IsConnected());
    std::unique_ptr<NetPacket> packet = GAME::Test::TaggedPacket(1);
    EXPECT_EQ(link.a.Send(*packet), 0);
}

// Datagrams sent from a connection's own address and port as they are,
// uncompressed unless the caller compressed them.
void UdpLinkSendRaw(UdpConnection& from, NetworkAddress& to, std::vector<uint8_t> const& bytes)
{
    auto* socket = static_cast<NetworkSocket*>(from.GetSocket());
    IpEndpoint const endpoint = static_cast<IPVNetworkAddress&>(to).ToEndpoint();
    ASSERT_EQ(SendDatagram(socket->GetSocketHandle(), endpoint, bytes.data(), bytes.size()),
              static_cast<int>(bytes.size()));
}

// The bytes `count` packets tagged from `first` take when a fresh link sends
// them: what the pair's first sender sends, byte for byte.
std::vector<std::vector<uint8_t>> UdpLinkTwinDatagrams(uint32_t first, uint32_t count, unsigned size = 40)
{
    GAME::Test::RecordingConnection twin;
    std::vector<std::vector<uint8_t>> datagrams;
    for (uint32_t tag = first; tag < first + count; ++tag) {
        std::unique_ptr<NetPacket> packet = GAME::Test::TaggedPacket(tag, size);
        twin.Send(*packet);
        for (auto& datagram : twin.TakeDatagrams())
            datagrams.push_back(std::move(datagram));
    }
    return datagrams;
}

std::vector<uint32_t> UdpLinkTags(NetworkConnection& connection)
{
    std::vector<uint32_t> tags;
    while (std::unique_ptr<NetPacket> packet = connection.GetNextPacket())
        tags.push_back(GAME::Test::TagOf(*packet));
    return tags;
}

// Updates once what was sent on 127.0.0.1 can be read. Every caller has sent
// something, so the wait ends when it comes, however busy the machine is.
void UdpLinkSettle(NetworkConnection& connection)
{
    auto* socket = static_cast<NetworkSocket*>(connection.GetSocket());
    int64_t const limit = std::chrono::duration_cast<std::chrono::microseconds>(GAME::Test::kWaitLimit).count();
    EXPECT_GT(WaitUntilReadable(socket->GetSocketHandle(), limit), 0) << "nothing came within the wait limit";
    connection.Update();
}

// A third party on 127.0.0.1 that knows the built-in key.
struct UdpLinkStranger
{
    explicit UdpLinkStranger(NetworkConnection& target)
    {
        EXPECT_TRUE(connection.Bind(Localhost(0)));
        EXPECT_TRUE(connection.Connect(target.GetLocalAddress()));
    }
    UdpConnection connection{NETWORK_MODE_LAN};
};

TEST_F(UdpConnectionTest, AStrangerWithTheBuiltInKeyCountsNowhere)
{
    TestClock clock;
    LinkedPair link;
    // Three packets from the peer, still queued.
    for (uint32_t tag = 1; tag <= 3; ++tag) {
        std::unique_ptr<NetPacket> packet = GAME::Test::TaggedPacket(tag);
        ASSERT_GT(link.a.Send(*packet), 0);
    }
    UdpLinkStranger toB(link.b);
    // The number b expects next, signed with the key every engine knows.
    std::unique_ptr<NetPacket> forged = GAME::Test::TaggedPacket(666);
    ASSERT_GT(toB.connection.Send(*forged), 0);
    toB.connection.Update();
    // A genuine datagram replayed: the bytes of the peer's own packet 1.
    UdpLinkSendRaw(toB.connection, link.b.GetLocalAddress(), GAME::Test::Compressed(UdpLinkTwinDatagrams(1, 1).at(0)));
    UdpLinkStranger toA(link.a);
    HeartbeatResponsePacket response;
    response.AckSequenceNumber = 100;
    ASSERT_GT(toA.connection.Send(response), 0);
    toA.connection.Update();

    UdpLinkSettle(link.b);
    EXPECT_EQ(link.b.GetLastInOrder(), 0u);
    EXPECT_EQ(link.b.GetReceiveStoreSize(), 0u);
    EXPECT_TRUE(UdpLinkTags(link.b).empty());
    UdpLinkSettle(link.a);
    EXPECT_EQ(link.a.GetTransmitStoreSize(), 3u);
    UdpLinkSettle(link.b);
    EXPECT_EQ(UdpLinkTags(link.b), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(link.b.GetLastInOrder(), 3u);
    EXPECT_EQ(link.b.GetAuthFailures(), 0u);
    EXPECT_EQ(link.b.GetRefusedCount(NetworkConnection::REFUSED_OTHER_SOURCE), 2u);
    EXPECT_EQ(link.a.GetRefusedCount(NetworkConnection::REFUSED_OTHER_SOURCE), 1u);
    EXPECT_EQ(link.b.GetRefusedCount(NetworkConnection::REFUSED_DUPLICATE), 0u);
}

// A datagram the receiving end of a pair must refuse, sent by the peer (a)
// or by a stranger aimed at b.
struct RefusedDatagramCase
{
    char const* name;
    std::function<void(LinkedPair& link, UdpConnection& stranger)> send;
    uint32_t authFailures;
    size_t openAssemblies;
    friend void PrintTo(RefusedDatagramCase const& row, std::ostream* out) { *out << row.name; }
};

class UdpConnectionRefusalTest : public UdpConnectionTest, public ::testing::WithParamInterface<RefusedDatagramCase>
{};

TEST_P(UdpConnectionRefusalTest, ARefusedDatagramLeavesTheLinkAsItWas)
{
    TestClock clock;
    LinkedPair link;
    link.b.SetStatisticsGathering(true);
    UdpLinkStranger stranger(link.b);
    GetParam().send(link, stranger.connection);
    UdpLinkSettle(link.b);
    EXPECT_EQ(link.b.GetStats().GetReceivePacketCount(), 0u);
    EXPECT_EQ(link.b.GetLastInOrder(), 0u);
    EXPECT_EQ(link.b.GetReceiveStoreSize(), 0u);
    EXPECT_EQ(link.b.GetControlStoreSize(), 0u);
    EXPECT_EQ(link.b.GetOpenAssemblyCount(), GetParam().openAssemblies);
    EXPECT_EQ(link.b.GetAuthFailures(), GetParam().authFailures);
    EXPECT_TRUE(UdpLinkTags(link.b).empty());
    link.b.Update();
    EXPECT_TRUE(link.b.GetSocket()->GetQueuedBytes() == 0);

    // What follows from the peer arrives whole and in order.
    std::unique_ptr<NetPacket> large = GAME::Test::TaggedPacket(42, 3000);
    ASSERT_GT(link.a.Send(*large), 0);
    for (uint32_t tag = 43; tag <= 45; ++tag) {
        std::unique_ptr<NetPacket> packet = GAME::Test::TaggedPacket(tag);
        ASSERT_GT(link.a.Send(*packet), 0);
    }
    link.a.Update();
    std::vector<uint32_t> tags;
    EXPECT_TRUE(GAME::Test::WaitUntil([&] {
        link.b.Update();
        for (uint32_t tag : UdpLinkTags(link.b))
            tags.push_back(tag);
        return tags.size() >= 4;
    }));
    EXPECT_EQ(tags, (std::vector<uint32_t>{42, 43, 44, 45}));
    EXPECT_EQ(link.b.GetStats().GetReceivePacketCount(), 4u);
    EXPECT_EQ(link.b.GetAuthFailures(), 0u);
    EXPECT_EQ(link.b.GetOpenAssemblyCount(), 0u);
}

std::vector<uint8_t> UdpLinkSigned(NetPacket& packet, uint32_t sequence)
{
    packet.GetHeader().SequenceNumber = sequence;
    std::vector<uint8_t> bytes = GAME::Test::SerializedPacket(packet);
    GAME::Test::RecordingConnection signer;
    signer.SignPacket(bytes.data(), static_cast<unsigned>(bytes.size()), 8, 8);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, UdpConnectionRefusalTest,
    ::testing::Values(
        RefusedDatagramCase{"OtherSource",
                            [](LinkedPair&, UdpConnection& stranger) {
                                std::unique_ptr<NetPacket> packet = GAME::Test::TaggedPacket(7);
                                stranger.Send(*packet);
                                stranger.Update();
                            },
                            0, 0},
        RefusedDatagramCase{"BadSignature",
                            [](LinkedPair& link, UdpConnection&) {
                                std::vector<uint8_t> bytes = UdpLinkTwinDatagrams(7, 1).at(0);
                                bytes.back() ^= 1;
                                UdpLinkSendRaw(link.a, link.b.GetLocalAddress(), GAME::Test::Compressed(bytes));
                            },
                            1, 0},
        RefusedDatagramCase{"Malformed",
                            [](LinkedPair& link, UdpConnection&) {
                                std::vector<uint8_t> bytes = UdpLinkTwinDatagrams(7, 1).at(0);
                                bytes[0] = 0xFF; // a size past the datagram
                                UdpLinkSendRaw(link.a, link.b.GetLocalAddress(), GAME::Test::Compressed(bytes));
                            },
                            0, 0},
        RefusedDatagramCase{"Undecodable",
                            [](LinkedPair& link, UdpConnection&) {
                                // Not a zlib stream.
                                UdpLinkSendRaw(link.a, link.b.GetLocalAddress(), UdpLinkTwinDatagrams(7, 1).at(0));
                            },
                            0, 0},
        RefusedDatagramCase{"BeyondTheWindow",
                            [](LinkedPair& link, UdpConnection&) {
                                std::unique_ptr<NetPacket> packet = GAME::Test::TaggedPacket(7);
                                UdpLinkSendRaw(link.a, link.b.GetLocalAddress(),
                                               GAME::Test::Compressed(UdpLinkSigned(*packet, 1u << 30)));
                            },
                            0, 0},
        RefusedDatagramCase{"StrangersFragmentForAPacketBeingJoined",
                            [](LinkedPair& link, UdpConnection& stranger) {
                                // The peer's first fragment of its coming packet 1 ...
                                auto const fragments = UdpLinkTwinDatagrams(42, 1, 3000);
                                ASSERT_EQ(fragments.size(), 3u);
                                UdpLinkSendRaw(link.a, link.b.GetLocalAddress(), GAME::Test::Compressed(fragments[0]));
                                // ... and a stranger's second one, which would
                                // spoil the joined packet.
                                std::vector<uint8_t> forged = fragments[1];
                                forged[100] ^= 0x40;
                                UdpLinkSendRaw(stranger, link.b.GetLocalAddress(), GAME::Test::Compressed(forged));
                            },
                            0, 1}),
    GAME::Test::CaseName());

TEST_F(UdpConnectionTest, AFloodOfUnsignedLargePacketsLeavesEachUpdateBoundedWork)
{
    TestClock clock;
    LinkedPair link;
    // Packets of 64000 bytes whose start does not compress, so that their
    // datagrams are long enough to be inflated whole.
    std::mt19937 random(99);
    std::vector<uint8_t> packet = GAME::Test::MtuTestPacketBytes(64000, 0);
    for (size_t i = 20; i < 1200; ++i)
        packet[i] = static_cast<uint8_t>(random());
    std::vector<uint8_t> const datagram = GAME::Test::Compressed(packet);
    ASSERT_GE(datagram.size() * GetNetworkConnectionSettings().maxInflationRatio, packet.size());
    constexpr int kFlood = 60;
    for (int i = 0; i < kFlood; ++i)
        UdpLinkSendRaw(link.a, link.b.GetLocalAddress(), datagram);
    Socket const& socket = *link.b.GetSocket();
    uint64_t const budget = GetNetworkConnectionSettings().maxReceiveBytesPerUpdate;
    uint32_t refused = 0;
    int update = 0;
    EXPECT_TRUE(GAME::Test::WaitUntil([&] {
        uint64_t const before = socket.GetBytesRecvUncompressed();
        uint32_t const failuresBefore = link.b.GetAuthFailures();
        link.b.Update();
        uint64_t const inflated = socket.GetBytesRecvUncompressed() - before;
        // The budget and at most the one datagram that passed it.
        EXPECT_LE(inflated, budget + Socket::kCompressionBufferSize) << update;
        uint32_t const failures = link.b.GetAuthFailures() - failuresBefore;
        EXPECT_LE(failures, budget / packet.size() + 1) << update;
        refused += failures;
        ++update;
        return refused >= static_cast<uint32_t>(kFlood);
    }));
    EXPECT_EQ(refused, static_cast<uint32_t>(kFlood));
    EXPECT_LE(m_engine.CountLogged("Packet tossed due to bad authentication"), RefusalLog::kDetailedPerInterval);
}

TEST_F(UdpConnectionTest, ADatagramInflatingFarBeyondItsLengthIsDroppedUnread)
{
    LinkedPair link;
    // 64000 bytes of one value deflate to a few dozen.
    std::vector<uint8_t> const datagram = GAME::Test::Compressed(GAME::Test::MtuTestPacketBytes(64000));
    ASSERT_LT(datagram.size() * GetNetworkConnectionSettings().maxInflationRatio, 64000u);
    UdpLinkSendRaw(link.a, link.b.GetLocalAddress(), datagram);
    UdpLinkSettle(link.b);
    EXPECT_EQ(link.b.GetSocket()->GetUndecodableDatagramCount(), 1u);
    EXPECT_EQ(link.b.GetAuthFailures(), 0u);
}

// A stranger on 127.0.0.1 sending junk at 1.3 MB/s of test time, fed in the
// rounds of a frame loop: the system's buffer of 128 KiB fills only when the
// link reads less than arrives.
class UdpLinkJunkFlood
{
public:
    static constexpr int kRoundMilliseconds = 16;
    static constexpr unsigned kBytesPerSecond = 1300000;

    UdpLinkJunkFlood(NetworkConnection& target, std::vector<uint8_t> junk)
        : m_junk(std::move(junk)), m_to(static_cast<IPVNetworkAddress&>(target.GetLocalAddress()).ToEndpoint()),
          m_handle(OpenUdpSocket(IP_FAMILY_V4))
    {
        EXPECT_NE(m_handle, kInvalidSocket);
        unsigned const perRound = kBytesPerSecond / 1000 * kRoundMilliseconds;
        m_perRound = (perRound + static_cast<unsigned>(m_junk.size()) - 1) / static_cast<unsigned>(m_junk.size());
    }
    ~UdpLinkJunkFlood() { CloseSocket(m_handle); }
    UdpLinkJunkFlood(UdpLinkJunkFlood const&) = delete;
    UdpLinkJunkFlood& operator=(UdpLinkJunkFlood const&) = delete;

    // Half a round's junk.
    void SendHalfRound()
    {
        for (unsigned i = 0; i < (m_perRound + 1) / 2; ++i) {
            if (SendDatagram(m_handle, m_to, m_junk.data(), m_junk.size()) > 0)
                ++m_sent;
        }
    }
    unsigned GetDatagramsPerRound() const { return m_perRound; }
    uint64_t GetSent() const { return m_sent; }

private:
    std::vector<uint8_t> m_junk;
    IpEndpoint m_to;
    SocketHandle m_handle;
    unsigned m_perRound = 0;
    uint64_t m_sent = 0;
};

// Bytes no zlib stream starts with.
std::vector<uint8_t> UdpLinkRandomJunk()
{
    std::mt19937 random(1234);
    std::vector<uint8_t> junk(1400);
    for (uint8_t& byte : junk)
        byte = static_cast<uint8_t>(random());
    return junk;
}

// A whole zlib stream that inflates to 64000 bytes of nonsense, as much as a
// datagram of its length may.
std::vector<uint8_t> UdpLinkInflatingJunk()
{
    std::mt19937 random(4321);
    std::vector<uint8_t> nonsense(64000, 0);
    for (size_t i = 0; i < 1000; ++i)
        nonsense[i] = static_cast<uint8_t>(random());
    return GAME::Test::Compressed(nonsense);
}

void UdpLinkAgreeOnKey(std::initializer_list<NetworkConnection*> connections)
{
    std::array<uint8_t, 16> key{};
    for (size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<uint8_t>(0x30 + i);
    for (NetworkConnection* connection : connections) {
        connection->SetKey(key.data(), key.size());
        connection->CleanKeyList();
    }
}

struct JunkFloodCase
{
    char const* name;
    std::vector<uint8_t> (*junk)();
    // Signed with a key of the pair's own, as a joined client's link is:
    // such a link may still take a verify from elsewhere.
    bool agreedKey;
    friend void PrintTo(JunkFloodCase const& row, std::ostream* out) { *out << row.name; }
};

class UdpConnectionJunkFloodTest : public UdpConnectionTest, public ::testing::WithParamInterface<JunkFloodCase>
{};

TEST_P(UdpConnectionJunkFloodTest, ALinkKeepsDeliveringWhileAStrangerFloodsIt)
{
    TestClock clock;
    LinkedPair link;
    if (GetParam().agreedKey)
        UdpLinkAgreeOnKey({&link.a, &link.b});
    UdpLinkJunkFlood flood(link.b, GetParam().junk());
    ASSERT_GE(flood.GetDatagramsPerRound(), 10u);
    constexpr uint32_t kMessages = 300;
    std::vector<uint32_t> tags;
    for (uint32_t round = 0; round < kMessages; ++round) {
        flood.SendHalfRound();
        std::unique_ptr<NetPacket> message = GAME::Test::TaggedPacket(round, 200);
        ASSERT_GT(link.a.Send(*message), 0);
        link.a.Update();
        flood.SendHalfRound();
        clock.AdvanceMilliseconds(UdpLinkJunkFlood::kRoundMilliseconds);
        UpdateTime();
        link.b.Update();
        for (uint32_t tag : UdpLinkTags(link.b))
            tags.push_back(tag);
    }
    EXPECT_GE(tags.size(), 290u);
    for (size_t i = 0; i < tags.size(); ++i)
        ASSERT_EQ(tags[i], i);
    // The junk was read, every datagram refused for what it is.
    Socket const& socket = *link.b.GetSocket();
    uint64_t const refused = link.b.GetRefusedCount(NetworkConnection::REFUSED_OTHER_SOURCE) +
                             socket.GetUndecodableDatagramCount() + socket.GetInvalidPacketCount();
    EXPECT_GE(refused, flood.GetSent() - flood.GetDatagramsPerRound());
    EXPECT_EQ(link.b.GetAuthFailures(), 0u);
    // Within one interval of the refusal logs: a few lines of each kind.
    EXPECT_LE(m_engine.Messages().size(), 3 * RefusalLog::kDetailedPerInterval);
}

INSTANTIATE_TEST_SUITE_P(Junk, UdpConnectionJunkFloodTest,
                         ::testing::Values(JunkFloodCase{"RandomBytes", &UdpLinkRandomJunk, false},
                                           JunkFloodCase{"InflatingToTheLimit", &UdpLinkInflatingJunk, false},
                                           JunkFloodCase{"RandomBytesAtAKeyedLink", &UdpLinkRandomJunk, true},
                                           JunkFloodCase{"InflatingToTheLimitAtAKeyedLink", &UdpLinkInflatingJunk,
                                                         true}),
                         GAME::Test::CaseName());

// The joining client's verify comes from its connection's socket, not from
// the control socket the server's link is aimed at: a flood of junk from a
// third address must not keep it out.
TEST_F(UdpConnectionTest, AVerifyFromElsewhereIsTakenWhileAStrangerFloodsTheLink)
{
    TestClock clock;
    UdpConnection host(NETWORK_MODE_LAN);
    UdpConnection control(NETWORK_MODE_LAN);
    UdpConnection client(NETWORK_MODE_LAN);
    for (UdpConnection* connection : {&host, &control, &client})
        ASSERT_TRUE(connection->Bind(Localhost(0)));
    ASSERT_TRUE(host.Connect(control.GetLocalAddress()));
    ASSERT_TRUE(client.Connect(host.GetLocalAddress()));
    UdpLinkAgreeOnKey({&host, &client});
    UdpLinkJunkFlood flood(host, UdpLinkRandomJunk());
    auto const& clientAddress = static_cast<IPVNetworkAddress const&>(client.GetLocalAddress());
    std::vector<std::unique_ptr<NetPacket>> delivered;
    // Sent once, when a starved link's buffer would long be full, and taken
    // within the next two rounds: not behind a backlog of junk.
    constexpr int kVerifyRound = 50;
    for (int round = 0; round <= kVerifyRound + 2; ++round) {
        flood.SendHalfRound();
        if (round == kVerifyRound) {
            ConnectionVerifyPacket verify;
            verify.ClientTag = 7;
            ASSERT_GT(client.Send(verify), 0);
            client.Update();
        }
        flood.SendHalfRound();
        clock.AdvanceMilliseconds(UdpLinkJunkFlood::kRoundMilliseconds);
        UpdateTime();
        host.Update();
        while (std::unique_ptr<NetPacket> packet = host.GetNextPacket())
            delivered.push_back(std::move(packet));
    }
    EXPECT_TRUE(host.IsVerifiedSource(clientAddress));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0]->GetPacketType(), PACKET_TYPE_CONNECTION_VERIFY);
    EXPECT_EQ(delivered[0]->GetHeader().Address, clientAddress);
}

// Until the handshake re-points the link at the joining client's connection,
// what that connection sends after its verify is read and taken as the
// peer's; a third address is refused however it signs.
TEST_F(UdpConnectionTest, TheVerifiedAddressIsReadUntilTheLinkIsRepointedThere)
{
    UdpConnection host(NETWORK_MODE_LAN);
    UdpConnection control(NETWORK_MODE_LAN);
    UdpConnection client(NETWORK_MODE_LAN);
    UdpConnection keyedStranger(NETWORK_MODE_LAN);
    for (UdpConnection* connection : {&host, &control, &client, &keyedStranger})
        ASSERT_TRUE(connection->Bind(Localhost(0)));
    ASSERT_TRUE(host.Connect(control.GetLocalAddress()));
    for (UdpConnection* connection : {&client, &keyedStranger})
        ASSERT_TRUE(connection->Connect(host.GetLocalAddress()));
    UdpLinkAgreeOnKey({&host, &client, &keyedStranger});
    ConnectionVerifyPacket verify;
    verify.ClientTag = 7;
    ASSERT_GT(client.Send(verify), 0);
    client.Update();
    UdpLinkSettle(host);
    ASSERT_TRUE(host.IsVerifiedSource(static_cast<IPVNetworkAddress&>(client.GetLocalAddress())));
    ASSERT_NE(host.GetNextPacket(), nullptr);
    auto sendTagged = [](UdpConnection& from, uint32_t tag) {
        std::unique_ptr<NetPacket> packet = GAME::Test::TaggedPacket(tag);
        ASSERT_GT(from.Send(*packet), 0);
        from.Update();
    };
    for (bool repointed : {false, true}) {
        SCOPED_TRACE(repointed ? "re-pointed" : "not re-pointed yet");
        if (repointed) {
            ASSERT_TRUE(host.Connect(client.GetLocalAddress()));
        }
        uint64_t const refused = host.GetRefusedCount(NetworkConnection::REFUSED_OTHER_SOURCE);
        sendTagged(keyedStranger, 90);
        sendTagged(client, repointed ? 2 : 1);
        UdpLinkSettle(host);
        EXPECT_EQ(UdpLinkTags(host), (std::vector<uint32_t>{repointed ? 2u : 1u}));
        EXPECT_EQ(host.GetRefusedCount(NetworkConnection::REFUSED_OTHER_SOURCE), refused + 1);
    }
}

} // namespace
} // namespace GAME
