/*
 * Checks how a binary record answers its typed getters and how it is dumped as text. Test archives
 * are built in memory with ArzWriter and loaded into a DatabaseArchive, from which each record is
 * fetched by name. A getter answers only for a field of its own type and otherwise gives the
 * caller's default, or an empty vector. Reading values also needs the archive, which the last test
 * shows with a record made without one.
 */
#include "resources/LoadTableBinary.h"

#include "tests/resources/RecordTestHelpers.h"
#include "tests/support/ArzWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Test::ArzRecord;
using Test::ArzWriter;

// Every kind of field, with both overloads of every getter compared.
class LoadTableBinaryGetters : public ::testing::Test
{
protected:
    // Builds one record that holds the ordinary fields along with the odd ones: no values, a type
    // number of 9, a repeated name and a string id far outside the table.
    void SetUp() override
    {
        ArzWriter writer(false);
        writer.AddRecord("rec")
            .Int("count", {4, 5, 6})
            .Float("scale", {1.5f, 2.5f})
            .String("names", {"first", "second"})
            .Bool("flags", {true, false, true})
            .Int("none", {})
            .Raw(9, "unknown", {})
            .Int("dup", {1})
            .Int("dup", {2})
            .Raw(ArzRecord::kString, "badid", {999999})
            .Int("zero", {0});
        std::vector<uint8_t> const file = writer.Build();
        ASSERT_TRUE(m_archive.Load(file.data(), static_cast<uint32_t>(file.size())));
        m_record = GAME::Test::FetchRecord(m_archive, "rec");
        ASSERT_NE(m_record, nullptr);
    }

    // Declared before the record so that it is destroyed after it; the record depends on its
    // archive to read values.
    DatabaseArchive m_archive;
    std::unique_ptr<LoadTableBinary> m_record;
};

TEST_F(LoadTableBinaryGetters, TypedFieldsReadOnlyThroughTheirOwnType)
{
    LoadTable const& r = *m_record;
    // Runs every check twice, once for each overload, so the two cannot drift apart unnoticed.
    for (bool viaString : {false, true}) {
        auto name = [&](char const* text) { return viaString ? std::string(text) : std::string(); };
        auto Int = [&](char const* n, int d) { return viaString ? r.GetInt(name(n), d) : r.GetInt(n, d); };
        auto Float = [&](char const* n, float d) { return viaString ? r.GetFloat(name(n), d) : r.GetFloat(n, d); };
        auto Bool = [&](char const* n, bool d) { return viaString ? r.GetBool(name(n), d) : r.GetBool(n, d); };
        auto Value = [&](char const* n, char const* d) {
            return viaString ? r.GetValue(name(n), d) : r.GetValue(n, d);
        };
        SCOPED_TRACE(viaString ? "std::string names" : "const char* names");

        EXPECT_EQ(Int("count", -1), 4);
        EXPECT_EQ(Float("scale", -1.0f), 1.5f);
        EXPECT_STREQ(Value("names", "d"), "first");
        EXPECT_TRUE(Bool("flags", false));
        // No conversion between types.
        EXPECT_EQ(Float("count", -1.0f), -1.0f);
        EXPECT_EQ(Int("scale", -1), -1);
        EXPECT_STREQ(Value("count", "d"), "d");
        EXPECT_TRUE(Bool("count", true));
        EXPECT_FALSE(Bool("names", false));
        // Missing names, fields without values, skipped types.
        EXPECT_EQ(Int("Count", -1), -1) << "names are case-sensitive";
        EXPECT_EQ(Int("none", -1), -1);
        EXPECT_EQ(Int("unknown", -1), -1);
        EXPECT_EQ(Int("dup", -1), 2) << "the later field of one name wins";
        EXPECT_EQ(Int("zero", -1), 0) << "no special case for a single zero";
        // An invalid string id differs from a missing field: the field exists and has the right
        // type, so the result is an empty text and not the default "d".
        EXPECT_STREQ(Value("badid", "d"), "") << "an id outside the table reads as empty";
    }
}

