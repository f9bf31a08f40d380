// The weather's particle systems and the eight kinds, driven by hand around
// a viewer in a world without a started engine.

#include "environment/WeatherKinds.h"

#include "core/ObjectManager.h"
#include "engine/Options.h"
#include "environment/Water.h"
#include "resources/DatabaseArchive.h"
#include "scene/GraphicsScene.h"
#include "core/Frustum.h"
#include "core/Vec2.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/GeometryMakers.h"
#include "tests/support/RegionFixture.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/SectorData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

// Keeps every ripple the rain starts.
class WeatherKindsWater : public Water
{
public:
    // One recorded call, with the world position split into its region and the coordinates inside
    // that region. The split lets a test check the region first and then compare coordinates that
    // run from that region's own origin rather than the world's.
    struct Ripple
    {
        Region* region;
        Vec3 position;
        float radius;
        float strength;
        SplashType splash;
    };

    explicit WeatherKindsWater(Region* region) : Water(region) {}
    // Stores the arguments and reports success without calling the base class, so the length of
    // `ripples` is the number of ripples that were asked for, whatever the real water would have
    // made of them.
    bool CreateRipple(WorldVec3 const& position, float radius, float strength, SplashType splash) override
    {
        ripples.push_back({position.GetRegion(), position.GetRegionPosition(), radius, strength, splash});
        return true;
    }

    std::vector<Ripple> ripples;
};

// A kind whose particles the test places itself.
template <class Kind> class WeatherKindsOpen : public Kind
{
public:
    using Kind::Kind;
    // Overwrites slot 0 and sets the count to one, so the system must be initialised first: `at`
    // throws if there is no slot yet. `this->` is needed because the members come from a base
    // class that depends on the template parameter.
    void Place(WeatherParticle const& p)
    {
        this->m_particles.at(0) = p;
        this->m_count = 1;
    }
};

// One row of the particle database below. IndexOf looks rows up by `name`, while `type` decides
// which class is made, so rows may share a type and differ only in their numbers. Several rows
// exist for one edge each: Downpour's long life runs into the capacity limit, Hollow's life is
// negative, StillFog has no speed and Sizeless no size.
struct WeatherKindsTemplate
{
    char const* name;
    char const* type;
    float life;
    float speed;
    float size;
    float radius;
    float height;
};

