#include "navigation/ProximityMap.h"

#include "navigation/CrowdAgentHandle.h"
#include "navigation/CrowdAssert.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME::CROWD {

int ProximityMap::CellOf(float coordinate)
{
    // Converting a float outside int's range is undefined: far positions
    // share the outermost cells.
    constexpr float kLimit = 2147483520.0f; // the largest float below 2^31
    if (!(coordinate > -kLimit))
        return std::isnan(coordinate) ? 0 : std::numeric_limits<int>::min();
    if (coordinate >= kLimit)
        return std::numeric_limits<int>::max();
    return static_cast<int>(coordinate);
}

uint32_t ProximityMap::Hash(int x, int y, int z, int capacity)
{
    uint32_t const h = static_cast<uint32_t>(x) * 73856093u + static_cast<uint32_t>(y) * 19349663u +
                       static_cast<uint32_t>(z) * 83492791u;
    // Capacities are powers of two: the mask is the modulo without a division.
    return h & (static_cast<uint32_t>(capacity) - 1u);
}

void ProximityMap::Prepare(int numAgents)
{
    int capacity = 128;
    if (numAgents > 64) {
        capacity = 1;
        while (capacity < numAgents && capacity < (1 << 30))
            capacity <<= 1;
    }
    // The arrays only grow; a smaller capacity uses the front of them.
    m_capacity = capacity;
    if (static_cast<size_t>(capacity) > m_buckets.size()) {
        m_buckets.assign(static_cast<size_t>(capacity), nullptr);
        m_entries.assign(static_cast<size_t>(capacity), Entry());
    }
    std::fill(m_buckets.begin(), m_buckets.end(), nullptr);
    m_free = nullptr;
    for (size_t i = static_cast<size_t>(capacity); i-- > 0;) {
        m_entries[i].next = m_free;
        m_free = &m_entries[i];
    }
    m_count = 0;
}

void ProximityMap::Add(AgentHandle* agent)
{
    if (!CROWD_ASSERT(m_free != nullptr, "Must call ProximityMap::Prepare(numAgents) before adding agents!",
                      "proximitymap"))
        return;
    Entry* const entry = m_free;
    m_free = entry->next;
    Vec3 const& position = agent->data.position;
    entry->x = CellOf(position.x);
    entry->y = CellOf(position.y);
    entry->z = CellOf(position.z);
    entry->agent = agent;
    Entry*& bucket = m_buckets[Hash(entry->x, entry->y, entry->z, m_capacity)];
    entry->next = bucket;
    bucket = entry;
    ++m_count;
}

void ProximityMap::Query(Vec3 const& position, float radius, float height, uint32_t mask, AgentHandle const* self,
                         mem::vector<AgentHandle*>& out) const
{
    if (m_capacity == 0)
        return;
    // 64-bit loop counters: a range ending at INT_MAX must still end.
    int64_t const minX = CellOf(position.x - radius), maxX = CellOf(position.x + radius);
    int64_t const minY = CellOf(position.y - height * 0.5f), maxY = CellOf(position.y + height * 0.5f);
    int64_t const minZ = CellOf(position.z - radius), maxZ = CellOf(position.z + radius);
    float const radiusSquared = radius * radius;
    for (int64_t y = minY; y <= maxY; ++y) {
        for (int64_t z = minZ; z <= maxZ; ++z) {
            for (int64_t x = minX; x <= maxX; ++x) {
                int const cx = static_cast<int>(x), cy = static_cast<int>(y), cz = static_cast<int>(z);
                for (Entry const* entry = m_buckets[Hash(cx, cy, cz, m_capacity)]; entry != nullptr;
                     entry = entry->next) {
                    if (entry->x != cx || entry->y != cy || entry->z != cz || entry->agent == self)
                        continue;
                    AgentHandle* const agent = entry->agent;
                    // Removed by an agent's callback during this step: it
                    // must not enter a neighbour list that outlives it.
                    if (agent->index < 0 || (agent->params.collisionGroup & mask) == 0)
                        continue;
                    if (LengthSquared(agent->data.position - position) < radiusSquared)
                        out.push_back(agent);
                }
            }
        }
    }
}

} // namespace GAME::CROWD
