/*
 * Builds a texture file's bytes in memory, copying each frame unchanged.
 */
#include "tests/support/TexWriter.h"

#include <cstring>

namespace GAME::Test {

std::vector<uint8_t> MakeTex(std::vector<std::vector<uint8_t>> const& frames, float frameRate, uint8_t version)
{
    std::vector<uint8_t> tex = {'T', 'E', 'X', version};
    auto put = [&](uint32_t value) {
        // Low byte first on any host: 0x01020304 becomes 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            tex.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    uint32_t rateBits = 0;
    // Copies the float's bits; a cast would convert the value.
    std::memcpy(&rateBits, &frameRate, sizeof(rateBits));
    put(rateBits);
    for (std::vector<uint8_t> const& frame : frames) {
        put(static_cast<uint32_t>(frame.size()));
        tex.insert(tex.end(), frame.begin(), frame.end());
    }
    return tex;
}

} // namespace GAME::Test
