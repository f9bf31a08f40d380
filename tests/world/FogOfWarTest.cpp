/*
 * Checks the fog grid at three levels: the cells of one FogOfWar, the FOWManager that keeps stored
 * grids by level name, and a world or engine that reveals fog as a viewer moves. A stamp lowers
 * cells from 255 (fogged) towards 0 (clear), and a grid that changes is marked dirty until its
 * texture is updated. The same cells feed three outputs: the stored bytes, the compressed store
 * file and the texture. The small helpers copy cells and stored bytes into standard vectors, so
 * that whole grids can be compared at once.
 */
#include "world/FogOfWar.h"

#include "core/BinaryWriter.h"
#include "core/WorldVec3.h"
#include "graphics/RenderTexture.h"
#include "graphics/RenderTypes.h"
#include "resources/FileSystem.h"
#include "resources/SaveManager.h"
#include "tests/support/EngineStart.h"
#include "tests/support/FileContents.h"
#include "tests/support/FogStoreWriter.h"
#include "tests/support/LevelFixture.h"
#include "tests/support/MapFileWriter.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/WrittenBytes.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>
#include <lz4.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace GAME {
namespace {

// Reads one cell straight from the data with no range check, so the grid must be initialized and
// the cell must lie inside it.
uint8_t FogCell(FogOfWar const& fog, int column, int row)
{
    return fog.GetData()[static_cast<size_t>(fog.CellIndex(column, row))];
}

std::vector<uint8_t> FogCells(FogOfWar const& fog)
{
    // Each size is widened before the multiplication, so the product is formed in size_t and not
    // in int.
    size_t const count = static_cast<size_t>(fog.GetXSize()) * static_cast<size_t>(fog.GetYSize());
    // A grid can have a size and still no data, as after reading a stored form of 3 x 0 cells, so
    // the pointer decides and not the count. The result is a copy and does not follow later
    // stamps.
    return fog.GetData() != nullptr ? std::vector<uint8_t>(fog.GetData(), fog.GetData() + count)
                                    : std::vector<uint8_t>();
}

std::vector<uint8_t> FogStored(FogOfWar const& fog)
{
    mem::vector<uint8_t> stored;
    fog.BuildStoredForm(stored);
    return std::vector<uint8_t>(stored.begin(), stored.end());
}

// Returns what Read returns: false means the bytes were refused, while true can also mean that
// damaged cells were replaced by fog.
bool FogReads(FogOfWar& fog, std::vector<uint8_t> const& bytes)
{
    return fog.Read(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

TEST(FogOfWarGrid, AFreshGridIsAllFogWithABorderCell)
{
    FogOfWar fog;
    // A cell is 8 units wide and each axis gets two more: 256 / 8 + 2 = 34 columns and 128 / 8 + 2
    // = 18 rows.
    fog.Initialize(256, 128);
    EXPECT_EQ(fog.GetXSize(), 34);
    EXPECT_EQ(fog.GetYSize(), 18);
    std::vector<uint8_t> const cells = FogCells(fog);
    ASSERT_EQ(cells.size(), 34u * 18u);
    EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](uint8_t cell) { return cell == 255; }));
    // The border cell makes x = -15.9 still part of the grid, while the next test has -16 outside
    // it.
    for (Vec3 const at : {Vec3(0, 0, 0), Vec3(255, 0, 127), Vec3(-15.9f, 0, 60), Vec3(100, 50, 3)})
        EXPECT_TRUE(fog.IsInFog(at)) << at.x << " " << at.z;
    FogOfWar empty;
    // A grid that was never initialized reports no fog at any rate for the origin, so a false
    // answer alone does not prove that a place was explored.
    EXPECT_FALSE(empty.IsInFog(Vec3()));
}

TEST(FogOfWarGrid, AColumnOutsideTheGridIsNotReadFromANeighbouringRow)
{
    FogOfWar fog;
    fog.Initialize(256, 128);
    // Column -1 and column 34 would otherwise be the last cell of one row
    // and the first of another, both still fogged.
    for (Vec3 const at : {Vec3(-20, 0, 40), Vec3(-16, 0, 40), Vec3(8 * 34 + 10, 0, 40), Vec3(40, 0, -20),
                          Vec3(40, 0, 8 * 18 + 1)})
        EXPECT_FALSE(fog.IsInFog(at)) << at.x << " " << at.z;
}

