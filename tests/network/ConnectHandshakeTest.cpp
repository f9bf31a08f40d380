/*
 * Exercises joining a game from both ends: CheckConnectRequest decides for the server, and a
 * client's address resolver runs against a manager that keeps what it would send. A test clock
 * steps the resolver exactly up to and over its time limits. On the client, Start is followed by
 * repeated requests until a rejection or an acknowledgement is handed to HandlePacket. An
 * acknowledgement brings a host id, a key and a verify packet, but the attempt is done only when
 * the server's end answers on the link. Failures reach the player as NetworkProblemEvent, which a
 * recorder collects.
 */
#include "network/AddressResolver.h"

#include "core/Clock.h"
#include "core/EventManager.h"
#include "core/Log.h"
#include "core/TestClock.h"
#include "network/ClientConnectionManager.h"
#include "network/ConnectAdmission.h"
#include "network/ConnectHandshakePackets.h"
#include "network/HostTable.h"
#include "network/LinkPackets.h"
#include "network/NetworkConnection.h"
#include "network/NetworkEvents.h"
#include "network/NetworkKeyExchange.h"
#include "network/RefusalLog.h"
#include "platform/IpSockets.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace GAME {
namespace {

// A request every rule of the handshakeAdmission game admits.
ServerConnectRequestPacket HandshakeAdmissionRequest()
{
    // These values have to agree with HandshakeAdmissionGame: the names and both checksums match
    // it, and the id {1, 2} is not the banned {3}. If one side changes alone, the "admitted" case
    // fails and cases meant to break one rule break two.
    ServerConnectRequestPacket request;
    request.NetworkVersion = 12;
    request.DatabaseChecksum = 0xD8;
    request.ModName = L"mod";
    request.MapName = L"map";
    request.MapChecksum = 0x77;
    request.PlayerLevel = 10;
    request.Password = L"Secret";
    request.UniqueId = {1, 2};
    return request;
}

// Sets only what the request has to match. Password, level and player limits stay as
// AdmittingLanGame gives them, and a case that needs others changes them itself.
SessionDescription HandshakeAdmissionGame()
{
    SessionDescription game = Test::AdmittingLanGame();
    game.modName = L"mod";
    game.mapName = L"map";
    game.mapChecksum = 0x77;
    game.databaseChecksum = 0xD8;
    return game;
}

TEST(ConnectHandshakeTest, TheFirstFailingAdmissionRuleNamesTheReason)
{
    struct Case
    {
        char const* name;
        // Alters a request and a game made afresh for each case, so no case can affect the next.
        void (*change)(ServerConnectRequestPacket&, SessionDescription&);
        char const* reason;
    };
    // An empty reason means admitted. "full and old" breaks two rules at once and expects
    // GameFull, which fixes that the player count is checked before the version. The password
    // cases show that "Secret" and "secret" differ, and that a game with an empty password accepts
    // whatever the request carries.
    Case const cases[] = {
        {"admitted", [](ServerConnectRequestPacket&, SessionDescription&) {}, ""},
        {"full and old",
         [](ServerConnectRequestPacket& r, SessionDescription& g) {
             r.NetworkVersion = 11;
             g.numPlayers = 4;
         },
         "GameFull"},
        {"empty password admits any", [](ServerConnectRequestPacket&, SessionDescription& g) { g.password = L""; }, ""},
        {"password case", [](ServerConnectRequestPacket&, SessionDescription& g) { g.password = L"secret"; },
         "Password"},
        {"password exact", [](ServerConnectRequestPacket&, SessionDescription& g) { g.password = L"Secret"; }, ""},
        {"hardcore", [](ServerConnectRequestPacket& r, SessionDescription&) { r.PlayerHardcore = true; },
         "PlayerHardcore"},
        {"map checksum", [](ServerConnectRequestPacket& r, SessionDescription&) { r.MapChecksum = 0x78; },
         "ModOrMapMismatch"},
        {"mod", [](ServerConnectRequestPacket& r, SessionDescription&) { r.ModName = L"other"; }, "ModOrMapMismatch"},
        {"database", [](ServerConnectRequestPacket& r, SessionDescription&) { r.DatabaseChecksum = 1; }, "Database"},
        {"version", [](ServerConnectRequestPacket& r, SessionDescription&) { r.NetworkVersion = 11; }, "Version"},
        {"banned", [](ServerConnectRequestPacket& r, SessionDescription&) { r.UniqueId = {3}; }, "Banned"},
        {"event", [](ServerConnectRequestPacket&, SessionDescription& g) { g.eventInProgress = true; },
         "EventInProgress"},
    };
    HostTable hosts;
    hosts.Ban({3});
    for (Case const& c : cases) {
        ServerConnectRequestPacket request = HandshakeAdmissionRequest();
        SessionDescription game = HandshakeAdmissionGame();
        c.change(request, game);
        EXPECT_EQ(CheckConnectRequest(request, game, hosts), c.reason) << c.name;
    }
    // The level window is clamped to 1..200.
    struct LevelCase
    {
        uint32_t level;
        uint32_t range;
        uint32_t playerLevel;
        bool admitted;
    };
    // Level 10 with range 15 would give -5 to 25 and becomes 1 to 25, so 0 is refused and 1
    // admitted. 195 with 10 would give 185 to 205 and stops at 200. In the last case 10 plus the
    // range wraps to 9 in 32 bits, yet level 200 must still be admitted.
    LevelCase const levels[] = {{10, 15, 0, false},   {10, 15, 1, true},     {10, 15, 25, true},
                                {10, 15, 26, false},  {195, 10, 184, false}, {195, 10, 185, true},
                                {195, 10, 200, true}, {195, 10, 201, false}, {10, 0xFFFFFFFFu, 200, true}};
    for (LevelCase const& c : levels) {
        ServerConnectRequestPacket request = HandshakeAdmissionRequest();
        SessionDescription game = HandshakeAdmissionGame();
        game.playerLevel = c.level;
        game.levelRange = c.range;
        request.PlayerLevel = c.playerLevel;
        EXPECT_EQ(CheckConnectRequest(request, game, hosts).empty(), c.admitted)
            << c.level << "/" << c.range << " " << c.playerLevel;
    }
}

// A client manager whose control packets are kept and whose server
// connection records what it sends.
class HandshakeClientManager final : public ClientConnectionManager
{
public:
    HandshakeClientManager()
    {
        auto connection = std::make_unique<GAME::Test::RecordingConnection>();
        // The plain pointer is taken before the move gives ownership to the manager, and it is
        // good only while the manager keeps this connection.
        recording = connection.get();
        SetServerConnection(std::move(connection));
    }
    bool SendControlPackets(NetworkAddress const& address, NetPacket& packet) override
    {
        // Requests are copied because the packet belongs to the caller. The destination is noted
        // for every packet, so the two lists line up by index only as long as nothing but requests
        // is sent.
        if (auto* request = dynamic_cast<ServerConnectRequestPacket*>(&packet))
            requests.push_back(*request);
        destinations.push_back(address.ToString());
        return true;
    }

