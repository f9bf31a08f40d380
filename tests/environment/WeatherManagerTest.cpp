/*
 * Drives a WeatherManager over a small in-memory database and checks how it turns climates into
 * weather systems, wind, darkness and fog. Entering a climate picks one of its choices, which sets
 * targets and creates or retargets systems; Update then moves the current values towards those
 * targets and steps the systems. The real particle kinds are replaced by a recorder, installed
 * after the manager is initialised and before any climate is entered, so each test sees exactly
 * what the manager passes on. The quality option must be set before a manager is made, because
 * tests that need another quality build a new one.
 */
#include "environment/WeatherManager.h"

#include "core/ObjectManager.h"
#include "engine/Options.h"
#include "environment/WeatherSystem.h"
#include "resources/DatabaseArchive.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderFlag.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/RegionFixture.h"
#include "world/SectorData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

// A weather system that only records what the manager asks of it.
class WeatherManagerTestSystem : public WeatherSystem
{
public:
    using WeatherSystem::WeatherSystem;
    void Initialize() override { ++initialized; }
    // Notes the step and then calls the base class, which ramps the intensity; without that call
    // the systems would never move towards their targets. The other overrides do not reach the
    // base.
    void Update(int elapsedMs) override
    {
        steps.push_back(elapsedMs);
        WeatherSystem::Update(elapsedMs);
    }
    // Returns 1 so that the manager's total is the number of systems it asked.
    unsigned AddToScene(GraphicsScene&, Region*) override { return 1; }
    void ApplyModifier(ParticleModifier const&, int elapsedMs) override { modifierSteps.push_back(elapsedMs); }

    int initialized = 0;
    std::vector<int> steps;
    std::vector<int> modifierSteps;
};

// A manager over a database with two templates ("Rain", "Fog") and three
// climates: "wet" (Rain 50 %, darkness 0.5, fog distance 10, wind 0.5),
// "foggy" (Fog 20 to 80 %) and "hail" (a template that does not exist).
class WeatherManagerTest : public ::testing::Test, protected GAME::Test::TwoRegionWorld
{
protected:
    void SetUp() override
    {
        ObjectManager::Destroy();
        // Very high quality is the lowest level at which the manager accepts particle modifiers,
        // which several tests register.
        engine.GetOptions()->SetQuality(Options::weatherQuality, Options::QUALITY_VERY_HIGH);
        GAME::Test::ArzWriter writer(true);
        writer.AddRecord(WeatherManager::kConfigRecord).String("systems", {"records/w/rain.dbr", "records/w/fog.dbr"});
        writer.AddRecord("records/w/rain.dbr").String("type", {"Rain"}).String("name", {"Rain"});
        writer.AddRecord("records/w/fog.dbr").String("type", {"Fog"}).String("name", {"Fog"});
        // Equal bounds fix the intensity at 50 percent, so every target of this climate can be
        // worked out in advance. The "foggy" choice below has a real range instead, for tests that
        // select a point in it.
        writer.AddRecord("records/w/wetchoice.dbr")
            .String("system1", {"Rain"})
            .Int("minIntensity1", {50})
            .Int("maxIntensity1", {50})
            .Float("darknessAdjustment", {0.5f})
            .Float("fogDistanceAdjustment", {10.0f})
            .Float("windIntensity", {0.5f});
        writer.AddRecord("records/w/fogchoice.dbr")
            .String("system1", {"Fog"})
            .Int("minIntensity1", {20})
            .Int("maxIntensity1", {80});
        writer.AddRecord("records/w/hailchoice.dbr").String("system1", {"Hail"});
        struct ClimateName
        {
            char const* climate;
            char const* choice;
        };
        for (ClimateName const c :
             {ClimateName{"wet", "wetchoice"}, ClimateName{"foggy", "fogchoice"}, ClimateName{"hail", "hailchoice"}})
            writer.AddRecord(std::string("records/w/") + c.climate + ".dbr")
                .Int("climate1chance", {1})
                .String("climate1dbr", {std::string("records/w/") + c.choice + ".dbr"});
        m_bytes = writer.Build();
        ASSERT_TRUE(m_database.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size())));
        engine.SetDatabaseArchive(&m_database);
        m_manager = MakeManager();
    }
    void TearDown() override
    {
        m_manager.reset();
        engine.SetDatabaseArchive(nullptr);
        ObjectManager::Destroy();
    }

    // Also used by tests that need a manager for another quality. The seed precedes Initialize to
    // make the draws repeatable, and the maker replaces the default one before any climate can
    // create a system.
    std::unique_ptr<WeatherManager> MakeManager()
    {
        auto manager = std::make_unique<WeatherManager>();
        manager->GetRandomGen().Seed(1234);
        manager->Initialize();
        manager->SetSystemMaker([](WeatherManager& owner, WeatherTemplate const&, int index, float intensity) {
            return std::make_unique<WeatherManagerTestSystem>(owner, index, intensity);
        });
        return manager;
    }

    // Reuses one sector object, so entering the same name twice looks to the manager like crossing
    // into another sector with the same climate.
    void EnterClimate(std::string const& name)
    {
        m_sector.climateRecord = "records/w/" + name + ".dbr";
        m_manager->ChangeClimate(&m_sector);
    }

    // The static cast holds only because every system comes from the maker set in MakeManager. The
    // pointer belongs to the manager and is lost once the system is removed.
    WeatherManagerTestSystem* System(unsigned i) const
    {
        return static_cast<WeatherManagerTestSystem*>(m_manager->GetSystem(i));
    }

    std::vector<uint8_t> m_bytes;
    DatabaseArchive m_database;
    ClimateSectorData m_sector;
    std::unique_ptr<WeatherManager> m_manager;
};

