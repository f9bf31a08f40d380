// Writes the starting corpus of terrain_patch_fuzz into the folder given:
// the patch of two painted layers and one unpainted that Write stores, in
// the game and in the editor, and an older block with an unpainted record
// that keeps its bytes. The first byte of each seed picks the editor.

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "environment/TerrainPatch.h"
#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/TerrainPatchBlock.h"

#include <string>
#include <vector>

using namespace GAME::Test;

namespace {

std::vector<uint8_t> Seed(uint8_t editor, std::vector<uint8_t> const& block)
{
    std::vector<uint8_t> seed{editor};
    seed.insert(seed.end(), block.begin(), block.end());
    return seed;
}

bool WriteSeeds(std::string const& folder)
{
    std::vector<uint8_t> const painted = {0, 40, 255, 7, 0, 0, 90, 1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> const stored =
        MakeTerrainPatchBlock(2, 5, 3, {{1, painted}, {0, {}}, {1, std::vector<uint8_t>(15, 200)}});
    // What Write makes of it, as the host stores it.
    GAME::TerrainPatch patch(nullptr, 0.5f);
    GAME::BinaryReader reader(stored.data(), stored.size());
    if (!patch.Read(reader))
        return false;
    GAME::BinaryWriter writer(stored.size() + 16);
    patch.Write(writer);
    std::vector<uint8_t> const written(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
    bool ok = WriteFileContents(folder + "/game.patch", Seed(0, written));
    ok = WriteFileContents(folder + "/editor.patch", Seed(1, written)) && ok;
    std::vector<uint8_t> const older = MakeTerrainPatchBlock(1, 2, 2, {{0, {9, 8, 7, 6}}, {1, {0, 0, 0, 1}}});
    ok = WriteFileContents(folder + "/older.patch", Seed(1, older)) && ok;
    return ok;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
