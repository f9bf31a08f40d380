/*
 * Answers path, move and point queries against the Detour navigation mesh, and keeps a list of
 * reserved circles so that requested points do not crowd each other. A query turns its
 * region-relative input into absolute coordinates with Absolute, asks the shared query object, and
 * translates a copy of the input by the difference through MovedTo or MovedToFloor. The point
 * requests share one path: AcceptCandidate tests a spot against mesh and reservations, then
 * Reserve records it until ClearRequestPointData empties the list. The last part reports on a
 * region's pathing data, collects or outlines its polygons and turns spheres into obstacles.
 */
#include "navigation/NavManager.h"

#include "core/ABBox.h"
#include "core/AssertReport.h"
#include "core/Clock.h"
#include "core/Color.h"
#include "core/IntVec3.h"
#include "core/Log.h"
#include "core/MainThread.h"
#include "core/Rand.h"
#include "core/Singleton.h"
#include "core/Sphere.h"
#include "core/WorldRay.h"
#include "core/WorldVec3.h"
#include "graphics/DebugRenderManager.h"
#include "navigation/NavManagerImpl.h"
#include "world/Entity.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <thread>

namespace GAME {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// Half-extents of the queries whose box the caller does not choose.
constexpr float kOnMeshExtents[3] = {0.05f, 5.0f, 0.05f};
// The lift of a slope walk's steps, so the floor below is found again.
constexpr float kSlopeLift = 0.5f;
// The longest VisualizeNavData waits for a section while the queue still
// has work; past it, something keeps the queue from draining.
constexpr int kVisualizeWaitMs = 10000;

// The shared query object and buffers are the main thread's alone.
inline void AssertQueryThread()
{
#ifndef NDEBUG
    // Checked only in builds without NDEBUG; elsewhere the caller alone has to keep to the main
    // thread.
    GAME_ASSERT(IsMainThread(), "navigation queries belong to the main thread");
#endif
}

// The mesh is in absolute coordinates while a WorldVec3 is relative to its region, so the region's
// world offset is added. Without a region the position is taken as absolute already.
Vec3 Absolute(WorldVec3 const& p)
{
    Region const* const region = p.GetRegion();
    return region != nullptr ? ToVec3(region->GetOffsetFromWorld()) + p.GetRegionPosition() : p.GetRegionPosition();
}

// `input` moved to the absolute point `to`; `inputAbsolute` is where it is.
WorldVec3 MovedTo(WorldVec3 const& input, Vec3 const& inputAbsolute, Vec3 const& to, bool ignorePortals)
{
    // Only the difference is applied, so the copy starts from the input's own region: an input at
    // absolute x 100 sent to 103 is translated by 3.
    WorldVec3 moved = input;
    moved.Translate(to - inputAbsolute, ignorePortals);
    return moved;
}

// Used where the result should stand on the ground: mesh heights only approximate the floor, so
// the point is dropped onto it after the move. Portals are ignored on the way.
WorldVec3 MovedToFloor(WorldVec3 const& input, Vec3 const& inputAbsolute, Vec3 const& to)
{
    WorldVec3 moved = MovedTo(input, inputAbsolute, to, true);
    moved.PutOnFloor();
    return moved;
}

Vec3 FromFloats(float const* v)
{
    return Vec3(v[0], v[1], v[2]);
}

// Draws for the random point search: the 15-bit generator over 32767.
float RandUnit()
{
    // Both ends are possible: a draw of 0 gives 0 and a draw of kRandMax gives exactly 1.
    return static_cast<float>(Rand()) / static_cast<float>(kRandMax);
}

float RandAngle()
{
    return static_cast<float>(Rand()) * kTwoPi / static_cast<float>(kRandMax);
}

} // namespace