TEST_F(WeatherManagerTest, LongFrameStepsSystemsWindTimersByAtMost100Ms)
{
    EnterClimate("wet");
    ASSERT_EQ(m_manager->GetNumSystems(), 1u);
    ParticleModifier push;
    push.life = 2000;
    m_manager->RegisterParticleModifier(7, push);
    // Read before the update, since the starting timers and wind strength are random and only
    // their change can be predicted.
    int const climateTimer = m_manager->GetClimate().GetTimer();
    int const directionTimer = m_manager->GetWindDirectionTimer();
    int const strengthTimer = m_manager->GetWindStrengthTimer();
    float const strength = m_manager->GetWindStrength();

    m_manager->Update(WorldVec3(), 500);

    EXPECT_EQ(System(0)->steps, std::vector<int>{100});
    EXPECT_EQ(m_manager->GetWindDirectionTimer(), directionTimer - 100);
    EXPECT_EQ(m_manager->GetWindStrengthTimer(), strengthTimer - 100);
    // The rest takes the whole frame.
    EXPECT_EQ(m_manager->GetClimate().GetTimer(), climateTimer - 500);
    ASSERT_NE(m_manager->GetModifier(7), nullptr);
    EXPECT_EQ(m_manager->GetModifier(7)->life, 1500);
    EXPECT_EQ(System(0)->modifierSteps, std::vector<int>{500});
    EXPECT_FLOAT_EQ(m_manager->GetDarkness(), 0.05f);
    EXPECT_FLOAT_EQ(m_manager->GetFogDistanceAdjustment(), 0.5f);
    EXPECT_FLOAT_EQ(m_manager->GetTargetWindStrength(), 1.5f);
    EXPECT_FLOAT_EQ(m_manager->GetWindStrength(), strength + 0.05f);
}

// The targets are the climate's adjustments times 0.5: 0.5 becomes 0.25 and 10 becomes 5. Two
// seconds bring darkness to 0.2 and fog distance to 2. Ten more would overshoot both, so they must
// stop exactly at the target. UpdateAmbience is called directly to leave systems and wind timers
// out of it.
TEST_F(WeatherManagerTest, AmbienceRampsAtTheirRatesAndStopAtTheTarget)
{
    EnterClimate("wet");
    // The adjustments at the choice's weight, the mean intensity 0.5.
    EXPECT_FLOAT_EQ(m_manager->GetTargetDarkness(), 0.25f);
    EXPECT_FLOAT_EQ(m_manager->GetTargetFogDistanceAdjustment(), 5.0f);
    for (int i = 0; i < 2; ++i)
        m_manager->UpdateAmbience(1000);
    EXPECT_FLOAT_EQ(m_manager->GetDarkness(), 0.2f);
    EXPECT_FLOAT_EQ(m_manager->GetFogDistanceAdjustment(), 2.0f);
    m_manager->UpdateAmbience(10000);
    EXPECT_FLOAT_EQ(m_manager->GetDarkness(), 0.25f);
    EXPECT_FLOAT_EQ(m_manager->GetFogDistanceAdjustment(), 5.0f);
}

