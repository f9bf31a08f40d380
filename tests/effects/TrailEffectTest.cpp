/*
 * Tests a trail that records segments between two moving anchor points, smooths them into points,
 * fades them and turns them into a vertex strip. The fixture's helpers place a trail in a region,
 * start it, then set its anchors and update it, mostly with no time passing so that movement and
 * fading can be checked apart. A second kind of trail takes its anchors from named bones of the
 * entity it is attached to; a small holder class supplies those bones.
 */
#include "effects/TrailEffect.h"

#include "core/Name.h"
#include "core/ObjectManager.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "tests/support/LevelFixture.h"
#include "tests/support/TextRecordTable.h"
#include "tests/support/TextRecordWriter.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

// A holder whose named bones stand where the test puts them.
class TrailEffectBoneHolder : public Entity
{
public:
    // Compares Name objects, because the map is keyed by plain strings. A bone that is not in the
    // map gives default coordinates, which the weapon trail test relies on for its fallback
    // anchors.
    WorldCoords GetBoneCoordsInRegion(Name const& bone, bool) override
    {
        for (auto const& [name, position] : bones)
            if (Name::Create(name.c_str()) == bone)
                return WorldCoords(nullptr, Coords::Translation(position));
        return WorldCoords();
    }

    std::map<std::string, Vec3> bones;
};

class TrailEffectTest : public ::testing::Test
{
protected:
    TrailEffectTest()
    {
        Level* level = new Level(m_fixture.region);
        level->NewTerrain(65, 65);
        m_fixture.region->SetLevel(level);
    }

    // A trail loaded from the fields, placed away from its region's origin,
    // emitting, past its first update.
    TrailEffect* Emitting(std::vector<std::pair<char const*, char const*>> const& fields = {})
    {
        auto* trail = RegistryCast<TrailEffect>(ObjectManager::Get()->CreateObject("TrailEffect"));
        TextRecordWriter writer;
        // Full alpha as the base, so a new segment starts at 1.0 and fading can be read as a
        // fraction. The test's own fields are written after these.
        writer.Field("Alpha256", "255").Field("Red256", "255");
        for (auto const& [name, value] : fields)
            writer.Field(name, value);
        TextRecordTable const table(writer);
        trail->Load(table.Table());
        EXPECT_TRUE(m_fixture.world.AddEntity(
            trail, WorldCoords(m_fixture.region, Coords::Translation(Vec3(10, 0, 10))), true));
        // Uses up the first update, in which a loose trail records nothing, without letting time
        // pass. Otherwise the first Record call of a test would be lost.
        trail->Update(0);
        trail->Start();
        return trail;
    }
    // Records a segment with the upper anchor at `x` (the lower one a unit
    // below it), without time passing.
    void Record(TrailEffect* trail, float x, int dt = 0)
    {
        // The anchors have to be set first, because the update records from them.
        trail->SetAnchorPoints(WorldVec3(m_fixture.region, Vec3(x, 1, 0)), WorldVec3(m_fixture.region, Vec3(x, 0, 0)));
        trail->Update(dt);
    }

    LevelFixture m_fixture;
};

TEST_F(TrailEffectTest, RecordsASegmentOnlyOnceTheAnchorHasMoved)
{
    TrailEffect* trail = Emitting();
    EXPECT_TRUE(trail->GetSegments().empty()) << "a loose trail records nothing on its first update";
    Record(trail, 1.0f);
    // Only 0.04 from the last segment, so nothing is recorded. The next call is measured from the
    // recorded segment at 1.0, not from this skipped position, and its distance of 0.1 becomes the
    // texture coordinate.
    Record(trail, 1.04f);
    EXPECT_EQ(trail->GetSegments().size(), 1u);
    Record(trail, 1.1f);
    ASSERT_EQ(trail->GetSegments().size(), 2u);
    EXPECT_NEAR(trail->GetSegments()[1].texCoord, 0.1f, 1e-5f);
    EXPECT_TRUE(trail->IsActive());
}

