#include "resources/FileSourceDirectory.h"

#include "resources/FileDirectory.h"
#include "resources/FileSystem.h"
#include "resources/FileTime.h"
#include "tests/support/ArchiveWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnprivilegedFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::MakeRandomData;
using GAME::Test::TempDir;
using GAME::Test::UnprivilegedFiles;
using GAME::Test::WriteFileContents;

// The bytes of the file the source opens for `path`; "-" when none opens.
std::string ReadThrough(FileSourceDirectory& source, char const* path)
{
    File* file = source.OpenFile(path, FILE_MODE_READ, nullptr);
    std::string bytes = file ? std::string(static_cast<char const*>(file->Lock()), file->GetLength()) : "-";
    if (file)
        source.CloseFile(file);
    return bytes;
}

TEST(FileSourceDirectory, ListsFilesBeforeSubfoldersAndSkipsDotFolders)
{
    TempDir dir;
    for (char const* path : {"root/b.txt", "root/A.txt", "root/.hidden", "root/sub/z.txt", "root/Sub2/y.TXT",
                             "root/.git/config", "root/sub/deeper/x.txt"})
        WriteFileContents(dir.File(path), "");
    FileSourceDirectory source;
    ASSERT_TRUE(source.Attach(dir.File("root").c_str()));
    EXPECT_EQ(source.GetName(), dir.File("root") + "/");
    EXPECT_EQ(source.GetFileList(),
              (std::vector<std::string>{".hidden", "A.txt", "b.txt", "Sub2/y.TXT", "sub/z.txt", "sub/deeper/x.txt"}));
    std::vector<std::string> files;
    source.GetMatchingFiles("*.txt", true, files);
    EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "b.txt", "sub2/y.txt", "sub/z.txt", "sub/deeper/x.txt"}));
    files.clear();
    source.GetMatchingFiles("*.xt", false, files);
    EXPECT_EQ(files.size(), 5u);
    files.clear();
    source.GetMatchingFiles("*.a.b.c.d.txt", false, files); // longer than every path
    EXPECT_TRUE(files.empty());

    std::string fullPath;
    EXPECT_TRUE(source.FindFilePath("sub2/y.txt", fullPath));
    EXPECT_EQ(fullPath, dir.File("root") + "/sub2/y.txt");
    EXPECT_FALSE(source.FindFilePath("sub2", fullPath));

    FileSourceDirectory notFolder;
    EXPECT_FALSE(notFolder.Attach(dir.File("root/b.txt").c_str()));
    EXPECT_FALSE(notFolder.Attach(dir.File("missing").c_str()));
}

// Every open reports failure as null; errno tells a refusal from a file
// that is not there, and the file system passes the refusal on.
TEST(FileSourceDirectory, RefusedOpensSayWhy)
{
    TempDir dir;
    WriteFileContents(dir.File("root/locked.txt"), "x");
    WriteFileContents(dir.File("root/open.txt"), "x");
    WriteFileContents(dir.File("shut/inside.txt"), "x");
    std::filesystem::create_directories(dir.File("root/folder.txt"));
    std::filesystem::permissions(dir.File("root/locked.txt"), std::filesystem::perms::none);
    std::filesystem::permissions(dir.File("shut"), std::filesystem::perms::none);
    FileSourceDirectory source;
    ASSERT_TRUE(source.Attach(dir.File("root").c_str()));
    FileSystem fileSystem;
    ASSERT_TRUE(
        fileSystem.AddSource(FileSystem::PARTITION_MAIN, dir.File("root").c_str(), nullptr, false, false, false));

    UnprivilegedFiles const unprivileged;
    struct Case
    {
        char const* path;
        int error;
    };
    for (Case const c : {Case{"missing.txt", ENOENT}, Case{"folder.txt", EISDIR}, Case{"locked.txt", EACCES},
                         Case{"../open.txt", ENOENT}}) {
        errno = 0;
        EXPECT_EQ(source.OpenFile(c.path, FILE_MODE_READ, nullptr), nullptr) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
        errno = 0;
        EXPECT_EQ(fileSystem.OpenFile(c.path, FILE_MODE_READ), nullptr) << c.path;
        EXPECT_EQ(errno, c.error) << c.path;
    }
    File* file = source.OpenFile("open.txt", FILE_MODE_READ, nullptr);
    EXPECT_NE(file, nullptr);
    source.CloseFile(file);

    // A folder that cannot be listed is refused, not taken as an empty one.
    FileSourceDirectory shut;
    errno = 0;
    EXPECT_FALSE(shut.Attach(dir.File("shut").c_str()));
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    EXPECT_FALSE(shut.Attach(dir.File("root/open.txt").c_str()));
    EXPECT_EQ(errno, ENOTDIR);
    std::filesystem::permissions(dir.File("shut"), std::filesystem::perms::owner_all);
}

