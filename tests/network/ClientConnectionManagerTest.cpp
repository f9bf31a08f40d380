#include "network/ClientConnectionManager.h"
#include "network/ServerConnectionManager.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/TestClock.h"
#include "network/NetworkConnection.h"
#include "network/NetworkConnectionSettings.h"
#include "network/SessionPackets.h"
#include "platform/IpSockets.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace GAME {
namespace {

// A LAN server and a client joining it on 127.0.0.1, their frames run a step
// of the test clock at a time. The client's link can be made to lose what it
// sends.
class ClientConnectionManagerTest : public ::testing::Test
{
protected:
    static constexpr int kStep = 20;
    // Losses of the link's first datagrams only.
    static GAME::Test::LossProfile LoseFirst(int datagrams) { return {0, 0, 0, datagrams}; }

    ClientConnectionManagerTest()
    {
        m_engine.SetNetPacketCreator(&m_creator);
        m_clock.SetMachineTime(GAME::Test::kJoinStartTime);
        UpdateTime();
        StartPair();
    }
    // A new server and client, the old ones gone (with their ports).
    void StartPair()
    {
        client.reset();
        server.reset();
        m_engine.ClearMessages();
        server = std::make_unique<ServerConnectionManager>();
        client = std::make_unique<ClientConnectionManager>();
        server->SetSessionDescriptionSource(GAME::Test::AdmittingLanGame);
        client->SetSessionDescriptionSource(GAME::Test::AdmittingLanGame);
        server->Initialize(NETWORK_MODE_LAN);
        client->Initialize(NETWORK_MODE_LAN);
    }
    ~ClientConnectionManagerTest() override
    {
        client.reset();
        server.reset();
        m_engine.SetNetPacketCreator(nullptr);
    }

    // Frames of both sides, the clock a step further each, until `done`
    // holds (within a bounded number); datagrams on 127.0.0.1 arrive at once
    // or nearly.
    bool RunUntil(std::function<bool()> const& done, int frames = 3000)
    {
        for (int frame = 0; frame < frames; ++frame) {
            Step();
            if (done())
                return true;
            std::this_thread::yield();
        }
        return false;
    }
    void Step()
    {
        m_clock.AdvanceMilliseconds(kStep);
        UpdateTime();
        if (server != nullptr)
            server->Update(kStep);
        client->Update(kStep);
    }
    HostTable::HostEntry const* JoinedHost() const { return server->GetHostTable().FindActiveHost(1); }
    // Whether the server's end of the join is pointed at the client's link.
    bool ServerFoundTheLink(IPVNetworkAddress const& link) const
    {
        HostTable::HostEntry const* host = JoinedHost();
        if (host == nullptr || host->connection == nullptr)
            return false;
        NetworkAddress& remote = host->connection->GetRemoteAddress();
        return remote.GetNetworkIT() == NETWORK_IT_UDP && static_cast<IPVNetworkAddress&>(remote) == link;
    }
    // Starts joining the server; the client's link loses as `loss` says.
    void StartJoin(GAME::Test::LossProfile const& loss)
    {
        ASSERT_TRUE(client->ConnectToLANServer(
            IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(42805)), L""));
        GAME::Test::MakeLossy(*client->GetServerConnection(), 7, loss);
    }
    // A whole join: acknowledged, verified and ready.
    void Join(GAME::Test::LossProfile const& loss)
    {
        StartJoin(loss);
        ASSERT_TRUE(RunUntil([&] { return client->IsConnectedToServer(); }));
        IPVNetworkAddress const link =
            IPVNetworkAddress::FromNetworkAddress(client->GetServerConnection()->GetLocalAddress());
        ASSERT_TRUE(RunUntil([&] { return ServerFoundTheLink(link); }));
        ClientReadyPacket ready;
        ASSERT_TRUE(client->SendPacketToServer(ready));
        ASSERT_TRUE(
            RunUntil([&] { return JoinedHost() != nullptr && JoinedHost()->linkState == HostTable::LINK_CONNECTED; }));
    }
    size_t Released(char const* fragment) const { return m_engine.CountLoggedIn(gLogRelease, fragment); }

    GAME::Test::ScopedConnectionSettings m_settings{GAME::Test::LoopbackLanSettings()};
    TestClock m_clock;
    GAME::Test::RecordingEngine m_engine;
    GAME::Test::AllFieldsPacketCreator m_creator;
    std::unique_ptr<ServerConnectionManager> server;
    std::unique_ptr<ClientConnectionManager> client;
};

