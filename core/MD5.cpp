/*
 * Computes MD5 digests of messages fed in pieces. Update counts the bits and passes the bytes to
 * FeedDigestBlocks with the context's buffer, and Transform folds the 64-byte blocks it is given
 * into the four state words. Final supplies the length, copies the state out and resets the
 * context, while ComputeMD5 runs the whole sequence over one buffer.
 */
#include "core/MD5.h"

#include "core/DigestBlocks.h"

#include <cstdio>

namespace GAME {

namespace {

constexpr uint32_t RotateLeft(uint32_t x, int n)
{
    // n must lie between 1 and 31, since a shift by 32 is undefined; the table below uses 4 to 23.
    return (x << n) | (x >> (32 - n));
}

uint32_t LoadLittleEndian(uint8_t const* p)
{
    // Each byte is widened before its shift, because a byte promoted to int could overflow at <<
    // 24. Reading by bytes also needs no alignment.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Per-round shift amounts and the sine-derived constants of RFC 1321.
constexpr int kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                            14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                            4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

} // namespace

void MD5Digest::GetBytes(uint8_t out[16]) const
{
    // Lowest byte first: 0x67452301 comes out as 01 23 45 67.
    for (int i = 0; i < 4; ++i)
        for (int b = 0; b < 4; ++b)
            out[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
}

std::string MD5Digest::ToString() const
{
    uint8_t bytes[16];
    GetBytes(bytes);
    // Each snprintf writes two digits and a zero that the next call overwrites; the last zero
    // lands in text[32].
    char text[33];
    for (int i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02X", bytes[i]);
    return std::string(text, 32);
}

void MD5::Reset()
{
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_bitCount = 0;
    m_bufferCount = 0;
}

void MD5::Transform(uint8_t const* blocks, size_t count)
{
    // The state stays in registers from block to block.
    uint32_t a0 = m_state[0], b0 = m_state[1], c0 = m_state[2], d0 = m_state[3];
    for (; count > 0; --count, blocks += 64) {
        uint32_t m[16];
        for (int i = 0; i < 16; ++i)
            m[i] = LoadLittleEndian(blocks + 4 * i);

        // One loop per round, each unrolled, so that no step chooses its
        // function at run time.
        uint32_t a = a0, b = b0, c = c0, d = d0;
        // The roles of the four words move on by one each step. `f` is computed by the caller from
        // the values before the move, and `b` must be copied to `c` before the sum is added to it.
        auto step = [&](int i, uint32_t f, int g) {
            uint32_t const rotated = RotateLeft(a + f + kSine[i] + m[g], kShift[i]);
            a = d;
            d = c;
            c = b;
            b += rotated;
        };
#pragma GCC unroll 16
        // Takes the bits of c where b is 1 and those of d where b is 0, without a branch.
        for (int i = 0; i < 16; ++i)
            step(i, d ^ (b & (c ^ d)), i);
#pragma GCC unroll 16
        // The same choice with d as the selector. The word index wraps modulo 16: i = 16 reads
        // word 1, i = 17 word 6.
        for (int i = 16; i < 32; ++i)
            step(i, c ^ (d & (b ^ c)), (5 * i + 1) & 15);
#pragma GCC unroll 16
        for (int i = 32; i < 48; ++i)
            step(i, b ^ c ^ d, (3 * i + 5) & 15);
#pragma GCC unroll 16
        // i = 48 reads word 0 and i = 49 word 7.
        for (int i = 48; i < 64; ++i)
            step(i, c ^ (b | ~d), (7 * i) & 15);
        a0 += a;
        b0 += b;
        c0 += c;
        d0 += d;
    }
    m_state[0] = a0;
    m_state[1] = b0;
    m_state[2] = c0;
    m_state[3] = d0;
}

void MD5::Update(void const* bytes, size_t count)
{
    m_bitCount += uint64_t(count) * 8;
    FeedDigestBlocks(m_buffer, m_bufferCount, bytes, count,
                     [this](uint8_t const* blocks, size_t blockCount) { Transform(blocks, blockCount); });
}

void MD5::Final(MD5Digest& out)
{
    // The message length in bits, low byte first: 3 bytes are 24 bits, so the first byte is 0x18.
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<uint8_t>(m_bitCount >> (8 * i));

    FinishDigestBlocks(m_buffer, m_bufferCount, length,
                       [this](uint8_t const* blocks, size_t blockCount) { Transform(blocks, blockCount); });

    for (int i = 0; i < 4; ++i)
        out.words[i] = m_state[i];
    Reset();
}

MD5Digest ComputeMD5(void const* bytes, size_t count)
{
    MD5 context;
    context.Update(bytes, count);
    MD5Digest digest;
    context.Final(digest);
    return digest;
}

} // namespace GAME
