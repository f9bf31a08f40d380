/*
 * Checks how the ambience manager turns a clock, a target position and painted sector records into
 * light, fog, bloom, place names and music. The tests of placed data build an AmbianceWorld, add
 * and paint records, set the target and call Update, and read the results afterwards; the tests of
 * the clock and the plain setters need only a bare manager. Much of the state lasts between
 * updates (visited places, played event music, shadow intensity), so the order of steps inside a
 * test matters. The jukebox is a singleton shared by the whole process, and tests that read it
 * declare a JukeboxCleaner before their world, so that it is destroyed last.
 */
#include "environment/AmbianceManager.h"

#include "core/ObjectManager.h"
#include "resources/DatabaseArchive.h"
#include "sound/Jukebox.h"
#include "tests/support/AmbianceWorld.h"
#include "tests/support/ArzWriter.h"
#include "world/Region.h"
#include "world/SectorData.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GAME {
namespace {

using Test::AmbianceWorld;

// Always empties the music director, so that no test sees another's names.
struct JukeboxCleaner
{
    JukeboxCleaner() { Jukebox::Get()->Clean(); }
    ~JukeboxCleaner()
    {
        // The flush comes second so that it also takes objects that become pending while the
        // jukebox is being destroyed.
        Jukebox::Destroy();
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    }
};

// Boss music plays from a record it loads: a database with one, installed in
// the engine while it lives.
struct AmbianceBossRecords
{
    AmbianceBossRecords(Test::RecordingEngine& engine, std::string const& boss) : m_engine(engine)
    {
        Test::ArzWriter records(false);
        records.AddRecord(boss).String("Class", {"BossMusicSession"});
        m_bytes = records.Build();
        m_loaded = m_database.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size()));
        m_engine.SetDatabaseArchive(&m_database);
    }
    // A destructor's body runs before its members are destroyed, so the engine drops its pointer
    // while m_database still exists. The engine is held by reference and must outlive this object.
    ~AmbianceBossRecords() { m_engine.SetDatabaseArchive(nullptr); }

    Test::RecordingEngine& m_engine;
    // Declared before m_database and therefore destroyed after it: the buffer handed to Load stays
    // valid for the database's whole life.
    std::vector<uint8_t> m_bytes;
    DatabaseArchive m_database;
    // Kept for the test to assert, since a gtest ASSERT macro cannot be used in a constructor.
    bool m_loaded = false;
};

// Adds a day and night record whose light, sky and ground have the same colour at every hour, so
// an expected blend needs only one known colour. The record has no effect until the caller paints
// it.
DayNightCycleSectorData& FlatCycleRecord(AmbianceWorld& world, Color const& light)
{
    auto& record = *static_cast<DayNightCycleSectorData*>(world.AddRecord(SECTOR_DATA_DAY_NIGHT_CYCLE));
    DayNightCycle& cycle = record.GetDayNightCycle();
    cycle.Clear();
    // No sunrise fade: one colour all day.
    cycle.SetSunRise(0.0f);
    cycle.SetSunSet(0.0f);
    // With a single set-up there is nothing to interpolate towards, so the hour given here does
    // not change the result.
    cycle.AddLightSetup(6.0f, light, light, light);
    return record;
}

// A game hour lasts 120000 ms. From 23.5, 90000 ms add 0.75 and give 24.25, which wraps to 0.25;
// 120000 ms take 3 to 4. With time disabled the same update leaves the clock at 4.
TEST(AmbianceManager, TheClock)
{
    AmbianceManager ambiance;
    EXPECT_EQ(ambiance.GetTime(), 9.0f);
    EXPECT_TRUE(ambiance.IsTimeEnabled());
    ambiance.SetTime(23.5f);
    ambiance.Update(90000);
    EXPECT_NEAR(ambiance.GetTime(), 0.25f, 1e-4f);
    ambiance.SetTime(3.0f);
    ambiance.Update(120000);
    EXPECT_NEAR(ambiance.GetTime(), 4.0f, 1e-4f);
    ambiance.SetTimeEnabled(false);
    ambiance.Update(120000);
    EXPECT_NEAR(ambiance.GetTime(), 4.0f, 1e-4f);
    // SetTime works while the clock is stopped and wraps both ways; 24 itself becomes 0, since the
    // day excludes its upper end.
    ambiance.SetTime(-1.0f);
    EXPECT_EQ(ambiance.GetTime(), 23.0f);
    ambiance.SetTime(24.0f);
    EXPECT_EQ(ambiance.GetTime(), 0.0f);
}

