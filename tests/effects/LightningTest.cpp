/*
 * Checks how a Lightning2 bolt builds its tendrils, strikes and ends, partly by calling Generate
 * directly and partly by timed updates in a world. The fixture supplies a region with ground and
 * an in-memory database, from whose records a strike makes its effect and decal. A bolt is loaded
 * from a text record first and given its ends afterwards. The random generator is shared state, so
 * it is seeded before bolts are built. Tendril points are offsets from the bolt's start, not world
 * positions.
 */
#include "effects/Lightning2.h"

#include "core/ObjectManager.h"
#include "core/Rand.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "effects/Decal.h"
#include "effects/EffectEntity.h"
#include "resources/DatabaseArchive.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/LevelFixture.h"
#include "tests/support/TextRecordTable.h"
#include "tests/support/TextRecordWriter.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace GAME::Test {
namespace {

// Bolts in a region whose level has ground, with strike records to make.
class LightningTest : public ::testing::Test
{
protected:
    LightningTest()
    {
        Level* level = new Level(m_fixture.region);
        level->NewTerrain(65, 65);
        m_fixture.region->SetLevel(level);
        ArzWriter writer(true);
        // Bolts loaded from an empty record still make one effect and one decal, so the default
        // strike names have to resolve to the first two records. The third holds an effect where a
        // decal is asked for.
        writer.AddRecord("records/fx/ambient/fx_lightningblast.dbr").String("Class", {"EffectEntity"});
        writer.AddRecord("records/fx/decals/decal_blackchar.dbr").String("Class", {"Decal"}).Float("life", {1.0f});
        writer.AddRecord("records/fx/decals/notadecal.dbr").String("Class", {"EffectEntity"});
        m_bytes = writer.Build();
        EXPECT_TRUE(m_database.Load(m_bytes.data(), static_cast<uint32_t>(m_bytes.size())));
        m_fixture.engine.SetDatabaseArchive(&m_database);
        SeedRand(11);
    }
    ~LightningTest() override
    {
        // Objects go while the archive is still set. The engine's pointer is cleared here because
        // m_database is declared after m_fixture and so is destroyed first; the fixture's engine
        // would otherwise be left with a dangling pointer.
        m_fixture.world.Unload();
        m_fixture.DestroyAllObjects();
        m_fixture.engine.SetDatabaseArchive(nullptr);
    }

    Lightning2* Make(TextRecordWriter const& record)
    {
        auto* bolt = RegistryCast<Lightning2>(ObjectManager::Get()->CreateObject("Lightning2"));
        if (bolt != nullptr) {
            TextRecordTable const table(record);
            bolt->Load(table.Table());
        }
        return bolt;
    }
    // A bolt from `from` to `to` in the region, placed at its start.
    Lightning2* Placed(Vec3 const& from, Vec3 const& to, TextRecordWriter const& record = TextRecordWriter())
    {
        Lightning2* bolt = Make(record);
        bolt->SetStart(WorldVec3(m_fixture.region, from));
        bolt->SetEnd(WorldVec3(m_fixture.region, to));
        EXPECT_TRUE(m_fixture.world.AddEntity(bolt, WorldCoords(m_fixture.region, Coords::Translation(from)), true));
        return bolt;
    }
    // The live objects of the class.
    template <class C> int Count() const
    {
        mem::vector<Object const*> objects;
        ObjectManager::Get()->GetObjectList(objects);
        int count = 0;
        for (Object const* object : objects)
            if (RegistryCast<C const>(object) != nullptr)
                ++count;
        return count;
    }

    LevelFixture m_fixture;
    // Declared before m_database, so the bytes outlive the archive loaded from them.
    std::vector<uint8_t> m_bytes;
    DatabaseArchive m_database;
};

TEST_F(LightningTest, FromTheSkyTheStartIsTwentyUnitsAboveTheEnd)
{
    TextRecordWriter record;
    record.Field("fromSky", "1");
    Lightning2* bolt = Make(record);
    ASSERT_TRUE(bolt->IsFromSky());
    // Setting the end is enough: the start is derived in the same region at y 2 + 20 = 22, and the
    // end offset is end minus start, 2 - 22 = -20.
    bolt->SetEnd(WorldVec3(m_fixture.region, Vec3(10, 2, 30)));
    EXPECT_EQ(bolt->GetStart().GetRegion(), m_fixture.region);
    EXPECT_EQ(bolt->GetStart().GetRegionPosition(), Vec3(10, 22, 30));
    EXPECT_EQ(bolt->GetEndOffset(), Vec3(0, -20, 0));
    bolt->Generate();
    // A vertical main tendril swings along random horizontal directions.
    for (Vec3 const& p : bolt->GetTendrils().front().points)
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.z));
}

TEST_F(LightningTest, MissingSizesKeepAWidthAndAFiniteTextureLength)
{
    Lightning2* bolt = Make(TextRecordWriter());
    EXPECT_FLOAT_EQ(bolt->GetLineWidth(), 1.0f);
    EXPECT_FLOAT_EQ(bolt->GetTextureLength(), 5.0f);
    TextRecordWriter record;
    record.Field("lineWidth", "2").Field("textureLength", "3");
    Lightning2* sized = Make(record);
    EXPECT_FLOAT_EQ(sized->GetLineWidth(), 2.0f);
    EXPECT_FLOAT_EQ(sized->GetTextureLength(), 3.0f);
}

