/*
 * Hashes a byte range in three stages: whole 4-byte blocks, the one to three bytes left over, then
 * a final mix that includes the size.
 */
#include "core/MurmurHash3.h"

#include <bit>
#include <cstring>

namespace GAME {

namespace {

constexpr uint32_t kC1 = 0xcc9e2d51u;
constexpr uint32_t kC2 = 0x1b873593u;

uint32_t MixBlock(uint32_t k)
{
    k *= kC1;
    k = std::rotl(k, 15);
    return k * kC2;
}

} // namespace

uint32_t MurmurHash3_x86_32(void const* data, size_t size, uint32_t seed)
{
    auto const* bytes = static_cast<uint8_t const*>(data);
    size_t const blocks = size / 4;
    uint32_t h = seed;
    for (size_t i = 0; i < blocks; ++i) {
        // Blocks are read little-endian whatever the machine.
        uint8_t const* b = bytes + i * 4;
        uint32_t const k = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        h ^= MixBlock(k);
        h = std::rotl(h, 13);
        h = h * 5 + 0xe6546b64u;
    }
    uint8_t const* tail = bytes + blocks * 4;
    uint32_t k = 0;
    // Cases fall through so that each leftover byte lands in its little-endian place: size 7 gives
    // one block and a three-byte tail. The tail skips the rotate and add of whole blocks.
    switch (size & 3) {
    case 3:
        k ^= uint32_t(tail[2]) << 16;
        [[fallthrough]];
    case 2:
        k ^= uint32_t(tail[1]) << 8;
        [[fallthrough]];
    case 1:
        k ^= tail[0];
        h ^= MixBlock(k);
        break;
    default:
        break;
    }
    // Only the low 32 bits of the size count.
    h ^= static_cast<uint32_t>(size);
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

} // namespace GAME
