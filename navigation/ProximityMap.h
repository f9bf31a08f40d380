#pragma once

#include "core/Containers.h"
#include "core/Vec3.h"

#include <cstdint>

namespace GAME::CROWD {

struct AgentHandle;

// A spatial hash of the crowd's agents over cells of one unit on every axis,
// rebuilt every step, that answers which agents are near a point. Entries
// come from a free list, so a step allocates nothing unless the agent count
// outgrows the capacity. Main thread only.
class ProximityMap
{
public:
    ProximityMap() = default;
    ProximityMap(ProximityMap const&) = delete;
    ProximityMap& operator=(ProximityMap const&) = delete;

    // Capacity 128 for up to 64 agents, else the smallest power of two not
    // below numAgents; the map is emptied.
    void Prepare(int numAgents);
    // Files the agent under the cell of its position; without a free entry
    // an assertion and nothing else.
    void Add(AgentHandle* agent);
    // Appends the agents other than `self` (and other than agents removed
    // from their crowd since they were added) whose collision group shares a
    // bit with `mask`, within `radius` of position (3D) and in the cells the
    // box of radius and height covers; cells visited y, then z, then x.
    void Query(Vec3 const& position, float radius, float height, uint32_t mask, AgentHandle const* self,
               mem::vector<AgentHandle*>& out) const;

    int GetCapacity() const { return m_capacity; }
    int GetCount() const { return m_count; }

    // The cell of a coordinate: truncated toward zero (clamped to int).
    static int CellOf(float coordinate);
    // The bucket of a cell, in wrapping 32-bit unsigned arithmetic, modulo
    // `capacity` (a power of two, as every capacity of the map is).
    static uint32_t Hash(int x, int y, int z, int capacity);

private:
    struct Entry
    {
        int x = 0;
        int y = 0;
        int z = 0;
        AgentHandle* agent = nullptr;
        Entry* next = nullptr;
    };

    int m_capacity = 0;
    mem::vector<Entry*> m_buckets;
    mem::vector<Entry> m_entries;
    Entry* m_free = nullptr;
    int m_count = 0;
};

} // namespace GAME::CROWD
