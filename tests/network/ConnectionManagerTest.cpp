#include "network/ConnectionManager.h"

#include "engine/Options.h"
#include "network/NetworkConnectionSettings.h"
#include "network/NetworkEntityList.h"
#include "network/RouterServices.h"
#include "network/SessionPackets.h"
#include "network/StubConnectionManager.h"
#include "network/UdpSocket.h"
#include "platform/IpSockets.h"
#include "platform/SteamStandIn.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RecordingGateway.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

// The manager gathers socket errors in a list, and one error outside the transient set is enough
// to make the list fatal. So {10035, 10054} is fatal although 10035 alone is not, an empty list is
// not fatal, and an error code of 0 counts as fatal because it is not in the set.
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

// The range runs from 42852 to 42872, both ends included, which makes 21 ports. 42871 still steps
// to 42872, and 42872 wraps to 42852. A value outside the range, such as -1, 0 or 65535, also
// gives 42852 and not its own successor.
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
    // Counts the call and still runs the base shutdown, so a test sees the real teardown as well
    // as how often it was asked for.
    bool Shutdown() override
    {
        ++shutdowns;
        return ConnectionManager::Shutdown();
    }
    // Nothing is sent from here. The host id of a removal packet is kept, and the answer is true
    // so that the base carries on as if the broadcast had gone out.
    bool SendPacket(NetPacket& packet) override
    {
        if (packet.GetPacketType() == RemoveClientPacket().GetPacketType())
            removedHosts.push_back(static_cast<RemoveClientPacket&>(packet).ClientHostID);
        return true;
    }
    // The base still does its work here, unlike in the two start functions below, which only count
    // and report success.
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
        // The host table is given the raw pointer and the tests do not delete it. The caller gets
        // the same pointer back to look at what was sent, so it must not be used once the host may
        // have been removed.
        connection = new GAME::Test::RecordingConnection();
        // A new manager hands out ids from 0 upwards. The first host added therefore has id 0,
        // which the manager treats as the server's own player.
        int const hostId = m_hostTable.AddHost(connection, true, 0);
        // The state is written straight into the entry, so a test can start from any link state
        // without playing through a handshake.
        m_hostTable.FindHost(hostId)->linkState = linkState;
        return hostId;
    }

    using ConnectionManager::ReceiveControlPacket;
    using ConnectionManager::ResetServerConnection;
    using ConnectionManager::SendControlPacket;
    using ConnectionManager::SubtractPacketCounts;
    using ConnectionManager::UpdateFrameStats;
    // Control sockets of the probe, when a test wants them.
    std::vector<std::unique_ptr<Socket>>& ControlSockets() { return m_controlSockets; }

    // Counted since the probe was made; nothing resets these between two sessions, so tests
    // compare running totals.
    int shutdowns = 0;
    int controlSocketStarts = 0;
    int lanStarts = 0;
    int internetStarts = 0;
    // Host ids in the order in which their removals were broadcast.
    std::vector<uint32_t> removedHosts;
};

// Two gates are checked together. A connecting host may receive connection class packets but not
// ordinary ones, a connected host receives both, and a host without a link receives neither.
// Receiving ordinary packets follows the same rule as sending them.
TEST(ConnectionManagerTest, SendsToAHostFollowItsLinkState)
{
    GAME::Test::RecordingEngine engine;
    ConnectionManagerProbe manager;
    manager.SetNetworkLogging(true);
    struct Case
    {
        char const* name;
        int linkState;
        // Whether an ordinary packet passes; the same value is expected of IsReceiveOk for that
        // class.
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
        // The table below means something only while these two packets belong to different
        // classes, so that is asserted before the sends.
        ASSERT_EQ(ordinary.GetPacketClass(), PACKET_CLASS_ORDINARY);
        ASSERT_EQ(handshake.GetPacketClass(), PACKET_CLASS_CONNECTION);
        // Each round adds another host to the same manager and engine. Without clearing, the
        // filter message of an earlier round would still be found in this one.
        engine.ClearMessages();
        EXPECT_EQ(manager.SendPacketToHost(ordinary, hostId), c.ordinaryGoes) << c.name;
        EXPECT_EQ(engine.Logged("^rFiltered Packet of Type: "), !c.ordinaryGoes) << c.name;
        EXPECT_EQ(manager.SendPacketToHost(handshake, hostId), c.connectionGoes) << c.name;
        // Both sends are counted together: for the connecting host the ordinary packet is held
        // back, and the handshake alone must account for the datagrams.
        size_t const sent = connection->TakeDatagrams().size();
        EXPECT_EQ(sent != 0, c.ordinaryGoes || c.connectionGoes) << c.name;
        EXPECT_EQ(manager.IsReceiveOk(hostId, PACKET_CLASS_ORDINARY), c.ordinaryGoes) << c.name;
    }
    // No entry, or a removed one: refused without a word.
    ChatPacket ordinary;
    engine.ClearMessages();
    // Three hosts have been added by now, so id 14 has no entry. The refusal must not leave the
    // filter message, which is kept for hosts that exist but are in the wrong state.
    EXPECT_FALSE(manager.SendPacketToHost(ordinary, 14));
    EXPECT_FALSE(engine.Logged("Packet of Type"));
}

