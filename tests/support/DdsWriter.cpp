/*
 * Writes a DDS image by patching fixed offsets of a zeroed 128-byte header and then appending the
 * levels from largest to smallest.
 */
#include "tests/support/DdsWriter.h"

#include <algorithm>
#include <cstring>

namespace GAME::Test {

std::vector<uint8_t> MakeDds(DdsLayout const& layout)
{
    std::vector<uint8_t> dds(128);
    auto put = [&](size_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            dds[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    };
    std::memcpy(dds.data(), "DDS ", 4);
    put(4, 124);
    // The flag 0x20000 announces a mip-map count, so it is set only when there is more than one
    // level.
    put(8, 0x1007 | (layout.levels > 1 ? 0x20000 : 0));
    put(12, layout.height);
    put(16, layout.width);
    put(28, layout.levels);
    put(76, 32);
    put(80, layout.pixelFlags);
    put(84, layout.fourCC);
    put(88, layout.bitCount);
    put(92, 0x00ff0000);
    put(96, 0x0000ff00);
    put(100, 0x000000ff);
    put(104, 0xff000000);
    put(112, layout.caps2);
    uint32_t width = layout.width;
    uint32_t height = layout.height;
    for (uint32_t level = 0; level < layout.levels; ++level) {
        // Block sizes round up to whole blocks: 5 by 4 pixels take 2 by 1 blocks, 16 bytes.
        size_t const bytes = layout.bytesPerPixel
                                 ? size_t(width) * height * layout.bytesPerPixel
                                 : size_t(std::max(1u, (width + 3) / 4)) * std::max(1u, (height + 3) / 4) * 8;
        dds.insert(dds.end(), bytes, static_cast<uint8_t>(level + 1));
        // Each side halves rounding down but stays at least 1: 5 by 2 becomes 2 by 1, then 1 by 1.
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
    return dds;
}

} // namespace GAME::Test