// The adjustment is the viewer's movement since the previous update: from (5, 5) to (7, 4) it is 2
// and -1. The first update has no earlier position, and without the special case the viewer would
// seem to have jumped there.
TEST_F(WeatherManagerTest, MovementAdjustmentIsZeroOnTheFirstUpdate)
{
    m_manager->Update(WorldVec3(west, Vec3(5.0f, 0.0f, 5.0f)), 10);
    EXPECT_EQ(m_manager->GetMovementAdjustment().x, 0.0f);
    m_manager->Update(WorldVec3(west, Vec3(7.0f, 0.0f, 4.0f)), 10);
    EXPECT_FLOAT_EQ(m_manager->GetMovementAdjustment().x, 2.0f);
    EXPECT_FLOAT_EQ(m_manager->GetMovementAdjustment().z, -1.0f);
}

// Leaving a climate does not delete its systems; they stay in the list with a target of zero and
// fade. Everything else the climate had set goes back to neutral, with the wind target at 1.
// Entering the same climate afterwards must load it again, although its name has not changed.
TEST_F(WeatherManagerTest, SectorWithoutClimateFadesAndTheNextClimateIsReadAnew)
{
    EnterClimate("wet");
    ASSERT_EQ(m_manager->GetClimate().GetChosen(), 0);
    m_manager->ChangeClimate(nullptr);
    EXPECT_TRUE(m_manager->GetClimate().IsCleared());
    ASSERT_EQ(m_manager->GetNumSystems(), 1u);
    EXPECT_EQ(System(0)->GetTargetIntensity(), 0.0f);
    EXPECT_EQ(m_manager->GetTargetDarkness(), 0.0f);
    EXPECT_EQ(m_manager->GetTargetFogDistanceAdjustment(), 0.0f);
    EXPECT_EQ(m_manager->GetTargetWindStrength(), 1.0f);
    EXPECT_EQ(m_manager->GetTargetFogColorAdjustment().a, 0.0f);

    // Further sectors without climate change nothing, and the cleared
    // climate's timer stands still.
    m_manager->Update(WorldVec3(), 500);
    m_manager->ChangeClimate(nullptr);
    EXPECT_EQ(m_manager->GetClimate().GetTimer(), WeatherClimate::kClearedTimerMs);

    EnterClimate("wet");
    EXPECT_FALSE(m_manager->GetClimate().IsCleared());
    EXPECT_EQ(m_manager->GetClimate().GetName(), "records/w/wet.dbr");
    EXPECT_EQ(m_manager->GetClimate().GetChosen(), 0);
    EXPECT_FLOAT_EQ(System(0)->GetTargetIntensity(), 0.5f);
}

// Choices are numbered from 1 here but from 0 in GetChoice. The second argument picks a point
// between the bounds and is clamped to 0 to 1, so 2.0 gives 0.8 and -1.0 gives 0.2.
TEST_F(WeatherManagerTest, SameClimateKeepsItsChoiceAndOutOfRangeSelectionsAreIgnored)
{
    EnterClimate("foggy");
    m_manager->SelectClimateChoice(1, 2.0f);
    ClimateChoice const& choice = m_manager->GetClimate().GetChoice(0);
    EXPECT_FLOAT_EQ(choice.systems[0].intensity, 0.8f);
    EXPECT_EQ(m_manager->GetClimate().GetTimer(), WeatherClimate::kSelectedTimerMs);

    // Drawing again would almost certainly give another intensity between 0.2 and 0.8 and another
    // timer, so unchanged values show that the selection survived.
    EnterClimate("foggy");
    EXPECT_FLOAT_EQ(choice.systems[0].intensity, 0.8f);
    EXPECT_EQ(m_manager->GetClimate().GetTimer(), WeatherClimate::kSelectedTimerMs);

    // A fraction of 0 would lower the intensity to 0.2 if either number were accepted.
    for (int outside : {0, 6}) {
        m_manager->SelectClimateChoice(outside, 0.0f);
        EXPECT_FLOAT_EQ(choice.systems[0].intensity, 0.8f);
    }
    m_manager->SelectClimateChoice(1, -1.0f);
    EXPECT_FLOAT_EQ(choice.systems[0].intensity, 0.2f);
}

