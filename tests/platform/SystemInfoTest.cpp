/*
 * Checks how a cgroup processor quota becomes a number of processors, first from text alone and
 * then from files in a folder tree. The text cases go to ParseCpuMaxQuota or ParseCfsQuota, which
 * divide quota by period and round up. The tree cases build a small mounted hierarchy in a
 * temporary folder and let ReadProcessorQuota find the groups in it. Throughout, 0 stands for no
 * limit as well as for input that can't be used.
 */
#include "platform/SystemInfo.h"

#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <ostream>
#include <string>

namespace GAME {
namespace {

// One quota text and the processors it should give. Whether period is null decides which parser
// the test calls.
struct QuotaText
{
    char const* quota;
    // cgroup v1's period file; null for a v2 cpu.max line.
    char const* period;
    // Zero covers both an unlimited quota and text the parser rejects.
    unsigned processors;
};

// The text with its line ends shown, for the test's name.
void PrintText(char const* text, std::ostream* out)
{
    *out << '"';
    // Escaping the line ends keeps a printed case on one line, while still telling "200000 100000"
    // from the same text with a line end.
    for (char const* c = text; *c; ++c)
        *out << (*c == '\n' ? "\\n" : std::string(1, *c));
    *out << '"';
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// QuotaText. Without it a failing case would be printed as raw bytes.
void PrintTo(QuotaText const& c, std::ostream* out)
{
    PrintText(c.quota, out);
    if (c.period) {
        *out << " over ";
        PrintText(c.period, out);
    }
}

class ProcessorQuotaText : public testing::TestWithParam<QuotaText>
{};

TEST_P(ProcessorQuotaText, GivesTheProcessorsRoundedUpOrNoneForNoLimitOrBadText)
{
    QuotaText const& c = GetParam();
    // The v1 form keeps quota and period in two files, so it needs both texts; v2 has them on one
    // line.
    unsigned const processors = c.period ? ParseCfsQuota(c.quota, c.period) : ParseCpuMaxQuota(c.quota);
    EXPECT_EQ(processors, c.processors);
}

// The cap for a quota too large for the result type: 18446744073709551615 over a period of 1 gives
// this rather than a wrapped number.
constexpr unsigned kMost = std::numeric_limits<unsigned>::max();

// Part of a processor counts as a whole one: 150000 over 100000 is 1.5 and gives 2, and 1 over
// 1000000 still gives 1. A trailing space or line end is accepted. A missing period, a sign, a
// zero, a stray letter, a third field or a number too big for 64 bits gives 0.
INSTANTIATE_TEST_SUITE_P(
    CpuMax, ProcessorQuotaText,
    testing::Values(QuotaText{"max 100000\n", nullptr, 0}, QuotaText{"200000 100000\n", nullptr, 2},
                    QuotaText{"150000 100000", nullptr, 2}, QuotaText{"50000 100000\n", nullptr, 1},
                    QuotaText{"100000 100000", nullptr, 1}, QuotaText{"1 1000000", nullptr, 1},
                    QuotaText{"400000 100000 \n", nullptr, 4}, QuotaText{"18446744073709551615 1", nullptr, kMost},
                    QuotaText{"", nullptr, 0}, QuotaText{"\n", nullptr, 0}, QuotaText{"max", nullptr, 0},
                    QuotaText{"200000", nullptr, 0}, QuotaText{"200000 ", nullptr, 0},
                    QuotaText{"-1 100000", nullptr, 0}, QuotaText{"0 100000", nullptr, 0},
                    QuotaText{"200000 0", nullptr, 0}, QuotaText{"+200000 100000", nullptr, 0},
                    QuotaText{"200000x 100000", nullptr, 0}, QuotaText{"200000 100000 7", nullptr, 0},
                    QuotaText{"99999999999999999999999 100000", nullptr, 0}, QuotaText{"200000 max", nullptr, 0}));

// In v1 a quota of -1 means no limit, so it gives 0. Rounding is the same as for v2: 250000 over
// 100000 is 2.5 and gives 3. An empty text, a zero or a negative period also gives 0.
INSTANTIATE_TEST_SUITE_P(Cfs, ProcessorQuotaText,
                         testing::Values(QuotaText{"-1\n", "100000\n", 0}, QuotaText{"200000\n", "100000\n", 2},
                                         QuotaText{"250000", "100000", 3}, QuotaText{"100000", "100000", 1},
                                         QuotaText{"", "100000", 0}, QuotaText{"200000", "", 0},
                                         QuotaText{"200000", "0", 0}, QuotaText{"0", "100000", 0},
                                         QuotaText{"20 0000", "100000", 0}, QuotaText{"200000", "-100000", 0}));

// A mounted hierarchy made in a folder of the test's own: the files each
// case lists, the rest missing as a group without a limit leaves them.
struct QuotaTree
{
    // Becomes part of the GoogleTest case name, so it must be unique and made of letters, digits
    // or underscores.
    char const* name;
    // Lines in the form of /proc/self/cgroup, "id:controllers:path". The v2 hierarchy is the line
    // with id 0 and no controllers.
    char const* groups;
    struct File
    {
        // Relative to the mount folder. A null path ends the list.
        char const* path;
        char const* text;
    } files[4];
    unsigned processors;
};

void PrintTo(QuotaTree const& c, std::ostream* out)
{
    *out << c.name;
}

class ProcessorQuotaTree : public testing::TestWithParam<QuotaTree>
{};

TEST_P(ProcessorQuotaTree, KeepsTheTightestLimitOfTheGroupAndItsAncestors)
{
    QuotaTree const& c = GetParam();
    GAME::Test::TempDir mount;
    for (QuotaTree::File const& file : c.files) {
        // Entries a case leaves out are zero-initialized, so the first null path marks the end of
        // those in use.
        if (!file.path)
            break;
        std::filesystem::path const path = mount.Path() / file.path;
        // Group files lie several folders deep, and writing a file needs its folder to exist.
        std::filesystem::create_directories(path.parent_path());
        ASSERT_TRUE(GAME::Test::WriteFileContents(path.string(), std::string(file.text)));
    }
    EXPECT_EQ(ReadProcessorQuota(c.groups, mount.Path().string()), c.processors);
}

// The smallest limit on the way from the group up to the root wins. In unifiedAncestor the group
// has none, its parent gives 1.5 rounded to 2 and the root gives 8, so the answer is 2. In
// bothHierarchies v1 gives 6 and v2 gives 3, so the answer is 3. A v1 folder is named by its whole
// controller list, as in "cpu,cpuacct". Group paths that climb with ".." or lack the leading slash
// give 0 even though the root has a limit.
INSTANTIATE_TEST_SUITE_P(
    Groups, ProcessorQuotaTree,
    testing::Values(QuotaTree{"unified", "0::/\n", {{"cpu.max", "300000 100000\n"}}, 3},
                    QuotaTree{"unifiedNoLimit", "0::/\n", {{"cpu.max", "max 100000\n"}}, 0},
                    QuotaTree{"unifiedAncestor",
                              "0::/game/session\n",
                              {{"game/session/cpu.max", "max 100000\n"},
                               {"game/cpu.max", "150000 100000\n"},
                               {"cpu.max", "800000 100000\n"}},
                              2},
                    QuotaTree{"unifiedOwnTighter",
                              "0::/game/session\n",
                              {{"game/session/cpu.max", "100000 100000\n"}, {"game/cpu.max", "400000 100000\n"}},
                              1},
                    // A container's own group listed by its path outside: only the
                    // mount's root folder is there.
                    QuotaTree{"unifiedRootOnly", "0::/outside/container\n", {{"cpu.max", "200000 100000\n"}}, 2},
                    QuotaTree{"separateControllers",
                              "4:memory:/a\n2:cpuacct:/\n1:cpu:/\n0::/\n",
                              {{"cpu/cpu.cfs_quota_us", "400000\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
                              4},
                    QuotaTree{"joinedControllers",
                              "3:cpu,cpuacct:/build\n",
                              {{"cpu,cpuacct/build/cpu.cfs_quota_us", "-1\n"},
                               {"cpu,cpuacct/build/cpu.cfs_period_us", "100000\n"},
                               {"cpu,cpuacct/cpu.cfs_quota_us", "50000\n"},
                               {"cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
                              1},
                    QuotaTree{"bothHierarchies",
                              "1:cpu:/\n0::/\n",
                              {{"cpu/cpu.cfs_quota_us", "600000\n"},
                               {"cpu/cpu.cfs_period_us", "100000\n"},
                               {"cpu.max", "300000 100000\n"}},
                              3},
                    QuotaTree{"otherControllersOnly", "5:cpuset:/\n4:memory:/\n", {{"cpu.max", "100000 100000\n"}}, 0},
                    // A list is the cpu controller's only where it names it
                    // whole: the hierarchies of cpuacct and cpuset alone set
                    // no limit, whatever files their folders hold.
                    QuotaTree{"cpuacctAlone",
                              "3:cpuacct:/build\n1:cpu:/\n",
                              {{"cpuacct/build/cpu.cfs_quota_us", "100000\n"},
                               {"cpuacct/build/cpu.cfs_period_us", "100000\n"},
                               {"cpu/cpu.cfs_quota_us", "-1\n"},
                               {"cpu/cpu.cfs_period_us", "100000\n"}},
                              0},
                    QuotaTree{"cpusetAlone",
                              "5:cpuset:/\n4:memory:/\n",
                              {{"cpuset/cpu.cfs_quota_us", "50000\n"}, {"cpuset/cpu.cfs_period_us", "100000\n"}},
                              0},
                    QuotaTree{"cpuBesideCpuset",
                              "5:cpuset:/\n1:cpu:/\n",
                              {{"cpuset/cpu.cfs_quota_us", "50000\n"},
                               {"cpuset/cpu.cfs_period_us", "100000\n"},
                               {"cpu/cpu.cfs_quota_us", "300000\n"},
                               {"cpu/cpu.cfs_period_us", "100000\n"}},
                              3},
                    QuotaTree{"noFiles", "0::/\n1:cpu:/\n", {}, 0},
                    QuotaTree{"escapingGroup", "0::/../..\n", {{"cpu.max", "100000 100000\n"}}, 0},
                    QuotaTree{"relativeGroup", "0::game\n", {{"cpu.max", "100000 100000\n"}}, 0},
                    QuotaTree{"brokenLines", "garbage\n:\n0:\n\n0::", {{"cpu.max", "100000 100000\n"}}, 0}),
    [](testing::TestParamInfo<QuotaTree> const& info) { return std::string(info.param.name); });

} // namespace
} // namespace GAME
