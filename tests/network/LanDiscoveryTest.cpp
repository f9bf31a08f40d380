#include "network/ClientConnectionManager.h"
#include "network/ServerConnectionManager.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/TestClock.h"
#include "network/ConnectAdmission.h"
#include "network/ConnectHandshakePackets.h"
#include "network/DiscoveryPackets.h"
#include "network/NetworkKeyExchange.h"
#include "network/NetworkConnection.h"
#include "network/SessionPackets.h"
#include "network/NetworkConnectionSettings.h"
#include "network/UdpSocket.h"
#include "platform/IpSockets.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/CaseName.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RecordingSocket.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace GAME {
namespace {

// Takes the port in host order and converts it. Port 0 in a Bind lets the system choose a free
// port.
IPVNetworkAddress LanDiscoveryLocalhost(uint16_t port)
{
    return IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(port));
}

// A server and a client on 127.0.0.1, the LAN broadcast aimed there too.
class LanDiscoveryTest : public ::testing::Test
{
protected:
    // Copies the current settings before changing them, so the destructor can restore them.
    LanDiscoveryTest() : m_saved(GetNetworkConnectionSettings())
    {
        NetworkConnectionSettings settings = m_saved;
        settings.localAddress = "127.0.0.1";
        settings.lanBroadcastAddress = "127.0.0.1";
        // The settings and the packet creator are in place before either manager is created, so
        // both start with the local addresses.
        SetNetworkConnectionSettings(settings);
        m_engine.SetNetPacketCreator(&m_creator);
        server = std::make_unique<ServerConnectionManager>();
        client = std::make_unique<ClientConnectionManager>();
        // Supplies the game the server announces. The password is there so that a test can check
        // that the browser learns of it without receiving its text.
        server->SetAnnouncedGameSource([](AnnouncedGame& game) {
            game.info.SetGameName(L"Night");
            game.info.SetPassword(L"secret");
            game.expansionLevel = 1;
        });
        server->Initialize(NETWORK_MODE_LAN);
        client->Initialize(NETWORK_MODE_LAN);
    }
    ~LanDiscoveryTest() override
    {
        // The managers go first, while the packet creator and the local settings they ran with are
        // still in place.
        client.reset();
        server.reset();
        m_engine.SetNetPacketCreator(nullptr);
        SetNetworkConnectionSettings(m_saved);
    }

    // Runs both managers' frames until `done` holds, for as long as the
    // datagrams between them take on a busy machine.
    bool RunUntil(std::function<bool()> const& done)
    {
        // Each round updates both managers before asking `done`, so a condition that drains a
        // socket sees what that round brought.
        return GAME::Test::WaitUntil([&] {
            server->Update(1);
            client->Update(1);
            return done();
        });
    }

    // Members are destroyed in reverse order, so the engine and the packet creator outlive the
    // managers declared after them.
    NetworkConnectionSettings const m_saved;
    GAME::Test::RecordingEngine m_engine;
    GAME::Test::AllFieldsPacketCreator m_creator;
    std::unique_ptr<ServerConnectionManager> server;
    std::unique_ptr<ClientConnectionManager> client;
};

TEST_F(LanDiscoveryTest, AQueryListsTheServerInTheClientsBrowser)
{
    ASSERT_EQ(server->GetListeningPort(), 42805);
    client->FindLANServer();
    NetworkServerBrowser& browser = client->GetServerBrowser();
    // The answer needs frames on both sides: the server must read the query and the client must
    // then read the announcement.
    ASSERT_TRUE(RunUntil([&] { return browser.Size() == 1; }));
    ServerInfo const& listed = *browser.GetServer(0u);
    EXPECT_EQ(listed.version, "v1.1.9.3");
    EXPECT_EQ(listed.expansionLevel, 1);
    EXPECT_GE(listed.ping, 0);
    EXPECT_TRUE(listed.passwordProtected);
    // The flag above says that there is a password, while the text set in the fixture must not
    // have travelled.
    EXPECT_TRUE(listed.gameInfo.GetPassword().empty());
    EXPECT_EQ(listed.gameInfo.GetGameName(), L"Night");
    EXPECT_TRUE(static_cast<IPVNetworkAddress const&>(listed) == LanDiscoveryLocalhost(42805));
    // A second answer, a second later, refreshes the record instead of
    // adding one.
    TestClock clock;
    clock.AdvanceSeconds(1);
    // Read after the clock has moved, so it differs from the time of the first answer. The wait
    // below can then end only when the record was refreshed, and it relies on test time standing
    // still while frames run.
    int const seen = GetMachineTime();
    client->FindLANServer();
    EXPECT_TRUE(RunUntil([&] { return browser.GetServer(0u)->lastSeenTime == seen; }));
    EXPECT_EQ(browser.Size(), 1);
}

