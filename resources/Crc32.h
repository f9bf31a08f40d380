#pragma once

#include <cstdint>

namespace GAME {

// The reflected CRC-32 of IEEE 802.3 as the game's files use it: started at 0
// and without the final inversion. 0 for a length of 0 or less.
uint32_t Crc32(void const* bytes, int length);

} // namespace GAME