// Gusts start at high quality and modifiers at very high. The multiplier stretches the spawn
// intervals, so low quality makes a third of the particles.
TEST_F(WeatherManagerTest, QualityDecidesGustsModifiersAndSpawnRates)
{
    struct Case
    {
        Options::Quality quality;
        bool gusts;
        bool modifiers;
        int multiplier;
    };
    Case const cases[] = {
        {Options::QUALITY_LOW, false, false, 3}, {Options::QUALITY_MEDIUM, false, false, 2},
        {Options::QUALITY_HIGH, true, false, 1}, {Options::QUALITY_VERY_HIGH, true, true, 1},
        {Options::QUALITY_ULTRA, true, true, 1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.quality));
        engine.GetOptions()->SetQuality(Options::weatherQuality, c.quality);
        // A new manager for each row, made after the quality has been set.
        std::unique_ptr<WeatherManager> manager = MakeManager();
        EXPECT_EQ(manager->GetAdvancedWind(), c.gusts);
        manager->RegisterParticleModifier(1, ParticleModifier());
        EXPECT_EQ(manager->GetNumModifiers(), c.modifiers ? 1u : 0u);
        EXPECT_EQ(manager->GetSpawnDeltaMultiplier(), c.multiplier);
    }
}

// A second modifier with the same id replaces the first, strength and life included, and one
// without a life of its own gets the default. Distance is checked for each axis: the corner at 25,
// 25, 25 is about 43 away and still kept, while 25.5 along x alone is refused. No viewer has been
// given yet, so the origin is the centre.
TEST_F(WeatherManagerTest, ModifiersReplaceByIdAndStayNearTheViewer)
{
    ParticleModifier first;
    first.strength = 1.0f;
    m_manager->RegisterParticleModifier(3, first);
    ASSERT_NE(m_manager->GetModifier(3), nullptr);
    EXPECT_EQ(m_manager->GetModifier(3)->life, WeatherManager::kDefaultModifierLifeMs);
    ParticleModifier second;
    second.strength = 2.0f;
    second.life = 700;
    m_manager->RegisterParticleModifier(3, second);
    EXPECT_EQ(m_manager->GetNumModifiers(), 1u);
    EXPECT_EQ(m_manager->GetModifier(3)->strength, 2.0f);
    EXPECT_EQ(m_manager->GetModifier(3)->life, 700);

    struct Case
    {
        Vec3 position;
        bool kept;
    };
    Case const cases[] = {
        {Vec3(25.0f, -25.0f, 25.0f), true},
        {Vec3(25.5f, 0.0f, 0.0f), false},
        {Vec3(0.0f, -26.0f, 0.0f), false},
        {Vec3(0.0f, 0.0f, 30.0f), false},
    };
    unsigned id = 10;
    for (Case const& c : cases) {
        ParticleModifier m;
        m.position = c.position;
        m_manager->RegisterParticleModifier(id, m);
        EXPECT_EQ(m_manager->GetModifier(id) != nullptr, c.kept) << id;
        ++id;
    }
    // The life of 700 drops to exactly 0, which already counts as expired.
    m_manager->UpdateModifiers(700);
    EXPECT_EQ(m_manager->GetModifier(3), nullptr);
}

// A climate may name a template that the database lacks; the manager logs the name and carries on
// without a system.
TEST_F(WeatherManagerTest, MissingTemplateIsLoggedAndSkipped)
{
    EnterClimate("hail");
    EXPECT_EQ(m_manager->GetNumSystems(), 0u);
    EXPECT_TRUE(engine.Logged("WeatherManager - No template for weather type 'Hail'!"));
}

// The strong wind and a second of ambience give Reset something to undo. The climate itself stays,
// with its choice intact, and only gets a new timer.
TEST_F(WeatherManagerTest, ResetLeavesTheWindCalm)
{
    EnterClimate("wet");
    m_manager->SetWindStrength(2.5f);
    m_manager->UpdateAmbience(1000);
    m_manager->Reset();
    EXPECT_EQ(m_manager->GetWindStrength(), WeatherManager::kCalmWind);
    EXPECT_EQ(m_manager->GetNumSystems(), 0u);
    EXPECT_EQ(m_manager->GetNumModifiers(), 0u);
    EXPECT_EQ(m_manager->GetDarkness(), 0.0f);
    EXPECT_EQ(m_manager->GetTargetDarkness(), 0.0f);
    EXPECT_EQ(m_manager->GetClimate().GetTimer(), WeatherManager::kResetClimateTimerMs);
    EXPECT_EQ(m_manager->GetClimate().GetChosen(), 0);
}