TEST_F(LanDiscoveryTest, QueriesAndPingsAreAnsweredWhereTheyCameFrom)
{
    UdpSocket asker(1, 65507);
    ASSERT_TRUE(asker.Bind(LanDiscoveryLocalhost(0)));
    ClientServerQueryPacket query;
    // The address field lies: the answer must not go there.
    query.ClientIPAddress = LanDiscoveryLocalhost(9);
    // Comes back in the announcement, which ties the answer to this query.
    query.Timestamp = 1234;
    ASSERT_TRUE(asker.Connect(LanDiscoveryLocalhost(42805)));
    // Called once the fields are set, because it writes them into the buffer and returns the
    // number of bytes to send.
    unsigned const size = query.PrepareOutBuffer();
    ASSERT_GT(asker.SendDatagram(query.GetOutBuffer(), static_cast<int>(size), 0), 0);
    PingPacket ping;
    ping.Timestamp = 777;
    unsigned const pingSize = ping.PrepareOutBuffer();
    ASSERT_GT(asker.SendDatagram(ping.GetOutBuffer(), static_cast<int>(pingSize), 0), 0);

    std::unique_ptr<NetPacket> answer;
    std::unique_ptr<NetPacket> echo;
    ASSERT_TRUE(RunUntil([&] {
        // Receive hands over ownership, so each packet is either kept in a holder or deleted. The
        // two answers may come in either order and in different rounds.
        while (NetPacket* received = asker.Receive()) {
            if (received->GetPacketType() == PACKET_TYPE_SERVER_ANNOUNCE)
                answer.reset(received);
            else if (received->GetPacketType() == PACKET_TYPE_PING)
                echo.reset(received);
            else
                delete received;
        }
        return answer != nullptr && echo != nullptr;
    }));
    // The cast relies on the packet type having been checked when the packet was kept.
    auto const& announce = static_cast<ServerAnnouncePacket const&>(*answer);
    EXPECT_EQ(announce.Timestamp, 1234u);
    EXPECT_EQ(announce.ExpansionLevel, "1");
    EXPECT_EQ(static_cast<PingPacket const&>(*echo).Timestamp, 777u);
}

