/*
 * Checks the point lists and vertex strips of the line effects: plain lines with given points,
 * chaos beams and the four-point LineEffect2. Beams get their end points, build their points in
 * Update or Generate, and are then turned into vertex pairs by filling a strip in the shared
 * vertex array. Built points are offsets from the beam's start. The fixture replaces the object
 * manager around each test and seeds the random generator, so no object or random state carries
 * over.
 */
#include "effects/LineEffect.h"
#include "effects/LineEffect2.h"

#include "core/Coords.h"
#include "effects/EffectEntity.h"
#include "core/ObjectManager.h"
#include "core/Rand.h"
#include "core/WorldVec3.h"
#include "tests/support/RegionFixture.h"
#include "tests/support/TextRecordTable.h"
#include "tests/support/TextRecordWriter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace GAME::Test {
namespace {

uint32_t LineEffectAlpha(StripVertex const& vertex)
{
    // Alpha is the top byte of the packed colour, so 0x7F000000 gives 127.
    return vertex.color >> 24;
}

float LineEffectPairWidth(StripVertex const* pair)
{
    // The argument points at the first vertex of a pair; pair i begins at vertex 2 * i.
    return Length(Vec3(pair[1].position[0] - pair[0].position[0], pair[1].position[1] - pair[0].position[1],
                       pair[1].position[2] - pair[0].position[2]));
}

class LineEffectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ObjectManager::Destroy();
        SeedRand(7);
    }
    void TearDown() override
    {
        // Pending objects are flushed while their manager still exists.
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
    }

    template <class C> C* Make(char const* className, TextRecordWriter const* record = nullptr)
    {
        C* made = RegistryCast<C>(ObjectManager::Get()->CreateObject(className));
        // No record means Load is not called at all, which differs from an empty record: a
        // ChaosBeam has 0 beams without Load and 3 after loading an empty one.
        if (made != nullptr && record != nullptr) {
            TextRecordTable const table(*record);
            made->Load(table.Table());
        }
        return made;
    }
    static void Destroy(Object* object) { ObjectManager::Get()->DestroyObjectEx(object, __FILE__, __LINE__); }

    // Four points along +x, seen by a camera looking down +z.
    LineEffect* StraightLine()
    {
        LineEffect* line = Make<LineEffect>("LineEffect");
        line->SetPointLists({{Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(3, 0, 0)}});
        return line;
    }

    TwoRegionWorld m_world;
    Coords m_camera;
    std::array<StripVertex, kStripMaxVertices> m_vertices{};
};

TEST_F(LineEffectTest, FractionsChooseTheDrawnPoints)
{
    struct Case
    {
        float top;
        float bottom;
        int pairs;
    };
    // The fractions scale the point count of 4. Top 0.5 keeps 2 points; top 0.25 keeps 1, too few
    // for a segment, so 0 pairs. Top 1.5 asks for 6 points and bottom 1.25 for 5, and both give
    // -1, which callers have to tell apart from 0.
    Case const cases[] = {
        {0.0f, 0.0f, 0}, // the defaults draw nothing
        {1.0f, 0.0f, 4},   {0.5f, 0.0f, 2},  {1.0f, 0.5f, 2},
        {0.25f, 0.0f, 0},  {1.5f, 0.0f, -1}, // more points than the list has: nothing at all
        {1.0f, 1.25f, -1},
    };
    LineEffect* line = StraightLine();
    for (Case const& c : cases) {
        line->SetTopBottomPercent(c.top, c.bottom);
        EXPECT_EQ(line->FillStrip(0, m_camera, Vec3(), Vec3(-3, 0, 0), m_vertices.data()), c.pairs)
            << c.top << " " << c.bottom;
    }
    Destroy(line);
}

