/*
 * Writes strings through CheckedWriter and checks the stored bytes, the final state and the
 * buffer's growth, mostly by reading them back with CheckedReader. Both sides step one running
 * state over the stored bytes, so a reader needs the writer's table, starting state and string
 * order.
 */
#include "resources/CheckedWriter.h"

#include "resources/CheckedReader.h"
#include "tests/support/PropertyStreamFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::kTestCheckedState;
using GAME::Test::TestCheckedTable;

TEST(CheckedWriter, StringsComeBackInOrderThroughAReaderSetUpAlike)
{
    // The explicit count keeps the character after the NUL, and 300 (0x12C) needs more than the
    // lowest length byte.
    std::vector<std::string> const strings = {"first", "", std::string("a\0b", 3), std::string(300, '\xFF'), "last"};
    std::vector<uint8_t> const bytes = GAME::Test::WriteCheckedStrings(strings);
    CheckedReader reader(TestCheckedTable(), kTestCheckedState, bytes.data(), bytes.size());
    for (std::string const& expected : strings) {
        std::string text = "unchanged";
        EXPECT_TRUE(reader.ReadString(text));
        EXPECT_EQ(text, expected);
    }
    EXPECT_EQ(reader.GetPosition(), bytes.size());
    EXPECT_FALSE(reader.HasFailed());
}

TEST(CheckedWriter, AnEmptyStringStoresItsLengthOnly)
{
    CheckedWriter writer(TestCheckedTable(), kTestCheckedState, 16);
    writer.WriteString("");
    EXPECT_EQ(writer.GetLength(), 4u);
    // The length 0 XOR the starting state, then the state takes in each byte.
    uint8_t const* stored = writer.GetBuffer();
    uint32_t state = kTestCheckedState;
    for (int i = 0; i < 4; ++i) {
        // All four length bytes are mixed with the state as it stood before the first of them,
        // lowest byte first, so the constant is used here and not the advancing state.
        EXPECT_EQ(stored[i], uint8_t(kTestCheckedState >> (8 * i))) << i;
        state = NextCheckedState(state, TestCheckedTable(), stored[i]);
    }
    EXPECT_EQ(writer.GetState(), state);
}

TEST(CheckedWriter, AnotherStartingStateStoresOtherBytes)
{
    CheckedWriter first(TestCheckedTable(), kTestCheckedState, 0);
    CheckedWriter second(TestCheckedTable(), kTestCheckedState + 1, 0);
    first.WriteString("trigger");
    second.WriteString("trigger");
    ASSERT_EQ(first.GetLength(), second.GetLength());
    EXPECT_NE(std::vector<uint8_t>(first.GetBuffer(), first.GetBuffer() + first.GetLength()),
              std::vector<uint8_t>(second.GetBuffer(), second.GetBuffer() + second.GetLength()));

    // Read with a state wrong in its high bytes, the length comes out far
    // beyond the data: no string.
    CheckedReader reader(TestCheckedTable(), kTestCheckedState ^ 0xFFFF0000u, first.GetBuffer(), first.GetLength());
    // The length 7 comes out as 7 ^ 0xFFFF0000 = 0xFFFF0007, while 11 bytes are stored in all.
    std::string text;
    EXPECT_FALSE(reader.ReadString(text));
    EXPECT_TRUE(text.empty());
}

TEST(CheckedWriter, TheBufferDoublesUntilAWriteFits)
{
    struct Case
    {
        size_t capacity;
        size_t length;
    };
    // A capacity of 0 starts from a small minimum; a string of more than
    // twice the capacity doubles it more than once.
    Case const cases[] = {{0, 0}, {0, 1000}, {8, 100}, {16, 12}};
    // From 8, the 112 bytes of the second last case need 128, four doublings. In the last case 4 +
    // 12 fills the 16 exactly, and the 8 bytes of "tail" with its length force the growth.
    for (Case const& c : cases) {
        CheckedWriter writer(TestCheckedTable(), kTestCheckedState, c.capacity);
        std::string const text(c.length, 'q');
        writer.WriteString(text);
        writer.WriteString("tail");
        EXPECT_FALSE(writer.HasFailed());
        EXPECT_EQ(writer.GetLength(), 4 + c.length + 8) << c.capacity << " " << c.length;
        EXPECT_GE(writer.GetCapacity(), writer.GetLength());
        // A starting capacity of 0 cannot be a divisor. For the others, doubling keeps the
        // capacity a multiple of where it began.
        if (c.capacity > 0) {
            EXPECT_EQ(writer.GetCapacity() % c.capacity, 0u) << "doubled";
        }
        CheckedReader reader(TestCheckedTable(), kTestCheckedState, writer.GetBuffer(), writer.GetLength());
        std::string read, tail;
        EXPECT_TRUE(reader.ReadString(read));
        EXPECT_TRUE(reader.ReadString(tail));
        EXPECT_EQ(read, text);
        EXPECT_EQ(tail, "tail");
    }
}

} // namespace
} // namespace GAME
