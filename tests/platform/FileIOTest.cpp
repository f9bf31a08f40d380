#include "platform/FileIO.h"

#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::ReadFileContents;
using GAME::Test::WriteFileContents;

class FileIO : public ::testing::Test
{
protected:
    void TearDown() override { InjectFileFault(FileFault::None); }

    GAME::Test::TempDir m_dir;
};

TEST_F(FileIO, WholeFileRoundTripIncludingEmpty)
{
    std::string const path = m_dir.File("data.bin");
    std::string const bytes("\0\x01\xffsave", 7);
    ASSERT_TRUE(WriteWholeFile(path.c_str(), bytes.data(), bytes.size(), true));
    std::unique_ptr<uint8_t[]> data;
    size_t length = 0;
    ASSERT_TRUE(ReadWholeFile(path.c_str(), data, length));
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(data.get()), length), bytes);

    ASSERT_TRUE(WriteWholeFile(path.c_str(), nullptr, 0, false));
    ASSERT_TRUE(ReadWholeFile(path.c_str(), data, length));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
}

TEST_F(FileIO, ReadRefusesWhatItCannotReturnWhole)
{
    std::string const big = m_dir.File("big.bin");
    ASSERT_TRUE(WriteFileContents(big, std::string(100, 'x')));
    std::filesystem::create_directory(m_dir.Path() / "folder");
    struct Case
    {
        std::string path;
        size_t maxLength;
    } const cases[] = {
        {m_dir.File("missing.bin"), SIZE_MAX},
        {m_dir.File("folder"), SIZE_MAX},
        {big, 99},
    };
    for (Case const& c : cases) {
        std::unique_ptr<uint8_t[]> data(new uint8_t[1]);
        size_t length = 5;
        EXPECT_FALSE(ReadWholeFile(c.path.c_str(), data, length, c.maxLength)) << c.path;
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(length, 0u);
    }
    std::unique_ptr<uint8_t[]> data;
    size_t length = 0;
    EXPECT_TRUE(ReadWholeFile(big.c_str(), data, length, 100));
}

// A sole file is a plain file read by its own name, which no other name
// leads to: a link, a hard link and a folder are refused, each with its
// errno, and what they lead to is not read.
TEST_F(FileIO, ASoleFileIsReadOnlyByItsOneName)
{
    std::string const plain = m_dir.File("plain.bin");
    std::string const victim = m_dir.File("elsewhere/victim.bin");
    ASSERT_TRUE(WriteFileContents(plain, "plain"));
    ASSERT_TRUE(WriteFileContents(victim, "victim"));
    std::filesystem::create_symlink(victim, m_dir.File("link.bin"));
    std::filesystem::create_hard_link(victim, m_dir.File("hard.bin"));
    struct Case
    {
        char const* name;
        int error;
    } const cases[] = {{"link.bin", ELOOP}, {"hard.bin", EMLINK}, {"elsewhere", EISDIR}, {"missing.bin", ENOENT}};
    for (Case const& c : cases) {
        std::unique_ptr<uint8_t[]> data;
        size_t length = 5;
        errno = 0;
        EXPECT_FALSE(ReadSoleFile(m_dir.File(c.name).c_str(), data, length)) << c.name;
        EXPECT_EQ(errno, c.error) << c.name;
        EXPECT_EQ(data, nullptr);
        EXPECT_EQ(length, 0u);
        std::unique_ptr<uint8_t[]> through;
        EXPECT_EQ(ReadWholeFile(m_dir.File(c.name).c_str(), through, length), c.error == ELOOP || c.error == EMLINK)
            << c.name;
    }
    std::unique_ptr<uint8_t[]> data;
    size_t length = 0;
    ASSERT_TRUE(ReadSoleFile(plain.c_str(), data, length));
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(data.get()), length), "plain");
    EXPECT_EQ(ReadFileContents(victim), "victim");
}

