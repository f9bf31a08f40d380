/*
 * Drives an entity that pushes water and terrain in timed pulses, and checks its timing, random
 * draws, positions, record keys and editor behaviour. The fixture builds a level with terrain and
 * a water that writes down each ripple together with a clock value. Tests load an entity from text
 * fields, add it to the world and then step it and the clock together. Adding already causes the
 * first push, so counters and recordings are read or cleared before placing, and the record is
 * loaded before that. Editor mode, the debug drawing manager and the random seed are shared
 * between tests and reset after each one.
 */
#include "effects/PointDisturbance.h"

#include "core/Intersection.h"
#include "core/ObjectManager.h"
#include "core/Rand.h"
#include "core/Ray.h"
#include "core/Singleton.h"
#include "engine/LuaManager.h"
#include "environment/Terrain.h"
#include "environment/Water.h"
#include "graphics/DebugRenderManager.h"
#include "tests/support/LevelFixture.h"
#include "tests/support/MathConstants.h"
#include "tests/support/TextRecordTable.h"
#include "tests/support/TextRecordWriter.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace GAME::Test {
namespace {

// Keeps every ripple the world starts, with the time it came.
class RecordingWater : public Water
{
public:
    struct Ripple
    {
        // In milliseconds, the unit Update is stepped in, not the seconds of the record's period
        // fields.
        int time;
        Vec3 position;
        float radius;
        float strength;
    };

    explicit RecordingWater(Region* region) : Water(region) {}
    bool CreateRipple(WorldVec3 const& position, float radius, float strength, SplashType) override
    {
        // Stamps the ripple with the current value of now, so the clock has to be moved before the
        // update that may push, as Run does.
        ripples.push_back({now, position.GetRegionPosition(), radius, strength});
        return true;
    }

    int now = 0;
    std::vector<Ripple> ripples;
};

using Fields = std::vector<std::pair<std::string, std::string>>;

class PointDisturbanceTest : public ::testing::Test
{
protected:
    // The terrain has to exist before a disturbance is placed, since the tests count pushes on it
    // as well as on the water. The level and water pointers are kept for access only; this class
    // never deletes them.
    PointDisturbanceTest()
    {
        m_level = new Level(m_fixture.region);
        m_level->NewTerrain(65, 65);
        m_fixture.region->SetLevel(m_level);
        m_water = new RecordingWater(m_fixture.region);
        m_level->SetWater(m_water);
    }
    // The body runs while m_fixture still exists, so the engine can be switched back here. Without
    // these resets a later test could start in editor mode, with shapes left in the debug queue or
    // with the random sequence seeded by an earlier test.
    ~PointDisturbanceTest() override
    {
        m_fixture.engine.SetEditorMode(false);
        Singleton<DebugRenderManager>::Destroy();
        SeedRand(1);
    }

    // A disturbance loaded from the fields, placed at (20, 0, 20) facing
    // along the world's x axis.
    PointDisturbance* Place(Fields const& fields)
    {
        // Creating the object already draws one random number for its angle, which matters to a
        // test that predicts the sequence.
        auto* disturbance = RegistryCast<PointDisturbance>(ObjectManager::Get()->CreateObject("PointDisturbance"));
        if (disturbance == nullptr)
            return nullptr;
        TextRecordWriter writer;
        for (auto const& [name, value] : fields)
            writer.Field(name, value);
        TextRecordTable const record(writer);
        // Loading comes before AddEntity because adding pushes at once, using the periods, radii
        // and strengths just read.
        disturbance->Load(record.Table());
        // Its z axis along world x.
        Coords const frame(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(20, 0, 20));
        // A non-fatal check, because the fatal ASSERT macros cannot be used in a function that
        // returns a value; callers test the returned pointer for null instead.
        EXPECT_TRUE(m_fixture.world.AddEntity(disturbance, WorldCoords(m_fixture.region, frame), false));
        return disturbance;
    }

    // Updates in steps until `total` milliseconds have passed.
    void Run(PointDisturbance& disturbance, int total, int step)
    {
        // The number of updates is total / step rounded up: 16000 by 100 gives 160. A total that
        // is no multiple of the step overshoots to the end of the last step.
        for (int elapsed = 0; elapsed < total; elapsed += step) {
            // Moved first, so a ripple made by this update carries the time at the end of the
            // step.
            m_water->now += step;
            disturbance.Update(step);
        }
    }

