/*
 * Runs whole files through streams that read in the background and checks status, byte count and
 * content. Each test writes its file below the attached root, opens a stream on it by a relative
 * path and drives it with repeated Read calls until READ_DONE. The bytes gather in the stream's
 * own buffer, so they are compared before CloseFileStream.
 */
#include "resources/FileStreamDirectory.h"

#include "resources/FileSourceDirectory.h"
#include "tests/support/ArchiveWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>

namespace GAME {
namespace {

using GAME::Test::MakeRandomData;
using GAME::Test::TempDir;
using GAME::Test::WriteFileContents;

// Polls until the stream leaves READ_IN_FLIGHT; returns what it said then.
FileStream::ReadStatus PollWhileInFlight(FileStream& stream, uint32_t wanted)
{
    // There is no time limit: a read that never finishes hangs the test here.
    for (;;) {
        // Read both polls and starts: the call that finds one piece finished can return
        // READ_STARTED for the next.
        FileStream::ReadStatus const status = stream.Read(wanted);
        if (status != FileStream::READ_IN_FLIGHT)
            return status;
        std::this_thread::yield();
    }
}

class FileStreamDirectoryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Attach fails on a missing folder, so the root is made first; the tests add their files
        // after Attach.
        std::filesystem::create_directories(m_dir.File("root"));
        ASSERT_TRUE(m_source.Attach(m_dir.File("root").c_str()));
    }

    // Declared before the source so that it is destroyed after it, while the source still has its
    // folder.
    TempDir m_dir;
    FileSourceDirectory m_source;
};

TEST_F(FileStreamDirectoryTest, SmallFileIsReadInOnePageRead)
{
    WriteFileContents(m_dir.File("root/Small.txt"), "0123456789");
    // Asked in another case than the file on disk, "Small.txt".
    FileStream* stream = m_source.OpenFileStream("small.txt");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->GetSource(), &m_source);
    EXPECT_EQ(stream->GetFileSize(), 10u);
    EXPECT_EQ(stream->GetBytesRead(), 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(stream->GetBuffer()) % sysconf(_SC_PAGESIZE), 0u);
    EXPECT_EQ(stream->Read(10), FileStream::READ_STARTED);
    EXPECT_EQ(PollWhileInFlight(*stream, 10), FileStream::READ_DONE);
    EXPECT_EQ(stream->GetBytesRead(), 10u);
    EXPECT_EQ(std::memcmp(stream->GetBuffer(), "0123456789", 10), 0);
    // Asking again once all 10 bytes are in starts no new read.
    EXPECT_EQ(stream->Read(10), FileStream::READ_DONE);
    m_source.CloseFileStream(stream);
    EXPECT_EQ(stream, nullptr);
}

TEST_F(FileStreamDirectoryTest, EmptyFileIsDoneAtOnce)
{
    WriteFileContents(m_dir.File("root/empty.txt"), "");
    FileStream* stream = m_source.OpenFileStream("empty.txt");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->Read(4096), FileStream::READ_DONE);
    EXPECT_EQ(stream->GetBytesRead(), 0u);
    m_source.CloseFileStream(stream);
    EXPECT_EQ(m_source.OpenFileStream("missing.txt"), nullptr);
}

TEST_F(FileStreamDirectoryTest, LargeFileIsReadInSeveralReads)
{
    std::vector<uint8_t> const data = MakeRandomData(3 * 1024 * 1024 + 5, 3);
    WriteFileContents(m_dir.File("root/big.bin"), data);
    FileStream* stream = m_source.OpenFileStream("big.bin");
    ASSERT_NE(stream, nullptr);
    int started = 0;
    FileStream::ReadStatus status = stream->Read(1024 * 1024);
    while (status == FileStream::READ_STARTED) {
        ++started;
        status = PollWhileInFlight(*stream, 1024 * 1024);
    }
    EXPECT_EQ(status, FileStream::READ_DONE);
    // Three pieces of 1 MiB, then one of the 5 bytes left over.
    EXPECT_EQ(started, 4);
    ASSERT_EQ(stream->GetBytesRead(), data.size());
    EXPECT_EQ(std::memcmp(stream->GetBuffer(), data.data(), data.size()), 0);
    m_source.CloseFileStream(stream);
}

TEST_F(FileStreamDirectoryTest, StreamClosedMidReadWaitsForTheRead)
{
    WriteFileContents(m_dir.File("root/big.bin"), MakeRandomData(8 * 1024 * 1024, 4));
    for (int i = 0; i < 5; ++i) {
        FileStream* stream = m_source.OpenFileStream("big.bin");
        ASSERT_NE(stream, nullptr);
        // Nothing polls after this, so the close can meet the 8 MiB read still running.
        EXPECT_EQ(stream->Read(stream->GetFileSize()), FileStream::READ_STARTED);
        m_source.CloseFileStream(stream);
    }
}

} // namespace
} // namespace GAME
