// Carving boxes out of a tile's heightfield: the builder's own step between
// the low-height filter and the compact heightfield.

#include "core/OBBox.h"
#include "navigation/NavTileBuilder.h"

#include <RecastAlloc.h>

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {
// A span from the heightfield's free list, which grows by a pool when it is
// empty, as the library's own rasteriser grows it; null when no pool can be
// had.
rcSpan* TakeSpan(rcHeightfield& heightfield)
{
    // Taking a span allocates only when the free list has run dry; otherwise it just unlinks the
    // head.
    if (heightfield.freelist == nullptr) {
        auto* const pool = static_cast<rcSpanPool*>(rcAlloc(sizeof(rcSpanPool), RC_ALLOC_PERM));
        if (pool == nullptr)
            return nullptr;
        // The heightfield keeps its pools in a list and frees them with itself, so spans are never
        // freed one by one.
        pool->next = heightfield.pools;
        heightfield.pools = pool;
        rcSpan* free = nullptr;
        // Linking from the last item back to the first leaves items[0] at the head, so spans are
        // handed out in memory order.
        for (int i = RC_SPANS_PER_POOL - 1; i >= 0; --i) {
            pool->items[i].next = free;
            free = &pool->items[i];
        }
        heightfield.freelist = free;
    }
    // Only the link is consumed here. The caller must set smin, smax, area and next, which still
    // hold whatever was there before.
    rcSpan* const span = heightfield.freelist;
    heightfield.freelist = span->next;
    return span;
}

// Puts the span at the head of the free list, so the next TakeSpan returns it. This overwrites
// span->next, so a caller walking a column must read that link first.
void ReleaseSpan(rcHeightfield& heightfield, rcSpan* span)
{
    span->next = heightfield.freelist;
    heightfield.freelist = span;
}

bool InsideBox(OBBox const& box, Vec3 const& point)
{
    // Projects the offset from the centre onto each box axis and compares it with that half size,
    // which holds for axes of unit length. Points on a face count as inside.
    Vec3 const d = point - box.center;
    return std::fabs(Dot(d, box.X)) <= box.half.x && std::fabs(Dot(d, box.Y)) <= box.half.y &&
           std::fabs(Dot(d, box.Z)) <= box.half.z;
}

// The covered cells [first, last] of one axis, from the box's reach around
// its centre relative to the heightfield's minimum; empty when first > last.
void CoveredCells(float centre, float reach, float origin, float extent, float cell, int limit, int& first, int& last)
{
    float const low = std::max(centre - reach - origin, 0.0f);
    float const high = std::min(centre + reach - origin, extent);
    // The negated comparisons also send a NaN to the empty range, before it could reach the
    // integer casts below.
    if (!(high >= 0.0f) || !(low <= extent)) {
        first = 1;
        last = 0;
        return;
    }
    // With centre 5, reach 1, origin 0 and cell 0.5, low is 4 and high is 6, giving cells 8 to 12.
    // The clamp matters at the far edge: an extent of 10 would give cell 20 where the last is 19.
    first = std::min(static_cast<int>(low / cell), limit);
    last = std::min(static_cast<int>(high / cell), limit);
}

// Takes the run [lo, hi] out of one column's spans (in height order).
bool SubtractRun(rcHeightfield& heightfield, rcSpan*& column, unsigned lo, unsigned hi)
{
    rcSpan* previous = nullptr;
    rcSpan* span = column;
    while (span != nullptr) {
        rcSpan* const next = span->next;
        unsigned const bottom = span->smin;
        unsigned const top = span->smax;
        // Spans that merely touch the run are kept whole, since hi is an exclusive end.
        if (top <= lo || bottom >= hi) {
            previous = span;
        } else if (bottom >= lo && top <= hi) {
            (previous != nullptr ? previous->next : column) = next;
            // The span is already unlinked, and previous stays on the last span kept, so the
            // following one links correctly.
            ReleaseSpan(heightfield, span);
        } else if (bottom < lo && top > hi) {
            // The run lies strictly inside the span, so it splits in two: taking 4 to 10 out of 2
            // to 12 leaves 2 to 4 and 10 to 12. The new span is taken before the old one changes,
            // so a failure leaves this span intact.
            rcSpan* const upper = TakeSpan(heightfield);
            if (upper == nullptr)
                return false;
            upper->smin = hi;
            upper->smax = top;
            upper->area = span->area;
            upper->next = next;
            span->smax = lo;
            span->next = upper;
            previous = upper;
        } else if (bottom >= lo) {
            span->smin = hi;
            previous = span;
        } else {
            span->smax = lo;
            previous = span;
        }
        span = next;
    }
    return true;
}
} // namespace

bool NavTileBuilder::CarveBox(rcHeightfield& heightfield, OBBox const& box)
{
    float const cs = heightfield.cs;
    float const ch = heightfield.ch;
    // A grid without cells has nothing to carve and counts as success; this also keeps the
    // divisions by cs and ch valid.
    if (heightfield.width <= 0 || heightfield.height <= 0 || !(cs > 0.0f) || !(ch > 0.0f))
        return true;
    // Half the size of the world-aligned box around the turned one. Half sizes of 2 in x and 1 in
    // z, turned 45 degrees about y, reach about 2.12 along both.
    Vec3 const reach(
        std::fabs(box.X.x) * box.half.x + std::fabs(box.Y.x) * box.half.y + std::fabs(box.Z.x) * box.half.z,
        std::fabs(box.X.y) * box.half.x + std::fabs(box.Y.y) * box.half.y + std::fabs(box.Z.y) * box.half.z,
        std::fabs(box.X.z) * box.half.x + std::fabs(box.Y.z) * box.half.y + std::fabs(box.Z.z) * box.half.z);
    Vec3 const origin(heightfield.bmin[0], heightfield.bmin[1], heightfield.bmin[2]);
    int x0, x1, z0, z1, y0, y1;
    CoveredCells(box.center.x, reach.x, origin.x, heightfield.bmax[0] - origin.x, cs, heightfield.width - 1, x0, x1);
    CoveredCells(box.center.z, reach.z, origin.z, heightfield.bmax[2] - origin.z, cs, heightfield.height - 1, z0, z1);
    CoveredCells(box.center.y, reach.y, origin.y, heightfield.bmax[1] - origin.y, ch, RC_SPAN_MAX_HEIGHT, y0, y1);
    for (int cz = z0; cz <= z1; ++cz) {
        for (int cx = x0; cx <= x1; ++cx) {
            int lo = -1;
            int hi = -1;
            for (int cy = y0; cy <= y1; ++cy) {
                // The sample sits at the cell's centre in x and z but on the height step itself in
                // y, matching span limits, which are also steps. A column whose centre misses the
                // box stays uncarved.
                Vec3 const centre = origin + Vec3((static_cast<float>(cx) + 0.5f) * cs, static_cast<float>(cy) * ch,
                                                  (static_cast<float>(cz) + 0.5f) * cs);
                if (InsideBox(box, centre)) {
                    if (lo < 0)
                        lo = cy;
                    hi = cy;
                } else if (lo >= 0) {
                    // A box is convex, so a column crosses it in one unbroken run and nothing
                    // above can be inside again.
                    break;
                }
            }
            if (lo < 0)
                continue;
            // A reference, because removing the lowest span must change the column's head in the
            // grid. On failure the columns already carved stay carved.
            rcSpan*& column = heightfield.spans[cx + cz * heightfield.width];
            if (!SubtractRun(heightfield, column, static_cast<unsigned>(lo), static_cast<unsigned>(hi)))
                return false;
        }
    }
    return true;
}

} // namespace GAME
