// Which regions lie in a box, a sphere or a frustum, which holds a point,
// how regions connect, and distances across them: through the world grid
// where there is one, else over every region.

#include "world/World.h"

#include "core/Frustum.h"
#include "core/IntVec3.h"
#include "core/Sphere.h"
#include "core/WorldVec3.h"
#include "scene/ConvexVolume.h"
#include "world/Portal.h"
#include "world/Region.h"
#include "world/Space.h"
#include "world/WorldGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME {

namespace {

// The distance to a position without a region.
constexpr float kNoPath = std::numeric_limits<float>::infinity();
// Steps of connectivity within which a frustum's regions count as connected.
constexpr int kFrustumConnectivityDepth = 8;
// Corners of a frustum beyond which its x-z rectangle is not worth a lookup.
constexpr uint32_t kMaxGridFrustumCorners = 11;

// The region's box moved into `to`'s frame (null: world coordinates).
ABBox BoxIn(Region const& region, Region const* to, ABBox const& box)
{
    // The frames differ by translation alone, so moving the centre is enough. A region at x 128
    // seen from one at x 64 has its centre moved by +64.
    return ABBox(box.center + GetOffsetDifference(&region, to), box.half);
}

bool Overlap(ABBox const& a, ABBox const& b)
{
    // The test is a negated <= so that a NaN counts as no overlap. Boxes that just touch do
    // overlap: centres 10 apart with halves of 4 and 6 pass.
    for (int axis = 0; axis < 3; ++axis)
        if (!(std::fabs(a.center[axis] - b.center[axis]) <= a.half[axis] + b.half[axis]))
            return false;
    return true;
}

// The first region holding a point: among the grid's candidates for the
// point's cell (x, z in world coordinates), or else every region in order.
template <class Holds>
Region* FirstHolding(WorldGrid const* grid, mem::vector<std::unique_ptr<Region>> const& regions, double x, double z,
                     Holds const& holds)
{
    if (grid != nullptr) {
        // Reused: a lookup per entity a frame must not allocate.
        thread_local mem::vector<Region*> candidates;
        // The list is shared by all calls on this thread and still holds the last call's regions,
        // so it is cleared first; `holds` must not itself come back here.
        candidates.clear();
        grid->Collect(x, z, 0.0, 0.0, candidates);
        auto const found = std::find_if(candidates.begin(), candidates.end(), holds);
        return found != candidates.end() ? *found : nullptr;
    }
    for (auto const& region : regions)
        if (holds(region.get()))
            return region.get();
    return nullptr;
}

float BoxDistanceSquared(Vec3 const& p, ABBox const& box)
{
    return SpaceDetail::SquaredDistanceToBox(p, box.center, box.half);
}

// Breadth-first over the connected regions: true when `target` is in a
// frontier reached within `maxDepth` steps; without a target, fills `visited`.
bool Expand(Region const* target, mem::vector<Region*> frontier, std::set<Region*>& visited, int depth, int maxDepth)
{
    // The callers put the first frontier, the direct neighbours, into `visited` beforehand. With a
    // maxDepth of 2, a target is sought among the neighbours and then their neighbours; without a
    // target, the second round also adds a third ring.
    for (; depth < maxDepth; ++depth) {
        if (target != nullptr && std::find(frontier.begin(), frontier.end(), target) != frontier.end())
            return true;
        mem::vector<Region*> next;
        for (Region const* region : frontier)
            for (Region* connected : region->GetConnectedRegions())
                if (visited.insert(connected).second)
                    next.push_back(connected);
        if (next.empty())
            return false;
        frontier = std::move(next);
    }
    return false;
}

} // namespace

void World::CreateWorldGrid()
{
    // Dropped first, so that a world whose new grid has no cells is left without one and the
    // lookups go over all regions. The cells hold plain region pointers placed by their present
    // boxes, so the grid must be rebuilt after regions are removed or their bounds change.
    m_worldGrid.reset();
    auto grid = std::make_unique<WorldGrid>(m_worldBounds);
    // A grid of no cells finds nothing; the world then tests every region.
    if (grid->GetCellCount() == 0)
        return;
    for (auto const& region : m_regions) {
        ABBox const box = BoxIn(*region, nullptr, region->GetBoundingBox());
        // Insert wants the minimum corner and the full size: a centre of 100 with a half extent of
        // 30 goes in as 70 and 60.
        grid->Insert(region.get(), double(box.center.x) - box.half.x, double(box.center.z) - box.half.z,
                     2.0 * double(box.half.x), 2.0 * double(box.half.z));
    }
    m_worldGrid = std::move(grid);
}

void World::ShiftFrustum(Frustum const& frustum, Vec3 const& v, Frustum& out)
{
    out.count = frustum.count;
    if (frustum.count >= Frustum::kMaxPlanes)
        return;
    // The normal is kept, since a translation does not turn a plane. For a plane written n.p + d =
    // 0, a point p on it moves to p + v, and subtracting n.v from d keeps the sum at zero.
    for (uint32_t i = 0; i < frustum.count; ++i)
        out.planes[i] = Plane(frustum.planes[i].normal, frustum.planes[i].d - Dot(frustum.planes[i].normal, v));
}

