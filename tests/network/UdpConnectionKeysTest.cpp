/*
 * Checks which keys a UDP connection takes packets on, and how its port search works with router
 * mappings. The first test agrees on a key, wraps the receiver's socket so that a forged datagram
 * can be planted ahead of real traffic, and compares the delivered tags with and without
 * CleanKeyList. The second runs BindPortRange against a recording gateway and compares the exact
 * order of mapping calls. Both loop over a case table, so what one case leaves in the engine or
 * the router services is cleared before the next.
 */
#include "network/UdpConnection.h"

#include "engine/Options.h"
#include "network/NetworkKeyExchange.h"
#include "network/RouterServices.h"
#include "network/Socket.h"
#include "platform/IpSockets.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RecordingGateway.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

IPVNetworkAddress KeyedLinkLocalhost(uint16_t port)
{
    // The port comes in host order and the address stores network order. Port 0 lets the system
    // choose, after which GetLocalAddress gives the real one.
    return IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(port));
}

// Wraps a connection's socket and hands out datagrams a test plants as if
// they had come from `source`, before anything the wrapped socket received.
class KeyedLinkInjectingSocket final : public Socket
{
public:
    explicit KeyedLinkInjectingSocket(std::unique_ptr<Socket> inner)
        : Socket(inner->GetSocketType()), m_inner(std::move(inner))
    {}

    void Plant(std::vector<uint8_t> const& datagram, IPVNetworkAddress const& source)
    {
        // Goes through the base class's own splitting, so planted packets land in this wrapper's
        // queue and carry `source` as their sender.
        SplitDatagram(datagram.data(), static_cast<unsigned>(datagram.size()), &source, false);
    }

    int SendDatagram(uint8_t const* bytes, int length, int flags) override
    {
        return m_inner->SendDatagram(bytes, length, flags);
    }
    void Update() override { m_inner->Update(); }
    bool Connect(NetworkAddress const& address) override { return m_inner->Connect(address); }
    bool Bind(NetworkAddress const& address) override { return m_inner->Bind(address); }
    NetworkAddress& GetLocalAddress() override { return m_inner->GetLocalAddress(); }
    NetworkAddress& GetRemoteAddress() override { return m_inner->GetRemoteAddress(); }
    NetPacket* Receive() override
    {
        // The wrapper's queue holds the planted packets alone; the wrapped socket is not asked
        // until that queue is empty.
        if (HasReceivedPackets())
            return PopReceivedPacket();
        return m_inner->Receive();
    }
    void Disconnect() override { m_inner->Disconnect(); }

private:
    std::unique_ptr<Socket> m_inner;
};

class UdpConnectionKeysTest : public ::testing::Test
{
protected:
    UdpConnectionKeysTest() { m_engine.SetNetPacketCreator(&m_creator); }
    ~UdpConnectionKeysTest() override { m_engine.SetNetPacketCreator(nullptr); }

    GAME::Test::RecordingEngine m_engine;
    GAME::Test::AllFieldsPacketCreator m_creator;
};

// The link's key from the agreement: a client's holder and the server's
// holder made from the client's Key Params.
struct KeyedLinkKeys
{
    std::vector<uint8_t> client;
    std::vector<uint8_t> server;
};

KeyedLinkKeys KeyedLinkAgree()
{
    NetworkKeyHolder client;
    std::vector<uint8_t> params;
    std::vector<uint8_t> clientKey;
    client.WriteKeyParams(params);
    client.WriteKey(clientKey);
    // The server's holder is built from the client's params, so WriteKeyParams has to come first.
    // Each side then derives from the other's public key, and the two results must match.
    NetworkKeyHolder server(params);
    std::vector<uint8_t> serverKey;
    server.WriteKey(serverKey);
    KeyedLinkKeys keys;
    EXPECT_TRUE(client.DeriveSharedKey(serverKey, keys.client));
    EXPECT_TRUE(server.DeriveSharedKey(clientKey, keys.server));
    return keys;
}

