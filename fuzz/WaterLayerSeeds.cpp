// Writes the starting corpus of water_layer_fuzz into the folder given:
// layers of the type "river" on a 15 x 15 block grid, each as Save stores
// it: without blocks, with a full and a patterned block, and with the last
// block of the grid.

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "environment/WaterElement.h"
#include "environment/WaterLayer.h"
#include "environment/WaterType.h"
#include "fuzz/SeedWriterMain.h"
#include "tests/support/FileContents.h"
#include "tests/support/WaterLayerBlockWriter.h"
#include "world/Space.h"

#include <string>
#include <vector>

using namespace GAME;

namespace {

constexpr unsigned kBlocks = 15;

// The block read into a layer, then written back as Save stores it.
std::vector<uint8_t> Saved(Space<WaterElement>& space, Test::WaterLayerBlock const& block)
{
    WaterLayer layer(0, kBlocks, kBlocks, 9.0f, &space, nullptr, nullptr);
    std::vector<uint8_t> const bytes = Test::WaterLayerBlockWriter::Bytes(block);
    BinaryReader reader(bytes.data(), bytes.size());
    layer.Load(reader, 2);
    BinaryWriter writer(size_t{512});
    layer.Save(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

bool WriteSeeds(std::string const& folder)
{
    WaterType* river = WaterTypeManager::Get()->CreateWaterType("river");
    Space<WaterElement> space(Vec2(64.0f, 64.0f), Vec2(64.0f, 64.0f));
    Test::WaterLayerBlock block;
    block.height = 2.5f;
    block.sizeX = 130.0f;
    block.sizeZ = 128.0f;
    bool written = Test::WriteFileContents(folder + "/empty.wlb", Saved(space, block));

    Test::WaterLayerBlockEntry patterned;
    patterned.index = kBlocks + 2;
    for (unsigned i = 0; i < patterned.opacity.size(); ++i)
        patterned.opacity[i] = static_cast<uint8_t>((i % 3) * 127);
    block.entries = {Test::WaterLayerBlockWriter::Filled(0, 255), patterned};
    written = Test::WriteFileContents(folder + "/two.wlb", Saved(space, block)) && written;

    block.entries = {Test::WaterLayerBlockWriter::Filled(kBlocks * kBlocks - 1, 200)};
    written = Test::WriteFileContents(folder + "/last.wlb", Saved(space, block)) && written;
    WaterTypeManager::Get()->ReleaseWaterType(river);
    WaterTypeManager::Destroy();
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
