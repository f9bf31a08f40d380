#include "core/Rand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace GAME {
namespace {

TEST(Rand, SequenceOfTheSeedRepeatsAndStaysIn15Bits)
{
    // The C runtime's sequence for seed 1, the one the engine's formulas were
    // tuned with.
    SeedRand(1);
    int const first[] = {41, 18467, 6334, 26500, 19169};
    for (int expected : first)
        EXPECT_EQ(Rand(), expected);

    SeedRand(12345);
    std::vector<int> run;
    int highest = 0;
    for (int i = 0; i < 100000; ++i) {
        int const value = Rand();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, kRandMax);
        highest = std::max(highest, value);
        if (i < 50)
            run.push_back(value);
    }
    EXPECT_GT(highest, kRandMax - 100);

    SeedRand(12345);
    for (int expected : run)
        EXPECT_EQ(Rand(), expected);
}

} // namespace
} // namespace GAME