TEST(FogOfWarGrid, AStampClearsTheNearCellsAndLeavesTheFarOnes)
{
    FogOfWar fog;
    fog.Initialize(256, 256);
    ASSERT_EQ(fog.GetXSize(), 34);
    Vec3 const at(100, 0, 100);
    // Cells are sampled at (8 * column, 8 * row). Around (100, 100) the samples 96 and 104 are 4
    // units off and 88 and 112 are 12 off.
    fog.AddVisibility(at, 0);
    EXPECT_TRUE(fog.IsDirty());
    EXPECT_FALSE(fog.IsInFog(at));
    int cleared = 0;
    for (int row = 0; row < 34; ++row) {
        for (int column = 0; column < 34; ++column) {
            float const distance = std::hypot(8.0f * column - at.x, 8.0f * row - at.z);
            uint8_t const cell = FogCell(fog, column, row);
            // Twelve cells pass: the four nearest at about 5.66 units, and eight that are 12 off
            // on one axis and 4 on the other, about 12.65. The diagonal ones at 12 and 12 are
            // already 16.97 away and only partly cleared.
            if (distance < 14.0f) {
                EXPECT_EQ(cell, 0) << column << " " << row;
                ++cleared;
            } else if (distance >= 30.0f) {
                EXPECT_EQ(cell, 255) << column << " " << row;
            } else {
                EXPECT_LT(cell, 255) << column << " " << row;
            }
        }
    }
    EXPECT_GT(cleared, 4);
    // At 8 * sqrt(8) from the point the value rises with the distance.
    EXPECT_EQ(FogCell(fog, 14, 14), 2 * int(std::nearbyint(8.5f * std::hypot(12.0f, 12.0f))) - 254);
}

// A stamp at any distance a float reaches off the grid changes no cell,
// through either stamp.
TEST(FogOfWarGrid, AStampFarOffTheGridChangesNothing)
{
    // 1e20 fits no int even after a division by the cell size, and converting such a float to an
    // int is undefined in C++, so the range has to be settled in floats. Its square also overflows
    // a float to infinity.
    float const far[] = {
        1e20f, -1e20f, 3e9f, -3e9f, std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    for (float const x : far) {
        // Puts the point off the grid on one axis only, with z = 100 inside, and then on both axes
        // with equal and opposite signs.
        for (float const z : {100.0f, x, -x}) {
            SCOPED_TRACE(std::to_string(x) + " " + std::to_string(z));
            FogOfWar fog, visibility, other;
            fog.Initialize(256, 256);
            visibility.Initialize(256, 256);
            other.Initialize(128, 128);
            Vec3 const at(x, 0, z);
            fog.AddVisibility(at, 0);
            // The pair of equal size takes the shared stamp and the pair of unequal size takes two
            // separate ones, so both ways through the function meet the far point.
            AddFogVisibility(&fog, &visibility, at, 0);
            AddFogVisibility(&fog, &other, at, 0);
            for (FogOfWar const* grid : {&fog, &visibility, &other}) {
                std::vector<uint8_t> const cells = FogCells(*grid);
                EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](uint8_t cell) { return cell == 255; }));
                // Looks up a point in the middle as well, to show that the grid still answers
                // normally after the refused stamp.
                EXPECT_TRUE(grid->IsInFog(Vec3(100, 0, 100)));
            }
        }
    }
}

