// The world's side of streaming: choosing the regions worth a look each
// frame and testing them against the viewers, counting idle frames and
// unloading idle levels, and collecting the levels the loading thread read.

#include "world/World.h"

#include "core/ABBox.h"
#include "core/Frustum.h"
#include "core/IntVec3.h"
#include "core/Log.h"
#include "core/Sphere.h"
#include "core/WorldFrustum.h"
#include "engine/EngineAccess.h"
#include "world/Level.h"
#include "world/LevelLoadingThread.h"
#include "world/Region.h"
#include "world/WorldGrid.h"

#include <algorithm>

namespace GAME {

namespace {

// The view volumes of the visit, as margins beyond the exact frustum.
constexpr float kNearMargin = 10.0f;
constexpr float kWideMargin = 10.0f;
// Added to the frusta in `scratch`, which already carry kNearMargin. The widest test therefore
// reaches 10 + 20 = 30 beyond the exact frustum, and the one with kWideMargin 10 + 10 = 20.
constexpr float kAnyMargin = 20.0f;

// For planes written as n . p + d with unit normals, raising d by the margin moves each plane
// outwards by that distance.
Frustum Widened(Frustum const& frustum, float margin)
{
    Frustum out = frustum;
    for (uint32_t i = 0; i < out.GetPlaneCount(); ++i)
        out.planes[i].d += margin;
    return out;
}

// The squared distance from the point to the box, over the parts outside it.
float SquaredDistance(Vec3 const& point, ABBox const& box)
{
    Vec3 const lo = box.GetMin();
    Vec3 const hi = box.GetMax();
    float total = 0.0f;
    float const p[3] = {point.x, point.y, point.z};
    float const a[3] = {lo.x, lo.y, lo.z};
    float const b[3] = {hi.x, hi.y, hi.z};
    for (int axis = 0; axis < 3; ++axis) {
        // An axis on which the point lies within the box adds nothing. With a box from 0 to 10, a
        // point at 12 is 2 outside and adds 4; a point inside on all three axes gives 0.
        float const outside = p[axis] < a[axis] ? a[axis] - p[axis] : (p[axis] > b[axis] ? p[axis] - b[axis] : 0.0f);
        total += outside * outside;
    }
    return total;
}

} // namespace

LevelLoadQueue* World::GetLevelLoadQueue()
{
    // A queue set on the world takes precedence; otherwise the shared loading thread serves as the
    // queue.
    return m_levelLoadQueue != nullptr ? m_levelLoadQueue : Singleton<LevelLoadingThread>::Get();
}

void World::AddRegionToPostLoadList(Region* region)
{
    // The search and the insertion share one lock, so two threads adding the same region cannot
    // both find it absent and list it twice.
    CriticalSectionLock hold(m_postLoadLock);
    if (std::find(m_postLoadList.begin(), m_postLoadList.end(), region) == m_postLoadList.end())
        m_postLoadList.push_back(region);
}

// The list holds plain pointers, so a region has to leave it before it is destroyed, or
// PostLoadPass would call into freed memory.
void World::RemoveRegionFromPostLoadList(Region* region)
{
    CriticalSectionLock hold(m_postLoadLock);
    m_postLoadList.remove(region);
}

bool World::IsRegionInPostLoadList(Region* region)
{
    CriticalSectionLock hold(m_postLoadLock);
    return std::find(m_postLoadList.begin(), m_postLoadList.end(), region) != m_postLoadList.end();
}

// Works in two stages: under the lock, regions whose PostLoadLevel succeeds leave the list; after
// it is released, their entities are finished. A region that fails stays listed and is tried again
// on the next pass.
void World::PostLoadPass()
{
    mem::vector<Region*> done;
    {
        CriticalSectionLock hold(m_postLoadLock);
        for (auto it = m_postLoadList.begin(); it != m_postLoadList.end();) {
            if ((*it)->PostLoadLevel(true)) {
                done.push_back(*it);
                // erase returns the following element, so only the other branch steps the
                // iterator.
                it = m_postLoadList.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Outside the lock, so other threads can use the list while entities are finished. The regions
    // are taken in the order they were listed.
    for (Region* region : done)
        region->PostLoadEntities();
}

// Tests one region, first against the viewers' spheres and then against their frusta, and updates
// it if at least one frustum comes near enough. The frusta are first moved into the region's own
// coordinates, so that its box can be tested as stored.
World::RegionView World::VisitRegion(Region& region, mem::vector<Sphere> const& spheres,
                                     mem::vector<WorldFrustum> const& frustums, mem::vector<Frustum>& scratch,
                                     int elapsedMs)
{
    scratch.resize(frustums.size());
    // Re-based by the exact offset difference: d' = d - n . (from - to).
    mem::vector<Frustum> exact(frustums.size());
    for (size_t k = 0; k < frustums.size(); ++k) {
        Frustum const& source = frustums[k].GetFrustum();
        Vec3 const shift = GetOffsetDifference(frustums[k].GetRegion(), &region);
        exact[k] = source;
        // For normal (1, 0, 0), d = 5 and a shift of 100, d becomes -95. A point at 3 in the
        // viewer's region is at 103 here, and both forms give 8.
        for (uint32_t i = 0; i < exact[k].GetPlaneCount(); ++i)
            exact[k].planes[i].d -= Dot(exact[k].planes[i].normal, shift);
        scratch[k] = Widened(exact[k], kNearMargin);
    }

    RegionView view;
    ABBox const& box = region.GetBoundingBox();
    // The spheres are in world coordinates, so they need the box with the region's offset added;
    // the frustum tests below use the local box.
    ABBox const absolute(box.center + ToVec3(region.GetOffsetFromWorld()), box.half);
    bool const touched = std::any_of(spheres.begin(), spheres.end(), [&](Sphere const& sphere) {
        // A sphere of radius 0 touches nothing, even with its centre inside the box. Just touching
        // counts: radius 5 at distance 5 compares 25 with 25.
        return sphere.radius > 0.0f && SquaredDistance(sphere.center, absolute) <= sphere.radius * sphere.radius;
    });
    if (!touched)
        return view;
    view.tested = true;
    for (size_t k = 0; k < scratch.size(); ++k) {
        // Once one viewer has passed this widest test, later viewers skip it and go straight to
        // the near test.
        if (!view.anyView && !IsBoxInFrustum(box, Widened(scratch[k], kAnyMargin)))
            continue;
        view.anyView = true;
        // The wide and exact results are kept for the first viewer alone. The exact test is nested
        // because a box outside the wide volume cannot be in the exact one.
        if (k == 0 && IsBoxInFrustum(box, Widened(scratch[0], kWideMargin))) {
            view.firstViewerWide = true;
            view.firstViewerExact = IsBoxInFrustum(box, exact[0]);
        }
        if (IsBoxInFrustum(box, scratch[k])) {
            // One near viewer settles the last open flag, so the remaining viewers need no test.
            view.nearView = true;
            break;
        }
    }
    // The region receives every viewer's near frustum, including those the loop did not reach,
    // which is why they are all built before the tests.
    if (view.anyView)
        region.Update(elapsedMs, scratch.data(), static_cast<unsigned>(scratch.size()), view.anyView, view.nearView,
                      view.firstViewerWide, view.firstViewerExact, 0);
    return view;
}

// Picks the regions to visit and the order, then passes each to VisitRegion with the same elapsed
// time. With a grid only regions found under the spheres are visited; without one, all regions
// are.
void World::Update(mem::vector<Sphere> const& spheres, mem::vector<WorldFrustum> const& frustums)
{
    if (m_debugging) {
        Region const* current = frustums.empty() ? nullptr : frustums.front().GetRegion();
        if (current != nullptr) {
            AddStatisticLine("^bCurrent region %s", current->GetName().c_str());
            if (m_showConnections) {
                for (Region const* neighbour : current->GetConnectedRegions())
                    AddStatisticLine(" -> %s", neighbour->GetName().c_str());
            }
        }
        for (Region* region : m_loadedRegions) {
            if (region->IsLoadingMarked())
                continue;
            Level const* level = region->GetLevel(true);
            if (level == nullptr)
                continue;
            AddStatisticLine(level->HasLoadedRenderData() ? "HRD: %s (%i)" : "---: %s (%i)", region->GetName().c_str(),
                             static_cast<int>(region->GetFramesNotUpdated()));
        }
    }

    int const elapsedMs = CurrentUpdateTime();
    mem::vector<Frustum> scratch;
    scratch.reserve(frustums.size());
    mem::vector<Region*> order;
    if (m_worldGrid) {
        // Only the regions under the viewers' spheres, each once.
        for (Sphere const& sphere : spheres) {
            // The grid takes a corner and a size on x and z: a sphere at x = 100 with radius 30
            // asks for 70 with a width of 60. Height is left to the sphere test in VisitRegion.
            double const r = sphere.radius;
            m_worldGrid->Collect(sphere.center.x - r, sphere.center.z - r, 2.0 * r, 2.0 * r, order);
        }
        // Overlapping spheres can collect a region twice. Sorting by world index brings the copies
        // together, as std::unique needs, and makes the visiting order independent of the order of
        // the spheres.
        std::sort(order.begin(), order.end(),
                  [](Region const* a, Region const* b) { return a->GetWorldIndex() < b->GetWorldIndex(); });
        order.erase(std::unique(order.begin(), order.end()), order.end());
        for (Region* region : order)
            VisitRegion(*region, spheres, frustums, scratch, elapsedMs);
        return;
    }
    order.reserve(m_regions.size());
    for (auto const& region : m_regions)
        order.push_back(region.get());
    if (IsEditorMode() && !spheres.empty()) {
        // Nearest the first viewer first, in integers as the offsets are.
        Vec3 const& centre = spheres.front().center;
        int64_t const cx = static_cast<int64_t>(centre.x);
        int64_t const cy = static_cast<int64_t>(centre.y);
        int64_t const cz = static_cast<int64_t>(centre.z);
        auto const distance = [&](Region const* region) {
            IntVec3 const& offset = region->GetOffsetFromWorld();
            // 64-bit arithmetic keeps the squares from overflowing: a difference of 100000 squares
            // to 10000000000, beyond a 32-bit integer.
            int64_t const dx = offset.x - cx;
            int64_t const dy = offset.y - cy;
            int64_t const dz = offset.z - cz;
            return dx * dx + dy * dy + dz * dz;
        };
        // Stable, so regions at equal distance keep their order in m_regions.
        std::stable_sort(order.begin(), order.end(),
                         [&](Region const* a, Region const* b) { return distance(a) < distance(b); });
    }
    for (Region* region : order)
        VisitRegion(*region, spheres, frustums, scratch, elapsedMs);
}

void World::UpdateRegionUsage(Region*)
{
    // Goes through every region of the world, whichever region the caller names.
    for (auto const& region : m_regions)
        region->UpdateUsage(nullptr);
}

void World::UnloadExtraRegions(bool randomise)
{
    for (auto const& region : m_regions)
        region->PrepareUnload(randomise);
}

} // namespace GAME