// A stranger who knows only the built-in key forges the peer's next packet
// and plants it, from the peer's own address, ahead of the genuine one.
TEST_F(UdpConnectionKeysTest, AnAgreedKeyRefusesAPacketForgedWithTheBuiltInKey)
{
    struct Case
    {
        char const* name;
        bool cleanKeyList;
        std::vector<uint32_t> delivered;
    };
    // Left with the built-in key beside the agreed one, the forgery takes the
    // number and the genuine packet is dropped as its duplicate.
    Case const cases[] = {
        {"key list cut to the agreed key", true, {1, 2}},
        {"built-in key still listed", false, {666, 2}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        UdpConnection a(NETWORK_MODE_LAN);
        UdpConnection b(NETWORK_MODE_LAN);
        ASSERT_TRUE(a.Bind(KeyedLinkLocalhost(0)));
        ASSERT_TRUE(b.Bind(KeyedLinkLocalhost(0)));
        // Both ends are bound by now: with port 0 asked for, neither has an address to aim at
        // before its Bind.
        ASSERT_TRUE(a.Connect(b.GetLocalAddress()));
        ASSERT_TRUE(b.Connect(a.GetLocalAddress()));
        KeyedLinkKeys const keys = KeyedLinkAgree();
        ASSERT_EQ(keys.client, keys.server);
        // SetKey puts the agreed key beside the built-in one; CleanKeyList then leaves the newest
        // alone, hence the key count of 1.
        a.SetKey(keys.client.data(), keys.client.size());
        b.SetKey(keys.server.data(), keys.server.size());
        if (c.cleanKeyList) {
            a.CleanKeyList();
            b.CleanKeyList();
            EXPECT_EQ(b.GetKeyCount(), 1u);
        }
        // The connection keeps just the first 16 bytes of the derived key.
        EXPECT_EQ(b.GetNewestKey(), std::vector<uint8_t>(keys.server.begin(), keys.server.begin() + 16));

        // ReplaceSocket hands back the old socket, which the wrapper takes over. The connection
        // then owns the wrapper, so the raw pointer is valid as long as `b` keeps it.
        auto* injecting = new KeyedLinkInjectingSocket(b.ReplaceSocket(nullptr));
        b.ReplaceSocket(std::unique_ptr<Socket>(injecting));

        GAME::Test::RecordingConnection stranger;
        // The forgery has to carry the very number of a's next packet, or the two would not
        // compete for one place.
        ASSERT_EQ(stranger.GetNextSequence(), a.GetNextSequence());
        std::unique_ptr<NetPacket> forged = GAME::Test::TaggedPacket(666);
        ASSERT_GT(stranger.Send(*forged), 0);
        for (auto const& datagram : stranger.TakeDatagrams())
            injecting->Plant(datagram, static_cast<IPVNetworkAddress const&>(a.GetLocalAddress()));

        std::vector<uint32_t> delivered;
        // The genuine packets take numbers 1 and 2. If the forgery is refused, tags 1 and 2
        // arrive; if it is taken as number 1, tag 1 is a duplicate and 666 and 2 arrive.
        for (uint32_t tag : {1u, 2u}) {
            std::unique_ptr<NetPacket> genuine = GAME::Test::TaggedPacket(tag);
            ASSERT_GT(a.Send(*genuine), 0);
        }
        // Both genuine packets leave in one datagram: once it is read, the
        // forgery planted before it has been taken or refused too.
        EXPECT_TRUE(GAME::Test::WaitUntil([&] {
            a.Update();
            b.Update();
            while (std::unique_ptr<NetPacket> packet = b.GetNextPacket())
                delivered.push_back(GAME::Test::TagOf(*packet));
            return delivered.size() >= c.delivered.size();
        }));
        EXPECT_EQ(delivered, c.delivered);
        if (c.cleanKeyList) {
            EXPECT_TRUE(m_engine.Logged("Packet tossed due to bad authentication (sequence number: 1"));
        }
        // Messages left from this case would satisfy the next case's Logged check.
        m_engine.ClearMessages();
    }
}

// A connection manager that knows this machine's address.
class KeyedLinkRouterManager final : public ConnectionManager
{
public:
    // This address is the one expected at the end of the "Add" calls.
    KeyedLinkRouterManager() { m_localAddress = IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "192.168.1.20", 0); }
};

