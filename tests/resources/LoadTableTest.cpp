/*
 * Checks the text form of LoadTable: how its getters turn stored text into numbers, booleans,
 * names and arrays, and what they give when a field is missing, empty or of the wrong kind. The
 * fixture parses one sample record, and the tests read it through a const reference, so reading
 * cannot depend on changing the table. Further tests write the table out and read it back, and
 * convert numbers while the process uses a decimal comma.
 */
#include "resources/LoadTable.h"

#include "core/BasicTextParser.h"
#include "core/BinaryReader.h"
#include "tests/resources/RecordTestHelpers.h"
#include "tests/support/DecimalCommaLocale.h"
#include "tests/support/TextRecordWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace GAME {
namespace {

// Parses `text` into `table`. The parser gets a pointer and a length, so the string has to live
// until Deserialize returns.
void Read(LoadTable& table, std::string const& text)
{
    BasicTextParser<char> parser(text.data(), text.size());
    table.Deserialize(parser);
}

class LoadTableGetters : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each field holds one case of the getters; see MakeSampleTextRecord.
        Read(m_table, GAME::Test::MakeSampleTextRecord());
    }

    LoadTable m_table;
};

TEST_F(LoadTableGetters, ScalarsConvertTheirTextOnEveryRead)
{
    LoadTable const& t = m_table;
    EXPECT_STREQ(t.GetValue("empty", "d"), "d") << "an empty value gives the default";
    EXPECT_EQ(t.GetNumElementsForField("empty"), 1u);
    EXPECT_STREQ(t.GetValue("dup", "d"), "first") << "the first of two values stays";
    EXPECT_STREQ(t.GetValue(std::string("spaced"), "d"), " hello world ; \"q\" ");
    // The defaults are values the fields don't hold, so a getter that fell back would be noticed.
    EXPECT_EQ(t.GetInt("radius", -1), 5);
    EXPECT_EQ(t.GetInt("Radius", -1), -1) << "names are case-sensitive";
    EXPECT_EQ(t.GetInt("prefix", -1), 12);
    EXPECT_EQ(t.GetInt("half", -1), 2) << "the text is scanned as an integer";
    EXPECT_EQ(t.GetInt("word", -1), -1);
    EXPECT_EQ(t.GetFloat("whole", -1.0f), 5.0f);
    EXPECT_EQ(t.GetFloat(std::string("half"), -1.0f), 2.5f);
    EXPECT_EQ(t.GetFloat("color.r", -1.0f), 0.5f) << "a dotted name is one token";
    // The same field is read with both defaults: the answer follows the default, which shows that
    // the word itself decides nothing.
    EXPECT_FALSE(t.GetBool("word", false)) << "words are not booleans";
    EXPECT_TRUE(t.GetBool("word", true));
    EXPECT_TRUE(t.GetBool("spacedtwo", false));
    EXPECT_FALSE(t.GetBool("zero", true));
    EXPECT_TRUE(t.GetBool(std::string("missing"), true));
    // The name is made from the field's text, here "5"; a missing field gives the name of the
    // empty text.
    EXPECT_EQ(t.CreateName("radius"), Name::Create("5"));
    EXPECT_EQ(t.CreateName("missing"), Name::Create(""));
}