TEST(AmbianceManager, OutdoorsTheDefaultCycleAndHalfARecord)
{
    AmbianceWorld world;
    AmbianceManager& ambiance = *world.engine.GetAmbianceManager();
    ambiance.SetTime(12.0f);
    ambiance.SetTarget(WorldVec3(world.region, Vec3(0.6f, 0.0f, 64.0f)));
    // Zero milliseconds recompute the lighting without moving the clock, so the cycle can be asked
    // for exactly 12.0 below.
    ambiance.Update(0);
    Color defaultLight, sky, ground;
    ambiance.GetDefaultCycle().GetLighting(12.0f, defaultLight, sky, ground);
    Color const alone = ambiance.GetLightColor(AmbianceManager::Outdoor);
    EXPECT_NEAR(alone.r, defaultLight.r, 1e-5f);
    EXPECT_NEAR(ambiance.GetSkyAmbientColor(AmbianceManager::Outdoor).b, sky.b, 1e-5f);
    EXPECT_TRUE(ambiance.GetIsDay());

    // Around x = 0.6 the radius-20 square covers columns 0 to 21; the
    // record covers 0 to 10, half of them.
    DayNightCycleSectorData& record = FlatCycleRecord(world, Color(0.2f, 0.4f, 0.0f));
    // The record spans every row, so the share of columns alone decides the weight: 11 of 22 gives
    // 0.5.
    world.Paint(SECTOR_DATA_DAY_NIGHT_CYCLE, record, 0, 0, 10, AmbianceWorld::kLayerSize - 1);
    AmbianceManager::Sample const sample = ambiance.SampleSectorData(20.0f, SECTOR_DATA_DAY_NIGHT_CYCLE);
    ASSERT_EQ(sample.records.size(), 1u);
    EXPECT_FLOAT_EQ(sample.weights[0], 0.5f);
    ambiance.Update(0);
    Color const half = ambiance.GetLightColor(AmbianceManager::Outdoor);
    // The default cycle fills the weight that no record claims. Red is 0.5 * 0.2 = 0.1 plus half
    // the default red, green 0.5 * 0.4 = 0.2 plus half the default green.
    EXPECT_NEAR(half.r, 0.5f * 0.2f + 0.5f * defaultLight.r, 1e-5f);
    EXPECT_NEAR(half.g, 0.5f * 0.4f + 0.5f * defaultLight.g, 1e-5f);
    EXPECT_EQ(half.a, 1.0f);
    // A weighted mix of two unit vectors is in general shorter than 1, so the length is checked
    // while the record and the default cycle are being mixed.
    EXPECT_NEAR(Length(ambiance.GetLightDirection(AmbianceManager::Outdoor)), 1.0f, 1e-5f);
}

TEST(AmbianceManager, IndoorsWithoutDataWhiteAmbientsAndNoDirection)
{
    AmbianceWorld world(true);
    AmbianceManager& ambiance = *world.engine.GetAmbianceManager();
    ambiance.SetTarget(WorldVec3(world.region, Vec3(30.0f, 0.0f, 30.0f)));
    ASSERT_EQ(ambiance.GetTargetEnvironment(), AmbianceManager::Indoor);
    // The fallback must be the same on both paths, with effects on and with effects off. The two
    // passes also supply the two frames counted by the blend check after the loop.
    for (bool effects : {true, false}) {
        ambiance.EnableEnvironmentEffects(effects);
        ambiance.Update(16);
        EXPECT_EQ(ambiance.GetSkyAmbientColor(AmbianceManager::Indoor), Color(1.0f, 1.0f, 1.0f, 1.0f));
        EXPECT_EQ(ambiance.GetGroundAmbientColor(AmbianceManager::Indoor), Color(1.0f, 1.0f, 1.0f, 1.0f));
        Color const light = ambiance.GetLightColor(AmbianceManager::Indoor);
        EXPECT_EQ(light.r + light.g + light.b, 0.0f);
        Vec3 const& direction = ambiance.GetLightDirection(AmbianceManager::Indoor);
        // Normalising a zero vector would divide by zero, so the case without any direction has to
        // stay exactly zero.
        EXPECT_EQ(direction, Vec3()) << "zero, never NaN";
        EXPECT_FALSE(std::isnan(direction.x));
    }
    // The outdoor block keeps what it had; the blend closes a tenth a frame.
    EXPECT_EQ(ambiance.GetLightDirection(AmbianceManager::Outdoor), Vec3(0.0f, -1.0f, 1.0f));
    // Two updates of 16 ms have run: 1 * 0.9 * 0.9 = 0.81.
    EXPECT_NEAR(ambiance.GetOutdoorBlend(), 0.81f, 1e-5f);
    ambiance.Update(0);
    EXPECT_NEAR(ambiance.GetOutdoorBlend(), 0.81f, 1e-5f) << "a frame of 0 ms closes nothing";
}

