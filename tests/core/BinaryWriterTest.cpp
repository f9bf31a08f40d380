/*
 * Checks the exact bytes a writer produces in its own buffer, in a caller's buffer and in a file
 * stream. Values are appended at one position, little-endian and without padding. BeginChunk
 * stores an id and a length field, and EndChunk fills in that length once the content is known, so
 * the calls must nest like brackets. A write that cannot be completed sets a failed state, and
 * later writes are then refused.
 */
#include "core/BinaryWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/WrittenBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Test::WrittenBytes;

uint32_t U32At(std::vector<uint8_t> const& bytes, size_t offset)
{
    // The top byte is widened to unsigned before its shift, since a byte of 0x80 or more would
    // otherwise reach the sign bit of int. The caller must make sure that four bytes exist at the
    // offset.
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | uint32_t(bytes[offset + 3]) << 24;
}

struct WritableVec
{
    float x, y, z;
};

TEST(BinaryWriter, ValuesAreLittleEndianWithNothingBetween)
{
    BinaryWriter writer(1024);
    writer.WriteByte(0xAB);
    writer.WriteInt16(-2);
    writer.WriteUInt32(0x01020304);
    writer.WriteFloat(1.0f);
    writer.WriteBool(true);
    writer.WriteBool(false);
    writer.WriteUInt32x4(1, 2, 3, 4);
    writer.WriteVec3(WritableVec{1.0f, 2.0f, -2.0f});
    writer.WriteString("abc");
    writer.WriteBytes("xy", 2);
    // Low bytes come first: -2 is FE FF, and 1.0f, whose bits are 0x3F800000, is 00 00 80 3F. A
    // bool takes four bytes, not one.
    std::vector<uint8_t> const expected = {
        0xAB, 0xFE, 0xFF, 0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x80, 0x3F,                   // byte, i16, u32, float
        1,    0,    0,    0,    0,    0,    0,    0,                                        // bools as u32
        1,    0,    0,    0,    2,    0,    0,    0,    3,    0,    0,    0,    4, 0, 0, 0, // four u32 in order
        0,    0,    0x80, 0x3F, 0,    0,    0,    0x40, 0,    0,    0,    0xC0,             // x, y, z
        3,    0,    0,    0,    'a',  'b',  'c', // length, bytes, no terminator
        'x',  'y'};
    EXPECT_EQ(WrittenBytes(writer), expected);
    EXPECT_EQ(writer.GetPosition(), expected.size());
    EXPECT_FALSE(writer.HasFailed());
}

TEST(BinaryWriter, WideStringWritesTwoBytesPerCharacter)
{
    BinaryWriter writer(16);
    writer.WriteWideString(L"h\u00e9");
    EXPECT_EQ(WrittenBytes(writer), (std::vector<uint8_t>{2, 0, 0, 0, 'h', 0, 0xE9, 0}));

    // Beyond the 16-bit range the length counts UTF-16 units, as on disk.
    BinaryWriter pair(16);
    pair.WriteWideString(L"\U0001F600");
    // U+1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, give the unit D83D and its lower
    // ten, 0x200, give DE00; each is stored low byte first.
    EXPECT_EQ(WrittenBytes(pair), (std::vector<uint8_t>{2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE}));
}

TEST(BinaryWriter, ChunkLengthsAreWrittenBack)
{
    struct Case
    {
        char const* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*content)(BinaryWriter&);
        uint32_t length;
    };
    Case const cases[] = {
        {"empty", [](BinaryWriter&) {}, 0},
        {"one word", [](BinaryWriter& w) { w.WriteUInt32(7); }, 4},
        {"nested empty chunk",
         [](BinaryWriter& w) {
             // The inner chunk has no content, but its id and length fields are 8 bytes of content
             // for the outer one.
             w.BeginChunk(2);
             w.EndChunk();
         },
         8},
    };
    for (Case const& c : cases) {
        BinaryWriter writer(0);
        writer.BeginChunk(0x4B4E4843);
        c.content(writer);
        writer.EndChunk();
        std::vector<uint8_t> const bytes = WrittenBytes(writer);
        // Stops the test on a wrong size, since the reads below do not check their offsets.
        ASSERT_EQ(bytes.size(), 8u + c.length) << c.name;
        EXPECT_EQ(U32At(bytes, 0), 0x4B4E4843u) << c.name;
        EXPECT_EQ(U32At(bytes, 4), c.length) << c.name;
        EXPECT_EQ(writer.GetOpenChunkCount(), 0u) << c.name;
    }
}

TEST(BinaryWriter, NestedChunksEachGetTheirLengthAndWritingContinues)
{
    BinaryWriter writer(0);
    writer.BeginChunk(1);
    writer.WriteByte(0xAA);
    writer.BeginChunk(2);
    writer.BeginChunk(3);
    writer.WriteUInt16(0xBBBB);
    writer.EndChunk();
    writer.EndChunk();
    writer.EndChunk();
    // Written after the lengths were filled in, so it also shows that the position is back at the
    // end.
    writer.WriteUInt32(0xCAFEF00D);

    std::vector<uint8_t> const bytes = WrittenBytes(writer);
    // The outer header takes bytes 0 to 7 and the single byte is at 8. The middle header starts at
    // 9 and the inner one at 17, so their lengths lie at 13 and 21. The inner content is at 25 and
    // the last value at 27.
    ASSERT_EQ(bytes.size(), 8u + 1 + 8 + 8 + 2 + 4);
    EXPECT_EQ(U32At(bytes, 4), 1u + 8 + 8 + 2); // outer
    EXPECT_EQ(U32At(bytes, 13), 8u + 2);        // middle
    EXPECT_EQ(U32At(bytes, 21), 2u);            // inner
    EXPECT_EQ(U32At(bytes, 27), 0xCAFEF00Du);
}

