#include "network/SteamSocket.h"

#include "network/SteamConnection.h"
#include "platform/SteamStandIn.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/LinkFixtures.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace GAME {
namespace {

constexpr SteamId kUserA = 76561197960287930ull;
constexpr SteamId kUserB = 76561197960287931ull;
constexpr SteamId kUserC = 76561197960287932ull;
constexpr SteamId kNobody = 76561197960999999ull;

// The Steam stand-in running with three users on this machine: A (the
// client's own), B and C.
class SteamSocketTest : public ::testing::Test
{
protected:
    SteamSocketTest()
    {
        m_engine.SetNetPacketCreator(&m_creator);
        SteamStandInSettings settings;
        settings.userId = kUserA;
        settings.otherLocalUsers = {kUserB, kUserC};
        SteamStandIn::TurnOn(settings);
        EXPECT_TRUE(SteamAPI_Init());
    }
    ~SteamSocketTest() override
    {
        SteamAPI_Shutdown();
        SteamStandIn::TurnOff();
        // m_creator is declared after m_engine and so destroyed first; clearing the pointer keeps
        // the engine from holding a dead creator.
        m_engine.SetNetPacketCreator(nullptr);
    }

    // A connection of the user, reading `channel` and aimed at the peer's.
    static std::unique_ptr<SteamConnection> Open(SteamId user, int channel, SteamId peer, int peerChannel)
    {
        // Creation, bind and connect all happen as this user. The scope ends on return, so SendTag
        // and Receive have to act as the user again.
        SteamStandInActingUser acting(user);
        auto connection = std::make_unique<SteamConnection>();
        EXPECT_TRUE(connection->Bind(SteamNetworkAddress(user, channel)));
        EXPECT_TRUE(connection->Connect(SteamNetworkAddress(peer, peerChannel)));
        return connection;
    }

    static void SendTag(SteamId user, NetworkConnection& connection, uint32_t tag)
    {
        SteamStandInActingUser acting(user);
        std::unique_ptr<NetPacket> packet = GAME::Test::TaggedPacket(tag);
        EXPECT_GT(connection.Send(*packet), 0);
        connection.Update();
    }

    static std::vector<uint32_t> Receive(SteamId user, NetworkConnection& connection)
    {
        SteamStandInActingUser acting(user);
        // Update reads what has arrived, so it comes before the loop, which empties the queue in
        // delivery order until it gets null.
        connection.Update();
        std::vector<uint32_t> tags;
        while (std::unique_ptr<NetPacket> packet = connection.GetNextPacket())
            tags.push_back(GAME::Test::TagOf(*packet));
        return tags;
    }