// Lives in seconds, as the records give them.
WeatherKindsTemplate const kWeatherKindsTemplates[] = {
    {"Rain", "Rain", 1.0f, 10.0f, 0.1f, 10.0f, 10.0f},        {"Downpour", "Rain", 10.0f, 10.0f, 0.1f, 10.0f, 10.0f},
    {"Drizzle", "Rain", 1.0f, 20.0f, 0.1f, 10.0f, 10.0f},     {"Snow", "Snow", 2.0f, 2.0f, 0.2f, 10.0f, 0.0f},
    {"Mist", "Mist", 2.0f, 1.0f, 2.0f, 10.0f, 0.0f},          {"Fog", "Fog", 3.0f, 2.0f, 1.0f, 20.0f, 0.0f},
    {"StillFog", "Fog", 3.0f, 0.0f, 1.0f, 20.0f, 0.0f},       {"GroundFog", "GroundFog", 4.0f, 0.5f, 3.0f, 10.0f, 0.0f},
    {"Wind", "WindParticle", 2.0f, 4.0f, 0.5f, 10.0f, 0.0f},  {"Leaves", "Leaves", 2.0f, 4.0f, 0.5f, 10.0f, 6.0f},
    {"Lightning", "Lightning", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, {"Hollow", "Rain", -5.0f, 10.0f, 0.1f, 10.0f, 10.0f},
    {"Sizeless", "Snow", 2.0f, 2.0f, 0.0f, 10.0f, 0.0f},      {"Hail", "Hail", 1.0f, 1.0f, 1.0f, 1.0f, 1.0f},
};

// A manager over a database of the templates above and one climate whose
// only choice is rain at full intensity; the viewer stands at (10, 5, 10)
// of the east region (offset 1024), weather quality "high".
class WeatherKindsTest : public ::testing::Test, protected GAME::Test::TwoRegionWorld
{
protected:
    // Serves for both x and z, so horizontal offsets on either axis are measured from the same
    // number.
    static constexpr float kViewerX = 10.0f;
    static constexpr float kViewerY = 5.0f;

    void SetUp() override
    {
        // The object manager is shared by the whole process; it is destroyed before and after each
        // test so that no test meets objects left by another.
        ObjectManager::Destroy();
        SetQuality(Options::QUALITY_HIGH);
        GAME::Test::ArzWriter writer(true);
        std::vector<std::string> names;
        for (WeatherKindsTemplate const& t : kWeatherKindsTemplates) {
            std::string record = std::string("records/w/") + t.name + ".dbr";
            // Only the record path is lowered: "GroundFog" is stored at records/w/groundfog.dbr
            // but keeps its spelling in the name field, which IndexOf compares exactly. The cast
            // to unsigned char matters because tolower is undefined for negative values.
            std::transform(record.begin(), record.end(), record.begin(),
                           [](char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); });
            names.push_back(record);
            writer.AddRecord(record)
                .String("type", {t.type})
                .String("name", {t.name})
                .Float("particleLife", {t.life})
                .Float("particleSpeed", {t.speed})
                .Float("particleSize", {t.size})
                .Float("spawnRadius", {t.radius})
                .Float("spawnHeight", {t.height});
        }
        writer.AddRecord(WeatherManager::kConfigRecord).String("systems", names);
        // Equal bounds take the chance out of the intensity: 100 to 100 percent can only give 1.0.
        // With a single choice in the climate below, which choice gets picked is certain too.
        writer.AddRecord("records/w/rainchoice.dbr")
            .String("system1", {"Rain"})
            .Int("minIntensity1", {100})
            .Int("maxIntensity1", {100});
        writer.AddRecord("records/w/rainy.dbr")
            .Int("climate1chance", {1})
            .String("climate1dbr", {"records/w/rainchoice.dbr"});
        m_bytes = writer.Build();
        ASSERT_TRUE(m_database.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size())));
        engine.SetDatabaseArchive(&m_database);
        m_manager = std::make_unique<WeatherManager>();
        // Seeded before Initialize, so that any number drawn there or later comes out the same on
        // each run.
        m_manager->GetRandomGen().Seed(4321);
        m_manager->Initialize();
        // A step of zero milliseconds tells the manager where the viewer is without letting time
        // pass, so timers and wind stay as Initialize left them. Particles and lightning are
        // placed around this position.
        m_manager->Update(Viewer(), 0);
    }
    void TearDown() override
    {
        // The manager goes first, while the engine still points at the database it was initialised
        // from; only then is the database detached.
        m_manager.reset();
        engine.SetDatabaseArchive(nullptr);
        ObjectManager::Destroy();
    }

    // The tests change the quality before they make a system, and keep the same manager
    // throughout. A system already made is not expected to follow a later change.
    void SetQuality(Options::Quality quality) { engine.GetOptions()->SetQuality(Options::weatherQuality, quality); }
    WorldVec3 Viewer() const { return WorldVec3(east, Vec3(kViewerX, kViewerY, kViewerX)); }

    // Finds a template by its exact name. A miss is recorded as a failure and yields 0, since a
    // function that returns a value cannot use the fatal assertions; the caller then goes on with
    // the first template in a test that has already failed.
    int IndexOf(std::string const& name) const
    {
        for (unsigned i = 0; i < m_manager->GetNumTemplates(); ++i)
            if (m_manager->GetTemplate(i).name == name)
                return static_cast<int>(i);
        ADD_FAILURE() << "no template " << name;
        return 0;
    }

    // A system of the template, initialised and started, at `intensity` at
    // once.
    template <class Kind = ParticleWeatherSystem> std::unique_ptr<Kind> Make(std::string const& name, float intensity)
    {
        int const index = IndexOf(name);
        std::unique_ptr<WeatherSystem> made =
            MakeWeatherSystem(*m_manager, m_manager->GetTemplate(static_cast<unsigned>(index)), index, intensity);
        // The pointer is cast while `made` still owns the object, so a system of the wrong kind is
        // deleted on the early return. Ownership moves to the typed pointer only after the cast
        // has succeeded. Callers must check for null.
        auto* kind = dynamic_cast<Kind*>(made.get());
        EXPECT_NE(kind, nullptr) << name;
        if (kind == nullptr)
            return nullptr;
        made.release();
        std::unique_ptr<Kind> system(kind);
        // Initialize comes before Start, and the intensity is then set with `true` so that it
        // applies at once. Without that it would ramp over many seconds, and the first Update
        // would spawn at the wrong interval.
        system->Initialize();
        system->Start();
        system->SetIntensity(intensity, true);
        return system;
    }

    // Builds the opened kind directly, because MakeWeatherSystem can only return the plain
    // classes. The system is initialised but not started: the pool exists for Place, and the only
    // particle in it is the one the test puts there.
    template <class Kind> std::unique_ptr<WeatherKindsOpen<Kind>> MakeOpen(std::string const& name)
    {
        int const index = IndexOf(name);
        auto system = std::make_unique<WeatherKindsOpen<Kind>>(
            *m_manager, m_manager->GetTemplate(static_cast<unsigned>(index)), index, 1.0f);
        system->Initialize();
        return system;
    }

    // Gives the region a fresh level whose water is the recorder, and returns the recorder for
    // inspection. Calling it again for the same region installs a new level, so each case starts
    // with an empty list of ripples.
    WeatherKindsWater* AddWaterTo(Region* region)
    {
        auto* level = new Level(region);
        region->SetLevel(level);
        auto* water = new WeatherKindsWater(region);
        level->SetWater(water);
        return water;
    }

    // Declared before the database that is loaded from it. Members are destroyed in reverse order,
    // so the bytes outlive the database in any case.
    std::vector<uint8_t> m_bytes;
    DatabaseArchive m_database;
    std::unique_ptr<WeatherManager> m_manager;
};

// Each type name must lead to a system that carries its template's index as its id. Lightning is
// the one kind without particles, and "Hail" has a template but no class behind its type, which
// must give null rather than some default system.
TEST_F(WeatherKindsTest, TypesMakeTheirKindsAndOthersNothing)
{
    struct Case
    {
        char const* name;
        bool particles;
    };
    for (Case const c : {Case{"Rain", true}, Case{"Snow", true}, Case{"Mist", true}, Case{"Fog", true},
                         Case{"GroundFog", true}, Case{"Wind", true}, Case{"Leaves", true}, Case{"Lightning", false}}) {
        SCOPED_TRACE(c.name);
        int const index = IndexOf(c.name);
        auto system = MakeWeatherSystem(*m_manager, m_manager->GetTemplate(static_cast<unsigned>(index)), index, 1.0f);
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(dynamic_cast<ParticleWeatherSystem*>(system.get()) != nullptr, c.particles);
        EXPECT_EQ(system->GetId(), index);
    }
    int const hail = IndexOf("Hail");
    EXPECT_EQ(MakeWeatherSystem(*m_manager, m_manager->GetTemplate(static_cast<unsigned>(hail)), hail, 1.0f), nullptr);
}

