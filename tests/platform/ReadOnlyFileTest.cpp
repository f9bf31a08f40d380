/*
 * Exercises ReadOnlyFile against real files: opening by path, reading at explicit offsets, and
 * reporting size and modification time. Content is written with WriteFileContents before the file
 * is opened, and the reads are compared with that known text. ReadAt returns the number of bytes
 * it delivered, so a short count marks the end of the file, while a separate flag reports failure.
 */
#include "platform/ReadOnlyFile.h"

#include "platform/FileIO.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace GAME {
namespace {

using GAME::Test::WriteFileContents;

TEST(ReadOnlyFile, OpensOnlyRegularFiles)
{
    GAME::Test::TempDir dir;
    std::filesystem::create_directories(dir.File("folder"));
    ReadOnlyFile file;
    EXPECT_FALSE(file.Open(dir.File("missing.bin").c_str()));
    EXPECT_FALSE(file.Open(dir.File("folder").c_str()));
    EXPECT_FALSE(file.Open(nullptr));
    EXPECT_FALSE(file.IsOpen());
    char byte = 0;
    // With nothing open, ReadAt delivers zero bytes.
    EXPECT_EQ(file.ReadAt(0, &byte, 1), 0u);
}

TEST(ReadOnlyFile, ReadsRangesAndStopsAtTheEnd)
{
    GAME::Test::TempDir dir;
    std::string const path = dir.File("data.bin");
    std::string const bytes = "0123456789";
    ASSERT_TRUE(WriteFileContents(path, bytes));

    ReadOnlyFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    EXPECT_EQ(file.GetStatus().size, bytes.size());
    FileStatus byPath;
    ASSERT_TRUE(GetFileStatus(path.c_str(), byPath));
    EXPECT_EQ(file.GetStatus().modifiedTime, byPath.modifiedTime);
    EXPECT_EQ(file.GetStatus().modifiedNanoseconds, byPath.modifiedNanoseconds);
    // The nanoseconds are the fraction of a second beside modifiedTime, so they stay below one
    // billion.
    EXPECT_LT(byPath.modifiedNanoseconds, 1000000000u);

    char buffer[16] = {};
    // Starts as true so that the check below proves a successful ReadAt clears it.
    bool failed = true;
    EXPECT_EQ(file.ReadAt(3, buffer, 4, &failed), 4u);
    EXPECT_FALSE(failed);
    EXPECT_EQ(std::string(buffer, 4), "3456");
    // Past the end: what there is, and no error.
    EXPECT_EQ(file.ReadAt(8, buffer, 8, &failed), 2u);
    EXPECT_FALSE(failed);
    EXPECT_EQ(std::string(buffer, 2), "89");
    // Offset 100 lies past all ten bytes, so nothing is delivered.
    EXPECT_EQ(file.ReadAt(100, buffer, 8, &failed), 0u);

    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.ReadAt(0, buffer, 4), 0u);
}

// A memory file opens by its path like any other.
TEST(ReadOnlyFile, ReadsAMemoryFile)
{
    std::string const path = CreateMemoryFile("memory.bin");
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(GAME::Test::WriteFileContents(path, "bytes"));
    ReadOnlyFile file;
    ASSERT_TRUE(file.Open(path.c_str()));
    char buffer[8] = {};
    // Eight bytes are asked for and five exist.
    EXPECT_EQ(file.ReadAt(0, buffer, sizeof(buffer)), 5u);
    EXPECT_EQ(std::string(buffer, 5), "bytes");
}

} // namespace
} // namespace GAME
