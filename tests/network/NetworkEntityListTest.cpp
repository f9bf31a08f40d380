/*
 * Runs the server and client entity lists and the host table through short scenarios, checking
 * stored countdowns, log lines and ids. The fixture holds a hand-moved clock, a level and one
 * server list, and a helper reads countdowns straight from a client's entity map. Two kinds of
 * time are at work: the milliseconds passed to Update wear the countdowns down, while the test
 * clock decides when the padding after a client joins is over. The client list and host table
 * tests stand outside the fixture and build what they need.
 */
#include "network/NetworkEntityList.h"

#include "core/Clock.h"
#include "core/Frustum.h"
#include "core/ObjectManager.h"
#include "core/TestClock.h"
#include "network/HostTable.h"
#include "tests/support/LevelFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::Prop;

class ServerEntityListTest : public ::testing::Test
{
protected:
    // The clock moves before UpdateTime is called, so the refresh picks up the new reading.
    void Advance(int milliseconds)
    {
        m_clock.AdvanceMilliseconds(milliseconds);
        UpdateTime();
    }
    // Gives -2 both for an unknown host and for an entity the host does not hold. That must differ
    // from -1, which the list stores for an entry without a countdown, or a dropped entry could
    // pass for an acknowledged one.
    int Countdown(int hostId, Entity* entity)
    {
        NetworkEntityList::FrustumEntry* entry = m_list.GetClient(hostId);
        if (entry == nullptr || entry->entities.count(entity) == 0)
            return -2;
        return entry->entities.at(entity);
    }

    // Members are destroyed in reverse order, so the list goes before the level its entities come
    // from, and the clock outlives both.
    TestClock m_clock;
    GAME::Test::LevelFixture m_level;
    ServerEntityList m_list;
};

// Timeouts one millisecond apart pin the removal to a countdown of exactly 0. After 999 ms the
// early one stands at 1000 - 999 = 1 and stays; one more takes it to 0 and out, with the late one
// at 1001 - 1000 = 1.
TEST_F(ServerEntityListTest, CountdownsRunOutAtZeroAndAcknowledgedEntriesStay)
{
    Prop* early = m_level.NewProp();
    Prop* late = m_level.NewProp();
    Prop* acked = m_level.NewProp();
    m_list.CreateNewClient(1);
    m_list.AddEntity(1, early, 1000);
    m_list.AddEntity(1, late, 1001);
    m_list.AddEntity(1, acked, 1000);
    // Replaces the countdown of 1000 with -1, which Update then leaves alone however much time
    // passes.
    m_list.RemoveTimeout(1, acked);

    m_list.Update(999);
    EXPECT_EQ(Countdown(1, early), 1);
    m_list.Update(1);
    EXPECT_EQ(Countdown(1, early), -2);
    EXPECT_EQ(Countdown(1, late), 1);
    EXPECT_EQ(Countdown(1, acked), -1);
    EXPECT_TRUE(m_level.engine.Logged("NetworkEntityList: Removing entity (records/level/rock.dbr) from client 1 due "
                                      "to timeout."));
    m_list.Update(100000);
    EXPECT_EQ(Countdown(1, late), -2);
    EXPECT_EQ(Countdown(1, acked), -1);
}

// Joins happen at 0 and 15000 ms. At 30000 the first join is 30 seconds old but the second only
// 15, so the timeout is still 35000; at 35000 the second is 20 seconds old and the timeout drops
// back to 1000.
TEST_F(ServerEntityListTest, ClientJoinPadsTheTimeoutUntilTwentySecondsAfterTheLastCreation)
{
    Prop* entity = m_level.NewProp();
    EXPECT_EQ(m_list.GetLocalOperationTimeout(), 1000);
    m_list.CreateNewClient(1);
    EXPECT_EQ(m_list.GetLocalOperationTimeout(), 35000);
    m_list.AddEntityToAllClients(entity);
    EXPECT_EQ(Countdown(1, entity), 35000);

    Advance(15000);
    // A second client restarts the padding, even for a known host.
    m_list.CreateNewClient(1);
    Advance(15000);
    // Zero elapsed milliseconds wears no countdown down, so what changes here comes from the clock
    // alone.
    m_list.Update(0);
    EXPECT_EQ(m_list.GetLocalOperationTimeout(), 35000);
    Advance(5000);
    m_list.Update(0);
    EXPECT_EQ(m_list.GetLocalOperationTimeout(), 1000);
    EXPECT_TRUE(m_level.engine.Logged("NetworkEntityList: Increased entity timeout ended."));
    EXPECT_EQ(m_list.GetNumClients(), 1u);
}

