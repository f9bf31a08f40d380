/*
 * Checks two random generators that multiply a state and take the remainder by 2^31 - 1.
 * RandomUniform steps with 16807; RandomUniformLocked steps with 48271 and can be shared between
 * threads. Seeds, floats and integers are each derived from the next state, so a known seed fixes
 * the results exactly. The tests also cover state 0, which never changes, and ranges at the limits
 * of int.
 */
#include "core/RandomUniform.h"
#include "core/RandomUniformLocked.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <thread>
#include <vector>

namespace GAME {
namespace {

TEST(RandomUniform, SequenceFromStateOne)
{
    // The constructor takes the state as given, so the first draw is 1 * 16807. Seed(1) instead
    // steps at once, and the next draw is already 16807 * 16807 = 282475249.
    RandomUniform generator(1);
    EXPECT_EQ(generator.GenerateSeed(), 16807u);
    EXPECT_EQ(generator.GenerateSeed(), 282475249u);
    EXPECT_EQ(generator.GenerateSeed(), 1622650073u);

    // Seeding advances the seed once first.
    generator.Seed(1);
    EXPECT_EQ(generator.GetState(), 16807u);
    EXPECT_EQ(generator.GenerateSeed(), 282475249u);
}

TEST(RandomUniform, StepMatchesModularProductAndKeepsZero)
{
    // The expected value uses a 64-bit product, because the larger states overflow 32 bits. 127773
    // * 16807 = 2147480811 lies just below the modulus, and 2147483646 is the highest state.
    for (uint32_t state : {1u, 2u, 12345u, 127773u, 1u << 30, 2147483646u}) {
        EXPECT_EQ(ParkMillerStep<16807>(state), uint64_t(state) * 16807 % 2147483647u) << state;
        EXPECT_EQ(ParkMillerStep<48271>(state), uint64_t(state) * 48271 % 2147483647u) << state;
    }
    // Zero times the multiplier is zero, so a generator in this state stays there.
    EXPECT_EQ(ParkMillerStep<16807>(0), 0u);
    EXPECT_EQ(ParkMillerStep<48271>(0), 0u);
    // Seeds above the modulus are taken through the same arithmetic, not rejected.
    EXPECT_LT(ParkMillerStep<48271>(0xffffffffu), 2147483647u);
}

TEST(RandomUniform, FloatRangeReachesMaxOnlyFromTheTopStates)
{
    // 739806647 steps to 2^31 - 2, which rounds to 2^31 as a float.
    RandomUniform top(739806647);
    EXPECT_EQ(top.FGenerate(0.0f, 1.0f), 1.0f);
    // 102985174 steps to 2^31 - 65, the highest state that stays below max.
    RandomUniform below(102985174);
    // Floats just below 2^31 are 128 apart, so 2^31 - 65 rounds down to 2^31 - 128 and the
    // quotient stays under 1. One state higher is a tie that rounds up to 2^31.
    EXPECT_LT(below.FGenerate(0.0f, 1.0f), 1.0f);

    RandomUniform generator(1);
    for (int i = 0; i < 10000; ++i) {
        float const value = generator.FGenerate(-3.0f, 7.0f);
        ASSERT_GE(value, -3.0f);
        ASSERT_LE(value, 7.0f);
    }
}

TEST(RandomUniformLocked, SeedOneGivesTheSquareOfTheMultiplier)
{
    RandomUniformLocked generator;
    generator.Seed(1);
    // Seeding takes one step and this call a second: 48271 * 48271 = 2330089441, less 2147483647,
    // is 182605794.
    EXPECT_EQ(generator.GenerateSeed(), 182605794u);

    generator.Seed(1);
    // Floats of this size are 16 apart, so the state 182605794 is rounded to 182605792 before the
    // division.
    EXPECT_EQ(generator.FGenerate(0.0f, 1.0f), 182605792.0f / 2147483648.0f);
    EXPECT_EQ(generator.IGenerate(0, 99), 1291394886 % 100);
    generator.Seed(1);
    // The range holds 11 values and the remainder is 8, so the result is -5 + 8 = 3.
    EXPECT_EQ(generator.IGenerate(-5, 5), -5 + 182605794 % 11);
}

// Without a seed the state is 0 and stays 0, so each draw adds nothing to the minimum.
TEST(RandomUniformLocked, UnseededGivesTheMinimum)
{
    RandomUniformLocked generator;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(generator.FGenerate(1.5f, 9.0f), 1.5f);
        EXPECT_EQ(generator.IGenerate(-7, 40), -7);
        EXPECT_EQ(generator.GenerateSeed(), 0u);
    }
}

TEST(RandomUniformLocked, IntegerRangesIncludingTheWholeIntRange)
{
    RandomUniformLocked generator;
    generator.Seed(20260101);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(generator.IGenerate(5, 5), 5);
        // The range size wraps to 0 and counts as 1.
        EXPECT_EQ(generator.IGenerate(INT_MIN, INT_MAX), INT_MIN);
        // One value fewer than the full range, so the size still fits in 32 unsigned bits and does
        // not wrap. The upper bound needs no check, as no int exceeds INT_MAX.
        int const wide = generator.IGenerate(INT_MIN + 1, INT_MAX);
        EXPECT_GE(wide, INT_MIN + 1);
        int const value = generator.IGenerate(-3, 3);
        EXPECT_GE(value, -3);
        EXPECT_LE(value, 3);
    }

    RandomUniform unlocked(99);
    EXPECT_EQ(unlocked.IGenerate(INT_MIN, INT_MAX), INT_MIN);
    // The range holds one value, so the remainder is 0 and the maximum itself comes back without
    // overflow.
    EXPECT_EQ(unlocked.IGenerate(INT_MAX, INT_MAX), INT_MAX);
}

TEST(RandomUniformLocked, SharedByThreadsEveryCallStepsOnce)
{
    constexpr int kThreads = 4;
    constexpr int kDraws = 2000;
    RandomUniformLocked shared;
    shared.Seed(7);
    // Sized before the threads start, so each thread appends to its own vector and the outer one
    // is never reallocated.
    std::vector<std::vector<uint32_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kDraws; ++i)
                drawn[t].push_back(shared.GenerateSeed());
        });
    for (std::thread& thread : threads)
        thread.join();

    std::vector<uint32_t> all;
    for (auto const& values : drawn)
        all.insert(all.end(), values.begin(), values.end());
    RandomUniformLocked reference;
    reference.Seed(7);
    std::vector<uint32_t> expected;
    for (int i = 0; i < kThreads * kDraws; ++i)
        expected.push_back(reference.GenerateSeed());
    // The order in which threads draw is not fixed, so both lists are sorted. If two threads
    // stepped from the same state, a value would appear twice and the lists would differ.
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

} // namespace
} // namespace GAME