TEST_F(TrailEffectTest, ALongFrameEmptiesTheTrail)
{
    TrailEffect* trail = Emitting();
    for (float x : {1.0f, 2.0f, 3.0f})
        Record(trail, x);
    ASSERT_EQ(trail->GetSegments().size(), 3u);
    // The anchor has not moved, so nothing is added, and 250 ms is still short enough to keep all
    // three segments. One millisecond more empties the trail.
    Record(trail, 3.0f, 250);
    EXPECT_EQ(trail->GetSegments().size(), 3u);
    // Only the segment this update records is left.
    Record(trail, 3.0f, 251);
    ASSERT_EQ(trail->GetSegments().size(), 1u);
    // The texture coordinate starts again from 0 rather than carrying on from the dropped
    // segments.
    EXPECT_EQ(trail->GetSegments()[0].texCoord, 0.0f);
}

TEST_F(TrailEffectTest, SplinePointsBetweenSegments)
{
    struct Case
    {
        std::vector<float> xs;
        size_t points;
        float lastX;
    };
    // The first segment counts as one point, so the first row gives 1 + 4 + 1 = 6. In the row with
    // 20 and 20.5 the first pair adds nothing and the second adds four spline points and the
    // segment at 20.5, again 6; the segment at 20 itself is no point.
    Case const cases[] = {
        // Half a unit: four spline points, then the segment.
        {{0.0f, 0.5f}, 6, 0.5f},
        // 0.06 apart gives no spline point: the later segment replaces the
        // last point.
        {{0.0f, 0.06f}, 1, 0.06f},
        // More than 10 apart leaves a gap: nothing of the pair, not even the
        // later segment; the pair after it is smoothed again.
        {{0.0f, 20.0f, 20.5f}, 6, 20.5f},
        {{0.0f, 10.5f}, 1, 0.0f},
        // The spline adds at most 64 points.
        {{0.0f, 9.0f}, 65, 9.0f},
    };
    for (Case const& c : cases) {
        TrailEffect* trail = Emitting();
        for (float x : c.xs)
            Record(trail, x);
        // Gaps and merging affect the points only; the recorded segments all stay.
        ASSERT_EQ(trail->GetSegments().size(), c.xs.size());
        std::vector<TrailEffect::Segment> const& points = trail->GetPoints();
        ASSERT_EQ(points.size(), c.points) << c.xs.back();
        EXPECT_FLOAT_EQ(points.back().upper.x, c.lastX) << c.xs.back();
        for (TrailEffect::Segment const& p : points)
            EXPECT_TRUE(std::isfinite(p.upper.x) && std::isfinite(p.lower.y));
    }
}

TEST_F(TrailEffectTest, SegmentsFadeOverTheFadeTimeAndLeaveFromTheFront)
{
    struct Case
    {
        char const* fadeTime;
        float alphaAfter100;
    };
    // With 500 ms, 100 ms take away 100 / 500 of the alpha and leave 0.8. A fade time of 0 drops
    // it to 0 at the first update in which time passes.
    Case const cases[] = {{"500", 0.8f}, {"0", 0.0f}};
    for (Case const& c : cases) {
        TrailEffect* trail = Emitting({{"MSFadeTime", c.fadeTime}, {"TrailShrinkSpeed", "0"}});
        Record(trail, 1.0f);
        Record(trail, 2.0f);
        ASSERT_EQ(trail->GetSegments().size(), 2u);
        EXPECT_FLOAT_EQ(trail->GetSegments()[0].color[3], 1.0f);
        // Same position as before, so no segment is added and the last one is still the one
        // recorded at 2.0.
        Record(trail, 2.0f, 100);
        EXPECT_NEAR(trail->GetSegments().back().color[3], c.alphaAfter100, 1e-5f) << c.fadeTime;
        // Four more steps bring the total to 500 ms, the full fade time of the slower case.
        for (int step = 0; step < 4; ++step)
            Record(trail, 2.0f, 100);
        // Both at 0: the first leaves, the last is never cleaned away.
        ASSERT_EQ(trail->GetSegments().size(), 1u) << c.fadeTime;
        // A small tolerance, since the alpha arrives at 0 through several float steps.
        EXPECT_LE(trail->GetSegments()[0].color[3], 0.0001f);
        trail->Stop();
        // Once stopped, with just a faded segment left, the trail turns inactive at the next
        // update.
        Record(trail, 2.0f, 10);
        EXPECT_FALSE(trail->IsActive());
    }
}