TEST_F(LoadTableGetters, ArrayElementsSplitAtSemicolonsWithAClampedIndex)
{
    LoadTable const& t = m_table;
    // "pair" holds 4 and 5, so index 7 is brought down to index 1.
    EXPECT_EQ(t.GetArrayInt("pair", 7, -1), 5) << "past the end selects the last";
    // An element that is not a number gives the default, while its neighbour at index 1 still
    // converts.
    EXPECT_EQ(t.GetArrayInt("mixed", 0, -1), -1);
    EXPECT_EQ(t.GetArrayInt(std::string("mixed"), 1, -1), 5);
    EXPECT_EQ(t.GetArrayFloat("half", 3, -1.0f), 2.5f);
    EXPECT_EQ(t.GetArrayInt("empty", 0, -1), -1) << "no elements";
    // The empty piece after the last semicolon is not selected: index 5 stops at "a". An empty
    // piece in the middle, as in "gap", is selected and gives "" instead of the default.
    EXPECT_EQ(t.GetArrayValue("trail", 5, "d"), "a");
    EXPECT_EQ(t.GetArrayValue("gap", 1, "d"), "");
    EXPECT_EQ(t.GetArrayValue(std::string("missing"), 0, "d"), "d");

    struct Case
    {
        char const* name;
        // Expected integers; elements that are not numbers are left out, so "1", "x", "3" gives
        // {1, 3}.
        mem::vector<int> ints;
        mem::vector<std::string> texts;
        // Can exceed the number of texts: "trail" gives one text and counts 2, "empty" gives none
        // and counts 1. Only the missing field counts 0.
        unsigned count;
    };
    // A single "0" gives no integers, yet two zeros give both.
    Case const cases[] = {
        {"zero", {}, {"0"}, 1},         {"zeros", {0, 0}, {"0", "0"}, 2}, {"some", {1, 3}, {"1", "x", "3"}, 3},
        {"gap", {}, {"a", "", "b"}, 3}, {"trail", {}, {"a"}, 2},          {"lone", {}, {""}, 2},
        {"empty", {}, {}, 1},           {"missing", {}, {}, 0},
    };
    for (Case const& c : cases) {
        // Filled beforehand to show that the getters replace the contents, also when the field is
        // missing or empty.
        mem::vector<int> ints = {42};
        mem::vector<std::string> texts = {"stale"};
        t.GetArrayInt(c.name, ints);
        t.GetArrayValue(c.name, texts);
        EXPECT_EQ(ints, c.ints) << c.name;
        EXPECT_EQ(texts, c.texts) << c.name;
        EXPECT_EQ(t.GetNumElementsForField(c.name), c.count) << c.name;
    }
    mem::vector<float> floats;
    t.GetArrayFloat("zero", floats);
    EXPECT_TRUE(floats.empty()) << "a lone 0.0 gives no values";
    t.GetArrayFloat(std::string("pair"), floats);
    EXPECT_EQ(floats, (mem::vector<float>{4.0f, 5.0f}));
}

TEST_F(LoadTableGetters, WriterOutputReadsBackAsTheSameTable)
{
    std::string const dump = GAME::Test::Dump(m_table);
    // The substring is the first line with its line break.
    EXPECT_EQ(dump.substr(0, dump.find('\n') + 1), "color.r,0.5,\n") << "sorted by bytes";
    LoadTable copy;
    Read(copy, dump);
    EXPECT_EQ(GAME::Test::Dump(copy), dump);

    // An empty reader is enough, since the call is expected to leave the table alone.
    BinaryReader nothing(nullptr, 0);
    copy.Deserialize(nothing);
    EXPECT_EQ(GAME::Test::Dump(copy), dump) << "the binary reader does nothing in the text form";
}

TEST(LoadTable, NumbersReadTheSameInAnyProcessLocale)
{
    LoadTable table;
    Read(table, "half,2.5,\nlist,1.5;0.25,\n");
    // In force until the end of the test. The table is parsed before it, so the conversions in the
    // getters are what runs under the comma.
    GAME::Test::DecimalCommaLocale const locale;
    // Without such a locale the checks below would pass without proving anything, so the test
    // fails instead.
    ASSERT_TRUE(locale.Active()) << "no locale with a decimal comma could be made";
    // A conversion that followed the locale would stop at the point and give 2.
    EXPECT_EQ(table.GetFloat("half", -1.0f), 2.5f);
    mem::vector<float> list;
    table.GetArrayFloat("list", list);
    EXPECT_EQ(list, (mem::vector<float>{1.5f, 0.25f}));
}

} // namespace
} // namespace GAME