TEST_F(LanDiscoveryTest, EachClientsConnectRequestAtTheControlSocketStartsOneHandshake)
{
    server->SetSessionDescriptionSource(GAME::Test::AdmittingLanGame);
    struct Step
    {
        char const* source;
        size_t handshakes;
    };
    // A repeat from the same client is its handshake's; another client's
    // request starts its own.
    Step const steps[] = {{"127.0.0.1", 1}, {"127.0.0.1", 1}, {"127.0.0.2", 2}};
    // Each step asks from a new socket with a system-chosen port. The tag is 7 in all three, so
    // the last step counts as another client because of its address.
    for (Step const& step : steps) {
        UdpSocket asker(1, 65507);
        ASSERT_TRUE(asker.Bind(IPVNetworkAddress(NETWORK_ADDRESS_IPV4, step.source, 0)));
        ASSERT_TRUE(asker.Connect(LanDiscoveryLocalhost(42805)));
        ServerConnectRequestPacket request;
        request.NetworkVersion = ServerConnectRequestPacket::kNetworkVersion;
        // Read from the socket after Bind, since the port is not known before then.
        request.ClientAddress = IPVNetworkAddress::FromNetworkAddress(asker.GetLocalAddress());
        request.ClientTag = 7;
        request.PlayerLevel = 10;
        // The parameters and the key are written from the same holder, so they belong together.
        NetworkKeyHolder const keys;
        keys.WriteKeyParams(request.KeyParams);
        keys.WriteKey(request.Key);
        unsigned const size = request.PrepareOutBuffer();
        ASSERT_GT(asker.SendDatagram(request.GetOutBuffer(), static_cast<int>(size), 0), 0);
        // In the second step the count is already 1, so this wait can end before the repeated
        // request has been read. The extra rounds and the second check below catch a handshake
        // that starts late.
        EXPECT_TRUE(RunUntil([&] { return server->GetAddressResolverCount() == step.handshakes; })) << step.source;
        // Whatever more is to come has come.
        for (int round = 0; round < 50; ++round)
            server->Update(1);
        EXPECT_EQ(server->GetAddressResolverCount(), step.handshakes) << step.source;
    }
}

TEST_F(LanDiscoveryTest, TheServersOwnPlayerJoinsOverUdpInsteadOfLoopbackWhenAsked)
{
    // Host 0 is the server's own player, which starts on a loopback link.
    HostTable::HostEntry const* own = server->GetHostTable().FindActiveHost(0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->connection->GetInfrastructureType(), NETWORK_IT_LOOPBACK);
    ASSERT_TRUE(server->ConnectToLANServer(IPVNetworkAddress(), 0));
    // Looked up again because the call above changes the host's connection, so the earlier entry
    // is not relied on.
    own = server->GetHostTable().FindActiveHost(0);
    ASSERT_NE(own, nullptr);
    NetworkConnection* link = own->connection;
    EXPECT_EQ(link, server->GetServerConnection());
    EXPECT_EQ(link->GetInfrastructureType(), NETWORK_IT_UDP);
    EXPECT_EQ(own->linkState, HostTable::LINK_CONNECTED);
    // What the server's player sends itself comes back over the socket.
    ClientReadyPacket ready;
    ASSERT_TRUE(server->SendPacketToServer(ready));
    // The packet has to leave through the socket and be read back, so the link's count of packets
    // received in order rises only after some frames.
    EXPECT_TRUE(RunUntil([&] { return link->GetLastInOrder() >= 1; }));
    EXPECT_NE(server->GetHostTable().FindActiveHost(0), nullptr);
}

TEST_F(LanDiscoveryTest, TwoThousandAnnouncementsAddAFewLogLines)
{
    TestClock clock;
    ServerAnnouncePacket announce;
    announce.Info.SetGameName(L"Loud");
    announce.ServerAddress = LanDiscoveryLocalhost(42805);
    announce.VersionText = ServerAnnouncePacket::kVersionText;
    announce.ExpansionLevel = "0";
    unsigned const size = announce.PrepareOutBuffer();
    UdpSocket announcer(1, 65507);
    ASSERT_TRUE(announcer.Bind(LanDiscoveryLocalhost(0)));
    ASSERT_TRUE(announcer.Connect(LanDiscoveryLocalhost(client->GetListeningPort())));
    // Drops what the setup logged, so that the counts below are of the flood alone.
    m_engine.ClearMessages();
    // 20 batches of 100 make 2000 announcements, and 200 ms after each makes four seconds of test
    // time. Updating between batches empties the client's socket before more is sent.
    for (int batch = 0; batch < 20; ++batch) {
        for (int i = 0; i < 100; ++i)
            ASSERT_GT(announcer.SendDatagram(announce.GetOutBuffer(), static_cast<int>(size), 0), 0);
        for (int round = 0; round < 3; ++round)
            client->Update(1);
        clock.AdvanceMilliseconds(200);
    }
    // All the announcements carry one server address, so they share one record.
    EXPECT_EQ(client->GetServerBrowser().Size(), 1);
    EXPECT_EQ(m_engine.CountLoggedIn(gLogRelease, "Received response from"), RefusalLog::kDetailedPerInterval);
    EXPECT_LE(m_engine.Messages().size() + m_engine.CategorisedMessages().size(),
              2 * RefusalLog::kDetailedPerInterval + 1);
}

