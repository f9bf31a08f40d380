/*
 * Starts an engine with no window and checks its networking surface: role switches, packet
 * creation, statistics and logging, the public address query, the per-frame manager update and
 * shutdown. The fixture builds a fresh engine for each test; most tests pick a role through the
 * SetAsNetwork calls and read the effect back through the current connection manager, shim or
 * entity list. A role change swaps what those getters return, so a test that needs an earlier
 * manager keeps its pointer before switching. The echo settings live outside the engine, so the
 * test that changes them also puts them back.
 */
#include "engine/Engine.h"

#include "core/Sphere.h"
#include "core/WorldFrustum.h"
#include "network/ConnectionManager.h"
#include "network/NetworkEntityList.h"
#include "network/NetworkPacketCreatorBase.h"
#include "network/NetworkShim.h"
#include "network/PublicAddressQuery.h"
#include "network/SpawnActorPacket.h"
#include "platform/IpSockets.h"
#include "platform/ThreadControl.h"
#include "resources/LocalizationManager.h"
#include "tests/support/EngineStart.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

namespace GAME {
namespace {

// A window-less engine through the whole start-up, as a dedicated server runs.
class EngineNetwork : public testing::Test
{
protected:
    void SetUp() override
    {
        // Read before InitializeEngine because start-up pins the calling thread; read afterwards,
        // this would be the pinned set and TearDown would restore nothing useful.
        m_affinity = GetCurrentThreadProcessors();
        m_engine = std::make_unique<GAME::Test::RecordingEngine>();
        GAME::Test::SetEnginePaths(*m_engine, m_dir.Path().string(), m_dir.Path().string());
        GAME::Test::InitializeEngine(*m_engine, nullptr);
    }
    void TearDown() override
    {
        // The engine is destroyed here rather than with the fixture's members, so it is gone
        // before the localization singleton goes and while m_dir still exists.
        m_engine.reset();
        SetCurrentThreadProcessors(m_affinity);
        LocalizationManager::DestroyInstance();
    }