TEST(AmbianceManager, FirstVisitTextsAndEditorMode)
{
    AmbianceWorld world;
    AmbianceManager& ambiance = *world.engine.GetAmbianceManager();
    auto& town = *static_cast<NameSectorData*>(world.AddRecord(SECTOR_DATA_NAME));
    town.nameTag = "tagTown";
    town.showName = true;
    town.firstVisitOnly = true;
    auto& road = *static_cast<NameSectorData*>(world.AddRecord(SECTOR_DATA_NAME));
    road.nameTag = "tagRoad";
    road.showName = true;
    road.firstVisitOnly = false;
    world.Paint(SECTOR_DATA_NAME, town, 0, 0, 63, 127);
    world.Paint(SECTOR_DATA_NAME, road, 64, 0, 127, 127);
    WorldVec3 const inTown(world.region, Vec3(10.0f, 0.0f, 10.0f));
    WorldVec3 const onRoad(world.region, Vec3(100.0f, 0.0f, 10.0f));

    // Visits the places in order and returns how many cinematic texts that raised. Each stop is
    // updated twice, so a text repeated while the target stands still would be counted and fail
    // the test. The visited places are not cleared here and carry over from one walk to the next.
    auto const walk = [&](std::initializer_list<WorldVec3 const*> steps) {
        world.engine.ClearCinematicText();
        for (WorldVec3 const* step : steps) {
            ambiance.SetTarget(*step);
            ambiance.Update(10);
            ambiance.Update(10);
        }
        return world.engine.GetCinematicTextEvents().size();
    };
    // Town, road, town, road: the first town entry and both road entries raise a text, the second
    // town entry does not, which makes 3.
    EXPECT_EQ(walk({&inTown, &onRoad, &inTown, &onRoad}), 3u) << "the town once, the road at every entry";
    EXPECT_EQ(world.engine.GetAreaNameTag(), "tagRoad");
    ambiance.Reset();
    EXPECT_EQ(walk({&inTown}), 1u) << "new again after Reset";

    // In editor mode no name texts appear, even though the Reset just before the walk has made the
    // town new again.
    world.engine.SetEditorMode(true);
    ambiance.Reset();
    // The clock is stopped after the first Reset, so that the second one has a non-default state
    // it could overwrite.
    ambiance.SetTimeEnabled(false);
    ambiance.Reset();
    EXPECT_FALSE(ambiance.IsTimeEnabled()) << "Reset leaves the clock alone in editor mode";
    EXPECT_EQ(walk({&inTown, &onRoad}), 0u);
    world.engine.SetEditorMode(false);
}

