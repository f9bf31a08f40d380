/*
 * Checks what becomes of a command handed to an actor: whether it goes to the server through the
 * client shim or runs on the spot, and that it is freed once either way. Commands report to a
 * Tally that outlives them and the shim counts packets, so the tests read the outcome from
 * counters. The fixture lends the engine its controller and shim and takes them back at the end.
 */
#include "world/ActorConfigCommand.h"

#include "network/NetPacket.h"
#include "network/NetworkShim.h"
#include "tests/support/LevelFixture.h"
#include "tests/support/RecordingEngine.h"
#include "world/Actor.h"

#include <gtest/gtest.h>

namespace GAME::Test {
namespace {

// Kept apart from the command because Enqueue frees the command before the test reads the counts;
// a Tally must therefore outlive the commands that refer to it.
struct Tally
{
    int executed = 0;
    int deleted = 0;
};

// A host's command that counts what happens to it and, when asked, has a
// packet form.
class CountingCommand : public ActorConfigCommand
{
public:
    CountingCommand(unsigned parentId, bool network, bool packet, Tally& tally)
        : ActorConfigCommand(parentId), m_packet(packet), m_tally(tally)
    {
        m_supportsNetwork = network;
    }
    ~CountingCommand() override { ++m_tally.deleted; }
    void Execute() override { ++m_tally.executed; }
    NetPacket* GetNetPacket() override { return m_packet ? new NetPacket(PACKET_TYPE_CONNECTION_VERIFY) : nullptr; }

private:
    bool m_packet;
    Tally& m_tally;
};

// A client shim that counts the packets it would hand to the server.
class CountingClientShim : public ClientNetworkShim
{
public:
    int sent = 0;

protected:
    void SendPacketToServer(NetPacket&) override { ++sent; }
};

class SwitchedController : public RecordingController
{
public:
    void SetCommunications(bool on) { m_communicationsEnabled = on; }
};

class StandingActor final : public Actor
{
public:
    ~StandingActor() override = default;
};

class ActorConfigCommandTest : public ::testing::Test
{
protected:
    ~ActorConfigCommandTest() override
    {
        // The controller and shim are declared after the engine and so destroyed before it; they
        // are detached here, while all three still exist.
        engine.SetNetwork(false, nullptr);
        engine.SetNetworkController(nullptr);
        engine.LendNetworkShim(nullptr);
    }

    RecordingEngine engine;
    SwitchedController controller;
    CountingClientShim shim;
};

TEST_F(ActorConfigCommandTest, EnqueueSendsOnlyWhatTheNetworkMayCarryAndRunsTheRestAtOnce)
{
    struct Case
    {
        char const* name;
        bool network;
        bool communications;
        bool supports;
        bool packet;
        int executed;
        int sent;
    };
    // A command is sent when the network is on, communications are enabled and the command
    // supports it; otherwise it runs here. The last row passes all three but has no packet, so it
    // is neither sent nor run.
    Case const cases[] = {
        {"network off", false, true, true, true, 1, 0},
        {"network off, local command", false, true, false, true, 1, 0},
        {"communications disabled", true, false, true, true, 1, 0},
        {"local command", true, true, false, true, 1, 0},
        {"sent", true, true, true, true, 0, 1},
        {"sent without a packet", true, true, true, false, 0, 0},
    };
    engine.SetNetworkController(&controller);
    engine.LendNetworkShim(&shim);
    StandingActor actor;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        engine.SetNetwork(c.network, nullptr);
        controller.SetCommunications(c.communications);
        shim.sent = 0;
        Tally tally;
        EXPECT_TRUE(actor.Enqueue(new CountingCommand(7, c.supports, c.packet, tally)));
        EXPECT_EQ(tally.executed, c.executed);
        EXPECT_EQ(tally.deleted, 1);
        EXPECT_EQ(shim.sent, c.sent);
    }
}

TEST_F(ActorConfigCommandTest, WithoutAControllerOrShimTheCommandRunsLocally)
{
    engine.SetNetwork(true, nullptr);
    StandingActor actor;
    Tally tally;
    EXPECT_TRUE(actor.Enqueue(new CountingCommand(1, true, true, tally)));
    EXPECT_EQ(tally.executed, 1);
    // A controller with communications on is still not enough without a shim, so the second
    // command runs here too and the count reaches 2.
    engine.SetNetworkController(&controller);
    controller.SetCommunications(true);
    EXPECT_TRUE(actor.Enqueue(new CountingCommand(1, true, true, tally)));
    EXPECT_EQ(tally.executed, 2);
    EXPECT_EQ(tally.deleted, 2);
    EXPECT_TRUE(actor.Enqueue(nullptr));
}

TEST_F(ActorConfigCommandTest, TheStubShimSendsNothingButFreesTheCommand)
{
    StubNetworkShim stub;
    Tally tally;
    stub.SendConfigCommand(new CountingCommand(3, true, true, tally));
    EXPECT_EQ(tally.executed, 0);
    EXPECT_EQ(tally.deleted, 1);
}

TEST_F(ActorConfigCommandTest, CopiesCarryTheParentAndTheNetworkFlag)
{
    Tally tally;
    CountingCommand original(42, true, false, tally);
    // Copying into the base type keeps the base part only, so the copy has no tally and its
    // destruction is not counted.
    ActorConfigCommand const copy(original);
    EXPECT_EQ(copy.GetParentId(), 42u);
    EXPECT_TRUE(copy.SupportsNetwork());
    ActorConfigCommand plain(5);
    EXPECT_FALSE(plain.SupportsNetwork());
    EXPECT_EQ(plain.GetNetPacket(), nullptr);
    plain = copy;
    EXPECT_EQ(plain.GetParentId(), 42u);
    EXPECT_TRUE(plain.SupportsNetwork());
}

} // namespace
} // namespace GAME::Test
