#include "network/ConnectionManager.h"

#include "network/NetworkConnectionSettings.h"
#include "network/NetworkEntityList.h"
#include "network/SessionPackets.h"
#include "network/StubConnectionManager.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

TEST(ConnectionManagerTest, OnlyErrorsOtherThanTheTransientOnesAreFatal)
{
    struct Case
    {
        std::vector<int> errors;
        bool fatal;
    };
    Case const cases[] = {
        {{}, false},
        {{10035, 10036, 10037, 10047, 10055, 11002}, false},
        {{10054}, true},
        {{10035, 10035, 10040}, true},
        {{0}, true},
        {{10035}, false},
        {{10035, 10054}, true},
    };
    for (Case const& c : cases)
        EXPECT_EQ(ConnectionManager::IsSocketErrorFatal(c.errors), c.fatal) << ::testing::PrintToString(c.errors);
}

TEST(ConnectionManagerTest, ConnectionPortsWalkTheirRangeAndWrap)
{
    struct Case
    {
        int port;
        uint16_t next;
    };
    Case const cases[] = {{-1, 42852}, {42852, 42853}, {42871, 42872}, {42872, 42852}, {65535, 42852}, {0, 42852}};
    for (Case const& c : cases)
        EXPECT_EQ(ConnectionManager::GetNextEphemeralPort(c.port), c.next) << c.port;
}

// A manager that keeps what the base hands to the role's own operations.
class ConnectionManagerProbe final : public ConnectionManager
{
public:
    bool Shutdown() override
    {
        ++shutdowns;
        return ConnectionManager::Shutdown();
    }
    bool SendPacket(NetPacket& packet) override
    {
        if (packet.GetPacketType() == RemoveClientPacket().GetPacketType())
            removedHosts.push_back(static_cast<RemoveClientPacket&>(packet).ClientHostID);
        return true;
    }
    void InitializeControlSocket() override
    {
        ++controlSocketStarts;
        ConnectionManager::InitializeControlSocket();
    }
    bool StartLAN() override
    {
        ++lanStarts;
        return true;
    }
    bool StartInternet() override
    {
        ++internetStarts;
        return true;
    }
    // A host over a recording connection in the link state.
    int AddRecordedHost(int linkState, GAME::Test::RecordingConnection*& connection)
    {
        connection = new GAME::Test::RecordingConnection();
        int const hostId = m_hostTable.AddHost(connection, true, 0);
        m_hostTable.FindHost(hostId)->linkState = linkState;
        return hostId;
    }

    int shutdowns = 0;
    int controlSocketStarts = 0;
    int lanStarts = 0;
    int internetStarts = 0;
    std::vector<uint32_t> removedHosts;
};

TEST(ConnectionManagerTest, SendsToAHostFollowItsLinkState)
{
    GAME::Test::RecordingEngine engine;
    ConnectionManagerProbe manager;
    manager.SetNetworkLogging(true);
    struct Case
    {
        char const* name;
        int linkState;
        bool ordinaryGoes;
        bool connectionGoes;
    };
    Case const cases[] = {
        {"none", HostTable::LINK_NONE, false, false},
        {"connecting", HostTable::LINK_CONNECTING, false, true},
        {"connected", HostTable::LINK_CONNECTED, true, true},
    };
    for (Case const& c : cases) {
        GAME::Test::RecordingConnection* connection = nullptr;
        int const hostId = manager.AddRecordedHost(c.linkState, connection);
        ChatPacket ordinary;
        ClientReadyPacket handshake;
        ASSERT_EQ(ordinary.GetPacketClass(), PACKET_CLASS_ORDINARY);
        ASSERT_EQ(handshake.GetPacketClass(), PACKET_CLASS_CONNECTION);
        engine.ClearMessages();
        EXPECT_EQ(manager.SendPacketToHost(ordinary, hostId), c.ordinaryGoes) << c.name;
        EXPECT_EQ(engine.Logged("^rFiltered Packet of Type: "), !c.ordinaryGoes) << c.name;
        EXPECT_EQ(manager.SendPacketToHost(handshake, hostId), c.connectionGoes) << c.name;
        size_t const sent = connection->TakeDatagrams().size();
        EXPECT_EQ(sent != 0, c.ordinaryGoes || c.connectionGoes) << c.name;
        EXPECT_EQ(manager.IsReceiveOk(hostId, PACKET_CLASS_ORDINARY), c.ordinaryGoes) << c.name;
    }
    // No entry, or a removed one: refused without a word.
    ChatPacket ordinary;
    engine.ClearMessages();
    EXPECT_FALSE(manager.SendPacketToHost(ordinary, 14));
    EXPECT_FALSE(engine.Logged("Packet of Type"));
}