// Capacity is life divided by the shortest interval, plus 50 spare, and at most 1024. Rain gives
// 1000 / 2 + 50 = 550, snow 2000 / 3 + 50 = 716, and Downpour's 10000 / 2 + 50 = 5050 is cut to
// 1024. Intensity and quality leave it alone. The interval runs between two values per kind, 20 ms
// to 2 ms for rain, and is tripled at low quality and doubled at medium: 2 becomes 6 or 4.
TEST_F(WeatherKindsTest, CapacityIsMadeOnceAndIntervalsFollowIntensityAndQuality)
{
    struct Case
    {
        char const* name;
        Options::Quality quality;
        float intensity;
        int capacity;
        int interval;
    };
    Case const cases[] = {
        {"Rain", Options::QUALITY_HIGH, 1.0f, 550, 2},
        {"Rain", Options::QUALITY_HIGH, 0.0f, 550, 20},
        {"Rain", Options::QUALITY_LOW, 1.0f, 550, 6},
        {"Rain", Options::QUALITY_MEDIUM, 1.0f, 550, 4},
        {"Rain", Options::QUALITY_ULTRA, 1.0f, 550, 2},
        {"Downpour", Options::QUALITY_HIGH, 1.0f, 1024, 2},
        {"Snow", Options::QUALITY_HIGH, 1.0f, 716, 3},
        {"Snow", Options::QUALITY_HIGH, 0.0f, 716, 30},
        {"Mist", Options::QUALITY_HIGH, 1.0f, 250, 10},
        {"Mist", Options::QUALITY_HIGH, 0.0f, 250, 100},
        // Fog keeps no life of its own: 0 / 40 + 50.
        {"Fog", Options::QUALITY_HIGH, 1.0f, 50, 40},
        {"Fog", Options::QUALITY_LOW, 0.0f, 50, 450},
        {"GroundFog", Options::QUALITY_HIGH, 1.0f, 250, 20},
        {"GroundFog", Options::QUALITY_HIGH, 0.0f, 250, 100},
        {"Wind", Options::QUALITY_HIGH, 1.0f, 100, 40},
        {"Leaves", Options::QUALITY_MEDIUM, 0.0f, 100, 300},
        // A negative life from a record leaves only the spare room.
        {"Hollow", Options::QUALITY_HIGH, 1.0f, 50, 2},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at quality " + std::to_string(c.quality) + ", intensity " +
                     std::to_string(c.intensity));
        SetQuality(c.quality);
        auto system = Make(c.name, c.intensity);
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->GetCapacity(), c.capacity);
        EXPECT_EQ(system->GetCurrentSpawnInterval(), c.interval);
    }
}

// At full intensity 100 ms / 2 ms makes 50 drops. Intensities above 1 carry the interval past its
// shortest value: Downpour at 1.11 gets 20 - 18 * 1.11 = 0.02, which is 0 in whole milliseconds,
// so the cap of 500 has to end the loop. Fog at 1.4 would fall below zero and stops at its 50
// slots.
TEST_F(WeatherKindsTest, UpdatesMakeParticlesAtTheIntervalUpToTheLimits)
{
    struct Case
    {
        char const* what;
        char const* name;
        float intensity;
        int made;
    };
    Case const cases[] = {
        {"every 2 ms", "Rain", 1.0f, 50},
        // An interval of 0 would make particles for ever.
        {"at most 500 an update", "Downpour", 1.11f, 500},
        {"no more than the capacity", "Fog", 1.4f, 50},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        auto system = Make(c.name, c.intensity);
        ASSERT_NE(system, nullptr);
        system->Update(100);
        EXPECT_EQ(system->GetNumParticles(), c.made);
    }
}

// Ageing comes before spawning, so new drops keep their full 1000 ms until the next update. The
// first batch is aged in updates 2 to 11 and reaches 0 in the last. Ten batches of 50 then remain,
// from 1000 ms for the newest down to 100 ms for the oldest. A drop moved into a freed slot but
// skipped, or aged twice, would show up as a count under the wrong life.
TEST_F(WeatherKindsTest, EveryParticleAgesOnceAnUpdateAndTheExpiredRingTheWater)
{
    WeatherKindsWater* water = AddWaterTo(east);
    auto system = Make("Rain", 1.0f);
    ASSERT_NE(system, nullptr);
    for (int i = 0; i < 11; ++i)
        system->Update(100);
    // The first 50 died in the last update; the drops moved into their
    // places were aged in the same pass.
    std::map<int, int> lives;
    // Counts particles by remaining life, since their order in the pool changes as expired ones
    // are replaced.
    for (int i = 0; i < system->GetNumParticles(); ++i)
        ++lives[system->GetParticle(i).life];
    std::map<int, int> expected;
    for (int life = 100; life <= 1000; life += 100)
        expected[life] = 50;
    EXPECT_EQ(lives, expected);
    ASSERT_EQ(water->ripples.size(), 50u);
    for (WeatherKindsWater::Ripple const& ripple : water->ripples) {
        EXPECT_EQ(ripple.region, east);
        EXPECT_EQ(ripple.radius, 0.5f);
        EXPECT_EQ(ripple.strength, 5.0f);
        EXPECT_EQ(ripple.splash, SPLASH_TYPE_NONE);
        // In the region's frame: the spawn square around the viewer and
        // the second's drift along the wind.
        EXPECT_LE(std::fabs(ripple.position.x - kViewerX), 14.0f);
        EXPECT_LE(std::fabs(ripple.position.z - kViewerX), 14.0f);
    }
}

