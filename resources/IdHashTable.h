#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME {

// A chained hash table from an integer key (an id, or an address) to an int32:
// a power-of-two bucket array whose bucket of a key is (key >> shift) & mask,
// and a node array that doubles when full. A new node goes to the head of its
// chain, so of two nodes with one key the later one is found. Not locked: the
// owner guards it.
template <typename Key> class IdHashTable
{
public:
    // The power of two of the bucket count for `h`: ln(h) / ln(2) computed in
    // double precision and truncated, clamped to 2..16. Some exact powers of two
    // fall just short and get one less; stored dump orders depend on that.
    static unsigned BucketPower(size_t h)
    {
        if (h == 0)
            return 2;
        double const bits = std::log(static_cast<double>(h)) * 1.4426950408889634;
        unsigned power = static_cast<unsigned>(bits);
        if (power < 2)
            power = 2;
        if (power > 16)
            power = 16;
        return power;
    }

    // Empties the table and sets up 2^bucketPower buckets with room for
    // `nodeCapacity` nodes.
    void Reset(unsigned bucketPower, size_t nodeCapacity, unsigned shift)
    {
        m_buckets.assign(size_t(1) << bucketPower, kNone);
        m_nodes.clear();
        m_nodes.reserve(nodeCapacity);
        m_mask = (uint64_t(1) << bucketPower) - 1;
        m_shift = shift;
    }

    // No buckets: nothing can be found or inserted until the next Reset.
    void Clear()
    {
        m_buckets.clear();
        m_nodes.clear();
        m_nodes.shrink_to_fit();
        m_mask = 0;
    }

    bool HasBuckets() const { return !m_buckets.empty(); }
    size_t GetBucketCount() const { return m_buckets.size(); }
    size_t GetNodeCount() const { return m_nodes.size(); }

    // The value of the first node with that key, or null.
    int32_t* Find(Key key)
    {
        if (m_buckets.empty())
            return nullptr;
        for (uint32_t node = m_buckets[BucketOf(key)]; node != kNone; node = m_nodes[node].next) {
            if (m_nodes[node].key == key)
                return &m_nodes[node].value;
        }
        return nullptr;
    }
    int32_t const* Find(Key key) const { return const_cast<IdHashTable*>(this)->Find(key); }

    // False only when the table has no buckets.
    bool Insert(Key key, int32_t value)
    {
        if (m_buckets.empty())
            return false;
        if (m_nodes.size() == m_nodes.capacity())
            m_nodes.reserve(m_nodes.empty() ? 1 : m_nodes.size() * 2);
        uint32_t& head = m_buckets[BucketOf(key)];
        m_nodes.push_back({key, value, head});
        head = static_cast<uint32_t>(m_nodes.size() - 1);
        return true;
    }

    // Visits the buckets in ascending order and each chain from its head.
    template <typename Visit> void ForEach(Visit&& visit) const
    {
        for (uint32_t head : m_buckets) {
            for (uint32_t node = head; node != kNone; node = m_nodes[node].next)
                visit(m_nodes[node].key, m_nodes[node].value);
        }
    }

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    struct Node
    {
        Key key;
        int32_t value;
        uint32_t next;
    };

    size_t BucketOf(Key key) const { return static_cast<size_t>((static_cast<uint64_t>(key) >> m_shift) & m_mask); }

    std::vector<uint32_t> m_buckets;
    std::vector<Node> m_nodes;
    uint64_t m_mask = 0;
    unsigned m_shift = 0;
};

} // namespace GAME