// Runs through four stages on one manager: the first zone, the second zone under boss music, the
// same spot after the boss music stops, and the first zone again. Each stage depends on what the
// previous one left in the jukebox.
TEST(AmbianceManager, BossMusicKeepsMusicButNotAmbience)
{
    JukeboxCleaner cleaner;
    AmbianceWorld world;
    AmbianceManager& ambiance = *world.engine.GetAmbianceManager();
    auto& first = *static_cast<AmbientSectorData*>(world.AddRecord(SECTOR_DATA_AMBIENT));
    first.musicPlaylist = "records/music/town.dbr";
    first.ambientPlaylist = "records/ambient/town.dbr";
    first.eventMusic = "records/music/fanfare.dbr";
    auto& second = *static_cast<AmbientSectorData*>(world.AddRecord(SECTOR_DATA_AMBIENT));
    second.musicPlaylist = "records/music/cave.dbr";
    second.ambientPlaylist = "records/ambient/cave.dbr";
    second.eventMusic = "records/music/drums.dbr";
    world.Paint(SECTOR_DATA_AMBIENT, first, 0, 0, 63, 127);
    world.Paint(SECTOR_DATA_AMBIENT, second, 64, 0, 127, 127);
    auto& boss = *world.AddRecord(SECTOR_DATA_BOSS);
    world.Paint(SECTOR_DATA_BOSS, boss, 64, 0, 127, 127);

    // Declared after the world, so it is destroyed first and can still reach the engine it was
    // installed in.
    AmbianceBossRecords records(world.engine, "records/music/boss.dbr");
    ASSERT_TRUE(records.m_loaded);

    Jukebox& jukebox = *Jukebox::Get();
    ambiance.SetTarget(WorldVec3(world.region, Vec3(10.0f, 0.0f, 10.0f)));
    ambiance.Update(10);
    EXPECT_EQ(jukebox.GetMusicPlaylist(), first.musicPlaylist);
    EXPECT_EQ(jukebox.GetAmbientPlaylist(), first.ambientPlaylist);
    EXPECT_EQ(jukebox.GetEventMusic(), first.eventMusic);
    EXPECT_FALSE(ambiance.TargetIsInBossMusicZone());

    jukebox.PlayBossMusic("records/music/boss.dbr");
    EXPECT_TRUE(jukebox.IsPlayingBossMusic());
    // The move crosses into columns 64 to 127, where the second ambient record and the boss record
    // overlap. Music and event music must hold the first zone's names while the ambient playlist
    // already follows the second.
    ambiance.SetTarget(WorldVec3(world.region, Vec3(100.0f, 0.0f, 10.0f)));
    ambiance.Update(10);
    EXPECT_TRUE(ambiance.TargetIsInBossMusicZone());
    EXPECT_EQ(jukebox.GetMusicPlaylist(), first.musicPlaylist);
    EXPECT_EQ(jukebox.GetEventMusic(), first.eventMusic);
    EXPECT_EQ(jukebox.GetAmbientPlaylist(), second.ambientPlaylist) << "ambience changes under boss music";

    jukebox.StopBossMusic();
    // The target has not moved. The held-back music is picked up by the next update, not by
    // StopBossMusic or by a new zone entry.
    ambiance.Update(10);
    EXPECT_EQ(jukebox.GetMusicPlaylist(), second.musicPlaylist);
    EXPECT_EQ(jukebox.GetEventMusic(), second.eventMusic);

    // Event music plays once per name until Reset.
    jukebox.StopEventMusic();
    // The fanfare was already played at the first stop, so coming back leaves the event slot
    // empty, while the playlist, which has no such memory, switches back.
    ambiance.SetTarget(WorldVec3(world.region, Vec3(10.0f, 0.0f, 10.0f)));
    ambiance.Update(10);
    EXPECT_EQ(jukebox.GetEventMusic(), "");
    EXPECT_EQ(jukebox.GetMusicPlaylist(), first.musicPlaylist);
}

