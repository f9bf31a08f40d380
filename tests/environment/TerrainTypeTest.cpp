/*
 * Checks how a TerrainType reads its settings from a text record and how it turns them into
 * defaults, surface kinds, weighted texture picks, clumped grids and an opacity threshold. The
 * Load helper carries a record from text through parser and LoadTable into an object made by the
 * ObjectManager. The tests then read the object back through its getters. The object is handed
 * over for deletion before the test reads it, so it may be used within that test but not after
 * TearDown.
 */
#include "environment/TerrainType.h"

#include "core/BasicTextParser.h"
#include "core/ObjectManager.h"
#include "resources/LoadTable.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TextRecordWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace GAME {
namespace {

class TerrainTypeTest : public ::testing::Test
{
protected:
    // Starts from a fresh ObjectManager, so objects left by an earlier test cannot reach this one.
    void SetUp() override { ObjectManager::Destroy(); }
    void TearDown() override
    {
        // Load leaves its objects waiting for deletion; they are destroyed here while the manager
        // that owns them still exists.
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
    }

    // A type loaded from the text record; the object manager deletes it.
    TerrainType* Load(GAME::Test::TextRecordWriter const& record)
    {
        // The parser gets a bare pointer and length, so the text stays in a named local that
        // outlives the parsing.
        std::string const text = record.Build();
        BasicTextParser<char> parser(text.data(), text.size());
        LoadTable table;
        table.Deserialize(parser);
        auto* type = RegistryCast<TerrainType>(ObjectManager::Get()->CreateObject("TerrainType"));
        EXPECT_NE(type, nullptr);
        if (type != nullptr) {
            type->Load(table);
            // Queues the deletion at once, so a test that stops at a failed ASSERT still leaves
            // nothing behind. The pointer returned below is not owned by the caller.
            ObjectManager::Get()->DestroyObjectEx(type, nullptr, 0);
        }
        return type;
    }

    // As a member it is constructed before SetUp runs and destroyed after TearDown, so it is there
    // for the whole life of the loaded objects.
    GAME::Test::RecordingEngine m_engine;
};

TEST_F(TerrainTypeTest, IsRegisteredUnderObject)
{
    EXPECT_STREQ(TerrainType::GetStaticClassInfo().GetName(), "TerrainType");
    EXPECT_EQ(TerrainType::GetStaticClassInfo().GetParent(), &Object::GetStaticClassInfo());
}

TEST_F(TerrainTypeTest, RecordKeysAndTheirDefaults)
{
    // An empty record: the values below are those a type has when no key is given.
    TerrainType const* bare = Load(GAME::Test::TextRecordWriter());
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetBladeWidth(), 1.0f);
    EXPECT_EQ(bare->GetBladeHeight(), 1.5f);
    EXPECT_EQ(bare->GetNumBladeVariations(), 1);
    EXPECT_EQ(bare->GetBladeSpacing(), 0);
    EXPECT_TRUE(bare->GetAffectedByWind());
    EXPECT_TRUE(bare->GetTransparentClutter());
    EXPECT_EQ(bare->GetSurface(), PHYSICS_SURFACE_NONE);
    EXPECT_EQ(bare->GetClutterMesh(), nullptr);
    EXPECT_EQ(bare->GetMiniMapColor().a, 1.0f);
    EXPECT_EQ(bare->GetMiniMapColor().r, 0.0f);
    EXPECT_EQ(bare->GetNumTextures(), 0u);
    // Index 0 is already past the end of an empty texture list, and the answer is null.
    EXPECT_EQ(bare->GetTexture(0), nullptr);

    TerrainType const* full = Load(GAME::Test::TextRecordWriter()
                                       .Field("ActorName", "bush")
                                       .Field("BladeWidth", "0.25")
                                       .Field("BladeHeight", "2")
                                       .Field("BladeVariations", "3")
                                       .Field("BladeSpacing", "4")
                                       .Field("minimapRed", "255")
                                       .Field("minimapBlue", "51")
                                       .Field("affectedByWind", "0")
                                       .Field("transparent", "0"));
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->GetActorName(), "bush");
    EXPECT_EQ(full->GetBladeWidth(), 0.25f);
    EXPECT_EQ(full->GetBladeHeight(), 2.0f);
    EXPECT_EQ(full->GetNumBladeVariations(), 3);
    EXPECT_EQ(full->GetBladeSpacing(), 4);
    // Record colours run from 0 to 255 and are stored as fractions: 255 / 255 = 1 and 51 / 255 =
    // 0.2.
    EXPECT_FLOAT_EQ(full->GetMiniMapColor().r, 1.0f);
    EXPECT_FLOAT_EQ(full->GetMiniMapColor().b, 0.2f);
    EXPECT_FALSE(full->GetAffectedByWind());
    EXPECT_FALSE(full->GetTransparentClutter());
}