// A client's tag is the machine time it is made at; whatever the clock reads
// then, the server admits and verifies it under a tag of its own.
TEST_F(ClientConnectionManagerTest, AClientJoinsWhateverTheClockReadsWhenItIsMade)
{
    struct Case
    {
        char const* name;
        uint32_t startTime;
        uint32_t tag;
    };
    Case const cases[] = {
        {"the clock's first millisecond", 0, 1},
        {"one millisecond in", 1, 1},
        {"the last millisecond before the wrap", UINT32_MAX, UINT32_MAX},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_clock.SetMachineTime(static_cast<int>(c.startTime));
        UpdateTime();
        StartPair();
        Join(LoseFirst(0));
        if (HasFatalFailure())
            return;
        HostTable::HostEntry const* host = JoinedHost();
        ASSERT_NE(host, nullptr);
        EXPECT_TRUE(host->verified);
        EXPECT_EQ(host->clientTag, c.tag);
        EXPECT_EQ(Released("Final connection to host"), 1u);
    }
}

TEST_F(ClientConnectionManagerTest, ALostVerifyGoesAgainUntilTheServerTakesIt)
{
    // The link's first datagram holds the verify.
    Join(LoseFirst(1));
    EXPECT_EQ(Released("Sending ConnectionVerifyPacket to server."), 1u);
    // Its copies reach a server that took one already: nothing more changes.
    for (int frame = 0; frame < 200; ++frame)
        Step();
    EXPECT_EQ(Released("Final connection to host"), 1u);
    ASSERT_NE(JoinedHost(), nullptr);
    EXPECT_EQ(JoinedHost()->linkState, HostTable::LINK_CONNECTED);
    EXPECT_EQ(server->GetHostTable().FindActiveHost(2), nullptr);
    EXPECT_TRUE(client->IsConnectedToServer());
}

TEST_F(ClientConnectionManagerTest, TheGoodbyeReachesTheServerWhateverTheLinkLostBeforeIt)
{
    struct Case
    {
        char const* name;
        // Lost: a packet sent just before the goodbye, or the goodbye's own
        // datagram.
        bool losePacketBefore;
        bool loseGoodbye;
    };
    Case const cases[] = {
        {"nothing lost", false, false},
        {"a packet before the goodbye lost", true, false},
        {"the goodbye lost", false, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        StartPair();
        Join(LoseFirst(0));
        if (HasFatalFailure())
            return;
        GAME::Test::MakeLossy(*client->GetServerConnection(), 11,
                              LoseFirst(c.losePacketBefore || c.loseGoodbye ? 1 : 0));
        if (c.losePacketBefore) {
            ChatPacket line;
            line.Message = L"last words";
            ASSERT_TRUE(client->SendPacketToServer(line));
            Step();
        }
        client->DisconnectFromServer();
        EXPECT_FALSE(client->IsConnectedToServer());
        EXPECT_TRUE(RunUntil([&] { return Released("(Disconnect requested by client)") != 0; }, 200));
        EXPECT_EQ(JoinedHost(), nullptr);
        EXPECT_EQ(Released("Lost Connection to Host"), 0u);
        // Nothing else is lost here: the server's acknowledgement arrives
        // and the link closes.
        EXPECT_TRUE(RunUntil([&] { return !client->IsLeavingServer(); }, 200));
        EXPECT_EQ(Released("The server acknowledged the disconnect."), 1u);
    }
}

TEST_F(ClientConnectionManagerTest, AGoodbyeNobodyAcknowledgesHoldsTheLinkOpenForTheWaitOnly)
{
    Join(LoseFirst(0));
    // The server is gone: nothing will acknowledge the goodbye.
    server.reset();
    NetworkConnection const* link = client->GetServerConnection();
    uint64_t const resentBefore = link->GetResentPacketCount();
    client->DisconnectFromServer();
    EXPECT_TRUE(client->IsLeavingServer());
    // The session is left at once; the link waits aside.
    EXPECT_FALSE(client->IsConnectedToServer());
    EXPECT_EQ(client->GetServerConnection(), nullptr);
    for (int waited = kStep; waited < ClientConnectionManager::kGoodbyeWait; waited += kStep) {
        Step();
        ASSERT_TRUE(client->IsLeavingServer()) << waited;
    }
    // Asked again meanwhile, the goodbye among what went again.
    EXPECT_GT(link->GetResentPacketCount(), resentBefore);
    Step();
    EXPECT_FALSE(client->IsLeavingServer());
    EXPECT_EQ(Released("The server did not acknowledge the disconnect; closing the connection."), 1u);
    EXPECT_EQ(Released("The server acknowledged the disconnect."), 0u);
}

} // namespace
} // namespace GAME
