#include "resources/Crc32.h"

#include <zlib.h>

namespace GAME {

uint32_t Crc32(void const* bytes, int length)
{
    if (length <= 0 || !bytes)
        return 0;
    // zlib inverts the register on the way in and out; starting it from all
    // ones and inverting its result gives the plain register from 0.
    uLong const crc = crc32(0xFFFFFFFFul, static_cast<Bytef const*>(bytes), static_cast<uInt>(length));
    return ~static_cast<uint32_t>(crc);
}

} // namespace GAME
