/*
 * Reads back bytes that came from BinaryWriter, from a file or from hand-made arrays, and checks
 * the values, the cursor and the refusal of bad lengths. All reads share one cursor, so they must
 * follow the order in which the data was written. A read that does not fit leaves its output and
 * the cursor alone and raises the overrun flag. Strings are a length field followed by their
 * content, and StringRecord builds such records with a length that may disagree with the content.
 */
#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/WrittenBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Test::WrittenBytes;

// A u32 length field followed by `present` bytes of 'x'.
std::vector<uint8_t> StringRecord(uint32_t length, size_t present)
{
    BinaryWriter writer(0);
    writer.WriteUInt32(length);
    // The temporary string lives until the end of this statement, so its data is valid during the
    // call.
    writer.WriteBytes(std::string(present, 'x').data(), present);
    return WrittenBytes(writer);
}

// A type of the test's own: the vector calls work with it through its x, y and z.
struct ReadableVec
{
    float x, y, z;
};

TEST(BinaryReader, ReadsWhatTheWriterWrote)
{
    BinaryWriter writer(0);
    writer.WriteByte(200);
    // A negative value here and one above 32767 next show that signed and unsigned reads are kept
    // apart.
    writer.WriteInt16(-300);
    writer.WriteUInt16(60000);
    writer.WriteInt32(-5);
    writer.WriteUInt32(0xDEADBEEF);
    writer.WriteFloat(2.5f);
    writer.WriteBool(true);
    writer.WriteVec3(ReadableVec{1, 2, 3});
    writer.WriteString("name");
    // The last character lies beyond 16 bits, so it is stored as two units that the reader has to
    // join again.
    writer.WriteWideString(L"w\u00e9\U0001F600");
    std::vector<uint8_t> const bytes = WrittenBytes(writer);

    BinaryReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(reader.ReadByte(), 200);
    EXPECT_EQ(reader.ReadInt16(), -300);
    EXPECT_EQ(reader.ReadUInt16(), 60000);
    EXPECT_EQ(reader.ReadInt32(), -5);
    EXPECT_EQ(reader.ReadUInt32(), 0xDEADBEEFu);
    EXPECT_EQ(reader.ReadFloat(), 2.5f);
    EXPECT_TRUE(reader.ReadBool());
    ReadableVec v{};
    EXPECT_TRUE(reader.ReadVec3(v));
    EXPECT_EQ(v.z, 3.0f);
    std::string text;
    EXPECT_TRUE(reader.ReadString(text));
    EXPECT_EQ(text, "name");
    std::wstring wide;
    EXPECT_TRUE(reader.ReadWideString(wide));
    EXPECT_EQ(wide, L"w\u00e9\U0001F600");
    // Nothing left over means that each read took exactly as many bytes as its write had stored.
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_FALSE(reader.HasOverrun());
}

TEST(BinaryReader, ReadPastTheEndGivesZeroAndKeepsTheCursor)
{
    uint8_t const bytes[] = {1, 2, 3};
    BinaryReader reader(bytes, sizeof(bytes));
    // Four bytes are wanted and three exist, so none is consumed.
    EXPECT_EQ(reader.ReadUInt32(), 0u);
    EXPECT_EQ(reader.GetPosition(), 0u);
    EXPECT_TRUE(reader.HasOverrun());
    EXPECT_EQ(reader.ReadUInt16(), 0x0201); // what fits still reads
    // The sevens would reveal a partly filled vector.
    ReadableVec v{7, 7, 7};
    EXPECT_FALSE(reader.ReadVec3(v));
    EXPECT_EQ(v.x, 7.0f);
    // One byte is left at position 2, so a skip of two is refused, as is position 4 in a block of
    // three.
    EXPECT_FALSE(reader.Skip(2));
    EXPECT_FALSE(reader.SetPosition(4));
    EXPECT_EQ(reader.GetPosition(), 2u);
}

