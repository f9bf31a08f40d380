#pragma once

#include "engine/DirtyRect.h"

#include <cstddef>
#include <vector>

namespace GAME {

// The changed area of a surface as a list of rectangles that never overlap.
// Adding a rectangle adds only the part not yet covered. Main thread only.
class DirtyRectSet
{
public:
    void AddRect(DirtyRect const& rect);
    size_t GetNumRects() const { return m_rects.size(); }
    // No range check: `index` must be below GetNumRects.
    DirtyRect const& GetRect(size_t index) const { return m_rects[index]; }
    // The smallest rectangle around every held one; all zero for an empty set.
    DirtyRect GetBoundingRect() const;
    void Clear() { m_rects.clear(); }

private:
    // Adds what of `rect` lies outside the held rectangles [first, last). An
    // empty or inside-out rectangle adds nothing.
    void AddRect(DirtyRect const& rect, size_t first, size_t last);

    std::vector<DirtyRect> m_rects;
};

} // namespace GAME