TEST(ConnectionManagerTest, DisconnectingTheServersOwnHostOnlyBroadcastsItsRemoval)
{
    GAME::Test::RecordingEngine engine;
    ConnectionManagerProbe manager;
    GAME::Test::RecordingConnection* own = nullptr;
    GAME::Test::RecordingConnection* remote = nullptr;
    // The order matters: the first host must get id 0, because that id selects the server's own
    // host in DisconnectHost.
    ASSERT_EQ(manager.AddRecordedHost(HostTable::LINK_CONNECTED, own), 0);
    ASSERT_EQ(manager.AddRecordedHost(HostTable::LINK_CONNECTED, remote), 1);
    // The ids must be in the entry before the disconnect, since the ban is made from them.
    manager.GetHostTable().FindHost(1)->playerIds = {7, 9};

    manager.DisconnectHost(0, "ban");
    EXPECT_TRUE(own->TakeDatagrams().empty());
    EXPECT_EQ(manager.removedHosts, std::vector<uint32_t>{0});
    // The entry stays in the table after the disconnect and is marked removed, so FindHost still
    // returns it here.
    EXPECT_TRUE(manager.GetHostTable().FindHost(0)->removed);
    EXPECT_EQ(manager.GetHostTable().FindHost(0)->linkState, HostTable::LINK_NONE);
    EXPECT_FALSE(manager.IsHostConnected(0));

    // Another host hears why, and a ban keeps its ids out.
    manager.DisconnectHost(1, "ban");
    EXPECT_FALSE(remote->TakeDatagrams().empty());
    EXPECT_EQ(manager.removedHosts, (std::vector<uint32_t>{0, 1}));
    // A ban is matched on the list of ids as a whole: {7, 9} is banned, while {7}, one id out of
    // that list, is not.
    EXPECT_TRUE(manager.IsBanned({7, 9}));
    EXPECT_FALSE(manager.IsBanned({7}));
}

TEST(ConnectionManagerTest, ASecondInitializeShutsTheSessionDownFirst)
{
    ConnectionManagerProbe manager;
    manager.Initialize(NETWORK_MODE_LAN);
    // The first Initialize has no session to end, so the shutdown count stays at 0 and rises by
    // one with each later call.
    EXPECT_EQ(manager.shutdowns, 0);
    EXPECT_EQ(manager.lanStarts, 1);
    EXPECT_EQ(manager.GetNetworkMode(), NETWORK_MODE_LAN);
    manager.Initialize(NETWORK_MODE_INTERNET);
    EXPECT_EQ(manager.shutdowns, 1);
    EXPECT_EQ(manager.internetStarts, 1);
    EXPECT_EQ(manager.controlSocketStarts, 2);
    // The new session starts its connection ports from the beginning of the range again.
    EXPECT_EQ(manager.GetNextConnectionPort(), ConnectionManager::kFirstConnectionPort);

    // No mode at all starts nothing.
    manager.Initialize(NETWORK_MODE_NONE);
    // Asking for no mode still ends the running session, which makes two shutdowns. The start
    // counters keep their earlier values: two control socket starts, and one LAN plus one Internet
    // start.
    EXPECT_EQ(manager.shutdowns, 2);
    EXPECT_EQ(manager.controlSocketStarts, 2);
    EXPECT_EQ(manager.lanStarts + manager.internetStarts, 2);
    EXPECT_TRUE(manager.GetControlSockets().empty());
    EXPECT_FALSE(manager.IsInitialized());
}