TEST(BinaryWriter, EndChunkWithoutAnOpenChunkChangesNothing)
{
    BinaryWriter writer(0);
    writer.WriteUInt32(5);
    writer.EndChunk();
    EXPECT_EQ(WrittenBytes(writer), (std::vector<uint8_t>{5, 0, 0, 0}));
    EXPECT_FALSE(writer.HasFailed());
}

TEST(BinaryWriter, BufferGrowsByTenTimesTheWrite)
{
    // No buffer and no size selects the default capacity.
    BinaryWriter defaulted(nullptr, 0);
    EXPECT_EQ(defaulted.GetCapacity(), 1024u);

    BinaryWriter writer(4);
    writer.WriteUInt32(1);
    // An exact fit does not grow the buffer.
    EXPECT_EQ(writer.GetCapacity(), 4u);
    writer.WriteUInt32(2);
    // Four bytes held plus ten times the four being written.
    EXPECT_EQ(writer.GetCapacity(), 44u);
    std::vector<uint8_t> const block(100, 0x5A);
    writer.WriteBytes(block.data(), block.size());
    // 44 plus ten times 100. The length is 4 + 4 + 100 = 108, so the last byte has index 107.
    EXPECT_EQ(writer.GetCapacity(), 1044u);
    EXPECT_EQ(writer.GetLength(), 108u);
    EXPECT_EQ(writer.GetBuffer()[107], 0x5A);
}

TEST(BinaryWriter, CallerBufferIsFilledThenLeftBehindWhenTooSmall)
{
    uint8_t mine[6] = {};
    BinaryWriter writer(mine, sizeof(mine));
    writer.WriteUInt32(0x04030201);
    EXPECT_EQ(writer.GetBuffer(), mine);
    EXPECT_EQ(mine[0], 1);
    // Four of the six bytes are used, so this value does not fit. The writer moves to a buffer of
    // its own and takes the first value along.
    writer.WriteUInt32(0x08070605);
    EXPECT_NE(writer.GetBuffer(), mine);
    EXPECT_EQ(WrittenBytes(writer), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(mine[4], 0); // the too-short buffer received no partial value
}

TEST(BinaryWriter, WriteThatCannotGrowStoresNothingAndLaterWritesAreRefused)
{
    BinaryWriter writer(16);
    writer.WriteUInt32(1);
    // A size no buffer can hold; the data is never read.
    writer.WriteBytes("", std::numeric_limits<size_t>::max() - 2);
    // Added to the 4 bytes already written, the size wraps around to 1, so a plain comparison of
    // the sum with the capacity would have accepted it.
    EXPECT_TRUE(writer.HasFailed());
    EXPECT_EQ(writer.GetLength(), 4u);
    // Would fit into the 16 bytes; it is refused because of the earlier failure, not for lack of
    // room.
    writer.WriteUInt32(2);
    EXPECT_EQ(WrittenBytes(writer), (std::vector<uint8_t>{1, 0, 0, 0}));
}

TEST(BinaryWriter, StreamModeWritesAndPatchesChunksInTheFile)
{
    GAME::Test::TempDir folder;
    std::string const path = folder.File("stream.bin");
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        // The test does not close this file itself. The end of the block destroys the writer, and
        // the reading below relies on the bytes having reached the file by then.
        BinaryWriter writer(BinaryWriter::Stream{file});
        writer.BeginChunk(9);
        writer.WriteUInt16(0x0102);
        writer.EndChunk();
        writer.WriteByte(3);
        // Eight bytes of chunk header, two of content and one after it; going back to fill in the
        // length has not moved the end.
        EXPECT_EQ(writer.GetPosition(), 11u);
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    uint8_t bytes[16] = {};
    // Asks for 16 bytes and expects 11, so surplus bytes in the file would be noticed.
    EXPECT_EQ(std::fread(bytes, 1, sizeof(bytes), file), 11u);
    std::fclose(file);
    EXPECT_EQ((std::vector<uint8_t>(bytes, bytes + 11)), (std::vector<uint8_t>{9, 0, 0, 0, 2, 0, 0, 0, 2, 1, 3}));
}

TEST(BinaryWriter, FailingStreamRefusesLaterWrites)
{
    // Opened for reading only, so a write to it fails.
    std::FILE* file = std::fopen("/dev/null", "rb");
    ASSERT_NE(file, nullptr);
    BinaryWriter writer(BinaryWriter::Stream{file});
    writer.WriteUInt32(1);
    EXPECT_TRUE(writer.HasFailed());
}

} // namespace
} // namespace GAME
