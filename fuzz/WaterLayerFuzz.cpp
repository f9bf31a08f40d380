// Reads the fuzzer's bytes as a water layer block into a layer of a 15 x 15
// block grid, asks it for points, rays, mirrors and its physics body, and
// checks that its blocks stay in step with the Space and that a block that
// was read survives a write and a second read unchanged.

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Ray.h"
#include "environment/WaterElement.h"
#include "environment/WaterLayer.h"
#include "environment/WaterType.h"
#include "tests/support/RecordingPhysicsSystem.h"
#include "world/Space.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned kBlocks = 15;
constexpr float kBlockSize = 9.0f;

std::vector<uint8_t> Saved(GAME::WaterLayer const& layer)
{
    GAME::BinaryWriter writer(size_t{512});
    layer.Save(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

void CheckCounts(GAME::WaterLayer const& layer, GAME::Space<GAME::WaterElement> const& space)
{
    if (space.GetCount() != layer.GetNumBlocks())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    // The seeds name this type; any other name loads the blocks untyped.
    static GAME::WaterType* const river = GAME::WaterTypeManager::Get()->CreateWaterType("river");
    (void)river;
    GAME::Space<GAME::WaterElement> space(GAME::Vec2(64.0f, 64.0f), GAME::Vec2(64.0f, 64.0f));
    {
        GAME::WaterLayer layer(0, kBlocks, kBlocks, kBlockSize, &space, nullptr, nullptr);
        GAME::BinaryReader reader(data, size);
        bool const loaded = layer.Load(reader, 2);
        CheckCounts(layer, space);
        if (loaded) {
            for (float x : {-1.0f, 0.0f, 4.5f, 70.0f, 134.9f, 135.0f}) {
                layer.IsPointInLayer(GAME::Vec3(x, layer.GetHeight(), x * 0.5f));
                layer.RayIntersection(GAME::Ray(GAME::Vec3(x, 100.0f, x), GAME::Vec3(0.0f, -1.0f, 0.0f)), 1e9f);
            }
            GAME::Test::RecordingPhysicsSystem system;
            layer.PhysicsSetup(&system);
            size_t const bodies = layer.GetNumBlocks() > 0 ? 1 : 0;
            if (system.compoundBodies.size() != bodies ||
                (bodies == 1 && system.compoundBodies[0].description.children.size() != layer.GetNumBlocks()))
                std::abort();

            std::vector<uint8_t> const first = Saved(layer);
            {
                GAME::Space<GAME::WaterElement> second(GAME::Vec2(64.0f, 64.0f), GAME::Vec2(64.0f, 64.0f));
                GAME::WaterLayer again(1, kBlocks, kBlocks, kBlockSize, &second, nullptr, nullptr);
                GAME::BinaryReader written(first.data(), first.size());
                if (!again.Load(written, 2) || written.GetRemaining() != 0 || Saved(again) != first)
                    std::abort();
            }

            layer.MirrorX(0.0f);
            CheckCounts(layer, space);
            layer.MirrorXZ();
            CheckCounts(layer, space);
            layer.MirrorZ(0.0f);
            layer.Cleanup();
            CheckCounts(layer, space);
        }
    }
    if (space.GetCount() != 0)
        std::abort();
    return 0;
}