TEST_F(TrailEffectTest, WithoutRepeatTheAlphaIsCutPastTheTexturesEnd)
{
    struct Case
    {
        char const* repeat;
        bool oldestCut;
    };
    Case const cases[] = {{"0", true}, {"1", false}};
    for (Case const& c : cases) {
        TrailEffect* trail = Emitting({{"TextureRepeat", c.repeat}, {"FadeAlpha", "0"}});
        for (float x : {0.0f, 0.5f, 1.0f, 1.5f, 2.0f})
            Record(trail, x);
        // FillStrip gets a bare pointer without a size, so the array has the largest strip's
        // length.
        std::array<StripVertex, kStripMaxVertices> vertices{};
        int const pairs = trail->FillStrip(Coords(), vertices.data());
        ASSERT_GE(pairs, 5);
        // The newest point starts the coordinate: full alpha.
        EXPECT_EQ(vertices[static_cast<size_t>(2 * pairs - 2)].color >> 24, 255u);
        EXPECT_EQ(vertices[0].color >> 24 == 0, c.oldestCut) << c.repeat;
        for (int i = 0; i < 2 * pairs; ++i)
            EXPECT_TRUE(std::isfinite(vertices[static_cast<size_t>(i)].u));
    }
}

TEST_F(TrailEffectTest, AZeroTextureDistanceKeepsOne)
{
    TrailEffect* trail = Emitting({{"TextureDistance", "0"}});
    EXPECT_FLOAT_EQ(trail->GetTextureDistance(), 1.0f);
    Record(trail, 1.0f);
    Record(trail, 3.0f);
    ASSERT_EQ(trail->GetSegments().size(), 2u);
    // Two units of movement over a distance of 1 give a coordinate of 2; dividing by the 0 from
    // the record would not give a finite one.
    EXPECT_NEAR(trail->GetSegments()[1].texCoord, 2.0f, 1e-5f);
}

TEST_F(TrailEffectTest, WeaponTrailTakesTheAnchorsOfItsPointSet)
{
    struct Case
    {
        int pointSet;
        Vec3 upper;
        Vec3 lower;
    };
    // Set 0 reads Anchor1 and Anchor2, set 1 reads Anchor3 and Anchor4, and set 2 ends at the same
    // pair as set 1.
    Case const cases[] = {
        {0, Vec3(1, 2, 3), Vec3(4, 5, 6)},
        {1, Vec3(7, 8, 9), Vec3(10, 11, 12)},
        {2, Vec3(7, 8, 9), Vec3(10, 11, 12)},
    };
    for (Case const& c : cases) {
        auto* holder = new TrailEffectBoneHolder;
        holder->bones = {{"Anchor1", Vec3(1, 2, 3)},
                         {"Anchor2", Vec3(4, 5, 6)},
                         {"Anchor3", Vec3(7, 8, 9)},
                         {"Anchor4", Vec3(10, 11, 12)}};
        auto* trail = RegistryCast<WeaponTrail>(ObjectManager::Get()->CreateObject("WeaponTrail"));
        ASSERT_NE(trail, nullptr);
        trail->SetPointSetIndex(c.pointSet);
        holder->Attach(trail, Coords(), "", false, false);
        trail->Update(0);
        EXPECT_EQ(trail->GetAnchor1(), c.upper) << c.pointSet;
        EXPECT_EQ(trail->GetAnchor2(), c.lower) << c.pointSet;
        // Bones at the origin give the default anchors.
        holder->bones.clear();
        // The bones are read again on each update, so clearing them takes effect here. The
        // fallback anchors lie one unit apart, which keeps the trail from having zero width.
        trail->Update(0);
        EXPECT_EQ(trail->GetAnchor1(), Vec3());
        EXPECT_EQ(trail->GetAnchor2(), Vec3(0, 0, -1));
        // The trail is detached before it is destroyed, and the holder, made with plain new, is
        // deleted last.
        holder->Detach(trail);
        ObjectManager::Get()->DestroyObjectEx(trail, __FILE__, __LINE__);
        delete holder;
    }
}

} // namespace
} // namespace GAME::Test
