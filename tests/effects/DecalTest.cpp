/*
 * Drives single decals through loading, ageing, opacity and editor picking without a graphics
 * engine or a world. A decal comes out of the class registry inactive, Load reads its record and
 * activates it, and Update then ages it until its life is over. Times are in seconds in a record
 * and in milliseconds for Update. Opacity is worked out from the age, so the tests advance the age
 * in steps and compare.
 */
#include "effects/Decal.h"

#include "core/Intersection.h"
#include "core/ObjectManager.h"
#include "core/Ray.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TextRecordTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace GAME::Test {
namespace {

using DecalFields = std::vector<std::pair<std::string, std::string>>;

// Decals made through the class registry and loaded from records written in
// code; no graphics engine and no world.
class DecalTest : public ::testing::Test
{
protected:
    void SetUp() override { ObjectManager::Destroy(); }
    void TearDown() override
    {
        m_engine.SetEditorMode(false);
        for (Decal* decal : m_made)
            ObjectManager::Get()->DestroyObjectEx(decal, __FILE__, __LINE__);
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
    }

    // Remembers the decal before loading it, so TearDown destroys it whichever way Make returns.
    // Without load the decal stays as the registry made it; an empty field list still runs Load
    // and gives the record defaults.
    Decal* Make(DecalFields const& fields, bool load = true)
    {
        auto* decal = RegistryCast<Decal>(ObjectManager::Get()->CreateObject("Decal"));
        if (decal == nullptr)
            return nullptr;
        m_made.push_back(decal);
        if (!load)
            return decal;
        TextRecordWriter writer;
        for (auto const& [name, value] : fields)
            writer.Field(name, value);
        TextRecordTable const table(writer);
        decal->Load(table.Table());
        return decal;
    }

