/*
 * Runs a whole server connection manager against the fake matchmaking service and follows its
 * entry from start to removal. Initialize asks for the public address, enabling the network sends
 * the add, and the service's reply leads to the field updates. A full server publishes at once,
 * and Shutdown takes the entry back. A LAN server must do none of this.
 */
#include "network/ServerConnectionManager.h"

#include "network/DiscoveryPackets.h"
#include "network/LoopbackSocket.h"
#include "network/MatchmakingMessages.h"
#include "network/ServerAdvertiser.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/FakeMatchmakingService.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace GAME {
namespace {

using Test::FakeMatchmakingService;

// An internet server over 127.0.0.1 with the fake service: its echo stays
// silent, so the server starts without a public address.
class MatchmakingServerManagerTest : public ::testing::Test
{
protected:
    MatchmakingServerManagerTest()
    {
        m_engine.SetNetPacketCreator(&m_creator);
        // The lambda reads m_players each time it is called, so a test changes the announced count
        // by setting that member.
        server.SetAnnouncedGameSource([this](AnnouncedGame& game) {
            game.info.SetGameName(L"Night");
            game.info.SetMaxPlayers(2);
            game.info.SetNumOfPlayers(m_players);
        });
        server.SetMaxHosts(2);
    }
    ~MatchmakingServerManagerTest() override
    {
        // Runs while the packet creator is still installed and the members read by the lambda
        // still exist. A test may have shut the server down already, so a second Shutdown has to
        // be harmless.
        server.Shutdown();
        m_engine.SetNetPacketCreator(nullptr);
    }

    // Runs server frames until the fake service holds a message of `kind`,
    // for as long as the datagrams take on a busy machine.
    bool RunUntilReceived(uint8_t kind)
    {
        return GAME::Test::WaitUntil([&] {
            for (auto const& message : service.Collect())
                if (message.kind == kind)
                    return true;
            server.Update(1);
            return false;
        });
    }
    // Gives the first match in the order received. A missing field comes back as "(none)", which
    // shows up plainly in a failed comparison.
    static std::string FieldValue(std::vector<FakeMatchmakingService::Message> const& messages, char const* key)
    {
        for (auto const& message : messages)
            if (message.kind == MATCHMAKING_FIELD_UPDATE && message.key == key)
                return message.value;
        return "(none)";
    }

    FakeMatchmakingService service;
    GAME::Test::RecordingEngine m_engine;
    // After the engine, which installs a sink of its own.
    GAME::Test::MatchmakingLogLines m_log;
    GAME::Test::AllFieldsPacketCreator m_creator;
    uint32_t m_players = 1;
    // Last, so that it is destroyed before the engine, the creator and the player count it works
    // with.
    ServerConnectionManager server;
};

TEST_F(MatchmakingServerManagerTest, AnInternetServerAdvertisesAndPublishesAtOnceWhenFull)
{
    server.Initialize(NETWORK_MODE_INTERNET);
    ASSERT_NE(server.GetAdvertisers(), nullptr);
    EXPECT_EQ(server.GetAdvertisers()->Size(), 1u);
    // Three unanswered queries lead to one log line, and the server still starts.
    EXPECT_EQ(service.CollectEchoQueries(), 3);
    EXPECT_EQ(m_log.Count("Error retrieving public ip from Quillmark matchmaking service!"), 1u);
    EXPECT_TRUE(service.Collect().empty());

    server.GlobalEnableNetwork();
    std::vector<FakeMatchmakingService::Message> const add = service.Collect();
    ASSERT_EQ(add.size(), 1u);
    ASSERT_EQ(add[0].kind, MATCHMAKING_ADD);
    // The reply carries the add's own word11 back to the server.
    service.Answer(FakeMatchmakingService::AdvertiserReply(MATCHMAKING_ADDED, add[0].word11, 5, 0));
    ASSERT_TRUE(RunUntilReceived(MATCHMAKING_FIELD_UPDATE));
    // Received, not Collect: RunUntilReceived has already collected these messages.
    std::vector<FakeMatchmakingService::Message> const fields = service.Received();
    // Without a public address the entry carries zeros, but the real listening port.
    EXPECT_EQ(FieldValue(fields, "gameaddr"), "0.0.0.0:" + std::to_string(server.GetListeningPort()));
    EXPECT_EQ(FieldValue(fields, "xq"), "1");

    // The second seat taken: the entry goes out in the same call, no frame
    // needed.
    m_players = 2;
    LoopbackNetworkAddress bindAddress;
    ASSERT_GE(server.CreateNewConnection(std::make_unique<GAME::Test::RecordingConnection>(), &bindAddress, nullptr, 9),
              0);
    // No server.Update has run since the connection was made, so what is collected here was sent
    // by CreateNewConnection itself.
    std::vector<FakeMatchmakingService::Message> const full = service.Collect();
    EXPECT_EQ(FieldValue(full, "xq"), "2");

    // Stopping removes the entry.
    server.Shutdown();
    EXPECT_EQ(server.GetAdvertisers(), nullptr);
    std::vector<FakeMatchmakingService::Message> const last = service.Collect();
    // Other messages may come with the removal, so its place among them is left open.
    EXPECT_TRUE(
        std::any_of(last.begin(), last.end(), [](auto const& message) { return message.kind == MATCHMAKING_REMOVE; }));
}

TEST_F(MatchmakingServerManagerTest, ALanServerAdvertisesNothing)
{
    server.Initialize(NETWORK_MODE_LAN);
    server.GlobalEnableNetwork();
    EXPECT_EQ(server.GetAdvertisers(), nullptr);
    EXPECT_EQ(service.CollectEchoQueries(), 0);
    EXPECT_TRUE(service.Collect().empty());
}

} // namespace
} // namespace GAME
