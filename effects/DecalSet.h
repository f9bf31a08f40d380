#pragma once

#include "core/Containers.h"
#include "core/Coords.h"

#include <cstdint>

namespace GAME {

class DecalType;
class Region;

// The decals placed on one region's ground: each a decal type, a frame in
// the region and a flag word. Owned by the region's level. Main thread.
class DecalSet
{
public:
    struct Decal
    {
        DecalType* type = nullptr;
        Coords frame;
        uint32_t flags = 0;
        // Milliseconds since the decal was placed.
        int32_t age = 0;
    };

    explicit DecalSet(Region* region) : m_region(region) {}
    DecalSet(DecalSet const&) = delete;
    DecalSet& operator=(DecalSet const&) = delete;

    void AddDecal(DecalType* type, Coords const& frame, uint32_t flags);
    // Ages every decal.
    void Update(int milliseconds);
    void Clear() { m_decals.clear(); }

    Region* GetRegion() const { return m_region; }
    size_t GetNumDecals() const { return m_decals.size(); }
    Decal const& GetDecal(size_t index) const { return m_decals[index]; }

private:
    Region* m_region;
    mem::vector<Decal> m_decals;
};

} // namespace GAME
