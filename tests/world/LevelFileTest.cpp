/*
 * Checks level files by round trip and from hand-made bytes. A test either builds a level in
 * memory and saves it, or has a file builder lay out a header and numbered chunks; the bytes then
 * go into another level of the same region, whose entities, box, ground, navigation data and
 * sector layers are compared. Bad input is covered as well: wrong headers, cut files, counts and
 * lengths larger than their chunk, and saves that fail part way. Network role, editor mode, logged
 * messages and the unique id map outlive a single load, so several loops reset them or destroy the
 * loaded objects between passes.
 */
#include "world/Level.h"

#include "core/ObjectManager.h"
#include "core/UniqueIdMap.h"
#include "effects/Billboard.h"
#include "scene/GraphicsScene.h"
#include "environment/Terrain.h"
#include "environment/TerrainRT.h"
#include "network/ConnectionManager.h"
#include "resources/FileSystem.h"
#include "tests/support/FailedSteps.h"
#include "tests/support/FileContents.h"
#include "tests/support/GeometryMakers.h"
#include "tests/support/LevelFileWriter.h"
#include "tests/support/LevelFixture.h"
#include "tests/support/SeamGuards.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnprivilegedFiles.h"
#include "tests/support/TerrainChunkWriter.h"
#include "world/Region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::LevelFileWriter;
using GAME::Test::Prop;
using Test::At;

// Gives the tests one region to hang levels on and a few lookups for the props in them. Role and
// editor mode are put back in the destructor, so this also happens after a failed ASSERT has left
// a test early.
class LevelFileTest : public ::testing::Test
{
protected:
    ~LevelFileTest() override
    {
        // The role test passes connection managers that are locals of its body. They are gone by
        // the time this runs, so the engine must not keep a pointer to one.
        fixture.engine.SetNetworkRole(nullptr, true);
        fixture.engine.SetEditorMode(false);
    }

    // A fresh level of the fixture's region, which owns it.
    Level* NewLevel()
    {
        // Finish with one level before asking for the next: a second call gives the same region
        // another level, and the tests here do not touch the earlier pointer after that.
        auto* level = new Level(fixture.region);
        fixture.region->SetLevel(level);
        return level;
    }

    // The two flags default to an ordinary load, with no saved state restored and stored unique
    // ids registered; tests name them only when they are the point.
    bool Load(Level& level, std::vector<uint8_t> const& bytes, bool restoreState = false, bool ignoreIds = false)
    {
        return level.Load(bytes.data(), static_cast<int>(bytes.size()), restoreState, ignoreIds);
    }

    // Filters the full entity list by registry cast, so other kinds, such as the billboards made
    // in editor mode, are left out. The result can therefore be shorter than GetNumEntities.
    static std::vector<Prop*> Props(Level const& level)
    {
        std::vector<Entity*> entities;
        level.GetEntities(entities, ENTITY_LIST_ALL);
        std::vector<Prop*> props;
        for (Entity* entity : entities) {
            if (Prop* prop = RegistryCast<Prop>(entity))
                props.push_back(prop);
        }
        return props;
    }

    // Returns the first prop of that record name, or null when there is none, which tests use to
    // show that a record was dropped. With duplicate names the later ones are not reachable here.
    static Prop* Named(Level const& level, std::string const& name)
    {
        for (Prop* prop : Props(level)) {
            if (name == prop->GetObjectName())
                return prop;
        }
        return nullptr;
    }

    GAME::Test::LevelFixture fixture;
};