TEST(FogOfWarGrid, TwoGridsOfOneSizeShareTheStampAndOtherwiseEachTakesItsOwn)
{
    FogOfWar fog, visibility;
    fog.Initialize(256, 256);
    visibility.Initialize(256, 256);
    AddFogVisibility(&fog, &visibility, Vec3(100, 0, 100), 0);
    EXPECT_EQ(FogCells(fog), FogCells(visibility));
    // Sample (8 c, 8 r) against the point moved by 8, (108, 108): cell
    // (13, 13) is 4 units off on each axis, cell (16, 13) 20 and 4 off.
    EXPECT_EQ(FogCell(fog, 13, 13), 0);
    // The squared distance is 20 * 20 + 4 * 4 = 416. Taking off 225 leaves 191, and 191 *
    // 0.37777779 is about 72.16, so the cell holds 72.
    EXPECT_EQ(FogCell(fog, 16, 13), int(std::nearbyint((416.0f - 225.0f) * 0.37777779f)));

    FogOfWar small, large, smallAlone, largeAlone;
    small.Initialize(128, 128);
    large.Initialize(256, 256);
    smallAlone.Initialize(128, 128);
    largeAlone.Initialize(256, 256);
    // Grids of unequal size cannot share cell indices, so each must end up exactly as if
    // AddVisibility had been called on it alone. The shared stamp measures from a point moved by 8
    // and can give other values, which is why lone grids serve as the reference here.
    AddFogVisibility(&small, &large, Vec3(60, 0, 60), 0);
    smallAlone.AddVisibility(Vec3(60, 0, 60), 0);
    largeAlone.AddVisibility(Vec3(60, 0, 60), 0);
    EXPECT_EQ(FogCells(small), FogCells(smallAlone));
    EXPECT_EQ(FogCells(large), FogCells(largeAlone));

    FogOfWar missing;
    // With one grid uninitialized or null the other is not stamped either. Cell (2, 2) samples
    // (16, 16), only about 8.5 units from the point, so a stamp would have cleared it.
    AddFogVisibility(&fog, &missing, Vec3(10, 0, 10), 0);
    AddFogVisibility(nullptr, &fog, Vec3(10, 0, 10), 0);
    EXPECT_EQ(FogCell(fog, 2, 2), 255);
}

