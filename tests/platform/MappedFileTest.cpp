/*
 * Checks an open read-only file and the memory views mapped from it against files of random bytes
 * written to a temporary folder. The expected bytes stay in memory, so each read or view can be
 * compared with the data at the same offset. Views are mapped from an open file, and both types
 * hand their state over when moved, leaving the source closed or unmapped.
 */
#include "platform/MappedFile.h"

#include "tests/support/ArchiveWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace GAME {
namespace {

using GAME::Test::MakeRandomData;
using GAME::Test::ReadFileContents;
using GAME::Test::TempDir;
using GAME::Test::WriteFileContents;

// The status at opening stays; the current one sees the file shrink, and a
// moved file takes its handle and status along.
TEST(ReadOnlyFile, CurrentStatusSeesTheFileShrinkAndMovesKeepTheHandle)
{
    TempDir dir;
    std::vector<uint8_t> const data = MakeRandomData(10000, 3);
    WriteFileContents(dir.File("data.bin"), data);
    ReadOnlyFile file;
    FileStatus now;
    EXPECT_FALSE(file.GetCurrentStatus(now));
    ASSERT_TRUE(file.Open(dir.File("data.bin").c_str()));
    ASSERT_TRUE(file.GetCurrentStatus(now));
    EXPECT_EQ(now.size, 10000u);

    std::filesystem::resize_file(dir.File("data.bin"), 100);
    ASSERT_TRUE(file.GetCurrentStatus(now));
    EXPECT_EQ(now.size, 100u);
    EXPECT_EQ(file.GetStatus().size, 10000u);
    std::vector<uint8_t> buffer(200);
    // Only bytes 50 to 99 remain, so asking for 200 gives a short count of 50 rather than a
    // failure.
    EXPECT_EQ(file.ReadAt(50, buffer.data(), 200), 50u);

    ReadOnlyFile moved = std::move(file);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.GetStatus().size, 0u);
    ASSERT_TRUE(moved.IsOpen());
    EXPECT_EQ(moved.GetStatus().size, 10000u);
    EXPECT_EQ(moved.ReadAt(0, buffer.data(), 10), 10u);
    EXPECT_EQ(std::memcmp(buffer.data(), data.data(), 10), 0);
}

TEST(MappedView, AddressesTheAskedByteAndKeepsWritesPrivate)
{
    TempDir dir;
    uint64_t const granularity = MappedView::GetGranularity();
    std::vector<uint8_t> const data = MakeRandomData(3 * granularity + 500, 4);
    WriteFileContents(dir.File("data.bin"), data);
    ReadOnlyFile file;
    ASSERT_TRUE(file.Open(dir.File("data.bin").c_str()));

    // A mapping must start on a granularity boundary, so the view has to point past its start for
    // other offsets: with a granularity of 4096, the last offset is 8269, 77 bytes after 8192.
    // Starting at granularity - 1, the 400 bytes also cross a boundary.
    for (uint64_t offset : {uint64_t(0), uint64_t(1), granularity - 1, granularity, 2 * granularity + 77}) {
        MappedView view;
        ASSERT_TRUE(view.Map(file, offset, 400, MappedView::READ_ONLY)) << offset;
        EXPECT_EQ(view.GetLength(), 400u);
        EXPECT_EQ(std::memcmp(view.GetData(), data.data() + offset, 400), 0) << offset;
    }

    MappedView view;
    EXPECT_FALSE(view.Map(file, 0, 0, MappedView::READ_ONLY)) << "an empty range";
    EXPECT_FALSE(view.IsMapped());
    ASSERT_TRUE(view.Map(file, 10, data.size() - 10, MappedView::COPY_ON_WRITE));
    // The view starts at offset 10, so its first byte is data[10]; flipping every bit guarantees a
    // changed value.
    static_cast<uint8_t*>(view.GetData())[0] ^= 0xFF;
    MappedView moved = std::move(view);
    EXPECT_FALSE(view.IsMapped());
    EXPECT_EQ(static_cast<uint8_t*>(moved.GetData())[0], uint8_t(data[10] ^ 0xFF));
    moved.Unmap();
    EXPECT_FALSE(moved.IsMapped());
    // Compared after the unmap, so a change written back at that point would show too.
    EXPECT_EQ(ReadFileContents(dir.File("data.bin")), std::string(data.begin(), data.end()));

    ReadOnlyFile closed;
    EXPECT_FALSE(moved.Map(closed, 0, 10, MappedView::READ_ONLY));
}

} // namespace
} // namespace GAME
