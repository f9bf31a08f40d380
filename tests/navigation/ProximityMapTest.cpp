/*
 * Files agents in a ProximityMap and checks what its queries give back. Prepare comes first: it
 * empties the map and sets how many agents Add will take. Query then collects the agents near a
 * point, filtered by group mask, height range and one agent to leave out. The map hands back the
 * very pointers it was given, so the fixture owns the agents and keeps their addresses steady.
 */
#include "navigation/ProximityMap.h"

#include "navigation/CrowdAgentHandle.h"
#include "tests/support/AssertRecorder.h"

#include <gtest/gtest.h>

#include <deque>

namespace GAME::CROWD {
namespace {

class ProximityMapTest : public ::testing::Test
{
protected:
    AgentHandle* Agent(Vec3 const& position, uint32_t group = 1)
    {
        AgentHandle& handle = m_handles.emplace_back();
        // The index matches the agent's place in the deque. Anything from 0 up marks an agent that
        // is in its crowd; a test sets -1 to take one out.
        handle.index = static_cast<int>(m_handles.size()) - 1;
        handle.data.position = position;
        handle.params.collisionGroup = group;
        return &handle;
    }

    // A deque, because emplace_back leaves the addresses of earlier elements valid; a growing
    // vector would leave the map and the tests with dangling pointers.
    std::deque<AgentHandle> m_handles;
    ProximityMap m_map;
};

TEST_F(ProximityMapTest, CapacityFollowsTheAgentCount)
{
    struct Case
    {
        int agents;
        int capacity;
    };
    // Shrinking reuses the larger arrays at the smaller capacity.
    Case const cases[] = {{0, 128}, {64, 128}, {65, 128}, {129, 256}, {1000, 1024}, {64, 128}, {-5, 128}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.agents);
        m_map.Prepare(c.agents);
        EXPECT_EQ(m_map.GetCapacity(), c.capacity);
        EXPECT_EQ(m_map.GetCount(), 0);
    }
}

TEST_F(ProximityMapTest, OneAgentMoreThanPreparedIsRefusedWithAnAssertion)
{
    GAME::Test::AssertRecorder asserts;
    // A larger preparation before must not leave more entries free.
    m_map.Prepare(300);
    m_map.Prepare(0);
    // All of them stand at one spot, so a single cell has to hold the full 128.
    for (int i = 0; i < 128; ++i)
        m_map.Add(Agent(Vec3(0.5f, 0, 0.5f)));
    EXPECT_EQ(asserts.Count("[Assert]"), 0);
    AgentHandle* const extra = Agent(Vec3(0.5f, 0, 0.5f));
    m_map.Add(extra);
    // An ASSERT, since the next line reads the first report.
    ASSERT_EQ(asserts.Count("Must call ProximityMap::Prepare(numAgents) before adding agents!"), 1);
    // rfind from position 0 matches only at the start, so this checks the report's prefix.
    EXPECT_EQ(asserts.Reports()[0].rfind("proximitymap(", 0), 0u) << asserts.Reports()[0];
    EXPECT_EQ(m_map.GetCount(), 128);

    mem::vector<AgentHandle*> found;
    // ~0u shares a bit with any group that is not 0, and the null leaves no agent out.
    m_map.Query(Vec3(0.5f, 0, 0.5f), 1.0f, 1.0f, ~0u, nullptr, found);
    EXPECT_EQ(found.size(), 128u);
    EXPECT_EQ(std::count(found.begin(), found.end(), extra), 0);

    // An agent removed from its crowd after it was added is not found.
    m_handles[5].index = -1;
    found.clear();
    m_map.Query(Vec3(0.5f, 0, 0.5f), 1.0f, 1.0f, ~0u, nullptr, found);
    EXPECT_EQ(found.size(), 127u);
    EXPECT_EQ(std::count(found.begin(), found.end(), &m_handles[5]), 0);

    // Prepared again, the map starts empty.
    m_map.Prepare(129);
    m_map.Add(extra);
    found.clear();
    m_map.Query(Vec3(0.5f, 0, 0.5f), 1.0f, 1.0f, ~0u, nullptr, found);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], extra);
}

