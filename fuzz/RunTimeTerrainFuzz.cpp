// Reads the fuzzer's bytes as the run-time form of a level's ground, then
// asks what the game asks of it: heights, visibility, the layers in boxes and
// the layers' opacity at every cell.

#include "core/ABBox.h"
#include "core/BinaryReader.h"
#include "environment/TerrainRT.h"
#include "fuzz/FuzzTerrainEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void ReadAndCheck(uint8_t const* data, size_t size)
{
    GAME::TerrainRT terrain(nullptr);
    GAME::BinaryReader reader(data, size);
    if (!terrain.Load(reader, 15)) {
        if (terrain.GetNumXSamples() != 0 || terrain.GetNumTextureLayers() != 0 || terrain.GetMaskLength() != 0)
            std::abort();
        return;
    }
    unsigned const samplesX = terrain.GetNumXSamples();
    unsigned const samplesZ = terrain.GetNumYSamples();
    unsigned visible = 0;
    for (unsigned z = 0; z < samplesZ; ++z) {
        for (unsigned x = 0; x < samplesX; ++x)
            visible += terrain.IsInvisible(static_cast<int>(x), static_cast<int>(z)) ? 0 : 1;
    }
    float const halfX = static_cast<float>(samplesX) * 0.5f;
    float const halfZ = static_cast<float>(samplesZ) * 0.5f;
    mem::vector<unsigned> layers;
    terrain.GetLayersInBox(layers, GAME::ABBox(GAME::Vec3(halfX, 0, halfZ), GAME::Vec3(halfX, 1, halfZ)));
    for (size_t i = 1; i < layers.size(); ++i) {
        if (layers[i] <= layers[i - 1] || layers[i] >= terrain.GetNumTextureLayers())
            std::abort();
    }
    for (unsigned layer = 0; layer < terrain.GetNumTextureLayers(); ++layer) {
        for (unsigned z = 0; z + 1 < samplesZ; ++z) {
            for (unsigned x = 0; x + 1 < samplesX; ++x)
                visible += terrain.GetLayerOpacity(layer, x, z) > 0 ? 1 : 0;
        }
        terrain.GetLayerOpacityInterpolated(layer, halfX, halfZ);
    }
    terrain.GetHeightInterpolated(halfX, halfZ);
    terrain.GetNormalInterpolated(halfX, -halfZ);
    // Without a render device there is no render data to make.
    if (terrain.LoadRenderData() || visible == 0xFFFFFFFFu)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    return GAME::Fuzz::RunWithTerrainTypes([data, size] { ReadAndCheck(data, size); });
}