// Works in three stages: both ends are snapped to polygons, findPath yields a corridor of
// polygons, and findStraightPath reduces that to corner points. Each output pointer may be null. A
// false return leaves them all unwritten, because nothing is written before the last refusal.
bool NavManager::FindPath(WorldVec3 const& start, WorldVec3 const& goal, float goalRadius, WorldVec3* outEnd,
                          unsigned* ioPolyRef, float* outLength, mem::vector<WorldVec3>* outPoints, Vec3* outDirection,
                          bool allowPartial)
{
    AssertQueryThread();
    dtNavMeshQuery* const query = m_impl->GetQuery();
    dtQueryFilter const& filter = m_impl->GetFilter();
    Vec3 const s = Absolute(start);
    Vec3 const g = Absolute(goal);

    // Detour can report success and still leave the reference at 0 when no polygon is near, so the
    // status and the reference are both tested. The start gets the narrow default box, the goal
    // one as wide as goalRadius.
    dtPolyRef startRef = 0;
    float startNearest[3];
    if (dtStatusFailed(query->findNearestPoly(&s.x, m_impl->GetQueryExtents(), &filter, &startRef, startNearest)) ||
        startRef == 0)
        return false;
    float const goalExtents[3] = {goalRadius, 3.0f, goalRadius};
    dtPolyRef goalRef = 0;
    float goalNearest[3];
    if (dtStatusFailed(query->findNearestPoly(&g.x, goalExtents, &filter, &goalRef, goalNearest)) || goalRef == 0)
        return false;
    // The search box is square and the polygon found may reach beyond it, so the horizontal
    // distance is checked again to make it a circle. With goalRadius 2, a nearest point 1.5 off on
    // both axes is 2.12 away and is refused.
    float const dx = g.x - goalNearest[0];
    float const dz = g.z - goalNearest[2];
    if (std::sqrt(dx * dx + dz * dz) > goalRadius)
        return false;

    // A caller that passes back the polygon of its last path learns cheaply that the goal is still
    // on it. No path is searched or counted here, and outLength, outPoints and outDirection stay
    // as they were.
    if (ioPolyRef != nullptr && *ioPolyRef == static_cast<unsigned>(goalRef)) {
        if (outEnd != nullptr)
            *outEnd = MovedToFloor(start, s, FromFloats(goalNearest));
        return true;
    }
    // Counted before the search, so a request that fails from here on still counts.
    m_impl->CountPathRequest();

    // These buffers are shared by the main thread's queries; their contents hold only until the
    // next one that uses them.
    NavManagerImpl::QueryBuffers& buffers = m_impl->GetQueryBuffers();
    int corridorCount = 0;
    if (dtStatusFailed(query->findPath(startRef, goalRef, &s.x, &g.x, &filter, buffers.corridor, &corridorCount,
                                       NavManagerImpl::kMaxCorridor)) ||
        corridorCount <= 0)
        return false;
    // The corners run between the snapped ends, not the raw ones. If the corridor stops short of
    // the goal, Detour clamps the end to the last polygon.
    int pointCount = 0;
    if (dtStatusFailed(query->findStraightPath(startNearest, goalNearest, buffers.corridor, corridorCount,
                                               buffers.points, buffers.flags, nullptr, &pointCount,
                                               NavManagerImpl::kMaxStraightPoints)) ||
        pointCount <= 0)
        return false;
    // For an unreachable goal findPath still succeeds, with a corridor to the polygon it found
    // closest to the goal. A last polygon other than goalRef is therefore the sign of a partial
    // path.
    dtPolyRef const last = buffers.corridor[corridorCount - 1];
    if (last != goalRef && !allowPartial)
        return false;

    float const* const points = buffers.points;
    if (outEnd != nullptr)
        *outEnd = MovedToFloor(start, s, FromFloats(&points[(pointCount - 1) * 3]));
    // On a partial path this is the polygon actually reached, not the goal's, so the shortcut
    // above will not match the goal's polygon next time.
    if (ioPolyRef != nullptr)
        *ioPolyRef = static_cast<unsigned>(last);
    if (outLength != nullptr) {
        // Summed over the mesh corners before any is put on the floor; a path of one corner has
        // length 0.
        float length = 0.0f;
        for (int i = 1; i < pointCount; ++i)
            length += Length(FromFloats(&points[i * 3]) - FromFloats(&points[(i - 1) * 3]));
        *outLength = length;
    }
    if (outPoints != nullptr) {
        // Points are appended to what the caller already has. The first corner is replaced by the
        // start as given, so the list begins where the mover stands and not at its snapped
        // position.
        outPoints->reserve(outPoints->size() + static_cast<size_t>(pointCount));
        outPoints->push_back(start);
        for (int i = 1; i < pointCount; ++i)
            outPoints->push_back(MovedToFloor(start, s, FromFloats(&points[i * 3])));
    }
    // A path of one point has no second corner to head for.
    if (outDirection != nullptr)
        *outDirection = pointCount > 1 ? Normalize(FromFloats(&points[3]) - s) : Vec3();
    return true;
}