// Each address within its own share, two thousand of them together still
// get a few dozen answers a second: the answers are larger than the
// queries, and a source address costs nothing to write.
TEST_F(LanDiscoveryTest, TwoThousandAddressesGetAFewDozenAnswersASecondInAll)
{
    TestClock clock;
    GAME::Test::RecordingSocket control;
    m_engine.ClearMessages();
    // Hands the query straight to the server with a source address written into its header, so no
    // socket needs to own that address. It returns the query's size for the byte count.
    auto const ask = [&](uint32_t from) {
        ClientServerQueryPacket query;
        query.Timestamp = 77;
        unsigned const size = query.PrepareOutBuffer();
        query.GetHeader().Address = IPVNetworkAddress(HostToNetwork32(from), HostToNetwork16(42804));
        server->HandleControlSocketPacket(control, query);
        return size;
    };
    // Over four seconds.
    constexpr uint32_t kAddresses = 2000;
    constexpr int kStep = 2;
    size_t bytesIn = 0;
    for (uint32_t i = 0; i < kAddresses; ++i) {
        bytesIn += ask(0x7F000000u + 0x100u + i);
        clock.AdvanceMilliseconds(kStep);
        // Brings the engine's time up to the clock just moved, before the server's frame uses it.
        UpdateTime();
        server->Update(kStep);
    }
    size_t const answers = control.datagrams.size();
    size_t bytesOut = 0;
    for (auto const& datagram : control.datagrams)
        bytesOut += datagram.size();
    // 2000 queries at 2 ms each make 4 seconds.
    int const seconds = static_cast<int>(kAddresses) * kStep / 1000;
    // The lower bound matters too: a server that answered nobody would pass the upper one. That
    // one allows the opening burst, four seconds at the steady rate, and one answer of slack.
    EXPECT_GE(answers, ServerConnectionManager::kQueryAnswerBurstInAll);
    EXPECT_LE(answers, ServerConnectionManager::kQueryAnswerBurstInAll +
                           ServerConnectionManager::kQueryAnswersPerSecondInAll * seconds + 1);
    EXPECT_LT(bytesOut, bytesIn) << "the flood is not amplified";
    RecordProperty("answers", static_cast<int>(answers));
    RecordProperty("bytesIn", static_cast<int>(bytesIn));
    RecordProperty("bytesOut", static_cast<int>(bytesOut));
    // Within one interval of the log: the first few lines of each kind.
    EXPECT_LE(m_engine.Messages().size() + m_engine.CategorisedMessages().size(), 4 * RefusalLog::kDetailedPerInterval);

    // Once the flood stops, a LAN's browser is answered again.
    clock.AdvanceMilliseconds(1000);
    UpdateTime();
    control.datagrams.clear();
    // Index 2000 is one past the flood's last, so the address is new and has used none of its own
    // share.
    ask(0x7F000000u + 0x100u + kAddresses);
    EXPECT_EQ(control.datagrams.size(), 1u);
}

// What a client sends a server's control socket to be answered, over and
// over from one address.
struct FloodedQuestionCase
{
    char const* name;
    // Builds the packet anew when called, since a test parameter has to be copyable and a
    // unique_ptr is not.
    std::function<std::unique_ptr<NetPacket>()> make;
    PACKET_TYPE answer;
    friend void PrintTo(FloodedQuestionCase const& row, std::ostream* out) { *out << row.name; }
};

class LanDiscoveryFloodTest : public LanDiscoveryTest, public ::testing::WithParamInterface<FloodedQuestionCase>
{
protected:
    // Answers of the row's type waiting at `socket`.
    size_t TakeAnswers(UdpSocket& socket)
    {
        // Empties the socket, counting the answers and freeing packets of other types. What is
        // taken is gone, so successive calls can be added up.
        size_t answers = 0;
        while (std::unique_ptr<NetPacket> packet{socket.Receive()})
            answers += packet->GetPacketType() == GetParam().answer ? 1 : 0;
        return answers;
    }
};