// Below high quality the drops still expire but no ripple is requested. The eleven updates of 100
// ms see exactly the first batch of 50 die, so the expected number is either 0 or 50, and the
// system's own counter must agree with what the water received.
TEST_F(WeatherKindsTest, RainRingsTheWaterFromHighQualityUp)
{
    struct Case
    {
        Options::Quality quality;
        size_t ripples;
    };
    for (Case const c : {Case{Options::QUALITY_MEDIUM, 0}, Case{Options::QUALITY_HIGH, 50},
                         Case{Options::QUALITY_VERY_HIGH, 50}, Case{Options::QUALITY_ULTRA, 50}}) {
        SCOPED_TRACE(c.quality);
        SetQuality(c.quality);
        WeatherKindsWater* water = AddWaterTo(east);
        auto system = Make("Rain", 1.0f);
        ASSERT_NE(system, nullptr);
        for (int elapsed = 0; elapsed < 1100; elapsed += 100)
            system->Update(100);
        EXPECT_EQ(water->ripples.size(), c.ripples);
        EXPECT_EQ(dynamic_cast<RainSystem&>(*system).GetRipplesStarted(), static_cast<int>(c.ripples));
    }
}

// Follows a system through its whole end: the target intensity drops to zero, the intensity ramps
// down, the system stops running, its particles die, and the manager removes it one update after
// the last of them. IsActive stays true while particles remain, which keeps the manager from
// deleting them in mid-air.
TEST_F(WeatherKindsTest, StoppedSystemAgesOutThenTheManagerDeletesIt)
{
    ClimateSectorData sector;
    sector.climateRecord = "records/w/rainy.dbr";
    m_manager->ChangeClimate(&sector);
    ASSERT_EQ(m_manager->GetNumSystems(), 1u);
    auto* rain = dynamic_cast<RainSystem*>(m_manager->GetSystem(0));
    ASSERT_NE(rain, nullptr);
    for (int i = 0; i < 20; ++i)
        m_manager->Update(Viewer(), 100);
    ASSERT_GT(rain->GetNumParticles(), 0);

    m_manager->ChangeClimate(nullptr);
    int updates = 0;
    // Bounded at 1000 updates so that a system that never stops fails the assertion below instead
    // of hanging the test.
    while (rain->IsRunning() && updates++ < 1000)
        m_manager->Update(Viewer(), 100);
    ASSERT_FALSE(rain->IsRunning());
    ASSERT_GT(rain->GetNumParticles(), 0);
    EXPECT_TRUE(rain->IsActive());
    // No new drops; the last die within their life and the system goes.
    int count = rain->GetNumParticles();
    // `rain` dangles as soon as the manager deletes the system, so the number of systems is
    // checked before each read. The count has to shrink each time, because every 100 ms of life
    // holds at least one drop, and ten updates cover the full 1000 ms.
    for (int i = 0; i < 10 && m_manager->GetNumSystems() == 1; ++i) {
        m_manager->Update(Viewer(), 100);
        if (m_manager->GetNumSystems() == 1) {
            EXPECT_LT(rain->GetNumParticles(), count);
            count = rain->GetNumParticles();
        }
    }
    EXPECT_EQ(count, 0);
    m_manager->Update(Viewer(), 100);
    EXPECT_EQ(m_manager->GetNumSystems(), 0u);
}

// With `false` the new intensity is only a target, and Update moves towards it at roughly one
// thirtieth a second. The final interval of 3 ms shows that the spawn rate follows the ramp and is
// not fixed when the system is made. The limit of 60000 ms ends the loop if the ramp stalls.
TEST_F(WeatherKindsTest, IntensityRampsFromZeroToOneInAboutThirtySeconds)
{
    auto system = Make("Snow", 0.0f);
    ASSERT_NE(system, nullptr);
    system->SetIntensity(1.0f, false);
    int elapsed = 0;
    while (system->GetIntensity() < 1.0f && elapsed < 60000) {
        system->Update(100);
        elapsed += 100;
    }
    EXPECT_GE(elapsed, 29500);
    EXPECT_LE(elapsed, 31000);
    EXPECT_EQ(system->GetCurrentSpawnInterval(), 3);
}

