/*
 * Compares the 32-bit x86 variant of MurmurHash3 with known results for chosen byte strings and
 * seeds.
 */
#include "core/MurmurHash3.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME {
namespace {

constexpr uint32_t kMurmurServiceSeed = 0x9747b28cu;

struct MurmurVector
{
    // A std::string carries its own length, so zero bytes count as input. Literals with zeros need
    // the explicit length, or construction would stop at the first one.
    std::string bytes;
    uint32_t seed;
    uint32_t expected;
};

// Published vectors: every tail length, zero and all-ones bytes, seeds that
// overflow, multi-block text.
TEST(MurmurHash3Test, MatchesPublishedVectors)
{
    // Some results repeat for a reason. One zero byte with seed 0 equals the empty input with seed
    // 1, since a zero tail adds nothing and the length 1 is XORed into the state. Likewise, seed
    // 0x5082EDEE cancels the mixed block 21 43 65 87, leaving the same state as four zero bytes
    // with seed 0.
    MurmurVector const vectors[] = {
        {"", 0, 0},
        {"", 1, 0x514E28B7u},
        {"", 0xffffffffu, 0x81F16F39u},
        {std::string("\0\0\0\0", 4), 0, 0x2362F9DEu},
        {"\xff\xff\xff\xff", 0, 0x76293B50u},
        {"\x21\x43\x65\x87", 0, 0xF55B516Bu},
        {"\x21\x43\x65\x87", 0x5082EDEEu, 0x2362F9DEu},
        {"\x21\x43\x65", 0, 0x7E4A8634u},
        {"\x21\x43", 0, 0xA0F7B07Au},
        {"\x21", 0, 0x72661CF4u},
        {std::string("\0\0\0", 3), 0, 0x85F0B427u},
        {std::string("\0\0", 2), 0, 0x30F4C306u},
        {std::string("\0", 1), 0, 0x514E28B7u},
        {"aaaa", kMurmurServiceSeed, 0x5A97808Au},
        {"aaa", kMurmurServiceSeed, 0x283E0130u},
        {"aa", kMurmurServiceSeed, 0x5D211726u},
        {"a", kMurmurServiceSeed, 0x7FA09EA6u},
        {"abcd", kMurmurServiceSeed, 0xF0478627u},
        {"abc", kMurmurServiceSeed, 0xC84A62DDu},
        {"ab", kMurmurServiceSeed, 0x74875592u},
        {"Hello, world!", kMurmurServiceSeed, 0x24884CBAu},
        {"\xcf\x80\xcf\x80\xcf\x80\xcf\x80\xcf\x80\xcf\x80\xcf\x80\xcf\x80", kMurmurServiceSeed, 0xD58063C1u},
        {"The quick brown fox jumps over the lazy dog", kMurmurServiceSeed, 0x2FA826CDu},
    };
    for (MurmurVector const& v : vectors)
        EXPECT_EQ(MurmurHash3_x86_32(v.bytes, v.seed), v.expected) << "'" << v.bytes << "' seed " << v.seed;
}

} // namespace
} // namespace GAME