TEST(FileSourceDirectory, ReadOnlyFilesAreNotWriteable)
{
    TempDir dir;
    WriteFileContents(dir.File("root/locked.txt"), "x");
    WriteFileContents(dir.File("root/open.txt"), "x");
    std::filesystem::permissions(dir.File("root/locked.txt"), std::filesystem::perms::owner_read |
                                                                  std::filesystem::perms::group_read |
                                                                  std::filesystem::perms::others_read);
    FileSourceDirectory source;
    ASSERT_TRUE(source.Attach(dir.File("root").c_str()));
    EXPECT_TRUE(source.IsFileWriteable("new/file.txt"));
    EXPECT_TRUE(source.IsFileWriteable("open.txt"));
    EXPECT_FALSE(source.IsFileWriteable("locked.txt"));
    EXPECT_FALSE(source.IsFileWriteable("LOCKED.TXT"));
}

TEST(FileSourceDirectory, LocksMapExactlyTheAskedBytes)
{
    TempDir dir;
    long const page = sysconf(_SC_PAGESIZE);
    std::vector<uint8_t> const data = MakeRandomData(3 * page + 123, 11);
    WriteFileContents(dir.File("root/Data.bin"), data);
    WriteFileContents(dir.File("root/empty.bin"), "");
    FileSourceDirectory source;
    ASSERT_TRUE(source.Attach(dir.File("root").c_str()));

    File* file = source.OpenFile("data.bin", FILE_MODE_READ, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSource(), &source);
    ASSERT_EQ(file->GetLength(), data.size());
    for (uint32_t offset : {uint32_t(0), uint32_t(1), uint32_t(page - 1), uint32_t(page), uint32_t(2 * page + 7)}) {
        auto const* bytes = static_cast<uint8_t const*>(file->Lock(offset, 100));
        ASSERT_NE(bytes, nullptr) << offset;
        EXPECT_EQ(std::memcmp(bytes, data.data() + offset, 100), 0) << offset;
        EXPECT_EQ(file->Lock(0, 1), nullptr) << "second lock";
        file->Unlock();
    }
    uint32_t const length = file->GetLength();
    EXPECT_NE(file->Lock(length - 5, 5), nullptr);
    file->Unlock();
    EXPECT_EQ(file->Lock(length - 5, 6), nullptr);
    EXPECT_EQ(file->Lock(0, 0), nullptr);
    auto* whole = static_cast<uint8_t*>(file->Lock());
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::memcmp(whole, data.data(), data.size()), 0);
    whole[0] ^= 0xFF; // a private view: the file keeps its bytes
    EXPECT_FALSE(file->Write(0, "x", 1));
    source.CloseFile(file);
    EXPECT_EQ(file, nullptr);

    File* empty = source.OpenFile("empty.bin", FILE_MODE_READ, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->Lock(), nullptr);
    source.CloseFile(empty);

    // A file cut short after it was opened gives null, not a dead process.
    File* cut = source.OpenFile("data.bin", FILE_MODE_READ, nullptr);
    ASSERT_NE(cut, nullptr);
    std::filesystem::resize_file(dir.File("root/Data.bin"), 10);
    EXPECT_EQ(cut->Lock(0, 100), nullptr);
    EXPECT_NE(cut->Lock(0, 10), nullptr);
    source.CloseFile(cut);

    EXPECT_EQ(source.OpenFile("missing.bin", FILE_MODE_READ, nullptr), nullptr);
    EXPECT_EQ(source.OpenFile("", FILE_MODE_READ, nullptr), nullptr);
}

// Locks up to the read limit are read into the file's buffer, larger ones
// mapped: both keep the same contract.
TEST(FileSourceDirectory, LocksOnEitherSideOfTheReadLimitKeepOneContract)
{
    TempDir dir;
    uint32_t const limit = FileDirectory::kLargestReadLock;
    std::vector<uint8_t> const data = MakeRandomData(size_t(limit) + 5000, 12);
    WriteFileContents(dir.File("root/big.bin"), data);
    FileSourceDirectory source;
    ASSERT_TRUE(source.Attach(dir.File("root").c_str()));

    for (uint32_t length : {limit, limit + 1}) {
        SCOPED_TRACE(length);
        File* file = source.OpenFile("big.bin", FILE_MODE_READ, nullptr);
        ASSERT_NE(file, nullptr);
        uint32_t const offset = uint32_t(data.size()) - length;
        auto* bytes = static_cast<uint8_t*>(file->Lock(offset, length));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(std::memcmp(bytes, data.data() + offset, length), 0);
        EXPECT_EQ(file->Lock(0, 1), nullptr) << "second lock";
        bytes[0] ^= 0xFF; // the caller's copy only
        file->Unlock();
        EXPECT_EQ(file->Lock(offset + 1, length), nullptr) << "past the end";
        bytes = static_cast<uint8_t*>(file->Lock(offset, length));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(bytes[0], data[offset]) << "the file kept its byte";
        EXPECT_EQ(file->Lock(), nullptr) << "still locked";
        file->Unlock();

        std::filesystem::resize_file(dir.File("root/big.bin"), offset + length - 1);
        EXPECT_EQ(file->Lock(offset, length), nullptr) << "cut short";
        source.CloseFile(file);
        WriteFileContents(dir.File("root/big.bin"), data);
    }
}

