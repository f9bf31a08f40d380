// Reads the fuzzer's bytes as a terrain patch block, in the editor when the
// first byte is odd and in the game otherwise, then asks what the painting
// and the grass ask of every layer and writes the patch back.

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "engine/Engine.h"
#include "environment/TerrainPatch.h"
#include "fuzz/FuzzEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr size_t kPaintedTexels = 1u << 16;

class PatchFuzzEngine : public GAME::Engine
{
public:
    static PatchFuzzEngine& Make()
    {
        return GAME::Fuzz::ProcessEngine<PatchFuzzEngine>([] { return new PatchFuzzEngine; });
    }
};

void ReadAndCheck(uint8_t const* data, size_t size)
{
    if (size == 0)
        return;
    PatchFuzzEngine::Make().SetEditorMode((data[0] & 1) != 0);
    GAME::TerrainPatch patch(nullptr, 0.5f);
    GAME::BinaryReader reader(data + 1, size - 1);
    if (!patch.Read(reader)) {
        if (patch.GetNumLayers() != 0 || patch.GetWidth() != 0 || patch.GetDepth() != 0)
            std::abort();
        return;
    }
    int const width = patch.GetWidth();
    int const depth = patch.GetDepth();
    size_t const texels = static_cast<size_t>(width) * static_cast<size_t>(depth);
    // Large maps are read whole already; painting them again only slows the
    // search.
    std::vector<unsigned char> map(texels <= kPaintedTexels ? texels : 0);
    for (int layer = 0; layer < static_cast<int>(patch.GetNumLayers()) && texels <= kPaintedTexels; ++layer) {
        patch.GetOpacity(layer, 0, 0, width, depth, map.data());
        patch.SetOpacity(layer, 0, 0, width, depth, map.data());
        patch.GetLayerOpacityInterpolated(layer, static_cast<float>(width) - 1.5f, static_cast<float>(depth) * 0.5f);
    }
    GAME::BinaryWriter writer(size + 16);
    patch.Write(writer);
    GAME::BinaryReader again(writer.GetBuffer(), writer.GetLength());
    GAME::TerrainPatch copy(nullptr, 0.5f);
    if (!copy.Read(again) || copy.GetNumLayers() != patch.GetNumLayers())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    ReadAndCheck(data, size);
    return 0;
}