// Both switches must reach the hosts in the table, whatever their link state, and also the server
// connection, which is held apart from the table.
TEST(ConnectionManagerTest, LoggingAndStatisticsReachEveryConnection)
{
    ConnectionManagerProbe manager;
    GAME::Test::RecordingConnection* first = nullptr;
    GAME::Test::RecordingConnection* second = nullptr;
    manager.AddRecordedHost(HostTable::LINK_CONNECTED, first);
    manager.AddRecordedHost(HostTable::LINK_CONNECTING, second);
    auto server = std::make_unique<GAME::Test::RecordingConnection>();
    // Taken before the move below, because the unique_ptr is empty afterwards.
    GAME::Test::RecordingConnection* serverConnection = server.get();
    manager.SetServerConnection(std::move(server));
    // On comes before off, so a switch that does nothing fails in one of the two rounds whatever
    // the connections start with.
    for (bool enabled : {true, false}) {
        manager.SetNetworkStatisticsGathering(enabled);
        manager.SetNetworkLogging(enabled);
        for (GAME::Test::RecordingConnection* connection : {first, second, serverConnection}) {
            EXPECT_EQ(connection->GetStatisticsGathering(), enabled);
            EXPECT_EQ(connection->GetSocket()->GetNetworkLogging(), enabled);
        }
    }
}

// With the default limit the offline id is 5, and with 8 hosts it is 9. The id is worked out from
// the current limit, so it moves when the limit is changed.
TEST(ConnectionManagerTest, TheOfflineHostIdIsOnePastTheHostLimit)
{
    ConnectionManagerProbe manager;
    EXPECT_EQ(manager.GetOfflineHostID(), 5);
    manager.SetMaxHosts(8);
    EXPECT_EQ(manager.GetOfflineHostID(), 9);
}

// Initialize does not bring the stub online: the mode stays at none after asking for LAN, and both
// sends answer false. Its entity list is there from construction, so a caller can use it without a
// session.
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
        // Starts from the settings in force and changes just the address, so the other settings
        // keep their values.
        NetworkConnectionSettings settings = GetNetworkConnectionSettings();
        settings.localAddress = text;
        m_settings = std::make_unique<GAME::Test::ScopedConnectionSettings>(settings);
    }

private:
    // Held by pointer because the scoped object takes finished settings, which the constructor
    // body has to put together first.
    std::unique_ptr<GAME::Test::ScopedConnectionSettings> m_settings;
};

TEST(ConnectionManagerTest, AdaptersLeaveOutLoopbackAndTheSettingForcesTheLocalAddress)
{
    // Neither of the two possible answers, -1 for no adapter and 0 for the first one, so the check
    // also proves that the call wrote its result.
    int recommended = -2;
    std::vector<NetworkAdapter> const adapters = ConnectionManager::GetNetworkAdapters(recommended);
    EXPECT_EQ(recommended, adapters.empty() ? -1 : 0);
    for (NetworkAdapter const& adapter : adapters) {
        std::string const text = adapter.address.ToString();
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means that the text begins with this prefix.
        EXPECT_NE(text.rfind("127.", 0), 0u) << text;
        EXPECT_NE(text.rfind("169.254.", 0), 0u) << text;
        EXPECT_FALSE(adapter.adapterName.empty());
    }
    {
        // The inner block ends the first forced address before the second one is set further down.
        ConnectionManagerForcedAddress forced("127.0.0.1");
        ConnectionManagerProbe manager;
        EXPECT_EQ(manager.GetLocalAddress().ToString(), "127.0.0.1");
    }
    // Text that is no address is not taken.
    ConnectionManagerForcedAddress forced("not an address");
    // The value is in network byte order: on a little-endian machine 0x0100007f lies in memory as
    // 7f 00 00 01, which is 127.0.0.1. With no adapter to recommend, the address must still read
    // like this after the call.
    IPVNetworkAddress address(IPv4Address{0x0100007fu}, 0);
    ConnectionManager::GetRecommendedNetworkAdapterAddress(address);
    if (adapters.empty())
        EXPECT_EQ(address.ToString(), "127.0.0.1");
    else
        EXPECT_EQ(address, adapters[0].address);
}

