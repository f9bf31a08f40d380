#include "network/ServerConnectionManager.h"

#include "core/Clock.h"
#include "core/EventManager.h"
#include "core/Singleton.h"
#include "core/TestClock.h"
#include "engine/Options.h"
#include "network/AddressResolver.h"
#include "network/ClientConnectionManager.h"
#include "network/ConnectHandshakePackets.h"
#include "network/EntityPackets.h"
#include "network/NetworkEvents.h"
#include "network/NetworkKeyExchange.h"
#include "network/RouterServices.h"
#include "network/Socket.h"
#include "network/SessionPackets.h"
#include "network/SteamAuth.h"
#include "network/SteamConnection.h"
#include "platform/SteamStandIn.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/FakeMatchmakingService.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/QuietNetworkController.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RecordingGateway.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace GAME {
namespace {

constexpr SteamId kSteamAuthServerUser = 76561197960287930ull;
constexpr SteamId kSteamAuthClientUser = 76561197960287931ull;
constexpr SteamId kSteamAuthOtherUser = 76561197960287932ull;
constexpr int kSteamAuthChannel = 7;

// A server whose host 1 is a Steam player on another local user, linked
// over the stand-in's peer-to-peer bus, with Steam validating tickets.
class SteamAuthManagerTest : public ::testing::Test
{
protected:
    // Steam must be on before the managers and connections that use it are built. `answers` gives
    // Steam's verdict per user. A failed ASSERT in here leaves this function and not the test,
    // which then goes on with what was set up so far.
    void Start(std::vector<std::pair<SteamId, int32_t>> answers = {})
    {
        m_engine.SetNetPacketCreator(&m_creator);
        SteamStandInSettings settings;
        settings.userId = kSteamAuthServerUser;
        settings.otherLocalUsers = {kSteamAuthClientUser, kSteamAuthOtherUser};
        settings.authResponses = std::move(answers);
        SteamStandIn::TurnOn(settings);
        ASSERT_TRUE(SteamAPI_Init());
        ASSERT_TRUE(SteamGameServer_Init(0, 8766, 1, 27016, 2, "1.0.0.0"));
        m_server = std::make_unique<ServerConnectionManager>();
        // Without heartbeats the client receives just what the authentication sends, which lets a
        // test expect an exact number of packets.
        m_server->EnableHeartbeat(false);
        m_server->EnableSteamAuthentication();
        m_server->GetSteamAuthProvider()->Add(kSteamAuthClientUser);
        // The server's own host takes id 0, so the Steam link created below becomes host 1, the id
        // Host() looks up. m_own belongs to the fixture, and the table gets a pointer to it.
        ASSERT_EQ(m_server->GetHostTable().AddHost(&m_own, false, 0), 0);
        SteamNetworkAddress const bind(kSteamAuthServerUser, kSteamAuthChannel);
        SteamNetworkAddress const peer(kSteamAuthClientUser, kSteamAuthChannel);
        ASSERT_EQ(m_server->CreateNewConnection(std::make_unique<SteamConnection>(), &bind, &peer, 5), 1);
        SteamStandInActingUser acting(kSteamAuthClientUser);
        m_client = std::make_unique<SteamConnection>();
        ASSERT_TRUE(m_client->Bind(SteamNetworkAddress(kSteamAuthClientUser, kSteamAuthChannel)));
        ASSERT_TRUE(m_client->Connect(SteamNetworkAddress(kSteamAuthServerUser, kSteamAuthChannel)));
    }
    // Runs at the end of each table row and again from the destructor, so it must bear a second
    // call: hence the null check. Host 0 is removed first because its connection is a fixture
    // member. Server and client go before Steam is shut down, as both hold Steam connections.
    void Stop()
    {
        if (m_server != nullptr)
            m_server->GetHostTable().RemoveHost(0);
        m_server.reset();
        m_client.reset();
        SteamGameServer_Shutdown();
        SteamAPI_Shutdown();
        SteamStandIn::TurnOff();
        m_engine.SetNetPacketCreator(nullptr);
    }
    ~SteamAuthManagerTest() override { Stop(); }

    void ClientSends(NetPacket& packet)
    {
        SteamStandInActingUser acting(kSteamAuthClientUser);
        EXPECT_GT(m_client->Send(packet), 0);
        m_client->Update();
    }

    // The bus, the server's frame and Steam's verdicts.
    void Settle()
    {
        // The first update reads the client's packets and hands a ticket to Steam. The callbacks
        // then bring the verdict, and the second update sends out what follows from it.
        SteamAPI_RunCallbacks();
        m_server->Update(16);
        SteamGameServer_RunCallbacks();
        m_server->Update(16);
    }

