#include "network/ClientConnectionManager.h"
#include "network/ServerConnectionManager.h"

#include "core/Clock.h"
#include "core/EventManager.h"
#include "core/Log.h"
#include "core/TestClock.h"
#include "network/AddressResolver.h"
#include "network/ConnectAdmission.h"
#include "network/ConnectHandshakePackets.h"
#include "network/ControlSocket.h"
#include "network/NetworkConnection.h"
#include "network/NetworkConnectionSettings.h"
#include "network/NetworkEvents.h"
#include "network/NetworkKeyExchange.h"
#include "network/SessionPackets.h"
#include "network/UdpSocket.h"
#include "platform/IpSockets.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/CaseName.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

// Anyone on the network, at an address of its own: it asks to join as a
// player the game admits, and never verifies. Each request leaves from the
// same socket, under the same tag or, renaming its attempt, a new one each
// time. Bound to `port` (0: any), its address shared with another socket.
class RepeatingStranger
{
public:
    RepeatingStranger(char const* ip, uint32_t tag, bool renames = false, uint16_t port = 0)
        : m_socket(1, kControlSocketMTU), m_renames(renames)
    {
        IPVNetworkAddress const server(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(kServerControlPort));
        SetSocketReuseAddress(m_socket.GetSocketHandle());
        m_ready = m_socket.Bind(IPVNetworkAddress(NETWORK_ADDRESS_IPV4, ip, HostToNetwork16(port))) &&
                  m_socket.Connect(server);
        SessionDescription const game = GAME::Test::AdmittingLanGame();
        m_request.NetworkVersion = ServerConnectRequestPacket::kNetworkVersion;
        m_request.ClientAddress = IPVNetworkAddress::FromNetworkAddress(m_socket.GetLocalAddress());
        m_request.ClientControlPort = HostToNetwork16(m_request.ClientAddress.GetPort());
        m_request.ClientTag = tag;
        m_request.PlayerLevel = game.playerLevel;
        NetworkKeyHolder const keys;
        keys.WriteKeyParams(m_request.KeyParams);
        keys.WriteKey(m_request.Key);
    }

    bool Ask()
    {
        if (m_renames && m_asked++ > 0)
            ++m_request.ClientTag;
        unsigned const size = m_request.PrepareOutBuffer();
        int const sent = m_ready ? m_socket.SendDatagram(m_request.GetOutBuffer(), static_cast<int>(size), 0) : 0;
        m_sentBytes += static_cast<uint64_t>(std::max(sent, 0));
        return sent > 0;
    }
    // What the next request says.
    ServerConnectRequestPacket& Request() { return m_request; }
    uint64_t GetSentBytes() const { return m_sentBytes; }

private:
    UdpSocket m_socket;
    bool m_renames;
    int m_asked = 0;
    bool m_ready = false;
    uint64_t m_sentBytes = 0;
    ServerConnectRequestPacket m_request;
};

// The connect problems (event 58) and lost links (event 29) told to the host
// game, each as "<kind> <text>" with " (aborted)" for an aborted attempt.
class JoinEventRecorder final : public EventHandlerInterface
{
public:
    JoinEventRecorder()
    {
        EventManager::Get()->Register(NetworkProblemEvent::kKind, this);
        EventManager::Get()->Register(NetworkLostEvent::kKind, this);
    }
    ~JoinEventRecorder() override
    {
        EventManager::Get()->UnRegister(NetworkProblemEvent::kKind, this);
        EventManager::Get()->UnRegister(NetworkLostEvent::kKind, this);
    }
    void HandleEvent(GameEvent const* event) override
    {
        if (event->kind == NetworkProblemEvent::kKind) {
            auto const* problem = static_cast<NetworkProblemEvent const*>(event);
            events.push_back("58 " + problem->text + (problem->flag ? " (aborted)" : ""));
        } else if (event->kind == NetworkLostEvent::kKind) {
            events.push_back("29 " + static_cast<NetworkLostEvent const*>(event)->text);
        }
    }
    char const* GetHandlerTypeName() const override { return "JoinEventRecorder"; }