// The ghost is added between the rock and the tree but is not found after the reload. It thus
// checks that leaving one entity out of the file does not shift the extra data of the next one.
TEST_F(LevelFileTest, SavedEntitiesReloadInTheirSlotsAndUngroupedIdsAreDropped)
{
    Level* level = NewLevel();
    level->NewSpace(Vec2(256.0f, 256.0f));
    Prop* rock = fixture.NewProp("records/level/rock.dbr");
    Prop* ghost = fixture.NewProp("records/level/ghost.dbr");
    Prop* tree = fixture.NewProp("records/level/tree.dbr");
    rock->EnsureUniqueID(true);
    UniqueId const rockId = rock->GetUniqueID();
    // Only the tree and the ghost carry extra bytes. After the reload the tree must have exactly
    // 5, 6, 7 and the rock none, so a block attached to the wrong entity shows up either way.
    tree->extra = {5, 6, 7};
    ghost->extra = {9};
    // A quarter turn about the y axis. Its axes hold only 0, 1 and -1, so the reloaded frame can
    // be compared exactly, without a rounding tolerance.
    Coords const treeFrame(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(-20, 3, 40));
    level->AddEntity(rock, At(10, 0, 10));
    level->AddEntity(ghost, At(12, 0, 10));
    level->AddEntity(tree, treeFrame);

    std::vector<uint8_t> first;
    ASSERT_TRUE(level->SaveToMemory(first, false));
    ASSERT_GE(first.size(), 4u);
    // The bytes are 'L', 'V', 'L' and the version, 0x0F = 15.
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 4), (std::vector<uint8_t>{0x4C, 0x56, 0x4C, 0x0F}));
    // Ungrouped: the id left the entity and the map, and the flag is 0.
    EXPECT_FALSE(rock->HasUniqueID());
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(rockId), nullptr);
    std::vector<uint8_t> second;
    ASSERT_TRUE(level->SaveToMemory(second, false));
    // The first save changed the level by dropping the rock's id. A second save must still give
    // the same bytes, so that change may not show in the file.
    EXPECT_EQ(first, second);

    Level* reloaded = NewLevel();
    ASSERT_TRUE(Load(*reloaded, first));
    std::vector<Prop*> const props = Props(*reloaded);
    ASSERT_EQ(props.size(), 2u);
    EXPECT_EQ(reloaded->GetNumEntities(), 2u);
    Prop* rockAgain = Named(*reloaded, "records/level/rock.dbr");
    Prop* treeAgain = Named(*reloaded, "records/level/tree.dbr");
    ASSERT_NE(rockAgain, nullptr);
    ASSERT_NE(treeAgain, nullptr);
    EXPECT_EQ(Named(*reloaded, "records/level/ghost.dbr"), nullptr);
    EXPECT_EQ(rockAgain->GetCoords().GetRegionCoords().origin, Vec3(10, 0, 10));
    Coords const treeAgainFrame = treeAgain->GetCoords().GetRegionCoords();
    EXPECT_EQ(treeAgainFrame.X, treeFrame.X);
    EXPECT_EQ(treeAgainFrame.Z, treeFrame.Z);
    EXPECT_EQ(treeAgainFrame.origin, treeFrame.origin);
    // The region is not part of what the prop was given by the test; it comes from the level that
    // loaded it.
    EXPECT_EQ(treeAgain->GetRegion(), fixture.region);
    EXPECT_EQ(treeAgain->extra, (std::vector<uint8_t>{5, 6, 7}));
    EXPECT_TRUE(rockAgain->extra.empty());
    EXPECT_FALSE(rockAgain->HasUniqueID());
    // Record data was loaded once, and the level notice waits for PostLoad.
    EXPECT_EQ(treeAgain->loads, 1);
    EXPECT_EQ(treeAgain->addedToLevel, 0);
}

// The crate stands at x = 200, far outside the 50 x 50 space, so the box has to grow to take it
// in.
TEST_F(LevelFileTest, SaveGrowsTheStoredBoxByStaticEntities)
{
    Level* level = NewLevel();
    level->NewSpace(Vec2(50.0f, 50.0f));
    Prop* crate = fixture.NewProp("records/level/crate.dbr");
    level->AddEntity(crate, At(200, 0, 0));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(level->SaveToMemory(bytes, false));
    ABBox const box = level->GetStaticBoundingBox();
    // The right edge is centre plus half extent. The crate reaches 3 past its origin, so 200 + 3 =
    // 203. The save updates the box of the level itself, not only the one in the file.
    EXPECT_FLOAT_EQ(box.center.x + box.half.x, 203.0f);
    Level* reloaded = NewLevel();
    ASSERT_TRUE(Load(*reloaded, bytes));
    EXPECT_FLOAT_EQ(reloaded->GetStaticBoundingBox().center.x + reloaded->GetStaticBoundingBox().half.x, 203.0f);
}

// Ignoring ids must affect the id map alone: both passes expect the same three entities,
// navigation data and sector layers.
TEST_F(LevelFileTest, StoredUniqueIdsRegisterUnlessIgnored)
{
    // The id that the sample file stores for its entity at (10, 2, -4).
    UniqueId const id{1, 2, 3, 4};
    for (bool ignore : {false, true}) {
        SCOPED_TRACE(ignore);
        Level* level = NewLevel();
        ASSERT_TRUE(Load(*level, GAME::Test::MakeSampleLevelFile(), false, ignore));
        Entity* registered = UniqueIdMap::Get()->GetEntity(id);
        if (ignore) {
            EXPECT_EQ(registered, nullptr);
        } else {
            ASSERT_NE(registered, nullptr);
            EXPECT_EQ(registered->GetUniqueID(), id);
            EXPECT_EQ(registered->GetCoords().GetRegionCoords().origin, Vec3(10.0f, 2.0f, -4.0f));
        }
        EXPECT_EQ(level->GetNumEntities(), 3u);
        ASSERT_NE(level->GetNavigationData(), nullptr);
        EXPECT_EQ(level->GetNavigationDataSize(), 5u);
        EXPECT_EQ(level->GetSectorLayers().GetWidth(), 16u);
        // The first pass registers the id and the second expects it to be absent, so the objects
        // of one pass must be gone before the next begins.
        level->Unload(false);
        fixture.DestroyAllObjects();
    }
}

