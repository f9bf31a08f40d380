#pragma once

#include <cstdint>
#include <vector>

namespace GAME::Test {

// What a written DDS image holds: its top level's size, its levels and the
// header's pixel-format record.
struct DdsLayout
{
    uint32_t width = 4;
    uint32_t height = 4;
    uint32_t levels = 1;
    uint32_t pixelFlags = 0x41; // RGB with alpha
    uint32_t fourCC = 0;
    uint32_t bitCount = 32;
    // Bytes per pixel of the level data; 0 writes 8-byte blocks of 4 by 4 pixels.
    uint32_t bytesPerPixel = 4;
    uint32_t caps2 = 0;
};

// A DDS image: "DDS ", the 124-byte header and every level, each filled with
// its level number plus one.
std::vector<uint8_t> MakeDds(DdsLayout const& layout);

} // namespace GAME::Test