    // Time between neighbouring ripples, one fewer than the ripples. Starting at index 1 makes an
    // empty or single recording give an empty list without subtracting from an unsigned size.
    std::vector<int> Gaps() const
    {
        std::vector<int> gaps;
        for (size_t i = 1; i < m_water->ripples.size(); ++i)
            gaps.push_back(m_water->ripples[i].time - m_water->ripples[i - 1].time);
        return gaps;
    }

    Terrain& GetTerrain() const { return *m_level->GetEditableTerrain(); }

    LevelFixture m_fixture;
    Level* m_level = nullptr;
    RecordingWater* m_water = nullptr;
};

// These are the values of an object that has loaded nothing. They differ from what an empty record
// leaves: here circle mode and 10000 ms, there radial mode and 0 ms. The starting angle is random,
// so only its range of one turn can be checked.
TEST_F(PointDisturbanceTest, IsARegisteredEntityWithItsDefaults)
{
    RTTI_ClassInfo const& info = PointDisturbance::GetStaticClassInfo();
    EXPECT_STREQ(info.GetName(), "PointDisturbance");
    EXPECT_EQ(info.GetParent(), &Entity::GetStaticClassInfo());
    auto* made = RegistryCast<PointDisturbance>(ObjectManager::Get()->CreateObject("PointDisturbance"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetMode(), PointDisturbance::MODE_CIRCLE);
    EXPECT_EQ(made->GetMinimumPeriod(), 10000);
    EXPECT_EQ(made->GetMaximumPeriod(), 10000);
    EXPECT_TRUE(made->GetFallOff());
    EXPECT_TRUE(made->GetRandomizePosition());
    EXPECT_EQ(made->GetTimer(), 0);
    EXPECT_GE(made->GetAngle(), 0.0f);
    EXPECT_LE(made->GetAngle(), 2.0f * kPi);
    // This object was never added to the world, so the test destroys it itself.
    ObjectManager::Get()->DestroyObjectEx(made, __FILE__, __LINE__);
}

TEST_F(PointDisturbanceTest, RecordKeysAndCaseSensitiveModeWords)
{
    struct Case
    {
        char const* word;
        int mode;
    };
    // Only an exact spelling counts. Wrong case, an empty word or a trailing space gives 0, the
    // same value as "Radial", so a mistyped mode silently becomes radial.
    Case const modes[] = {
        {"Radial", 0}, {"Directional", 1}, {"Circle", 2}, {"circle", 0}, {"DIRECTIONAL", 0}, {"", 0}, {"Circle ", 0},
    };
    for (Case const& c : modes)
        EXPECT_EQ(PointDisturbance::ResolveEnum_Mode(c.word), c.mode) << '"' << c.word << '"';
    // Null is accepted and ends at the same 0 as an unknown word.
    EXPECT_EQ(PointDisturbance::ResolveEnum_Mode(nullptr), 0);

    PointDisturbance* loaded = Place({{"mode", "Directional"},
                                      {"minPeriod", "1.5"},
                                      {"maxPeriod", "2.9999"},
                                      {"minRadius", "1"},
                                      {"maxRadius", "4"},
                                      {"minStrength", "0.5"},
                                      {"maxStrength", "2"},
                                      {"randomizePosition", "0"},
                                      {"randomizeRadius", "3"},
                                      {"step", "90"}});
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetMode(), PointDisturbance::MODE_DIRECTIONAL);
    EXPECT_EQ(loaded->GetMinimumPeriod(), 1500);
    // Record periods are seconds and become whole milliseconds by truncation: 2.9999 s is 2999.9
    // ms and is kept as 2999, where rounding would give 3000.
    EXPECT_EQ(loaded->GetMaximumPeriod(), 2999);
    EXPECT_EQ(loaded->GetMinimumRadius(), 1.0f);
    EXPECT_EQ(loaded->GetMaximumRadius(), 4.0f);
    EXPECT_EQ(loaded->GetMinimumStrength(), 0.5f);
    EXPECT_EQ(loaded->GetMaximumStrength(), 2.0f);
    EXPECT_FALSE(loaded->GetRandomizePosition());
    EXPECT_EQ(loaded->GetRandomizeRadius(), 3.0f);
    // The record gives the step in degrees and the entity keeps radians, so 90 becomes half of pi.
    EXPECT_FLOAT_EQ(loaded->GetStep(), kPi / 2.0f);
    // A missing "fallOff" is off, a missing "mode" radial.
    EXPECT_FALSE(loaded->GetFallOff());
    // Loading an empty record still overwrites the defaults the object was made with: the mode
    // goes from circle to radial and the minimum period from 10000 to 0, while randomizing the
    // position stays on.
    PointDisturbance* bare = Place({});
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetMode(), PointDisturbance::MODE_RADIAL);
    EXPECT_EQ(bare->GetMinimumPeriod(), 0);
    EXPECT_TRUE(bare->GetRandomizePosition());
}

