/*
 * Pins one known checksum and a result of 0 for zero length, negative length and null.
 */
#include "resources/Crc32.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

TEST(Crc32, StartsFromZeroWithoutFinalInversion)
{
    EXPECT_EQ(Crc32("abc", 3), 0xCA6598D0u);
    EXPECT_EQ(Crc32("abc", 0), 0u);
    EXPECT_EQ(Crc32("abc", -1), 0u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

} // namespace
} // namespace GAME
