/*
 * Checks that ChunkedBinaryWriter, which stores its output in fixed-size blocks, yields the same
 * bytes as one continuous buffer would. The tests place values and chunk headers on block ends
 * with filler, join the used part of each block and read the result with BinaryReader or compare
 * it with BinaryWriter's. The rest covers the writer's state: unmatched chunk ends, the size
 * limit, which makes later writes do nothing, and Reset, which lifts that failure and keeps the
 * blocks.
 */
#include "resources/ChunkedBinaryWriter.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace GAME {
namespace {

constexpr size_t kBlock = ChunkedBinaryWriter::kBlockSize;

// The output as the world writer walks it: the used part of each block.
std::vector<uint8_t> Output(ChunkedBinaryWriter const& writer)
{
    // Blocks beyond the current position report a length of 0, so blocks kept by a Reset add
    // nothing here.
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < writer.GetNumBlocks(); ++i)
        bytes.insert(bytes.end(), writer.GetBlock(i), writer.GetBlock(i) + writer.GetBlockLength(i));
    return bytes;
}

void WriteFiller(ChunkedBinaryWriter& writer, size_t count)
{
    std::vector<uint8_t> const filler(count, 0x5A);
    writer.WriteBytes(filler.data(), filler.size());
}

TEST(ChunkedBinaryWriter, BlocksAreAllocatedWholeAsTheOutputReachesThem)
{
    // A block is added for the first byte that needs it: exactly kBlock bytes still fit in one,
    // one byte more takes a second, and no bytes take none.
    struct Case
    {
        size_t bytes;
        size_t blocks;
    };
    Case const cases[] = {{0, 0}, {1, 1}, {kBlock - 1, 1}, {kBlock, 1}, {kBlock + 1, 2}, {2 * kBlock + 5, 3}};
    for (Case const& c : cases) {
        ChunkedBinaryWriter writer;
        WriteFiller(writer, c.bytes);
        EXPECT_EQ(writer.GetNumBlocks(), c.blocks) << c.bytes;
        EXPECT_EQ(writer.GetPosition(), c.bytes) << c.bytes;
        EXPECT_EQ(Output(writer).size(), c.bytes) << c.bytes;
        EXPECT_FALSE(writer.HasFailed());
    }
}

TEST(ChunkedBinaryWriter, ValueAcrossABlockEndReadsBackWhole)
{
    ChunkedBinaryWriter writer;
    // Two bytes remain in the first block, so the value, stored lowest byte first, splits into D4
    // C3 and B2 A1.
    WriteFiller(writer, kBlock - 2);
    writer.WriteUInt32(0xA1B2C3D4);
    ASSERT_EQ(writer.GetNumBlocks(), 2u);
    EXPECT_EQ(writer.GetBlock(0)[kBlock - 2], 0xD4);
    EXPECT_EQ(writer.GetBlock(0)[kBlock - 1], 0xC3);
    EXPECT_EQ(writer.GetBlock(1)[0], 0xB2);
    EXPECT_EQ(writer.GetBlock(1)[1], 0xA1);

    std::vector<uint8_t> const bytes = Output(writer);
    BinaryReader reader(bytes.data(), bytes.size());
    ASSERT_TRUE(reader.Skip(kBlock - 2));
    EXPECT_EQ(reader.ReadUInt32(), 0xA1B2C3D4u);
}

TEST(ChunkedBinaryWriter, LengthPlaceholderAcrossABlockEndIsWrittenBack)
{
    // The id ends two bytes before the block end: the length straddles it.
    for (size_t before : {kBlock - 6, kBlock - 5, kBlock - 4, kBlock - 7}) {
        // The other starts move the split: kBlock - 5 leaves one length byte in the first block,
        // kBlock - 7 leaves three, and with kBlock - 4 the length opens the second block.
        ChunkedBinaryWriter writer;
        WriteFiller(writer, before);
        writer.BeginChunk(0x4B4E4843);
        // Two bytes of content, so the length reads back as 2: the id and the length itself are
        // not counted.
        writer.WriteUInt16(7);
        writer.EndChunk();
        // Shows that writing the length back returns the position to the end; otherwise this byte
        // would land inside the chunk.
        writer.WriteByte(0xEE);

        std::vector<uint8_t> const bytes = Output(writer);
        BinaryReader reader(bytes.data(), bytes.size());
        ASSERT_TRUE(reader.Skip(before));
        EXPECT_EQ(reader.ReadUInt32(), 0x4B4E4843u) << before;
        EXPECT_EQ(reader.ReadUInt32(), 2u) << before;
        EXPECT_EQ(reader.ReadUInt16(), 7u) << before;
        EXPECT_EQ(reader.ReadByte(), 0xEE) << before;
        EXPECT_EQ(reader.GetRemaining(), 0u) << before;
    }
}

