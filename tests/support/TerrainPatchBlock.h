#pragma once

#include <cstdint>
#include <vector>

namespace GAME::Test {

// One layer record of a terrain patch block: its painted word and the
// opacity bytes stored with it (none for an unpainted record of version 2).
struct TerrainPatchRecord
{
    uint32_t painted = 0;
    std::vector<uint8_t> opacity;
};

// The bytes of a patch block as the engine stores it: version, width,
// depth, the layer count, then the records, painted word first for version
// 2 and last for any other. The records are written as given, so a test can
// make blocks that promise more than they hold.
inline std::vector<uint8_t> MakeTerrainPatchBlock(uint32_t version, int32_t width, int32_t depth,
                                                  std::vector<TerrainPatchRecord> const& records,
                                                  uint32_t layerCount = 0xFFFFFFFFu)
{
    std::vector<uint8_t> out;
    auto word = [&out](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<uint8_t>(value >> shift));
    };
    word(version);
    word(static_cast<uint32_t>(width));
    word(static_cast<uint32_t>(depth));
    word(layerCount == 0xFFFFFFFFu ? static_cast<uint32_t>(records.size()) : layerCount);
    for (TerrainPatchRecord const& record : records) {
        if (version == 2)
            word(record.painted);
        out.insert(out.end(), record.opacity.begin(), record.opacity.end());
        if (version != 2)
            word(record.painted);
    }
    return out;
}

} // namespace GAME::Test
