/*
 * Feeds CheckedReader input that is too short or absent and checks what each read reports and
 * leaves behind. Table and starting state match those the bytes were written with, so the length
 * is the one thing wrong.
 */
#include "resources/CheckedReader.h"

#include "tests/support/PropertyStreamFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::kTestCheckedState;
using GAME::Test::TestCheckedTable;

// Every cut of two strings reads what is whole and then fails for good, the
// string left empty, nothing read past the cut.
TEST(CheckedReader, ABufferCutShortFailsCleanly)
{
    std::vector<uint8_t> const whole = GAME::Test::WriteCheckedStrings({"first", "second"});
    // Four length bytes and five characters make 9: cuts 0 to 8 fail the first read, cuts 9 to 18
    // pass it and fail the second.
    size_t const firstEnd = 4 + 5;
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        std::vector<uint8_t> const bytes(whole.begin(), whole.begin() + cut);
        CheckedReader reader(TestCheckedTable(), kTestCheckedState, bytes.data(), bytes.size());
        std::string first = "unchanged", second = "unchanged";
        bool const readFirst = reader.ReadString(first);
        EXPECT_EQ(readFirst, cut >= firstEnd) << cut;
        EXPECT_EQ(first, readFirst ? "first" : "") << cut;
        EXPECT_FALSE(reader.ReadString(second)) << cut;
        EXPECT_EQ(second, "") << cut;
        EXPECT_TRUE(reader.HasFailed()) << cut;
        EXPECT_LE(reader.GetPosition(), cut) << cut;
    }
}

TEST(CheckedReader, AFailedReaderReadsNothingMore)
{
    std::vector<uint8_t> bytes = GAME::Test::WriteCheckedStrings({"ok"});
    CheckedReader reader(TestCheckedTable(), kTestCheckedState, bytes.data(), 2);
    uint32_t value = 7;
    EXPECT_FALSE(reader.ReadUInt32(value));
    // A failed number read leaves its target as it was, whereas a failed string read empties it.
    EXPECT_EQ(value, 7u);
    // A null buffer must fail the read even though the claimed 100 bytes would be enough for a
    // length.
    CheckedReader none(TestCheckedTable(), kTestCheckedState, nullptr, 100);
    std::string text = "x";
    EXPECT_FALSE(none.ReadString(text));
    EXPECT_TRUE(text.empty());
}

} // namespace
} // namespace GAME