// Rain and leaves take their height from the template. Snow and mist have a template height of 0
// and still appear 20 above the viewer, and wind particles are spread between 2 and 5.
// SpawnParticle is called directly, so no update has aged or moved the particle before it is
// checked.
TEST_F(WeatherKindsTest, ParticlesAppearAroundTheViewerAtTheirKindsHeight)
{
    struct Case
    {
        char const* name;
        float lowest;
        float highest;
    };
    // Above the viewer's height of 5.
    Case const cases[] = {
        {"Rain", 10.0f, 10.0f}, {"Snow", 20.0f, 20.0f}, {"Mist", 20.0f, 20.0f},
        {"Wind", 2.0f, 5.0f},   {"Leaves", 6.0f, 6.0f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto system = Make(c.name, 1.0f);
        ASSERT_NE(system, nullptr);
        for (int i = 0; i < 20; ++i) {
            WeatherParticle p;
            system->SpawnParticle(p);
            // World positions: the east region lies 1024 along x.
            EXPECT_LE(std::fabs(p.position.x - (1024.0f + kViewerX)), 10.0f);
            EXPECT_LE(std::fabs(p.position.z - kViewerX), 10.0f);
            EXPECT_GE(p.position.y - kViewerY, c.lowest - 1e-4f);
            EXPECT_LE(p.position.y - kViewerY, c.highest + 1e-4f);
            EXPECT_EQ(p.life, system->GetParticleLife());
        }
    }
}

// Each spawn steps the scale by 0.05, from 1.0 up to 1.2, then wraps to 0.75 and climbs again.
// That makes ten different sizes, so the eleventh particle matches the first. The system must be
// fresh: particles spawned earlier would shift the start of the cycle.
TEST_F(WeatherKindsTest, SizesCycleAroundTheTemplateSize)
{
    auto snow = Make("Snow", 1.0f);
    ASSERT_NE(snow, nullptr);
    std::vector<float> scales;
    for (int i = 0; i < 11; ++i) {
        WeatherParticle p;
        snow->SpawnParticle(p);
        scales.push_back(p.size / snow->GetParticleSize());
    }
    float const expected[] = {1.0f, 1.05f, 1.1f, 1.15f, 1.2f, 0.75f, 0.8f, 0.85f, 0.9f, 0.95f, 1.0f};
    for (size_t i = 0; i < scales.size(); ++i)
        EXPECT_NEAR(scales[i], expected[i], 1e-4f) << i;
}

// Size relative to the template scales the distance: snow of 0.3 against 0.2 gives 1.5, and 2
// units a second for half a second becomes 1.5 units instead of 1. A template size of 0 would make
// that ratio 0 / 0 and turn the position into NaN, so the factor has to be 1 there.
TEST_F(WeatherKindsTest, ParticlesMoveScaledBySizeAndASizelessTemplateStillMoves)
{
    struct Case
    {
        char const* name;
        float size;
        float moved;
    };
    for (Case const c : {Case{"Snow", 0.3f, 1.5f}, Case{"Sizeless", 0.0f, 1.0f}}) {
        SCOPED_TRACE(c.name);
        auto system = Make(c.name, 1.0f);
        ASSERT_NE(system, nullptr);
        WeatherParticle p;
        p.size = c.size;
        p.velocity = Vec3(0.0f, -2.0f, 0.0f);
        system->UpdateParticle(p, 0.5f);
        EXPECT_FLOAT_EQ(p.position.y, -c.moved);
    }
}

// The fall direction starts as the wind's, so the first update's drops fall
// like the rest rather than hang where they appeared.
TEST_F(WeatherKindsTest, TheFirstDropsFallAlongTheWind)
{
    auto rain = Make<RainSystem>("Rain", 1.0f);
    ASSERT_NE(rain, nullptr);
    rain->Update(100);
    ASSERT_EQ(rain->GetNumParticles(), 50);
    Vec3 const wind = m_manager->GetWind();
    for (int i = 0; i < rain->GetNumParticles(); ++i) {
        Vec3 const& velocity = rain->GetParticle(i).velocity;
        // Straight down at the template's speed, spread by up to a fifth
        // across.
        EXPECT_FLOAT_EQ(velocity.y, wind.y * rain->GetParticleSpeed());
        EXPECT_GT(Length(velocity), 0.8f * rain->GetParticleSpeed());
    }
}

// Below the threshold the rain always falls along the wind; at strength 3 it alternates between
// calm and slanted phases. Only the rain is updated, never the manager, so the wind stays as set
// for the whole 30 seconds.
TEST_F(WeatherKindsTest, StrongWindThrowsTheRainSidewaysInShortBursts)
{
    struct Case
    {
        float strength;
        bool slants;
    };
    for (Case const c : {Case{1.9f, false}, Case{3.0f, true}}) {
        SCOPED_TRACE(c.strength);
        m_manager->SetWindStrength(c.strength);
        auto rain = Make<RainSystem>("Rain", 1.0f);
        ASSERT_NE(rain, nullptr);
        std::vector<int> slanted;
        std::vector<int> calm;
        bool wasSlanted = false;
        int phase = 0;
        for (int elapsed = 0; elapsed < 30000; elapsed += 10) {
            rain->Update(10);
            phase += 10;
            // A phase is filed under the state that just ended, not the one that begins. The phase
            // still open when the loop ends is never filed, so a cut-off one cannot break the
            // lower bounds. Sampling every 10 ms can overstate a length by one step, hence 510 and
            // 1010 as upper limits.
            if (rain->IsSlanted() != wasSlanted) {
                (wasSlanted ? slanted : calm).push_back(phase);
                wasSlanted = rain->IsSlanted();
                phase = 0;
            }
            Vec3 const wind = m_manager->GetWind();
            if (!rain->IsSlanted())
                ASSERT_EQ(rain->GetFallDirection(), wind);
            else
                ASSERT_NE(rain->GetFallDirection(), wind);
        }
        EXPECT_EQ(!slanted.empty(), c.slants);
        for (int ms : slanted) {
            EXPECT_GE(ms, 100);
            EXPECT_LE(ms, 510);
        }
        // At full strength the calm lasts 250 to 1000 ms; the first calm
        // ends at once.
        for (size_t i = 1; i < calm.size(); ++i) {
            EXPECT_GE(calm[i], 250);
            EXPECT_LE(calm[i], 1010);
        }
    }
}

// "ultra" keeps the ray test of "very high"; below it drops live their
// template's life.
TEST_F(WeatherKindsTest, RainLifeEndsAtTheGroundFromVeryHighQualityUp)
{
    auto* level = new Level(east);
    level->NewSpace(Vec2(512.0f, 512.0f));
    east->SetLevel(level);
    level->PostLoad(false);
    level->NewTerrain(64, 64);
    Frustum const all = GAME::Test::Everything();
    level->Update(16, &all, 1);
    // The bounding box is refreshed after the terrain has been added.
    east->UpdateBoundingBox();
    struct Case
    {
        Options::Quality quality;
        bool short_;
    };
    for (Case const c : {Case{Options::QUALITY_HIGH, false}, Case{Options::QUALITY_VERY_HIGH, true},
                         Case{Options::QUALITY_ULTRA, true}}) {
        SCOPED_TRACE(c.quality);
        SetQuality(c.quality);
        auto rain = Make("Drizzle", 1.0f);
        ASSERT_NE(rain, nullptr);
        WeatherParticle p;
        rain->SpawnParticle(p);
        if (c.short_) {
            // 15 units above the ground at 20 a second.
            EXPECT_GT(p.life, 650);
            EXPECT_LT(p.life, 900);
        } else {
            EXPECT_EQ(p.life, 1000);
        }
    }
}

// Life is the time needed to cross the spawn area: 2 * 20 / 2 = 20 seconds in calm wind, and 40 /
// 6 = 6.666 seconds, kept as 6666 ms, when the wind triples the speed.
TEST_F(WeatherKindsTest, FogFollowsTheWindStrengthAndHasAFiniteLife)
{
    struct Case
    {
        char const* what;
        char const* name;
        float strength;
        bool reset;
        float speed;
        int life;
    };
    Case const cases[] = {
        // Twice the spawn radius at the wind's speed.
        {"calm", "Fog", 1.0f, false, 2.0f, 20000},
        {"three times as strong", "Fog", 3.0f, false, 6.0f, 6666},
        {"after a reset", "Fog", 3.0f, true, 2.0f, 20000},
        // No speed: the plain life, not a division by zero.
        {"still fog", "StillFog", 1.0f, false, 0.0f, 0},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        m_manager->SetWindStrength(c.strength);
        // Comes after the strength has been set, so the row shows that Reset brings a strong wind
        // back to calm. Each row sets its own strength, which keeps one row from leaking into the
        // next.
        if (c.reset)
            m_manager->Reset();
        auto fog = Make<FogSystem>(c.name, 1.0f);
        ASSERT_NE(fog, nullptr);
        WeatherParticle p;
        fog->SpawnParticle(p);
        EXPECT_NEAR(Length(p.velocity), c.speed, 1e-4f);
        EXPECT_EQ(p.life, c.life);
        // Without a device that reads depth: half opaque.
        EXPECT_EQ(p.color.a, 0.5f);
    }
}

// Fog is spawned in runs of 10 to 50 particles, and about one run in four keeps its particles
// within 8 units of each other across the wind. Expecting about 200 runs from 6000 spawns makes
// the share steady enough for bounds of 0.15 and 0.35.
TEST_F(WeatherKindsTest, FogComesInRunsAQuarterOfThemClustered)
{
    auto fog = Make<FogSystem>("Fog", 1.0f);
    ASSERT_NE(fog, nullptr);
    Vec3 const& wind = m_manager->GetWindDirection();
    // Swapping x and z and negating one gives a horizontal vector at right angles to the wind: the
    // products -z * x and x * z cancel. Positions are projected on it, so the spread along the
    // wind does not count.
    Vec3 const across = Normalize(Vec3(-wind.z, 0.0f, wind.x));
    std::vector<int> runs;
    int clustered = 0;
    std::vector<float> spread;
    for (int i = 0; i < 6000; ++i) {
        // A counter of 0 means the next spawn opens a new run. It has to be read before
        // SpawnParticle, while IsClustered still describes the run that just ended.
        bool const starts = fog->GetRunCounter() == 0;
        if (starts && !runs.empty() && fog->IsClustered()) {
            ++clustered;
            auto const [lo, hi] = std::minmax_element(spread.begin(), spread.end());
            EXPECT_LE(*hi - *lo, 8.0f);
        }
        if (starts) {
            runs.push_back(0);
            spread.clear();
        }
        WeatherParticle p;
        fog->SpawnParticle(p);
        ++runs.back();
        spread.push_back(Dot(p.position, across));
    }
    // The last run may have been cut short by the end of the loop, and it was never tested for
    // clustering, so it is left out of both the length check and the share.
    runs.pop_back();
    for (int run : runs) {
        EXPECT_GE(run, 10);
        EXPECT_LE(run, 50);
    }
    ASSERT_GT(runs.size(), 100u);
    float const share = static_cast<float>(clustered) / static_cast<float>(runs.size());
    EXPECT_GT(share, 0.15f);
    EXPECT_LT(share, 0.35f);
}

// The sign of the starting angle picks the direction of turning, with zero counted as positive.
// Fog turns by pi / 9 a second: from -0.05 it reaches about -1.80 after five seconds. Ground fog
// turns at half that rate.
TEST_F(WeatherKindsTest, FogTurnsItsParticlesTheWayTheyWereBorn)
{
    struct Case
    {
        char const* name;
        float born;
        float turned;
    };
    float const pi = 3.14159265f;
    // Five seconds: a ninth or an eighteenth of a half turn a second.
    Case const cases[] = {
        {"Fog", -0.05f, -0.05f - 5.0f * pi / 9.0f},
        {"Fog", 0.05f, 0.05f + 5.0f * pi / 9.0f},
        {"Fog", 0.0f, 5.0f * pi / 9.0f},
        {"GroundFog", -2.0f, -2.0f - 5.0f * pi / 18.0f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.born));
        auto fog = Make(c.name, 1.0f);
        ASSERT_NE(fog, nullptr);
        WeatherParticle p;
        p.life = 2000;
        p.angle = c.born;
        for (int i = 0; i < 50; ++i)
            fog->UpdateParticle(p, 0.1f);
        EXPECT_NEAR(p.angle, c.turned, 1e-3f);
    }
}