// One file and whether it should load. The expected value is checked against both the result of
// Load and IsLoaded, which must agree.
struct VersionCase
{
    char const* name;
    std::vector<uint8_t> bytes;
    bool loads;
};

TEST_F(LevelFileTest, HeaderVersionsAndGroundKinds)
{
    // The number 1 as a little-endian 32-bit word, with no grid data after it.
    std::vector<uint8_t> const gridKind{1, 0, 0, 0};
    std::vector<uint8_t> badMagic = LevelFileWriter().Build();
    badMagic[1] = 'X';
    // The ground cases show which faults are tolerated. An empty chunk or an unknown kind leaves
    // the level without ground but loaded, while a run-time terrain (kind 2) with nothing after
    // its kind word fails the whole level.
    VersionCase const cases[] = {
        {"version 15", LevelFileWriter(15).Build(), true},
        {"version 14", LevelFileWriter(14).Build(), true},
        {"version 10", LevelFileWriter(10).Build(), true},
        {"version 9", LevelFileWriter(9).Build(), false},
        // The byte is signed: 0x8F is below 10.
        {"version 143", LevelFileWriter(143).Build(), false},
        {"wrong magic", badMagic, false},
        {"too short", {0x4C, 0x56}, false},
        // Version 10 has no kind word: the chunk is a terrain, which cannot be
        // read; from 11 the same bytes are a grid kind whose missing data
        // leaves an empty grid.
        {"version 10 ground", LevelFileWriter(10).Chunk(6, gridKind).Build(), false},
        {"version 11 grid", LevelFileWriter(11).Chunk(6, gridKind).Build(), true},
        {"unknown ground kind", LevelFileWriter(15).Chunk(6, {9, 0, 0, 0, 1}).Build(), true},
        {"empty ground chunk", LevelFileWriter(15).Chunk(6, {}).Build(), true},
        {"run-time terrain", LevelFileWriter(15).Chunk(6, {2, 0, 0, 0}).Build(), false},
    };
    // No case ends with a terrain, including the refused ones, so a failed load may not leave a
    // half-read ground behind.
    for (VersionCase const& c : cases) {
        SCOPED_TRACE(c.name);
        Level* level = NewLevel();
        EXPECT_EQ(Load(*level, c.bytes), c.loads);
        EXPECT_EQ(level->IsLoaded(), c.loads);
        EXPECT_EQ(level->GetTerrain(), nullptr);
    }
    // A null pointer is refused even though the length claims 100 bytes; the length alone must not
    // lead to a read.
    Level* level = NewLevel();
    EXPECT_FALSE(level->Load(nullptr, 100, false, false));
}

// Saves the same edited ground in both forms and expects the same heights and holes from each.
// Only the type of the ground read back, and whether it can be edited, depends on the form.
TEST_F(LevelFileTest, GroundIsSavedInTheEditableOrTheRunTimeFormAndReadBack)
{
    for (bool const runTime : {false, true}) {
        SCOPED_TRACE(runTime ? "run-time" : "editable");
        Level* source = NewLevel();
        source->NewTerrain(16, 16);
        Terrain* terrain = source->GetEditableTerrain();
        ASSERT_NE(terrain, nullptr);
        // Two edits at different, unequal coordinates, so that swapped axes or an edit lost in
        // either form would be noticed.
        terrain->SetBaseHeight(3, 4, 2.0f);
        terrain->SetInvisible(5, 6, true);
        mem::vector<uint8_t> bytes;
        ASSERT_TRUE(source->SaveToMemory(bytes, runTime));
        Level* copy = NewLevel();
        // SaveToMemory filled a mem::vector here, while the helper takes a std::vector, hence the
        // copy.
        ASSERT_TRUE(Load(*copy, std::vector<uint8_t>(bytes.begin(), bytes.end())));
        TerrainBase const* ground = copy->GetTerrain();
        ASSERT_NE(ground, nullptr);
        EXPECT_EQ(ground->GetTerainType(), runTime ? TerrainBase::TERRAIN_RUN_TIME : TerrainBase::TERRAIN_EDITABLE);
        EXPECT_EQ(copy->GetEditableTerrain() != nullptr, !runTime);
        // A ground of 16 cells has 17 samples along a side, as both ends of the row count.
        EXPECT_EQ(ground->GetNumXSamples(), 17u);
        EXPECT_FLOAT_EQ(ground->GetHeight(3, 4), 2.0f);
        EXPECT_TRUE(ground->IsInvisible(5, 6));
        // The neighbour of the hidden cell checks that the flag did not spread along x.
        EXPECT_FALSE(ground->IsInvisible(6, 6));
    }
    // A ground of level version 10 has no form code; a run-time ground that
    // fails to load fails the level.
    using GAME::Test::TerrainChunkWriter;
    std::vector<uint8_t> const editable = TerrainChunkWriter::Editable(TerrainChunkWriter::SlopedEditable(5, {}));
    Level* old = NewLevel();
    ASSERT_TRUE(Load(*old, LevelFileWriter(10).Chunk(TerrainChunkWriter::kGroundChunk, editable).Build()));
    ASSERT_NE(old->GetEditableTerrain(), nullptr);
    EXPECT_FLOAT_EQ(old->GetTerrain()->GetHeight(4, 4), 3.0f);
    GAME::Test::RunTimeTerrainData bad = TerrainChunkWriter::SlopedRunTime(5, {});
    // The count is changed after the data was made for a size of 5, so the count and the data no
    // longer agree and the ground must be refused.
    bad.samplesX = 6;
    Level* refused = NewLevel();
    EXPECT_FALSE(Load(*refused, LevelFileWriter(15)
                                    .Chunk(TerrainChunkWriter::kGroundChunk,
                                           TerrainChunkWriter::Chunk(TerrainChunkWriter::kRunTimeForm,
                                                                     TerrainChunkWriter::RunTime(bad)))
                                    .Build()));
    EXPECT_EQ(refused->GetTerrain(), nullptr);
}