    std::vector<std::string> events;
};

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
    // A new server (`made`, or a plain one) and client, the old ones gone
    // (with their ports).
    void StartPair(std::unique_ptr<ServerConnectionManager> made = nullptr)
    {
        client.reset();
        server.reset();
        m_engine.ClearMessages();
        server = made != nullptr ? std::move(made) : std::make_unique<ServerConnectionManager>();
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

    // Steps both sides, the test clock kStep further each time, until `done`
    // holds or `limit` ms of that clock have run; whether it held. What the
    // tests wait for comes of the sides' own timers and repeats, each far
    // longer than a step: a datagram the kernel hands over a few steps late
    // only arrives later, as over a slow network. The test clock alone ends
    // the wait, after limit / kStep steps at most, however long a slow tree
    // on a busy machine takes over each: a bound in wall time would only
    // fail a slow run that nothing hangs (a step that never returns is the
    // suite's own time-out's to catch).
    bool RunUntil(std::function<bool()> const& done, int limit = 60000)
    {
        int ran = 0;
        do {
            Step();
            ran += kStep;
            if (done())
                return true;
            std::this_thread::yield();
        } while (ran < limit);
        return false;
    }
    void Step()
    {
        m_clock.AdvanceMilliseconds(kStep);
        UpdateTime();
        if (m_eachStep)
            m_eachStep();
        if (server != nullptr)
            server->Update(kStep);
        client->Update(kStep);
    }
    // The host the server made for the client's join.
    HostTable::HostEntry const* JoinedHost() const { return server->GetHostTable().FindActiveHost(m_joinedHost); }
    // Whether the server's end of the join is pointed at the client's link.
    bool ServerFoundTheLink(IPVNetworkAddress const& link) const
    {
        HostTable::HostEntry const* host = JoinedHost();
        if (host == nullptr || host->connection == nullptr)
            return false;
        NetworkAddress& remote = host->connection->GetRemoteAddress();
        return remote.GetNetworkIT() == NETWORK_IT_UDP && static_cast<IPVNetworkAddress&>(remote) == link;
    }
    // Starts joining the server with the password; the client's link loses
    // as `loss` says.
    void StartJoin(GAME::Test::LossProfile const& loss, std::wstring const& password = L"")
    {
        ASSERT_TRUE(client->ConnectToLANServer(
            IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(kServerControlPort)), password));
        GAME::Test::MakeLossy(*client->GetServerConnection(), 7, loss);
    }
    // A whole join: acknowledged, verified and ready.
    void Join(GAME::Test::LossProfile const& loss)
    {
        StartJoin(loss);
        FinishJoin();
    }
    // The rest of a started join, wherever it stands.
    void FinishJoin()
    {
        ASSERT_TRUE(RunUntil([&] { return client->IsConnectedToServer(); }));
        m_joinedHost = client->GetLocalHostID();
        IPVNetworkAddress const link =
            IPVNetworkAddress::FromNetworkAddress(client->GetServerConnection()->GetLocalAddress());
        ASSERT_TRUE(RunUntil([&] { return ServerFoundTheLink(link); }));
        ClientReadyPacket ready;
        ASSERT_TRUE(client->SendPacketToServer(ready));
        ASSERT_TRUE(
            RunUntil([&] { return JoinedHost() != nullptr && JoinedHost()->linkState == HostTable::LINK_CONNECTED; }));
    }
    size_t Released(char const* fragment) const { return m_engine.CountLoggedIn(gLogRelease, fragment); }
    // The attempt a client has under way, or null.
    static ClientAddressResolver const* Attempt(ClientConnectionManager const& side)
    {
        return dynamic_cast<ClientAddressResolver const*>(side.GetAddressResolver());
    }

    GAME::Test::ScopedConnectionSettings m_settings{GAME::Test::LoopbackLanSettings()};
    TestClock m_clock;
    GAME::Test::RecordingEngine m_engine;
    GAME::Test::AllFieldsPacketCreator m_creator;
    JoinEventRecorder m_events;
    std::unique_ptr<ServerConnectionManager> server;
    std::unique_ptr<ClientConnectionManager> client;
    // Runs at each step before the sides do.
    std::function<void()> m_eachStep;
    int m_joinedHost = 1;
};

