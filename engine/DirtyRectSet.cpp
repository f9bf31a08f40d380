/*
 * Cuts each new rectangle against the held ones in list order. The public AddRect starts the
 * recursive overload on the whole list; that one either splits at the first overlap and passes the
 * leftover pieces on, or reaches the end of its range and appends. GetBoundingRect only reads the
 * result.
 */
#include "engine/DirtyRectSet.h"

#include <algorithm>

namespace GAME {

void DirtyRectSet::AddRect(DirtyRect const& rect)
{
    AddRect(rect, 0, m_rects.size());
}

void DirtyRectSet::AddRect(DirtyRect const& rect, size_t first, size_t last)
{
    if (rect.width <= 0 || rect.height <= 0)
        return;
    // Rectangles before `i` do not meet `rect`, so its pieces resume at i + 1. `last` stays fixed
    // because pieces appended meanwhile are already disjoint.
    for (size_t i = first; i < last; ++i) {
        // Copied: appending below may move the vector's storage.
        DirtyRect const held = m_rects[i];
        if (!DirtyRect::Overlap(rect, held))
            continue;

        int32_t const rectRight = rect.x + rect.width;
        int32_t const rectBottom = rect.y + rect.height;
        int32_t const heldRight = held.x + held.width;
        int32_t const heldBottom = held.y + held.height;
        // The side pieces cover only the band shared with `held`; the top and
        // bottom pieces span the whole width, so the pieces never overlap.
        int32_t const bandY = std::max(held.y, rect.y);
        int32_t const bandHeight = std::min(rectBottom, heldBottom) - bandY;
        if (rect.x < held.x)
            AddRect(DirtyRect(rect.x, bandY, held.x - rect.x, bandHeight), i + 1, last);
        // Held (0, 0, 10, 10) against new (5, 5, 10, 10): this piece is (10, 5, 5, 5), the bottom
        // one (5, 10, 10, 5).
        if (heldRight < rectRight)
            AddRect(DirtyRect(heldRight, bandY, rectRight - heldRight, bandHeight), i + 1, last);
        if (rect.y < held.y)
            AddRect(DirtyRect(rect.x, rect.y, rect.width, held.y - rect.y), i + 1, last);
        if (heldBottom < rectBottom)
            AddRect(DirtyRect(rect.x, heldBottom, rect.width, rectBottom - heldBottom), i + 1, last);
        return;
    }
    m_rects.push_back(rect);
}

DirtyRect DirtyRectSet::GetBoundingRect() const
{
    if (m_rects.empty())
        return DirtyRect(0, 0, 0, 0);
    // Starting from zeros would wrongly pull the origin into the box.
    int32_t left = m_rects[0].x;
    int32_t top = m_rects[0].y;
    int32_t right = m_rects[0].x + m_rects[0].width;
    int32_t bottom = m_rects[0].y + m_rects[0].height;
    for (DirtyRect const& rect : m_rects) {
        left = std::min(left, rect.x);
        top = std::min(top, rect.y);
        right = std::max(right, rect.x + rect.width);
        bottom = std::max(bottom, rect.y + rect.height);
    }
    return DirtyRect(left, top, right - left, bottom - top);
}

} // namespace GAME