    std::vector<std::unique_ptr<NetPacket>> ClientReceives()
    {
        SteamStandInActingUser acting(kSteamAuthClientUser);
        SteamAPI_RunCallbacks();
        m_client->Update();
        std::vector<std::unique_ptr<NetPacket>> packets;
        while (std::unique_ptr<NetPacket> packet = m_client->GetNextPacket())
            packets.push_back(std::move(packet));
        return packets;
    }

    // `fetchedBy` is the user whose ticket is taken and `claimed` the id written beside it, while
    // the packet goes out over the client's own link in either case, so link, ticket and claim can
    // disagree. The ticket is stored in the request before the requester and the acting user leave
    // the inner scope.
    void SendTicket(SteamId fetchedBy, SteamId claimed)
    {
        SteamAuthRequestPacket request;
        {
            SteamStandInActingUser acting(fetchedBy);
            SteamAuthRequester requester;
            ASSERT_TRUE(requester.FetchTicket());
            request.AuthTicket = requester.GetTicket();
        }
        request.SteamId = claimed;
        ClientSends(request);
    }

    // Gives null once the host is gone. Look it up anew after an update, since the update may
    // remove the entry.
    HostTable::HostEntry const* Host() { return m_server->GetHostTable().FindActiveHost(1); }

    GAME::Test::RecordingEngine m_engine;
    GAME::Test::AllFieldsPacketCreator m_creator;
    GAME::Test::RecordingConnection m_own;
    std::unique_ptr<ServerConnectionManager> m_server;
    std::unique_ptr<SteamConnection> m_client;
};

TEST_F(SteamAuthManagerTest, AReadyPlayerEntersTheGameOnceSteamAuthorisesItWheneverItSaidSo)
{
    enum class Ready
    {
        BeforeTicket,
        WithTicket,
        AfterVerdict,
    };
    struct Case
    {
        char const* name;
        Ready ready;
    };
    Case const table[] = {
        {"ready before the ticket", Ready::BeforeTicket},
        // As a client that sends it right after the verify: it and the
        // ticket arrive in one update, Steam's verdict after them.
        {"ready with the ticket", Ready::WithTicket},
        {"ready after Steam's OK", Ready::AfterVerdict},
    };
    for (Case const& row : table) {
        SCOPED_TRACE(row.name);
        Start();
        ClientReadyPacket ready;
        if (row.ready == Ready::BeforeTicket) {
            ClientSends(ready);
            Settle();
        }
        ASSERT_NE(Host(), nullptr);
        EXPECT_EQ(Host()->linkState, HostTable::LINK_CONNECTING);

        SendTicket(kSteamAuthClientUser, kSteamAuthClientUser);
        if (row.ready == Ready::WithTicket)
            ClientSends(ready);
        // The server reads its packets here without Steam's callbacks being run, so a ticket may
        // be under validation but no verdict has come.
        m_server->Update(16);
        // Ready or not, no game packets before Steam's verdict.
        ASSERT_NE(Host(), nullptr);
        EXPECT_EQ(Host()->linkState, HostTable::LINK_CONNECTING);
        Settle();
        auto const packets = ClientReceives();
        ASSERT_EQ(packets.size(), 1u);
        ASSERT_EQ(packets[0]->GetPacketType(), PACKET_TYPE_STEAM_AUTH_RESPONSE);
        auto const& response = static_cast<SteamAuthResponsePacket const&>(*packets[0]);
        EXPECT_TRUE(response.AuthResult);
        EXPECT_EQ(response.SteamId, kSteamAuthClientUser);

        // The verdict alone does not connect the host either; it takes both the OK and the ready,
        // in whichever order they come.
        if (row.ready == Ready::AfterVerdict) {
            ASSERT_NE(Host(), nullptr);
            EXPECT_EQ(Host()->linkState, HostTable::LINK_CONNECTING);
            ClientSends(ready);
            Settle();
        }
        // The one ready sufficed.
        ASSERT_NE(Host(), nullptr);
        EXPECT_EQ(Host()->linkState, HostTable::LINK_CONNECTED);

        // The link going ends the user's session with Steam.
        m_server->DisconnectHost(1, nullptr);
        // The whole list is compared, so a session ended twice would fail as well. The entry is
        // gone from the provider too.
        EXPECT_EQ(SteamStandIn::GetRecord().authSessionsEnded, std::vector<SteamId>{kSteamAuthClientUser});
        EXPECT_EQ(m_server->GetSteamAuthProvider()->Find(kSteamAuthClientUser), nullptr);
        Stop();
    }
}

TEST_F(SteamAuthManagerTest, AnUnprovenPlayerIsToldAndDisconnected)
{
    struct Case
    {
        char const* name;
        SteamId fetchedBy;
        SteamId claimed;
        int32_t steamAnswer;
        bool toldFalse;
    };
    Case const table[] = {
        // Steam denies the user: the session ends, the user is told and the
        // host goes.
        {"denied by Steam", kSteamAuthClientUser, kSteamAuthClientUser, kSteamAuthResponseDenied, true},
        // Another user's ticket and id, sent over this user's link.
        {"claims another user", kSteamAuthOtherUser, kSteamAuthOtherUser, kSteamAuthResponseOK, true},
        // Steam will not start on a ticket that is not the user's.
        {"refused start", kSteamAuthOtherUser, kSteamAuthClientUser, kSteamAuthResponseOK, true},
    };
    for (Case const& row : table) {
        SCOPED_TRACE(row.name);
        // Both users get the row's answer. In the second row Steam would say OK to the other user,
        // so the refusal must come from the server comparing the claimed id with the user of the
        // link.
        Start({{kSteamAuthClientUser, row.steamAnswer}, {kSteamAuthOtherUser, row.steamAnswer}});
        // Being ready first changes nothing of the refusal.
        ClientReadyPacket ready;
        ClientSends(ready);
        SendTicket(row.fetchedBy, row.claimed);
        Settle();
        EXPECT_EQ(Host(), nullptr);
        std::vector<std::string> seen;
        for (auto const& packet : ClientReceives()) {
            if (packet->GetPacketType() == PACKET_TYPE_STEAM_AUTH_RESPONSE) {
                auto const& response = static_cast<SteamAuthResponsePacket const&>(*packet);
                EXPECT_FALSE(response.AuthResult);
                EXPECT_EQ(response.SteamId, kSteamAuthClientUser);
                // Kept as text in order of arrival, so the comparison below also checks that the
                // response comes before the disconnect, and that each comes once.
                seen.push_back("response " + response.RejectReason);
            } else if (packet->GetPacketType() == PACKET_TYPE_DISCONNECT_CLIENT) {
                seen.push_back("disconnect " + static_cast<DisconnectClientPacket const&>(*packet).DisconnectReason);
            }
        }
        std::vector<std::string> expected;
        if (row.toldFalse)
            expected.push_back("response SteamAuth");
        expected.push_back("disconnect SteamAuth");
        EXPECT_EQ(seen, expected);
        // Nothing was validated for the claimed other user.
        for (SteamId begun : SteamStandIn::GetRecord().authSessionsBegun)
            EXPECT_EQ(begun, kSteamAuthClientUser);
        Stop();
    }
}

constexpr SteamId kSteamJoinServerUser = 76561197960287940ull;
constexpr SteamId kSteamJoinClientUser = 76561197960287941ull;
constexpr SteamId kSteamJoinOtherUser = 76561197960287942ull;

// What the host game hears of a join: the engine's events and the Steam
// verdicts its client is sent.
class SteamJoinObserver final : public GAME::Test::QuietNetworkController, public EventHandlerInterface
{
public:
    SteamJoinObserver()
    {
        EventManager::Get()->Register(NetworkProblemEvent::kKind, this);
        EventManager::Get()->Register(NetworkLostEvent::kKind, this);
    }
    ~SteamJoinObserver() override
    {
        EventManager::Get()->UnRegister(NetworkProblemEvent::kKind, this);
        EventManager::Get()->UnRegister(NetworkLostEvent::kKind, this);
    }
    void HandleEvent(GameEvent const* event) override
    {
        if (event->kind == NetworkProblemEvent::kKind) {
            auto const* problem = static_cast<NetworkProblemEvent const*>(event);
            events.push_back("problem " + problem->text + (problem->flag ? " (aborted)" : ""));
        } else {
            // Two kinds are registered, so what is not a problem is a loss. Registering a third
            // kind needs a branch of its own here, or it would be cast to the wrong type.
            events.push_back("lost " + static_cast<NetworkLostEvent const*>(event)->text);
        }
    }
    char const* GetHandlerTypeName() const override { return "SteamJoinObserver"; }
    void HandlePacket(NetPacket* packet) override
    {
        // Other packets are passed over. A verdict becomes the result, the id and the reason with
        // spaces between, so an OK without a reason ends in a space, as the expected strings do.
        if (auto const* response = dynamic_cast<SteamAuthResponsePacket const*>(packet))
            verdicts.push_back(std::string(response->AuthResult ? "true " : "false ") +
                               std::to_string(response->SteamId) + " " + response->RejectReason);
    }

