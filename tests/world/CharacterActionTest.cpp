/*
 * Checks the names of action types and permissions, the base permission rule, and how network
 * shims turn an action into a packet. A test action counts the packets asked of it and a test shim
 * counts those sent, so the two counts show how far a send went.
 */
#include "world/CharacterAction.h"

#include "network/NetPacket.h"
#include "network/NetworkShim.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME::Test {
namespace {

// A host's action whose packet and logged id the test chooses.
class TestAction final : public CharacterAction
{
public:
    explicit TestAction(bool packet) : m_packet(packet) {}
    void ActionOperation1() override {}
    void ActionOperation2() override {}
    void ActionOperation3() override {}
    void ActionOperation4() override {}
    void ActionOperation5() override {}
    void ActionOperation6() override {}
    void ActionOperation7() override {}
    NetPacket* CreateNetPacket() override
    {
        ++packetsMade;
        // Makes a new packet on each call and keeps no pointer to it, so releasing it is up to the
        // caller. Null means that the action has nothing to send.
        return m_packet ? new NetPacket(PACKET_TYPE_CONNECTION_VERIFY) : nullptr;
    }
    void ActionOperation9() override {}
    void ActionOperation10() override {}
    void ActionOperation11() override {}
    void ActionOperation12() override {}
    void ActionOperation13() override {}
    void ActionOperation14() override {}
    uint32_t GetNetLogObjectId() override { return 9; }

    int packetsMade = 0;

private:
    bool m_packet;
};

class PacketCountingShim : public NetworkShim
{
public:
    int sent = 0;

protected:
    // Takes the place of the real send, so that a packet is counted and goes no further.
    void SendPacketToServer(NetPacket&) override { ++sent; }
};

TEST(CharacterActionTest, TypeAndPermissionNamesWithUnknownOutsideTheTables)
{
    struct TypeCase
    {
        int value;
        char const* name;
    };
    // 22 is the last named type; 23 and -1 lie just outside the table on either side.
    TypeCase const types[] = {{0, "Invalid"},   {1, "Idle"},     {10, "TakeKnockdown"}, {18, "PlayAnimation"},
                              {22, "Dismount"}, {23, "Unknown"}, {-1, "Unknown"}};
    for (TypeCase const& c : types)
        EXPECT_STREQ(CharacterActionTypeToString(static_cast<CharacterActionType>(c.value)), c.name) << c.value;
    TypeCase const permissions[] = {{0, "Execute"},   {1, "Queue"},   {2, "Delete"},  {3, "Query"},
                                    {4, "Interrupt"}, {5, "Unknown"}, {-3, "Unknown"}};
    for (TypeCase const& c : permissions)
        EXPECT_STREQ(CharacterActionPermissionToString(static_cast<CharacterActionPermission>(c.value)), c.name)
            << c.value;
}

TEST(CharacterActionTest, TheBaseRuleQueuesEveryPair)
{
    TestAction a(false);
    TestAction b(true);
    EXPECT_EQ(a.QueryActionPermission(&a, &b), CHARACTER_ACTION_PERMISSION_QUEUE);
    // The rule does not look at the actions, so null ones get the same answer.
    EXPECT_EQ(a.QueryActionPermission(nullptr, nullptr), CHARACTER_ACTION_PERMISSION_QUEUE);
}

TEST(CharacterActionTest, ShimsSendTheActionsPacketAndTheStubNothing)
{
    PacketCountingShim shim;
    TestAction sent(true);
    TestAction silent(false);
    shim.SendCharacterAction(&sent);
    shim.SendCharacterAction(&silent);
    shim.SendCharacterAction(nullptr);
    EXPECT_EQ(shim.sent, 1);
    EXPECT_EQ(sent.packetsMade, 1);
    // The shim has to ask before it can know that there is no packet.
    EXPECT_EQ(silent.packetsMade, 1);

    StubNetworkShim stub;
    stub.SendCharacterAction(&sent);
    // Still 1 from the first shim: the stub does not even ask for a packet.
    EXPECT_EQ(sent.packetsMade, 1);
}

} // namespace
} // namespace GAME::Test