// Whatever the clock reads when a client is made, the server admits and
// verifies it under the tag it drew, never 0.
TEST_F(ClientConnectionManagerTest, AClientJoinsWhateverTheClockReadsWhenItIsMade)
{
    struct Case
    {
        char const* name;
        uint32_t startTime;
    };
    Case const cases[] = {
        {"the clock's first millisecond", 0},
        {"one millisecond in", 1},
        {"the last millisecond before the wrap", UINT32_MAX},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        m_clock.SetMachineTime(static_cast<int>(c.startTime));
        UpdateTime();
        StartPair();
        StartJoin(LoseFirst(0));
        if (HasFatalFailure())
            return;
        uint32_t const tag = static_cast<ClientAddressResolver*>(client->GetAddressResolver())->GetClientTag();
        FinishJoin();
        if (HasFatalFailure())
            return;
        HostTable::HostEntry const* host = JoinedHost();
        ASSERT_NE(host, nullptr);
        EXPECT_TRUE(host->verified);
        EXPECT_NE(tag, 0u);
        EXPECT_EQ(host->clientTag, tag);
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
        EXPECT_TRUE(RunUntil([&] { return Released("(Disconnect requested by client)") != 0; }, 4000));
        EXPECT_EQ(JoinedHost(), nullptr);
        EXPECT_EQ(Released("Lost Connection to Host"), 0u);
        // Nothing else is lost here: the server's acknowledgement arrives
        // and the link closes.
        EXPECT_TRUE(RunUntil([&] { return !client->IsLeavingServer(); }, 4000));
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

struct StrangersCase
{
    char const* name;
    // Each stranger asks again this often.
    int repeatEvery;
    // Each request under a new tag.
    bool renames;
    // Datagrams the client's link loses first: its verify and its repeats.
    int verifiesLost;
};

void PrintTo(StrangersCase const& c, std::ostream* out)
{
    *out << c.name;
}

class ClientConnectionManagerStrangersTest : public ClientConnectionManagerTest,
                                             public ::testing::WithParamInterface<StrangersCase>
{};

// Three strangers ask again and again, however often, under the same tag or
// a new one each time, never verifying. A request costs no seat: the
// strangers never hold one, and a client, asking every few seconds whenever
// it starts, gets in within its attempt, even when its first verifies are
// lost.
TEST_P(ClientConnectionManagerStrangersTest, AClientJoinsAGameStrangersKeepAskingToJoin)
{
    StrangersCase const& c = GetParam();
    for (int const startAfter : {0, 1000, 2000, 3000}) {
        SCOPED_TRACE(startAfter);
        StartPair();
        std::vector<std::unique_ptr<RepeatingStranger>> strangers;
        uint32_t tag = 0x57A00001u;
        for (char const* ip : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
            strangers.push_back(std::make_unique<RepeatingStranger>(ip, tag, c.renames));
            tag += 0x1000;
        }
        int nextAsk = GetMachineTime();
        m_eachStep = [&] {
            if (MachineTimeElapsed(nextAsk, GetMachineTime()) < 0)
                return;
            for (auto const& stranger : strangers)
                ASSERT_TRUE(stranger->Ask());
            nextAsk += c.repeatEvery;
        };
        size_t const seats = server->GetHostTable().GetMaxHosts() - 1;
        ASSERT_EQ(strangers.size(), seats);
        ASSERT_TRUE(RunUntil([&] { return server->GetAddressResolverCount() == strangers.size(); }));
        RunUntil([] { return false; }, startAfter);

        Join(LoseFirst(c.verifiesLost));
        m_eachStep = nullptr;
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(JoinedHost()->verified);
        // The server's own player and the client: no stranger is seated.
        EXPECT_EQ(server->GetHostTable().CountActiveHosts(), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Strangers, ClientConnectionManagerStrangersTest,
    ::testing::Values(StrangersCase{"EveryNineSeconds", 9000, false, 0},
                      StrangersCase{"EveryFourSeconds", 4000, false, 0}, StrangersCase{"EverySecond", 1000, false, 0},
                      StrangersCase{"EveryQuarterSecond", 250, false, 0},
                      StrangersCase{"EveryQuarterSecondTheClientsFirstVerifiesLost", 250, false, 5},
                      StrangersCase{"RenamingEveryNineSeconds", 9000, true, 0},
                      StrangersCase{"RenamingEveryFourSeconds", 4000, true, 0},
                      StrangersCase{"RenamingEverySecond", 1000, true, 0},
                      StrangersCase{"RenamingEveryQuarterSecond", 250, true, 0},
                      StrangersCase{"RenamingEveryQuarterSecondTheClientsFirstVerifiesLost", 250, true, 5}),
    GAME::Test::CaseName());

// A request anyone sent under the client's own address and port (every
// engine client asks from the fixed control port), never verified, before
// the client starts or while it joins: the client still gets in.
TEST_F(ClientConnectionManagerTest, ARequestSpoofedFromTheClientsPortDoesNotKeepItOut)
{
    struct Case
    {
        char const* name;
        // From the spoofed request to the client's start.
        int before;
    };
    Case const cases[] = {{"its link lapsed", 12000}, {"its link still waits", 1000}, {"just before", 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        StartPair();
        GAME::Test::ShareControlPorts(*client);
        {
            // Gone before the client asks: the answers to the port are the
            // client's to read.
            RepeatingStranger spoofer("127.0.0.1", 0x5B00F001u, false, kClientControlPort);
            ASSERT_TRUE(spoofer.Ask());
        }
        ASSERT_TRUE(RunUntil([&] { return server->GetAddressResolverCount() == 1; }));
        RunUntil([] { return false; }, c.before);
        Join(LoseFirst(0));
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(JoinedHost()->verified);
    }
}

// A server that drops its acknowledgements while `holding` is set: the
// client's request is answered, and the client not yet told.
class AckHoldingServer final : public ServerConnectionManager
{
public:
    bool SendControlPackets(NetworkAddress const& address, NetPacket& packet) override
    {
        return (holding && dynamic_cast<ServerConnectAckPacket*>(&packet) != nullptr) ||
               ServerConnectionManager::SendControlPackets(address, packet);
    }

    bool holding = false;
};

// The game asks for a password; every request the server refuses, one way
// or another.
SessionDescription SpoofGuardGame()
{
    SessionDescription game = GAME::Test::AdmittingLanGame();
    game.password = L"Secret";
    return game;
}

constexpr wchar_t const* kSpoofGuardPassword = L"Secret";

// When the spoofed request comes.
enum SpoofMoment
{
    SPOOF_BEFORE_THE_FIRST_REQUEST,
    SPOOF_BETWEEN_THE_REQUEST_AND_THE_VERIFY,
    SPOOF_JUST_AFTER_THE_VERIFY,
};

struct RefusedSpoofCase
{
    std::string name;
    // Makes an admitted request one the server refuses.
    void (*refuse)(ServerConnectRequestPacket&);
    SpoofMoment moment;
};

void PrintTo(RefusedSpoofCase const& c, std::ostream* out)
{
    *out << c.name;
}

// Each refusal at each moment.
std::vector<RefusedSpoofCase> RefusedSpoofCases()
{
    struct Refusal
    {
        char const* name;
        void (*refuse)(ServerConnectRequestPacket&);
    };
    Refusal const refusals[] = {
        {"AnotherVersion",
         [](ServerConnectRequestPacket& r) { r.NetworkVersion = ServerConnectRequestPacket::kNetworkVersion - 1; }},
        {"AnotherDatabase", [](ServerConnectRequestPacket& r) { r.DatabaseChecksum = 0xBAD; }},
        {"AWrongPassword", [](ServerConnectRequestPacket& r) { r.Password = L"guess"; }},
        {"APlayerLevelOutOfRange", [](ServerConnectRequestPacket& r) { r.PlayerLevel = 100; }},
        {"NoTagAndAnotherVersion",
         [](ServerConnectRequestPacket& r) {
             r.ClientTag = 0;
             r.NetworkVersion = ServerConnectRequestPacket::kNetworkVersion - 1;
         }},
    };
    struct Moment
    {
        char const* name;
        SpoofMoment moment;
    };
    Moment const moments[] = {{"BeforeTheFirstRequest", SPOOF_BEFORE_THE_FIRST_REQUEST},
                              {"BetweenTheRequestAndTheVerify", SPOOF_BETWEEN_THE_REQUEST_AND_THE_VERIFY},
                              {"JustAfterTheVerify", SPOOF_JUST_AFTER_THE_VERIFY}};
    std::vector<RefusedSpoofCase> cases;
    for (Refusal const& refusal : refusals) {
        for (Moment const& moment : moments)
            cases.push_back({std::string(refusal.name) + moment.name, refusal.refuse, moment.moment});
    }
    return cases;
}

class ClientConnectionManagerRefusedSpoofTest : public ClientConnectionManagerTest,
                                                public ::testing::WithParamInterface<RefusedSpoofCase>
{
protected:
    static constexpr uint32_t kSpoofTag = 0x5B00F001u;

    uint64_t ControlBytesRead() const
    {
        uint64_t bytes = 0;
        for (auto const& socket : server->GetControlSockets())
            bytes += socket->GetBytesRecvCompressed();
        return bytes;
    }
    // A request the server refuses, sent from the client's own address and
    // control port; the server reads it while the clock and the client
    // stand still.
    void Spoof()
    {
        uint64_t const read = ControlBytesRead();
        uint64_t sent = 0;
        GAME::Test::ShareControlPorts(*client);
        {
            // Gone before the server answers: the answer is the client's to
            // read.
            RepeatingStranger spoofer("127.0.0.1", kSpoofTag, false, kClientControlPort);
            spoofer.Request().Password = kSpoofGuardPassword;
            GetParam().refuse(spoofer.Request());
            ASSERT_TRUE(spoofer.Ask());
            sent = spoofer.GetSentBytes();
        }
        ASSERT_TRUE(GAME::Test::WaitUntil([&] {
            server->Update(0);
            return ControlBytesRead() >= read + sent;
        }));
    }
};

// Anyone may send a request under a joining client's address and control
// port (every engine client asks from the same port), one the server
// refuses: before the client's first request arrives, between its request
// and its verify, or just after it sent the verify. Such a refusal is
// answered under the request's own tag (a request under no tag is not
// answered at all), and the client gets in all the same.
TEST_P(ClientConnectionManagerRefusedSpoofTest, ARefusedRequestSpoofedFromTheClientsPortDoesNotEndItsJoin)
{
    RefusedSpoofCase const& c = GetParam();
    auto made = std::make_unique<AckHoldingServer>();
    AckHoldingServer& holding = *made;
    StartPair(std::move(made));
    server->SetSessionDescriptionSource(SpoofGuardGame);
    switch (c.moment) {
    case SPOOF_BEFORE_THE_FIRST_REQUEST:
        StartJoin(LoseFirst(0), kSpoofGuardPassword);
        Spoof();
        break;
    case SPOOF_BETWEEN_THE_REQUEST_AND_THE_VERIFY:
        holding.holding = true;
        StartJoin(LoseFirst(0), kSpoofGuardPassword);
        ASSERT_TRUE(RunUntil([&] { return server->GetWaitingLinkCount() == 1; }));
        Spoof();
        holding.holding = false;
        break;
    case SPOOF_JUST_AFTER_THE_VERIFY:
        // The verify is lost once: the server's link still waits for it.
        StartJoin(LoseFirst(1), kSpoofGuardPassword);
        ASSERT_TRUE(RunUntil([&] {
            auto const* joining = dynamic_cast<ClientAddressResolver const*>(client->GetAddressResolver());
            return joining != nullptr && joining->IsVerifying();
        }));
        ASSERT_EQ(server->GetWaitingLinkCount(), 1u);
        Spoof();
        break;
    }
    if (HasFatalFailure())
        return;
    FinishJoin();
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(JoinedHost()->verified);
    EXPECT_EQ(Released("Connection Rejected."), 0u);
    // A refusal under the spoofed tag reached the client while it still
    // joined (before it heard the server on its link), and was left.
    ServerConnectRequestPacket spoofed;
    spoofed.ClientTag = kSpoofTag;
    c.refuse(spoofed);
    bool const answered = spoofed.ClientTag != 0;
    EXPECT_EQ(client->GetStrayRejectCount(), answered ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Refusals, ClientConnectionManagerRefusedSpoofTest, ::testing::ValuesIn(RefusedSpoofCases()),
                         GAME::Test::CaseName());

// A manager whose connect requests and acknowledgements leave its control
// sockets through this; the draw drops what it says.
template <class Manager> class LossyControl final : public Manager
{
public:
    explicit LossyControl(GAME::Test::LossDraw& draw) : m_draw(draw) {}
    bool SendControlPackets(NetworkAddress const& address, NetPacket& packet) override
    {
        return m_draw.Next(false) == GAME::Test::LossDraw::FATE_DROP || Manager::SendControlPackets(address, packet);
    }

private:
    GAME::Test::LossDraw& m_draw;
};

// Ten joins over a link that drops 35 % of the datagrams of each path (the
// requests, the answers, the client's link and the server's), each from
// the client's first request: at least eight get in, the server's player
// and the client seated, within the client's attempt.
TEST_F(ClientConnectionManagerTest, TenJoinsAtAThirdLostGetInAtLeastEightTimes)
{
    constexpr int kLoss = 35;
    constexpr int kTries = 10;
    GAME::Test::LossProfile const loss{kLoss, 0, 0, 0};
    int joined = 0;
    for (uint32_t seed = 1; seed <= kTries; ++seed) {
        GAME::Test::LossDraw clientDraw(seed * 4 + 0, loss);
        GAME::Test::LossDraw serverDraw(seed * 4 + 1, loss);
        client.reset();
        server.reset();
        server = std::make_unique<LossyControl<ServerConnectionManager>>(serverDraw);
        client = std::make_unique<LossyControl<ClientConnectionManager>>(clientDraw);
        server->SetSessionDescriptionSource(GAME::Test::AdmittingLanGame);
        client->SetSessionDescriptionSource(GAME::Test::AdmittingLanGame);
        server->Initialize(NETWORK_MODE_LAN);
        client->Initialize(NETWORK_MODE_LAN);
        ASSERT_TRUE(client->ConnectToLANServer(
            IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(kServerControlPort)), L""));
        GAME::Test::MakeLossy(*client->GetServerConnection(), seed * 4 + 2, loss);
        bool serverLossy = false;
        bool readySent = false;
        bool const in = RunUntil(
            [&] {
                HostTable::HostEntry const* host = server->GetHostTable().FindActiveHost(client->GetLocalHostID());
                if (host != nullptr && !serverLossy) {
                    GAME::Test::MakeLossy(*host->connection, seed * 4 + 3, loss);
                    serverLossy = true;
                }
                if (host != nullptr && host->verified && !readySent) {
                    ClientReadyPacket ready;
                    readySent = client->SendPacketToServer(ready);
                }
                return host != nullptr && host->linkState == HostTable::LINK_CONNECTED;
            },
            ClientAddressResolver::kAbortTime + 2 * ClientAddressResolver::kResendInterval);
        joined += in ? 1 : 0;
    }
    RecordProperty("joined", joined);
    EXPECT_GE(joined, 8) << "of " << kTries;
}

// Anyone on the server's machine can send a rejection from its address, and
// anyone can send one before the client has asked anything: neither, under
// no tag or under the client's own, ends its join. Only the server's own
// control port refuses it, once it asked.
TEST_F(ClientConnectionManagerTest, RejectionsFromElsewhereOnTheServersMachineEndNoJoin)
{
    struct Case
    {
        char const* name;
        bool ownTag;
        bool beforeTheFirstRequest;
    };
    Case const cases[] = {
        {"no tag, before the first request", false, true},
        {"no tag, after the first request", false, false},
        {"its own tag, after the first request", true, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        StartPair();
        m_events.events.clear();
        StartJoin(LoseFirst(0));
        if (HasFatalFailure())
            return;
        if (!c.beforeTheFirstRequest) {
            ASSERT_TRUE(RunUntil([&] { return Released("Sending Server connect request") != 0; }));
        }
        // Another program on the server's machine, at a port of its own.
        UdpSocket stranger(1, kControlSocketMTU);
        ASSERT_TRUE(stranger.Bind(IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", 0)));
        ASSERT_TRUE(stranger.Connect(
            IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(client->GetListeningPort()))));
        ServerConnectRejectPacket reject;
        reject.ClientTag = c.ownTag ? Attempt(*client)->GetClientTag() : 0;
        reject.Reason = "Spoofed";
        unsigned const size = reject.PrepareOutBuffer();
        uint64_t const read = client->GetControlSockets()[0]->GetBytesRecvCompressed();
        ASSERT_GT(stranger.SendDatagram(reject.GetOutBuffer(), static_cast<int>(size), 0), 0);
        ASSERT_TRUE(GAME::Test::WaitUntil([&] {
            client->Update(0);
            return client->GetControlSockets()[0]->GetBytesRecvCompressed() > read;
        }));
        FinishJoin();
        if (HasFatalFailure())
            return;
        EXPECT_EQ(Released("Connection Rejected."), 0u);
        EXPECT_TRUE(m_events.events.empty());
        EXPECT_EQ(client->GetStrayRejectCount(), 1u);
    }
}

// A server that cannot seat the client: its links never get the verify, or
// close before it can arrive. The client never counts itself in the game (its
// own packets stay with it), asks again while its verify goes unanswered,
// and gives up with a reason its player is told, within its time from its
// first request.
TEST_F(ClientConnectionManagerTest, AClientTheServerNeverAnswersOnItsLinkNeverCountsItselfIn)
{
    struct Case
    {
        char const* name;
        // What the client's link loses from its start.
        int lost;
        // The server's waits for a verify.
        int wait;
    };
    int const resend = GetNetworkConnectionSettings().resendInterval;
    Case const cases[] = {
        {"every verify lost", 1000000, NetworkConnectionSettings().halfOpenHostTimeout},
        {"each link closed before its verify comes", 0, 1},
        {"each link closed after a lost verify and a resend", 2, resend + resend / 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        NetworkConnectionSettings settings = GetNetworkConnectionSettings();
        settings.halfOpenHostTimeout = c.wait;
        settings.halfOpenHostMaxWait = c.wait;
        settings.waitingLinkMinimumLife = std::min(c.wait, settings.waitingLinkMinimumLife);
        GAME::Test::ScopedConnectionSettings scoped(settings);
        StartPair();
        m_events.events.clear();
        StartJoin(c.lost > 0 ? LoseFirst(c.lost) : LoseFirst(0));
        if (HasFatalFailure())
            return;
        int firstRequest = 0;
        bool asked = false;
        bool everIn = false;
        bool ended = RunUntil(
            [&] {
                if (!asked && Released("Sending Server connect request") != 0) {
                    asked = true;
                    firstRequest = GetMachineTime();
                }
                everIn = everIn || client->IsConnectedToServer();
                // Every link the client was renewed to loses alike.
                NetworkConnection* link = client->GetServerConnection();
                if (c.lost > 0 && link != nullptr &&
                    dynamic_cast<GAME::Test::LossySocket*>(link->GetSocket()) == nullptr)
                    GAME::Test::MakeLossy(*link, 9, LoseFirst(c.lost));
                return !m_events.events.empty();
            },
            ClientAddressResolver::kAbortTime + 2 * ClientAddressResolver::kResendInterval);
        ASSERT_TRUE(ended);
        EXPECT_FALSE(everIn);
        // A reason the player can be shown: answered, but never on the link.
        EXPECT_EQ(m_events.events, std::vector<std::string>{"58 ServerDidNotAnswerOnConnection (aborted)"});
        EXPECT_LE(MachineTimeElapsed(firstRequest, GetMachineTime()), ClientAddressResolver::kAbortTime + kStep);
        EXPECT_GE(Released("The server has not answered on the connection; asking again"), 1u);
        EXPECT_EQ(Released("Timeout while attempting to connect to server, aborting."), 1u);
        EXPECT_EQ(client->GetAddressResolver(), nullptr);
        // Nothing of the attempt goes on.
        size_t const requests = Released("Sending Server connect request");
        RunUntil([] { return false; }, 2 * ClientAddressResolver::kResendInterval);
        EXPECT_EQ(Released("Sending Server connect request"), requests);
    }
}

// The server's link closed before the client's verify reached it (the
// verify and its resends lost meanwhile): the client, unanswered, asks again,
// is answered with a new link, and gets in over it.
TEST_F(ClientConnectionManagerTest, AClientWhoseLinkClosedBeforeItsVerifyAsksAgainAndGetsIn)
{
    NetworkConnectionSettings settings = GetNetworkConnectionSettings();
    // The link waits two resends of the verify, which are lost.
    settings.halfOpenHostTimeout = 2 * settings.resendInterval + settings.resendInterval / 2;
    settings.halfOpenHostMaxWait = settings.halfOpenHostTimeout;
    GAME::Test::ScopedConnectionSettings scoped(settings);
    StartPair();
    StartJoin(LoseFirst(6));
    if (HasFatalFailure())
        return;
    NetworkConnection const* firstLink = client->GetServerConnection();
    ASSERT_TRUE(RunUntil([&] { return Released("No connection verify for tag") != 0; }));
    EXPECT_FALSE(client->IsConnectedToServer());
    FinishJoin();
    if (HasFatalFailure())
        return;
    EXPECT_NE(client->GetServerConnection(), firstLink);
    EXPECT_TRUE(JoinedHost()->verified);
    EXPECT_TRUE(m_events.events.empty());
}

// Strangers who ask under a new tag every request, from nine addresses
// (within every limit of one address and of all), while every path loses a
// third of its datagrams: the links they are answered with come and go
// around the client's, and the client is seated at least seven times in
// eight, each within its attempt.
TEST_F(ClientConnectionManagerTest, NineRenamingStrangersAndAThirdLostLeaveTheClientSeated)
{
    constexpr int kLoss = 35;
    constexpr int kTries = 8;
    constexpr int kRenameEvery = 660;
    GAME::Test::LossProfile const loss{kLoss, 10, 10, 0};
    // The client's link also loses its first datagram, the verify, as a
    // relay's path may: the verify that counts is a resend.
    GAME::Test::LossProfile lossFirst = loss;
    lossFirst.dropFirst = 1;
    int seated = 0;
    for (uint32_t seed = 1; seed <= kTries; ++seed) {
        SCOPED_TRACE(seed);
        GAME::Test::LossDraw clientDraw(seed * 4 + 0, loss);
        GAME::Test::LossDraw serverDraw(seed * 4 + 1, loss);
        client.reset();
        server.reset();
        server = std::make_unique<LossyControl<ServerConnectionManager>>(serverDraw);
        client = std::make_unique<LossyControl<ClientConnectionManager>>(clientDraw);
        server->SetSessionDescriptionSource(GAME::Test::AdmittingLanGame);
        client->SetSessionDescriptionSource(GAME::Test::AdmittingLanGame);
        server->Initialize(NETWORK_MODE_LAN);
        client->Initialize(NETWORK_MODE_LAN);
        std::vector<std::unique_ptr<RepeatingStranger>> strangers;
        for (int i = 0; i < 9; ++i) {
            std::string const ip = "127.0.0." + std::to_string(2 + i);
            strangers.push_back(std::make_unique<RepeatingStranger>(ip.c_str(), 0x57A00001u + 0x100000u * i, true));
        }
        // Each asks on a beat of its own.
        std::vector<int> nextAsk;
        for (size_t i = 0; i < strangers.size(); ++i)
            nextAsk.push_back(GetMachineTime() + static_cast<int>(i) * kRenameEvery / 9);
        m_eachStep = [&] {
            for (size_t i = 0; i < strangers.size(); ++i) {
                if (MachineTimeElapsed(nextAsk[i], GetMachineTime()) < 0)
                    continue;
                ASSERT_TRUE(strangers[i]->Ask());
                nextAsk[i] += kRenameEvery;
            }
        };
        // The strangers' links churn before the client comes.
        RunUntil([] { return false; }, 3000);
        ASSERT_TRUE(client->ConnectToLANServer(
            IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(kServerControlPort)), L""));
        uint32_t linkSeed = seed * 4 + 2;
        NetworkConnection* lossyLink = nullptr;
        bool serverLossy = false;
        bool readySent = false;
        bool const in = RunUntil(
            [&] {
                // Each link the client uses loses as every path does.
                if (client->GetServerConnection() != lossyLink && client->GetServerConnection() != nullptr) {
                    lossyLink = client->GetServerConnection();
                    GAME::Test::MakeLossy(*lossyLink, linkSeed++, lossFirst);
                }
                HostTable::HostEntry const* host = client->GetLocalHostID() > 0
                                                       ? server->GetHostTable().FindActiveHost(client->GetLocalHostID())
                                                       : nullptr;
                if (host != nullptr && host->verified && !serverLossy) {
                    GAME::Test::MakeLossy(*host->connection, seed * 4 + 3, loss);
                    serverLossy = true;
                }
                if (client->IsConnectedToServer() && !readySent) {
                    ClientReadyPacket ready;
                    readySent = client->SendPacketToServer(ready);
                }
                return host != nullptr && host->linkState == HostTable::LINK_CONNECTED;
            },
            ClientAddressResolver::kAbortTime + 2 * ClientAddressResolver::kResendInterval);
        m_eachStep = nullptr;
        seated += in ? 1 : 0;
    }
    RecordProperty("seated", seated);
    EXPECT_GE(seated, 7) << "of " << kTries;
}

// Two clients were promised the last seat and the other verified first: the
// one left over never counts itself in, and ends as a refused request does,
// with "GameFull".
TEST_F(ClientConnectionManagerTest, TheClientThatLosesTheLastSeatEndsWithGameFull)
{
    server->SetMaxHosts(2);
    auto second = std::make_unique<ClientConnectionManager>();
    second->SetSessionDescriptionSource(GAME::Test::AdmittingLanGame);
    second->Initialize(NETWORK_MODE_LAN);
    bool secondEverIn = false;
    m_eachStep = [&] {
        second->Update(kStep);
        secondEverIn = secondEverIn || second->IsConnectedToServer();
    };
    IPVNetworkAddress const at(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(kServerControlPort));
    ASSERT_TRUE(second->ConnectToLANServer(at, L""));
    // Its verify and its resends are lost for a while (they go a second
    // apart, each with a request for an answer): the other, asking later,
    // verifies first.
    GAME::Test::MakeLossy(*second->GetServerConnection(), 5, LoseFirst(16));
    ASSERT_TRUE(RunUntil([&] { return Attempt(*second) != nullptr && Attempt(*second)->IsVerifying(); }));
    Join(LoseFirst(0));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(RunUntil([&] { return !m_events.events.empty(); }));
    m_eachStep = nullptr;
    EXPECT_EQ(m_events.events, std::vector<std::string>{"58 GameFull (aborted)"});
    EXPECT_FALSE(secondEverIn);
    EXPECT_EQ(Released("Connection Rejected.  Reason: GameFull"), 1u);
    EXPECT_EQ(server->GetHostTable().CountActiveHosts(), 2u);
    ASSERT_NE(JoinedHost(), nullptr);
    EXPECT_EQ(JoinedHost()->linkState, HostTable::LINK_CONNECTED);
}

// A second game on the same machine cannot listen at the port the first
// holds: it takes one of its own, hears the server there, and both join.
TEST_F(ClientConnectionManagerTest, ASecondGameOnOneMachineListensOnAPortOfItsOwnAndJoins)
{
    auto second = std::make_unique<ClientConnectionManager>();
    second->SetSessionDescriptionSource(GAME::Test::AdmittingLanGame);
    second->Initialize(NETWORK_MODE_LAN);
    EXPECT_EQ(client->GetListeningPort(), kClientControlPort);
    EXPECT_NE(second->GetListeningPort(), 0);
    EXPECT_NE(second->GetListeningPort(), client->GetListeningPort());
    m_eachStep = [&] { second->Update(kStep); };
    IPVNetworkAddress const at(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(kServerControlPort));
    // Both ask at once.
    ASSERT_TRUE(second->ConnectToLANServer(at, L""));
    Join(LoseFirst(0));
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(RunUntil([&] { return second->IsConnectedToServer(); }));
    HostTable::HostEntry const* other = server->GetHostTable().FindActiveHost(second->GetLocalHostID());
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->verified);
    EXPECT_NE(second->GetLocalHostID(), client->GetLocalHostID());
    m_eachStep = nullptr;
    EXPECT_TRUE(m_events.events.empty());
}

struct FloodCase
{
    char const* name;
    int perSecond;
    uint32_t addresses;
    // Each address hears its answers and asks again under the cookie of a
    // loaded server, as a client would; else none hears its answers (as
    // when they are written on datagrams).
    bool followsCookies = false;
};

void PrintTo(FloodCase const& c, std::ostream* out)
{
    *out << c.name;
}

// The key pairs of the flood tests in a 62-bit group (the safe prime
// 0x40000000000019C3, generator 4): what a test of who has key pairs needs
// of them is that they are made and agree, and the engine's 1024-bit group
// would make every second of a flood's budget cost the test a second of a
// busy machine.
NetworkKeySettings SmallKeyGroup()
{
    NetworkKeySettings small = GetNetworkKeySettings();
    small.modulus = {0xC3, 0x19, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40};
    small.generator = {4};
    return small;
}

class ClientConnectionManagerFloodTest : public ClientConnectionManagerTest,
                                         public ::testing::WithParamInterface<FloodCase>
{
protected:
    GAME::Test::ScopedKeySettings m_keyGroup{SmallKeyGroup()};
};

// Requests under a new tag each time flood the server from many addresses,
// each a request the game admits, in turn from one address after another. A
// genuine client starting while they come joins, each time within its
// attempt. Beside a flood that does not hear its answers it takes two
// requests at most: the first may be answered with a cookie, the one under
// it is. Beside strangers who ask again under their cookies, each of them
// a client to the server, its address's turn comes within a round of the
// addresses asking, however fast they ask: a request under its cookie, and
// its repeats until then.
TEST_P(ClientConnectionManagerFloodTest, AClientJoinsWhileRenamedRequestsFloodFromManyAddresses)
{
    FloodCase const& c = GetParam();
    NetworkKeyHolder const keys;
    ServerConnectRequestPacket flood;
    flood.NetworkVersion = ServerConnectRequestPacket::kNetworkVersion;
    flood.PlayerLevel = GAME::Test::AdmittingLanGame().playerLevel;
    keys.WriteKeyParams(flood.KeyParams);
    keys.WriteKey(flood.Key);
    uint32_t sent = 0;
    double owed = 0.0;
    size_t mostWaiting = 0;
    // The cookie each address holds, 0 for none.
    std::vector<uint32_t> cookies(c.addresses, 0);
    m_eachStep = [&] {
        Socket& control = *server->GetControlSockets().at(0);
        JoinAdmission& admission = server->GetAdmission();
        owed += c.perSecond * kStep / 1000.0;
        for (; owed >= 1.0; owed -= 1.0, ++sent) {
            uint32_t const n = sent % c.addresses;
            // 127.1.x.y, nobody's: the answers go nowhere, and those who
            // follow their cookies learn them as the server makes them.
            IPVNetworkAddress const from(HostToNetwork32(0x7F010000u + (n / 250) * 256 + n % 250 + 1),
                                         HostToNetwork16(42804));
            flood.GetHeader().Address = from;
            flood.ClientAddress = from;
            // A follower asks under its cookie while it holds, as a client
            // does; under a new tag else, and again under the cookie that
            // answers it.
            bool const holds = c.followsCookies && admission.IsCookie(from, cookies[n]);
            flood.ClientTag = holds ? cookies[n] : 0x5F000001u + sent;
            server->HandleControlSocketPacket(control, flood);
            if (c.followsCookies && !holds && admission.IsLoaded()) {
                cookies[n] = admission.MakeCookie(from);
                flood.ClientTag = cookies[n];
                server->HandleControlSocketPacket(control, flood);
            }
        }
        mostWaiting = std::max(mostWaiting, server->GetWaitingLinkCount());
    };
    // The requests a client may need: the first, the one under its cookie,
    // and beside cookie followers a repeat each resend interval until its
    // address's turn comes, a round of the addresses asking (it among them)
    // after it asked.
    int const round = static_cast<int>((c.addresses + 1) * 1000 / JoinAdmission::kNewKeyPairsPerSecondInAll);
    size_t const mostRequests =
        2 + (c.followsCookies ? static_cast<size_t>(round / ClientAddressResolver::kResendInterval + 1) : 0);
    int longestJoin = 0;
    for (int const startAfter : {1000, 5000, 9000}) {
        SCOPED_TRACE(startAfter);
        RunUntil([] { return false; }, startAfter);
        client = std::make_unique<ClientConnectionManager>();
        client->SetSessionDescriptionSource(GAME::Test::AdmittingLanGame);
        client->Initialize(NETWORK_MODE_LAN);
        size_t const asked = Released("Sending Server connect request");
        int const started = GetMachineTime();
        Join(LoseFirst(0));
        if (HasFatalFailure())
            return;
        longestJoin = std::max(longestJoin, MachineTimeElapsed(started, GetMachineTime()));
        EXPECT_TRUE(JoinedHost()->verified);
        EXPECT_LE(Released("Sending Server connect request") - asked, mostRequests);
        client->DisconnectFromServer();
        ASSERT_TRUE(RunUntil([&] { return JoinedHost() == nullptr && !client->IsLeavingServer(); }));
    }
    m_eachStep = nullptr;
    EXPECT_LE(mostWaiting, GetNetworkConnectionSettings().maxWaitingLinks);
    // Every flood here loads the server: the client asked under a cookie.
    EXPECT_GE(Released("The server is busy: asking again under its cookie"), 1u);
    EXPECT_LT(longestJoin, ClientAddressResolver::kAbortTime);
    EXPECT_TRUE(m_events.events.empty());
    RecordProperty("flooded", static_cast<int>(sent));
    RecordProperty("longestJoinMilliseconds", longestJoin);
}

INSTANTIATE_TEST_SUITE_P(
    Floods, ClientConnectionManagerFloodTest,
    ::testing::Values(FloodCase{"FortyASecondFromFiftyAddresses", 40, 50},
                      FloodCase{"AThousandASecondFromThreeHundredAddresses", 1000, 300},
                      FloodCase{"AThousandASecondFromAThousandAddresses", 1000, 1000},
                      FloodCase{"FortyASecondFromFiftyAddressesFollowingCookies", 40, 50, true},
                      FloodCase{"AThousandASecondFromThreeHundredAddressesFollowingCookies", 1000, 300, true},
                      FloodCase{"AThousandASecondFromAThousandAddressesFollowingCookies", 1000, 1000, true}),
    GAME::Test::CaseName());

} // namespace
} // namespace GAME