TEST_F(LoadTableBinaryGetters, ArraysClampTheirIndexAndFillVectors)
{
    LoadTable const& r = *m_record;
    EXPECT_EQ(r.GetArrayInt("count", 1, -1), 5);
    // An index of 10 into three values gives the third, 6. Clamping needs at least one value: the
    // empty field "none" below gives the default.
    EXPECT_EQ(r.GetArrayInt("count", 10, -1), 6) << "past the end selects the last";
    EXPECT_EQ(r.GetArrayFloat(std::string("scale"), 7, -1.0f), 2.5f);
    EXPECT_EQ(r.GetArrayValue("names", 5, "d"), "second");
    EXPECT_EQ(r.GetArrayValue("count", 0, "d"), "d");
    EXPECT_EQ(r.GetArrayInt("none", 0, -1), -1);

    // The vectors start with old content to show that a getter replaces what it finds and does not
    // append to it.
    mem::vector<int> ints = {99};
    r.GetArrayInt("count", ints);
    EXPECT_EQ(ints, (mem::vector<int>{4, 5, 6}));
    r.GetArrayInt("zero", ints);
    EXPECT_EQ(ints, (mem::vector<int>{0}));
    r.GetArrayInt("scale", ints);
    // A field of another type empties the vector, so the 0 left by the previous call must not
    // survive.
    EXPECT_TRUE(ints.empty());
    mem::vector<float> floats;
    r.GetArrayFloat(std::string("scale"), floats);
    EXPECT_EQ(floats, (mem::vector<float>{1.5f, 2.5f}));
    mem::vector<std::string> texts = {"stale"};
    r.GetArrayValue("names", texts);
    EXPECT_EQ(texts, (mem::vector<std::string>{"first", "second"}));
    r.GetArrayValue("flags", texts);
    EXPECT_TRUE(texts.empty());

    EXPECT_EQ(r.GetNumElementsForField("flags"), 3u) << "whatever the type";
    EXPECT_EQ(r.GetNumElementsForField(std::string("names")), 2u);
    EXPECT_EQ(r.GetNumElementsForField("none"), 0u);
    EXPECT_EQ(r.GetNumElementsForField("missing"), 0u);
}

TEST(LoadTableBinary, DumpWritesTextRecordLines)
{
    ArzWriter writer(true);
    writer.AddRecord("bools").Bool("flags", {true, false, true});
    writer.AddRecord("mixed").Float("scale", {1.5f, -2.0f}).String("names", {"a", "b"}).Int("n", {-3});
    DatabaseArchive archive;
    ASSERT_TRUE(GAME::Test::LoadAll(archive, {writer.Build()}));
    // Bools are written as 1 and 0, separated by semicolons, with a comma closing the line.
    EXPECT_EQ(GAME::Test::Dump(*GAME::Test::FetchRecord(archive, "bools")), "flags,1;0;1,\n");

    std::string const mixed = GAME::Test::Dump(*GAME::Test::FetchRecord(archive, "mixed"));
    // Each line is searched for separately, so the order of the fields in the dump is not fixed
    // here. Floats carry six decimals.
    EXPECT_NE(mixed.find("scale,1.500000;-2.000000,\n"), std::string::npos) << mixed;
    EXPECT_NE(mixed.find("names,a;b,\n"), std::string::npos) << mixed;
    EXPECT_NE(mixed.find("n,-3,\n"), std::string::npos) << mixed;
}

TEST(LoadTableBinary, WithoutArchiveOrBytesEveryGetterGivesItsDefault)
{
    ArzWriter writer(false);
    writer.AddRecord("rec").Int("count", {4}).String("names", {"x"});
    writer.AddRecord("empty").Bytes({});
    DatabaseArchive archive;
    ASSERT_TRUE(GAME::Test::LoadAll(archive, {writer.Build()}));

    void const* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(archive.GetRecordData("rec", data, size));
    // A record without an archive can still be deserialized: it consumes all its bytes and counts
    // its 2 fields, but the getters fall back to their defaults.
    LoadTableBinary orphan(nullptr);
    BinaryReader reader(data, size);
    orphan.Deserialize(reader);
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_EQ(orphan.GetNumFields(), 2u);
    EXPECT_EQ(orphan.GetInt("count", -1), -1);
    EXPECT_STREQ(orphan.GetValue("names", "d"), "d");
    mem::vector<int> ints = {1};
    orphan.GetArrayInt("count", ints);
    EXPECT_TRUE(ints.empty());

    // A record of zero bytes is still found and fetched; it simply has no fields, and its dump is
    // empty.
    auto empty = GAME::Test::FetchRecord(archive, "empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetNumFields(), 0u);
    EXPECT_EQ(empty->GetInt("count", -7), -7);
    EXPECT_EQ(GAME::Test::Dump(*empty), "");
}

} // namespace
} // namespace GAME