// Casts a ray along the mesh and gives the farthest point reached. A ray stopped by a wall is
// still a Success, with out short of the goal; on StartOffMesh and Failure out is not written.
NavResult NavManager::FindStraightMovePoint(WorldVec3 const& start, WorldVec3 const& goal, WorldVec3& out)
{
    AssertQueryThread();
    dtNavMeshQuery* const query = m_impl->GetQuery();
    dtQueryFilter const& filter = m_impl->GetFilter();
    Vec3 const s = Absolute(start);
    Vec3 const g = Absolute(goal);
    Vec3 const d = g - s;
    float const length = Length(d);

    dtPolyRef startRef = 0;
    float nearest[3];
    // A query that succeeds without a polygon leaves the start off the mesh
    // as well: a ray from no polygon cannot be cast.
    if (dtStatusFailed(query->findNearestPoly(&s.x, m_impl->GetQueryExtents(), &filter, &startRef, nearest)) ||
        startRef == 0)
        return NavResult::StartOffMesh;
    // The visited polygons are not read afterwards. The limit of 32 bounds what is recorded, not
    // how far the ray goes.
    constexpr int kMaxVisited = 32;
    dtPolyRef visited[kMaxVisited];
    int visitedCount = 0;
    float t = 0.0f;
    float normal[3];
    // On a hit, t is the fraction of the way to the goal; Detour sets it to FLT_MAX when the ray
    // arrives unhindered.
    if (dtStatusFailed(query->raycast(startRef, &s.x, &g.x, &filter, &t, normal, visited, &visitedCount, kMaxVisited)))
        return NavResult::Failure;
    // A walk of no length is where it is asked to go.
    if (t == FLT_MAX || length == 0.0f) {
        out = goal;
        return NavResult::Success;
    }
    // The zero length was handled above, so the division is sound. With length 10 and t 0.25 the
    // move covers 2.5 units; the minimum keeps it from passing the goal.
    out = MovedToFloor(start, s, s + d * (std::min(t * length, length) / length));
    return NavResult::Success;
}

