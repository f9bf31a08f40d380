/*
 * Clips small polygons against the ground plane and compares the exact vertex lists, including
 * order and starting vertex. One table serves both the vector version, which replaces its input,
 * and the fixed version, which writes to a caller's array. The remaining test gives the fixed
 * version too little room and looks for writes past the end.
 */
#include "core/PolygonClipping.h"

#include "core/Plane.h"

#include <gtest/gtest.h>

#include <vector>

namespace GAME {
namespace {

Plane const kAboveGround({0, 1, 0}, 0); // keeps y >= 0

struct ClipCase
{
    char const* name;
    std::vector<Vec3> polygon;
    std::vector<Vec3> expected;
};

// Each edge is taken in turn and adds its end vertex if inside, or the crossing point if it
// leaves; an entering edge adds the crossing and then its end. In the first row that gives (1, 0),
// (2, 1), (-2, 1), (-1, 0). Vertices on the plane count as inside. The overflow test picks rows 0
// and 1 by index, so keep these two in place.
std::vector<ClipCase> const kClipCases = {
    {"one vertex behind: a quadrilateral",
     {{0, -1, 0}, {2, 1, 0}, {-2, 1, 0}},
     {{1, 0, 0}, {2, 1, 0}, {-2, 1, 0}, {-1, 0, 0}}},
    {"two vertices behind: a triangle", {{0, 1, 0}, {2, -1, 0}, {-2, -1, 0}}, {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}}},
    {"all behind: empty", {{0, -1, 0}, {2, -1, 0}, {-2, -3, 0}}, {}},
    {"all inside: kept, starting at the second vertex",
     {{0, 1, 0}, {1, 2, 0}, {-1, 2, 0}},
     {{1, 2, 0}, {-1, 2, 0}, {0, 1, 0}}},
    {"entering at a vertex on the plane appends it twice",
     {{0, -1, 0}, {1, 0, 0}, {0, 1, 0}},
     {{1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}},
    {"two vertices are no polygon", {{0, 1, 0}, {1, 1, 0}}, {}},
    {"nothing in, nothing out", {}, {}},
};

TEST(PolygonClipping, ClipPolygonByPlaneTable)
{
    for (ClipCase const& c : kClipCases) {
        std::vector<Vec3> polygon = c.polygon;
        ClipPolygonByPlane(polygon, kAboveGround);
        EXPECT_EQ(polygon, c.expected) << c.name;
    }
}

TEST(PolygonClipping, FixedVariantGivesTheSameVertices)
{
    for (ClipCase const& c : kClipCases) {
        Vec3 output[16];
        // Goes in as the capacity and comes back as the number of vertices written.
        uint32_t count = 16;
        EXPECT_TRUE(ClipPolygonByPlaneFixed(kAboveGround, c.polygon.data(), static_cast<uint32_t>(c.polygon.size()),
                                            output, count))
            << c.name;
        EXPECT_EQ(std::vector<Vec3>(output, output + count), c.expected) << c.name;
    }
}

TEST(PolygonClipping, FixedVariantRefusesToOverflow)
{
    std::vector<Vec3> const oneBehind = kClipCases[0].polygon; // yields 4 vertices
    struct Case
    {
        // At 1 the entering edge's pair does not fit; at 3 the last crossing is the one left over.
        uint32_t capacity;
        bool fits;
    } const cases[] = {{1, false}, {3, false}, {4, true}};
    for (Case const& c : cases) {
        // Larger than the capacities tried, so a stray write lands on a guard value instead of
        // outside the array.
        Vec3 output[8];
        Vec3 const guard(99, 99, 99);
        std::fill(std::begin(output), std::end(output), guard);
        uint32_t count = c.capacity;
        EXPECT_EQ(ClipPolygonByPlaneFixed(kAboveGround, oneBehind.data(), 3, output, count), c.fits) << c.capacity;
        EXPECT_LE(count, c.capacity);
        for (uint32_t i = c.capacity; i < 8; ++i)
            EXPECT_EQ(output[i], guard) << "written past the capacity " << c.capacity;
    }
    // The re-entry appends two vertices at once and checks room for both.
    std::vector<Vec3> const twoBehind = kClipCases[1].polygon;
    Vec3 output[3];
    // The first crossing takes one slot, leaving one for the two vertices of the re-entry. The
    // array itself has room for three, so only the given capacity can cause the refusal.
    uint32_t count = 2;
    EXPECT_FALSE(ClipPolygonByPlaneFixed(kAboveGround, twoBehind.data(), 3, output, count));
}

} // namespace
} // namespace GAME