    std::vector<std::string> events;
    std::vector<std::string> verdicts;
};

// An internet server on the stand-in's Steam user and a client on another
// local user of the same machine, joining it by its Steam id over the
// peer-to-peer bus; the matchmaking service and the router are the tests'.
class SteamJoinTest : public ::testing::Test
{
protected:
    SteamJoinTest()
    {
        // The router services are a singleton that can outlive a fixture, so they are destroyed
        // before and after the test to keep one test's state out of the next. The option below
        // turns on the port mapping that the first test looks for at the gateway.
        Singleton<RouterServices>::Destroy();
        m_clock.SetMachineTime(GAME::Test::kJoinStartTime);
        m_engine.SetNetPacketCreator(&m_creator);
        m_engine.SetNetworkController(&m_observer);
        m_engine.GetOptions()->SetBool(Options::UPnPEnable, true);
    }
    ~SteamJoinTest() override
    {
        Stop();
        m_engine.SetNetworkController(nullptr);
        m_engine.SetNetPacketCreator(nullptr);
        Singleton<RouterServices>::Destroy();
    }

    // The caller's settings keep their answers and ticket switch; the users are overwritten here.
    // The server asks for its description through a callback that reads m_password at that moment,
    // so the fixture must outlive the server.
    void Start(SteamStandInSettings settings = {})
    {
        settings.userId = kSteamJoinServerUser;
        settings.otherLocalUsers = {kSteamJoinClientUser, kSteamJoinOtherUser};
        SteamStandIn::TurnOn(settings);
        ASSERT_TRUE(SteamAPI_Init());
        m_server = std::make_unique<ServerConnectionManager>();
        m_server->SetSessionDescriptionSource([this] {
            SessionDescription game = GAME::Test::AdmittingLanGame();
            game.password = m_password;
            return game;
        });
        m_engine.SetNetworkRole(m_server.get(), false);
        m_server->Initialize(NETWORK_MODE_INTERNET);
        m_server->GlobalEnableNetwork();
    }
    // The client is destroyed as its own user, then the server is shut down and taken from the
    // engine, which was given a plain pointer to it, before it is freed. The port mapping test has
    // already called Shutdown itself, so the server must bear a second one. The null checks allow
    // the destructor to call Stop after a test did.
    void Stop()
    {
        if (m_client != nullptr) {
            SteamStandInActingUser acting(m_clientUser);
            m_client.reset();
        }
        if (m_server != nullptr)
            m_server->Shutdown();
        m_engine.SetNetworkRole(nullptr, false);
        m_server.reset();
        SteamAPI_Shutdown();
        SteamStandIn::TurnOff();
    }

