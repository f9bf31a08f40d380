// Loads the fuzzer's bytes as grid region data and as random grid data, then
// checks that what the grid holds agrees with its size and writes it again.

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/ObjectManager.h"
#include "fuzz/FuzzEngine.h"
#include "fuzz/FuzzRecordsEngine.h"
#include "world/GridRegion.h"
#include "world/GridRegionRandom.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Random layouts larger than this are left to the tests: the data asks for
// a size in sixteen bytes, and laying out a big one is slow, not unsafe.
constexpr uint64_t kMostRandomCells = 4096;

GAME::Fuzz::RecordsEngine& MakeEngine()
{
    return GAME::Fuzz::ProcessEngine<GAME::Fuzz::RecordsEngine>([] {
        return new GAME::Fuzz::RecordsEngine([](GAME::Test::ArzWriter& writer) {
            writer.AddRecord("records/grid/fuzz.dbr").String("Class", {"GridSystem"}).Float("cellSpacingX", {4.0f});
        });
    });
}

void Check(GAME::GridRegion& grid)
{
    GAME::Array3D<int8_t> const& lattice = grid.GetLattice();
    if (lattice.GetSizeX() != 2 * grid.GetWidthInCells() + 1 || lattice.GetSizeY() != grid.GetHeightInCells() ||
        lattice.GetSizeZ() != 2 * grid.GetDepthInCells() + 1)
        std::abort();
    for (int i = 0; i < grid.GetNumPortalLinks(); ++i)
        (void)grid.GetPortalLink(i);
    grid.PostLoad();
    GAME::BinaryWriter writer(256);
    grid.Save(writer);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    GAME::Fuzz::RecordsEngine& engine = MakeEngine();
    {
        GAME::GridRegion grid(&engine.region);
        GAME::BinaryReader reader(data, size);
        grid.Load(reader);
        Check(grid);
    }
    uint32_t words[5] = {};
    if (size >= 8) {
        uint32_t nameLength = 0;
        std::memcpy(&nameLength, data + 4, sizeof(nameLength));
        if (nameLength <= size - 8 && size - 8 - nameLength >= 12)
            std::memcpy(words + 2, data + 8 + nameLength, 12);
    }
    if (uint64_t(words[2]) * words[3] * words[4] <= kMostRandomCells) {
        GAME::GridRegionRandom grid(&engine.region);
        grid.SetSeed(7);
        GAME::BinaryReader reader(data, size);
        grid.Load(reader);
        Check(grid);
    }
    GAME::ObjectManager::Get()->DestroyPendingObjects(GAME::ObjectManager::kDestroyAll);
    return 0;
}
