/*
 * Follows character actions and config commands through the client, server and stub shims to the
 * connection manager, and checks the per-object packet statistics kept on the way. The fixture
 * registers a manager probe with the recording engine, and the probe notes the type of each packet
 * it is given. Small action and command classes supply the packets and report the object id or the
 * deletion that a test needs to see. Statistics are gathered only after SetNetworkStats(true), and
 * are keyed by object id and then by packet type.
 */
#include "network/NetworkShim.h"

#include "core/Object.h"
#include "core/ObjectManager.h"
#include "network/ConnectionManager.h"
#include "network/SessionPackets.h"
#include "tests/support/FileContents.h"
#include "tests/support/ObjectCleanup.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/TempDir.h"
#include "world/ActorConfigCommand.h"
#include "world/CharacterAction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

// Takes what the shims send to the server.
class NetworkShimManagerProbe final : public ConnectionManager
{
public:
    // Keeps the type and not the packet, so the record does not depend on how long the packet
    // lives, and reports success to the sender.
    bool SendPacketToServer(NetPacket& packet) override
    {
        sentTypes.push_back(packet.GetPacketType());
        return true;
    }
    std::vector<PACKET_TYPE> sentTypes;
};

// An action reduced to what a shim asks of it: an object id for the statistics and a packet, or
// null when there is nothing to send. Each call to CreateNetPacket allocates a new packet and the
// action keeps no pointer to it.
class NetworkShimAction final : public CharacterAction
{
public:
    NetworkShimAction(uint32_t objectId, bool sent) : m_objectId(objectId), m_sent(sent) {}
    void ActionOperation1() override {}
    void ActionOperation2() override {}
    void ActionOperation3() override {}
    void ActionOperation4() override {}
    void ActionOperation5() override {}
    void ActionOperation6() override {}
    void ActionOperation7() override {}
    NetPacket* CreateNetPacket() override { return m_sent ? new ChatPacket() : nullptr; }
    void ActionOperation9() override {}
    void ActionOperation10() override {}
    void ActionOperation11() override {}
    void ActionOperation12() override {}
    void ActionOperation13() override {}
    void ActionOperation14() override {}
    uint32_t GetNetLogObjectId() override { return m_objectId; }

private:
    uint32_t m_objectId;
    bool m_sent;
};

// Counts its deletions, so a test sees who freed it.
class NetworkShimCommand final : public ActorConfigCommand
{
public:
    NetworkShimCommand(uint32_t parentId, bool network, int& deletions)
        : ActorConfigCommand(parentId), m_deletions(deletions)
    {
        // The flag decides whether a shim sends the command at all; GetNetPacket here would supply
        // a packet either way.
        m_supportsNetwork = network;
    }
    ~NetworkShimCommand() override { ++m_deletions; }
    NetPacket* GetNetPacket() override { return new ClientReadyPacket(); }

private:
    // Refers to a counter in the test, which must outlive the command; a count kept in the command
    // itself could not be read after its deletion.
    int& m_deletions;
};

class NetworkShimTest : public testing::Test
{
protected:
    // The shims are given no manager of their own, so this registration is what leads their
    // packets to the probe.
    void SetUp() override { engine.SetNetwork(true, &manager); }
    // Objects made through the ObjectManager are global, so they are removed here, while the
    // engine member is still alive, and do not reach the next test.
    void TearDown() override { GAME::Test::DestroyEveryObject(); }

    GAME::Test::RecordingEngine engine;
    NetworkShimManagerProbe manager;
};

TEST_F(NetworkShimTest, SendsReachTheServerAndAreCountedOnlyWhileSwitchedOn)
{
    ClientNetworkShim shim;
    NetworkShimAction action(77, true);
    shim.SendCharacterAction(&action);
    EXPECT_EQ(manager.sentTypes.size(), 1u);
    // The packet was sent although counting is off, so switching statistics off does not hold back
    // traffic.
    EXPECT_TRUE(shim.GetPacketStats().empty());

    shim.SetNetworkStats(true);
    shim.SendCharacterAction(&action);
    auto const& first = shim.GetPacketStats().at(77).at(ChatPacket().GetPacketType());
    EXPECT_EQ(first.count, 1u);
    EXPECT_EQ(first.objectName, "");
    EXPECT_EQ(first.typeName, "ChatPacket");
    shim.SendCharacterAction(&action);
    auto const& second = shim.GetPacketStats().at(77).at(ChatPacket().GetPacketType());
    EXPECT_EQ(second.count, 2u);
    // The name is filled in when an entry is counted again, not when it is first made. No object
    // has the id 77, so the fallback text appears.
    EXPECT_EQ(second.objectName, "Unable to get object name");

    // A live object gives its name.
    Object* named = ObjectManager::Get()->CreateObject("Entity");
    ASSERT_NE(named, nullptr);
    named->SetObjectName("records/hero.dbr");
    NetworkShimAction heroAction(named->GetObjectId(), true);
    shim.SendCharacterAction(&heroAction);
    // Sent twice for the same reason: the name is only there from the second count on.
    shim.SendCharacterAction(&heroAction);
    EXPECT_EQ(shim.GetPacketStats().at(named->GetObjectId()).at(ChatPacket().GetPacketType()).objectName,
              "records/hero.dbr");

    // An action without a packet leaves no trace.
    NetworkShimAction silent(78, false);
    shim.SendCharacterAction(&silent);
    EXPECT_EQ(shim.GetPacketStats().count(78), 0u);
    // One send before counting was switched on, two for 77 and two for the named object make five;
    // the silent action adds none.
    EXPECT_EQ(manager.sentTypes.size(), 5u);
}