TEST(FogOfWarGrid, StoredFormsPickTheirModeAndReadBack)
{
    FogOfWar fog;
    fog.Initialize(24, 8);
    ASSERT_EQ(FogCells(fog).size(), 5u * 3u);
    std::vector<uint8_t> const fogged = FogStored(fog);
    // Four little-endian 32-bit values: 5 columns, 3 rows, 15 cells and the mode. Mode 1 stands
    // for a grid that is all fog, so no cells follow.
    EXPECT_EQ(fogged, (std::vector<uint8_t>{5, 0, 0, 0, 3, 0, 0, 0, 15, 0, 0, 0, 1, 0, 0, 0}));
    std::memset(fog.GetData(), 0, 15);
    std::vector<uint8_t> const clear = FogStored(fog);
    EXPECT_EQ(clear.size(), 16u);
    // Byte 12 is the low byte of the mode. Mode 2 is a wholly clear grid, which also needs no
    // cells.
    EXPECT_EQ(clear[12], 2);
    // One cell that is neither fog nor clear is enough to force mode 0, where all 15 cells follow
    // the 16-byte header.
    fog.GetData()[7] = 99;
    std::vector<uint8_t> const raw = FogStored(fog);
    EXPECT_EQ(raw.size(), 16u + 15u);
    EXPECT_EQ(raw[12], 0);

    struct Case
    {
        std::vector<uint8_t> const* stored;
        std::vector<uint8_t> cells;
    };
    std::vector<uint8_t> rawCells(15, 0);
    rawCells[7] = 99;
    Case const cases[] = {{&fogged, std::vector<uint8_t>(15, 255)}, {&clear, std::vector<uint8_t>(15, 0)},
                          {&raw, rawCells}};
    for (Case const& c : cases) {
        FogOfWar read;
        ASSERT_TRUE(FogReads(read, *c.stored));
        EXPECT_EQ(read.GetXSize(), 5);
        EXPECT_EQ(FogCells(read), c.cells);
        // Storing the grid that was read must give the same bytes again, so the mode depends on
        // the cells alone and not on how the grid came about.
        EXPECT_EQ(FogStored(read), *c.stored);
    }

    FogOfWar none;
    std::vector<uint8_t> const empty = FogStored(none);
    // A grid without cells stores only its two sizes and the count, and leaves out the mode.
    EXPECT_EQ(empty.size(), 12u);
    FogOfWar read;
    // The product 3 * 0 matches the count of 0, so the form is accepted. The width is kept, but no
    // cells are made.
    ASSERT_TRUE(FogReads(read, {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(read.GetXSize(), 3);
    EXPECT_EQ(read.GetData(), nullptr);
}

TEST(FogOfWarGrid, DamagedStoredFormsReadAsFogOrNotAtAll)
{
    struct Case
    {
        char const* what;
        std::vector<uint8_t> bytes;
        bool read;
    };
    // The first 12 bytes must be whole and consistent, or the read fails. Damage after them still
    // reads, with all cells fogged. In the third case the sizes are 16777216 and 256, whose
    // product is 2^32: in 32 bits it wraps to 0 and would match the stated count, so the check
    // must not rely on a 32-bit product.
    Case const cases[] = {
        {"short header", {2, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0}, false},
        {"count not the product", {2, 0, 0, 0, 2, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0}, false},
        {"count far beyond a region", {0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, false},
        {"unknown mode", {2, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0}, true},
        {"raw cells short", {2, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}, true},
        {"raw cells long", {2, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5}, true},
        {"no mode", {2, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0}, true},
    };
    for (Case const& c : cases) {
        FogOfWar fog;
        EXPECT_EQ(FogReads(fog, c.bytes), c.read) << c.what;
        if (c.read)
            EXPECT_EQ(FogCells(fog), std::vector<uint8_t>(4, 255)) << c.what;
        else
            EXPECT_EQ(fog.GetData(), nullptr) << c.what;
    }
}

TEST(FogOfWarStore, AFileReadsBackAndHeldNamesKeepTheirGrids)
{
    FOWManager manager;
    GAME::Test::FillSampleFogStore(manager);
    EXPECT_TRUE(manager.IsDirty());
    mem::vector<uint8_t> file;
    manager.BuildFile(file);

    FOWManager read;
    ASSERT_TRUE(read.ReadFile(file.data(), static_cast<uint32_t>(file.size())));
    EXPECT_FALSE(read.IsDirty());
    ASSERT_EQ(read.GetNumGrids(), 2);
    for (char const* name : {"levels/a.lvl", "levels/b.lvl"}) {
        ASSERT_NE(read.GetStored(name), nullptr) << name;
        EXPECT_EQ(*read.GetStored(name), *manager.GetStored(name)) << name;
    }

    FOWManager holding;
    uint8_t const held[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Stores a 12-byte form under a name that the file also carries. ReadFile must keep it and add
    // only the names not yet held, so what is in memory wins over the file.
    holding.Store("levels/a.lvl", held, sizeof(held));
    ASSERT_TRUE(holding.ReadFile(file.data(), static_cast<uint32_t>(file.size())));
    EXPECT_EQ(holding.GetStored("levels/a.lvl")->size(), sizeof(held));
    EXPECT_EQ(*holding.GetStored("levels/b.lvl"), *manager.GetStored("levels/b.lvl"));

    FogOfWar retrieved;
    EXPECT_TRUE(read.Retrieve("levels/b.lvl", retrieved));
    EXPECT_FALSE(retrieved.IsInFog(Vec3(50, 0, 30)));
    EXPECT_FALSE(read.Retrieve("levels/none.lvl", retrieved));
}

TEST(FogOfWarStore, ADamagedFileAddsNothing)
{
    FOWManager manager;
    GAME::Test::FillSampleFogStore(manager);
    mem::vector<uint8_t> file;
    manager.BuildFile(file);
    // Tries every cut from no bytes at all up to one byte short. A refused file must leave no grid
    // behind, not even entries that were complete before the cut.
    for (size_t length = 0; length < file.size(); ++length) {
        std::vector<uint8_t> const part(file.begin(), file.begin() + static_cast<ptrdiff_t>(length));
        FOWManager read;
        EXPECT_FALSE(read.ReadFile(part.data(), static_cast<uint32_t>(part.size()))) << length;
        EXPECT_EQ(read.GetNumGrids(), 0) << length;
    }
    // A stream whose last entry claims more than it holds, compressed whole.
    mem::vector<uint8_t> stream;
    manager.BuildStream(stream);
    // Cuts into the last entry before compressing, so the LZ4 block itself is intact and only the
    // parsing of the entries can notice the loss.
    stream.resize(stream.size() - 5);
    std::vector<uint8_t> packed(4 + static_cast<size_t>(LZ4_compressBound(static_cast<int>(stream.size()))));
    uint32_t const streamLength = static_cast<uint32_t>(stream.size());
    // The file starts with the uncompressed length in 4 bytes, and the LZ4 block follows directly.
    std::memcpy(packed.data(), &streamLength, 4);
    int const compressed =
        LZ4_compress_default(reinterpret_cast<char const*>(stream.data()), reinterpret_cast<char*>(packed.data() + 4),
                             static_cast<int>(stream.size()), static_cast<int>(packed.size() - 4));
    ASSERT_GT(compressed, 0);
    packed.resize(4 + static_cast<size_t>(compressed));
    FOWManager streamed;
    EXPECT_FALSE(streamed.ReadFile(packed.data(), static_cast<uint32_t>(packed.size())));
    // A stated length other than the block's.
    uint32_t const longer = streamLength + 1;
    std::memcpy(packed.data(), &longer, 4);
    EXPECT_FALSE(streamed.ReadFile(packed.data(), static_cast<uint32_t>(packed.size())));
    // The stated length above the cap is refused before anything is made.
    std::vector<uint8_t> huge = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    EXPECT_FALSE(streamed.ReadFile(huge.data(), static_cast<uint32_t>(huge.size())));
    // Another magic is no error, and adds nothing.
    mem::vector<uint8_t> other;
    FOWManager().BuildStream(other);
    EXPECT_EQ(std::string(other.begin(), other.begin() + 4), "FOWX");
    // The same manager took all the refused reads above, so a count of 0 covers each of them.
    EXPECT_EQ(streamed.GetNumGrids(), 0);
}

TEST(FogOfWarStore, WriteGoesThroughTheSaveManager)
{
    // Declared before the engine and so destroyed after it, which keeps the folder in place for as
    // long as the engine lives.
    GAME::Test::TempDir dir;
    GAME::Test::RecordingEngine engine;
    FOWManager manager;
    GAME::Test::FillSampleFogStore(manager);
    std::string const path = dir.File("explored.fow");
    manager.Write(path, false);
    // The dirty mark is gone as soon as Write returns, without waiting for the save to complete.
    EXPECT_FALSE(manager.IsDirty());
    // The file may be read only after this wait, since the save manager can still be writing it.
    engine.GetSaveManager().WaitForCompletion();
    FOWManager read;
    read.Read(path, false);
    ASSERT_EQ(read.GetNumGrids(), 2);
    EXPECT_EQ(*read.GetStored("levels/b.lvl"), *manager.GetStored("levels/b.lvl"));
    FOWManager missing;
    missing.Read(dir.File("none.fow"), false);
    EXPECT_EQ(missing.GetNumGrids(), 0);
}

TEST(FogOfWarWorld, RevealsFollowTheViewerAndOutliveTheLevel)
{
    GAME::Test::LevelFixture fixture;
    World& world = fixture.world;
    Region* region = fixture.region;
    // The second region starts 4096 units away, far beyond the reveal, so it must not be given a
    // grid at all.
    int const farIndex = world.AddRegion("levels/far.lvl", IntVec3(4096, 0, 0), ABBox(Vec3(), Vec3(64, 64, 64)),
                                         RegionId());
    WorldVec3 const at(region, Vec3(100, 0, 100));
    world.AddFOWVisibility(at, 30);
    FogOfWar* fog = region->GetFogOfWar(false);
    ASSERT_NE(fog, nullptr);
    EXPECT_FALSE(world.IsInFog(at));
    // One reveal reaches both grids of the region, the one fetched with false and the one fetched
    // with true.
    EXPECT_FALSE(region->GetFogOfWar(true)->IsInFog(Vec3(100, 0, 100)));
    EXPECT_FALSE(world.GetRegion(farIndex)->HasFogOfWar());
    EXPECT_TRUE(world.IsInFog(WorldVec3(region, Vec3(300, 0, 300))));

    // A move under 1 unit stamps nothing.
    std::memset(fog->GetData(), 255, FogCells(*fog).size());
    // The move is 0.5 on two axes, about 0.71 units. The cells were set back to fog by hand just
    // before, so any stamp would show.
    world.AddFOWVisibility(WorldVec3(region, Vec3(100.5f, 0, 100.5f)), 30);
    EXPECT_TRUE(world.IsInFog(at));
    // This point is about 1.58 units from the last stamp at (100, 100), so it stamps again.
    world.AddFOWVisibility(WorldVec3(region, Vec3(101.5f, 0, 100.5f)), 30);
    EXPECT_FALSE(world.IsInFog(at));

    // The level goes, the explored area stays in the world's store.
    auto* level = new Level(region);
    region->SetLevel(level);
    region->UnloadLevel(false, false);
    EXPECT_FALSE(region->HasFogOfWar());
    ASSERT_NE(world.GetFOWManager().GetStored("levels/test.lvl"), nullptr);
    // Without a grid the region reports no fog, so this answer comes from the missing grid and not
    // from the explored cells.
    EXPECT_FALSE(region->IsInFog(at));
    // Saving and closing must both cope with a region whose grid has already gone.
    region->SaveFOW();
    world.UnloadFOWForMapClose();
    EXPECT_FALSE(world.GetRegion(farIndex)->HasFogOfWar());
}

// Grids on the headless device: the texture mirrors the cells from low z up,
// a stamp that changes nothing leaves it clean, and a device reset rebuilds
// it from the cells.
TEST(FogOfWarTexture, TheTextureFollowsTheCellsAndTheDevice)
{
    GAME::Test::TempDir dir;
    FileSystem fileSystem;
    GAME::Test::RecordingEngine engine;
    std::string const data = dir.File("data");
    ASSERT_TRUE(GAME::Test::WriteFileContents(data + "/maps/test.map", GAME::Test::MakeSampleMap().Build()));
    fileSystem.AddSource(FileSystem::PARTITION_MAIN, data.c_str(), "", false, false, false);
    GAME::Test::SetEnginePaths(engine, dir.Path().string(), data);
    GAME::Test::InitializeEngine(engine, &fileSystem);
    ASSERT_TRUE(engine.GetWorld()->Load("maps/test.map", false, true));
    Region* region = engine.GetWorld()->GetRegion(0);

    FogOfWar* fog = region->GetFogOfWar(false);
    ASSERT_NE(fog, nullptr);
    ASSERT_NE(fog->GetTexture(), nullptr);
    fog->AddVisibility(Vec3(8, 0, 8), 0);
    fog->UpdateTexture();
    EXPECT_FALSE(fog->IsDirty());
    // Repeats the same stamp. It lowers no cell, so the grid stays clean and the texture needs no
    // new upload.
    fog->AddVisibility(Vec3(8, 0, 8), 0);
    EXPECT_FALSE(fog->IsDirty());

    RenderTexture* texture = fog->GetTexture();
    int pitch = 0;
    // Lock reports the bytes per row, which may exceed the width, so rows are addressed through
    // the pitch.
    uint8_t const* texels = texture->Lock(&pitch, 0);
    ASSERT_NE(texels, nullptr);
    ASSERT_EQ(texture->GetFormat(), RTF_A8);
    // Texture row r is cell row r, counted from low z.
    for (int row = 0; row < fog->GetYSize(); ++row)
        EXPECT_EQ(texels[row * pitch + 1], FogCell(*fog, 1, row)) << row;
    texture->Unlock();

    // The cells live outside the device and survive its loss. The texture must be dropped before
    // the reset and can only be made again after it.
    engine.SetDeviceLost();
    engine.PreDeviceReset();
    EXPECT_EQ(fog->GetTexture(), nullptr);
    engine.PostDeviceReset();
    EXPECT_NE(fog->GetTexture(), nullptr);
    EXPECT_EQ(FogCell(*fog, 1, 1), 0);
}

} // namespace
} // namespace GAME