    GAME::Test::RecordingEngine m_engine;
    GAME::Test::AllFieldsPacketCreator m_creator;
};

TEST_F(SteamSocketTest, TwoLocalUsersTalkOnceTheSessionIsAcceptedInsideTheDispatch)
{
    auto a = Open(kUserA, 1, kUserB, 1);
    auto b = Open(kUserB, 1, kUserA, 1);
    SendTag(kUserA, *a, 11);
    // The request waits for the dispatch; until then nothing is readable.
    EXPECT_TRUE(Receive(kUserB, *b).empty());
    EXPECT_FALSE(m_engine.Logged("Accepted Steam connect request"));
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(m_engine.Logged("Accepted Steam connect request on port 1."));
    // Tag 11 went out before the session was accepted and is not sent again, so it has to survive
    // the wait.
    EXPECT_EQ(Receive(kUserB, *b), (std::vector<uint32_t>{11}));
    // B's answer needs no request: A opened the session by sending.
    SendTag(kUserB, *b, 12);
    EXPECT_EQ(Receive(kUserA, *a), (std::vector<uint32_t>{12}));
    auto const& socket = static_cast<SteamSocket const&>(*b->GetSocket());
    EXPECT_GT(socket.GetBytesRecvCompressed(), 0u);
    // The ends belong to users B and A, both on channel 1; equal text means that ToString does not
    // tell the users apart.
    EXPECT_EQ(b->GetLocalAddress().ToString(), b->GetRemoteAddress().ToString());
}

struct ChannelCase
{
    int channel;
    bool accepted;
};

void PrintTo(ChannelCase const& value, std::ostream* out)
{
    *out << "channel " << value.channel << (value.accepted ? " accepted" : " dropped");
}

class SteamSocketChannelTest : public SteamSocketTest, public ::testing::WithParamInterface<ChannelCase>
{};

TEST_P(SteamSocketChannelTest, AnotherUsersPacketIsDroppedExceptOnChannelZero)
{
    int const channel = GetParam().channel;
    auto b = Open(kUserB, channel, kUserA, channel);
    // B's peer is A, so a packet from C comes from the wrong user although it reaches the channel
    // B reads.
    auto c = Open(kUserC, 5, kUserB, channel);
    SendTag(kUserC, *c, 21);
    SteamAPI_RunCallbacks();
    if (!GetParam().accepted) {
        EXPECT_TRUE(m_engine.Logged("Steam session request received from non-matching user"));
        EXPECT_FALSE(m_engine.Logged("Accepted Steam connect request"));
        // B takes C's session some other way; the socket still refuses C.
        SteamStandInActingUser acting(kUserB);
        // With the session open, the mismatch message expected below comes from the socket's own
        // check on the sender, not from a missing session.
        EXPECT_TRUE(SteamNetworking()->AcceptP2PSessionWithUser(kUserC));
    }
    std::vector<uint32_t> const tags = Receive(kUserB, *b);
    EXPECT_EQ(tags, GetParam().accepted ? std::vector<uint32_t>{21} : std::vector<uint32_t>{});
    EXPECT_EQ(m_engine.Logged("SteamSocket:  Dropped receive packet because of ID or port mismatch."),
              !GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(Channels, SteamSocketChannelTest,
                         ::testing::Values(ChannelCase{7, false}, ChannelCase{0, true}));

TEST_F(SteamSocketTest, AnUnreachableUserIsReportedOnlyInsideTheDispatch)
{
    auto a = Open(kUserA, 3, kNobody, 3);
    SendTag(kUserA, *a, 1);
    EXPECT_FALSE(m_engine.Logged("Session connect to steam"));
    SteamAPI_RunCallbacks();
    // The same count is expected after a second send and dispatch: the failure is not reported
    // again.
    EXPECT_EQ(m_engine.CountLogged("Session connect to steam on port 3 failed with error 1"), 1u);
    SendTag(kUserA, *a, 2);
    SteamAPI_RunCallbacks();
    EXPECT_EQ(m_engine.CountLogged("Session connect to steam on port 3 failed with error 1"), 1u);
}

TEST_F(SteamSocketTest, SendsWithoutAPeerAndRequestsOnAnUnboundSocketAreRefused)
{
    SteamSocket socket;
    uint8_t const bytes[20] = {};
    EXPECT_EQ(socket.SendDatagram(bytes, sizeof(bytes), 0), 0);
    EXPECT_TRUE(m_engine.Logged("SteamSocket: Attempt to send data on an uninitialized socket."));
    EXPECT_TRUE(m_engine.Logged("SteamSocket: Packet send failed (20 bytes)."));
    EXPECT_FALSE(socket.Connect(SteamNetworkAddress(0, 1)));
    EXPECT_FALSE(socket.Bind(LoopbackNetworkAddress()));

    std::unique_ptr<SteamSocket> unbound;
    {
        // Made as B so that A's request finds it. It is never bound, which is why the message
        // expected below gives port -1.
        SteamStandInActingUser acting(kUserB);
        unbound = std::make_unique<SteamSocket>();
    }
    auto a = Open(kUserA, 1, kUserB, 1);
    SendTag(kUserA, *a, 1);
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(m_engine.Logged("Steam session request received on unbound socket on port -1."));
    EXPECT_FALSE(m_engine.Logged("Accepted Steam connect request"));
}

} // namespace
} // namespace GAME
