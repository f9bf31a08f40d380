#pragma once

#include <cstdint>

namespace GAME::Headless {

// What a DDS header says about the image that follows it.
struct DdsImage
{
    uint32_t width = 0;
    uint32_t height = 0;
    int format = 0;
    uint32_t levelCount = 0;
    // Offset of the first level and the bytes of every level together.
    uint32_t dataOffset = 0;
    uint64_t dataSize = 0;
};

// Reads the header of a DDS image from `bytes` bytes of outside data. Only
// two-dimensional images in formats the device knows are accepted; cube maps,
// volumes and the extended header are refused. On failure returns false and
// sets `error` to a short reason. Never reads past `bytes`.
bool ReadDdsHeader(void const* data, uint64_t bytes, DdsImage& image, char const*& error);

} // namespace GAME::Headless