// SendConfigCommand takes ownership: whichever shim is used, the command is gone after the call,
// whether or not a packet went out.
TEST_F(NetworkShimTest, EveryShimFreesTheCommandAndOnlyNetworkOnesSendIt)
{
    struct Case
    {
        char const* name;
        NetworkShim* shim;
        bool network;
        size_t sent;
        int deletions;
    };
    ClientNetworkShim client;
    ServerNetworkShim server;
    StubNetworkShim stub;
    Case const cases[] = {
        {"client", &client, true, 1, 1},
        {"client, local command", &client, false, 0, 1},
        {"server", &server, true, 1, 1},
        {"stub", &stub, true, 0, 1},
    };
    for (Case const& c : cases) {
        // The cases share one probe, so its record is emptied before each.
        manager.sentTypes.clear();
        int deletions = 0;
        auto* command = new NetworkShimCommand(5, c.network, deletions);
        c.shim->SendConfigCommand(command);
        EXPECT_EQ(manager.sentTypes.size(), c.sent) << c.name;
        EXPECT_EQ(deletions, c.deletions) << c.name;
        // A failed EXPECT does not stop the test, so a command that was not freed is deleted here
        // and does not leak.
        if (deletions == 0)
            delete command;
    }
}

TEST_F(NetworkShimTest, TheDumpHasItsHeadingsAndARowPerObjectAndType)
{
    ServerNetworkShim shim;
    GAME::Test::TempDir dir;
    std::string const path = (dir.Path() / "stats.csv").string();
    std::string const heading = "Verbose Packet Data\n"
                                "Object Id,Parent Name,Packet Type,Max Pkt Rate (avg over 5 pkts),"
                                "Max Pkt Rate (avg over 10 pkts),Max Pkt Rate (avg over 50 pkts),"
                                "Max Pkt Rate (avg over 100 pkts),Total\n";
    shim.DumpPacketStatsToFile(path);
    // A file that cannot be read counts as empty text and fails the comparison with the heading.
    EXPECT_EQ(GAME::Test::ReadFileContents(path).value_or(""), heading);

    shim.SetNetworkStats(true);
    NetworkShimAction high(0x80000001u, true);
    NetworkShimAction low(3, true);
    shim.SendCharacterAction(&low);
    shim.SendCharacterAction(&high);
    shim.SendCharacterAction(&high);
    shim.DumpPacketStatsToFile(path);
    // The second dump replaces the first file's contents and does not add to them. Ids are printed
    // as signed numbers, so 0x80000001 becomes -2147483647, yet its row follows that of 3. The
    // rates are 0 because one or two packets do not fill even the 5-packet window, and the row
    // sent once has a blank name.
    EXPECT_EQ(GAME::Test::ReadFileContents(path).value_or(""),
              heading + "3,,ChatPacket,0,0,0,0,1\n"
                        "-2147483647,Unable to get object name,ChatPacket,0,0,0,0,2\n");

    // In a folder every account may write, another account's link at the
    // name, leading to a file of the player's, is not followed.
    GAME::Test::StrangersFolder shared(dir.Path().string());
    // Asserted, since without the link in place an untouched file would prove nothing.
    ASSERT_TRUE(shared.LinkToPlayersFile(shared.File("stats.csv")));
    shim.DumpPacketStatsToFile(shared.File("stats.csv"));
    EXPECT_TRUE(shared.PlayersFilesAreAsTheyWere());
    // Refused in one line, the file calls' own with the reason.
    EXPECT_EQ(engine.CountLogged(shared.File("stats.csv")), 1u);
}

} // namespace
} // namespace GAME
