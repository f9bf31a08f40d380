#include "network/ServerConnectionManager.h"

#include "network/EntityPackets.h"
#include "network/SessionPackets.h"
#include "network/SteamAuth.h"
#include "network/SteamConnection.h"
#include "platform/SteamStandIn.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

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
        m_server->EnableHeartbeat(false);
        m_server->EnableSteamAuthentication();
        m_server->GetSteamAuthProvider()->Add(kSteamAuthClientUser);
        ASSERT_EQ(m_server->GetHostTable().AddHost(&m_own, false, 0), 0);
        SteamNetworkAddress const bind(kSteamAuthServerUser, kSteamAuthChannel);
        SteamNetworkAddress const peer(kSteamAuthClientUser, kSteamAuthChannel);
        ASSERT_EQ(m_server->CreateNewConnection(std::make_unique<SteamConnection>(), &bind, &peer, 5), 1);
        SteamStandInActingUser acting(kSteamAuthClientUser);
        m_client = std::make_unique<SteamConnection>();
        ASSERT_TRUE(m_client->Bind(SteamNetworkAddress(kSteamAuthClientUser, kSteamAuthChannel)));
        ASSERT_TRUE(m_client->Connect(SteamNetworkAddress(kSteamAuthServerUser, kSteamAuthChannel)));
    }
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

    HostTable::HostEntry const* Host() { return m_server->GetHostTable().FindActiveHost(1); }

    GAME::Test::RecordingEngine m_engine;
    GAME::Test::AllFieldsPacketCreator m_creator;
    GAME::Test::RecordingConnection m_own;
    std::unique_ptr<ServerConnectionManager> m_server;
    std::unique_ptr<SteamConnection> m_client;
};

TEST_F(SteamAuthManagerTest, AnAuthorisedPlayerIsToldSoAndOnlyThenEntersTheGame)
{
    Start();
    ClientReadyPacket early;
    ClientSends(early);
    Settle();
    ASSERT_NE(Host(), nullptr);
    EXPECT_EQ(Host()->linkState, HostTable::LINK_CONNECTING);

    SendTicket(kSteamAuthClientUser, kSteamAuthClientUser);
    Settle();
    auto const packets = ClientReceives();
    ASSERT_EQ(packets.size(), 1u);
    ASSERT_EQ(packets[0]->GetPacketType(), PACKET_TYPE_STEAM_AUTH_RESPONSE);
    auto const& response = static_cast<SteamAuthResponsePacket const&>(*packets[0]);
    EXPECT_TRUE(response.AuthResult);
    EXPECT_EQ(response.SteamId, kSteamAuthClientUser);

    ClientReadyPacket ready;
    ClientSends(ready);
    Settle();
    ASSERT_NE(Host(), nullptr);
    EXPECT_EQ(Host()->linkState, HostTable::LINK_CONNECTED);

    // The link going ends the user's session with Steam.
    m_server->DisconnectHost(1, nullptr);
    EXPECT_EQ(SteamStandIn::GetRecord().authSessionsEnded, std::vector<SteamId>{kSteamAuthClientUser});
    EXPECT_EQ(m_server->GetSteamAuthProvider()->Find(kSteamAuthClientUser), nullptr);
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
        // Steam denies the user: the session ends and the host goes.
        {"denied by Steam", kSteamAuthClientUser, kSteamAuthClientUser, kSteamAuthResponseDenied, false},
        // Another user's ticket and id, sent over this user's link.
        {"claims another user", kSteamAuthOtherUser, kSteamAuthOtherUser, kSteamAuthResponseOK, true},
        // Steam will not start on a ticket that is not the user's.
        {"refused start", kSteamAuthOtherUser, kSteamAuthClientUser, kSteamAuthResponseOK, true},
    };
    for (Case const& row : table) {
        SCOPED_TRACE(row.name);
        Start({{kSteamAuthClientUser, row.steamAnswer}, {kSteamAuthOtherUser, row.steamAnswer}});
        SendTicket(row.fetchedBy, row.claimed);
        Settle();
        EXPECT_EQ(Host(), nullptr);
        std::vector<std::string> seen;
        for (auto const& packet : ClientReceives()) {
            if (packet->GetPacketType() == PACKET_TYPE_STEAM_AUTH_RESPONSE) {
                auto const& response = static_cast<SteamAuthResponsePacket const&>(*packet);
                EXPECT_FALSE(response.AuthResult);
                EXPECT_EQ(response.SteamId, kSteamAuthClientUser);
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

} // namespace
} // namespace GAME