// Two threads list the adapters at the same time, and each result must agree with a list taken
// beforehand. This relies on the machine's adapters staying the same while the test runs.
TEST(ConnectionManagerTest, TwoThreadsListingAdaptersGetListsOfTheirOwn)
{
    int recommended = -1;
    size_t const expected = ConnectionManager::GetNetworkAdapters(recommended).size();
    // Both threads count here, hence the atomic. The result is checked on the main thread once the
    // other one has been joined.
    std::atomic<int> mismatches{0};
    auto const list = [&] {
        for (int i = 0; i < 100; ++i) {
            // A fresh index for each call, so the threads share nothing that they write except the
            // counter.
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

TEST(ConnectionManagerTest, FrameStatisticsAreTheLinksGrowthSinceTheLastFrame)
{
    GAME::Test::RecordingEngine engine;
    ConnectionManagerProbe manager;
    GAME::Test::RecordingConnection* own = nullptr;
    GAME::Test::RecordingConnection* client = nullptr;
    // Added first to take id 0, the server's own player, whose traffic is left out of the frame
    // statistics.
    manager.AddRecordedHost(HostTable::LINK_CONNECTED, own);
    int const clientHost = manager.AddRecordedHost(HostTable::LINK_CONNECTED, client);
    // Switched on after both hosts are in the table, so that it reaches their connections, and
    // before the first send, so that no packet goes uncounted.
    manager.SetNetworkStatisticsGathering(true);
    auto send = [](NetworkConnection* connection, int chats) {
        for (int i = 0; i < chats; ++i) {
            ChatPacket chat;
            connection->Send(chat);
        }
    };
    // The server's own player does not count.
    send(own, 4);
    send(client, 3);
    manager.UpdateFrameStats(true);
    // Seven chats were sent in all: the four to the server's own host are left out and the
    // client's three remain.
    EXPECT_EQ(manager.GetNetworkFrameStats().packetsTransmitted, 3u);
    PACKET_TYPE const chatType = ChatPacket().GetPacketType();
    EXPECT_EQ(manager.GetNetworkFrameStats().transmittedByType.at(chatType).count, 3u);
    send(client, 2);
    manager.UpdateFrameStats(true);
    // The client's link has now sent 5 packets and had sent 3 at the last update, so this frame
    // shows 5 - 3 = 2, and the total shows 5.
    EXPECT_EQ(manager.GetNetworkFrameStats().packetsTransmitted, 2u);
    EXPECT_EQ(manager.GetNetworkFrameStats().transmittedByType.at(chatType).count, 2u);
    EXPECT_EQ(manager.GetNetworkTotalFrameStats().packetsTransmitted, 5u);
    EXPECT_GT(manager.GetNetworkFrameStats().bytesTransmitted, 0u);
    // A host that goes takes its counts along: the frame saw nothing, not a
    // count that wrapped around.
    manager.GetHostTable().RemoveHost(clientHost);
    manager.UpdateFrameStats(true);
    EXPECT_EQ(manager.GetNetworkFrameStats().packetsTransmitted, 0u);
    EXPECT_EQ(manager.GetNetworkFrameStats().bytesTransmitted, 0u);
    EXPECT_TRUE(manager.GetNetworkFrameStats().transmittedByType.empty());
    // The total is the sum over the links that are still there, so it falls back to 0 with the
    // client and does not remember the 5 packets.
    EXPECT_EQ(manager.GetNetworkTotalFrameStats().packetsTransmitted, 0u);
}

// Counts are subtracted for each type found in the newer table. Types known only to the older one
// are dropped, and types that are new come through whole.
TEST(ConnectionManagerTest, PacketCountsSubtractTypeByType)
{
    NetPacketCounts newer;
    // The fields are name, count, average, minimum, maximum and total.
    newer[PACKET_TYPE(7)] = {"Heartbeat", 10, 30, 20, 40, 300};
    newer[PACKET_TYPE(19)] = {"Chat", 2, 50, 50, 50, 100};
    NetPacketCounts older;
    // Name, average, minimum and maximum hold values that would stand out in the result, because
    // only count and total may be taken from the older entry.
    older[PACKET_TYPE(7)] = {"old name", 4, 99, 1, 99, 120};
    older[PACKET_TYPE(8)] = {"gone", 1, 1, 1, 1, 1};
    NetPacketCounts result;
    result[PACKET_TYPE(99)] = {};
    ConnectionManagerProbe::SubtractPacketCounts(newer, older, result);
    // Types 7 and 19 are left. Type 8 is only in the older table, and type 99, which was in the
    // result beforehand, must have been cleared.
    ASSERT_EQ(result.size(), 2u);
    NetPacketCounterEntry const& heartbeat = result.at(PACKET_TYPE(7));
    EXPECT_EQ(heartbeat.name, "Heartbeat");
    // 10 - 4 = 6 packets and 300 - 120 = 180 in total, which gives an average of 180 / 6 = 30.
    // Minimum and maximum cannot be subtracted and stay those of the newer entry.
    EXPECT_EQ(heartbeat.count, 6u);
    EXPECT_EQ(heartbeat.total, 180u);
    EXPECT_EQ(heartbeat.average, 30u);
    EXPECT_EQ(heartbeat.minimum, 20u);
    EXPECT_EQ(heartbeat.maximum, 40u);
    EXPECT_EQ(result.at(PACKET_TYPE(19)).count, 2u);
}

TEST(ConnectionManagerTest, PingsComeFromTheLinks)
{
    ConnectionManagerProbe manager;
    GAME::Test::RecordingConnection* client = nullptr;
    int const host = manager.AddRecordedHost(HostTable::LINK_CONNECTED, client);
    // With room for one sample, the ping is exactly the value added next.
    client->SetMaxPingSamples(1);
    client->AddPingSample(42);
    EXPECT_EQ(manager.GetPingForHost(host), 42);
    // An id without an entry gives 0, and so does a host marked removed below, even though its
    // connection still holds the sample of 42.
    EXPECT_EQ(manager.GetPingForHost(host + 1), 0);
    manager.GetHostTable().FindHost(host)->removed = true;
    EXPECT_EQ(manager.GetPingForHost(host), 0);

    auto server = std::make_unique<GAME::Test::RecordingConnection>();
    server->SetMaxPingSamples(1);
    server->AddPingSample(17);
    manager.SetServerConnection(std::move(server));
    // The connection has a sample of 17, yet the answer is 0 until a session has been initialized.
    EXPECT_EQ(manager.GetPing(), 0);
    manager.Initialize(NETWORK_MODE_LAN);
    // The session starts with a stand-in server connection until the role
    // makes its own.
    ASSERT_NE(manager.GetServerConnection(), nullptr);
    EXPECT_EQ(manager.GetServerConnection()->GetInfrastructureType(), NETWORK_IT_STEAM);
    // Set again inside the running session, where the same sample of 17 now does count.
    server = std::make_unique<GAME::Test::RecordingConnection>();
    server->SetMaxPingSamples(1);
    server->AddPingSample(17);
    manager.SetServerConnection(std::move(server));
    EXPECT_EQ(manager.GetPing(), 17);
}

// The call replaces the server connection and returns the new one without giving up ownership. For
// a type it cannot make it returns null, and the old connection is gone as well: the two reserved
// types come last, when a connection from the case before was still in place.
TEST(ConnectionManagerTest, TheServerConnectionIsRemadeForItsInfrastructure)
{
    ConnectionManagerProbe manager;
    struct Case
    {
        NetworkInfrastructureType type;
        bool made;
    };
    Case const cases[] = {{NETWORK_IT_LOOPBACK, true},
                          {NETWORK_IT_UDP, true},
                          {NETWORK_IT_STEAM, true},
                          {NETWORK_IT_RESERVED4, false},
                          {NETWORK_IT_RESERVED8, false}};
    for (Case const& c : cases) {
        NetworkConnection* made = manager.ResetServerConnection(c.type);
        EXPECT_EQ(made, manager.GetServerConnection()) << c.type;
        EXPECT_EQ(made != nullptr, c.made) << c.type;
        if (made != nullptr) {
            EXPECT_EQ(made->GetInfrastructureType(), c.type);
        }
    }
}

TEST(ConnectionManagerTest, ControlPacketsGoOutAtOnceAndComeBackWithTheirSocket)
{
    GAME::Test::RecordingEngine engine;
    GAME::Test::AllFieldsPacketCreator creator;
    // Received bytes are turned into packets through the engine's creator, so it has to be set
    // before anything is received.
    engine.SetNetPacketCreator(&creator);
    ConnectionManagerProbe manager;
    for (int i = 0; i < 2; ++i) {
        auto socket = std::make_unique<UdpSocket>(1, 65507);
        // Port 0 lets the system pick a free port. The real one is read back with GetLocalAddress,
        // so parallel runs do not collide.
        ASSERT_TRUE(socket->Bind(IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", 0)));
        manager.ControlSockets().push_back(std::move(socket));
    }
    Socket& first = *manager.ControlSockets()[0];
    Socket& second = *manager.ControlSockets()[1];
    ClientReadyPacket ready;
    ASSERT_TRUE(manager.SendControlPacket(first, second.GetLocalAddress(), ready));
    // Nothing waits in the queue: the datagram left with the call.
    EXPECT_EQ(first.GetQueuedBytes(), 0u);
    // Set by each receive to the socket that the packet came in on, so that a reply can leave
    // through the same one.
    Socket* from = nullptr;
    std::unique_ptr<NetPacket> received;
    auto const receive = [&] {
        received = manager.ReceiveControlPacket(from);
        return received != nullptr;
    };
    // A datagram takes a moment to arrive even on loopback, so the receive is repeated until it
    // gives a packet or the time runs out.
    ASSERT_TRUE(GAME::Test::WaitUntil(receive));
    EXPECT_EQ(from, &second);
    EXPECT_EQ(received->GetPacketType(), ready.GetPacketType());
    // With nothing left to read, the socket pointer is reset to null too and does not keep the
    // previous sender's socket.
    EXPECT_EQ(manager.ReceiveControlPacket(from), nullptr);
    EXPECT_EQ(from, nullptr);
    // The first UDP control socket sends to an IP address.
    ASSERT_TRUE(manager.SendControlPackets(second.GetLocalAddress(), ready));
    ASSERT_TRUE(GAME::Test::WaitUntil(receive));
    EXPECT_EQ(from, &second);
    // No Steam control socket for a Steam address.
    EXPECT_FALSE(manager.SendControlPackets(SteamNetworkAddress(), ready));

    // A closed socket sends nothing, and says so.
    first.Disconnect();
    EXPECT_FALSE(manager.SendControlPacket(first, second.GetLocalAddress(), ready));
    // The creator is declared after the engine and is destroyed before it, so the engine must let
    // go of the pointer here.
    engine.SetNetPacketCreator(nullptr);
}

// The router services and Steam as Initialize reports them.
TEST(ConnectionManagerTest, CheckPublicIPComparesTheRoutersViewWithSteamsGameServer)
{
    struct Case
    {
        char const* name;
        bool logsOn;
        uint32_t steamIP;
        PublicIPCheckState check;
    };
    // The recording router's public address is 203.0.113.5.
    Case const cases[] = {
        {"not logged on", false, 0xcb007105u, PUBLIC_IP_STEAM_NOT_LOGGED_ON},
        {"the same address", true, 0xcb007105u, PUBLIC_IP_MATCH},
        {"another address", true, 0xc6336407u, PUBLIC_IP_MISMATCH},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Router services an earlier test made would not talk to this
        // gateway.
        Singleton<RouterServices>::Destroy();
        GAME::Test::ScopedRecordingGateway gateway;
        GAME::Test::RecordingEngine engine;
        engine.GetOptions()->SetBool(Options::UPnPEnable, true);
        ConnectionManagerProbe manager;
        engine.SetNetwork(false, &manager);
        SteamStandInSettings steam;
        steam.gameServerLogsOn = c.logsOn;
        steam.gameServerPublicIP = c.steamIP;
        SteamStandIn::TurnOn(steam);
        ASSERT_TRUE(SteamAPI_Init());
        manager.Initialize(NETWORK_MODE_LAN);
        ASSERT_TRUE(SteamGameServer_Init(0, 8766, 42805, 27016, 2, "1.0.0.0"));
        // The game server's public address is compared only once it is logged on. The first case
        // has the matching address but no logon, and must report the missing logon instead of a
        // match.
        SteamGameServer()->LogOnAnonymous();
        IPVNetworkAddress router;
        IPVNetworkAddress steamView;
        EXPECT_EQ(manager.CheckPublicIP(router, steamView), c.check);
        if (c.logsOn) {
            EXPECT_EQ(router.ToString(), "203.0.113.5");
            // The case holds the address in host order while IPVNetworkAddress takes network
            // order, hence the conversion.
            EXPECT_EQ(steamView.ToString(), IPVNetworkAddress(HostToNetwork32(c.steamIP), 0).ToString());
        }
        manager.Shutdown();
        SteamGameServer_Shutdown();
        SteamAPI_Shutdown();
        SteamStandIn::TurnOff();
        // The manager is a local of this round and is destroyed before the engine, so the engine
        // must not keep pointing at it.
        engine.SetNetwork(false, nullptr);
    }
}

TEST(ConnectionManagerTest, InitializeReportsTheRouterAndTheSteamUser)
{
    struct Case
    {
        char const* name;
        bool upnp;
        bool steam;
        char const* available;
        char const* enabled;
        char const* publicIP;
        PublicIPCheckState check;
    };
    Case const cases[] = {
        {"nothing", false, false, "UPnP services not available.", "UPnP services not enabled.", "", PUBLIC_IP_NO_UPNP},
        {"router and Steam", true, true, "UPnP services available.", "UPnP services enabled.", "203.0.113.5",
         PUBLIC_IP_STEAM_NOT_LOGGED_ON},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        GAME::Test::ScopedRecordingGateway gateway;
        GAME::Test::RecordingEngine engine;
        engine.GetOptions()->SetBool(Options::UPnPEnable, c.upnp);
        ConnectionManagerProbe manager;
        engine.SetNetwork(false, &manager);
        if (c.steam) {
            SteamStandInSettings steam;
            // The low 32 bits are the account id, here 7. The whole number is 76561197960265735 in
            // decimal, the user id expected in the log.
            steam.userId = 0x0110000100000007ull;
            SteamStandIn::TurnOn(steam);
            ASSERT_TRUE(SteamAPI_Init());
        }
        // Router, options and Steam must be ready by now, because the messages checked below are
        // written during this call.
        manager.Initialize(NETWORK_MODE_LAN);
        EXPECT_EQ(engine.CountLoggedIn(gLogRelease, c.available), 1u);
        EXPECT_EQ(engine.CountLoggedIn(gLogRelease, c.enabled), 1u);
        EXPECT_EQ(engine.CountLoggedIn(gLogRelease, std::string("Public IP (RouterServices): ") + c.publicIP), 1u);
        // The manager has no public address of its own but passes on the one the router services
        // found.
        EXPECT_EQ(manager.GetPublicIP().ToString(), Singleton<RouterServices>::Get()->GetPublicIP().ToString());
        EXPECT_EQ(engine.Logged("Steam user id: 76561197960265735"), c.steam);
        EXPECT_EQ(engine.Logged("Steam account id: 7"), c.steam);
        // Both addresses go in valid, so the checks below prove that the call clears them when it
        // cannot compare, whether the router services are off or no Steam game server is logged
        // on.
        IPVNetworkAddress router(NETWORK_ADDRESS_IPV4, "10.0.0.1", 0);
        IPVNetworkAddress steamView = router;
        EXPECT_EQ(manager.CheckPublicIP(router, steamView), c.check);
        EXPECT_FALSE(router.IsValid());
        EXPECT_FALSE(steamView.IsValid());
        if (c.steam) {
            SteamAPI_Shutdown();
            SteamStandIn::TurnOff();
        }
        engine.SetNetwork(false, nullptr);
        // Destroyed while this round's gateway still exists. The next round then gets services
        // made for its own gateway and options.
        Singleton<RouterServices>::Destroy();
    }
}

} // namespace
} // namespace GAME
