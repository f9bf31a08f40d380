#include "resources/IOAtomicWrite.h"

#include "platform/FileIO.h"
#include "resources/IOAtomicRead.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace GAME {
namespace {

namespace fs = std::filesystem;

class IOAtomicWriteTest : public ::testing::Test
{
protected:
    void TearDown() override { InjectFileFault(FileFault::None); }

    // Writes `label` as the one property of an atomic stream at m_path.
    bool Save(std::string label)
    {
        IOAtomicWrite stream(m_path.c_str(), IOStream::IOSTREAM_DISK_FILE, 0);
        stream.StreamPropertyEx("label", label);
        return stream.Shutdown();
    }
    std::string Load()
    {
        IOAtomicRead stream(m_path.c_str(), IOStream::IOSTREAM_DISK_FILE, 0);
        std::string label = "none";
        stream.StreamPropertyEx("label", label);
        return label;
    }

    GAME::Test::TempDir m_folder;
    std::string const m_path = m_folder.File("game.sav");
};

TEST_F(IOAtomicWriteTest, SavesAreReadBackAndThePreviousOneIsKept)
{
    ASSERT_TRUE(Save("first"));
    ASSERT_TRUE(Save("second"));
    EXPECT_EQ(Load(), "second");
    EXPECT_TRUE(fs::exists(m_path + ".bak"));
}

TEST_F(IOAtomicWriteTest, AFailedSaveReportsFailureAndLeavesThePreviousOneReadable)
{
    ASSERT_TRUE(Save("first"));
    fs::permissions(m_folder.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    // The superuser writes in read-only folders; the rename the folder would
    // refuse then fails by the platform's fault seam instead.
    bool const folderRefuses = !GAME::Test::WriteFileContents(m_folder.File("probe"), std::string("x"));
    if (!folderRefuses)
        InjectFileFault(FileFault::FailedRename, 0);
    EXPECT_FALSE(Save("second"));
    InjectFileFault(FileFault::None);
    fs::permissions(m_folder.Path(), fs::perms::owner_all);
    EXPECT_EQ(Load(), "first");
}

TEST_F(IOAtomicWriteTest, AtomicReadRestoresAMissingFileFromItsBackup)
{
    ASSERT_TRUE(Save("first"));
    ASSERT_TRUE(Save("second"));
    // A crash between moving the file to its backup and putting the new one
    // in place.
    fs::remove(m_path);
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_path + ".tmp", std::string("half")));
    EXPECT_EQ(Load(), "first");
    EXPECT_TRUE(fs::exists(m_path));
    EXPECT_FALSE(fs::exists(m_path + ".tmp"));
}

TEST_F(IOAtomicWriteTest, OtherTypesShutDownAsPlainStreams)
{
    IOAtomicWrite memory(nullptr, IOStream::IOSTREAM_MEMORY, 0);
    int hp = 5;
    memory.StreamPropertyEx("hp", hp);
    EXPECT_FALSE(memory.Shutdown());
    EXPECT_EQ(memory.GetFileLength(), 10u);

    // A memory "path" is data, never prepared as a file name.
    IOAtomicRead read(reinterpret_cast<char const*>(memory.GetFileBuffer()), IOStream::IOSTREAM_MEMORY,
                      memory.GetFileLength());
    int readHp = 0;
    EXPECT_TRUE(read.StreamPropertyEx("hp", readHp));
    EXPECT_EQ(readHp, 5);
}

} // namespace
} // namespace GAME
