/*
 * Cuts a convex polygon with a plane and keeps the part on the positive side. One template walks
 * the edges and hands vertices to a sink, so the vector form and the fixed array form share the
 * same arithmetic and differ only in whether an append can fail. Both entry points turn a finished
 * result of one or two vertices into an empty one.
 */
#include "core/PolygonClipping.h"

#include "core/Plane.h"

#include <utility>

namespace GAME {
namespace {

int Side(float distance)
{
    // A distance that is not a number falls through to 0 and counts as on the plane.
    return distance > 0.0f ? 1 : (distance < 0.0f ? -1 : 0);
}

// One Sutherland-Hodgman pass that hands the kept vertices to `sink`, one at a
// time or two at once where the polygon re-enters the inner side; false when
// the sink refuses.
template <class Sink> bool ClipInto(Plane const& plane, Vec3 const* input, uint32_t inputCount, Sink& sink)
{
    // The first distance below reads input[0], which an empty polygon lacks.
    if (inputCount == 0)
        return true;
    float distCur = plane.GetDistance(input[0]);
    for (uint32_t i = 0; i < inputCount; ++i) {
        Vec3 const& cur = input[i];
        Vec3 const& next = input[(i + 1) % inputCount];
        float const distNext = plane.GetDistance(next);
        int const sideCur = Side(distCur);
        int const sideNext = Side(distNext);
        if (sideCur >= 0 && sideNext >= 0 && !sink.Add(next))
            return false;
        if (sideCur != sideNext) {
            // -(n.cur + d) / n.(next - cur), from the distances already at hand;
            // the sides differ, so the denominator is not 0.
            float const t = distCur / (distCur - distNext);
            // With distances 3 and -1, t is 0.75: the crossing lies three quarters of the way to
            // next.
            Vec3 const crossing = cur * (1.0f - t) + next * t;
            // Entering adds the crossing before next to keep the vertex order.
            if (sideCur < 0) {
                if (!sink.Add(crossing, next))
                    return false;
            } else if (sideNext < 0 && !sink.Add(crossing)) {
                return false;
            }
        }
        distCur = distNext;
    }
    return true;
}

struct VectorSink
{
    std::vector<Vec3>& out;
    bool Add(Vec3 const& a)
    {
        out.push_back(a);
        return true;
    }
    bool Add(Vec3 const& a, Vec3 const& b)
    {
        out.push_back(a);
        out.push_back(b);
        return true;
    }
};

struct FixedSink
{
    Vec3* out;
    uint32_t capacity;
    uint32_t count = 0;
    bool Add(Vec3 const& a)
    {
        if (count + 1 > capacity)
            return false;
        out[count++] = a;
        return true;
    }
    bool Add(Vec3 const& a, Vec3 const& b)
    {
        // Tests room for both, so a refused pair writes neither.
        if (count + 2 > capacity)
            return false;
        out[count++] = a;
        out[count++] = b;
        return true;
    }
};

} // namespace

void ClipPolygonByPlane(std::vector<Vec3>& polygon, Plane const& plane)
{
    std::vector<Vec3> clipped;
    clipped.reserve(polygon.size() + 2);
    VectorSink sink{clipped};
    ClipInto(plane, polygon.data(), static_cast<uint32_t>(polygon.size()), sink);
    if (clipped.size() < 3)
        clipped.clear();
    polygon = std::move(clipped);
}

// The output must not overlap the input, which is still being read while results are written.
bool ClipPolygonByPlaneFixed(Plane const& plane, Vec3 const* input, uint32_t inputCount, Vec3* output, uint32_t& count)
{
    FixedSink sink{output, count};
    bool const finished = ClipInto(plane, input, inputCount, sink);
    // After a refusal, count tells how many vertices were written before it.
    count = !finished || sink.count > 2 ? sink.count : 0;
    return finished;
}

} // namespace GAME