// One sequence of every value kind and of empty and nested chunks.
template <class Writer> void WriteSequence(Writer& writer)
{
    // A type local to this function, so WriteVec3 has to take its vector as a template parameter
    // in both writers.
    struct Vec
    {
        float x, y, z;
    };
    writer.BeginChunk(1);
    writer.BeginChunk(2); // empty
    writer.EndChunk();
    writer.WriteByte(0xAB);
    writer.WriteInt16(-2);
    writer.WriteUInt16(0xBEEF);
    writer.WriteInt32(-5);
    writer.WriteUInt32(0x01020304);
    writer.WriteFloat(1.5f);
    writer.WriteBool(true);
    writer.WriteVec3(Vec{1.0f, -2.0f, 3.0f});
    writer.WriteUInt32x4(1, 2, 3, 4);
    writer.BeginChunk(3);
    writer.WriteString("abc");
    // The last character lies beyond 16 bits and is one or two wchar_t depending on the platform.
    // The test holds either way, because the two writers are compared with each other and not with
    // fixed bytes.
    writer.WriteWideString(L"h\u00e9\U0001F600");
    writer.BeginChunk(4);
    writer.WriteBytes("xyz", 3);
    writer.EndChunk();
    writer.EndChunk();
    writer.EndChunk();
}

TEST(ChunkedBinaryWriter, WritesTheSameBytesAsBinaryWriter)
{
    BinaryWriter plain(0);
    ChunkedBinaryWriter chunked;
    WriteSequence(plain);
    WriteSequence(chunked);
    EXPECT_EQ(Output(chunked), std::vector<uint8_t>(plain.GetBuffer(), plain.GetBuffer() + plain.GetLength()));
    EXPECT_EQ(chunked.GetOpenChunkCount(), 0u);

    // The same sequence straddling a block end.
    ChunkedBinaryWriter shifted;
    // Two chunk headers of 8 bytes and the values of 1, 2 and 2 bytes take 21, so the Int32 is
    // split two and two. Chunk 1 also ends in the second block, and its length must be written
    // back into the first.
    WriteFiller(shifted, kBlock - 23);
    WriteSequence(shifted);
    std::vector<uint8_t> const bytes = Output(shifted);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + (kBlock - 23), bytes.end()),
              std::vector<uint8_t>(plain.GetBuffer(), plain.GetBuffer() + plain.GetLength()));
}

TEST(ChunkedBinaryWriter, EndChunkWithoutAnOpenChunkLogsAndChangesNothing)
{
    GAME::Test::RecordingEngine engine;
    ChunkedBinaryWriter writer;
    writer.WriteUInt32(5);
    writer.EndChunk();
    EXPECT_EQ(Output(writer), (std::vector<uint8_t>{5, 0, 0, 0}));
    EXPECT_EQ(writer.GetPosition(), 4u);
    EXPECT_TRUE(engine.Logged("ChunkedBinaryWriter::EndChunk without an open chunk"));
    EXPECT_FALSE(writer.HasFailed());
}

TEST(ChunkedBinaryWriter, OutputPastFourGiBIsRefusedAndReported)
{
    GAME::Test::RecordingEngine engine;
    ChunkedBinaryWriter writer;
    writer.WriteUInt32(1);
    // Refused before anything is allocated or read.
    uint8_t const byte = 0;
    writer.WriteBytes(&byte, ChunkedBinaryWriter::kMaxSize);
    EXPECT_TRUE(writer.HasFailed());
    EXPECT_TRUE(engine.Logged("ChunkedBinaryWriter: output past 4 GiB"));
    EXPECT_EQ(writer.GetNumBlocks(), 1u);
    // This write would fit, yet it is dropped: the failure lasts until a Reset.
    writer.WriteUInt32(2);
    EXPECT_EQ(Output(writer), (std::vector<uint8_t>{1, 0, 0, 0}));
}

TEST(ChunkedBinaryWriter, ResetStartsAnewOnTheSameBlocks)
{
    GAME::Test::RecordingEngine engine;
    ChunkedBinaryWriter writer;
    WriteFiller(writer, kBlock + 1);
    // Kept to show below that the reset writer reuses this very block and does not allocate
    // another.
    uint8_t const* first = writer.GetBlock(0);
    writer.BeginChunk(1);
    // Fails the writer while a chunk is open, so that Reset has a failure, an open chunk and a
    // position to clear.
    writer.WriteBytes("", ChunkedBinaryWriter::kMaxSize);
    ASSERT_TRUE(writer.HasFailed());

    writer.Reset();
    EXPECT_FALSE(writer.HasFailed());
    EXPECT_EQ(writer.GetPosition(), 0u);
    EXPECT_EQ(writer.GetOpenChunkCount(), 0u);
    EXPECT_EQ(writer.GetNumBlocks(), 2u);
    EXPECT_EQ(writer.GetBlockLength(0), 0u);
    writer.WriteUInt16(9);
    EXPECT_EQ(writer.GetBlock(0), first);
    EXPECT_EQ(Output(writer), (std::vector<uint8_t>{9, 0}));
    // The block still holds filler at offset 3, but after the reset only the two bytes just
    // written count as output.
    writer.Seek(3); // never written since the reset: ignored
    EXPECT_EQ(writer.GetPosition(), 2u);
}

} // namespace
} // namespace GAME
