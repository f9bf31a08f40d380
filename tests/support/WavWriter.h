#pragma once

#include <cstdint>
#include <string>

namespace GAME::Test {

// One RIFF chunk: the id, the 32-bit little-endian size of `data`, then
// `data` (no pad byte).
std::string RiffChunk(char const (&id)[5], std::string const& data);
// A "fmt " chunk of plain PCM.
std::string WavFormatChunk(uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample);
// A canonical WAVE file (44-byte header) holding `frames` frames of a
// 440 Hz tone at `amplitude` (0 to 1); `extraChunks` go between "fmt " and
// "data".
std::string WavFileBytes(uint32_t sampleRate, uint16_t channels, uint16_t bitsPerSample, uint32_t frames,
                         float amplitude = 0.5f, std::string const& extraChunks = std::string());

} // namespace GAME::Test
