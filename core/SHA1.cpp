#include "core/SHA1.h"

#include "core/DigestBlocks.h"

#include <cstring>

namespace GAME {

namespace {

constexpr uint32_t RotateLeft(uint32_t x, int n)
{
    return (x << n) | (x >> (32 - n));
}

uint32_t LoadBigEndian(uint8_t const* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

void StoreBigEndian(uint32_t value, uint8_t* p)
{
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

} // namespace

void SHA1::Reset()
{
    m_state[0] = 0x67452301;
    m_state[1] = 0xefcdab89;
    m_state[2] = 0x98badcfe;
    m_state[3] = 0x10325476;
    m_state[4] = 0xc3d2e1f0;
    m_bitCount = 0;
    m_bufferCount = 0;
}

void SHA1::Transform(uint8_t const* block)
{
    // The schedule is kept as a ring of 16 words, each extended as its round
    // needs it; one loop per round function, each unrolled.
    uint32_t w[16];
    for (int i = 0; i < 16; ++i)
        w[i] = LoadBigEndian(block + 4 * i);
    auto word = [&w](int i) {
        if (i < 16)
            return w[i];
        uint32_t const next = RotateLeft(w[(i - 3) & 15] ^ w[(i - 8) & 15] ^ w[(i - 14) & 15] ^ w[i & 15], 1);
        w[i & 15] = next;
        return next;
    };

    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
    auto step = [&](int i, uint32_t f, uint32_t k) {
        uint32_t const next = RotateLeft(a, 5) + f + e + k + word(i);
        e = d;
        d = c;
        c = RotateLeft(b, 30);
        b = a;
        a = next;
    };
#pragma GCC unroll 20
    for (int i = 0; i < 20; ++i)
        step(i, d ^ (b & (c ^ d)), 0x5a827999);
#pragma GCC unroll 20
    for (int i = 20; i < 40; ++i)
        step(i, b ^ c ^ d, 0x6ed9eba1);
#pragma GCC unroll 20
    for (int i = 40; i < 60; ++i)
        step(i, (b & c) | (d & (b | c)), 0x8f1bbcdc);
#pragma GCC unroll 20
    for (int i = 60; i < 80; ++i)
        step(i, b ^ c ^ d, 0xca62c1d6);
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
}

void SHA1::Update(void const* bytes, size_t count)
{
    m_bitCount += uint64_t(count) * 8;
    FeedDigestBlocks(m_buffer, m_bufferCount, bytes, count, [this](uint8_t const* block) { Transform(block); });
}

void SHA1::Final(uint8_t out[kDigestSize])
{
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = static_cast<uint8_t>(m_bitCount >> (56 - 8 * i));

    FinishDigestBlocks(m_buffer, m_bufferCount, length, [this](uint8_t const* block) { Transform(block); });

    for (int i = 0; i < 5; ++i)
        StoreBigEndian(m_state[i], out + 4 * i);
    Reset();
}

void ComputeHMACSHA1(void const* key, size_t keyLength, void const* message, size_t messageLength,
                     uint8_t out[SHA1::kDigestSize])
{
    // A key longer than a block is replaced by its digest.
    uint8_t block[SHA1::kBlockSize] = {};
    SHA1 context;
    if (keyLength > SHA1::kBlockSize) {
        context.Update(key, keyLength);
        context.Final(block);
    } else if (keyLength > 0) {
        std::memcpy(block, key, keyLength);
    }

    uint8_t pad[SHA1::kBlockSize];
    for (size_t i = 0; i < SHA1::kBlockSize; ++i)
        pad[i] = block[i] ^ 0x36;
    uint8_t inner[SHA1::kDigestSize];
    context.Update(pad, sizeof(pad));
    context.Update(message, messageLength);
    context.Final(inner);

    for (size_t i = 0; i < SHA1::kBlockSize; ++i)
        pad[i] = block[i] ^ 0x5c;
    context.Update(pad, sizeof(pad));
    context.Update(inner, sizeof(inner));
    context.Final(out);
}

} // namespace GAME