TEST_F(LineEffectTest, FadePointsRampTheEndsAlphaAndWidth)
{
    struct Case
    {
        int fadePoints;
        uint32_t firstAlpha;
        uint32_t lastAlpha;
        float firstWidth;
        float lastWidth;
    };
    // The two ends are not treated alike: one fade point takes the first pair to nothing and
    // leaves the last at full strength. With two, both ends are at half, and 0.5 * 255 = 127.5 is
    // cut to 127.
    Case const cases[] = {
        {1, 0, 255, 0.0f, 1.0f},
        {2, 127, 127, 0.5f, 0.5f},
    };
    LineEffect* line = StraightLine();
    line->SetTopBottomPercent(1.0f, 0.0f);
    for (Case const& c : cases) {
        line->SetFadePoints(c.fadePoints);
        ASSERT_EQ(line->FillStrip(0, m_camera, Vec3(), Vec3(-3, 0, 0), m_vertices.data()), 4);
        EXPECT_EQ(LineEffectAlpha(m_vertices[0]), c.firstAlpha) << c.fadePoints;
        EXPECT_EQ(LineEffectAlpha(m_vertices[1]), c.firstAlpha) << c.fadePoints;
        EXPECT_EQ(LineEffectAlpha(m_vertices[6]), c.lastAlpha) << c.fadePoints;
        // Vertices 2 and 3 are the second of four pairs, inside the ramp, so they keep full alpha
        // and width in both cases.
        EXPECT_EQ(LineEffectAlpha(m_vertices[2]), 255u) << c.fadePoints;
        EXPECT_NEAR(LineEffectPairWidth(&m_vertices[0]), c.firstWidth, 1e-5f) << c.fadePoints;
        EXPECT_NEAR(LineEffectPairWidth(&m_vertices[6]), c.lastWidth, 1e-5f) << c.fadePoints;
        EXPECT_NEAR(LineEffectPairWidth(&m_vertices[2]), 1.0f, 1e-5f) << c.fadePoints;
        // The width lies across the beam on the screen.
        EXPECT_NEAR(m_vertices[2].position[0], m_vertices[3].position[0], 1e-5f);
        EXPECT_FLOAT_EQ(m_vertices[2].u, 0.0f);
        EXPECT_FLOAT_EQ(m_vertices[3].u, 1.0f);
    }
    Destroy(line);
}

TEST_F(LineEffectTest, ChaosBeamBuildsItsBeamsFromTheEndPoints)
{
    struct Case
    {
        float length;
        size_t points;
    };
    // The counts fit one point per 0.2 units, up to 500: 10 / 0.2 = 50, 0.1 / 0.2 = 0.5 gives
    // none, and 150 / 0.2 = 750 is cut to 500.
    Case const cases[] = {
        {10.0f, 50},
        {0.1f, 0}, // shorter than one segment
        {150.0f, 500},
    };
    TextRecordWriter const defaults;
    for (Case const& c : cases) {
        ChaosBeam* beam = Make<ChaosBeam>("ChaosBeam", &defaults);
        ASSERT_NE(beam, nullptr);
        EXPECT_EQ(beam->GetNumBeams(), 3);
        beam->SetEndPoints(WorldVec3(m_world.west, Vec3(1, 2, 3)), WorldVec3(m_world.west, Vec3(1 + c.length, 2, 3)));
        beam->Update(16);
        std::vector<LineEffect::PointList> const& lists = beam->GetPointLists();
        // Three beams have four lists: one per beam, and a last one that stays empty here.
        ASSERT_EQ(lists.size(), 4u);
        for (int b = 0; b < 3; ++b) {
            ASSERT_EQ(lists[static_cast<size_t>(b)].size(), c.points) << c.length;
            if (c.points == 0)
                continue;
            // The shared wave and the beam's own vanish at the start.
            EXPECT_EQ(lists[static_cast<size_t>(b)][0], Vec3()) << c.length;
            for (Vec3 const& p : lists[static_cast<size_t>(b)])
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        }
        EXPECT_TRUE(lists[3].empty());
        Destroy(beam);
    }
}

TEST_F(LineEffectTest, ChaosBeamCountAndPhases)
{
    ChaosBeam* beam = Make<ChaosBeam>("ChaosBeam");
    // Before a record or a count there are no beams to build.
    EXPECT_EQ(beam->GetNumBeams(), 0);
    beam->SetEndPoints(WorldVec3(m_world.west, Vec3()), WorldVec3(m_world.west, Vec3(10, 0, 0)));
    beam->Update(16);
    for (LineEffect::PointList const& list : beam->GetPointLists())
        EXPECT_TRUE(list.empty());
    beam->SetNumBeams(40);
    // One list more than beams, but exactly one phase per beam.
    EXPECT_EQ(beam->GetPointLists().size(), 41u);
    ASSERT_EQ(beam->GetPhases().size(), 40u);
    for (int phase : beam->GetPhases()) {
        EXPECT_GE(phase, 500);
        EXPECT_LE(phase, 1500);
    }
    Destroy(beam);
}

TEST_F(LineEffectTest, ChaosBeamSteersItsEffectAndFinishesItWhenGone)
{
    TextRecordWriter const defaults;
    ChaosBeam* beam = Make<ChaosBeam>("ChaosBeam", &defaults);
    auto* effect = Make<EffectEntity>("EffectEntity");
    ASSERT_NE(effect, nullptr);
    // Emission starts here so that its stop after the beam's end is a real change.
    effect->StartEmitting();
    beam->SetAttachedEffect(effect);
    beam->SetEndPoints(WorldVec3(m_world.west, Vec3()), WorldVec3(m_world.west, Vec3(4, 0, 0)));
    EXPECT_FALSE(effect->HasDynamicLines());
    beam->Update(16);
    EXPECT_TRUE(effect->HasDynamicLines());
    Destroy(beam);
    // The beam has to be really gone before the effect is checked. The effect outlives it, told to
    // stop emitting and delete itself, and is still valid to read.
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    EXPECT_FALSE(effect->IsEmitting());
    EXPECT_TRUE(effect->IsSelfDeleting());
    Destroy(effect);
}