TEST(ConnectionManagerTest, DisconnectingTheServersOwnHostOnlyBroadcastsItsRemoval)
{
    GAME::Test::RecordingEngine engine;
    ConnectionManagerProbe manager;
    GAME::Test::RecordingConnection* own = nullptr;
    GAME::Test::RecordingConnection* remote = nullptr;
    ASSERT_EQ(manager.AddRecordedHost(HostTable::LINK_CONNECTED, own), 0);
    ASSERT_EQ(manager.AddRecordedHost(HostTable::LINK_CONNECTED, remote), 1);
    manager.GetHostTable().FindHost(1)->playerIds = {7, 9};

    manager.DisconnectHost(0, "ban");
    EXPECT_TRUE(own->TakeDatagrams().empty());
    EXPECT_EQ(manager.removedHosts, std::vector<uint32_t>{0});
    EXPECT_TRUE(manager.GetHostTable().FindHost(0)->removed);
    EXPECT_EQ(manager.GetHostTable().FindHost(0)->linkState, HostTable::LINK_NONE);
    EXPECT_FALSE(manager.IsHostConnected(0));

    // Another host hears why, and a ban keeps its ids out.
    manager.DisconnectHost(1, "ban");
    EXPECT_FALSE(remote->TakeDatagrams().empty());
    EXPECT_EQ(manager.removedHosts, (std::vector<uint32_t>{0, 1}));
    EXPECT_TRUE(manager.IsBanned({7, 9}));
    EXPECT_FALSE(manager.IsBanned({7}));
}

TEST(ConnectionManagerTest, ASecondInitializeShutsTheSessionDownFirst)
{
    ConnectionManagerProbe manager;
    manager.Initialize(NETWORK_MODE_LAN);
    EXPECT_EQ(manager.shutdowns, 0);
    EXPECT_EQ(manager.lanStarts, 1);
    EXPECT_EQ(manager.GetNetworkMode(), NETWORK_MODE_LAN);
    manager.Initialize(NETWORK_MODE_INTERNET);
    EXPECT_EQ(manager.shutdowns, 1);
    EXPECT_EQ(manager.internetStarts, 1);
    EXPECT_EQ(manager.controlSocketStarts, 2);
    EXPECT_EQ(manager.GetNextConnectionPort(), ConnectionManager::kFirstConnectionPort);

    // No mode at all starts nothing.
    manager.Initialize(NETWORK_MODE_NONE);
    EXPECT_EQ(manager.shutdowns, 2);
    EXPECT_EQ(manager.controlSocketStarts, 2);
    EXPECT_EQ(manager.lanStarts + manager.internetStarts, 2);
    EXPECT_TRUE(manager.GetControlSockets().empty());
    EXPECT_FALSE(manager.IsInitialized());
}