// Files made, and removed, after Attach are seen at once, also in folders
// whose listings the source already keeps; the exact name wins over one that
// differs only in case.
TEST(FileSourceDirectory, FilesMadeOrRemovedAfterAttachAreSeenAtOnce)
{
    TempDir dir;
    WriteFileContents(dir.File("root/Old/a.txt"), "a");
    FileSourceDirectory source;
    ASSERT_TRUE(source.Attach(dir.File("root").c_str()));
    // Not listed at Attach: found on disk.
    WriteFileContents(dir.File("root/Twin/x.txt"), "upper");
    WriteFileContents(dir.File("root/twin/x.txt"), "lower");
    auto const hourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (char const* folder : {"root", "root/Old", "root/Twin", "root/twin"})
        std::filesystem::last_write_time(dir.File(folder), hourAgo);
    auto const read = [&source](char const* path) { return ReadThrough(source, path); };

    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(read("old/b.txt"), "-");
        EXPECT_EQ(read("new/c.txt"), "-");
        EXPECT_EQ(read("Twin/x.txt"), "upper");
        EXPECT_EQ(read("twin/x.txt"), "lower");
        EXPECT_EQ(read("TWIN/X.TXT"), "upper") << "the smallest name that matches";
    }
    WriteFileContents(dir.File("root/Old/B.TXT"), "b");
    WriteFileContents(dir.File("root/New/C.txt"), "c");
    EXPECT_EQ(read("old/b.txt"), "b");
    EXPECT_EQ(read("NEW\\c.TXT"), "c");
    std::filesystem::remove(dir.File("root/Old/B.TXT"));
    EXPECT_EQ(read("old/b.txt"), "-");
    FileTime time;
    EXPECT_TRUE(source.GetFileTime("new/c.txt", time));
    EXPECT_FALSE(source.GetFileTime("old/b.txt", time));
}

// A name there as asked is the file asked for, whether the source listed it
// at Attach or it was made since, beside spellings that sort before or after
// it; another spelling stands only for a name not there as written, folder
// by folder the name as asked where there is one, else the smallest.
TEST(FileSourceDirectory, ANameThereAsAskedIsTakenBeforeItsOtherSpellings)
{
    struct Case
    {
        char const* what;
        std::vector<char const*> atAttach;
        std::vector<char const*> afterAttach;
    } const cases[] = {
        {"both spellings at Attach", {"W.SD", "w.sd", "Maps/x.txt", "maps/X.TXT"}, {}},
        {"both spellings made after Attach", {}, {"W.SD", "w.sd", "Maps/x.txt", "maps/X.TXT"}},
        {"the spelling that sorts first at Attach", {"W.SD", "Maps/x.txt", "maps/X.TXT"}, {"w.sd"}},
        {"the spelling that sorts last at Attach", {"w.sd"}, {"W.SD", "Maps/x.txt", "maps/X.TXT"}},
    };
    // What each name asked for opens: every file holds its own name.
    struct Ask
    {
        char const* path;
        char const* opens;
    } const asks[] = {
        {"w.sd", "w.sd"},
        {"W.SD", "W.SD"},
        {"maps/X.TXT", "maps/X.TXT"},
        {"Maps/x.txt", "Maps/x.txt"},
        {"maps/x.txt", "maps/X.TXT"},
        {"MAPS/x.txt", "Maps/x.txt"},
        {"MAPS/X.txt", "Maps/x.txt"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (char const* name : c.atAttach)
            ASSERT_TRUE(WriteFileContents(dir.File(std::string("root/") + name), name));
        std::filesystem::create_directories(dir.File("root"));
        FileSourceDirectory source;
        ASSERT_TRUE(source.Attach(dir.File("root").c_str()));
        for (char const* name : c.afterAttach)
            ASSERT_TRUE(WriteFileContents(dir.File(std::string("root/") + name), name));
        if (GAME::Test::ListFolder(dir.File("root")).size() != 4u)
            GTEST_SKIP() << "the file system of the temporary folder does not tell names by their case";
        for (Ask const& ask : asks)
            EXPECT_EQ(ReadThrough(source, ask.path), ask.opens) << ask.path;
    }
}

} // namespace
} // namespace GAME
