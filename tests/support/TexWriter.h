#pragma once

#include <cstdint>
#include <vector>

namespace GAME::Test {

// A ".tex" texture file: "TEX", the version byte, the frame rate (f32 frames
// a second), then every frame as its u32 length and its bytes (normally a
// DDS image from MakeDds).
std::vector<uint8_t> MakeTex(std::vector<std::vector<uint8_t>> const& frames, float frameRate, uint8_t version = 2);

} // namespace GAME::Test