// The (id, length) of each chunk of a saved version-15 level, in file order.
std::vector<std::pair<uint32_t, uint32_t>> LevelFileChunkList(std::vector<uint8_t> const& bytes)
{
    std::vector<std::pair<uint32_t, uint32_t>> chunks;
    // Three magic bytes and one version byte make 4, and the box is six 4-byte floats, 24 more.
    size_t at = 28; // magic, version and the stored box
    // A chunk header takes 8 bytes, so the walk stops when fewer are left, and both reads below
    // stay inside the file.
    while (at + 8 <= bytes.size()) {
        uint32_t id = 0;
        uint32_t length = 0;
        // Copied rather than read through a cast pointer, because a chunk may start at an address
        // that is not a multiple of 4.
        std::memcpy(&id, bytes.data() + at, 4);
        std::memcpy(&length, bytes.data() + at + 4, 4);
        chunks.emplace_back(id, length);
        // The cast widens the sum. In 32 bits a length of 0xFFFFFFFF plus 8 would wrap to 7 and
        // the walk would go on in the wrong place.
        at += 8 + size_t(length);
    }
    // Catches both a length that reaches past the end and a stray tail of under 8 bytes, since
    // either leaves the position different from the size.
    EXPECT_EQ(at, bytes.size()) << "the last chunk runs past the file";
    return chunks;
}