TEST(ConnectionManagerTest, LoggingAndStatisticsReachEveryConnection)
{
    ConnectionManagerProbe manager;
    GAME::Test::RecordingConnection* first = nullptr;
    GAME::Test::RecordingConnection* second = nullptr;
    manager.AddRecordedHost(HostTable::LINK_CONNECTED, first);
    manager.AddRecordedHost(HostTable::LINK_CONNECTING, second);
    auto server = std::make_unique<GAME::Test::RecordingConnection>();
    GAME::Test::RecordingConnection* serverConnection = server.get();
    manager.SetServerConnection(std::move(server));
    for (bool enabled : {true, false}) {
        manager.SetNetworkStatisticsGathering(enabled);
        manager.SetNetworkLogging(enabled);
        for (GAME::Test::RecordingConnection* connection : {first, second, serverConnection}) {
            EXPECT_EQ(connection->GetStatisticsGathering(), enabled);
            EXPECT_EQ(connection->GetSocket()->GetNetworkLogging(), enabled);
        }
    }
}

TEST(ConnectionManagerTest, TheOfflineHostIdIsOnePastTheHostLimit)
{
    ConnectionManagerProbe manager;
    EXPECT_EQ(manager.GetOfflineHostID(), 5);
    manager.SetMaxHosts(8);
    EXPECT_EQ(manager.GetOfflineHostID(), 9);
}

TEST(ConnectionManagerTest, TheStubHasAnOfflineListAndStaysOffline)
{
    StubConnectionManager stub;
    ASSERT_NE(stub.GetNetworkEntityList(), nullptr);
    EXPECT_EQ(stub.GetNetworkEntityList()->GetLocalOperationTimeout(), 1000);
    EXPECT_TRUE(stub.IsNetworkEnabled());
    stub.Initialize(NETWORK_MODE_LAN);
    EXPECT_EQ(stub.GetNetworkMode(), NETWORK_MODE_NONE);
    ChatPacket packet;
    EXPECT_FALSE(stub.SendPacketToServer(packet));
    EXPECT_FALSE(stub.SendPacket(packet));
}

// The connection settings' local address while it lives.
class ConnectionManagerForcedAddress
{
public:
    explicit ConnectionManagerForcedAddress(char const* text)
    {
        NetworkConnectionSettings settings = GetNetworkConnectionSettings();
        settings.localAddress = text;
        m_settings = std::make_unique<GAME::Test::ScopedConnectionSettings>(settings);
    }

private:
    std::unique_ptr<GAME::Test::ScopedConnectionSettings> m_settings;
};

TEST(ConnectionManagerTest, AdaptersLeaveOutLoopbackAndTheSettingForcesTheLocalAddress)
{
    int recommended = -2;
    std::vector<NetworkAdapter> const adapters = ConnectionManager::GetNetworkAdapters(recommended);
    EXPECT_EQ(recommended, adapters.empty() ? -1 : 0);
    for (NetworkAdapter const& adapter : adapters) {
        std::string const text = adapter.address.ToString();
        EXPECT_NE(text.rfind("127.", 0), 0u) << text;
        EXPECT_NE(text.rfind("169.254.", 0), 0u) << text;
        EXPECT_FALSE(adapter.adapterName.empty());
    }
    {
        ConnectionManagerForcedAddress forced("127.0.0.1");
        ConnectionManagerProbe manager;
        EXPECT_EQ(manager.GetLocalAddress().ToString(), "127.0.0.1");
    }
    // Text that is no address is not taken.
    ConnectionManagerForcedAddress forced("not an address");
    IPVNetworkAddress address(IPv4Address{0x0100007fu}, 0);
    ConnectionManager::GetRecommendedNetworkAdapterAddress(address);
    if (adapters.empty())
        EXPECT_EQ(address.ToString(), "127.0.0.1");
    else
        EXPECT_EQ(address, adapters[0].address);
}

TEST(ConnectionManagerTest, TwoThreadsListingAdaptersGetListsOfTheirOwn)
{
    int recommended = -1;
    size_t const expected = ConnectionManager::GetNetworkAdapters(recommended).size();
    std::atomic<int> mismatches{0};
    auto const list = [&] {
        for (int i = 0; i < 100; ++i) {
            int index = -1;
            if (ConnectionManager::GetNetworkAdapters(index).size() != expected || index != recommended)
                ++mismatches;
        }
    };
    std::thread other(list);
    list();
    other.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
} // namespace GAME