// Walks toward the goal in unit steps, putting each on the floor so that the path follows the
// ground. With checkMesh off, neither the mesh nor entities can stop the walk.
void NavManager::FindStraightMovePointOnSlopes(WorldVec3 const& start, WorldVec3 const& goal, WorldVec3& out,
                                               bool checkMesh)
{
    AssertQueryThread();
    Vec3 const lift(0.0f, kSlopeLift, 0.0f);
    Vec3 const s = Absolute(start);
    Vec3 const g = Absolute(goal);
    float const length = Length(g - s);
    // The zero vector for a zero length avoids a division by zero; the loop then runs once without
    // moving along.
    Vec3 const d = length > 0.0f ? (g - s) / length : Vec3();

    WorldVec3 cur = start;
    cur.PutOnFloor();
    cur.TranslateInRegion(lift);
    mem::vector<Entity*> hits;
    // Takes whole steps only: a length of 2.5 gives three, for t of 0, 1 and 2, and the test at
    // the bottom ends the walk.
    for (int t = 0; static_cast<float>(t) <= length; ++t) {
        WorldVec3 next = cur;
        next.TranslateInRegion(d);
        next.PutOnFloor();
        next.TranslateInRegion(lift);
        bool stopped = false;
        if (checkMesh) {
            Vec3 const n = Absolute(next);
            dtPolyRef ref = 0;
            float nearest[3];
            if (dtStatusFailed(
                    m_impl->GetQuery()->findNearestPoly(&n.x, kOnMeshExtents, &m_impl->GetFilter(), &ref, nearest)) ||
                ref == 0) {
                // A refused step is undone by falling back to the last accepted position, and the
                // walk ends there.
                next = cur;
                stopped = true;
            } else if (World const* world = cur.GetRegion() != nullptr ? cur.GetRegion()->GetWorld() : nullptr) {
                hits.clear();
                // The mesh may not know about an entity in the way, so the step is also tested
                // against the world from the lifted position. Only static entities that occlude
                // pathing stop it. Without a region or world this test is skipped.
                world->GetAllIntersections(WorldRay{cur, d}, hits, false, 1.0f);
                for (Entity const* entity : hits) {
                    if (entity != nullptr && entity->OccludesPathing() && entity->IsStatic()) {
                        next = cur;
                        stopped = true;
                        break;
                    }
                }
            }
        }
        cur = next;
        if (stopped || static_cast<float>(t + 1) > length)
            break;
    }
    // Positions in the loop are kept 0.5 above the floor, so the lift has to be taken off before
    // the result is handed out.
    cur.PutOnFloor();
    out = cur;
}

// The box is narrow sideways but reaches 5 units up and down, so a point well above or below a
// polygon still counts as on the mesh.
bool NavManager::IsPointOnPathMesh(WorldVec3 const& point)
{
    AssertQueryThread();
    Vec3 const p = Absolute(point);
    dtPolyRef ref = 0;
    float nearest[3];
    return dtStatusSucceed(
               m_impl->GetQuery()->findNearestPoly(&p.x, kOnMeshExtents, &m_impl->GetFilter(), &ref, nearest)) &&
           ref != 0;
}

// Always writes out: the snapped point on success, the input position on failure. The result keeps
// the mesh height, as it is not put on the floor.
NavResult NavManager::FindClosestPointOnPathMesh(WorldVec3 const& point, WorldVec3& out, float radius)
{
    AssertQueryThread();
    Vec3 const p = Absolute(point);
    float const extents[3] = {radius, 10.0f, radius};
    dtPolyRef ref = 0;
    float nearest[3] = {p.x, p.y, p.z};
    bool const found =
        dtStatusSucceed(m_impl->GetQuery()->findNearestPoly(&p.x, extents, &m_impl->GetFilter(), &ref, nearest)) &&
        ref != 0;
    // A failed query may have left something in nearest, so it is reset and the translation below
    // becomes zero.
    if (!found)
        std::copy(&p.x, &p.x + 3, nearest);
    out = MovedTo(point, p, FromFloats(nearest), true);
    return found ? NavResult::Success : NavResult::Failure;
}

NavResult NavManager::FindRandomPointInRadius(WorldVec3 const& centre, float radius, WorldVec3& out)
{
    AssertQueryThread();
    dtNavMeshQuery* const query = m_impl->GetQuery();
    Vec3 const c = Absolute(centre);
    float const extents[3] = {radius, 10.0f, radius};
    dtPolyRef ref = 0;
    float point[3] = {c.x, c.y, c.z};
    if (dtStatusFailed(query->findNearestPoly(&c.x, extents, &m_impl->GetFilter(), &ref, point)) || ref == 0) {
        out = centre;
        return NavResult::Failure;
    }
    dtPolyRef randomRef = 0;
    // The radius limits which polygons are reached, not the exact point, so the result can lie
    // somewhat outside the circle. Until a point is drawn, the variable holds the nearest mesh
    // point from the query above.
    query->findRandomPointAroundCircle(ref, &c.x, radius, &m_impl->GetFilter(), RandUnit, &randomRef, point);
    out = MovedTo(centre, c, FromFloats(point), true);
    return NavResult::Success;
}

