/*
 * Writes files of patterned bytes into a temporary folder, opens them through MemoryMappedFile and
 * compares what its views show with the pattern. The tests go from plain views to refused ranges,
 * to paths that cannot be opened, and to a view still held after Close. A view goes back through
 * UnmapView together with the offset it was mapped at.
 */
#include "resources/MemoryMappedFile.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace GAME {
namespace {

// A file whose byte i is i * 7 + i / 251, so every offset has a recognisable value.
std::string WritePattern(GAME::Test::TempDir const& dir, size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    std::string const path = dir.File("pattern.bin");
    EXPECT_TRUE(GAME::Test::WriteFileContents(path, bytes)) << path;
    return path;
}

uint8_t PatternAt(size_t i)
{
    // i * 7 alone repeats every 256 bytes; i / 251 tells pages apart, so byte 0 is 0 but byte 4096
    // is 28688 % 256 = 16. The formula must stay the same as in WritePattern.
    return static_cast<uint8_t>(i * 7 + i / 251);
}

TEST(MemoryMappedFile, ViewAtAnUnalignedOffsetAddressesThatByte)
{
    GAME::Test::TempDir dir;
    MemoryMappedFile file;
    ASSERT_TRUE(file.Open(WritePattern(dir, 200000).c_str()));
    EXPECT_EQ(file.GetLength(), 200000u);

    // 70000 is 368 bytes past a multiple of 4096, so the view starts inside a page.
    auto const* view = static_cast<uint8_t const*>(file.MapView(70000, 1000));
    ASSERT_NE(view, nullptr);
    for (size_t i = 0; i < 1000; ++i)
        ASSERT_EQ(view[i], PatternAt(70000 + i)) << i;
    file.UnmapView(view, 70000);

    // Length 0 maps the rest of the file.
    auto const* tail = static_cast<uint8_t const*>(file.MapView(199990, 0));
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail[9], PatternAt(199999));
    file.UnmapView(tail, 199990);
}

TEST(MemoryMappedFile, ViewsOutsideTheFileAreRefused)
{
    GAME::Test::TempDir dir;
    MemoryMappedFile file;
    ASSERT_TRUE(file.Open(WritePattern(dir, 5000).c_str()));
    EXPECT_EQ(file.MapView(5000, 1), nullptr);
    EXPECT_EQ(file.MapView(4000, 1001), nullptr);
    // The end of this range wraps round to 1, so a check on offset + length alone would let it
    // through.
    EXPECT_EQ(file.MapView(UINT64_MAX, 2), nullptr);
    // 4000 + 1000 ends exactly at the file's length, which is still inside; one byte more is
    // refused above.
    EXPECT_NE(file.MapView(4000, 1000), nullptr);
}

TEST(MemoryMappedFile, MissingAndEmptyFilesStayClosed)
{
    GAME::Test::TempDir dir;
    MemoryMappedFile file;
    EXPECT_FALSE(file.Open(dir.File("missing.arz").c_str()));
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.MapView(0, 0), nullptr);

    ASSERT_TRUE(GAME::Test::WriteFileContents(dir.File("empty.arz"), std::string()));
    EXPECT_FALSE(file.Open(dir.File("empty.arz").c_str()));
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_FALSE(file.Open(dir.Path().c_str())) << "a folder is not a file";
}

TEST(MemoryMappedFile, ViewsOutliveClose)
{
    GAME::Test::TempDir dir;
    MemoryMappedFile file;
    ASSERT_TRUE(file.Open(WritePattern(dir, 3000).c_str()));
    auto const* view = static_cast<uint8_t const*>(file.MapView(100, 50));
    ASSERT_NE(view, nullptr);
    file.Close();
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(view[49], PatternAt(149));
    file.UnmapView(view, 100);
}

} // namespace
} // namespace GAME