TEST_F(TerrainTypeTest, SurfaceWordsAreCaseSensitive)
{
    struct Case
    {
        char const* word;
        PhysicsSurface surface;
    };
    // The match is exact: another case, a trailing space, an unlisted word or an empty one falls
    // back to NONE.
    Case const cases[] = {
        {"Unwalkable", PHYSICS_SURFACE_UNWALKABLE},
        {"Grass", PHYSICS_SURFACE_GRASS},
        {"Dirt", PHYSICS_SURFACE_DIRT},
        {"Sand", PHYSICS_SURFACE_SAND},
        {"Snow", PHYSICS_SURFACE_SNOW},
        {"Stone", PHYSICS_SURFACE_STONE},
        {"Wood", PHYSICS_SURFACE_WOOD},
        {"Water", PHYSICS_SURFACE_WATER},
        {"Lava", PHYSICS_SURFACE_LAVA},
        {"grass", PHYSICS_SURFACE_NONE},
        {"GRASS", PHYSICS_SURFACE_NONE},
        {"Grass ", PHYSICS_SURFACE_NONE},
        {"Mud", PHYSICS_SURFACE_NONE},
        {"", PHYSICS_SURFACE_NONE},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.word);
        TerrainType const* type = Load(GAME::Test::TextRecordWriter().Field("surfaceType", c.word));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->GetSurface(), c.surface);
    }
}

TEST_F(TerrainTypeTest, RandomTextureFollowsTheWeights)
{
    // The weights total 5, and the value's remainder by 5 is compared with the running sums 0 and
    // 5. The first sum not below the remainder wins: 9 leaves 4 and picks entry 1, while -3 leaves
    // -3 and picks entry 0.
    TerrainType const* type = Load(GAME::Test::TextRecordWriter().Field("VariationProbability", "0;5"));
    ASSERT_NE(type, nullptr);
    struct Case
    {
        int value;
        int variation;
    };
    // A remainder of 0 picks entry 0 although its weight is 0.
    Case const cases[] = {{0, 0}, {1, 1}, {4, 1}, {5, 0}, {9, 1}, {10, 0}, {-3, 0}};
    for (Case const& c : cases)
        EXPECT_EQ(type->GetRandomTexture(c.value), c.variation) << c.value;

    // The running sums are 2, 3 and 6: remainder 2 still falls to entry 0, 3 to entry 1, 4 and 5
    // to entry 2, and 6 wraps round to 0.
    TerrainType const* weighted = Load(GAME::Test::TextRecordWriter().Field("VariationProbability", "2;1;3"));
    Case const more[] = {{0, 0}, {2, 0}, {3, 1}, {4, 2}, {5, 2}, {6, 0}};
    for (Case const& c : more)
        EXPECT_EQ(weighted->GetRandomTexture(c.value), c.variation) << c.value;

    // Without weights there is no total to divide by, and the pick is 0 for the value 17.
    TerrainType const* none = Load(GAME::Test::TextRecordWriter());
    EXPECT_EQ(none->GetRandomTexture(17), 0);
}

TEST_F(TerrainTypeTest, ClumpingSwapsOnlyWhatWantsToMove)
{
    // A 4 by 4 lattice (width and height 3) of two variations.
    mem::vector<int> const checker = {0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0};

    // Two variations but one clumpiness value: the counts disagree, so the grid must come back
    // untouched with no swaps.
    TerrainType const* mismatch =
        Load(GAME::Test::TextRecordWriter().Field("BladeVariations", "2").Field("VariationClumpiness", "8"));
    mem::vector<int> grid = checker;
    EXPECT_EQ(mismatch->PerformClumping(7, grid, 3, 3), 0);
    EXPECT_EQ(grid, checker);

    // Each point of a checkerboard (wrapped) has four equal neighbours.
    TerrainType const* content =
        Load(GAME::Test::TextRecordWriter().Field("BladeVariations", "2").Field("VariationClumpiness", "4;4"));
    grid = checker;
    EXPECT_EQ(content->PerformClumping(7, grid, 3, 3), 0);
    EXPECT_EQ(grid, checker);

    // Wanting all eight moves until no point wants to or 256 swaps; the
    // variations are only rearranged, and empty points never move.
    TerrainType const* greedy =
        Load(GAME::Test::TextRecordWriter().Field("BladeVariations", "2").Field("VariationClumpiness", "8;8"));
    grid = checker;
    // Point 5 held a 0, so seven zeros remain; the count is compared with this changed grid, not
    // with the checkerboard.
    grid[5] = -1;
    mem::vector<int> const before = grid;
    int const swaps = greedy->PerformClumping(7, grid, 3, 3);
    EXPECT_GT(swaps, 0);
    EXPECT_LE(swaps, 256);
    EXPECT_EQ(grid[5], -1);
    EXPECT_EQ(std::count(grid.begin(), grid.end(), 0), std::count(before.begin(), before.end(), 0));

    // A grid without points must return before anything is indexed.
    mem::vector<int> empty;
    EXPECT_EQ(greedy->PerformClumping(7, empty, 0, 0), 0);
}

TEST_F(TerrainTypeTest, MinimumBladeOpacityOnTheByteScale)
{
    struct Case
    {
        char const* percent;
        int threshold;
    };
    // The percentage is scaled by 255 and cut, not rounded: 50 gives 127.5 and so 127, 10 gives
    // 25.5 and so 25, 1 gives 2.55 and so 2.
    Case const cases[] = {{"50", 127}, {"0", 0}, {"10", 25}, {"1", 2}};
    for (Case const& c : cases) {
        TerrainType const* type = Load(GAME::Test::TextRecordWriter().Field("MinimumBladeOpacity", c.percent));
        EXPECT_EQ(type->GetMinimumBladeOpacity(), c.threshold) << c.percent;
    }
}

} // namespace
} // namespace GAME