// The entity keys of a record, script hooks among them, are not its own.
TEST_F(PointDisturbanceTest, LoadReadsNoScriptHooksNorEntityKeys)
{
    LuaManager* lua = m_fixture.engine.MakeLuaManager();
    lua->Initialize(false, false);
    // Each hook would set a global that is otherwise nil, so the assert run in Lua at the end
    // detects a call to either of them.
    ASSERT_TRUE(lua->RunCode("Hooks = { add = function(id) added = id end, init = function(id) began = id end }"));
    PointDisturbance* loaded = Place({{"onAddToWorld", "Hooks.add"},
                                      {"onInitialUpdate", "Hooks.init"},
                                      {"useBoundingBoxesForDynamicObstacles", "1"},
                                      {"maxRadius", "2"}});
    ASSERT_NE(loaded, nullptr);
    // Placing would be the moment for the add hook and this first update the moment for the
    // initial one, so both have had their chance before the check.
    loaded->Update(16);
    // Shows that the record was read at all; otherwise the missing hooks would prove nothing.
    EXPECT_EQ(loaded->GetMaximumRadius(), 2.0f);
    EXPECT_TRUE(lua->RunCode("assert(added == nil and began == nil)"));
    EXPECT_FALSE(loaded->GetUseBoundingBoxesForDynamicObstacles());
}

// It pushes as it is placed, then after each wait; a maximum below the
// minimum waits the minimum.
TEST_F(PointDisturbanceTest, WaitsFollowThePeriods)
{
    struct Case
    {
        char const* minimum;
        char const* maximum;
        // Bounds in milliseconds for the gaps measured, while the two strings above are seconds.
        int shortest;
        int longest;
    };
    Case const cases[] = {
        {"2", "2", 2000, 2000},
        {"3", "1", 3000, 3000},
        {"1", "1.5", 1000, 1500},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.minimum) + " to " + c.maximum);
        // Has to happen before Place, whose push is the one expected at time 0 below.
        m_water->ripples.clear();
        m_water->now = 0;
        PointDisturbance* disturbance =
            Place({{"minPeriod", c.minimum}, {"maxPeriod", c.maximum}, {"maxRadius", "1"}, {"maxStrength", "1"}});
        ASSERT_NE(disturbance, nullptr);
        // Long enough for the slowest case: with a wait of 3000 ms the pushes come at 0, 3000,
        // 6000, 9000, 12000 and 15000, which is the six required below.
        Run(*disturbance, 16000, 100);
        ASSERT_GE(m_water->ripples.size(), 6u);
        EXPECT_EQ(m_water->ripples.front().time, 0);
        for (int gap : Gaps()) {
            // Updates come every 100 ms, so measured gaps are multiples of 100. The bounds are
            // too, so a wait that ends between two updates still fits when it is seen at the next
            // one.
            EXPECT_GE(gap, c.shortest);
            EXPECT_LE(gap, c.longest);
        }
        m_fixture.world.RemoveEntity(disturbance, false);
    }
}