void World::GetRegionsInBox(mem::vector<Region*>& out, Region const* start, ABBox const& box) const
{
    if (start == nullptr)
        return;
    // Tested in the frame of `start` on both routes. The grid narrows by x and z cells alone, so
    // the full test is still needed for y and for regions that merely share a cell.
    auto const test = [&](Region* region) {
        if (Overlap(BoxIn(*region, start, region->GetBoundingBox()), box))
            out.push_back(region);
    };
    if (m_worldGrid) {
        Vec3 const corner = box.GetMin() + GetOffsetDifference(start, nullptr);
        mem::vector<Region*> candidates;
        m_worldGrid->Collect(corner.x, corner.z, 2.0 * double(box.half.x), 2.0 * double(box.half.z), candidates);
        std::for_each(candidates.begin(), candidates.end(), test);
        return;
    }
    for (auto const& region : m_regions)
        test(region.get());
}

void World::GetRegionsInSphere(mem::vector<Region*>& out, Sphere const& sphere) const
{
    float const r = sphere.radius;
    auto const touches = [&](Region const* region) {
        return BoxDistanceSquared(sphere.center, BoxIn(*region, nullptr, region->GetBoundingBox())) <= r * r;
    };
    if (m_worldGrid) {
        // The candidates go straight into `out`, then the ones the sphere
        // misses leave it: no list of their own to allocate.
        size_t const first = out.size();
        m_worldGrid->Collect(double(sphere.center.x) - r, double(sphere.center.z) - r, 2.0 * r, 2.0 * r, out);
        // Erases from `first` on, so regions the caller already had in `out` stay.
        out.erase(std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                                 [&](Region const* region) { return !touches(region); }),
                  out.end());
        return;
    }
    for (auto const& region : m_regions)
        if (touches(region.get()))
            out.push_back(region.get());
}

void World::GetRegionsInFrustum(mem::vector<Region*>& out, Region const* start, Frustum const& frustum,
                                bool connectedOnly) const
{
    if (start == nullptr)
        return;
    // The connectivity walk can go eight rings deep, so the conditions below put it last, after
    // the box tests.
    auto const connected = [&](Region const* region) {
        return !connectedOnly || AreRegionsConnected(start, region, kFrustumConnectivityDepth);
    };
    Vec3 corners[Frustum::kMaxPlanes];
    uint32_t count = 0;
    if (m_worldGrid) {
        // The corners of the view within the world bounds: a view without a
        // far plane has corners only near its apex, and their rectangle
        // would miss all that lies further along it.
        Frustum clipped = frustum;
        // The world bounds are moved into the start region's frame by subtracting its offset,
        // because the frustum's planes are given there.
        Frustum const world =
            GetBoxFrustum(ABBox(m_worldBounds.center - GetOffsetDifference(start, nullptr), m_worldBounds.half));
        for (uint32_t i = 0; i < world.GetPlaneCount(); ++i)
            clipped.AddPlane(world.planes[i]);
        count = ComputeConvexVolumeCorners(corners, Frustum::kMaxPlanes, clipped);
    }
    // With no corners, or more than the limit, the grid is not used and the loop at the end tests
    // each region.
    if (m_worldGrid && count >= 1 && count <= kMaxGridFrustumCorners) {
        Vec3 lo = corners[0], hi = corners[0];
        for (uint32_t i = 1; i < count; ++i) {
            lo = Vec3(std::min(lo.x, corners[i].x), 0.0f, std::min(lo.z, corners[i].z));
            hi = Vec3(std::max(hi.x, corners[i].x), 0.0f, std::max(hi.z, corners[i].z));
        }
        Vec3 const offset = GetOffsetDifference(start, nullptr);
        mem::vector<Region*> candidates;
        m_worldGrid->Collect(double(lo.x) + offset.x, double(lo.z) + offset.z, double(hi.x) - lo.x, double(hi.z) - lo.z,
                             candidates);
        for (Region* region : candidates)
            if (IsBoxInFrustum(BoxIn(*region, start, region->GetStaticBoundingBox()), frustum) && connected(region))
                out.push_back(region);
        return;
    }
    for (auto const& region : m_regions) {
        ABBox const box = BoxIn(*region, start, region->GetBoundingBox());
        if (IsBoxInFrustum(box, frustum) && IsBoxInFrustumExact(box, frustum) && connected(region.get()))
            out.push_back(region.get());
    }
}

void World::GetLoadedRegionsInFrustum(mem::vector<Region const*>& out, Region const* start, Frustum const& frustum,
                                      bool neighboursOnly) const
{
    if (start == nullptr)
        return;
    for (Region const* region : m_loadedRegions) {
        if (neighboursOnly && !start->IsNeighbor(region))
            continue;
        if (IsBoxInFrustum(BoxIn(*region, start, region->GetStaticBoundingBox()), frustum))
            out.push_back(region);
    }
}