// Every case saves in the editable form and expects chunk 6 in third place. Only an editable
// terrain puts bytes in it; a run-time terrain is present in the level but is not written.
TEST_F(LevelFileTest, TheGroundChunkIsSavedThirdAlwaysEmptyWithoutAnEditableGround)
{
    using GAME::Test::TerrainChunkWriter;
    std::vector<uint8_t> const runTimeGround = TerrainChunkWriter::Chunk(
        TerrainChunkWriter::kRunTimeForm, TerrainChunkWriter::RunTime(TerrainChunkWriter::SlopedRunTime(5, {})));
    struct Case
    {
        char const* what;
        std::vector<uint8_t> file; // loaded first when not empty
        bool editableTerrain;
        bool water;
        // The full list of chunk ids in file order. Water adds 9 and navigation data adds 28, both
        // between the ground and the final 23.
        std::vector<uint32_t> order;
        bool emptyGround;
    };
    Case const cases[] = {
        {"neither terrain nor grid", {}, false, false, {5, 20, 6, 23}, true},
        {"an editable terrain", {}, true, false, {5, 20, 6, 23}, false},
        {"a run-time terrain", LevelFileWriter(15).Chunk(6, runTimeGround).Build(), false, false, {5, 20, 6, 23}, true},
        {"water and navigation data",
         LevelFileWriter(15).Chunk(28, {1, 2, 3}).Build(),
         false,
         true,
         {5, 20, 6, 9, 28, 23},
         true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Level* level = NewLevel();
        // Cases without a file start from an empty 64 x 64 space instead.
        if (!c.file.empty()) {
            ASSERT_TRUE(Load(*level, c.file));
        } else {
            level->NewSpace(Vec2(64.0f, 64.0f));
        }
        if (c.editableTerrain)
            level->NewTerrain(8, 8);
        if (c.water) {
            ASSERT_NE(level->NewWater(), nullptr);
        }
        mem::vector<uint8_t> saved;
        ASSERT_TRUE(level->SaveToMemory(saved, false));
        std::vector<uint8_t> const bytes(saved.begin(), saved.end());
        std::vector<uint32_t> order;
        uint32_t groundLength = 0;
        // Collects the order and picks out the ground's length. The length starts at 0, so a
        // missing chunk would look empty here, but the order check would then fail.
        for (auto const& [id, length] : LevelFileChunkList(bytes)) {
            order.push_back(id);
            if (id == 6)
                groundLength = length;
        }
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(groundLength == 0, c.emptyGround);
        // The empty chunk reads back as no ground.
        Level* copy = NewLevel();
        ASSERT_TRUE(Load(*copy, bytes));
        // For the run-time case this is false: saving it in the editable form loses the ground,
        // and the copy comes back without one.
        EXPECT_EQ(copy->GetTerrain() != nullptr, c.editableTerrain);
    }
    // Files written before the chunk was always there still read.
    Level* old = NewLevel();
    // This file has entities and sector layers but no chunk 6 at all, and must give the same
    // result as an empty one: loaded, without ground.
    ASSERT_TRUE(
        Load(*old, LevelFileWriter(15).Entity("records/level/rock.dbr", At(1, 0, 1)).SectorLayers(8, 8).Build()));
    EXPECT_EQ(old->GetNumEntities(), 1u);
    EXPECT_EQ(old->GetTerrain(), nullptr);
}

TEST_F(LevelFileTest, StoredBoxIsReadFromVersion15Only)
{
    // Six different numbers, so a mix-up between centre and half extents or between axes cannot
    // pass.
    ABBox const box(Vec3(1, 2, 3), Vec3(4, 5, 6));
    Level* old = NewLevel();
    ASSERT_TRUE(Load(*old, LevelFileWriter(14).Box(box).Build()));
    // Version 14 yields a box of half extent 128 around the origin, whatever box the builder was
    // handed.
    EXPECT_EQ(old->GetStaticBoundingBox().half, Vec3(128, 128, 128));
    EXPECT_EQ(old->GetStaticBoundingBox().center, Vec3(0, 0, 0));
    Level* current = NewLevel();
    ASSERT_TRUE(Load(*current, LevelFileWriter(15).Box(box).Build()));
    EXPECT_EQ(current->GetStaticBoundingBox().center, box.center);
    EXPECT_EQ(current->GetStaticBoundingBox().half, box.half);
}

TEST_F(LevelFileTest, FirstNavigationChunkWinsAndSectorLayersDefaultToTheBox)
{
    Level* level = NewLevel();
    // The two navigation chunks differ in length, so a size of 2 shows that the first was kept.
    // Chunk 77 is an id the other tests never use, and it must not stop the load.
    ASSERT_TRUE(Load(*level, LevelFileWriter().Chunk(28, {1, 2}).Chunk(28, {3, 4, 5}).Chunk(77, {0}).Build()));
    ASSERT_EQ(level->GetNavigationDataSize(), 2u);
    EXPECT_EQ(level->GetNavigationData()[0], 1);
    // No chunk 23 and no ground: the default box of half extents 100.
    EXPECT_EQ(level->GetSectorLayers().GetWidth(), 200u);
    EXPECT_EQ(level->GetSectorLayers().GetHeight(), 200u);

    // Width and height differ so that swapping them would fail.
    Level* withLayers = NewLevel();
    ASSERT_TRUE(Load(*withLayers, LevelFileWriter().SectorLayers(7, 9).Build()));
    EXPECT_EQ(withLayers->GetSectorLayers().GetWidth(), 7u);
    EXPECT_EQ(withLayers->GetSectorLayers().GetHeight(), 9u);
}

// Cuts the sample file at each length from 4 bytes up to one short of the whole. The load must
// succeed every time with at most the three sample entities, and must log the cut unless it falls
// exactly between two chunks.
TEST_F(LevelFileTest, EveryTruncationLoadsWhatPrecedesItAndStaysInside)
{
    std::vector<uint8_t> const whole = GAME::Test::MakeSampleLevelFile();
    // Where a chunk ends, a shorter file is whole again.
    std::vector<size_t> boundaries{28};
    for (size_t at = 28; at + 8 <= whole.size();) {
        // Builds the little-endian length from header bytes 4 to 7 and steps over header and data.
        // The top byte is widened first, as shifting a value of 128 or more by 24 would not fit an
        // int.
        at += 8 + (whole[at + 4] | whole[at + 5] << 8 | whole[at + 6] << 16 | size_t(whole[at + 7]) << 24);
        boundaries.push_back(at);
    }
    // One level loaded again and again: a new one each time would spend the
    // test freeing sector layers.
    Level* level = NewLevel();
    // Starts at 4, the size of magic and version; the header test covers a shorter file, which is
    // refused.
    for (size_t length = 4; length < whole.size(); ++length) {
        // A copy of exactly the prefix, so that a read past it is caught.
        std::vector<uint8_t> const prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        // Without this, the message logged for an earlier length would satisfy the check for the
        // current one.
        fixture.engine.ClearMessages();
        ASSERT_TRUE(Load(*level, prefix)) << length;
        EXPECT_LE(level->GetNumEntities(), 3u);
        if (std::find(boundaries.begin(), boundaries.end(), length) == boundaries.end()) {
            EXPECT_TRUE(fixture.engine.Logged("Level file truncated prematurely")) << length;
        }
        // The same level is loaded again in the next pass, so its entities have to be gone or the
        // count would add up beyond three.
        level->Unload(false);
        fixture.DestroyAllObjects();
    }
}

TEST_F(LevelFileTest, RecordsAndExtraBlocksStayInsideTheirChunks)
{
    // A record count far above what the chunk holds, an extra block longer
    // than its chunk, a name index past the table and a block for a missing
    // slot.
    std::vector<uint8_t> entities;
    {
        std::vector<uint8_t> good = LevelFileWriter().Entity("records/level/rock.dbr", At(1, 0, 1)).Build();
        // Chunk 5 starts after the 28-byte header and its 8-byte chunk header;
        // the record count follows the name table (4 + 4 + 22 bytes).
        size_t const countAt = 28 + 8 + 4 + 4 + 22;
        // The count was 1. Setting its two low bytes makes it 65535, while the chunk still holds a
        // single record, so reading must end with the chunk and not with the count.
        good[countAt] = 0xFF;
        good[countAt + 1] = 0xFF;
        entities = good;
    }
    Level* level = NewLevel();
    ASSERT_TRUE(Load(*level, entities));
    EXPECT_EQ(level->GetNumEntities(), 1u);

    // The table has one name, so index 7 gives no entity for slot 1, and the blocks for slots 1
    // and 5 have nobody to go to. The raw chunk 20 claims 100 bytes where only two follow; the
    // rock must not receive a part of them.
    std::vector<uint8_t> const blocks = LevelFileWriter()
                                            .Entity("records/level/rock.dbr", At(1, 0, 1))
                                            .EntityWithIndex(7, At(2, 0, 2))
                                            .Extra(1, {1})
                                            .Extra(5, {2})
                                            .Chunk(20, {0, 0, 0, 0, 100, 0, 0, 0, 1, 2})
                                            .Build();
    Level* other = NewLevel();
    ASSERT_TRUE(Load(*other, blocks));
    ASSERT_EQ(Props(*other).size(), 1u);
    EXPECT_TRUE(Props(*other)[0]->extra.empty());
    EXPECT_TRUE(fixture.engine.Logged("Level file truncated prematurely"));
}

// Loads the same three records in both modes. In the game only the rock appears; in the editor
// each of the other two is shown as a billboard, which makes three entities.
TEST_F(LevelFileTest, MissingRecordsBecomeBillboardsInEditorMode)
{
    std::vector<uint8_t> const bytes = LevelFileWriter()
                                           .Entity("records/level/nosuch.dbr", At(5, 0, 5))
                                           .Entity("records/level/plain.dbr", At(6, 0, 6))
                                           .Entity("records/level/rock.dbr", At(7, 0, 7))
                                           .Extra(0, {1, 2})
                                           .Build();
    Level* game = NewLevel();
    ASSERT_TRUE(Load(*game, bytes));
    EXPECT_EQ(game->GetNumEntities(), 1u);

    // Set before the load, because the load is what chooses between skipping a record and making a
    // billboard.
    fixture.engine.SetEditorMode(true);
    Level* editor = NewLevel();
    ASSERT_TRUE(Load(*editor, bytes));
    EXPECT_EQ(editor->GetNumEntities(), 3u);
    std::vector<Entity*> entities;
    editor->GetEntities(entities, ENTITY_LIST_ALL);
    int billboards = 0;
    for (Entity* entity : entities) {
        auto* billboard = RegistryCast<Billboard>(entity);
        if (billboard == nullptr)
            continue;
        ++billboards;
        EXPECT_EQ(billboard->GetTextureName(), "system/textures/missingrecord.tex");
        EXPECT_EQ(billboard->GetOffsetFromOrigin(), Vec3(0.0f, 1.5f, 0.0f));
        EXPECT_EQ(billboard->GetRegion(), fixture.region);
        // It draws: one pass, bounded around the picture above its origin.
        Vec3 const centre = billboard->GetCoords().GetRegionCoords().origin + Vec3(0.0f, 1.5f, 0.0f);
        // For the record at (5, 0, 5) the centre is (5, 1.5, 5), so the box runs from 0.5 to 2.5
        // in height.
        EXPECT_EQ(billboard->GetRenderPassBoundingBox(), ABBox(centre, Vec3(1.0f, 1.0f, 1.0f)));
        EXPECT_EQ(billboard->GetNumRenderPasses(Name::noName, RGI_UNKNOWN), 1);
        GraphicsScene scene(nullptr);
        scene.SetRegionToSceneCoords(fixture.region, Coords());
        billboard->AddToScene(scene, nullptr);
        ASSERT_EQ(scene.GetRenderables().size(), 1u);
        EXPECT_EQ(scene.GetRenderables()[0].renderable, billboard);
        // The billboard reports the name of the record it was made for, so a user can tell which
        // one is missing. The order of the two is left open.
        std::string const name = billboard->GetObjectName();
        EXPECT_TRUE(name == "records/level/nosuch.dbr" || name == "records/level/plain.dbr") << name;
    }
    EXPECT_EQ(billboards, 2);
}

// One combination of role, editor mode and restoring, with the props expected to remain after the
// load.
struct RoleCase
{
    char const* name;
    // 0 none, 1 server, 2 client (host 1).
    int role;
    bool editor;
    bool restoreState;
    // Which of saver, spawned and rock stay.
    bool saverKept;
    bool spawnedKept;
};

TEST_F(LevelFileTest, NetworkRoleDecidesWhichRecordsStay)
{
    // Two rules can be read from the table. The saver goes only when state is restored, outside
    // the editor, and not on a client. The spawned one goes only on a client, restoring or not.
    // The rock stays in all seven cases.
    RoleCase const cases[] = {
        {"offline", 0, false, false, true, true},
        {"offline restoring", 0, false, true, false, true},
        {"offline editor restoring", 0, true, true, true, true},
        {"server", 1, false, false, true, true},
        {"server restoring", 1, false, true, false, true},
        {"client", 2, false, false, true, false},
        {"client restoring", 2, false, true, true, false},
    };
    std::vector<uint8_t> const bytes = LevelFileWriter()
                                           .Entity("records/level/saver.dbr", At(1, 0, 1))
                                           .Entity("records/level/spawned.dbr", At(2, 0, 2))
                                           .Entity("records/level/rock.dbr", At(3, 0, 3))
                                           .Build();
    GAME::Test::HostConnectionManager server(0);
    GAME::Test::HostConnectionManager client(1);
    for (RoleCase const& c : cases) {
        SCOPED_TRACE(c.name);
        // Role and mode must be in place before Load, which decides there and then which records
        // become entities.
        fixture.engine.SetNetworkRole(c.role == 1 ? &server : c.role == 2 ? &client : nullptr, c.role == 2);
        fixture.engine.SetEditorMode(c.editor);
        Level* level = NewLevel();
        ASSERT_TRUE(Load(*level, bytes, c.restoreState));
        EXPECT_EQ(Named(*level, "records/level/saver.dbr") != nullptr, c.saverKept);
        EXPECT_EQ(Named(*level, "records/level/spawned.dbr") != nullptr, c.spawnedKept);
        EXPECT_NE(Named(*level, "records/level/rock.dbr"), nullptr);
        // The flags count as 0 or 1. For "offline restoring" that is 1 + 0 + 1 = 2, the rock and
        // the spawned prop.
        EXPECT_EQ(level->GetNumEntities(), 1u + c.saverKept + c.spawnedKept);
        // Back to offline before the level is taken down, so the clean-up does not run under the
        // role of the case.
        fixture.engine.SetNetworkRole(nullptr, true);
        level->Unload(false);
        fixture.DestroyAllObjects();
    }
}

TEST_F(LevelFileTest, FileFormsGoThroughTheEngineFileSystem)
{
    GAME::Test::TempDir dir;
    FileSystem files;
    // Makes the temporary directory the main partition, so plain names such as "a.lvl" resolve
    // inside it.
    files.AddSource(FileSystem::PARTITION_MAIN, dir.Path().c_str(), nullptr, false, false, false);
    // Declared after the file system it is given, and so destroyed before it.
    GAME::Test::EngineFileSystem const engineFiles(fixture.engine, &files);
    ASSERT_TRUE(
        GAME::Test::LevelFileWriter().Entity("records/level/rock.dbr", At(1, 2, 3)).WriteFile(dir.File("a.lvl")));
    Level* level = NewLevel();
    // A missing file gives false, and the same level can still load another file afterwards.
    EXPECT_FALSE(level->Load("missing.lvl", false, false));
    ASSERT_TRUE(level->Load("a.lvl", false, false));
    EXPECT_EQ(level->GetNumEntities(), 1u);
    ASSERT_TRUE(level->Save("b.lvl", false));
    Level* copy = NewLevel();
    ASSERT_TRUE(copy->Load("b.lvl", false, false));
    ASSERT_EQ(Props(*copy).size(), 1u);
    EXPECT_EQ(Props(*copy)[0]->GetCoords().GetRegionCoords().origin, Vec3(1, 2, 3));
    // The level is taken down while the local file system and directory still exist.
    copy->Unload(false);
    fixture.region->SetLevel(nullptr);
}

// A save that fails says so in one line that names the level file and the
// system's reason, wherever it failed.
TEST_F(LevelFileTest, AFailedSaveIsSaidInOneLineWithItsReason)
{
    GAME::Test::TempDir dir;
    FileSystem files;
    files.AddSource(FileSystem::PARTITION_MAIN, dir.Path().c_str(), nullptr, false, false, false);
    GAME::Test::EngineFileSystem const engineFiles(fixture.engine, &files);
    std::filesystem::create_directory(dir.File("readonly"));
    // The owner may list and enter the directory but not create entries in it, so the save cannot
    // put its file there.
    std::filesystem::permissions(dir.File("readonly"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    Level* level = NewLevel();
    level->AddEntity(fixture.NewProp("records/level/tree.dbr"), At(4, 5, 6));
    struct Case
    {
        char const* name;
        FileFault fault;
        size_t count;
        char const* reason;
    } const cases[] = {
        {"readonly/b.lvl", FileFault::None, 0, "Permission denied"},
        {"b.lvl", FileFault::ShortWrite, 10, "No space left on device"},
        {"b.lvl", FileFault::FailedRename, 0, "Input/output error"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.reason);
        fixture.engine.ClearMessages();
        // Declared outside the block so that the result outlives the guard and the checks run with
        // normal file access.
        bool saved;
        {
            // A privileged user is not held back by permission bits, and the read-only case would
            // then succeed. The guard covers just the save.
            GAME::Test::UnprivilegedFiles const unprivileged;
            // The fault is set right before the save and cleared right after it, so that no other
            // file work meets it.
            InjectFileFault(c.fault, c.count);
            saved = level->Save(c.name, false);
            InjectFileFault(FileFault::None);
        }
        EXPECT_FALSE(saved);
        std::vector<std::string> const errors = fixture.engine.ErrorLines();
        // Fatal, because the checks below index the first line. It also rejects a second message
        // about the same failure.
        ASSERT_EQ(errors.size(), 1u);
        // Matches both spellings, since "readonly/b.lvl" contains "b.lvl".
        EXPECT_NE(errors[0].find("b.lvl"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    }
    // Entries of a directory without write permission cannot be removed, so the permission returns
    // before the temporary directory is cleaned up.
    std::filesystem::permissions(dir.File("readonly"), std::filesystem::perms::owner_all);
    fixture.region->SetLevel(nullptr);
}

// A save that fails or is killed at any of its steps leaves the level file
// it replaces whole, or the new one.
TEST_F(LevelFileTest, ASaveFailingAtAnyStepLeavesThePreviousFileOrTheNewOne)
{
    GAME::Test::TempDir dir;
    FileSystem files;
    files.AddSource(FileSystem::PARTITION_MAIN, dir.Path().c_str(), nullptr, false, false, false);
    GAME::Test::EngineFileSystem const engineFiles(fixture.engine, &files);
    LevelFileWriter const previousLevel = LevelFileWriter().Entity("records/level/rock.dbr", At(1, 2, 3));
    std::vector<uint8_t> const previousBytes = previousLevel.Build();
    std::string const previous(previousBytes.begin(), previousBytes.end());
    ASSERT_TRUE(previousLevel.WriteFile(dir.File("a.lvl")));
    Level* level = NewLevel();
    // The level is read from a.lvl but saved to b.lvl, so the file it came from is not the one
    // being replaced.
    ASSERT_TRUE(level->Load("a.lvl", false, false));
    level->AddEntity(fixture.NewProp("records/level/tree.dbr"), At(4, 5, 6));
    mem::vector<uint8_t> replacementBytes;
    // The expected new content. It can be taken from memory beforehand because saving the
    // unchanged level again gives the same bytes.
    ASSERT_TRUE(level->SaveToMemory(replacementBytes, false));
    std::string const replacement(replacementBytes.begin(), replacementBytes.end());
    std::string const path = dir.File("b.lvl");

    // `path` and the name in the lambda are the same file, once as a disk path and once through
    // the main partition. Both must keep matching, or the check would watch a file that is not
    // being saved.
    EXPECT_TRUE(
        GAME::Test::ReplacesWholeAtEveryStep(path, previous, replacement, [&] { return level->Save("b.lvl", false); }));
    Level* copy = NewLevel();
    ASSERT_TRUE(copy->Load("b.lvl", false, false));
    // Rock and tree: the new level is what finally stands on disk, where the previous file had the
    // rock alone.
    EXPECT_EQ(Props(*copy).size(), 2u);
    copy->Unload(false);
    fixture.region->SetLevel(nullptr);
}

} // namespace
} // namespace GAME