// One rand for the angle as it is made; placing it pushes: one rand for the
// strength, then one for the radius, then one for the wait.
TEST_F(PointDisturbanceTest, StrengthIsDrawnBeforeRadius)
{
    // Reads the first four numbers of the sequence ahead, dropping the one used for the angle,
    // then seeds again so the entity draws the same four. An extra or reordered draw in the
    // entity's code makes the expectations below fail.
    SeedRand(7);
    Rand();
    int const strengthDraw = Rand();
    int const radiusDraw = Rand();
    int const waitDraw = Rand();
    SeedRand(7);
    uint32_t const before = GetTerrain().GetNumDisturbances();
    PointDisturbance* disturbance = Place({{"minPeriod", "1"},
                                           {"maxPeriod", "5"},
                                           {"minRadius", "1"},
                                           {"maxRadius", "3"},
                                           {"minStrength", "10"},
                                           {"maxStrength", "20"}});
    ASSERT_NE(disturbance, nullptr);
    ASSERT_EQ(m_water->ripples.size(), 1u);
    RecordingWater::Ripple const& ripple = m_water->ripples[0];
    // The draw is scaled from 0..32767 onto minimum..maximum: 0 gives 10 and 32767 gives 20. The
    // radius below is scaled the same way onto 1..3.
    EXPECT_FLOAT_EQ(ripple.strength, static_cast<float>(strengthDraw) / 32767.0f * 10.0f + 10.0f);
    EXPECT_FLOAT_EQ(ripple.radius, static_cast<float>(radiusDraw) / 32767.0f * 2.0f + 1.0f);
    // The record names no randomize radius, so the push stays at the entity's origin although
    // randomizing is on.
    EXPECT_EQ(ripple.position, Vec3(20, 0, 20));
    // The remainder by 4001, which is 5000 - 1000 + 1, makes both ends reachable: waits run from
    // 1000 to 5000 ms inclusive.
    EXPECT_EQ(disturbance->GetTimer(), 1000 + waitDraw % 4001);
    EXPECT_EQ(GetTerrain().GetNumDisturbances(), before + 1);
}

// Circling: each push stands randomize radius from the origin at the
// angle, which then advances by the step. A randomized radial push lands
// on the circle of that radius at a random angle.
TEST_F(PointDisturbanceTest, PushesMoveByTheRandomizeRadius)
{
    PointDisturbance* circling = Place({{"mode", "Circle"},
                                        {"minPeriod", "1"},
                                        {"maxPeriod", "1"},
                                        {"randomizeRadius", "2"},
                                        {"step", "90"},
                                        {"maxRadius", "1"}});
    ASSERT_NE(circling, nullptr);
    // The first push came as it was placed.
    float const angle = circling->GetAngle() - kPi / 2.0f;
    // A single update as long as the whole period brings exactly the second push.
    Run(*circling, 1000, 1000);
    ASSERT_EQ(m_water->ripples.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        // The first push used the starting angle and the second one 90 degrees more, so the two
        // stand a quarter turn apart on a circle of radius 2 around (20, 0, 20).
        float const a = angle + static_cast<float>(i) * kPi / 2.0f;
        Vec3 const& p = m_water->ripples[static_cast<size_t>(i)].position;
        EXPECT_NEAR(p.x, 20.0f + 2.0f * std::cos(a), 1e-4f) << i;
        EXPECT_EQ(p.y, 0.0f);
        EXPECT_NEAR(p.z, 20.0f + 2.0f * std::sin(a), 1e-4f) << i;
    }
    // Two pushes have advanced the angle by two steps of 90 degrees, half a turn in all, and it is
    // not expected to be wrapped back into one turn.
    EXPECT_FLOAT_EQ(circling->GetAngle(), angle + kPi);
    m_fixture.world.RemoveEntity(circling, false);

    m_water->ripples.clear();
    PointDisturbance* scattered = Place({{"randomizeRadius", "3"}, {"maxRadius", "1"}});
    ASSERT_NE(scattered, nullptr);
    ASSERT_EQ(m_water->ripples.size(), 1u);
    Vec3 const offset = m_water->ripples[0].position - Vec3(20, 0, 20);
    // The direction is random, so only the distance from the origin can be checked.
    EXPECT_NEAR(Length(offset), 3.0f, 1e-4f);
}