TEST(AmbianceManager, BloomAdjustmentAndNeutralValuesWithEffectsOff)
{
    AmbianceWorld world;
    AmbianceManager& ambiance = *world.engine.GetAmbianceManager();
    // Increments add up and are clamped after each call. 5 is cut to the upper limits 1, 4 and 1;
    // the next call starts from those, so the third ends at 1 - 1.5 = -0.5. A negative increment
    // is allowed.
    ambiance.IncrementBloomParams(5.0f, 5.0f, 5.0f);
    EXPECT_EQ(ambiance.GetBloomIncrements(), Vec3(1.0f, 4.0f, 1.0f));
    ambiance.IncrementBloomParams(-1.0f, -4.0f, -1.5f);
    EXPECT_EQ(ambiance.GetBloomIncrements(), Vec3(0.0f, 0.0f, -0.5f));

    auto& adjustment = *static_cast<AdjustmentSectorData*>(world.AddRecord(SECTOR_DATA_ADJUSTMENT));
    adjustment.brightness = 0.5f;
    adjustment.tintRed = 0.0f;
    world.Paint(SECTOR_DATA_ADJUSTMENT, adjustment, 0, 0, 127, 127);
    auto& fog = *static_cast<FogSectorData*>(world.AddRecord(SECTOR_DATA_FOG));
    fog.depthDensity = 0.5f;
    fog.lightModifier = Color(0.5f, 0.5f, 0.5f);
    world.Paint(SECTOR_DATA_FOG, fog, 0, 0, 127, 127);
    // The second argument is a depth density that adds to the fog record's: 0.5 + 0.25 = 0.75 with
    // effects on. The records cover the whole layer, so they count with full weight.
    ambiance.SetWeatherAdjustments(0.0f, 0.25f, 0.0f, Color(0.0f, 0.0f, 0.0f, 0.0f));
    ambiance.SetTarget(WorldVec3(world.region, Vec3(64.0f, 0.0f, 64.0f)));
    ambiance.Update(10);
    AmbianceManager::AdjustmentParams const on = ambiance.GetAdjustmentParameters(AmbianceManager::Outdoor);
    EXPECT_FLOAT_EQ(on.values[0], 0.5f);
    EXPECT_FLOAT_EQ(on.values[3], 0.0f);
    EXPECT_FLOAT_EQ(on.values[4], 1.0f);
    EXPECT_FLOAT_EQ(ambiance.GetDepthFog(AmbianceManager::Outdoor).z, 0.75f);
    // No bloom is painted, so the third value would be 0 - 0.5; the result is held at 0.
    Vec3 const bloomOn = ambiance.GetBloomParameters(AmbianceManager::Outdoor);
    EXPECT_FLOAT_EQ(bloomOn.z, 0.0f) << "no bloom data, and the increment is negative";

    ambiance.EnableEnvironmentEffects(false);
    ambiance.Update(10);
    AmbianceManager::AdjustmentParams const off = ambiance.GetAdjustmentParameters(AmbianceManager::Outdoor);
    // Neutral means 0 for the first three values and 1 for the last three, which replaces both the
    // painted 0.5 brightness and the painted 0 red tint.
    for (int v = 0; v < 6; ++v)
        EXPECT_EQ(off.values[v], v < 3 ? 0.0f : 1.0f) << v;
    EXPECT_EQ(ambiance.GetBloomParameters(AmbianceManager::Outdoor), Vec3());
    EXPECT_FLOAT_EQ(ambiance.GetDepthFog(AmbianceManager::Outdoor).z, 0.25f) << "the weather's density alone";
    Color light, sky, ground;
    // Two updates of 10 ms have moved the clock, so the cycle is asked for the manager's current
    // time and not for a fixed hour.
    ambiance.GetDefaultCycle().GetLighting(ambiance.GetTime(), light, sky, ground);
    EXPECT_NEAR(ambiance.GetLightColor(AmbianceManager::Outdoor).r, light.r, 1e-5f) << "without its modifier";
    ambiance.EnableEnvironmentEffects(true);
}

TEST(AmbianceManager, ShadowIntensityFollowsSunsetAndSunrise)
{
    AmbianceWorld world;
    AmbianceManager& ambiance = *world.engine.GetAmbianceManager();
    // The clock is stopped so that each case is evaluated at exactly the hour it sets; the fades
    // last only a tenth of an hour.
    ambiance.SetTimeEnabled(false);
    ambiance.SetTarget(WorldVec3(world.region, Vec3(64.0f, 0.0f, 64.0f)));
    DayNightCycle const& cycle = ambiance.GetDefaultCycle();
    float const set = cycle.GetSunSet();
    float const rise = cycle.GetSunRise();
    struct Case
    {
        float time;
        float intensity;
    };
    // In order: daylight keeps 1 after Reset; the tenth of an hour after
    // sunset rises from 0; night is 1; the tenth before sunrise falls to 0;
    // daylight keeps that last value.
    Case const cases[] = {
        {12.0f, 1.0f}, {set + 0.05f, 0.5f}, {set + 1.0f, 1.0f}, {rise - 0.025f, 0.25f}, {12.0f, 0.25f}};
    // One manager runs all the cases, and the last depends on the one before it. The fades are
    // linear: 0.05 / 0.1 = 0.5 after sunset and 0.025 / 0.1 = 0.25 before sunrise. Noon then gives
    // 0.25 where the first noon gave 1.
    for (Case const& c : cases) {
        ambiance.SetTime(c.time);
        ambiance.Update(10);
        EXPECT_NEAR(ambiance.GetShadowIntensity(), c.intensity, 1e-3f) << c.time;
    }
    ambiance.SetTime(23.5f);
    ambiance.Update(10);
    EXPECT_FALSE(ambiance.GetIsDay());
}