Region* World::GetRegionContainingPoint(Region const* start, Vec3 const& point) const
{
    // World x and z choose the cell, while the test itself runs in the start region's frame, where
    // `point` was given. Where regions overlap, the first one wins.
    Vec3 const world = point + GetOffsetDifference(start, nullptr);
    return FirstHolding(m_worldGrid.get(), m_regions, world.x, world.z, [&](Region const* region) {
        return BoxIn(*region, start, region->GetBoundingBox()).Contains(point);
    });
}

Region* World::GetRegionContainingXZ(Region const* start, float x, float z) const
{
    Vec3 const offset = GetOffsetDifference(start, nullptr);
    // Height is ignored, so of regions stacked over each other the first that holds x and z is
    // returned. The sums are made in double, since far from the origin a float sum would round
    // away small parts of the position.
    return FirstHolding(
        m_worldGrid.get(), m_regions, double(x) + offset.x, double(z) + offset.z, [&](Region const* region) {
            ABBox const box = BoxIn(*region, start, region->GetBoundingBox());
            return std::fabs(x - box.center.x) <= box.half.x && std::fabs(z - box.center.z) <= box.half.z;
        });
}

Region* World::GetRegionContainingPoint(IntVec3 const& point) const
{
    for (auto const& region : m_regions) {
        IntVec3 const& offset = region->GetOffsetFromWorld();
        // Subtracted as 64-bit integers before the conversion, since the difference of two ints
        // can overflow and a float holds all whole numbers exactly only up to 16,777,216. Point
        // 20,000,001 less offset 20,000,000 gives 1; converted first, both would be 20,000,000 and
        // give 0.
        Vec3 const local(static_cast<float>(int64_t(point.x) - offset.x),
                         static_cast<float>(int64_t(point.y) - offset.y),
                         static_cast<float>(int64_t(point.z) - offset.z));
        if (region->GetBoundingBox().Contains(local))
            return region.get();
    }
    return nullptr;
}

bool World::AreRegionsConnected(Region const* a, Region const* b, int maxDepth) const
{
    if (a == nullptr || b == nullptr)
        return false;
    if (a == b)
        return true;
    mem::vector<Region*> const& first = a->GetConnectedRegions();
    std::set<Region*> visited(first.begin(), first.end());
    return Expand(b, first, visited, 0, maxDepth);
}

void World::GetConnectedRegionSet(Region* region, std::set<Region*>& out, int maxDepth) const
{
    if (region == nullptr)
        return;
    // `out` doubles as the visited set, so regions it already holds are not walked on from when
    // met in a later ring; pass an empty set to get all regions within the depth. A maxDepth of 0
    // gives the region and its direct neighbours.
    out.insert(region);
    mem::vector<Region*> const& first = region->GetConnectedRegions();
    out.insert(first.begin(), first.end());
    Expand(nullptr, first, out, 0, maxDepth);
}

float World::GetDistanceSquared(WorldVec3 const& a, WorldVec3 const& b) const
{
    Region* const from = a.GetRegion();
    Region const* const to = b.GetRegion();
    if (from == nullptr || to == nullptr)
        return kNoPath;
    if (from == to)
        return LengthSquared(b.GetRegionPosition() - a.GetRegionPosition());
    // Starts from the straight line and lets a portal shorten it, counting just those that lead
    // directly from a's region to b's. If b lies 1000 away but a portal maps it to 30 from a, the
    // result is 900, not 1,000,000.
    float best = LengthSquared(b - a);
    for (int i = 0; i < from->GetNumPortals(); ++i) {
        Portal* portal = from->GetPortal(i);
        if (portal->GetConnectedRegionId() != to->GetRegionId())
            continue;
        Coords backToFront;
        Region* behind = nullptr;
        if (portal->GetBackToFrontCoords(backToFront, behind))
            best = std::min(best,
                            LengthSquared(backToFront.TransformPoint(b.GetRegionPosition()) - a.GetRegionPosition()));
    }
    return best;
}

float World::GetDistance(WorldVec3 const& a, WorldVec3 const& b) const
{
    // The root of infinity is infinity, so a position without a region stays out of reach here
    // too.
    return std::sqrt(GetDistanceSquared(a, b));
}

Vec3 World::GetDirection(WorldVec3 const& a, WorldVec3 const& b) const
{
    Region* const from = a.GetRegion();
    Region const* const to = b.GetRegion();
    // Picks the same way as GetDistanceSquared but keeps the vector, which is not normalised. When
    // a region is missing it returns the plain difference, where the distance would be infinite.
    Vec3 best = b - a;
    if (from == nullptr || to == nullptr || from == to)
        return best;
    for (int i = 0; i < from->GetNumPortals(); ++i) {
        Portal* portal = from->GetPortal(i);
        if (portal->GetConnectedRegionId() != to->GetRegionId())
            continue;
        Coords backToFront;
        Region* behind = nullptr;
        if (!portal->GetBackToFrontCoords(backToFront, behind))
            continue;
        Vec3 const through = backToFront.TransformPoint(b.GetRegionPosition()) - a.GetRegionPosition();
        if (LengthSquared(through) < LengthSquared(best))
            best = through;
    }
    return best;
}

} // namespace GAME