TEST_F(ServerEntityListTest, AFrustumFromANewHostMakesAnInactiveEntryUntilActivated)
{
    Frustum planes;
    planes.AddPlane(Plane(Vec3(1, 0, 0), 5.0f));
    WorldFrustum const view(m_level.region, planes);
    Sphere const sphere(Vec3(1, 2, 3), 4.0f);
    m_list.UpdateFrustum(2, view, sphere);
    ASSERT_NE(m_list.GetClient(2), nullptr);
    EXPECT_FALSE(m_list.IsClientActive(2));
    EXPECT_EQ(m_list.GetClient(2)->frustum.GetRegion(), m_level.region);
    EXPECT_EQ(m_list.GetClient(2)->sphere.center, sphere.center);

    mem::vector<WorldFrustum> frustums;
    mem::vector<Sphere> spheres;
    m_list.GetClientFrustumList(frustums, spheres);
    EXPECT_TRUE(frustums.empty());
    m_list.ActivateClient(2);
    // A client without a view yet is left out, active or not.
    m_list.CreateNewClient(3);
    m_list.ActivateClient(3);
    // The vectors are still empty from the first call, so a size of 1 means client 2 alone was
    // reported.
    m_list.GetClientFrustumList(frustums, spheres);
    ASSERT_EQ(frustums.size(), 1u);
    ASSERT_EQ(spheres.size(), 1u);
    EXPECT_EQ(frustums[0].GetRegion(), m_level.region);
    EXPECT_EQ(spheres[0].radius, 4.0f);
}

TEST_F(ServerEntityListTest, ADuplicateAddLogsAndKeepsTheFirstCountdown)
{
    Prop* entity = m_level.NewProp();
    m_list.CreateNewClient(1);
    m_list.AddEntity(1, entity, 700);
    m_list.AddEntity(1, entity, 5000);
    EXPECT_EQ(Countdown(1, entity), 700);
    EXPECT_TRUE(m_level.engine.Logged(
        "NetworkEntityList::AddEntity - attempt to add duplicate entity (records/level/rock.dbr) to host 1"));
    // An unknown host is reported in the log and not by a return value or a failure.
    m_list.AddEntity(9, entity, 5000);
    EXPECT_TRUE(m_level.engine.Logged(
        "NetworkEntityList::AddEntity - entity (records/level/rock.dbr) added to unknown host (9)."));
}

// Index 1 gives host 2 although host 4 was created first, so indexes follow creation order and not
// host ids. The largest unsigned index must not wrap round to a valid entry.
TEST_F(ServerEntityListTest, ClientsByIndexStopAtTheirCount)
{
    m_list.CreateNewClient(4);
    m_list.CreateNewClient(2);
    ASSERT_NE(m_list.GetClientByIndex(1), nullptr);
    EXPECT_EQ(m_list.GetClientByIndex(1)->hostId, 2);
    EXPECT_EQ(m_list.GetClientByIndex(2), nullptr);
    EXPECT_EQ(m_list.GetClientByIndex(0xFFFFFFFFu), nullptr);
}

TEST_F(ServerEntityListTest, EntitiesAboutToBeDeletedAreReported)
{
    Prop* kept = m_level.NewProp();
    Prop* going = m_level.NewProp();
    m_list.CreateNewClient(1);
    // A timeout of -1 keeps both entries free of countdowns, so deletion is the one thing that can
    // make an entry invalid.
    m_list.AddEntity(1, kept, -1);
    m_list.AddEntity(1, going, -1);
    ObjectManager::Get()->DestroyObjectEx(going, __FILE__, __LINE__);
    EXPECT_EQ(m_list.TestListValidity(), 1u);
    m_list.RemoveEntityFromAllClients(going);
    EXPECT_EQ(m_list.TestListValidity(), 0u);
}

