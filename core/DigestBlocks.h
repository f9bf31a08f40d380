#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace GAME {

// The 64-byte block buffering shared by MD5 and SHA-1: bytes are gathered
// into whole blocks and whole blocks are handed to the digest's transform as
// (first block, number of blocks). Blocks already whole in the input are
// transformed in place, not copied, all in one call.
template <typename TransformFn>
void FeedDigestBlocks(uint8_t (&buffer)[64], uint32_t& bufferCount, void const* bytes, size_t count,
                      TransformFn transform)
{
    if (count == 0)
        return;
    auto const* in = static_cast<uint8_t const*>(bytes);
    if (bufferCount > 0) {
        size_t const take = count < 64 - bufferCount ? count : 64 - bufferCount;
        std::memcpy(buffer + bufferCount, in, take);
        bufferCount += static_cast<uint32_t>(take);
        in += take;
        count -= take;
        if (bufferCount < 64)
            return;
        transform(buffer, size_t(1));
        bufferCount = 0;
    }
    if (count >= 64) {
        size_t const blocks = count / 64;
        transform(in, blocks);
        in += blocks * 64;
        count -= blocks * 64;
    }
    if (count > 0) {
        std::memcpy(buffer, in, count);
        bufferCount = static_cast<uint32_t>(count);
    }
}

// The closing padding of both digests: 0x80, zeros up to 56 bytes modulo 64,
// then the message length in bits as the 8 bytes the digest's byte order gives.
template <typename TransformFn>
void FinishDigestBlocks(uint8_t (&buffer)[64], uint32_t& bufferCount, uint8_t const (&bitLength)[8],
                        TransformFn transform)
{
    static uint8_t const padding[64] = {0x80};
    uint32_t const padLength = bufferCount < 56 ? 56 - bufferCount : 120 - bufferCount;
    FeedDigestBlocks(buffer, bufferCount, padding, padLength, transform);
    FeedDigestBlocks(buffer, bufferCount, bitLength, 8, transform);
}

} // namespace GAME
