/*
 * Builds rows of cubic regions and joins regions by linked portals. TwoRegionWorld makes a row of
 * two and keeps pointers to both, while AddSamplePortalPair puts one portal in each of two given
 * regions and links them.
 */
#include "tests/support/RegionFixture.h"

#include "core/ABBox.h"
#include "core/IntVec3.h"
#include "world/Portal.h"
#include "world/Region.h"
#include "world/World.h"

#include <numbers>

namespace GAME::Test {

TwoRegionWorld::TwoRegionWorld()
{
    AddRegionRow(world, 2);
    west = world.GetRegion(0);
    east = world.GetRegion(1);
}

int AddRegionRow(World& world, int count, std::string const& prefix, int firstX, unsigned idBase)
{
    int const first = world.GetNumRegions();
    ABBox const box(Vec3(), Vec3(kRegionHalfSize, kRegionHalfSize, kRegionHalfSize));
    // With the defaults, the third region is "region2" at x 2048 with identifier {0x102, 0, 0, 0}.
    // A second row with the same idBase would repeat the identifiers.
    for (int i = 0; i < count; ++i)
        world.AddRegion(prefix + std::to_string(i), IntVec3(firstX + kRegionSpacing * i, 0, 0), box,
                        RegionId{idBase + unsigned(i), 0, 0, 0});
    return first;
}

Portal* AddPortal(Region& region, Coords const& frame)
{
    Vec3 const a(-1, -1, 0), b(1, -1, 0), c(1, 1, 0), d(-1, 1, 0);
    Portal* portal = region.CreatePortal();
    portal->SetCoords(frame);
    // The two triangles share the diagonal a-c and run counter-clockwise seen from +z.
    portal->SetTriangles({{a, b, c}, {a, c, d}});
    return portal;
}

void PairPortals(Portal& a, Portal& b)
{
    // Both portals must already belong to a region, as its identifier is read through GetRegion.
    a.SetConnectedRegionId(b.GetRegion()->GetRegionId());
    a.SetConnectedPortalId(b.GetId());
    b.SetConnectedRegionId(a.GetRegion()->GetRegionId());
    b.SetConnectedPortalId(a.GetId());
}

PortalPair AddSamplePortalPair(Region& front, Region& back)
{
    Coords turned = Coords::Rotation(Vec3(0, 1, 0), std::numbers::pi_v<float> / 2);
    turned.origin = Vec3(50, 0, 50);
    PortalPair const pair{AddPortal(front, Coords(Vec3(100, 0, 0))), AddPortal(back, turned)};
    PairPortals(*pair.front, *pair.back);
    return pair;
}

} // namespace GAME::Test