// ---- Point blocks ----

bool NavManager::IsBlocked(Vec3 const& p, float radius) const
{
    // Circles are compared in the horizontal plane only, so a reservation on another storey blocks
    // too. Touching counts as blocked: a block of radius 1 refuses a radius of 0.5 at distance
    // 1.5.
    for (PointBlock const& block : m_impl->GetPointBlocks()) {
        float const dx = p.x - block.x;
        float const dz = p.z - block.z;
        if (std::sqrt(dx * dx + dz * dz) <= block.radius + radius)
            return true;
    }
    return false;
}

// Tests a spot without reserving it; nearest is written once the spot is known to be on the mesh,
// even if it then turns out blocked.
bool NavManager::AcceptCandidate(Vec3 const& candidate, float blockRadius, Vec3& nearest)
{
    dtPolyRef ref = 0;
    float point[3];
    if (dtStatusFailed(m_impl->GetQuery()->findNearestPoly(&candidate.x, m_impl->GetQueryExtents(),
                                                           &m_impl->GetFilter(), &ref, point)) ||
        ref == 0)
        return false;
    // Only a candidate that lies on a polygon itself, not beside one.
    if (point[0] != candidate.x || point[2] != candidate.z)
        return false;
    nearest = FromFloats(point);
    return !IsBlocked(nearest, blockRadius);
}

// Records the circle at block but returns the position of nearest. Callers must have passed
// AcceptCandidate first, as no overlap is tested here.
WorldVec3 NavManager::Reserve(WorldVec3 const& centre, Vec3 const& centreAbsolute, Vec3 const& block,
                              Vec3 const& nearest, float blockRadius)
{
    m_impl->GetPointBlocks().push_back(PointBlock{block.x, block.y, block.z, blockRadius});
    // The move follows portals, so a point past one of the centre's region
    // lands beyond it.
    WorldVec3 out = MovedTo(centre, centreAbsolute, nearest, false);
    out.PutOnFloor();
    return out;
}

// Searches outward in rings from the centre and takes the first free spot, so results stay close.
// False means that no candidate within searchRadius was accepted, and nothing is reserved.
bool NavManager::RequestAndBlockNearPoint(WorldVec3 const& centre, float searchRadius, WorldVec3& out,
                                          float blockRadius)
{
    AssertQueryThread();
    if (searchRadius <= 0.0f)
        return false;
    Vec3 const c = Absolute(centre);
    // Two blocks of equal radius need twice the radius between them; the extra 0.1 keeps
    // neighbours from touching, which IsBlocked would refuse. A blockRadius of 0.5 gives 1.1.
    float const spacing = 2.0f * blockRadius + 0.1f;
    float rho = 0.0f;
    // The first ring has radius 0 and a single candidate, the centre itself. The random starting
    // angle varies the direction in which later rings begin.
    int count = 1;
    float step = kTwoPi;
    float angle = RandAngle();
    for (;;) {
        for (int i = 0; i < count; ++i, angle += step) {
            Vec3 const candidate(c.x + std::sin(angle) * rho, c.y, c.z + std::cos(angle) * rho);
            Vec3 nearest;
            if (!AcceptCandidate(candidate, blockRadius, nearest))
                continue;
            // The spiral keeps its candidate's height, at the centre's.
            out = Reserve(centre, c, candidate, nearest, blockRadius);
            return true;
        }
        rho += spacing;
        // Written as a negation so that a NaN radius ends the search as well.
        if (!(rho < searchRadius))
            return false;
        // As many candidates as fit on the ring's circumference at this spacing: with spacing 1.1,
        // the rings at 1.1 and 2.2 get 6 and 12.
        count = std::max(1, static_cast<int>(kTwoPi * rho / spacing));
        step = kTwoPi / static_cast<float>(count);
    }
}

