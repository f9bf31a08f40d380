#pragma once

#include "core/Containers.h"

#include <cstdint>

namespace GAME {

struct ABBox;
class Region;

// A square grid over the world in x and z whose cells list the regions that
// overlap them, so that the world's region lookups look only near the query.
// One cell per 64 units of the larger world side (capped, so that hostile
// bounds cannot ask for an unbounded table); a world under 64 units gets no
// cells and every lookup finds nothing. Cells are counted from the grid's
// minimum corner. A region over more than kMaxCellsPerRegion cells is kept
// once, as a candidate of every lookup that covers a cell, so that hostile
// bounds cannot fill the cells without end. Owned by the world; main thread.
class WorldGrid
{
public:
    static constexpr float kCellSize = 64.0f;
    static constexpr uint32_t kMaxCellsPerSide = 512;
    static constexpr uint64_t kMaxCellsPerRegion = 1024;

    // Over the x and z extent of `worldBounds` (absolute world coordinates).
    explicit WorldGrid(ABBox const& worldBounds);

    // Cells along each side.
    uint32_t GetCellCount() const { return m_cellCount; }
    // Appends the region to every cell of the rectangle (minimum corner x, z,
    // width w, depth d; world coordinates).
    void Insert(Region* region, double x, double z, double w, double d);
    // The regions of every cell under the rectangle, each once, appended in
    // index order. A rectangle of no width or depth covers the cells holding
    // its point, both sides of a cell boundary it lies on.
    void Collect(double x, double z, double w, double d, mem::vector<Region*>& out) const;

private:
    struct Range
    {
        uint32_t first = 0;
        uint32_t end = 0;
    };
    Range GetRange(double position, double size, double origin, double extent) const;

    uint32_t m_cellCount = 0;
    // Row-major: z, then x.
    mem::vector<mem::vector<Region*>> m_cells;
    // Regions over more cells than kMaxCellsPerRegion.
    mem::vector<Region*> m_wide;
    double m_x0 = 0.0;
    double m_z0 = 0.0;
    double m_width = 0.0;
    double m_depth = 0.0;
};

} // namespace GAME