    // The user's client starts joining the server by its Steam id.
    void Join(SteamId user)
    {
        m_clientUser = user;
        SteamStandInActingUser acting(user);
        m_client = std::make_unique<ClientConnectionManager>();
        m_client->SetSessionDescriptionSource([] {
            SessionDescription self;
            self.playerLevel = 10;
            return self;
        });
        m_client->Initialize(NETWORK_MODE_INTERNET);
        ServerInfo server;
        server.serviceId = kSteamJoinServerUser;
        ASSERT_TRUE(m_client->ConnectToInternetHost(server, L""));
    }

    // A frame of both sides, with Steam's dispatch between them; the
    // client's game, when given, runs right after its manager.
    void Frame(int milliseconds = 100, std::function<void()> const& clientGame = {})
    {
        // The clock moves before anything updates, so timers in this frame see the new time. The
        // client goes first: what it sends reaches the server in the same frame, while the
        // server's answer reaches the client in the next. The game server callbacks come last, so
        // a verdict follows the update that read the ticket.
        m_clock.AdvanceMilliseconds(milliseconds);
        UpdateTime();
        if (m_client != nullptr) {
            SteamStandInActingUser acting(m_clientUser);
            m_client->Update(milliseconds);
            if (clientGame)
                clientGame();
        }
        SteamAPI_RunCallbacks();
        m_server->Update(milliseconds);
        SteamGameServer_RunCallbacks();
    }
    // Past the first request, then a few frames for the exchange.
    void RunJoin()
    {
        // One millisecond past the interval, so the request is due in the first frame. The ten
        // frames after it add a second, which leaves room for the ack, the verify, the ticket and
        // the verdict.
        Frame(ClientAddressResolver::kResendInterval + 1);
        for (int frame = 0; frame < 10; ++frame)
            Frame();
    }
    void ClientSends(NetPacket& packet)
    {
        SteamStandInActingUser acting(m_clientUser);
        EXPECT_TRUE(m_client->SendPacketToServer(packet));
    }
    // A request of the user's own making, from its control channel.
    void SendRequest(SteamId from, SteamId claimed, uint32_t tag, std::vector<uint32_t> playerIds)
    {
        // Sends a lone request from a throwaway manager and answers nothing that comes back, so
        // such a join goes no further than the server's ack. `from` is the user Steam sees and
        // `claimed` the id in the packet, which lets a test make them differ. A new key holder is
        // made for each call.
        ServerConnectRequestPacket request;
        request.ClientSteamId = claimed;
        request.ClientSteamPort = 77;
        request.ClientTag = tag;
        request.NetworkVersion = ServerConnectRequestPacket::kNetworkVersion;
        request.PlayerLevel = 10;
        request.UniqueId = std::move(playerIds);
        NetworkKeyHolder keys;
        keys.WriteKeyParams(request.KeyParams);
        keys.WriteKey(request.Key);
        SteamStandInActingUser acting(from);
        ClientConnectionManager sender;
        sender.Initialize(NETWORK_MODE_INTERNET);
        EXPECT_TRUE(sender.SendControlPackets(SteamNetworkAddress(kSteamJoinServerUser, 0), request));
        sender.Shutdown();
    }
    HostTable::HostEntry const* SteamHost(SteamId user)
    {
        return m_server->GetHostTable().FindHostBySteamId(user);
    }
    // Counts from the start of the test, since the messages are not cleared in between; expected
    // numbers therefore add up over the steps of a test.
    size_t ReleaseLogged(char const* fragment) const { return m_engine.CountLoggedIn(gLogRelease, fragment); }