    RecordingEngine m_engine;
    std::vector<Decal*> m_made;
};

TEST_F(DecalTest, RecordKeysAndTheirDefaults)
{
    Decal* fresh = Make({}, false);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(fresh->IsActive());
    EXPECT_FALSE(fresh->IsLoaded());
    EXPECT_EQ(fresh->GetMinOpacity(), 0.0f);
    EXPECT_EQ(fresh->GetMaxOpacity(), 1.0f);

    Decal* plain = Make({});
    EXPECT_TRUE(plain->IsActive());
    EXPECT_TRUE(plain->IsLoaded());
    EXPECT_EQ(plain->GetTextureFileName(), "FX/Decals/defaultdecal.tex");
    EXPECT_EQ(plain->GetBumpTextureFileName(), "");
    EXPECT_EQ(plain->GetWidth(), 1.0f);
    EXPECT_EQ(plain->GetHeight(), 1.0f);
    // Load's default, unlike the 0 of the unloaded decal above. With the maximum also 1, a record
    // without opacity keys stays opaque.
    EXPECT_EQ(plain->GetMinOpacity(), 1.0f);
    EXPECT_EQ(plain->GetMaxOpacity(), 1.0f);
    EXPECT_EQ(plain->GetLife(), 0);
    EXPECT_EQ(plain->GetPeriod(), 0);
    EXPECT_FALSE(plain->IsTerrainOnly());
    EXPECT_TRUE(plain->GetRotate());
    EXPECT_NEAR(plain->GetSlopeAngle(), 0.0f, 1e-6f);
    EXPECT_EQ(plain->GetVariantWidth(), 1.0f);
    // Variants count from 1, so index 0 sits one variant to the left.
    EXPECT_EQ(plain->GetVariantOffset(), -1.0f);
    EXPECT_TRUE(plain->IsSavedByEditor());

    // Seconds become milliseconds and degrees become radians: life 2.5 gives 2500, period 0.0019
    // gives 1.9 cut to 1, and maxAngle 45 gives 0.785398.
    Decal* full = Make({{"texture", "fx/scorch.tex"},
                        {"bumpTexture", "fx/scorch_bump.tex"},
                        {"width", "3"},
                        {"height", "5"},
                        {"minOpacity", "0.25"},
                        {"maxOpacity", "0.75"},
                        {"life", "2.5"},
                        {"period", "0.0019"},
                        {"fadeIn", "1"},
                        {"fadeAfter", "1.5"},
                        {"terrainOnly", "1"},
                        {"rotate", "0"},
                        {"maxAngle", "45"},
                        {"variantsOnTexture", "4"},
                        {"variantIndex", "2"}});
    EXPECT_EQ(full->GetTextureFileName(), "fx/scorch.tex");
    EXPECT_EQ(full->GetBumpTextureFileName(), "fx/scorch_bump.tex");
    EXPECT_EQ(full->GetWidth(), 3.0f);
    EXPECT_EQ(full->GetHeight(), 5.0f);
    EXPECT_EQ(full->GetMinOpacity(), 0.25f);
    EXPECT_EQ(full->GetMaxOpacity(), 0.75f);
    EXPECT_EQ(full->GetLife(), 2500);
    EXPECT_EQ(full->GetPeriod(), 1) << "seconds to whole milliseconds, truncated";
    EXPECT_EQ(full->GetFadeInTime(), 1000);
    EXPECT_EQ(full->GetFadeAfterTime(), 1500);
    EXPECT_TRUE(full->IsTerrainOnly());
    EXPECT_FALSE(full->GetRotate());
    EXPECT_NEAR(full->GetSlopeAngle(), 0.785398f, 1e-5f);
    EXPECT_EQ(full->GetVariantWidth(), 0.25f);
    // One of four variants is 0.25 wide, and the second starts at (2 - 1) times 0.25.
    EXPECT_EQ(full->GetVariantOffset(), 0.25f);
    // Without a graphics engine no resource is taken, and there is no pass.
    EXPECT_EQ(full->GetTexture(0, Name::noName), nullptr);
    EXPECT_EQ(full->GetNumRenderPasses(Name::noName, RGI_UNKNOWN), 0);

    full->SetDynamic(true);
    EXPECT_FALSE(full->IsSavedByEditor());
}

// A variant count below 1 is taken as 1. Lives beyond the int32_t range stop at its ends, and a
// nan life becomes 0. 1e39 is more than a float can hold, and a width or height that is infinite,
// nan or 0 has to end up as a finite number other than 0.
TEST_F(DecalTest, HostileRecordValuesStayBounded)
{
    struct Case
    {
        DecalFields fields;
        float variantWidth;
        int32_t life;
    };
    Case const cases[] = {
        {{{"variantsOnTexture", "0"}}, 1.0f, 0},
        {{{"variantsOnTexture", "-3"}, {"life", "1e30"}}, 1.0f, std::numeric_limits<int32_t>::max()},
        {{{"life", "-1e30"}}, 1.0f, std::numeric_limits<int32_t>::min()},
        {{{"life", "nan"}, {"width", "nan"}, {"height", "0"}}, 1.0f, 0},
        {{{"width", "1e39"}, {"height", "-1e39"}}, 1.0f, 0},
    };
    for (Case const& c : cases) {
        Decal* decal = Make(c.fields);
        EXPECT_TRUE(std::isfinite(decal->GetWidth()) && decal->GetWidth() != 0.0f);
        EXPECT_TRUE(std::isfinite(decal->GetHeight()) && decal->GetHeight() != 0.0f);
        EXPECT_EQ(decal->GetVariantWidth(), c.variantWidth);
        EXPECT_EQ(decal->GetLife(), c.life);
        EXPECT_TRUE(std::isfinite(decal->GetOpacity()));
    }
}

// Fading scales the maximum and then keeps to the minimum: 500 of a 1000 ms fade-in gives 0.5, age
// 7500 gives (10000 - 7500) / 5000 = 0.5, and at 9900 the 0.02 is raised to 0.2. A pulse instead
// runs between the two bounds, so a quarter of its period gives 0.2 + 0.8 / 2 = 0.6. With a life
// and no fadeAfter, the pulse's peak is scaled by the share of life left, 3/4 at 1000 ms and 1/4
// at 3000.
TEST_F(DecalTest, OpacityFollowsTheLifeOrThePulse)
{
    struct Sample
    {
        int ageMs;
        float opacity;
    };
    struct Case
    {
        char const* what;
        DecalFields fields;
        std::vector<Sample> samples;
    };
    DecalFields const faded = {
        {"life", "10"}, {"fadeIn", "1"}, {"fadeAfter", "5"}, {"minOpacity", "0.2"}, {"maxOpacity", "1"}};
    Case const cases[] = {
        {"no life, no period", {{"maxOpacity", "0.75"}, {"minOpacity", "0.1"}}, {{0, 0.75f}, {3600000, 0.75f}}},
        {"fade in, hold, fade out",
         faded,
         {{0, 0.2f}, {500, 0.5f}, {1000, 1.0f}, {3000, 1.0f}, {5000, 1.0f}, {7500, 0.5f}, {9900, 0.2f}}},
        {"pulse of 2 s",
         {{"period", "2"}, {"minOpacity", "0.2"}, {"maxOpacity", "1"}},
         {{0, 0.2f}, {500, 0.6f}, {1000, 1.0f}, {1500, 0.6f}, {2000, 0.2f}, {3000, 1.0f}}},
        {"pulse within a life", {{"period", "2"}, {"life", "4"}, {"minOpacity", "0"}}, {{1000, 0.75f}, {3000, 0.25f}}},
    };
    for (Case const& c : cases) {
        Decal* decal = Make(c.fields);
        int age = 0;
        // The samples have to be in rising order, since Update takes the time passed since the one
        // before.
        for (Sample const& sample : c.samples) {
            // Entity::Update runs the initial update, then ages the decal.
            decal->Update(sample.ageMs - age);
            age = sample.ageMs;
            ASSERT_EQ(decal->GetAge(), sample.ageMs) << c.what;
            EXPECT_NEAR(decal->GetOpacity(), sample.opacity, 1e-5f) << c.what << " at " << sample.ageMs;
            EXPECT_GE(decal->GetOpacity(), decal->GetMinOpacity() - 1e-6f) << c.what;
        }
        EXPECT_FALSE(decal->IsComplete() && decal->GetLife() == 0);
    }
}

// Half of a 2 ms period is 1 ms, so the pulse is at its minimum on even ages and at its maximum on
// odd ones. A period of 1 ms would have a whole-number half of 0 and nothing to divide by.
TEST_F(DecalTest, APeriodBelowTwoMillisecondsCountsAsTwo)
{
    for (char const* period : {"0.001", "-0.5"}) {
        Decal* decal = Make({{"period", period}, {"minOpacity", "0"}, {"maxOpacity", "1"}});
        for (int age = 0; age < 6; ++age) {
            float const opacity = decal->GetOpacity();
            ASSERT_TRUE(std::isfinite(opacity)) << period << " at " << age;
            EXPECT_EQ(opacity, age % 2 == 0 ? 0.0f : 1.0f) << period << " at " << age;
            decal->Update(1);
        }
    }
}

// Ageing depends on the decal being active. The update that reaches 1000 ms completes it and
// switches it off, so 500 more leave the age at 1000, and a decal that was never loaded does not
// age.
TEST_F(DecalTest, LifeCompletesOnlyWhenActive)
{
    Decal* decal = Make({{"life", "1"}});
    decal->Update(999);
    EXPECT_FALSE(decal->IsComplete());
    decal->Update(1);
    EXPECT_TRUE(decal->IsComplete());
    // Not in the world: it only stops.
    EXPECT_FALSE(decal->IsActive());
    decal->Update(500);
    EXPECT_EQ(decal->GetAge(), 1000);
    EXPECT_FALSE(ObjectManager::Get()->IsObjectOnDeletedList(decal));

    Decal* unloaded = Make({}, false);
    unloaded->Update(100);
    EXPECT_EQ(unloaded->GetAge(), 0);
}

// The distances fit a sphere of radius 2.5: the ray through the centre meets it at 10 - 2.5 = 7.5,
// the one 1.5 higher at 10 - sqrt(6.25 - 2.25) = 8, and the one 3 higher misses. A ray that starts
// inside hits at distance 0.
TEST_F(DecalTest, EditorPicksWithASphereAroundTheDecal)
{
    Decal* decal = Make({});
    struct Case
    {
        bool editor;
        bool dynamic;
        Ray ray;
        float distance;
    };
    float const none = std::numeric_limits<float>::infinity();
    // The decal sits at the origin of no region.
    Case const cases[] = {
        {false, false, Ray(Vec3(0, 0, -10), Vec3(0, 0, 1)), none},
        {true, true, Ray(Vec3(0, 0, -10), Vec3(0, 0, 1)), none},
        {true, false, Ray(Vec3(0, 0, -10), Vec3(0, 0, 1)), 7.5f},
        {true, false, Ray(Vec3(0, 1.5f, -10), Vec3(0, 0, 1)), 8.0f},
        {true, false, Ray(Vec3(0, 3, -10), Vec3(0, 0, 1)), none},
        {true, false, Ray(Vec3(0, 0, 1), Vec3(0, 0, 1)), 0.0f},
        {true, false, Ray(Vec3(0, 0, 10), Vec3(0, 0, 1)), none},
    };
    for (Case const& c : cases) {
        // One decal serves all the cases, so both switches are set each time. A hit needs the
        // editor mode and a decal that is not dynamic.
        m_engine.SetEditorMode(c.editor);
        decal->SetDynamic(c.dynamic);
        Intersection hit;
        decal->GetIntersection(c.ray, hit, PHYSICS_SURFACE_NONE, false);
        EXPECT_EQ(hit.distance, c.distance);
        if (c.distance != none) {
            EXPECT_EQ(hit.surface, 0u);
            EXPECT_EQ(hit.point, c.ray.origin + c.ray.direction * c.distance);
        }
    }
}

} // namespace
} // namespace GAME::Test