TEST_F(LineEffectTest, ChaosBeamWithoutTextureStretchDrawsFiniteCoordinates)
{
    struct Case
    {
        char const* stretch;
        float length;
    };
    // A missing stretch and an explicit 0 both fall back to a length of 6, so a zero does not
    // become the texture length; 2.5 is taken as it is.
    Case const cases[] = {{nullptr, 6.0f}, {"0", 6.0f}, {"2.5", 2.5f}};
    for (Case const& c : cases) {
        TextRecordWriter record;
        record.Field("BeamCount", "1");
        if (c.stretch != nullptr)
            record.Field("TextureStretch", c.stretch);
        ChaosBeam* beam = Make<ChaosBeam>("ChaosBeam", &record);
        EXPECT_FLOAT_EQ(beam->GetTextureLength(), c.length);
        beam->SetEndPoints(WorldVec3(m_world.west, Vec3()), WorldVec3(m_world.west, Vec3(10, 0, 0)));
        beam->Update(16);
        // No top and bottom fractions are set here, unlike for a plain line, yet the whole beam of
        // 10 / 0.2 = 50 points is drawn.
        int const pairs = beam->FillStrip(0, m_camera, Vec3(), Vec3(-10, 0, 0), m_vertices.data());
        ASSERT_EQ(pairs, 50);
        for (int i = 0; i < 2 * pairs; ++i) {
            StripVertex const& v = m_vertices[static_cast<size_t>(i)];
            ASSERT_TRUE(std::isfinite(v.v) && std::isfinite(v.position[0]) && std::isfinite(v.position[1]));
        }
        Destroy(beam);
    }
}

TEST_F(LineEffectTest, LineEffect2MakesItsFourPointProfile)
{
    struct Case
    {
        float length;
        std::vector<float> along;
    };
    // The inner points fit an inset of a tenth of the length, at most 0.25: length 1 gives 0.1 and
    // 0.9, length 10 gives 0.25 and 9.75. A length of exactly 0.1 still makes no points, and the
    // strip then has 0 pairs.
    Case const cases[] = {
        {0.05f, {}},
        {0.1f, {}},
        {10.0f, {0.0f, 0.25f, 9.75f, 10.0f}},
        {1.0f, {0.0f, 0.1f, 0.9f, 1.0f}},
    };
    TextRecordWriter const defaults;
    for (Case const& c : cases) {
        LineEffect2* beam = Make<LineEffect2>("LineEffect2", &defaults);
        beam->SetStart(WorldVec3(m_world.west, Vec3(5, 0, 0)));
        beam->SetEnd(WorldVec3(m_world.west, Vec3(5, 0, c.length)));
        beam->Generate();
        std::vector<Vec3> const& points = beam->GetPoints();
        ASSERT_EQ(points.size(), c.along.size()) << c.length;
        for (size_t i = 0; i < points.size(); ++i)
            EXPECT_NEAR(Length(points[i] - Vec3(0, 0, c.along[i])), 0.0f, 1e-5f) << c.length << " " << i;
        int const pairs = beam->FillStrip(Vec3(0, 1, 0), Vec3(), m_vertices.data());
        EXPECT_EQ(pairs, points.size() >= 2 ? static_cast<int>(points.size()) : 0);
        Destroy(beam);
    }
}

TEST_F(LineEffectTest, LineEffect2ScrollsAndWrapsItsTexture)
{
    TextRecordWriter record;
    record.Field("textureSpeed", "1");
    LineEffect2* beam = Make<LineEffect2>("LineEffect2", &record);
    // A record without "textureLength" keeps a finite length.
    EXPECT_FLOAT_EQ(beam->GetTextureLength(), 5.0f);
    beam->Update(500);
    // The offset runs backwards by speed times seconds: 1 * 0.5 = 0.5. The second update reaches
    // -1 and wraps to 0, so the third starts afresh and ends at -0.7, not -1.7.
    EXPECT_FLOAT_EQ(beam->GetTextureOffset(), -0.5f);
    beam->Update(500);
    EXPECT_FLOAT_EQ(beam->GetTextureOffset(), 0.0f);
    beam->Update(700);
    EXPECT_FLOAT_EQ(beam->GetTextureOffset(), -0.7f);
    Destroy(beam);
}

} // namespace
} // namespace GAME::Test
