// Fading the walls between a viewer and a target, and the debug drawing of
// the marks.

#include "core/Color.h"
#include "core/Singleton.h"
#include "core/WorldVec3.h"
#include "graphics/DebugRenderManager.h"
#include "world/GridRegion.h"
#include "world/Region.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace GAME {

namespace {

// Opacity regained for each unit of the time step: a time step of 16 gives 16 * 0.0025 = 0.04, so
// a wall needs 25 such updates to go from 0 to 1.
constexpr float kTimeStepScale = 0.0025f;

// A lattice coordinate of a position, or -1 (outside every lattice) for one
// no lattice could reach.
int LatticeCoordinate(float position, float cellSize)
{
    // Cells have odd lattice coordinates, walls and corners lie on the even ones. Position 20 with
    // cells of 8 falls in cell 2, which is coordinate 5, between the wall planes 4 and 6.
    double const cell = std::floor(static_cast<double>(position) / static_cast<double>(cellSize));
    // Tested before the cast, because converting a double that int cannot hold is undefined. The
    // range is written negated so that a NaN also ends here.
    if (!(cell > -1.0e6 && cell < 1.0e6))
        return -1;
    return 2 * static_cast<int>(cell) + 1;
}

// Whether the plane lies between the two. A point exactly on the plane counts to its lower side:
// plane 16 separates a viewer at 16 from a target at 20, but not from one at 10.
bool Separates(float viewer, float target, float plane)
{
    return (viewer > plane) != (target > plane);
}

struct LatticePoint
{
    int i;
    int k;
};

} // namespace

void GridRegion::ClearTransparency()
{
    std::fill(m_transparency.GetData().begin(), m_transparency.GetData().end(), 1.0f);
}

// A point outside the lattice counts as fully opaque.
float GridRegion::GetTransparency(int i, int y, int k) const
{
    return m_transparency.Contains(i, y, k) ? m_transparency(i, y, k) : 1.0f;
}

// Works in three passes: walls first regain one step, then those reached from the target's cell
// lose two, and last the corners are derived from the walls. A faded wall thus sinks by one step
// net while the others return to 1. With a step of 0.04, a wall at 0.5 rises to 0.54 and then
// drops to 0.46.
void GridRegion::UpdateTransparency(WorldVec3 const& viewer, WorldVec3 const& target, float timeStep)
{
    Region* region = GetRegion();
    if (region == nullptr)
        return;
    Vec3 const v = region->GetRelativePosition(viewer);
    Vec3 const t = region->GetRelativePosition(target);
    float const step = timeStep * kTimeStepScale;
    int const sizeI = m_transparency.GetSizeX();
    int const sizeK = m_transparency.GetSizeZ();
    // Corners, where both coordinates are even, are left out because the last pass overwrites
    // them.
    for (int k = 0; k < sizeK; ++k)
        for (int y = 0; y < m_sizeY; ++y)
            for (int i = 0; i < sizeI; ++i)
                if (i % 2 != 0 || k % 2 != 0)
                    m_transparency(i, y, k) = std::min(m_transparency(i, y, k) + step, 1.0f);
    // Cleared once for both spreads below, so that a wall reached by both still fades once per
    // update.
    std::fill(m_visited.GetData().begin(), m_visited.GetData().end(), uint8_t(0));

    Vec3 const size = GetCellSize();
    double const floorCell = std::floor(static_cast<double>(t.y) / static_cast<double>(size.y));
    // A floor out of range becomes -1, which the range test in SpreadTransparency drops. Fading
    // stays on the target's floor.
    int const g = floorCell > -1.0e6 && floorCell < 1.0e6 ? static_cast<int>(floorCell) : -1;
    int const m = LatticeCoordinate(t.x, size.x);
    int const n = LatticeCoordinate(t.z, size.z);
    if (m >= 0 && n >= 0) {
        // Only the signs of the direction towards the viewer matter.
        Vec3 const d = v - t;
        // The spreads begin at the two sides of the target's cell that face the viewer. For a
        // target at coordinate 5 and a viewer at greater x this is the wall point 6; an equal x
        // takes the lower side, 4.
        SpreadTransparency(v, t, d.x > 0.0f ? m + 1 : m - 1, g, n, step * 2.0f);
        SpreadTransparency(v, t, m, g, d.z > 0.0f ? n + 1 : n - 1, step * 2.0f);
    }

    // Corners follow the lowest of their edges.
    for (int k = 0; k < sizeK; k += 2) {
        for (int y = 0; y < m_sizeY; ++y) {
            for (int i = 0; i < sizeI; i += 2) {
                float lowest = 1.0f;
                LatticePoint const around[4] = {{i - 1, k}, {i, k - 1}, {i + 1, k}, {i, k + 1}};
                for (LatticePoint const& p : around)
                    if (m_transparency.Contains(p.i, y, p.k))
                        lowest = std::min(lowest, m_transparency(p.i, y, p.k));
                m_transparency(i, y, k) = lowest;
            }
        }
    }
}