    GAME::Test::FakeMatchmakingService m_service;
    GAME::Test::ScopedRecordingGateway m_gateway;
    GAME::Test::RecordingEngine m_engine;
    GAME::Test::AllFieldsPacketCreator m_creator;
    SteamJoinObserver m_observer;
    TestClock m_clock;
    std::unique_ptr<ServerConnectionManager> m_server;
    std::unique_ptr<ClientConnectionManager> m_client;
    SteamId m_clientUser = 0;
    std::wstring m_password;
};

TEST_F(SteamJoinTest, BothSidesListenOnSteamsControlChannelBesideTheirMappedUdpPort)
{
    Start();
    auto const& sockets = m_server->GetControlSockets();
    ASSERT_EQ(sockets.size(), 2u);
    EXPECT_EQ(sockets[0]->GetSocketType(), Socket::TYPE_STEAM);
    EXPECT_EQ(sockets[1]->GetSocketType(), Socket::TYPE_UDP);
    EXPECT_NE(m_server->GetListeningPort(), 0);
    std::string const mapping = "Add UDP " + std::to_string(m_server->GetListeningPort()) + " 127.0.0.1 ";
    auto const& calls = m_gateway.State().calls;
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [&](std::string const& call) { return call.starts_with(mapping); }),
              1);
    {
        SteamStandInActingUser acting(kSteamJoinClientUser);
        ClientConnectionManager client;
        client.Initialize(NETWORK_MODE_INTERNET);
        ASSERT_EQ(client.GetControlSockets().size(), 2u);
        EXPECT_EQ(client.GetControlSockets()[0]->GetSocketType(), Socket::TYPE_STEAM);
        client.Shutdown();
    }
    // The mapping goes when the server stops listening.
    std::string const port = std::to_string(m_server->GetListeningPort());
    // Counts the mappings the gateway holds now, unlike the calls above, which are a history and
    // would still show the added one after its removal.
    auto const mapped = [&] {
        auto const& mappings = m_gateway.State().mappings;
        return std::count_if(mappings.begin(), mappings.end(), [&](UPnPGatewayMapping const& mapping) {
            return mapping.externalPort == port && mapping.protocol == "UDP";
        });
    };
    EXPECT_EQ(mapped(), 1);
    m_server->Shutdown();
    EXPECT_EQ(mapped(), 0);
}