    GAME::Test::RecordingConnection* recording = nullptr;
    std::vector<ServerConnectRequestPacket> requests;
    std::vector<std::string> destinations;
};

// Collects the problems raised while it exists. It registers itself when built and must unregister
// when destroyed, or the event manager would keep a dangling pointer. Entry i of texts belongs to
// entry i of flags.
class HandshakeProblemRecorder final : public EventHandlerInterface
{
public:
    HandshakeProblemRecorder() { EventManager::Get()->Register(NetworkProblemEvent::kKind, this); }
    ~HandshakeProblemRecorder() override { EventManager::Get()->UnRegister(NetworkProblemEvent::kKind, this); }
    void HandleEvent(GameEvent const* event) override
    {
        // The handler is registered for this one kind of event, which is what makes the unchecked
        // cast valid.
        auto const* problem = static_cast<NetworkProblemEvent const*>(event);
        texts.push_back(problem->text);
        flags.push_back(problem->flag);
    }
    char const* GetHandlerTypeName() const override { return "HandshakeProblemRecorder"; }

    std::vector<std::string> texts;
    std::vector<bool> flags;
};

// Runs attempts to join one server over UDP in LAN mode, with a clock that the test moves. The
// resolver is declared last, so it is destroyed before the manager that created it and before the
// clock and the engine.
class ConnectHandshakeClient : public testing::Test
{
protected:
    // UpdateTime stands between the clock and the resolver so that the resolver's update sees the
    // new time. A long step gives one update, not one for each interval passed, which is why the
    // tests that expect several requests call this several times.
    void Advance(int milliseconds)
    {
        clock.AdvanceMilliseconds(milliseconds);
        UpdateTime();
        resolver->Update();
    }
    void SetUp() override
    {
        // The time is set before Start, so the resolver's intervals count from a known moment.
        clock.SetMachineTime(GAME::Test::kJoinStartTime);
        UpdateTime();
        resolver = manager.CreateAddressResolver(NETWORK_IT_UDP, NETWORK_MODE_LAN, L"pw");
        ASSERT_NE(resolver, nullptr);
        resolver->Start(server, 0);
    }

