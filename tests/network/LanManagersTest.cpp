/*
 * Runs the server's and the client's connection managers against in-memory recording links and
 * sockets and checks which host a packet acts on, what goes out, which events are posted and which
 * servers are listed. On the server side a peer connection produces datagrams, the test feeds them
 * to the host's link, and the manager's next Update acts on them. The client tests pass packets
 * straight to its handlers or watch its link. Connection settings and event registrations live
 * outside the tests, so whatever changes them has to put them back.
 */
#include "network/ClientConnectionManager.h"
#include "network/ServerConnectionManager.h"

#include "core/EventManager.h"
#include "core/TestClock.h"
#include "network/DiscoveryPackets.h"
#include "network/NetPacketBuffer.h"
#include "network/NetworkEvents.h"
#include "network/NetworkConnectionSettings.h"
#include "network/NetworkPacketCreatorBase.h"
#include "network/SessionPackets.h"
#include "platform/IpSockets.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RecordingSocket.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

namespace GAME {
namespace {

IPVNetworkAddress LanManagersAddress(char const* text, uint16_t port)
{
    return IPVNetworkAddress(NETWORK_ADDRESS_IPV4, text, HostToNetwork16(port));
}

// A server with host 0 and two joining hosts over recording links; each
// host's peer signs as a client would.
struct LanManagersServer
{
    GAME::Test::RecordingEngine engine;
    GAME::Test::AllFieldsPacketCreator creator;
    ServerConnectionManager server;
    GAME::Test::RecordingConnection own;
    // Indexed by host number, so element 0 stays empty here and in `peers`: host 0 uses `own`.
    std::unique_ptr<GAME::Test::RecordingConnection> links[3];
    std::unique_ptr<GAME::Test::RecordingConnection> peers[3];

    LanManagersServer()
    {
        engine.SetNetPacketCreator(&creator);
        server.EnableHeartbeat(false);
        EXPECT_EQ(server.GetHostTable().AddHost(&own, false, 0), 0);
        for (int host = 1; host <= 2; ++host) {
            links[host] = std::make_unique<GAME::Test::RecordingConnection>();
            peers[host] = std::make_unique<GAME::Test::RecordingConnection>();
            links[host]->GetRecordingSocket().SetPeer(PeerAddress(host));
            links[host]->Connect(PeerAddress(host));
            EXPECT_EQ(server.GetHostTable().AddHost(links[host].get(), false, 0), host);
            // Starts both hosts short of connected, so a ready packet that works shows as a change
            // to LINK_CONNECTED.
            server.GetHostTable().FindHost(host)->linkState = HostTable::LINK_CONNECTING;
        }
    }
    // The body runs before the members are destroyed, so the engine lets go of `creator` while
    // both still exist.
    ~LanManagersServer() { engine.SetNetPacketCreator(nullptr); }
    static IPVNetworkAddress PeerAddress(int host) { return LanManagersAddress("127.0.0.1", 42900 + host); }

