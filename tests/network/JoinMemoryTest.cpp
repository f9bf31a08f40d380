#include "network/JoinMemory.h"

#include "core/TestClock.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

// The i-th of many addresses a flood may write as its source.
IPVNetworkAddress FloodSource(uint32_t i)
{
    return IPVNetworkAddress(0x0A000000u + i, 42804);
}

// Tags from ever more addresses: the list keeps its bound, the latest
// entries kept and the oldest forgotten.
TEST(JoinMemoryTest, EverMoreAddressesCostBoundedMemory)
{
    TestClock clock;
    JoinMemory memory;
    uint32_t const flood = 4 * static_cast<uint32_t>(JoinMemory::kMaxGivenUpTags);
    for (uint32_t i = 0; i < flood; ++i) {
        memory.GiveUp(FloodSource(i), i);
        clock.AdvanceMilliseconds(1);
    }
    EXPECT_EQ(memory.GetGivenUpCount(), JoinMemory::kMaxGivenUpTags);
    EXPECT_TRUE(memory.IsGivenUp(FloodSource(flood - 1), flood - 1));
    EXPECT_FALSE(memory.IsGivenUp(FloodSource(0), 0));
}

} // namespace
} // namespace GAME