// The fade is linear in time since birth or time left. Wind at 1900 of 2000 ms is 100 ms old, so
// 100 / 500 = 0.2; at 400 ms left it is 400 / 500 = 0.8. Ground fog fades over 1000 ms towards
// 0.5: at 3100 of 4000 it is 900 ms old, giving 0.9 * 0.5 = 0.45. Outside the fade the alpha is
// left untouched, which is why fog rows can expect 1.0.
TEST_F(WeatherKindsTest, FadesInAndOutByKind)
{
    struct Case
    {
        char const* name;
        int life;
        float alpha;
    };
    // Lives of 2000 ms (fog 3000, ground fog 4000); fog at half opacity.
    Case const cases[] = {
        {"Wind", 1900, 0.2f},      {"Wind", 1600, 0.8f},      {"Wind", 1500, 1.0f},       {"Wind", 1000, 1.0f},
        {"Wind", 400, 0.8f},       {"Leaves", 1500, 1.0f},    {"Leaves", 1800, 0.4f},     {"Leaves", 100, 0.2f},
        {"Fog", 250, 0.25f},       {"Fog", 600, 1.0f},        {"GroundFog", 3500, 0.25f}, {"GroundFog", 3100, 0.45f},
        {"GroundFog", 2000, 1.0f}, {"GroundFog", 500, 0.25f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.life));
        auto system = Make(c.name, 1.0f);
        ASSERT_NE(system, nullptr);
        WeatherParticle p;
        p.color = Color(1.0f, 1.0f, 1.0f, 1.0f);
        p.life = c.life;
        // A step of zero seconds applies the fade for the given life without moving the particle.
        system->UpdateParticle(p, 0.0f);
        EXPECT_NEAR(p.color.a, c.alpha, 1e-4f);
    }
}