TEST_F(ProximityMapTest, CellsTruncateTowardZero)
{
    struct Case
    {
        float coordinate;
        int cell;
    };
    // Truncation makes cell 0 span everything between -1 and 1, twice the width of the others.
    // Values beyond int's range stop at its limits; the lowest is written as a subtraction because
    // 2147483648 does not fit an int.
    Case const cases[] = {{0.5f, 0},   {-0.5f, 0},  {-0.999f, 0},        {1.0f, 1},
                          {-1.0f, -1}, {-1.5f, -1}, {1e30f, 2147483647}, {-1e30f, -2147483647 - 1}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.coordinate);
        EXPECT_EQ(ProximityMap::CellOf(c.coordinate), c.cell);
    }
    // 73856093 % 128 is 93, so the unsigned result is 128 - 93 = 35. Signed arithmetic would give
    // -93, which is no bucket.
    EXPECT_EQ(ProximityMap::Hash(-1, 0, 0, 128), (0u - 73856093u) % 128u) << "hashed as 32-bit unsigned";

    // (0.5, 0, 0.5) and (-0.5, 0, -0.5) share cell (0, 0, 0): a query of
    // that one cell finds both.
    m_map.Prepare(2);
    AgentHandle* const a = Agent(Vec3(0.5f, 0, 0.5f));
    AgentHandle* const b = Agent(Vec3(-0.5f, 0, -0.5f));
    m_map.Add(a);
    m_map.Add(b);
    mem::vector<AgentHandle*> found;
    // Both agents are about 0.707 away, inside 0.75, and the range from -0.75 to 0.75 truncates to
    // cell 0 at both ends.
    m_map.Query(Vec3(0, 0, 0), 0.75f, 0.0f, ~0u, nullptr, found);
    EXPECT_EQ(found.size(), 2u);

    // Positions far outside int's range are filed without overflow.
    m_map.Add(Agent(Vec3(1e30f, -1e30f, 1e30f)));
    found.clear();
    // At this size a float cannot hold a difference of 1, so both ends of each range fall in the
    // same cell at int's limit.
    m_map.Query(Vec3(1e30f, -1e30f, 1e30f), 1.0f, 1.0f, ~0u, nullptr, found);
    EXPECT_EQ(found.size(), 1u);
}

TEST_F(ProximityMapTest, QueryFiltersAndVisitsYThenZThenX)
{
    m_map.Prepare(0);
    // The query's centre, which is also passed as the agent to leave out, so no expected list
    // holds it.
    AgentHandle* const self = Agent(Vec3(5.5f, 0.5f, 5.5f));
    AgentHandle* const east = Agent(Vec3(6.5f, 0.5f, 5.5f));  // cell x 6, z 5
    AgentHandle* const north = Agent(Vec3(5.5f, 0.5f, 6.5f)); // cell x 5, z 6
    AgentHandle* const west = Agent(Vec3(4.5f, 0.5f, 5.5f));  // cell x 4, z 5
    AgentHandle* const above = Agent(Vec3(5.5f, 1.5f, 5.5f)); // cell y 1
    AgentHandle* const otherGroup = Agent(Vec3(5.6f, 0.5f, 5.6f), 2);
    AgentHandle* const atRadius = Agent(Vec3(7.5f, 0.5f, 5.5f)); // exactly 2 away
    AgentHandle* const high = Agent(Vec3(5.5f, 4.5f, 5.5f));     // outside the height range
    // Added in the order they were made, east before north before west, so the expected order can
    // only come from the walk over the cells.
    for (AgentHandle& handle : m_handles)
        m_map.Add(&handle);

    struct Case
    {
        char const* name;
        float radius;
        float height;
        uint32_t mask;
        std::vector<AgentHandle*> expected;
    };
    // The agent exactly 2 away is missing from the first list, so the radius is exclusive. In the
    // third case, 1.2 round 5.5 covers cells 4 to 6, which puts otherGroup, in cell 5, between
    // west and east, and a height of 0 leaves out the agent above. A height of -2 puts the lower
    // end above the upper.
    Case const cases[] = {
        {"y outermost, then z, then x", 2.0f, 2.0f, 1, {west, east, north, above}},
        {"mask picks the group", 2.0f, 2.0f, 2, {otherGroup}},
        {"both groups", 1.2f, 0.0f, 3, {west, otherGroup, east, north}},
        {"no shared bit", 2.0f, 2.0f, 4, {}},
        {"an empty height range gives nothing", 2.0f, -2.0f, 1, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        mem::vector<AgentHandle*> found;
        m_map.Query(self->data.position, c.radius, c.height, c.mask, self, found);
        // Compared as whole vectors, so the order counts as well as the members.
        EXPECT_EQ(std::vector<AgentHandle*>(found.begin(), found.end()), c.expected);
    }
    (void)atRadius;
    (void)high;
}

} // namespace
} // namespace GAME::CROWD
