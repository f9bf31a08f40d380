#include "core/FileUtils.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeOut.h"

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

// What is not a regular file, or is larger than the cap, is refused with a
// message instead of being read to its end (a device never ends).
TEST(FileUtils, ReadWholeFileRefusesWhatItMustNotReadToTheEnd)
{
    GAME::Test::RecordingEngine engine;
    GAME::Test::TempDir temp;
    WriteFile(temp.File("thousand"), std::vector<uint8_t>(1000, 7));
    struct Case
    {
        std::string path;
        size_t maxLength;
        char const* message;
    };
    Case const cases[] = {
        {temp.Path().string(), kMaxWholeFileLength, "is not a regular file"},
        {"/dev/zero", kMaxWholeFileLength, "is not a regular file"},
        {temp.File("thousand"), 999, "is larger than 999 bytes"},
    };
    for (Case const& c : cases) {
        engine.ClearMessages();
        std::vector<uint8_t> read = {1};
        EXPECT_FALSE(ReadWholeFile(c.path, read, c.maxLength)) << c.path;
        EXPECT_TRUE(read.empty()) << c.path;
        EXPECT_TRUE(engine.Logged(c.message)) << c.path;
    }
    std::vector<uint8_t> read;
    EXPECT_TRUE(ReadWholeFile(temp.File("thousand"), read, 1000));
    EXPECT_EQ(read.size(), 1000u);
    // An empty file is read as empty, not refused.
    WriteFile(temp.File("empty"), {});
    EXPECT_TRUE(ReadWholeFile(temp.File("empty"), read));
    EXPECT_TRUE(read.empty());
}

// In a folder every account may write, another account's link (to a file of
// the player's) or pipe at the name is not read, and nothing waits on the
// pipe: the checksum is the one of no file.
TEST(FileUtils, AnotherAccountsLinkOrPipeIsNotRead)
{
    GAME::Test::TempDir dir;
    GAME::Test::StrangersFolder shared(dir.Path().string());
    ASSERT_TRUE(shared.LinkToPlayersFile(shared.File("link")));
    ASSERT_TRUE(shared.MakePipe(shared.File("pipe")));
    ASSERT_NE(GetFileAdler32(shared.PlayersFile()), 0u);
    for (char const* name : {"link", "pipe"}) {
        SCOPED_TRACE(name);
        uint32_t checksum = 1;
        GAME::Test::RunWithTimeOut("the checksum", [&] { checksum = GetFileAdler32(shared.File(name)); });
        EXPECT_EQ(checksum, 0u);
    }
}

TEST(FileUtils, ProcessMemoryUsageIsPlausible)
{
    unsigned const used = GetProcessMemoryUsage();
    EXPECT_GT(used, 100u * 1024);
}

} // namespace
} // namespace GAME
