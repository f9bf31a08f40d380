// Reads the fuzzer's bytes as a level's water data on the headless render
// device, then checks that water that was read survives a save and a second
// load unchanged, and that refused data is saved back as it came. The type
// registry is emptied after every input.

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "environment/Water.h"
#include "environment/WaterType.h"
#include "fuzz/FuzzGraphics.h"
#include "world/Space.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

std::unique_ptr<GAME::Water> MakeWater()
{
    auto water = std::make_unique<GAME::Water>(nullptr);
    water->Initialize(64, 64, nullptr, nullptr);
    return water;
}

std::vector<uint8_t> Saved(GAME::Water& water)
{
    GAME::BinaryWriter writer(size_t{1024});
    water.Save(writer);
    if (writer.HasFailed())
        std::abort();
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

void ReadAndCheck(uint8_t const* data, size_t size)
{
    std::unique_ptr<GAME::Water> water = MakeWater();
    GAME::BinaryReader reader(data, size);
    if (!water->Load(reader)) {
        if (water->GetNumLayers() != 0 || water->GetNumPaths() != 0 || water->GetNumWaveSets() != 0 ||
            water->GetSpace()->GetCount() != 0)
            std::abort();
        // Empty data leaves nothing to keep.
        if (water->HasRefusedData() != (size > 0) ||
            (size > 0 && Saved(*water) != std::vector<uint8_t>(data, data + size)))
            std::abort();
        return;
    }
    std::vector<uint8_t> const first = Saved(*water);
    std::unique_ptr<GAME::Water> again = MakeWater();
    GAME::BinaryReader saved(first.data(), first.size());
    if (!again->Load(saved) || saved.GetRemaining() != 0)
        std::abort();
    if (Saved(*again) != first)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    GAME::Fuzz::GetGraphics();
    ReadAndCheck(data, size);
    GAME::WaterTypeManager::Destroy();
    return 0;
}
