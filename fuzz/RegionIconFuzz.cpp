// Bytes of any kind as a region's icon record on the headless render device:
// the icon's bytes must come from inside the record, and its picture is
// decoded into a texture only when it fits a map image; a device reset makes
// the same texture again from the kept bytes.

#include "core/BinaryReader.h"
#include "fuzz/FuzzGraphics.h"
#include "graphics/RenderTexture.h"
#include "world/Region.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

bool RegionIconFits(GAME::RenderTexture const* texture)
{
    return texture == nullptr ||
           (texture->GetWidth() > 0 && texture->GetHeight() > 0 &&
            uint32_t(texture->GetWidth()) <= GAME::Region::kMaxMapImageSide &&
            uint32_t(texture->GetHeight()) <= GAME::Region::kMaxMapImageSide);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    GAME::Fuzz::GetGraphics();
    // A block of exactly the input's size, so any over-read is caught.
    std::vector<uint8_t> const bytes(data, data + size);
    GAME::Region region(nullptr, 0, "levels/fuzz.lvl", GAME::ABBox(GAME::Vec3(), GAME::Vec3(64, 64, 64)),
                        GAME::IntVec3(), GAME::RegionId{1, 0, 0, 0}, 0, 0);
    GAME::BinaryReader reader(bytes.data(), bytes.size());
    if (!region.LoadRegionIcon(reader)) {
        if (!region.GetIconData().empty() || region.GetIcon() != nullptr)
            std::abort();
        return 0;
    }
    if (region.GetIconData().size() + 16 > size || !RegionIconFits(region.GetIcon()))
        std::abort();
    bool const made = region.GetIcon() != nullptr;
    region.PreDeviceReset();
    if (region.GetIcon() != nullptr)
        std::abort();
    region.PostDeviceReset();
    if ((region.GetIcon() != nullptr) != made || !RegionIconFits(region.GetIcon()))
        std::abort();
    return 0;
}
