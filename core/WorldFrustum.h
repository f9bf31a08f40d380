#pragma once

#include "core/Frustum.h"

namespace GAME {

class Region;

// A frustum whose planes are given in a region's own space. Plain value;
// main thread.
class WorldFrustum
{
public:
    // No region, no planes.
    WorldFrustum() = default;
    WorldFrustum(Region* region, Frustum const& frustum) : m_region(region), m_frustum(frustum) {}
    void Initialize(Region* region, Frustum const& frustum)
    {
        m_region = region;
        m_frustum = frustum;
    }

    Region* GetRegion() const { return m_region; }
    Frustum const& GetFrustum() const { return m_frustum; }
    // The frustum re-based into `target`'s space: the same planes moved by
    // the regions' offset difference. Nothing is written for a null target.
    // A frustum without a region counts as placed at offset (0, 0, 0).
    void GetRelativeFrustum(Region const* target, Frustum& out) const;

private:
    Region* m_region = nullptr;
    Frustum m_frustum;
};

} // namespace GAME