    GAME::Test::RecordingEngine engine;
    TestClock clock;
    HandshakeProblemRecorder problems;
    HandshakeClientManager manager;
    IPVNetworkAddress const server{NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(5000)};
    std::unique_ptr<NetworkAddressResolver> resolver;
};

TEST_F(ConnectHandshakeClient, RequestsEveryResendIntervalAndGivesUpAfterTheAbortTime)
{
    // For Steam this manager creates no resolver and returns null, so a caller has to check the
    // result before starting it.
    EXPECT_EQ(manager.CreateAddressResolver(NETWORK_IT_STEAM, NETWORK_MODE_LAN, L""), nullptr);
    // The interval must be exceeded, not just reached: nothing leaves at 4000 ms, and the first
    // request goes out at 4001.
    Advance(4000);
    EXPECT_TRUE(manager.requests.empty());
    Advance(1);
    ASSERT_EQ(manager.requests.size(), 1u);
    EXPECT_EQ(manager.destinations[0], "127.0.0.1:5000");
    // This refers into the vector, so it must not be used once another request is stored, as
    // growth may move the elements.
    ServerConnectRequestPacket const& first = manager.requests[0];
    EXPECT_EQ(first.NetworkVersion, 12u);
    EXPECT_EQ(first.Password, L"pw");
    EXPECT_EQ(first.KeyParams.size(), NetworkKeyHolder::kKeyParamsSize);
    EXPECT_EQ(first.Key.size(), NetworkKeyHolder::kKeySize);
    for (int i = 0; i < 9; ++i)
        Advance(4001);
    EXPECT_EQ(manager.requests.size(), 10u);
    EXPECT_FALSE(resolver->IsDone());
    EXPECT_TRUE(problems.texts.empty());
    // 40000 ms after the first request.
    Advance(40000 - 9 * 4001 - 1);
    // Nine more steps put the clock 9 * 4001 = 36009 ms past the first request, and 3990 more make
    // 39999, one short of the limit. Since 3990 is below the resend interval, no eleventh request
    // goes out either.
    EXPECT_FALSE(resolver->IsDone());
    Advance(1);
    EXPECT_TRUE(resolver->IsDone());
    // A reason the player can be shown: the server never answered.
    EXPECT_EQ(problems.texts, std::vector<std::string>{"ServerDidNotAnswer"});
    EXPECT_EQ(problems.flags, std::vector<bool>{true});
    EXPECT_EQ(engine.CountLoggedIn(gLogRelease, "Timeout while attempting to connect to server, aborting."), 1u);
    EXPECT_EQ(engine.CountLoggedIn(gLogRelease, "Sending Server connect request (tag="), 10u);
    size_t const sent = manager.requests.size();
    // Nearly two more resend intervals pass without a request, so an attempt that has given up
    // stays over.
    Advance(8000);
    EXPECT_EQ(manager.requests.size(), sent);
}

// A rejection ends the attempt only when the server being joined sends it,
// from the very address and port the requests go to, once one has gone:
// anyone on the server's machine can send from its address, and before a
// request nobody has anything to refuse.
TEST_F(ConnectHandshakeClient, OnlyTheServerBeingJoinedCanRejectTheAttempt)
{
    struct Case
    {
        char const* name;
        char const* ip;
        uint16_t port;
        // Under the attempt's own tag, or under 0 as an older server
        // answers.
        bool ownTag;
        bool beforeTheFirstRequest;
        bool ends;
    };
    // Only the last two rows meet all the conditions at once: the right address, the right port
    // and a request already sent. Rows that carry the attempt's own tag but come from elsewhere
    // show that knowing the tag is not enough.
    Case const cases[] = {
        {"no tag, another port of the server's address", "127.0.0.1", 6000, false, false, false},
        {"no tag, another port, before any request", "127.0.0.1", 6000, false, true, false},
        {"no tag, the server's port, before any request", "127.0.0.1", 5000, false, true, false},
        {"its tag, another port of the server's address", "127.0.0.1", 6000, true, false, false},
        {"its tag, another address at the server's port", "127.0.0.2", 5000, true, false, false},
        {"its tag, the server's address and port", "127.0.0.1", 5000, true, false, true},
        {"no tag, the server's address and port", "127.0.0.1", 5000, false, false, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        engine.ClearMessages();
        problems.texts.clear();
        // Each row gets a new attempt with its own tag, while the manager and its list of requests
        // carry on from row to row. That is why requests are compared by difference further down.
        resolver = manager.CreateAddressResolver(NETWORK_IT_UDP, NETWORK_MODE_LAN, L"pw");
        resolver->Start(server, 0);
        if (!c.beforeTheFirstRequest)
            Advance(4001);
        // The tag is drawn inside the resolver and differs between attempts, so it has to be read
        // from the one just made.
        uint32_t const own = static_cast<ClientAddressResolver&>(*resolver).GetClientTag();
        ServerConnectRejectPacket reject;
        reject.ClientTag = c.ownTag ? own : 0;
        reject.Reason = "Spoofed";
        // The packet is handed over directly instead of being received, so the sender's address
        // has to be filled in by hand.
        reject.GetHeader().Address = IPVNetworkAddress(NETWORK_ADDRESS_IPV4, c.ip, HostToNetwork16(c.port));
        resolver->HandlePacket(reject);
        EXPECT_EQ(resolver->IsDone(), c.ends);
        EXPECT_EQ(problems.texts, c.ends ? std::vector<std::string>{"Spoofed"} : std::vector<std::string>{});
        EXPECT_EQ(engine.CountLoggedIn(gLogRelease, "Connection Rejected.  Reason: Spoofed"), c.ends ? 1u : 0u);
        if (c.ends)
            continue;
        // The attempt goes on: its requests leave when they are due.
        size_t const asked = manager.requests.size();
        // In the rows that come before any request this step brings the first one, in the others
        // the next.
        Advance(4001);
        EXPECT_EQ(manager.requests.size(), asked + 1);
    }
}

// A client's tags are drawn at random: nobody who does not see its
// requests can name one, however the clock reads.
TEST_F(ConnectHandshakeClient, TagsAreRandomAndNeverZero)
{
    // The clock stands still throughout the loop, so tags made from the time alone would all be
    // alike and the set would end up with one entry.
    std::set<uint32_t> tags;
    constexpr int kClients = 2000;
    for (int i = 0; i < kClients; ++i) {
        auto made = manager.CreateAddressResolver(NETWORK_IT_UDP, NETWORK_MODE_LAN, L"");
        uint32_t const tag = static_cast<ClientAddressResolver&>(*made).GetClientTag();
        EXPECT_NE(tag, 0u);
        EXPECT_NE(tag, static_cast<uint32_t>(GetMachineTime()));
        tags.insert(tag);
    }
    // Two of 2000 draws alike once in about two thousand runs.
    EXPECT_GE(tags.size(), static_cast<size_t>(kClients - 1));
}

// The server answers a refused request under that request's tag, an older
// server a first request under tag 0: the client takes the refusal of its
// own attempt or one under tag 0, and leaves the rest, which anyone's
// request under its address may draw, counted but not logged one by one.
TEST_F(ConnectHandshakeClient, OnlyARejectionUnderItsOwnTagOrNoneEndsTheAttempt)
{
    struct Case
    {
        char const* name;
        // From the attempt's tag.
        uint32_t offset;
        bool fromAnOldServer;
        bool ends;
    };
    // Offsets are added in unsigned arithmetic, which wraps: with a tag of 10, adding
    // static_cast<uint32_t>(-1) gives 9.
    Case const cases[] = {
        {"the next tag", 1, false, false},
        {"the tag before", static_cast<uint32_t>(-1), false, false},
        {"a tag far off", 0x40000000u, false, false},
        {"its own tag", 0, false, true},
        {"no tag, as an old server answers", 0, true, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        engine.ClearMessages();
        problems.texts.clear();
        resolver = manager.CreateAddressResolver(NETWORK_IT_UDP, NETWORK_MODE_LAN, L"pw");
        resolver->Start(server, 0);
        Advance(4001);
        uint32_t const own = static_cast<ClientAddressResolver&>(*resolver).GetClientTag();
        ASSERT_NE(own, 0u);
        // The manager's count runs on over all rows, so each row is judged by how much it grew.
        uint64_t const strayBefore = manager.GetStrayRejectCount();
        ServerConnectRejectPacket reject;
        reject.ClientTag = c.fromAnOldServer ? 0 : own + c.offset;
        reject.Reason = "Version";
        reject.GetHeader().Address = server;
        // A stranger's stream of them leaves a few lines only.
        int const copies = c.ends ? 1 : 50;
        for (int i = 0; i < copies; ++i)
            resolver->HandlePacket(reject);
        EXPECT_EQ(resolver->IsDone(), c.ends);
        EXPECT_EQ(problems.texts, c.ends ? std::vector<std::string>{"Version"} : std::vector<std::string>{});
        EXPECT_EQ(engine.CountLoggedIn(gLogRelease, "Connection Rejected."), c.ends ? 1u : 0u);
        // All 50 strays must show in the count, even though the log may hold no more than
        // kDetailedPerInterval lines about them.
        EXPECT_EQ(manager.GetStrayRejectCount() - strayBefore, c.ends ? 0u : static_cast<uint64_t>(copies));
        EXPECT_LE(engine.CountLoggedIn(gLogRelease, "Ignored a connection rejection"),
                  RefusalLog::kDetailedPerInterval);
        if (!c.ends) {
            // The attempt goes on: it still asks.
            size_t const asked = manager.requests.size();
            Advance(4001);
            EXPECT_EQ(manager.requests.size(), asked + 1);
        }
    }
}

TEST_F(ConnectHandshakeClient, TheAcknowledgementKeysAndVerifiesTheServerConnection)
{
    Advance(4001);
    ASSERT_EQ(manager.requests.size(), 1u);
    ServerConnectRequestPacket const& request = manager.requests[0];
    // Plays the server. A holder made from the client's parameters can agree on a key with the
    // client: each side writes its own block and derives the shared key from the other's.
    NetworkKeyHolder serverKeys(request.KeyParams);
    ASSERT_TRUE(serverKeys.IsReady());
    ServerConnectAckPacket ack;
    ack.ClientHostID = 3;
    // The address named in the acknowledgement is the one for the link, port 42852, and differs
    // from the one the requests go to, port 5000. The acknowledgement itself must still come from
    // port 5000.
    ack.ServerAddress = IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(42852));
    ack.GetHeader().Address = server;
    serverKeys.WriteKey(ack.Key);

    // Nothing goes over the server connection before the acknowledgement.
    EXPECT_TRUE(manager.recording->TakeDatagrams().empty());
    // Another attempt's acknowledgement changes nothing.
    ack.ClientTag = request.ClientTag + 1;
    resolver->HandlePacket(ack);
    EXPECT_FALSE(resolver->IsDone());
    // The local host id stays at -1 until an acknowledgement is accepted, so it shows that this
    // one left no trace.
    EXPECT_EQ(manager.GetLocalHostID(), -1);

    // Nor does the right one from elsewhere.
    ack.ClientTag = request.ClientTag;
    ack.GetHeader().Address = IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(6000));
    resolver->HandlePacket(ack);
    EXPECT_EQ(manager.GetLocalHostID(), -1);

    ack.GetHeader().Address = server;
    resolver->HandlePacket(ack);
    EXPECT_EQ(manager.GetLocalHostID(), 3);
    NetworkConnection& connection = *manager.GetServerConnection();
    // The agreed key alone signs, and heartbeats run from the verify on.
    std::vector<uint8_t> shared;
    // Derived on the server's side from the client's block, to compare with what the client worked
    // out by itself. The connection's key is the first 16 bytes of the result.
    ASSERT_TRUE(serverKeys.DeriveSharedKey(request.Key, shared));
    EXPECT_EQ(connection.GetKeyCount(), 1u);
    EXPECT_EQ(connection.GetNewestKey(), std::vector<uint8_t>(shared.begin(), shared.begin() + 16));
    EXPECT_TRUE(connection.GetHeartbeatsEnabled());
    // The verify left over it.
    EXPECT_EQ(manager.recording->TakeDatagrams().size(), 1u);
    // The client is in the game only once the server answers on the link.
    EXPECT_FALSE(resolver->IsDone());
    EXPECT_FALSE(manager.IsConnectedToServer());
    EXPECT_FALSE(manager.IsNetworkEnabled());
    // The connection needs a creator to turn incoming bytes into packets. It is taken away from
    // the engine again below, because it dies with this test body while the engine lives on in the
    // fixture.
    GAME::Test::AllFieldsPacketCreator creator;
    GAME::Test::RecordingConnection serverEnd;
    // Both ends need the same key for the heartbeat to be accepted as the server's answer.
    serverEnd.SetKey(shared.data(), shared.size());
    serverEnd.CleanKeyList();
    HeartbeatPacket answer;
    ASSERT_GT(serverEnd.Send(answer), 0);
    engine.SetNetPacketCreator(&creator);
    for (std::vector<uint8_t> const& datagram : serverEnd.TakeDatagrams())
        manager.recording->Deliver(datagram, ack.ServerAddress);
    // The connection has to read the heartbeat first. Only then can the resolver's update find
    // that the server has answered and finish the attempt.
    connection.Update();
    engine.SetNetPacketCreator(nullptr);
    resolver->Update();
    EXPECT_TRUE(resolver->IsDone());
    EXPECT_TRUE(manager.IsConnectedToServer());
    EXPECT_TRUE(manager.IsNetworkEnabled());
    EXPECT_EQ(engine.CountLoggedIn(gLogRelease, "Client is assigned hostID 3"), 1u);
    EXPECT_EQ(engine.CountLoggedIn(gLogRelease, "Sending ConnectionVerifyPacket to server."), 1u);
    // The address and then its port, once and in host order.
    EXPECT_EQ(engine.CountLoggedIn(gLogRelease, "connect to 127.0.0.1:42852"), 1u);
    EXPECT_EQ(engine.CountLoggedIn(gLogRelease, "42852:"), 0u);
}

TEST(ConnectHandshakeTest, AClientWithoutRandomNumbersGivesUp)
{
    // The key settings are shared by the whole process, so the working ones are kept aside and put
    // back as soon as Start has run. No check stands in between that could leave the test early
    // and pass the failing source on to later tests.
    NetworkKeySettings const saved = GetNetworkKeySettings();
    NetworkKeySettings failing = saved;
    // Returning false reports that no random bytes could be had, and the buffer is left untouched.
    failing.randomSource = [](void*, size_t) { return false; };
    SetNetworkKeySettings(failing);
    // The recorder has to exist before the attempt begins, as the problem has been raised by the
    // time Start returns.
    HandshakeProblemRecorder problems;
    HandshakeClientManager manager;
    auto resolver = manager.CreateAddressResolver(NETWORK_IT_UDP, NETWORK_MODE_LAN, L"");
    resolver->Start(IPVNetworkAddress(NETWORK_ADDRESS_IPV4, "127.0.0.1", HostToNetwork16(5000)), 0);
    SetNetworkKeySettings(saved);
    // The attempt is over without any update or passing of time, so a caller can find it done
    // straight after Start.
    EXPECT_TRUE(resolver->IsDone());
    EXPECT_EQ(problems.texts.size(), 1u);
    // Updating an attempt that has already failed must not send anything.
    resolver->Update();
    EXPECT_TRUE(manager.requests.empty());
}

} // namespace
} // namespace GAME