// The top four bits of the object id carry the host: (2 << 28) | 9 is object 9 of host 2. The list
// makes the entry for host 2 itself, and -1 means there is no countdown to run out.
TEST(ClientEntityList, ACreatedEntityIsFiledUnderTheHostOfItsIdAcknowledged)
{
    GAME::Test::LevelFixture level;
    auto* entity = ObjectManager::Get()->CreateObjectFromFile<Prop>("records/level/rock.dbr", (2u << 28) | 9u, true);
    ASSERT_NE(entity, nullptr);
    ClientEntityList list;
    list.HandleCreatedEntity(entity);
    ASSERT_NE(list.GetClient(2), nullptr);
    EXPECT_EQ(list.GetClient(2)->entities.at(entity), -1);
}

// ---------------------------------------------------------------- hosts

TEST(HostTable, IdsAreTheLowestFreeAfterPurging)
{
    HostTable table;
    table.SetMaxHosts(8);
    EXPECT_EQ(table.AddHost(nullptr, false, 0), 0);
    EXPECT_EQ(table.AddHost(nullptr, false, 0), 1);
    EXPECT_EQ(table.AddHost(nullptr, false, 7), 2);
    // Marking a host removed hides it from FindActiveHost but leaves it in the table. The next
    // AddHost purges it, which is why id 1 is handed out again and not 3.
    table.FindHost(1)->removed = true;
    EXPECT_EQ(table.FindActiveHost(1), nullptr);
    EXPECT_NE(table.FindHost(1), nullptr);
    EXPECT_EQ(table.AddHost(nullptr, false, 0), 1);
    EXPECT_EQ(table.CountActiveHosts(), 3u);
    EXPECT_EQ(table.FindHost(2)->clientTag, 7u);
    EXPECT_TRUE(table.FindHost(2)->delivery);
}

// The lower of the set limit and 15 wins: a limit of 8 accepts 8 hosts, while 16 and 100 both stop
// at 15. A refusal is -1, and the counting loop relies on it to end.
TEST(HostTable, TheHostLimitAndTheFifteenIdsBothRefuse)
{
    struct Case
    {
        unsigned maxHosts;
        int accepted;
    };
    for (Case const c : {Case{4, 4}, Case{8, 8}, Case{16, 15}, Case{100, 15}}) {
        HostTable table;
        table.SetMaxHosts(c.maxHosts);
        int accepted = 0;
        while (table.AddHost(nullptr, false, 0) != -1)
            ++accepted;
        EXPECT_EQ(accepted, c.accepted) << c.maxHosts;
    }
    // A removed host frees its place under the limit.
    HostTable table;
    table.SetMaxHosts(4);
    for (int i = 0; i < 4; ++i)
        table.AddHost(nullptr, false, 0);
    table.FindHost(3)->removed = true;
    EXPECT_EQ(table.AddHost(nullptr, false, 0), 3);
}

// Reordered, shortened and extended lists all miss the ban, so sharing some ids with a banned
// client is not enough to match.
TEST(HostTable, BansMatchTheWholeListInOrder)
{
    HostTable table;
    table.Ban({1, 2, 3});
    EXPECT_TRUE(table.IsBanned({1, 2, 3}));
    EXPECT_FALSE(table.IsBanned({3, 2, 1}));
    EXPECT_FALSE(table.IsBanned({1, 2}));
    EXPECT_FALSE(table.IsBanned({1, 2, 3, 4}));
    table.Clear();
    EXPECT_FALSE(table.IsBanned({1, 2, 3}));

    // A client that sent no ids is not everyone else that sends none.
    table.Ban({});
    EXPECT_FALSE(table.IsBanned({}));
}

} // namespace
} // namespace GAME