TEST_F(FileIO, InjectedFaultsFailTheWriteTheyHit)
{
    struct Case
    {
        FileFault fault;
        bool commit;
        bool succeeds;
    } const cases[] = {
        {FileFault::ShortWrite, false, false},
        {FileFault::ShortWrite, true, false},
        {FileFault::FailedSync, true, false},
        // Without a commit nothing is synced, so a sync fault cannot hit.
        {FileFault::FailedSync, false, true},
        {FileFault::FailedRename, true, true},
    };
    std::string const path = m_dir.File("f.bin");
    std::string const bytes(64, 'a');
    for (Case const& c : cases) {
        InjectFileFault(c.fault, 10);
        errno = 0;
        EXPECT_EQ(WriteWholeFile(path.c_str(), bytes.data(), bytes.size(), c.commit), c.succeeds)
            << static_cast<int>(c.fault) << " commit " << c.commit;
        if (!c.succeeds) {
            EXPECT_NE(errno, 0);
        }
        InjectFileFault(FileFault::None);
    }
    // The short write really stored only part of the bytes.
    InjectFileFault(FileFault::ShortWrite, 10);
    EXPECT_FALSE(WriteWholeFile(path.c_str(), bytes.data(), bytes.size(), false));
    EXPECT_EQ(ReadFileContents(path), std::string(10, 'a'));
}

TEST_F(FileIO, InjectedRenameFailuresHitAfterTheAllowedCount)
{
    struct Case
    {
        FileFault fault;
        // Whether the renames after the failed one fail too.
        bool sticks;
    } const cases[] = {{FileFault::FailedRename, false}, {FileFault::KilledAtRename, true}};
    std::string const a = m_dir.File("a");
    std::string const b = m_dir.File("b");
    ASSERT_TRUE(WriteFileContents(a, "x"));
    for (Case const& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.fault));
        InjectFileFault(c.fault, 1);
        EXPECT_TRUE(RenameFile(a.c_str(), b.c_str()));
        EXPECT_FALSE(RenameFile(b.c_str(), a.c_str()));
        EXPECT_EQ(RenameFile(b.c_str(), a.c_str()), !c.sticks);
        InjectFileFault(FileFault::None);
        if (c.sticks) {
            EXPECT_TRUE(RenameFile(b.c_str(), a.c_str()));
        }
        EXPECT_EQ(ReadFileContents(a), "x");
    }
}

// A failed write hits the write after the allowed count and clears itself;
// a killed process's steps all fail from the one after the allowed count on,
// whatever their kind, until the seam is cleared.
TEST_F(FileIO, InjectedWriteFailuresAndKillsHitAfterTheAllowedCount)
{
    std::string const a = m_dir.File("a");
    std::string const b = m_dir.File("b");
    InjectFileFault(FileFault::FailedWrite, 1);
    EXPECT_TRUE(WriteWholeFile(a.c_str(), "x", 1, true));
    EXPECT_FALSE(WriteWholeFile(a.c_str(), "y", 1, true));
    EXPECT_TRUE(WriteWholeFile(b.c_str(), "z", 1, true));
    InjectFileFault(FileFault::None);
    EXPECT_EQ(ReadFileContents(a), "");

    // Made, written, synced; then the rename dies and nothing after it runs.
    InjectFileFault(FileFault::KilledAtStep, 3);
    EXPECT_TRUE(WriteWholeFile(a.c_str(), "x", 1, true));
    EXPECT_FALSE(RenameFile(a.c_str(), b.c_str()));
    EXPECT_FALSE(RemoveFileIfPresent(b.c_str()));
    EXPECT_FALSE(WriteWholeFile(b.c_str(), "y", 1, false));
    EXPECT_FALSE(SyncFolderOf(a.c_str()));
    InjectFileFault(FileFault::None);
    EXPECT_EQ(ReadFileContents(a), "x");
    EXPECT_EQ(ReadFileContents(b), "z");
}

TEST_F(FileIO, PathsThatCannotHoldAFile)
{
    std::string const plain = m_dir.File("plain");
    ASSERT_TRUE(WriteFileContents(plain, "x"));
    std::filesystem::create_directory(m_dir.Path() / "folder");
    std::string const underFile = plain + "/child";
    EXPECT_FALSE(WriteWholeFile(underFile.c_str(), "y", 1, false));
    EXPECT_FALSE(WriteWholeFile(m_dir.File("folder").c_str(), "y", 1, false));
    EXPECT_FALSE(WriteWholeFile(m_dir.File("no/such/folder/f").c_str(), "y", 1, false));
    EXPECT_FALSE(WriteWholeFile(nullptr, "y", 1, false));
    EXPECT_FALSE(IsExistingFile(m_dir.File("folder").c_str()));
    EXPECT_TRUE(IsExistingFile(plain.c_str()));
    EXPECT_TRUE(RemoveFileIfPresent(m_dir.File("missing").c_str()));
    EXPECT_TRUE(SyncFolderOf(plain.c_str()));
}

} // namespace
} // namespace GAME