// Checks the fade through whole updates. The particle is spawned at the end of the first one, so
// it is still fully transparent; five more updates of 100 ms complete the 500 ms fade. Slot 0
// holds the same particle throughout, since none dies that early.
TEST_F(WeatherKindsTest, WindParticlesAndLeavesReachFullOpacityIn500Ms)
{
    for (char const* name : {"Wind", "Leaves"}) {
        SCOPED_TRACE(name);
        auto system = Make(name, 1.0f);
        ASSERT_NE(system, nullptr);
        system->Update(100);
        ASSERT_GT(system->GetNumParticles(), 0);
        EXPECT_EQ(system->GetParticle(0).color.a, 0.0f);
        for (int i = 0; i < 5; ++i)
            system->Update(100);
        EXPECT_FLOAT_EQ(system->GetParticle(0).color.a, 1.0f);
        EXPECT_EQ(system->GetParticle(0).life, system->GetParticleLife() - 500);
    }
}

// Inside the inner distance the push is the full strength along the modifier's direction. Further
// out it blends into a push away from the centre: fog at 2.5 of 5 gets half of each, (5, 0, 5).
// Behind the modifier the outward part would oppose the direction, so it is turned round and both
// halves add up to 10. The wind kinds use 2.5 * 2.5 / 25 = 0.25, hence 7.5 along and 2.5 outward.
TEST_F(WeatherKindsTest, ModifiersPushOnlyKindZeroWithinTheirReach)
{
    ParticleModifier base;
    base.kind = 0;
    base.position = Vec3(100.0f, 0.0f, 100.0f);
    base.direction = Vec3(1.0f, 0.0f, 0.0f);
    base.radius = 5.0f;
    base.innerDistance = 1.0f;
    base.strength = 10.0f;
    struct Case
    {
        char const* what;
        bool wind;
        int kind;
        float strength;
        Vec3 offset;
        Vec3 push;
    };
    Case const cases[] = {
        {"fog: a gust's kind", false, 1, 10.0f, Vec3(0.0f, 0.0f, 2.5f), Vec3()},
        {"wind: a gust's kind", true, 1, 10.0f, Vec3(0.0f, 0.0f, 2.5f), Vec3()},
        {"fog: no strength", false, 0, 0.0f, Vec3(0.0f, 0.0f, 2.5f), Vec3()},
        {"fog: outside", false, 0, 10.0f, Vec3(0.0f, 0.0f, 5.5f), Vec3()},
        {"wind: outside", true, 0, 10.0f, Vec3(0.0f, 0.0f, 5.5f), Vec3()},
        {"fog: at the modifier", false, 0, 10.0f, Vec3(), Vec3()},
        {"wind: at the modifier", true, 0, 10.0f, Vec3(), Vec3()},
        {"fog: inside the core", false, 0, 10.0f, Vec3(0.0f, 0.0f, 0.5f), Vec3(10.0f, 0.0f, 0.0f)},
        {"fog: half way, beside", false, 0, 10.0f, Vec3(0.0f, 0.0f, 2.5f), Vec3(5.0f, 0.0f, 5.0f)},
        {"fog: half way, behind", false, 0, 10.0f, Vec3(-2.5f, 0.0f, 0.0f), Vec3(10.0f, 0.0f, 0.0f)},
        // The wind kinds measure squared distances.
        {"wind: a quarter of the reach squared", true, 0, 10.0f, Vec3(0.0f, 0.0f, 2.5f), Vec3(7.5f, 0.0f, 2.5f)},
        {"wind: inside the core", true, 0, 10.0f, Vec3(0.0f, 0.0f, 0.9f), Vec3(10.0f, 0.0f, 0.0f)},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ParticleModifier modifier = base;
        modifier.kind = c.kind;
        modifier.strength = c.strength;
        WeatherParticle p;
        p.position = base.position + c.offset;
        p.life = 1000;
        std::unique_ptr<ParticleWeatherSystem> system;
        if (c.wind) {
            auto wind = MakeOpen<WindParticleSystem>("Wind");
            wind->Place(p);
            system = std::move(wind);
        } else {
            auto fog = MakeOpen<FogSystem>("Fog");
            fog->Place(p);
            system = std::move(fog);
        }
        // Called on the system itself, so the manager's quality limit on modifiers plays no part
        // here.
        system->ApplyModifier(modifier, 1000);
        Vec3 const velocity = system->GetParticle(0).velocity;
        EXPECT_NEAR(velocity.x, c.push.x, 1e-4f);
        EXPECT_NEAR(velocity.y, c.push.y, 1e-4f);
        EXPECT_NEAR(velocity.z, c.push.z, 1e-4f);
    }
}