// A count read from the data is checked by dividing, so that a count whose
// byte size wraps is refused too.
TEST(BinaryReader, RecordsFitTheBytesLeft)
{
    uint8_t const bytes[24] = {};
    BinaryReader reader(bytes, sizeof(bytes));
    // Moves the cursor to 4, leaving 20 bytes. Five records of 4 fit exactly; six would fit the
    // whole block of 24 but not what is left.
    reader.ReadUInt32();
    EXPECT_TRUE(reader.HasRecords(5, 4));
    EXPECT_FALSE(reader.HasRecords(6, 4));
    EXPECT_TRUE(reader.HasRecords(0, 1000));
    EXPECT_FALSE(reader.HasRecords(0x4000000000000001ull, 4)); // 4 * count wraps to 4
    EXPECT_FALSE(reader.HasRecords(1, uint64_t(1) << 40));
}

TEST(BinaryReader, ReadStringBounds)
{
    struct Case
    {
        char const* name;
        uint32_t length;
        size_t present;
        bool accepted;
    };
    // 0x100000 is the largest length accepted. The row above it has all its bytes present, so it
    // is refused for the limit alone.
    Case const cases[] = {
        {"largest length", 0x100000, 0x100000, true},    {"one over the largest", 0x100001, 0x100001, false},
        {"ends exactly at the block's end", 5, 5, true}, {"one byte past the end", 6, 5, false},
        {"huge length", 0xFFFFFFFF, 3, false},           {"empty", 0, 0, true},
    };
    for (Case const& c : cases) {
        std::vector<uint8_t> const bytes = StringRecord(c.length, c.present);
        BinaryReader reader(bytes.data(), bytes.size());
        std::string text = "unchanged";
        EXPECT_EQ(reader.ReadString(text), c.accepted) << c.name;
        if (c.accepted) {
            EXPECT_EQ(text, std::string(c.length, 'x')) << c.name;
            EXPECT_EQ(reader.GetPosition(), 4u + c.length) << c.name;
        } else {
            EXPECT_EQ(text, "unchanged") << c.name;
            // The length field was read before the refusal, so the cursor stands behind it and not
            // at the start of the record.
            EXPECT_EQ(reader.GetPosition(), 4u) << c.name;
        }
    }
}

TEST(BinaryReader, StringWithoutWholeLengthFieldIsRefused)
{
    uint8_t const bytes[] = {1, 0};
    BinaryReader reader(bytes, sizeof(bytes));
    std::string text = "unchanged";
    std::wstring wide = L"unchanged";
    EXPECT_FALSE(reader.ReadString(text));
    EXPECT_FALSE(reader.ReadWideString(wide));
    EXPECT_EQ(text, "unchanged");
    EXPECT_EQ(wide, L"unchanged");
    // Here the length field itself is incomplete, so the cursor does not move at all.
    EXPECT_EQ(reader.GetPosition(), 0u);
}

TEST(BinaryReader, WideStringLengthCountsUnitsOfTwoBytes)
{
    // Three units announced, five bytes present.
    std::vector<uint8_t> const bytes = {3, 0, 0, 0, 'a', 0, 'b', 0, 'c'};
    // Three units need six bytes. Comparing the 3 directly with the five bytes left would let this
    // text through.
    BinaryReader reader(bytes.data(), bytes.size());
    std::wstring wide = L"unchanged";
    EXPECT_FALSE(reader.ReadWideString(wide));
    EXPECT_EQ(wide, L"unchanged");
    EXPECT_EQ(reader.GetPosition(), 4u);
}

TEST(BinaryReader, ReadsAWholeFile)
{
    GAME::Test::TempDir folder;
    std::string const path = folder.File("data.bin");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // The byte count is given explicitly because the data contains zeros.
    std::fwrite("\x04\x00\x00\x00text", 1, 8, file);
    std::fclose(file);

    BinaryReader reader(path);
    EXPECT_EQ(reader.GetSize(), 8u);
    std::string text;
    EXPECT_TRUE(reader.ReadString(text));
    EXPECT_EQ(text, "text");

    // A missing file behaves like an empty one: the size is 0 and the first read overruns.
    BinaryReader missing(folder.File("missing.bin"));
    EXPECT_EQ(missing.GetSize(), 0u);
    EXPECT_EQ(missing.ReadUInt32(), 0u);
    EXPECT_TRUE(missing.HasOverrun());
}

} // namespace
} // namespace GAME