TEST_F(SteamJoinTest, AJoinByTheServersSteamIdEndsAuthorisedAndInTheGame)
{
    Start();
    Join(kSteamJoinClientUser);
    RunJoin();
    HostTable::HostEntry const* host = SteamHost(kSteamJoinClientUser);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(m_client->GetLocalHostID(), host->hostId);
    EXPECT_TRUE(m_client->IsConnectedToServer());
    EXPECT_TRUE(m_client->IsReadyForGameLoad());
    // The link stays on the client's own channel.
    SteamNetworkAddress const own = [&] {
        SteamStandInActingUser acting(kSteamJoinClientUser);
        return m_client->GetOwnSteamAddress();
    }();
    EXPECT_EQ(own.GetSteamId(), kSteamJoinClientUser);
    // Channel 0 is the control channel requests are sent to, so the link must have moved to
    // another. Both ends use that same number, as the next two checks show.
    EXPECT_GT(own.GetChannel(), 0);
    EXPECT_EQ(m_client->GetServerConnection()->GetRemoteAddress().ToString(),
              SteamNetworkAddress(kSteamJoinServerUser, own.GetChannel()).ToString());
    EXPECT_EQ(host->connection->GetRemoteAddress().ToString(), own.ToString());
    EXPECT_EQ(m_observer.verdicts, std::vector<std::string>{"true " + std::to_string(kSteamJoinClientUser) + " "});
    SteamAuthProvider::Entry const* entry = m_server->GetSteamAuthProvider()->Find(kSteamJoinClientUser);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->state, SteamAuthProvider::STATE_AUTHORISED);
    // The ticket ended the join on both sides: one agreed key each.
    EXPECT_EQ(m_server->GetAddressResolverCount(), 0u);
    EXPECT_EQ(m_client->GetAddressResolver(), nullptr);
    EXPECT_EQ(host->connection->GetKeyCount(), 1u);
    EXPECT_EQ(host->connection->GetNewestKey(), m_client->GetServerConnection()->GetNewestKey());
    EXPECT_EQ(host->linkState, HostTable::LINK_CONNECTING);

    ClientReadyPacket ready;
    ClientSends(ready);
    Frame();
    ASSERT_NE(SteamHost(kSteamJoinClientUser), nullptr);
    EXPECT_EQ(SteamHost(kSteamJoinClientUser)->linkState, HostTable::LINK_CONNECTED);
    EXPECT_TRUE(m_observer.events.empty());
    EXPECT_EQ(ReleaseLogged("Sending connect request from STEAM:"), 1u);
    EXPECT_EQ(ReleaseLogged("Sending Connection Ack packet to steam user"), 1u);
    EXPECT_EQ(ReleaseLogged("Connected to steam user.  Waiting for authorization request."), 1u);
    EXPECT_EQ(ReleaseLogged("Initiating authorization session."), 1u);
}

TEST_F(SteamJoinTest, AClientReadyRightAfterItsVerifyEntersTheGameOnSteamsOk)
{
    Start();
    Join(kSteamJoinClientUser);
    // The game says it is ready as soon as it may load: its ready follows
    // the verify and the ticket, and reaches the server before Steam's
    // verdict does.
    ClientReadyPacket ready;
    bool readySent = false;
    // Runs in each frame after the client's update and as the client's user. The flag is set by
    // the result of the send, so a failed one is tried again in the next frame and a successful
    // one is not repeated.
    auto const game = [&] {
        if (!readySent && m_client->IsReadyForGameLoad())
            readySent = m_client->SendPacketToServer(ready);
    };
    Frame(ClientAddressResolver::kResendInterval + 1, game);
    for (int frame = 0; frame < 10; ++frame)
        Frame(100, game);
    ASSERT_TRUE(readySent);
    // Proves the order the test is about: the server had the ready before the verdict. If it came
    // later, the line would be missing and the rest would pass all the same.
    EXPECT_EQ(ReleaseLogged("is not authorized by steam yet"), 1u);
    HostTable::HostEntry const* host = SteamHost(kSteamJoinClientUser);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->linkState, HostTable::LINK_CONNECTED);
    EXPECT_EQ(m_observer.verdicts, std::vector<std::string>{"true " + std::to_string(kSteamJoinClientUser) + " "});
    EXPECT_EQ(ReleaseLogged("Enabled Host"), 1u);
    EXPECT_TRUE(m_observer.events.empty());
}