// Each Initialize draws a new wait between 100 ms and a limit that shrinks from 15000 at no
// intensity to 2000 at full. Of 400 draws, some should land in the top tenth of the range, which
// shows that the limit is really reached and not just respected.
TEST_F(WeatherKindsTest, LightningSchedulesStrikesByIntensity)
{
    struct Case
    {
        float intensity;
        int latest;
    };
    for (Case const c : {Case{0.0f, 15000}, Case{1.0f, 2000}}) {
        SCOPED_TRACE(c.intensity);
        LightningSystem lightning(*m_manager, IndexOf("Lightning"), c.intensity);
        // Set at once and before Initialize, because the wait is drawn from the current intensity.
        lightning.SetIntensity(c.intensity, true);
        int lo = c.latest;
        int hi = 0;
        for (int i = 0; i < 400; ++i) {
            lightning.Initialize();
            lo = std::min(lo, lightning.GetStrikeTimer());
            hi = std::max(hi, lightning.GetStrikeTimer());
        }
        EXPECT_GE(lo, 100);
        EXPECT_LE(hi, c.latest);
        EXPECT_GT(hi, c.latest * 9 / 10);
    }
}

// A strike is a group of flashes, and the wait is the dark time between two groups. Both are
// measured from the outside, by watching the state change in steps of 10 ms, which is why the
// upper limit is 2010.
TEST_F(WeatherKindsTest, LightningAtFullIntensityStrikesTwoOrThreeFlashesEveryTwoSecondsAtMost)
{
    LightningSystem lightning(*m_manager, IndexOf("Lightning"), 1.0f);
    lightning.SetIntensity(1.0f, true);
    lightning.Initialize();
    lightning.Start();
    std::vector<int> waits;
    std::vector<int> flashes;
    int phase = 0;
    bool wasInStrike = false;
    bool wasOn = false;
    for (int elapsed = 0; elapsed < 60000; elapsed += 10) {
        lightning.Update(10);
        phase += 10;
        // Strike changes are handled before flashes, so a strike has its counter by the time its
        // first flash is seen, even when both begin in the same update; otherwise `back` would be
        // called on an empty vector.
        if (lightning.IsInStrike() != wasInStrike) {
            if (!wasInStrike) {
                waits.push_back(phase);
                flashes.push_back(0);
            }
            wasInStrike = lightning.IsInStrike();
            phase = 0;
        }
        if (lightning.IsFlashOn() && !wasOn)
            ++flashes.back();
        wasOn = lightning.IsFlashOn();
    }
    ASSERT_GT(waits.size(), 20u);
    for (int wait : waits) {
        EXPECT_GE(wait, 100);
        EXPECT_LE(wait, 2010);
    }
    // The last strike may still be under way when the loop ends, so its count is not held to the
    // limits.
    flashes.pop_back();
    for (int count : flashes) {
        EXPECT_GE(count, 2);
        EXPECT_LE(count, 3);
    }
}

// "ultra" lights with shadows as "very high" does.
TEST_F(WeatherKindsTest, FlashesLightTheSceneAboveTheViewer)
{
    struct Case
    {
        Options::Quality quality;
        bool shadows;
    };
    for (Case const c : {Case{Options::QUALITY_HIGH, false}, Case{Options::QUALITY_VERY_HIGH, true},
                         Case{Options::QUALITY_ULTRA, true}}) {
        SCOPED_TRACE(c.quality);
        SetQuality(c.quality);
        LightningSystem lightning(*m_manager, IndexOf("Lightning"), 1.0f);
        lightning.SetIntensity(1.0f, true);
        lightning.Initialize();
        lightning.Start();
        EXPECT_EQ(lightning.GetShadows(), c.shadows);
        GraphicsScene dark(nullptr);
        EXPECT_EQ(lightning.AddToScene(dark, east), 0u);
        EXPECT_TRUE(dark.GetLights().empty());
        int elapsed = 0;
        // At full intensity the first strike is due within 2000 ms, so 3000 ms is ample; the limit
        // only keeps a broken timer from looping for ever.
        while (!lightning.IsFlashOn() && elapsed < 3000) {
            lightning.Update(10);
            elapsed += 10;
        }
        ASSERT_TRUE(lightning.IsFlashOn());
        GraphicsScene lit(nullptr);
        lightning.AddToScene(lit, east);
        ASSERT_EQ(lit.GetLights().size(), 1u);
        GraphicsLight const& light = lit.GetLights()[0];
        EXPECT_EQ(light.GetType(), GraphicsLight::LIGHT_POINT);
        EXPECT_EQ(light.GetRadius(), 100.0f);
        EXPECT_FALSE(light.GetCastsSpecular());
        EXPECT_EQ(light.GetLinearColor().r, 1.0f);
        Vec3 const offset = lightning.GetLightOffset();
        EXPECT_EQ(offset.y, 30.0f);
        EXPECT_LE(std::fabs(offset.x), 30.0f);
        EXPECT_LE(std::fabs(offset.z), 30.0f);
        EXPECT_EQ(light.GetObjectToWorldCoords().GetRegion(), east);
        EXPECT_EQ(light.GetObjectToWorldCoords().GetRegionCoords().origin, Vec3(kViewerX, kViewerY, kViewerX) + offset);
    }
}

} // namespace
} // namespace GAME