    // What host `from`'s peer sends, delivered as from `source`.
    void Deliver(int from, NetPacket& packet, IPVNetworkAddress const& source)
    {
        // The peer's Send records the datagrams, which are then replayed into the server's link
        // for that host; the caller still has to run Update.
        peers[from]->Send(packet);
        for (auto const& datagram : peers[from]->TakeDatagrams())
            links[from]->Deliver(datagram, source);
    }
    int LinkState(int host)
    {
        // -1 stands for a host no longer active in the table, which is how the tests recognise a
        // disconnect.
        HostTable::HostEntry const* entry = server.GetHostTable().FindActiveHost(host);
        return entry != nullptr ? entry->linkState : -1;
    }
};

// The host id in the header is the sender's claim, so the server has to go by the link the packet
// came in on. Host 1 sends every packet here: a disconnect naming host 2 must remove host 1 (state
// -1) and leave host 2 at LINK_CONNECTING.
TEST(LanManagersTest, ReadyAndDisconnectActOnTheDeliveringHostWhateverTheHeaderNames)
{
    struct Case
    {
        char const* name;
        bool disconnect;
        int namedHost;
        int host1State;
        int host2State;
    };
    Case const cases[] = {
        {"ready naming itself", false, 1, HostTable::LINK_CONNECTED, HostTable::LINK_CONNECTING},
        {"ready naming host 2", false, 2, HostTable::LINK_CONNECTED, HostTable::LINK_CONNECTING},
        {"ready naming the server", false, 0, HostTable::LINK_CONNECTED, HostTable::LINK_CONNECTING},
        {"disconnect naming host 2", true, 2, -1, HostTable::LINK_CONNECTING},
        {"disconnect naming the server", true, 0, -1, HostTable::LINK_CONNECTING},
    };
    for (Case const& c : cases) {
        LanManagersServer fixture;
        std::unique_ptr<NetPacket> packet;
        if (c.disconnect)
            packet = std::make_unique<ClientDisconnectPacket>();
        else
            packet = std::make_unique<ClientReadyPacket>();
        packet->SetHostID(c.namedHost);
        fixture.Deliver(1, *packet, LanManagersServer::PeerAddress(1));
        fixture.server.Update(16);
        EXPECT_EQ(fixture.LinkState(1), c.host1State) << c.name;
        EXPECT_EQ(fixture.LinkState(2), c.host2State) << c.name;
        // The fixture gives host 0 no link state, so LINK_NONE shows that naming the server left
        // its entry alone.
        EXPECT_EQ(fixture.LinkState(0), HostTable::LINK_NONE) << c.name;
    }
}

// Datagrams under the peer's address may be anyone's: only failures while
// the peer itself has been silent for a while end its link.
TEST(LanManagersTest, OnlyBadlySignedPacketsFromASilentHostGetItDisconnected)
{
    int const silence = GetNetworkConnectionSettings().authFailureSilence;
    struct Case
    {
        char const* name;
        bool fromPeer;
        int count;
        // Since the host's last authentic packet (its link's creation).
        int silentFor;
        bool connected;
    };
    // A link ends when three things meet: the failures come from the peer's address, there are
    // more than 50 of them, and the host has been silent for authFailureSilence. The first three
    // cases each miss one: the wrong source, a silence one millisecond short, and exactly 50
    // failures.
    Case const cases[] = {
        {"51 from a stranger", false, 51, silence, true},
        {"60 under the peer's address while it is heard", true, 60, silence - 1, true},
        {"50 from a silent peer", true, 50, silence, true},
        {"51 from a silent peer", true, 51, silence, false},
    };
    for (Case const& c : cases) {
        // The clock goes in before the fixture, so the links are created under it and the advance
        // below is exactly the host's silence.
        TestClock clock;
        LanManagersServer fixture;
        clock.AdvanceMilliseconds(c.silentFor);
        IPVNetworkAddress const source =
            c.fromPeer ? LanManagersServer::PeerAddress(1) : LanManagersAddress("127.0.0.1", 40000);
        for (int i = 0; i < c.count; ++i) {
            std::unique_ptr<NetPacket> packet = GAME::Test::TaggedPacket(static_cast<uint32_t>(i));
            fixture.peers[1]->Send(*packet);
            for (auto datagram : fixture.peers[1]->TakeDatagrams()) {
                // XOR with a non-zero mask is sure to change the byte, and since the packet is
                // already signed, the signature no longer fits.
                datagram[8] ^= 0x5A;
                fixture.links[1]->Deliver(datagram, source);
            }
        }
        fixture.server.Update(16);
        EXPECT_EQ(fixture.LinkState(1) != -1, c.connected) << c.name;
        // Host 2 has been silent just as long, so this checks that silence without failures does
        // not end a link.
        EXPECT_NE(fixture.LinkState(2), -1) << c.name;
    }
}

// A packet of any type that counts how often its objects were resolved.
class LanManagersProbePacket final : public NetPacket
{
public:
    explicit LanManagersProbePacket(PACKET_TYPE type) : NetPacket(type) { SetPacketClass(PACKET_CLASS_CONNECTION); }
    unsigned PrepareOutBuffer() override { return NetPacketOutBuffer(*this).Done(false); }
    void CopyInbound(uint8_t const* data, int size) override { NetPacketInBuffer in(*this, data, size); }
    void FinishObjectProcessing() override { ++finished; }
    // Static because the receiving manager builds its own packet objects, which the test never
    // holds. All probes share it, so a test resets it before counting.
    static inline int finished = 0;
};

class LanManagersProbeCreator final : public NetworkPacketCreatorBase
{
public:
    NetPacket* CreatePacket(PACKET_TYPE type) override { return new LanManagersProbePacket(type); }
};

// A server whose control socket a test feeds.
class LanManagersControlServer final : public ServerConnectionManager
{
public:
    // The server owns the socket, so the reference is good only while the server keeps it.
    GAME::Test::RecordingSocket& AddRecordingControlSocket()
    {
        m_controlSockets.push_back(std::make_unique<GAME::Test::RecordingSocket>());
        return static_cast<GAME::Test::RecordingSocket&>(*m_controlSockets.back());
    }
};

// Packets on the control socket must leave their objects unresolved whatever type they claim. The
// second half sends one of the same types through a host's link, with the same creator, which
// shows that the counter works and that the zero before it means something.
TEST(LanManagersTest, ControlSocketPacketsNeverResolveObjectsWhileHostPacketsDoOnce)
{
    GAME::Test::RecordingEngine engine;
    LanManagersProbeCreator creator;
    engine.SetNetPacketCreator(&creator);
    LanManagersControlServer server;
    server.EnableHeartbeat(false);
    GAME::Test::RecordingSocket& control = server.AddRecordingControlSocket();
    for (PACKET_TYPE type : {PACKET_TYPE_SPAWN_ACTOR, PACKET_TYPE_CHAT, PACKET_TYPE_CLIENT_SERVER_QUERY,
                             PACKET_TYPE_SERVER_CONNECT_REQUEST, PACKET_TYPE_SERVER_ANNOUNCE}) {
        LanManagersProbePacket packet(type);
        control.Split(GAME::Test::SerializedPacket(packet), LanManagersAddress("127.0.0.1", 40000), false);
    }
    LanManagersProbePacket::finished = 0;
    server.Update(16);
    EXPECT_EQ(LanManagersProbePacket::finished, 0);

    GAME::Test::RecordingConnection link;
    GAME::Test::RecordingConnection peer;
    ASSERT_EQ(server.GetHostTable().AddHost(&link, false, 0), 0);
    server.GetHostTable().FindHost(0)->linkState = HostTable::LINK_CONNECTED;
    LanManagersProbePacket spawn(PACKET_TYPE_SPAWN_ACTOR);
    peer.Send(spawn);
    for (auto const& datagram : peer.TakeDatagrams())
        link.Deliver(datagram);
    server.Update(16);
    // The counter was not reset after the first half, so 1 is the spawn packet alone.
    EXPECT_EQ(LanManagersProbePacket::finished, 1);
    engine.SetNetPacketCreator(nullptr);
}

// The client with its mode set by hand, so no sockets open.
class LanManagersClient final : public ClientConnectionManager
{
public:
    void SetMode(NetworkMode mode) { m_mode = mode; }
};

// A send has to pass two gates: the server's acknowledgement, and a link still willing to take the
// packet. The return value and the recorded datagrams are checked against the same flag, so they
// cannot disagree.
TEST(LanManagersTest, TheClientSendsOnlyAfterTheAcknowledgementAndSaysWhenItsLinkRefuses)
{
    struct Case
    {
        char const* name;
        NetworkMode mode;
        bool acknowledged;
        bool overflowed;
        bool sent;
    };
    Case const cases[] = {
        {"LAN before the acknowledgement", NETWORK_MODE_LAN, false, false, false},
        {"internet before the acknowledgement", NETWORK_MODE_INTERNET, false, false, false},
        {"LAN after it", NETWORK_MODE_LAN, true, false, true},
        {"internet after it", NETWORK_MODE_INTERNET, true, false, true},
        {"a link that takes nothing more", NETWORK_MODE_LAN, true, true, false},
    };
    // The settings are shared and other tests read them, so each pass starts from this copy and
    // puts it back at its end.
    NetworkConnectionSettings const saved = GetNetworkConnectionSettings();
    GAME::Test::RecordingEngine engine;
    for (Case const& c : cases) {
        NetworkConnectionSettings settings = saved;
        settings.transmitStoreHardLimit = 2;
        SetNetworkConnectionSettings(settings);
        LanManagersClient client;
        client.SetMode(c.mode);
        auto link = std::make_unique<GAME::Test::RecordingConnection>();
        GAME::Test::RecordingConnection* raw = link.get();
        client.SetServerConnection(std::move(link));
        // Nothing acknowledges these two packets, so they stay in the transmit store and reach its
        // limit of 2; the ready packet would be the third.
        if (c.overflowed) {
            for (int i = 0; i < 2; ++i)
                raw->Send(*GAME::Test::TaggedPacket(99));
            // Drops the two filling datagrams, or the emptiness check below would see them instead
            // of the ready packet.
            raw->TakeDatagrams();
        }
        if (c.acknowledged) {
            client.SetLocalHostID(1);
            client.SetConnectedToServer(true);
        }
        ClientReadyPacket ready;
        EXPECT_EQ(client.SendPacket(ready), c.sent) << c.name;
        EXPECT_EQ(raw->TakeDatagrams().empty(), !c.sent) << c.name;
        client.SetConnectedToServer(false);
        SetNetworkConnectionSettings(saved);
    }
}

// The receivers are worked out from the object ids. Here 0x10000007 and 0x10000008 both lead to
// host 1, which must get one datagram and not two, while 0x00000005 is the server's own and needs
// no sending.
TEST(LanManagersTest, AGroupSendGoesOnceToEachClientHostOfTheObjects)
{
    LanManagersServer fixture;
    // Both hosts are connected, so host 2 gets nothing because no object is its own, not because
    // its link is unready.
    fixture.server.GetHostTable().FindHost(1)->linkState = HostTable::LINK_CONNECTED;
    fixture.server.GetHostTable().FindHost(2)->linkState = HostTable::LINK_CONNECTED;
    ClientReadyPacket packet;
    EXPECT_TRUE(fixture.server.SendPacketToGroup(packet, {0x00000005u, 0x10000007u, 0x10000008u}));
    EXPECT_EQ(fixture.links[1]->TakeDatagrams().size(), 1u);
    EXPECT_TRUE(fixture.links[2]->TakeDatagrams().empty());
    // Objects of the server's own player only: nothing goes.
    EXPECT_FALSE(fixture.server.SendPacketToGroup(packet, {0x00000005u, 0x0FFFFFFFu}));
}

// Keeps the texts of the network events the managers post.
class LanManagersEvents final : public EventHandlerInterface
{
public:
    LanManagersEvents()
    {
        EventManager::Get()->Register(NetworkProblemEvent::kKind, this);
        EventManager::Get()->Register(NetworkLostEvent::kKind, this);
    }
    // The event manager was given this object's address, so both registrations have to end before
    // the object does.
    ~LanManagersEvents() override
    {
        EventManager::Get()->UnRegister(NetworkProblemEvent::kKind, this);
        EventManager::Get()->UnRegister(NetworkLostEvent::kKind, this);
    }
    void HandleEvent(GameEvent const* event) override
    {
        // The kind decides which cast is valid. The prefix keeps the two kinds apart in `texts`,
        // so one expected string checks both the kind and the text.
        if (event->kind == NetworkLostEvent::kKind)
            texts.push_back("29 " + static_cast<NetworkLostEvent const*>(event)->text);
        else
            texts.push_back("58 " + static_cast<NetworkProblemEvent const*>(event)->text);
    }
    char const* GetHandlerTypeName() const override { return "LanManagersEvents"; }
    std::vector<std::string> texts;
};

// Only the exact reason "ban" counts as a ban: "Ban" differs in case and gets the same text as an
// empty or any other reason here.
TEST(LanManagersTest, AServerDisconnectTellsTheGameWhetherItWasABan)
{
    struct Case
    {
        char const* reason;
        char const* event;
    };
    Case const cases[] = {{"ban", "29 tagMenuError16"},
                          {"", "29 tagMenuError15"},
                          {"Ban", "29 tagMenuError15"},
                          {"kicked", "29 tagMenuError15"}};
    for (Case const& c : cases) {
        LanManagersEvents events;
        ClientConnectionManager client;
        DisconnectClientPacket goodbye;
        goodbye.DisconnectReason = c.reason;
        client.HandlePacket(&goodbye);
        EXPECT_EQ(events.texts, std::vector<std::string>{c.event}) << c.reason;
    }
}

// What counts is whether a mod is named, not which one: going from "" to "mod" drops the server,
// while "mod" to "other" just refreshes it. A dropped server returns with its next announcement.
TEST(LanManagersTest, AnAnnouncementListsRefreshesOrDropsItsServerByTheModState)
{
    GAME::Test::RecordingEngine engine;
    LanManagersClient client;
    client.SetMode(NETWORK_MODE_LAN);
    client.GetServerBrowser().SetBrowsingMode(NETWORK_BROWSING_LAN);
    GAME::Test::RecordingSocket control;
    struct Step
    {
        char const* mod;
        int listed;
    };
    // Listed; refreshed; dropped when the mod state changes; listed again.
    Step const steps[] = {{"", 1}, {"", 1}, {"mod", 0}, {"mod", 1}, {"other", 1}, {"", 0}};
    int step = 0;
    for (Step const& s : steps) {
        ServerAnnouncePacket announce;
        announce.GetHeader().Address = LanManagersAddress("127.0.0.1", 42805);
        announce.Info.SetModName(std::string(s.mod));
        // A different figure in each step, 10, 11 and so on, shows that a refresh replaces the
        // stored info and does not merely keep the entry.
        announce.Info.SetMaxPlayers(static_cast<uint32_t>(10 + step));
        announce.VersionText = "v1.1.9.3";
        announce.ExpansionLevel = "2";
        client.HandleControlSocketPacket(control, announce);
        ASSERT_EQ(client.GetServerBrowser().Size(), s.listed) << step;
        if (s.listed == 1) {
            ServerInfo const& listed = *client.GetServerBrowser().GetServer(0u);
            EXPECT_EQ(listed.gameInfo.GetMaxPlayers(), static_cast<uint32_t>(10 + step)) << step;
            EXPECT_EQ(listed.expansionLevel, 2);
            EXPECT_EQ(listed.browsingMode, NETWORK_BROWSING_LAN);
        }
        ++step;
    }
}

// The level arrives as text. Digits are read after leading blanks and up to the first other
// character, so " 1 " and "1x" give 1, and text that starts with no number gives 0. 4294967298 is
// 2^32 + 2, which has to become INT_MAX and not 2.
TEST(LanManagersTest, AnAnnouncedExpansionLevelOutsideAnIntClampsInsteadOfWrapping)
{
    GAME::Test::RecordingEngine engine;
    LanManagersClient client;
    client.SetMode(NETWORK_MODE_LAN);
    client.GetServerBrowser().SetBrowsingMode(NETWORK_BROWSING_LAN);
    GAME::Test::RecordingSocket control;
    struct Case
    {
        char const* text;
        int level;
    };
    // Wrapped to 32 bits, the first two would read as 2 and -1, the third
    // as 1.
    Case const cases[] = {
        {"4294967298", INT_MAX},
        {"99999999999999999999", INT_MAX},
        {"-4294967295", INT_MIN},
        {"2", 2},
        {" 1 ", 1},
        {"1x", 1},
        {"x1", 0},
        {"", 0},
    };
    uint16_t port = 42900;
    for (Case const& c : cases) {
        ServerAnnouncePacket announce;
        // A new port per case makes each announcement a new server, so no entry from an earlier
        // case can be found instead.
        announce.GetHeader().Address = LanManagersAddress("127.0.0.1", port++);
        announce.ExpansionLevel = c.text;
        client.HandleControlSocketPacket(control, announce);
        ServerInfo const* listed = client.GetServerBrowser().GetServer(announce.GetHeader().Address);
        ASSERT_NE(listed, nullptr) << c.text;
        EXPECT_EQ(listed->expansionLevel, c.level) << c.text;
    }
}

} // namespace
} // namespace GAME