// Every mode reaches the terrain, the directional one along the entity's
// z axis.
TEST_F(PointDisturbanceTest, EveryModePushesTheTerrain)
{
    for (char const* mode : {"Radial", "Directional", "Circle"}) {
        SCOPED_TRACE(mode);
        uint32_t const before = GetTerrain().GetNumDisturbances();
        // No period is given, so the wait is 0, but the test never calls Update and only the push
        // made by placing is counted.
        PointDisturbance* disturbance = Place({{"mode", mode}, {"maxRadius", "2"}, {"maxStrength", "1"}});
        ASSERT_NE(disturbance, nullptr);
        EXPECT_EQ(GetTerrain().GetNumDisturbances(), before + 1);
        m_fixture.world.RemoveEntity(disturbance, false);
    }
}

TEST_F(PointDisturbanceTest, OnlyTheEditorPicksItsSphere)
{
    PointDisturbance* disturbance = Place({{"maxRadius", "2"}});
    ASSERT_NE(disturbance, nullptr);
    disturbance->UpdateBoundingBox();
    ABBox const box = disturbance->GetRegionBoundingBox(false);
    EXPECT_EQ(box.center, Vec3(20, 0, 20));
    // The box encloses the sphere of the maximum radius, so each half extent is 2.
    EXPECT_EQ(box.half, Vec3(2, 2, 2));

    Intersection hit;
    Ray const toward(Vec3(10, 0, 20), Vec3(1, 0, 0));
    disturbance->GetIntersection(toward, hit, PHYSICS_SURFACE_NONE, false);
    // Outside the editor the ray that would hit leaves the distance at infinity, the value that
    // also marks a miss below.
    EXPECT_EQ(hit.distance, std::numeric_limits<float>::infinity());

    m_fixture.engine.SetEditorMode(true);
    struct Case
    {
        Ray ray;
        float distance;
    };
    float const miss = std::numeric_limits<float>::infinity();
    // The sphere has its centre at (20, 0, 20) and radius 2. From x = 10 the near side at x = 18
    // is 8 units away. At z = 23 the ray passes 3 units from the centre and misses. Starting at x
    // = 18 it leaves at x = 22, 4 units on.
    Case const cases[] = {
        {toward, 8.0f},
        // From inside: at once.
        {Ray(Vec3(20.5f, 0, 20), Vec3(0, 0, 1)), 0.0f},
        // Away from it, and beside it.
        {Ray(Vec3(10, 0, 20), Vec3(-1, 0, 0)), miss},
        {Ray(Vec3(10, 0, 23), Vec3(1, 0, 0)), miss},
        // Starting on the sphere: the far side.
        {Ray(Vec3(18, 0, 20), Vec3(1, 0, 0)), 4.0f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ray.origin.x << "," << c.ray.origin.z << " along " << c.ray.direction.x
                                        << "," << c.ray.direction.z);
        // A new result for each ray, so the distance of an earlier hit cannot stand in for a miss.
        Intersection result;
        disturbance->GetIntersection(c.ray, result, PHYSICS_SURFACE_NONE, false);
        EXPECT_FLOAT_EQ(result.distance, c.distance);
        if (c.distance != miss) {
            EXPECT_EQ(result.surface, 0u);
            EXPECT_EQ(result.point, c.ray.GetPoint(c.distance));
        }
    }
}

// In the editor every update draws the two radii; the directional one
// adds its arrow.
TEST_F(PointDisturbanceTest, TheEditorSeesItsReach)
{
    m_fixture.engine.SetEditorMode(true);
    struct Case
    {
        char const* mode;
        // Shapes one update adds to the queue: two radii, and two more for the arrow of the
        // directional mode.
        size_t shapes;
    };
    for (Case const& c : {Case{"Radial", 2}, Case{"Directional", 4}}) {
        SCOPED_TRACE(c.mode);
        // With a wait of 10 seconds the 16 ms update below brings no push, so the shapes counted
        // come from drawing alone.
        PointDisturbance* disturbance = Place({{"mode", c.mode}, {"minPeriod", "10"}, {"maxPeriod", "10"}});
        ASSERT_NE(disturbance, nullptr);
        DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
        // Taken after placing and compared as a difference, because the queue is not emptied
        // between the cases.
        size_t const before = debug->GetQueue().size();
        disturbance->Update(16);
        EXPECT_EQ(debug->GetQueue().size(), before + c.shapes);
        m_fixture.world.RemoveEntity(disturbance, false);
    }
}

} // namespace
} // namespace GAME::Test