TEST_F(SteamJoinTest, AnUnprovenUserIsToldAndLeavesTheServer)
{
    struct Case
    {
        char const* name;
        int32_t steamAnswer;
        bool ticketsAvailable;
        // A session of the user Steam still runs: the next will not start.
        bool staleSession;
        std::vector<std::string> verdicts;
        std::vector<std::string> events;
    };
    std::string const user = std::to_string(kSteamJoinClientUser);
    // The first two rows are refused by the server, which tells the client, so there is a verdict.
    // Without a ticket the client gives up by itself and no verdict arrives; the game hears the
    // same event.
    Case const table[] = {
        {"denied by Steam", kSteamAuthResponseDenied, true, false, {"false " + user + " SteamAuth"},
         {"problem SteamAuth (aborted)"}},
        {"validation refused", kSteamAuthResponseOK, true, true, {"false " + user + " SteamAuth"},
         {"problem SteamAuth (aborted)"}},
        {"no ticket", kSteamAuthResponseOK, false, false, {}, {"problem SteamAuth (aborted)"}},
    };
    for (Case const& row : table) {
        SCOPED_TRACE(row.name);
        SteamStandInSettings settings;
        settings.authResponses = {{kSteamJoinClientUser, row.steamAnswer}};
        settings.ticketsAvailable = row.ticketsAvailable;
        Start(settings);
        if (row.staleSession) {
            SteamStandInActingUser acting(kSteamJoinClientUser);
            SteamAuthRequester stale;
            ASSERT_TRUE(stale.FetchTicket());
            // Begins a session for the user behind the server's back. It is left open, so when the
            // server begins one for the same user Steam refuses it, although the ticket's answer
            // would be OK.
            ASSERT_EQ(SteamGameServer()->BeginAuthSession(stale.GetTicket().data(),
                                                          static_cast<int>(stale.GetTicket().size()),
                                                          kSteamJoinClientUser),
                      kSteamBeginAuthOK);
        }
        Join(kSteamJoinClientUser);
        RunJoin();
        EXPECT_EQ(SteamHost(kSteamJoinClientUser), nullptr);
        EXPECT_FALSE(m_client->IsConnectedToServer());
        EXPECT_FALSE(m_client->IsNetworkEnabled());
        EXPECT_EQ(m_client->GetAddressResolver(), nullptr);
        EXPECT_EQ(m_observer.verdicts, row.verdicts);
        // The game hears why, once.
        EXPECT_EQ(m_observer.events, row.events);
        Stop();
        m_observer.verdicts.clear();
        m_observer.events.clear();
    }
}

TEST_F(SteamJoinTest, ARefusedJoinEndsWithTheServersReason)
{
    // Join offers an empty password, so the server turns the request away and no host is left for
    // the user.
    m_password = L"Secret";
    Start();
    Join(kSteamJoinClientUser);
    RunJoin();
    EXPECT_EQ(m_observer.events, std::vector<std::string>{"problem Password (aborted)"});
    EXPECT_EQ(m_client->GetAddressResolver(), nullptr);
    EXPECT_FALSE(m_client->IsConnectedToServer());
    EXPECT_EQ(SteamHost(kSteamJoinClientUser), nullptr);
    EXPECT_EQ(ReleaseLogged("Rejecting connection."), 1u);
    EXPECT_EQ(ReleaseLogged("Connection Rejected.  Reason: Password"), 1u);
}

TEST_F(SteamJoinTest, ARequestUnderAnotherTagOfTheSameUserStartsASecondJoin)
{
    Start();
    // The user asks under the tag; one join runs after, and the user's host
    // is the one it has.
    auto const ask = [&](uint32_t tag) {
        SendRequest(kSteamJoinClientUser, kSteamJoinClientUser, tag, {});
        Frame();
        Frame();
        EXPECT_EQ(m_server->GetAddressResolverCount(), 1u);
        return SteamHost(kSteamJoinClientUser);
    };
    HostTable::HostEntry const* host = ask(100);
    ASSERT_NE(host, nullptr);
    int const first = host->hostId;
    // A repeat is the same join.
    host = ask(100);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->hostId, first);

    // The first join's link goes, and its resolver with it.
    host = ask(200);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->clientTag, 200u);
    // Three acks: one for the first request, one for its repeat and one for tag 200. A repeat is
    // thus answered again with the same host, while the late request under tag 100 below adds
    // none.
    EXPECT_EQ(ReleaseLogged("Sending Connection Ack packet to steam user"), 3u);
    int const second = host->hostId;

    // A late request of the join given up leaves the new one alone.
    host = ask(100);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->hostId, second);
    EXPECT_EQ(host->clientTag, 200u);
    EXPECT_EQ(ReleaseLogged("Sending Connection Ack packet to steam user"), 3u);

    // Steam names who sent a request: another user's word opens nothing
    // for the user it names.
    std::vector<uint8_t> const key = SteamHost(kSteamJoinClientUser)->connection->GetNewestKey();
    for (uint32_t tag : {200u, 300u}) {
        SendRequest(kSteamJoinOtherUser, kSteamJoinClientUser, tag, {});
        Frame();
    }
    EXPECT_EQ(m_server->GetAddressResolverCount(), 1u);
    EXPECT_EQ(SteamHost(kSteamJoinClientUser)->clientTag, 200u);
    EXPECT_EQ(SteamHost(kSteamJoinClientUser)->connection->GetNewestKey(), key);
    EXPECT_EQ(ReleaseLogged("Sending Connection Ack packet to steam user"), 3u);
}