// Tries up to 100 random spots and reserves the first accepted one. False can therefore mean bad
// luck as well as a full area.
bool NavManager::RequestAndBlockRandomPoint(WorldVec3 const& centre, float searchRadius, WorldVec3& out,
                                            float blockRadius, bool onRadius)
{
    AssertQueryThread();
    Vec3 const c = Absolute(centre);
    for (int tries = 0; tries < 100; ++tries) {
        // Two draws in this order: the angle, then the distance.
        float const angle = RandAngle();
        // The distance is uniform, not the area, so points gather toward the centre: about half
        // the draws fall within half the radius. On the radius there is no second draw.
        float const distance = onRadius ? searchRadius : RandUnit() * searchRadius;
        Vec3 const candidate(c.x + std::cos(angle) * distance, c.y, c.z + std::sin(angle) * distance);
        Vec3 nearest;
        if (AcceptCandidate(candidate, blockRadius, nearest)) {
            out = Reserve(centre, c, nearest, nearest, blockRadius);
            return true;
        }
    }
    return false;
}

bool NavManager::RequestAndBlockRandomPointInRadius(WorldVec3 const& centre, float searchRadius, WorldVec3& out,
                                                    float blockRadius)
{
    return RequestAndBlockRandomPoint(centre, searchRadius, out, blockRadius, false);
}

bool NavManager::RequestAndBlockRandomPointOnRadius(WorldVec3 const& centre, float searchRadius, WorldVec3& out,
                                                    float blockRadius)
{
    return RequestAndBlockRandomPoint(centre, searchRadius, out, blockRadius, true);
}

// Reserves the given position without asking whether it is on the mesh; it fails only on overlap
// with an earlier reservation.
bool NavManager::BlockPoint(WorldVec3 const& point, float radius)
{
    AssertQueryThread();
    Vec3 const p = Absolute(point);
    if (IsBlocked(p, radius))
        return false;
    m_impl->GetPointBlocks().push_back(PointBlock{p.x, p.y, p.z, radius});
    return true;
}

unsigned NavManager::GetNumBlockedPoints() const
{
    return static_cast<unsigned>(m_impl->GetPointBlocks().size());
}

void NavManager::ClearRequestPointData()
{
    m_impl->GetPointBlocks().clear();
}

// Finds one point per entry of blockRadii, in order. Each point stays reserved while the next is
// sought, which keeps the set apart. An empty list succeeds with no points.
bool NavManager::FillPointSet(mem::vector<WorldVec3>& out, WorldVec3 const& centre, float searchRadius,
                              mem::vector<float> const& blockRadii, bool clearBlocks, bool random)
{
    AssertQueryThread();
    // Levels around the centre are asked to load first, since the points are sought on the mesh
    // their pathing data supplies.
    if (Region* const region = centre.GetRegion(); region != nullptr && region->GetWorld() != nullptr) {
        mem::vector<Region*> regions;
        region->GetWorld()->GetRegionsInBox(regions, region,
                                            ABBox(centre.GetRegionPosition(), Vec3(17.0f, 17.0f, 17.0f)));
        for (Region* const near : regions)
            near->LoadLevel(false, false);
    }
    for (float const radius : blockRadii) {
        WorldVec3 point;
        bool const found = random ? RequestAndBlockRandomPointInRadius(centre, searchRadius, point, radius)
                                  : RequestAndBlockNearPoint(centre, searchRadius, point, radius);
        if (!found) {
            if (m_debug)
                Log(LOG_WARNING, "NavManager: RequestAndBlockPoint in FillPointSet Failed!");
            // Failure is all or nothing for the caller's list: it also loses points it held before
            // the call. With clearBlocks off, the reservations made so far remain.
            out.clear();
            if (clearBlocks)
                ClearRequestPointData();
            return false;
        }
        out.push_back(point);
    }
    // Clears the whole list, including reservations made before this call.
    if (clearBlocks)
        ClearRequestPointData();
    return true;
}