TEST(AmbianceManager, UnloadingTheWorldResetsIt)
{
    JukeboxCleaner cleaner;
    AmbianceWorld world;
    AmbianceManager& ambiance = *world.engine.GetAmbianceManager();
    // Time, target and playlist all get values that differ from the reset state, so each check
    // after the unload shows a real change.
    ambiance.SetTime(3.0f);
    ambiance.SetTarget(WorldVec3(world.region, Vec3(64.0f, 0.0f, 64.0f)));
    Jukebox::Get()->LoadMusicPlaylist("records/music/town.dbr");
    world.engine.UnloadWorld();
    EXPECT_EQ(ambiance.GetTime(), 9.0f);
    EXPECT_EQ(ambiance.GetTarget().GetRegion(), nullptr);
    EXPECT_EQ(Jukebox::Get()->GetMusicPlaylist(), "");
}

TEST(AmbianceManager, GettersFollowTheEnvironmentEffectsSwitch)
{
    AmbianceManager ambiance;
    EXPECT_EQ(ambiance.GetLightDirection(AmbianceManager::Outdoor), Vec3(0, -1, 1));
    EXPECT_EQ(ambiance.GetLightColor(AmbianceManager::Outdoor), Color(0, 0, 0, 1)) << "no light until one is set";

    // Only the first value is changed; the default of 1 in the last one is what both cases expect
    // from values[5].
    AmbianceManager::AdjustmentParams adjustment;
    adjustment.values[0] = 0.5f;
    // No Update runs in this test: the setters write straight to the indoor block, and the getters
    // apply the effects switch when they are read.
    ambiance.SetLightColor(AmbianceManager::Indoor, Color(0.8f, 0.6f, 0.4f, 0.3f));
    ambiance.SetLightModifier(AmbianceManager::Indoor, Color(0.5f, 0.5f, 2.0f, 0.0f));
    ambiance.SetBloomParameters(AmbianceManager::Indoor, Vec3(1, 2, 3));
    ambiance.SetAdjustmentParameters(AmbianceManager::Indoor, adjustment);
    ambiance.SetLightDirection(AmbianceManager::Indoor, Vec3(1, -1, 0));

    struct Case
    {
        bool effects;
        Color light;
        Vec3 bloom;
        float adjustment0;
    };
    // With effects on the colour is multiplied by the modifier and alpha becomes 1: 0.8 * 0.5, 0.6
    // * 0.5, 0.4 * 2. With effects off the stored colour comes back untouched, alpha 0.3 included.
    // The factors are powers of two, so the products are exact and can be compared with EXPECT_EQ.
    Case const cases[] = {
        {true, Color(0.4f, 0.3f, 0.8f, 1.0f), Vec3(1, 2, 3), 0.5f},
        {false, Color(0.8f, 0.6f, 0.4f, 0.3f), Vec3(0, 0, 0), 0.0f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.effects);
        ambiance.EnableEnvironmentEffects(c.effects);
        EXPECT_EQ(ambiance.GetLightColor(AmbianceManager::Indoor), c.light);
        EXPECT_EQ(ambiance.GetBloomParameters(AmbianceManager::Indoor), c.bloom);
        EXPECT_EQ(ambiance.GetAdjustmentParameters(AmbianceManager::Indoor).values[0], c.adjustment0);
        EXPECT_EQ(ambiance.GetAdjustmentParameters(AmbianceManager::Indoor).values[5], 1.0f);
    }
    // The outdoor block kept its own values.
    EXPECT_EQ(ambiance.GetLightDirection(AmbianceManager::Outdoor), Vec3(0, -1, 1));
    ambiance.Reset();
    EXPECT_EQ(ambiance.GetLightDirection(AmbianceManager::Indoor), Vec3(0, -1, 1));
}

TEST(AmbianceManager, TimeWrapsIntoTheDay)
{
    AmbianceManager ambiance;
    EXPECT_EQ(ambiance.GetTime(), 9.0f);
    struct Case
    {
        float hours;
        float wrapped;
    };
    // -48 needs more than one day added. -1e-9 is the rounding case: adding 24 to it in float
    // gives exactly 24, which must still end up as 0.
    Case const cases[] = {{0, 0}, {23.5f, 23.5f}, {24, 0}, {25, 1}, {-1, 23}, {-48, 0}, {-1e-9f, 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.hours);
        ambiance.SetTime(c.hours);
        EXPECT_GE(ambiance.GetTime(), 0.0f);
        EXPECT_LT(ambiance.GetTime(), 24.0f);
        EXPECT_NEAR(ambiance.GetTime(), c.wrapped, 1e-4);
    }
}

} // namespace
} // namespace GAME