TEST_F(SteamJoinTest, AUserStartingOverUnderANewTagJoinsAfresh)
{
    Start();
    SendRequest(kSteamJoinClientUser, kSteamJoinClientUser, 100, {});
    Frame();
    ASSERT_NE(SteamHost(kSteamJoinClientUser), nullptr);
    // The client starts over while its first link still stands.
    Join(kSteamJoinClientUser);
    RunJoin();
    ASSERT_NE(SteamHost(kSteamJoinClientUser), nullptr);
    EXPECT_NE(SteamHost(kSteamJoinClientUser)->clientTag, 100u);
    EXPECT_EQ(m_observer.verdicts, std::vector<std::string>{"true " + std::to_string(kSteamJoinClientUser) + " "});
    // The verify must belong to the new link; matched with the first one, it would be logged as
    // coming from a dead connection.
    EXPECT_EQ(ReleaseLogged("Received connection verify packet from dead connection"), 0u);
    EXPECT_EQ(ReleaseLogged("Connected to steam user.  Waiting for authorization request."), 1u);
}

TEST_F(SteamJoinTest, OnlyTheServerUserAnswersAJoin)
{
    Start();
    Join(kSteamJoinClientUser);
    auto const* resolver = dynamic_cast<ClientAddressResolver const*>(m_client->GetAddressResolver());
    ASSERT_NE(resolver, nullptr);
    NetworkKeyHolder strangerKeys;
    ServerConnectAckPacket ack;
    ack.ClientHostID = 3;
    // The ack carries the tag the client is waiting for, so the sender is the one thing wrong with
    // it. Were it taken, the client would get host id 3; were the reject taken, the game would
    // hear an event.
    ack.ClientTag = resolver->GetClientTag();
    strangerKeys.WriteKey(ack.Key);
    ServerConnectRejectPacket reject;
    reject.Reason = "GameFull";
    {
        SteamStandInActingUser acting(kSteamJoinOtherUser);
        ClientConnectionManager stranger;
        stranger.Initialize(NETWORK_MODE_INTERNET);
        EXPECT_TRUE(stranger.SendControlPackets(SteamNetworkAddress(kSteamJoinClientUser, 0), ack));
        EXPECT_TRUE(stranger.SendControlPackets(SteamNetworkAddress(kSteamJoinClientUser, 0), reject));
        stranger.Shutdown();
    }
    // Carries the stranger's packets over and updates just the client, by 0 ms: the server has no
    // part in this and no resend falls due.
    SteamAPI_RunCallbacks();
    {
        SteamStandInActingUser acting(kSteamJoinClientUser);
        m_client->Update(0);
    }
    EXPECT_EQ(m_client->GetLocalHostID(), -1);
    EXPECT_FALSE(m_client->IsConnectedToServer());
    EXPECT_TRUE(m_observer.events.empty());
    ASSERT_NE(m_client->GetAddressResolver(), nullptr);
    // The server's own answer still gets through.
    RunJoin();
    EXPECT_TRUE(m_client->IsReadyForGameLoad());
}

TEST_F(SteamJoinTest, ABannedSteamUserStaysOutUnderNewPlayerIds)
{
    Start();
    SendRequest(kSteamJoinClientUser, kSteamJoinClientUser, 100, {1, 2});
    Frame();
    ASSERT_NE(SteamHost(kSteamJoinClientUser), nullptr);
    // Disconnecting with this reason bans the user. The next request has a new tag and new player
    // ids, so the Steam id is what it can be recognised by.
    m_server->DisconnectHost(SteamHost(kSteamJoinClientUser)->hostId, "ban");
    Frame();
    ASSERT_EQ(SteamHost(kSteamJoinClientUser), nullptr);

    SendRequest(kSteamJoinClientUser, kSteamJoinClientUser, 101, {3, 4});
    Frame();
    EXPECT_EQ(SteamHost(kSteamJoinClientUser), nullptr);
    EXPECT_EQ(ReleaseLogged("Rejecting connection."), 1u);
    EXPECT_EQ(ReleaseLogged("Sending Connection Ack packet to steam user"), 1u);
    // Another user with the same new ids is let in.
    SendRequest(kSteamJoinOtherUser, kSteamJoinOtherUser, 102, {3, 4});
    Frame();
    EXPECT_NE(SteamHost(kSteamJoinOtherUser), nullptr);
    // The second ack is the other user's: the refused request got none, and its ids 3 and 4 were
    // not banned with the user.
    EXPECT_EQ(ReleaseLogged("Sending Connection Ack packet to steam user"), 2u);
}

} // namespace
} // namespace GAME
