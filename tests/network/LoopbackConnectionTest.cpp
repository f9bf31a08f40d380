#include "network/LoopbackConnection.h"

#include "core/Clock.h"
#include "core/TestClock.h"
#include "network/LinkPackets.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

class LoopbackConnectionTest : public ::testing::Test
{
protected:
    LoopbackConnectionTest()
    {
        m_engine.SetNetPacketCreator(&m_creator);
        // The links' timers read the time of the last frame: an earlier
        // test's frames must not count as this one's.
        UpdateTime();
    }
    ~LoopbackConnectionTest() override { m_engine.SetNetPacketCreator(nullptr); }

    GAME::Test::RecordingEngine m_engine;
    GAME::Test::AllFieldsPacketCreator m_creator;
    TestClock m_clock;
};

TEST_F(LoopbackConnectionTest, IsBoundWithHeartbeatsAndOneKeyFromConstruction)
{
    LoopbackConnection connection;
    EXPECT_TRUE(connection.IsBound());
    EXPECT_TRUE(connection.GetHeartbeatsEnabled());
    EXPECT_EQ(connection.GetKeyCount(), 1u);
    EXPECT_EQ(connection.GetInfrastructureType(), NETWORK_IT_LOOPBACK);
    EXPECT_EQ(connection.GetNetworkMode(), NETWORK_MODE_INTERNET);
    EXPECT_TRUE(connection.Connect(LoopbackNetworkAddress()));
    // The loopback socket's address is no IP address, so none is kept.
    EXPECT_EQ(connection.GetRemoteAddress().GetNetworkIT(), NETWORK_IT_LOOPBACK);
}

TEST_F(LoopbackConnectionTest, DeliversWhatItSendsToItselfAtTheNextUpdateHeartbeatsIncluded)
{
    LoopbackConnection connection;
    ASSERT_TRUE(connection.Connect(LoopbackNetworkAddress()));
    for (uint32_t tag = 1; tag <= 3; ++tag) {
        std::unique_ptr<NetPacket> packet = GAME::Test::TaggedPacket(tag);
        ASSERT_GT(connection.Send(*packet), 0);
    }
    EXPECT_EQ(connection.GetNextPacket(), nullptr);
    connection.Update();
    for (uint32_t tag = 1; tag <= 3; ++tag) {
        std::unique_ptr<NetPacket> packet = connection.GetNextPacket();
        ASSERT_NE(packet, nullptr);
        EXPECT_EQ(GAME::Test::TagOf(*packet), tag);
    }
    EXPECT_EQ(connection.GetNextPacket(), nullptr);

    // A heartbeat goes out, comes back, is answered and the answer measured.
    m_clock.AdvanceMilliseconds(10000);
    UpdateTime();
    connection.Update();
    m_clock.AdvanceMilliseconds(7);
    connection.Update();
    connection.Update();
    EXPECT_EQ(connection.GetLastInOrder(), 5u);
    EXPECT_FALSE(connection.IsLinkLost());
    connection.SetMaxPingSamples(2);
    connection.AddPingSample(NetworkConnection::kUnansweredPing);
    EXPECT_EQ(connection.GetPing(), 7);
    // The answer acknowledged everything up to the heartbeat.
    EXPECT_EQ(connection.GetOldestStoredSequence(), 4u);
    EXPECT_EQ(connection.GetNextPacket(), nullptr);
}

} // namespace
} // namespace GAME