// Fades the wall at the start point and walks on along connected walls of floor y. An odd k means
// a wall running along z, otherwise it runs along x. A step changes one coordinate by 2 or both by
// 1, so from a wall point the walk never lands on a corner or a cell centre.
void GridRegion::SpreadTransparency(Vec3 const& viewer, Vec3 const& target, int startI, int y, int startK, float amount)
{
    // The walls are followed with a stack of their own, so that a long run of
    // connected walls cannot exhaust the thread's stack; the visited marks
    // keep every point to one visit, so the order does not change the result.
    Vec3 const size = GetCellSize();
    int const maxI = 2 * m_sizeX;
    int const maxK = 2 * m_sizeZ;
    mem::vector<LatticePoint> pending;
    pending.push_back({startI, startK});
    auto L = [&](int i, int k) { return GetLatticeValue(i, y, k) != 0; };
    while (!pending.empty()) {
        LatticePoint const p = pending.back();
        pending.pop_back();
        int const i = p.i;
        int const k = p.k;
        // Successors are pushed without a full range check, so those beyond the border are dropped
        // here.
        if (!m_visited.Contains(i, y, k) || m_visited(i, y, k) != 0)
            continue;
        m_visited(i, y, k) = 1;
        bool const alongZ = k % 2 != 0;
        // An edge counts as a wall only when the corners at both its ends are set too. The walk
        // ends at one that does not.
        bool const wall = alongZ ? L(i, k) && L(i, k - 1) && L(i, k + 1) : L(i, k) && L(i - 1, k) && L(i + 1, k);
        if (!wall)
            continue;
        m_transparency(i, y, k) = std::max(m_transparency(i, y, k) - amount, m_minWallOpacity);

        // Successors are pushed in reverse so that they are taken in order.
        LatticePoint next[6];
        int count = 0;
        if (alongZ) {
            // a1 and a2 tell whether a wall joins at the low end, a3 and a4 at the high end, with
            // a1 and a3 on the side of lower i; p1 and p2 look for a parallel wall one cell away.
            // The range tests keep i - 2 and i + 2 on the lattice.
            bool const a1 = i >= 2 && L(i - 1, k - 1) && L(i - 2, k - 1);
            bool const a2 = i < maxI - 1 && L(i + 1, k - 1) && L(i + 2, k - 1);
            bool const a3 = i >= 2 && L(i - 1, k + 1) && L(i - 2, k + 1);
            bool const a4 = i < maxI - 1 && L(i + 1, k + 1) && L(i + 2, k + 1);
            bool const p1 = i >= 2 && L(i - 2, k);
            bool const p2 = i < maxI - 1 && L(i + 2, k);
            // A joining wall stops the straight run at that end, unless it closes a cell together
            // with this wall, the parallel one and the wall at the other end.
            if ((!a1 || (p1 && a3)) && (!a2 || (p2 && a4)))
                next[count++] = {i, k - 2};
            if ((!a3 || (p1 && a1)) && (!a4 || (p2 && a2)))
                next[count++] = {i, k + 2};
            // The walk turns onto a joining wall only if that wall's plane lies between viewer and
            // target. For k = 5 and cells of 8 the two planes are at 16 and 24.
            float const low = static_cast<float>(k - 1) * 0.5f * size.z;
            float const high = static_cast<float>(k + 1) * 0.5f * size.z;
            if (i > 0) {
                if (L(i - 1, k - 1) && Separates(viewer.z, target.z, low))
                    next[count++] = {i - 1, k - 1};
                if (L(i - 1, k + 1) && Separates(viewer.z, target.z, high))
                    next[count++] = {i - 1, k + 1};
            }
            if (i < maxI) {
                if (L(i + 1, k - 1) && Separates(viewer.z, target.z, low))
                    next[count++] = {i + 1, k - 1};
                if (L(i + 1, k + 1) && Separates(viewer.z, target.z, high))
                    next[count++] = {i + 1, k + 1};
            }
        } else {
            // The same rules with the axes exchanged: b1 and b2 are the joins at the low x end, b3
            // and b4 those at the high one, and q1 and q2 the parallel walls.
            bool const b1 = k >= 2 && L(i - 1, k - 1) && L(i - 1, k - 2);
            bool const b2 = k < maxK - 1 && L(i - 1, k + 1) && L(i - 1, k + 2);
            bool const b3 = k >= 2 && L(i + 1, k - 1) && L(i + 1, k - 2);
            bool const b4 = k < maxK - 1 && L(i + 1, k + 1) && L(i + 1, k + 2);
            bool const q1 = k >= 2 && L(i, k - 2);
            bool const q2 = k < maxK - 1 && L(i, k + 2);
            if ((!b1 || (q1 && b3)) && (!b2 || (q2 && b4)))
                next[count++] = {i - 2, k};
            if ((!b3 || (q1 && b1)) && (!b4 || (q2 && b2)))
                next[count++] = {i + 2, k};
            float const low = static_cast<float>(i - 1) * 0.5f * size.x;
            float const high = static_cast<float>(i + 1) * 0.5f * size.x;
            if (k > 0) {
                if (L(i - 1, k - 1) && Separates(viewer.x, target.x, low))
                    next[count++] = {i - 1, k - 1};
                if (L(i + 1, k - 1) && Separates(viewer.x, target.x, high))
                    next[count++] = {i + 1, k - 1};
            }
            if (k < maxK) {
                if (L(i - 1, k + 1) && Separates(viewer.x, target.x, low))
                    next[count++] = {i - 1, k + 1};
                if (L(i + 1, k + 1) && Separates(viewer.x, target.x, high))
                    next[count++] = {i + 1, k + 1};
            }
        }
        for (int n = count - 1; n >= 0; --n)
            pending.push_back(next[n]);
    }
}

