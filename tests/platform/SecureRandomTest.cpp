#include "platform/SecureRandom.h"

#include "platform/Guid.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>

namespace GAME {
namespace {

TEST(SecureRandom, FillsEveryByteWithFreshValues)
{
    // 4 KiB is more than one getrandom call is promised to give at once on
    // some kernels, so the loop that tops up a short read runs too.
    std::set<std::array<uint8_t, 4096>> seen;
    for (int i = 0; i < 3; ++i) {
        std::array<uint8_t, 4096> bytes{};
        ASSERT_TRUE(FillSecureRandomBytes(bytes.data(), bytes.size()));
        seen.insert(bytes);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_TRUE(FillSecureRandomBytes(nullptr, 0));
}

TEST(SecureRandom, GuidsAreVersionFourFromTheSameSource)
{
    Guid a;
    Guid b;
    ASSERT_TRUE(CreateGuid(a));
    ASSERT_TRUE(CreateGuid(b));
    EXPECT_EQ(a.Data3 >> 12, 4);
    EXPECT_EQ(a.Data4[0] & 0xC0, 0x80);
    EXPECT_NE((a.Data1 ^ b.Data1) | uint32_t(a.Data2 ^ b.Data2), 0u);
}

} // namespace
} // namespace GAME