// ---- Region data views ----

bool NavManager::IsNavDataLoaded(Region* region) const
{
    Level const* const level = region != nullptr ? region->GetLevelPtr() : nullptr;
    if (level == nullptr || !level->IsLoaded())
        return false;
    // A loaded level without pathing data has nothing to wait for, so it counts as ready.
    if (level->GetNavigationData() == nullptr)
        return true;
    return m_impl->IsNavDataLoaded(level->GetNavigationData());
}

// Appends the region's detail triangles to out, three absolute points each. It may block the main
// thread while the section is loaded, and adds nothing if it gives up.
void NavManager::VisualizeNavData(Region* region, mem::vector<Vec3>& out)
{
    AssertQueryThread();
    Level const* const level = region != nullptr ? region->GetLevelPtr() : nullptr;
    if (level == nullptr || level->GetNavigationData() == nullptr)
        return;
    void const* const key = level->GetNavigationData();
    // The step runs once more after the section is seen, so that tiles the
    // thread handed over beside it are in the mesh too. A section that was
    // never queued would be waited for without end: once a step has run on a
    // drained queue and the section is still missing, nothing can bring it.
    int const started = GetMachineTime();
    for (;;) {
        // Both states are read before Update, so that this Update takes in whatever the thread had
        // finished by then. Read afterwards, they could report work whose tiles are not yet in the
        // mesh.
        bool const found = m_impl->IsQueueEmptyWithSection(key);
        bool const drained = m_impl->IsQueueDrained();
        m_impl->Update();
        if (found)
            break;
        if ((drained && !m_impl->IsNavDataLoaded(key)) ||
            MachineTimeElapsed(started, GetMachineTime()) > kVisualizeWaitMs) {
            Log(LOG_WARNING, "NavManager: gave up waiting for the navigation data of %s", region->GetName().c_str());
            return;
        }
        std::this_thread::yield();
    }

    dtNavMesh const* const mesh = m_impl->GetNavMesh();
    float const tileSize = m_impl->GetTileSize();
    Vec3 const offset = ToVec3(region->GetOffsetFromWorld());
    Vec3 const half = region->GetBoundingBox().half;
    // The tile range is half-open and starts at the region's offset. With tile size 32, offset 64
    // and half-extent 48, x0 is 2 and x1 is 5, so columns 2 to 4 are visited.
    int const x0 = static_cast<int>(offset.x / tileSize);
    int const z0 = static_cast<int>(offset.z / tileSize);
    int const x1 = static_cast<int>(static_cast<float>(x0) + 2.0f * half.x / tileSize);
    int const z1 = static_cast<int>(static_cast<float>(z0) + 2.0f * half.z / tileSize);
    dtMeshTile const* tiles[NavManagerImpl::kMaxLayersAt];
    for (int z = z0; z < z1; ++z) {
        for (int x = x0; x < x1; ++x) {
            // One grid cell can hold several tiles stacked as layers, so all returned ones are
            // walked.
            int const count = mesh->getTilesAt(x, z, tiles, NavManagerImpl::kMaxLayersAt);
            for (int i = 0; i < count; ++i) {
                dtMeshTile const* const tile = tiles[i];
                for (int p = 0; p < tile->header->polyCount; ++p) {
                    dtPoly const& poly = tile->polys[p];
                    // Off-mesh connections are links without a surface and have no detail mesh;
                    // the index test also keeps the lookup below within the array.
                    if (poly.getType() == DT_POLYTYPE_OFFMESH_CONNECTION || p >= tile->header->detailMeshCount)
                        continue;
                    dtPolyDetail const& detail = tile->detailMeshes[p];
                    for (int t = 0; t < detail.triCount; ++t) {
                        // A detail triangle takes four bytes: three vertex indices and one of edge
                        // flags, hence the stride of 4.
                        unsigned char const* const tri = &tile->detailTris[(detail.triBase + t) * 4];
                        // Taking the corners as 0, 2, 1 reverses the triangle's winding.
                        for (int corner : {0, 2, 1}) {
                            unsigned char const index = tri[corner];
                            // Indices below vertCount name the polygon's own vertices, the rest
                            // its extra detail vertices. With vertCount 5, index 6 is the detail
                            // vertex at vertBase + 1.
                            float const* v = index < poly.vertCount
                                                 ? &tile->verts[poly.verts[index] * 3]
                                                 : &tile->detailVerts[(detail.vertBase + index - poly.vertCount) * 3];
                            out.push_back(FromFloats(v));
                        }
                    }
                }
            }
        }
    }
}