void GridRegion::RenderLattice()
{
    for (int i = 0; i < m_lattice.GetSizeX(); ++i)
        for (int y = 0; y < m_sizeY; ++y)
            for (int k = 0; k < m_lattice.GetSizeZ(); ++k)
                RenderLatticePoint(i, y, k);
}

void GridRegion::RenderLattice(int i, int y, int k)
{
    if (m_lattice.Contains(i, y, k))
        RenderLatticePoint(i, y, k);
}

void GridRegion::RenderLatticePoint(int i, int y, int k)
{
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    Vec3 const size = GetCellSize();
    // Lattice steps are half a cell, so with cells of 8 the point i = 5 is drawn at x = 20, the
    // middle of cell 2. The height is the middle of the floor.
    Vec3 const at(static_cast<float>(i) * 0.5f * size.x, (static_cast<float>(y) + 0.5f) * size.y,
                  static_cast<float>(k) * 0.5f * size.z);
    debug->RenderBox(GetRegion(), ABBox(at, Vec3(1.0f, 1.0f, 1.0f)), Color(1.0f, 1.0f, 0.0f, 1.0f));
    if (!debug->IsEnabled())
        return;
    bool const center = i % 2 != 0 && k % 2 != 0;
    char text[64];
    // Cell centres print 0 whatever the lattice stores there.
    std::snprintf(text, sizeof(text), "(%d, %d) - %d", i, k, center ? 0 : static_cast<int>(m_lattice(i, y, k)));
    debug->RenderText(text, GetRegion(), at + Vec3(0.0f, 1.0f, 0.0f), Color(1.0f, 1.0f, 1.0f, 1.0f));
}

} // namespace GAME
