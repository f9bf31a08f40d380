// Writes the starting corpus of pathing_data_fuzz into the folder given: a
// blob the tile builder makes from a small floor (with small tiles, so that
// the seed stays small), and the written blobs the reader tests take.

#include "fuzz/SeedWriterMain.h"
#include "core/ArrayAllocate.h"
#include "navigation/NavTileBuilder.h"
#include "tests/support/FileContents.h"
#include "tests/support/PathingWriters.h"

#include <string>
#include <vector>

using namespace GAME;
using namespace GAME::Test;

namespace {

std::vector<uint8_t> BuiltBlob()
{
    NavConfig config;
    config.tileSize = 4;
    config.cellSize = 0.5f;
    NavTileBuilder builder;
    builder.Configure(config);
    std::vector<NavMesh> meshes;
    meshes.push_back(MakeNavQuad(Vec3(0, 0, 0), 8, 4, NavMesh::FACE_WALKABLE));
    void* data = nullptr;
    unsigned size = 0;
    builder.BuildNavigationData(Vec3(0, 0, 0), Vec3(8, 0, 4), meshes, {}, {}, {}, data, size);
    auto const* bytes = static_cast<uint8_t const*>(data);
    std::vector<uint8_t> blob(bytes, bytes + size);
    ArrayRelease(data);
    return blob;
}

bool WriteSeeds(std::string const& folder)
{
    std::vector<uint8_t> const built = BuiltBlob();
    bool written = !built.empty() && WriteFileContents(folder + "/built.bin", built);
    PathingDataBlob header;
    header.maxTileX = 2;
    written = WriteFileContents(folder + "/header.bin", MakePathingData(header)) && written;
    PathingDataBlob layers;
    layers.maxTileX = 1;
    TileCacheLayerDesc second;
    second.layer = 1;
    second.width = 3;
    TileCacheLayerDesc other;
    other.magic = 0x12345678;
    other.cellBytes = 0;
    layers.tiles = {{MakeTileCacheLayer({}), MakeTileCacheLayer(second)}, {}, {MakeTileCacheLayer(other)}};
    written = WriteFileContents(folder + "/layers.bin", MakePathingData(layers)) && written;
    return written;
}

} // namespace

ENGINE_REGISTER_SEED_WRITER(&WriteSeeds)