// Outlines the polygon nearest to the point in the given colour, then those in a box around it in
// blue; the nearest one can be drawn in both.
void NavManager::DebugHighlightPoly(WorldVec3 const& point, Color const& color)
{
    AssertQueryThread();
    dtNavMeshQuery* const query = m_impl->GetQuery();
    dtNavMesh const* const mesh = m_impl->GetNavMesh();
    Vec3 const p = Absolute(point);
    float const extents[3] = {5.0f, 5.0f, 5.0f};
    DebugRenderManager* const debug = Singleton<DebugRenderManager>::Get();
    Region* const region = point.GetRegion();
    Vec3 const origin = region != nullptr ? ToVec3(region->GetOffsetFromWorld()) : Vec3();

    auto outline = [&](dtPolyRef ref, Color const& lineColor) {
        dtMeshTile const* tile = nullptr;
        dtPoly const* poly = nullptr;
        if (dtStatusFailed(mesh->getTileAndPolyByRef(ref, &tile, &poly)))
            return;
        for (int i = 0; i < poly->vertCount; ++i) {
            // Mesh vertices are absolute while the line is drawn relative to the region, so the
            // offset is taken off again. The modulo joins the last vertex to the first.
            Vec3 const a = FromFloats(&tile->verts[poly->verts[i] * 3]) - origin;
            Vec3 const b = FromFloats(&tile->verts[poly->verts[(i + 1) % poly->vertCount] * 3]) - origin;
            debug->RenderLine(region, a, b, lineColor, nullptr);
        }
    };

    dtPolyRef nearestRef = 0;
    float nearest[3];
    if (dtStatusSucceed(query->findNearestPoly(&p.x, extents, &m_impl->GetFilter(), &nearestRef, nearest)) &&
        nearestRef != 0)
        outline(nearestRef, color);
    constexpr int kMaxHighlighted = 256;
    dtPolyRef refs[kMaxHighlighted];
    int count = 0;
    if (dtStatusSucceed(query->queryPolygons(&p.x, extents, &m_impl->GetFilter(), refs, &count, kMaxHighlighted))) {
        for (int i = 0; i < count; ++i)
            outline(refs[i], Color(0.0f, 0.0f, 1.0f, 1.0f));
    }
}

// The sphere becomes a cylinder whose radius and height argument are both the sphere's radius. Its
// centre is region-relative and is made absolute first; with no region it is used as it is.
uint32_t NavManager::AddDynamicObstacle(Region* region, Sphere const& sphere)
{
    Vec3 center = sphere.center;
    if (region != nullptr)
        center += ToVec3(region->GetOffsetFromWorld());
    Obstacle obstacle;
    return AddObstacle(obstacle, m_impl->AddCylinderObstacle(center, sphere.radius, sphere.radius));
}

} // namespace GAME