TEST_F(UdpConnectionKeysTest, APortSearchWithUPnPMapsEachPortBeforeItBindsIt)
{
    struct Case
    {
        char const* name;
        NetworkMode mode;
        bool holdFirstPort;
        // The gateway calls expected, in order; a repeated or swapped call fails the case.
        std::vector<std::string> calls;
    };
    std::string const first = std::to_string(UdpConnection::kLowestConnectionPort);
    std::string const second = std::to_string(UdpConnection::kLowestConnectionPort + 1);
    auto add = [](char const* protocol, std::string const& port) {
        return std::string("Add ") + protocol + " " + port + " 192.168.1.20 MORVANE";
    };
    auto remove = [](char const* protocol, std::string const& port) {
        return std::string("Delete ") + protocol + " " + port;
    };
    Case const cases[] = {
        // The first port's TCP mapping is refused: it is not tried.
        {"LAN, refused",
         NETWORK_MODE_LAN,
         false,
         {add("TCP", first), add("UDP", first), add("TCP", second), add("UDP", second)}},
        // Internet mode: the bind itself maps the UDP port once more.
        {"internet, refused",
         NETWORK_MODE_INTERNET,
         false,
         {add("TCP", first), add("UDP", first), add("TCP", second), add("UDP", second), add("UDP", second)}},
        // Mapped but taken: unmapped again, UDP first.
        {"LAN, taken",
         NETWORK_MODE_LAN,
         true,
         {add("TCP", first), add("UDP", first), remove("UDP", first), remove("TCP", first), add("TCP", second),
          add("UDP", second)}},
    };
    KeyedLinkRouterManager manager;
    m_engine.SetNetwork(false, &manager);
    m_engine.GetOptions()->SetBool(Options::UPnPEnable, true);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        GAME::Test::ScopedRecordingGateway gateway;
        Singleton<RouterServices>::Get();
        // Drops whatever calls the creation of RouterServices made, so that the list holds the
        // port search alone.
        gateway.State().calls.clear();
        // An empty string matches no port, so in the "taken" case both mappings succeed and the
        // bind is what fails.
        std::string const refusedPort = c.holdFirstPort ? std::string() : first;
        gateway.State().addResult = [refusedPort](std::string const& port, std::string const& protocol) {
            return port == refusedPort && protocol == "TCP" ? 718 : 0;
        };
        SocketHandle held = kInvalidSocket;
        if (c.holdFirstPort) {
            held = OpenUdpSocket(IP_FAMILY_V4);
            // Held on the same loopback address the search binds, and before the search starts, so
            // the first port is mapped but cannot be bound.
            BindSocket(held, KeyedLinkLocalhost(UdpConnection::kLowestConnectionPort).ToEndpoint());
        }
        UdpConnection connection(c.mode);
        int const port =
            connection.BindPortRange(KeyedLinkLocalhost(0), true, UdpConnection::kLowestConnectionPort,
                                     UdpConnection::kLowestConnectionPort, UdpConnection::kHighestConnectionPort);
        // In each case the first port fails, by refusal or by being held, so the search ends one
        // port higher.
        EXPECT_EQ(port, UdpConnection::kLowestConnectionPort + 1);
        EXPECT_EQ(gateway.State().calls, c.calls);
        if (held != kInvalidSocket)
            CloseSocket(held);
        // Destroyed while this case's gateway still exists; the next round's Get then creates the
        // services anew with its own gateway.
        Singleton<RouterServices>::Destroy();
    }
    // `manager` is local to this test, so the engine must let go of it before it is destroyed.
    m_engine.SetNetwork(false, nullptr);
}

} // namespace
} // namespace GAME
