/*
 * Sorts regions into a grid over the world's x and z extent, so that a box query visits only the
 * cells it touches. Insert and Collect both turn their rectangle into column and row ranges
 * through GetRange, so they agree on cell edges. Regions covering too many cells go to one shared
 * list instead, which Collect adds to any query that reaches the grid. Results are candidates by
 * cell, not exact overlaps.
 */
#include "world/WorldGrid.h"

#include "core/ABBox.h"
#include "world/Region.h"

#include <algorithm>
#include <cmath>

namespace GAME {

WorldGrid::WorldGrid(ABBox const& worldBounds)
    : m_x0(double(worldBounds.center.x) - double(worldBounds.half.x)),
      m_z0(double(worldBounds.center.z) - double(worldBounds.half.z)), m_width(2.0 * double(worldBounds.half.x)),
      m_depth(2.0 * double(worldBounds.half.z))
{
    double const cells = std::max(m_width, m_depth) / double(kCellSize);
    // Bounds come from the map file: anything not finite gets no cells.
    if (!std::isfinite(m_x0) || !std::isfinite(m_z0) || !(cells >= 1.0))
        return;
    // The longer side sets the count for both axes, and the fraction is dropped: 10.7 gives 10 by
    // 10 cells.
    m_cellCount = cells >= double(kMaxCellsPerSide) ? kMaxCellsPerSide : static_cast<uint32_t>(cells);
    m_cells.resize(size_t(m_cellCount) * m_cellCount);
}

WorldGrid::Range WorldGrid::GetRange(double position, double size, double origin, double extent) const
{
    Range range;
    if (m_cellCount == 0 || !(extent > 0.0) || std::isnan(position) || std::isnan(size))
        return range;
    double const n = m_cellCount;
    // From the grid's own minimum corner, whichever side of 0 it lies on.
    double const start = (position - origin) / extent * n;
    // A point on a cell boundary belongs to both neighbours: with 10 cells, start 3.0 gives the
    // half-open range 2 to 4, while 3.5 gives 3 to 4.
    if (size <= 0.0) {
        if (start < 0.0 || start > n)
            return range;
        double const cell = std::floor(start);
        bool const onBoundary = cell == start;
        double const first = std::max(0.0, onBoundary ? cell - 1.0 : cell);
        double const end = std::min(n, cell + 1.0);
        range.first = static_cast<uint32_t>(first);
        range.end = static_cast<uint32_t>(std::max(end, first));
        return range;
    }
    // Clamping makes a span wholly outside the grid empty; one from 2.5 to 4.0 covers cells 2 and
    // 3.
    double const first = std::clamp(std::floor(start), 0.0, n);
    double const end = std::clamp(std::ceil((position + size - origin) / extent * n), 0.0, n);
    range.first = static_cast<uint32_t>(first);
    range.end = static_cast<uint32_t>(std::max(first, end));
    return range;
}

void WorldGrid::Insert(Region* region, double x, double z, double w, double d)
{
    Range const columns = GetRange(x, w, m_x0, m_width);
    Range const rows = GetRange(z, d, m_z0, m_depth);
    uint64_t const covered = uint64_t(columns.end - columns.first) * (rows.end - rows.first);
    if (covered == 0)
        return;
    if (covered > kMaxCellsPerRegion) {
        m_wide.push_back(region);
        return;
    }
    for (uint32_t row = rows.first; row < rows.end; ++row)
        for (uint32_t column = columns.first; column < columns.end; ++column)
            m_cells[size_t(row) * m_cellCount + column].push_back(region);
}

void WorldGrid::Collect(double x, double z, double w, double d, mem::vector<Region*>& out) const
{
    Range const columns = GetRange(x, w, m_x0, m_width);
    Range const rows = GetRange(z, d, m_z0, m_depth);
    size_t const first = out.size();
    if (columns.first == columns.end || rows.first == rows.end)
        return;
    out.insert(out.end(), m_wide.begin(), m_wide.end());
    for (uint32_t row = rows.first; row < rows.end; ++row) {
        for (uint32_t column = columns.first; column < columns.end; ++column) {
            auto const& cell = m_cells[size_t(row) * m_cellCount + column];
            out.insert(out.end(), cell.begin(), cell.end());
        }
    }
    auto const begin = out.begin() + static_cast<std::ptrdiff_t>(first);
    // A region spanning several cells was gathered once per cell; sorting by world index brings
    // its copies together for unique. Entries the caller already had in out are left alone.
    std::sort(begin, out.end(),
              [](Region const* a, Region const* b) { return a->GetWorldIndex() < b->GetWorldIndex(); });
    out.erase(std::unique(begin, out.end()), out.end());
}

} // namespace GAME
