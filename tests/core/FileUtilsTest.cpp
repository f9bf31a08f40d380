#include "core/FileUtils.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

namespace GAME {
namespace {

void WriteFile(std::string const& path, std::vector<uint8_t> const& bytes)
{
    ASSERT_TRUE(GAME::Test::WriteFileContents(path, bytes)) << path;
}

TEST(FileUtils, Adler32MatchesZlib)
{
    GAME::Test::TempDir temp;
    std::vector<size_t> const sizes = {0, 1, 5552, 65536, 200000}; // around zlib's and our block sizes
    for (size_t size : sizes) {
        std::vector<uint8_t> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
        std::string const path = temp.File("file" + std::to_string(size));
        WriteFile(path, bytes);
        uLong const expected = adler32(adler32(0, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size()));
        EXPECT_EQ(GetFileAdler32(path), expected) << size;
    }
    EXPECT_EQ(GetFileAdler32(temp.File("missing")), 0u);
    EXPECT_EQ(GetFileAdler32(temp.Path().string()), 0u); // a folder has no bytes to sum
}

TEST(FileUtils, ReadWholeFile)
{
    GAME::Test::TempDir temp;
    std::vector<uint8_t> const bytes(70000, 0x42);
    WriteFile(temp.File("big"), bytes);
    std::vector<uint8_t> read = {1};
    EXPECT_TRUE(ReadWholeFile(temp.File("big"), read));
    EXPECT_EQ(read, bytes);
    EXPECT_FALSE(ReadWholeFile(temp.File("missing"), read));
    EXPECT_TRUE(read.empty());
}

TEST(FileUtils, ProcessMemoryUsageIsPlausible)
{
    unsigned const used = GetProcessMemoryUsage();
    EXPECT_GT(used, 100u * 1024);
}

} // namespace
} // namespace GAME