TEST_P(LanDiscoveryFloodTest, TwoThousandFromOneAddressGetAFewAnswersAndLogLines)
{
    TestClock clock;
    std::unique_ptr<NetPacket> const question = GetParam().make();
    // Prepared once, and the same bytes are sent each time.
    unsigned const size = question->PrepareOutBuffer();
    UdpSocket flooder(1, 65507);
    ASSERT_TRUE(flooder.Bind(LanDiscoveryLocalhost(0)));
    ASSERT_TRUE(flooder.Connect(LanDiscoveryLocalhost(42805)));
    // What the control socket reads is anyone's, whoever it answered last:
    // its received-packet lines stay few as well.
    server->SetNetworkLogging(true);
    m_engine.ClearMessages();

    // 2000 over four seconds of test time, in batches the system's buffer
    // holds whole.
    constexpr int kBatches = 20;
    constexpr int kBatchMilliseconds = 200;
    size_t answers = 0;
    for (int batch = 0; batch < kBatches; ++batch) {
        for (int i = 0; i < 100; ++i)
            ASSERT_GT(flooder.SendDatagram(question->GetOutBuffer(), static_cast<int>(size), 0), 0);
        for (int round = 0; round < 3; ++round)
            server->Update(1);
        // Taken after each batch, so that answers do not pile up in the flooder's own socket.
        answers += TakeAnswers(flooder);
        clock.AdvanceMilliseconds(kBatchMilliseconds);
    }
    // One more frame and one more read collect what the last batch left waiting.
    server->Update(1);
    answers += TakeAnswers(flooder);
    int const seconds = kBatches * kBatchMilliseconds / 1000;
    EXPECT_GE(answers, ServerConnectionManager::kControlAnswerBurst);
    // The time is 20 batches of 200 ms, so 4 seconds at the steady rate are allowed on top of the
    // burst.
    EXPECT_LE(answers, ServerConnectionManager::kControlAnswerBurst +
                           ServerConnectionManager::kControlAnswersPerSecond * seconds + 1);
    // Within one interval of the log: the first few lines of each kind.
    size_t const lines = m_engine.Messages().size() + m_engine.CategorisedMessages().size();
    EXPECT_LE(lines, 4 * RefusalLog::kDetailedPerInterval);

    // Another address is answered still.
    UdpSocket other(1, 65507);
    // A different local address has its own share, untouched by the flood from 127.0.0.1.
    ASSERT_TRUE(other.Bind(IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.2", 0)));
    ASSERT_TRUE(other.Connect(LanDiscoveryLocalhost(42805)));
    ASSERT_GT(other.SendDatagram(question->GetOutBuffer(), static_cast<int>(size), 0), 0);
    EXPECT_TRUE(RunUntil([&] { return TakeAnswers(other) == 1; }));
}

// Pairs each question with the type that counts as its answer. A query is answered by an
// announcement, while a ping comes back as a ping.
INSTANTIATE_TEST_SUITE_P(Questions, LanDiscoveryFloodTest,
                         ::testing::Values(FloodedQuestionCase{"LanQuery",
                                                               [] {
                                                                   auto query =
                                                                       std::make_unique<ClientServerQueryPacket>();
                                                                   query->Timestamp = 55;
                                                                   return std::unique_ptr<NetPacket>(std::move(query));
                                                               },
                                                               PACKET_TYPE_SERVER_ANNOUNCE},
                                           FloodedQuestionCase{"Ping",
                                                               [] {
                                                                   auto ping = std::make_unique<PingPacket>();
                                                                   ping->Timestamp = 66;
                                                                   return std::unique_ptr<NetPacket>(std::move(ping));
                                                               },
                                                               PACKET_TYPE_PING}),
                         GAME::Test::CaseName());

} // namespace
} // namespace GAME