    GAME::Test::TempDir m_dir;
    ProcessorSet m_affinity;
    std::unique_ptr<GAME::Test::RecordingEngine> m_engine;
};

// One row of the role table: select switches the engine, and the four flags are what its queries
// must report right afterwards. Lambdas without captures convert to the plain function pointer.
struct RoleCase
{
    char const* name;
    void (*select)(Engine&);
    bool client;
    bool server;
    bool enabled;
    bool dedicated;
};

// The rows run in order on one engine, so this covers the move from one role to the next as well
// as each role by itself.
TEST_F(EngineNetwork, EachRoleSelectsItsManagerShimAndFlags)
{
    RoleCase const cases[] = {
        {"client", [](Engine& e) { e.SetAsNetworkClient(); }, true, false, true, false},
        {"server", [](Engine& e) { e.SetAsNetworkServer(false); }, false, true, true, false},
        {"dedicated", [](Engine& e) { e.SetAsNetworkServer(true); }, false, true, true, true},
        {"stub", [](Engine& e) { e.SetAsNetworkStub(); }, false, false, false, false},
    };
    Engine& engine = *m_engine;
    // Start-up leaves the stub pair current.
    ConnectionManager* const stubManager = engine.GetNetworkConnectionManager();
    NetworkShim* const stubShim = engine.GetNetworkShim();
    ASSERT_NE(stubManager, nullptr);
    ASSERT_NE(stubShim, nullptr);
    EXPECT_FALSE(engine.IsNetworkEnabled());
    EXPECT_FALSE(engine.IsNetworkClient() || engine.IsNetworkServer() || engine.IsDedicatedServer());

    // Index i holds what row i left current. The comparisons after the loop use fixed indexes, so
    // inserting or reordering rows means changing them too.
    std::vector<ConnectionManager*> managers;
    std::vector<NetworkShim*> shims;
    for (auto const& c : cases) {
        c.select(engine);
        EXPECT_EQ(engine.IsNetworkClient(), c.client) << c.name;
        EXPECT_EQ(engine.IsNetworkServer(), c.server) << c.name;
        EXPECT_EQ(engine.IsNetworkEnabled(), c.enabled) << c.name;
        EXPECT_EQ(engine.IsDedicatedServer(), c.dedicated) << c.name;
        // Asserted rather than expected because the manager is dereferenced below to reach its
        // entity list.
        ASSERT_NE(engine.GetNetworkConnectionManager(), nullptr) << c.name;
        ASSERT_NE(engine.GetNetworkShim(), nullptr) << c.name;
        // Each role replicates through a list of its own kind.
        NetworkEntityList* list = engine.GetNetworkEntityList();
        ASSERT_NE(list, nullptr) << c.name;
        EXPECT_EQ(list, engine.GetNetworkConnectionManager()->GetNetworkEntityList()) << c.name;
        // A failed dynamic_cast gives null, so the stub row, with both flags false, needs a list
        // that exists but is of neither kind.
        EXPECT_EQ(dynamic_cast<ServerEntityList*>(list) != nullptr, c.server) << c.name;
        EXPECT_EQ(dynamic_cast<ClientEntityList*>(list) != nullptr, c.client) << c.name;
        managers.push_back(engine.GetNetworkConnectionManager());
        shims.push_back(engine.GetNetworkShim());
    }
    // Client, server, server again, stub: three managers and shims, the
    // server's pair shared by both server rows, the stub's the start-up one.
    EXPECT_NE(managers[0], managers[1]);
    EXPECT_EQ(managers[1], managers[2]);
    EXPECT_EQ(shims[1], shims[2]);
    EXPECT_NE(shims[0], shims[1]);
    EXPECT_EQ(managers[3], stubManager);
    EXPECT_EQ(shims[3], stubShim);
}

TEST_F(EngineNetwork, ShutdownNetworkAfterDedicatedServerLeavesTheStubPair)
{
    Engine& engine = *m_engine;
    ConnectionManager* const stubManager = engine.GetNetworkConnectionManager();
    engine.SetAsNetworkServer(true);
    engine.GetNetworkConnectionManager()->GlobalEnableNetwork();
    // Confirms that the manager is enabled before the shutdown, so the false expected from it
    // afterwards shows a real change.
    ASSERT_TRUE(engine.GetNetworkConnectionManager()->IsNetworkEnabled());
    // Kept because the engine's getter returns the stub after ShutdownNetwork. The checks through
    // this pointer also rely on the server manager outliving that call.
    ConnectionManager* const server = engine.GetNetworkConnectionManager();

    engine.ShutdownNetwork();
    EXPECT_EQ(engine.GetNetworkConnectionManager(), stubManager);
    EXPECT_FALSE(engine.IsNetworkEnabled());
    EXPECT_FALSE(engine.IsDedicatedServer());
    EXPECT_FALSE(engine.IsNetworkServer());
    EXPECT_FALSE(server->IsNetworkEnabled());
    EXPECT_EQ(server->GetNetworkMode(), NETWORK_MODE_NONE);
    EXPECT_EQ(server->GetLocalHostID(), -1);
}

// Returns a new packet, owned by the caller, for the spawn-actor type and null for other types.
class PacketFactory : public NetworkPacketCreatorBase
{
public:
    NetPacket* CreatePacket(PACKET_TYPE type) override
    {
        // Counted before the type is looked at, so refused requests count too. One packet made and
        // one refused give the 2 the test expects; requests made while no creator is set never get
        // here.
        ++calls;
        return type == PACKET_TYPE_SPAWN_ACTOR ? new SpawnActorPacket : nullptr;
    }
    int calls = 0;
};

TEST_F(EngineNetwork, NetPacketsComeFromTheHostsCreatorOnly)
{
    Engine& engine = *m_engine;
    EXPECT_EQ(engine.CreateNetPacket(PACKET_TYPE_SPAWN_ACTOR), nullptr);
    PacketFactory factory;
    engine.SetNetPacketCreator(&factory);
    // The factory allocates with new and keeps no pointer, so the test has to take ownership.
    std::unique_ptr<NetPacket> packet(engine.CreateNetPacket(PACKET_TYPE_SPAWN_ACTOR));
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(packet->GetPacketType(), PACKET_TYPE_SPAWN_ACTOR);
    EXPECT_EQ(engine.CreateNetPacket(static_cast<PACKET_TYPE>(200)), nullptr);
    EXPECT_EQ(factory.calls, 2);
    // The factory is a local while the engine lives until TearDown, so its pointer is taken back
    // before the factory goes out of scope.
    engine.SetNetPacketCreator(nullptr);
    EXPECT_EQ(engine.CreateNetPacket(PACKET_TYPE_SPAWN_ACTOR), nullptr);
}

TEST_F(EngineNetwork, SwitchesReachTheCurrentManagerAndShim)
{
    Engine& engine = *m_engine;
    engine.SetAsNetworkClient();
    ConnectionManager* const client = engine.GetNetworkConnectionManager();
    engine.SetNetworkStats(true);
    engine.SetNetworkLogging(true);
    EXPECT_TRUE(client->GetNetworkStatisticsGathering());
    EXPECT_TRUE(client->GetNetworkLogging());
    EXPECT_TRUE(engine.GetNetworkShim()->GetNetworkStats());

    // The other roles' switches are their own.
    engine.SetAsNetworkServer(false);
    EXPECT_FALSE(engine.GetNetworkConnectionManager()->GetNetworkStatisticsGathering());
    EXPECT_FALSE(engine.GetNetworkShim()->GetNetworkStats());

    // Without an entity list the frustum switch and the replication
    // operations only store or do nothing.
    engine.NetworkFrustumStats(true);
    EXPECT_TRUE(engine.GetNetworkFrustumStats());
    engine.NetworkFrustumStats(false);
    EXPECT_FALSE(engine.GetNetworkFrustumStats());
    // Nothing is asserted after these two calls; the check is that they return when given an empty
    // view and a client number this test never created.
    engine.UpdateFrustum(1, WorldFrustum(), Sphere());
    engine.LogNetworkEntities(1);
}

TEST_F(EngineNetwork, DiagnosticsLogTheRolesHostTableAndWriteTheStatisticsHeadings)
{
    Engine& engine = *m_engine;
    engine.SetAsNetworkServer(false);
    engine.DumpHostTable();
    EXPECT_TRUE(m_engine->Logged("+-------------- Server Host Table -------------------------"));
    engine.SetAsNetworkClient();
    engine.DumpHostTable();
    EXPECT_TRUE(m_engine->Logged("+-------------- Client Host Table -------------------------"));
    engine.DumpNetworkStats();

    std::string const path = m_dir.File("packets.csv");
    // No packet statistics are expected here, so the whole file is the title line and the column
    // headings, with no rows.
    engine.DumpCharacterStatsToFile(path);
    EXPECT_EQ(GAME::Test::ReadFileContents(path),
              "Verbose Packet Data\nObject Id,Parent Name,Packet Type,Max Pkt Rate (avg over 5 pkts),Max Pkt Rate "
              "(avg over 10 pkts),Max Pkt Rate (avg over 50 pkts),Max Pkt Rate (avg over 100 pkts),Total\n");
    // A path that cannot be opened writes nothing and does not fail.
    engine.DumpCharacterStatsToFile(m_dir.File("missing/folder/packets.csv"));
}

// The echo service on loopback: answers the first request with its marker
// and 203.0.113.9, the address it "saw".
TEST_F(EngineNetwork, LogPublicIPAsksTheConfiguredEchoAndLogsItsAnswer)
{
    // Saved so that later tests do not query this test's socket.
    PublicAddressEchoSettings const saved = GetPublicAddressEchoSettings();
    SocketHandle const echo = OpenUdpSocket(IP_FAMILY_V4);
    ASSERT_NE(echo, kInvalidSocket);
    IpEndpoint local;
    ASSERT_TRUE(ParseNumericIpAddress(IP_FAMILY_V4, "127.0.0.1", local));
    // No port is chosen before the bind; GetSocketEndpoint then overwrites local with the bound
    // endpoint, whose port goes into the settings.
    ASSERT_TRUE(BindSocket(echo, local));
    ASSERT_TRUE(GetSocketEndpoint(echo, local));

    PublicAddressEchoSettings settings = saved;
    settings.host = "127.0.0.1";
    // The endpoint keeps its port in network order and the settings take host order. On a
    // little-endian machine port 5000 (0x1388) is held as 0x8813 and swapped back here.
    settings.port = HostToNetwork16(local.port); // the swap is its own inverse
    settings.waitMicroseconds = GAME::Test::kWaitLimitMicroseconds;
    SetPublicAddressEchoSettings(settings);
    // LogPublicIP waits on the test's own thread, so the answer has to come from another. The wait
    // for a request is limited, which lets the join below return even if none arrives.
    std::thread answer([&] {
        if (WaitUntilReadable(echo, GAME::Test::kWaitLimitMicroseconds) != 1)
            return;
        uint8_t request[16];
        IpEndpoint asker;
        // At least four bytes are needed, because the first four are copied back as the marker.
        if (ReceiveDatagram(echo, request, sizeof(request), &asker) < 4)
            return;
        // Bytes 0 to 3 repeat the marker, 4 to 7 hold the address and 8 to 9 stay zero.
        uint8_t reply[10] = {};
        std::memcpy(reply, request, 4);
        uint8_t const seen[4] = {203, 0, 113, 9};
        std::memcpy(reply + 4, seen, 4);
        SendDatagram(echo, asker, reply, sizeof(reply));
    });
    m_engine->LogPublicIP();
    // The thread uses echo by reference, so it must end before the socket is closed.
    answer.join();
    EXPECT_TRUE(m_engine->Logged("Public IP: 203.0.113.9"));

    // Without a configured echo nothing is asked.
    settings.host.clear();
    SetPublicAddressEchoSettings(settings);
    m_engine->LogPublicIP();
    EXPECT_TRUE(m_engine->Logged("Public IP: 0.0.0.0"));
    SetPublicAddressEchoSettings(saved);
    CloseSocket(echo);
}

// A manager that counts its frames and can be put in any mode.
class CountingManager : public ConnectionManager
{
public:
    // Replaces the base update, so a frame has no effect on this manager beyond the count.
    void Update(int) override { ++updates; }
    void SetMode(NetworkMode mode) { m_mode = mode; }
    int updates = 0;
};

// The manager's initial mode must give no update; the LAN and Internet frames then give one each,
// hence 2.
TEST_F(EngineNetwork, TheFrameUpdatesTheCurrentManagerUnlessItIsShutDown)
{
    CountingManager manager;
    ConnectionManager* const stub = m_engine->GetNetworkConnectionManager();
    m_engine->SetNetwork(true, &manager);
    m_engine->Update(nullptr, nullptr, false, nullptr);
    EXPECT_EQ(manager.updates, 0);
    for (NetworkMode mode : {NETWORK_MODE_LAN, NETWORK_MODE_INTERNET}) {
        manager.SetMode(mode);
        m_engine->Update(nullptr, nullptr, false, nullptr);
    }
    EXPECT_EQ(manager.updates, 2);
    // The counting manager is a local and the engine outlives it, so the stub is made current
    // again before the test returns.
    m_engine->SetNetwork(false, stub);
}

// The description is set once on the engine's GameInfo, and both roles' managers must report the
// same values.
TEST_F(EngineNetwork, TheHandshakeSeesTheGameDescription)
{
    GameInfo& info = m_engine->GetGameInfo();
    info.SetNumOfPlayers(2);
    info.SetMaxPlayers(3);
    info.SetPlayerLevel(40);
    // Set as a narrow string but read back from the session as a wide one, so the conversion is
    // covered too.
    info.SetModName(std::string("mod"));
    info.SetPassword(L"pw");
    // The map file is never created, which is why the map checksum expected below is 0.
    info.SetLocalMapPath((m_dir.Path() / "missing.map").string());
    EXPECT_EQ(Engine::GetMPVersion(), 12u);
    for (bool client : {true, false}) {
        if (client)
            m_engine->SetAsNetworkClient();
        else
            m_engine->SetAsNetworkServer(false);
        SessionDescription const session = m_engine->GetNetworkConnectionManager()->DescribeSession();
        EXPECT_EQ(session.numPlayers, 2u) << client;
        EXPECT_EQ(session.maxPlayers, 3u) << client;
        EXPECT_EQ(session.playerLevel, 40u) << client;
        EXPECT_EQ(session.modName, L"mod") << client;
        EXPECT_EQ(session.password, L"pw") << client;
        EXPECT_EQ(session.mapChecksum, 0u) << client;
        EXPECT_EQ(session.databaseChecksum, m_engine->GetDatabaseArchiveChecksum()) << client;
    }
}

// Full shutdown leaves no manager or shim at all, unlike ShutdownNetwork, which goes back to the
// stub pair.
TEST_F(EngineNetwork, ShutdownDeletesTheNetworkObjects)
{
    m_engine->SetAsNetworkServer(true);
    m_engine->Shutdown();
    EXPECT_EQ(m_engine->GetNetworkConnectionManager(), nullptr);
    EXPECT_EQ(m_engine->GetNetworkShim(), nullptr);
    EXPECT_FALSE(m_engine->IsNetworkServer());
    EXPECT_FALSE(m_engine->IsNetworkEnabled());
}

} // namespace
} // namespace GAME
