#include "tools/sample-host/SampleLineRate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Clock = SampleLineRate::Clock;

// The count a told line gives, or 0 when it tells of another kind.
uint64_t HeldBackIn(std::vector<std::string> const& told, std::string const& kind)
{
    uint64_t count = 0;
    for (std::string const& line : told) {
        if (line.find("\"" + kind + "\"") != std::string::npos)
            count += std::strtoull(line.c_str(), nullptr, 10);
    }
    return count;
}

struct FloodCase
{
    char const* name;
    // Lines of one kind a second, evenly spread, for five seconds.
    int perSecond;
};

void PrintTo(FloodCase const& c, std::ostream* out)
{
    *out << c.name;
}

class SampleLineRateFloodTest : public ::testing::TestWithParam<FloodCase>
{};

// However fast lines of a kind come, each second prints at most the rate's
// number of them, and every line not printed is told of in a count.
TEST_P(SampleLineRateFloodTest, PrintsAFewASecondAndCountsTheRest)
{
    constexpr int kSeconds = 5;
    int const perSecond = GetParam().perSecond;
    SampleLineRate rate({"Sending Connection Ack packet"});
    Clock::time_point const start{};
    std::vector<std::string> told;
    uint64_t printed = 0;
    for (int second = 0; second < kSeconds; ++second) {
        uint32_t printedThisSecond = 0;
        for (int i = 0; i < perSecond; ++i) {
            auto const at = start + std::chrono::seconds(second) + std::chrono::microseconds(1000000LL * i / perSecond);
            printedThisSecond += rate.Admit(0, at, told) ? 1 : 0;
        }
        EXPECT_LE(printedThisSecond, SampleLineRate::kLinesPerSecond);
        EXPECT_EQ(printedThisSecond, std::min<uint32_t>(perSecond, SampleLineRate::kLinesPerSecond));
        printed += printedThisSecond;
    }
    // The run ends: what its last second held back is told too.
    rate.Flush(start + std::chrono::seconds(kSeconds), true, told);
    uint64_t const sent = static_cast<uint64_t>(perSecond) * kSeconds;
    EXPECT_EQ(printed + HeldBackIn(told, "Sending Connection Ack packet"), sent);
    // One told line a second at most.
    EXPECT_LE(told.size(), static_cast<size_t>(kSeconds));
}

INSTANTIATE_TEST_SUITE_P(Rates, SampleLineRateFloodTest,
                         ::testing::Values(FloodCase{"OneASecond", 1}, FloodCase{"AtTheRate", 10},
                                           FloodCase{"OneOverTheRate", 11}, FloodCase{"TwoThousandASecond", 2000}),
                         [](auto const& info) { return std::string(info.param.name); });

// A flood of one kind holds nothing of another back.
TEST(SampleLineRateTest, KindsAreBoundedApart)
{
    SampleLineRate rate({"Received LAN Query", "Enabled Host"});
    Clock::time_point const at{};
    std::vector<std::string> told;
    for (int i = 0; i < 2000; ++i)
        rate.Admit(0, at, told);
    EXPECT_TRUE(rate.Admit(1, at, told));
    rate.Flush(at + std::chrono::seconds(1), false, told);
    EXPECT_EQ(HeldBackIn(told, "Received LAN Query"), 2000u - SampleLineRate::kLinesPerSecond);
    EXPECT_EQ(HeldBackIn(told, "Enabled Host"), 0u);
}

// What a second held back is told before anything of the next is printed,
// and only once.
TEST(SampleLineRateTest, TellsWhatASecondHeldBackOnce)
{
    SampleLineRate rate({"Sending Server connect request"});
    Clock::time_point const at{};
    std::vector<std::string> told;
    for (uint32_t i = 0; i <= SampleLineRate::kLinesPerSecond; ++i)
        rate.Admit(0, at, told);
    rate.Flush(at + std::chrono::milliseconds(999), false, told);
    EXPECT_TRUE(told.empty());
    EXPECT_TRUE(rate.Admit(0, at + std::chrono::seconds(1), told));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "1 more \"Sending Server connect request\" lines within a second, not printed one by one");
    rate.Flush(at + std::chrono::seconds(5), true, told);
    EXPECT_EQ(told.size(), 1u);
}

TEST(SampleLineRateTest, AnUnknownKindIsNotPrinted)
{
    SampleLineRate rate({"Enabled Host"});
    std::vector<std::string> told;
    EXPECT_FALSE(rate.Admit(1, Clock::time_point{}, told));
    EXPECT_TRUE(told.empty());
}

} // namespace