// Selecting the same choice again retargets the existing system: the list stays at one and
// Initialize has run once. Nothing is added without the weather flag or without a region, and a
// second Shutdown on the empty list must do no harm.
TEST_F(WeatherManagerTest, SceneGetsEveryRunningSystemAndShutdownEmptiesTheList)
{
    EnterClimate("wet");
    m_manager->SelectClimateChoice(1, 0.0f);
    ASSERT_EQ(m_manager->GetNumSystems(), 1u);
    EXPECT_EQ(System(0)->initialized, 1);
    GraphicsScene scene(nullptr);
    scene.SetRenderFlags(RENDER_FLAG_WEATHER);
    EXPECT_EQ(m_manager->AddToScene(scene, west), 1u);
    EXPECT_EQ(m_manager->AddToScene(scene, nullptr), 0u);
    scene.SetRenderFlags(0);
    EXPECT_EQ(m_manager->AddToScene(scene, west), 0u);

    m_manager->Shutdown();
    EXPECT_EQ(m_manager->GetNumSystems(), 0u);
    scene.SetRenderFlags(RENDER_FLAG_WEATHER);
    EXPECT_EQ(m_manager->AddToScene(scene, west), 0u);
    m_manager->Shutdown();
}

// While disabled, Update returns without touching the climate timer, so weather resumes where it
// paused: after one skipped and one counted update of 500 ms the timer is down by 500, not 1000.
TEST_F(WeatherManagerTest, DisablingCalmsTheWindAndStopsUpdates)
{
    EnterClimate("wet");
    m_manager->SetWindStrength(2.0f);
    m_manager->SetEnabled(false);
    EXPECT_EQ(m_manager->GetNumSystems(), 0u);
    EXPECT_EQ(m_manager->GetWindStrength(), WeatherManager::kCalmWind);
    int const timer = m_manager->GetClimate().GetTimer();
    m_manager->Update(WorldVec3(), 500);
    EXPECT_EQ(m_manager->GetClimate().GetTimer(), timer);
    m_manager->SetEnabled(true);
    m_manager->Update(WorldVec3(), 500);
    EXPECT_EQ(m_manager->GetClimate().GetTimer(), timer - 500);
}

// Checks over 30 seconds that gusts reach their limit and never pass it. The equality at the end
// covers both, since a bare upper bound would also hold if no gust ever started.
TEST_F(WeatherManagerTest, AtMostThreeGustsPushEvery50Ms)
{
    engine.GetOptions()->SetQuality(Options::weatherQuality, Options::QUALITY_HIGH);
    m_manager = MakeManager();
    ASSERT_TRUE(m_manager->GetAdvancedWind());
    size_t most = 0;
    for (int frame = 0; frame < 600; ++frame) {
        // A strong wind all along: gusts start as often as they may.
        m_manager->SetWindStrength(3.0f);
        // The strength is set again before each update because the update moves it back towards
        // its target. Afterwards each gust's emit timer must already be rewound and expired gusts
        // must be gone, hence the strict comparisons with 0.
        m_manager->Update(WorldVec3(west, Vec3(0.0f, 0.0f, 0.0f)), 50);
        most = std::max(most, m_manager->GetGusts().size());
        for (WeatherManager::WindGust const& gust : m_manager->GetGusts()) {
            EXPECT_GT(gust.emitTimer, 0);
            EXPECT_LE(gust.emitTimer, WeatherManager::kGustEmitMs);
            EXPECT_GT(gust.remainingLife, 0);
        }
    }
    EXPECT_EQ(most, static_cast<size_t>(WeatherManager::kMaxGusts));
}

// Intensity shows the current value, not the target of 0.5: 40 ms of a ramp of about 30 seconds
// still rounds to 0.00. The recorder has no particles, so it reports 0/0. The choice is printed
// counting from 1, and the selected timer of 180000 ms has lost the 40 ms of this frame.
TEST_F(WeatherManagerTest, DebugListsTheSystemsAndTheClimate)
{
    EnterClimate("foggy");
    m_manager->SelectClimateChoice(1, 0.5f);
    m_manager->SetDebug(true);
    m_manager->Update(WorldVec3(), 40);
    std::vector<std::string> const lines = engine.StatisticLines();
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], "1 Weather Systems");
    EXPECT_EQ(lines[1], "Weather Update: Elapsed time is 40 ms");
    EXPECT_EQ(lines[2], "-> 0: Fog, Intensity = 0.00, [0/0 particles - RUNNING]");
    EXPECT_EQ(lines[3], "Current climate: records/w/foggy.dbr (1)");
    // These two lines are searched for rather than indexed, so the test does not depend on their
    // place in the list.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "--    Fog (0.2 - 0.8)"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Next rerandomization in 179960 ms"), lines.end());
}

} // namespace
} // namespace GAME