TEST_F(LightningTest, MainTendrilStepsTwoToFourUnits)
{
    // The bolt is 20 units long: steps of 4 give 5 steps, or 6 points with the start, and steps of
    // 2 give 10 steps and 11 points. Forty seeds try different mixes in between.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SeedRand(seed);
        Lightning2* bolt = Make(TextRecordWriter());
        bolt->SetStart(WorldVec3(m_fixture.region, Vec3(5, 1, 5)));
        bolt->SetEnd(WorldVec3(m_fixture.region, Vec3(25, 1, 5)));
        bolt->Generate();
        ASSERT_FALSE(bolt->GetTendrils().empty());
        std::vector<Vec3> const& main = bolt->GetTendrils().front().points;
        EXPECT_GE(main.size(), 6u) << seed;
        EXPECT_LE(main.size(), 11u) << seed;
        ASSERT_GE(main.size(), 2u);
        EXPECT_EQ(main[0], Vec3());
        // The first stepped point lies on the straight line.
        EXPECT_EQ(main[1].y, 0.0f) << seed;
        EXPECT_EQ(main[1].z, 0.0f) << seed;
        for (size_t t = 1; t < bolt->GetTendrils().size(); ++t) {
            Lightning2::Tendril const& side = bolt->GetTendrils()[t];
            EXPECT_FLOAT_EQ(side.scale, 0.5f);
            // Halfway is 20 / 2 = 10 as an offset from the start, which is x 15 in the region.
            EXPECT_LE(side.points[0].x, 10.0f) << "sides start in the first half";
        }
        ObjectManager::Get()->DestroyObjectEx(bolt, __FILE__, __LINE__);
    }
}

TEST_F(LightningTest, EveryShapeStrikesOnceEvenWithoutLength)
{
    // Start and end coincide, so there is no direction to step along: one tendril holds the start
    // point alone, and the strike still happens.
    Lightning2* still = Placed(Vec3(20, 0, 20), Vec3(20, 0, 20));
    still->Update(10);
    ASSERT_EQ(still->GetTendrils().size(), 1u);
    EXPECT_EQ(still->GetTendrils().front().points.size(), 1u);
    EXPECT_EQ(Count<EffectEntity>(), 1);
    EXPECT_EQ(Count<Decal>(), 1);

    Lightning2* bolt = Placed(Vec3(30, 0, 30), Vec3(40, 0, 30));
    // Starts at 1 for the still bolt, whose effect and decal remain in the counts below.
    int strikes = 1;
    int generated = 0;
    std::vector<Vec3> last;
    // Nineteen updates of 10 bring the age to 190, one update short of the end at 200. A rebuild
    // shows as a change in the main tendril's points, and the empty `last` makes the first build
    // count too.
    for (int elapsed = 0; elapsed < 190; elapsed += 10) {
        bolt->Update(10);
        if (bolt->GetTendrils().front().points != last) {
            last = bolt->GetTendrils().front().points;
            ++generated;
        }
    }
    strikes += generated;
    EXPECT_GE(generated, 2);
    EXPECT_LE(generated, 4);
    EXPECT_EQ(Count<EffectEntity>(), strikes);
    EXPECT_EQ(Count<Decal>(), strikes);
    EXPECT_FALSE(bolt->IsFinished());
    EXPECT_TRUE(bolt->IsInWorld());

    // The update that ends the life builds and strikes nothing.
    bolt->Update(10);
    EXPECT_TRUE(bolt->IsFinished());
    EXPECT_FALSE(bolt->IsInWorld());
    EXPECT_EQ(Count<EffectEntity>(), strikes);
    EXPECT_EQ(Count<Decal>(), strikes);
}

TEST_F(LightningTest, AStrikeRecordOfAnotherClassMakesNoDecal)
{
    TextRecordWriter record;
    record.Field("strikeDecal", "records/fx/decals/notadecal.dbr");
    Lightning2* bolt = Placed(Vec3(20, 0, 20), Vec3(24, 0, 20), record);
    bolt->Update(10);
    EXPECT_EQ(Count<Decal>(), 0);
    EXPECT_TRUE(m_fixture.engine.Logged("Attempt to CreateObjectFromFile 'records/fx/decals/notadecal.dbr', "
                                        "requested class Decal, object was class EffectEntity"));
}

// Each tendril takes one vertex pair more than its segments: a bolt near the
// segment limit must still stay inside the vertices one draw locks.
TEST_F(LightningTest, ManyTendrilsNeverPassTheLockedVertices)
{
    std::vector<StripVertex> vertices(kStripMaxVertices);
    std::vector<int> runs;
    bool reachedTheLimit = false;
    for (unsigned seed = 1; seed <= 30; ++seed) {
        for (float length : {120.0f, 160.0f, 200.0f}) {
            SeedRand(seed);
            Lightning2* bolt = Make(TextRecordWriter());
            bolt->SetStart(WorldVec3(m_fixture.region, Vec3(0, 0, 0)));
            bolt->SetEnd(WorldVec3(m_fixture.region, Vec3(length, 0, 0)));
            bolt->Generate();
            // The result is the number of vertex pairs, and runs gets the pairs of each drawn
            // tendril. Three tendrils of 10 segments use 30 segments but 33 pairs, or 66 vertices,
            // so a segment limit alone does not bound the vertices.
            int const pairs = bolt->FillStrips(Vec3(0, 0, 1), Vec3(), vertices.data(), runs);
            ASSERT_LE(2 * pairs, kStripMaxVertices) << seed << " " << length;
            int segments = 0;
            for (int run : runs)
                segments += run - 1;
            EXPECT_LE(segments, kStripMaxSegments);
            // Fewer runs than tendrils means some were left out. At least one bolt has to get
            // there, or the test would show nothing about the limit.
            reachedTheLimit = reachedTheLimit || runs.size() < bolt->GetTendrils().size();
            ObjectManager::Get()->DestroyObjectEx(bolt, __FILE__, __LINE__);
        }
    }
    EXPECT_TRUE(reachedTheLimit);
}

} // namespace
} // namespace GAME::Test
