#include "resources/FileSourceDirectory.h"

#include "resources/FileDirectory.h"
#include "resources/FileSystem.h"
#include "resources/FileTime.h"
#include "tests/support/ArchiveWriter.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FileContents.h"
#include "tests/support/FileNotices.h"
#include "tests/support/OpenWatch.h"
#include "tests/support/StickyFolders.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnprivilegedFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace GAME {
namespace {

using GAME::Test::MakeRandomData;
using GAME::Test::TempDir;
using GAME::Test::UnprivilegedFiles;
using GAME::Test::WriteFileContents;
namespace fs = std::filesystem;

// What a read through the source of `path` found: the file's bytes, or "-"
// and the errno of the refusal, with the file notices said about it.
struct Read
{
    std::string bytes;
    int error = 0;
    std::vector<std::string> notices;
};

Read ReadSaying(FileSourceDirectory& source, char const* path)
{
    GAME::Test::RecordedFileNotices notices;
    errno = 0;
    Read read;
    File* file = source.OpenFile(path, FILE_MODE_READ, nullptr);
    read.error = errno;
    read.bytes = file ? std::string(static_cast<char const*>(file->Lock()), file->GetLength()) : "-";
    if (file)
        source.CloseFile(file);
    read.notices = notices.Lines();
    return read;
}

// The bytes of the file the source opens for `path`; "-" when none opens.
std::string ReadThrough(FileSourceDirectory& source, char const* path)
{
    return ReadSaying(source, path).bytes;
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

// A folder that keeps no time (the root folder of a FAT volume, which
// fusefat dates at the epoch whatever is made or removed in it) is listed
// again at each look-up: a file made or removed there since is seen at once,
// in the source's root as in a folder below it.
TEST(FileSourceDirectory, FilesMadeOrRemovedInAFolderThatKeepsNoTimeAreSeenAtOnce)
{
    struct Case
    {
        char const* folder;
        char const* file;
    } const cases[] = {{"", "b.txt"}, {"Old/", "Old/b.txt"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        ASSERT_TRUE(WriteFileContents(dir.File("root/Old/a.txt"), "a"));
        FileSourceDirectory source;
        ASSERT_TRUE(source.Attach(dir.File("root").c_str()));
        std::string const folder = dir.File(std::string("root/") + c.folder);
        timespec const epoch[2] = {{0, 0}, {0, 0}};
        auto const keepsNoTime = [&] { return utimensat(AT_FDCWD, folder.c_str(), epoch, 0) == 0; };
        ASSERT_TRUE(keepsNoTime());
        EXPECT_EQ(ReadThrough(source, c.file), "-");
        ASSERT_TRUE(WriteFileContents(dir.File(std::string("root/") + c.file), "b"));
        ASSERT_TRUE(keepsNoTime());
        EXPECT_EQ(ReadThrough(source, c.file), "b") << "made since the last look-up";
        std::filesystem::remove(dir.File(std::string("root/") + c.file));
        ASSERT_TRUE(keepsNoTime());
        EXPECT_EQ(ReadThrough(source, c.file), "-") << "removed since the last look-up";
    }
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

// Where a row of the tests of folders every account may write is played: a
// row's folder with the sticky bit that every account may write, in the
// source's root. Where the test runs as root, by real accounts
// (StickyFolderAccounts): the player in its own folder, or another account
// in root's folder, and a third making what the row says; elsewhere by the
// stand-in accounts the rules take (SetFileAccounts), the test's own entries
// in the row's folder counting as the player's or as another account's as
// the place says.
struct Place
{
    std::string what;
    bool real = false;
    GAME::Test::Accounts who = {};
    // Stand-ins: the accounts the rules take for this one and for the
    // folder's owner.
    int64_t account = kRealFileAccount;
    int64_t folderOwner = kRealFileAccount;

    // Makes, as the player or as the other account, what `make` makes.
    bool Make(bool theirs, std::function<bool()> const& make) const
    {
        return real ? GAME::Test::RunAs(theirs ? who.stranger : who.player, make) : make();
    }

    // Runs `work` as the player would in `folder`; whether it returned true.
    bool Play(std::string const& folder, std::function<bool()> const& work) const
    {
        if (real)
            return GAME::Test::RunAs(who.player, work);
        GAME::Test::StandInAccounts const accounts(account, folderOwner, folder.c_str());
        return work();
    }
};

// The places of the rows: real accounts where the test runs as root; the
// stand-ins, with the test's own entries the other account's (`ownEntries`
// false) or the player's, where `standIns` or not root.
std::vector<Place> PlacesOfRows(bool ownEntries, bool standIns)
{
    std::vector<Place> places;
    if (geteuid() == 0) {
        for (GAME::Test::Accounts const& who : GAME::Test::StickyFolderAccounts())
            places.push_back({who.what, true, who});
    }
    if (standIns || geteuid() != 0) {
        Place standIn;
        standIn.account = ownEntries ? kRealFileAccount : int64_t(GAME::Test::kStandInAccount);
        standIn.what = "a folder of the player's, through stand-in accounts";
        standIn.folderOwner = standIn.account;
        places.push_back(standIn);
        standIn.what = "another account's folder, through stand-in accounts";
        standIn.folderOwner = GAME::Test::kStandInFolderOwner;
        places.push_back(standIn);
    }
    return places;
}

// The rows of the look-ups in folders every account may write, each in a
// folder of its own in the source's root.
class FileSourceDirectoryRows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!GAME::Test::TempFoldersTellNamesByCase())
            GTEST_SKIP() << "the file system of the temporary folder does not tell names by their case";
    }

    // Makes the root afresh, holding the row's folder `name` with the sticky
    // bit that every account may write (without `sticky`, one only the
    // player may write); the folder's path.
    std::string NewRow(std::string const& name, bool sticky = true)
    {
        fs::remove_all(m_root);
        std::string const folder = m_root + "/" + name;
        bool const made = fs::create_directory(m_root) &&
                          (sticky ? GAME::Test::StickyFolderRows::MakeFolder(folder) : fs::create_directory(folder));
        return made ? folder : std::string();
    }

    TempDir m_dir;
    GAME::Test::StickyFolderRows const m_sticky{m_dir.Path()};
    std::string const m_root = m_dir.File("root");
};

// Makes `path` a folder every account may make entries in.
bool MakeOpenFolder(std::string const& path)
{
    return mkdir(path.c_str(), 0777) == 0 && chmod(path.c_str(), 0777) == 0;
}

// A folder another account made in a folder every account may write, on the
// way to a path asked in any spelling, or the folder of the player's its
// link there leads to, is never opened or listed, by Attach or by a look-up
// after it: the open of the path is refused (EACCES), saying so in one line.
TEST_F(FileSourceDirectoryRows, AnotherAccountsFolderInAFolderEveryAccountMayWriteIsNeverListed)
{
    std::string const& root = m_root;
    std::string const elsewhere = m_dir.File("elsewhere");
    struct Row
    {
        char const* what;
        // Their folder (with its file "x.dat") at "Maps", or their link
        // there to the player's folder holding "player.dat".
        bool link;
        bool listedAtAttach;
    } const rows[] = {
        {"their folder on the way, listed at Attach", false, true},
        {"their folder on the way, made after Attach", false, false},
        {"their link on the way to the player's folder, listed at Attach", true, true},
        {"their link on the way to the player's folder, made after Attach", true, false},
    };
    int index = 0;
    for (Place const& place : PlacesOfRows(false, true)) {
        for (Row const& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", in " + place.what);
            std::string const name = "case" + std::to_string(index++);
            std::string const folder = NewRow(name);
            ASSERT_FALSE(folder.empty());
            fs::remove_all(elsewhere);
            ASSERT_TRUE(fs::create_directory(elsewhere));
            ASSERT_EQ(chown(elsewhere.c_str(), place.real ? place.who.player : geteuid(), static_cast<gid_t>(-1)), 0);
            ASSERT_TRUE(
                place.Make(false, [&] { return GAME::Test::MakeNewFile(elsewhere + "/player.dat", "the player's"); }));
            FileSourceDirectory source;
            // Of the root as it is before they make anything.
            if (!row.listedAtAttach) {
                ASSERT_TRUE(source.Attach(root.c_str()));
            }
            std::string const theirs = folder + "/Maps";
            ASSERT_TRUE(place.Make(true, [&] {
                return row.link ? symlink(elsewhere.c_str(), theirs.c_str()) == 0
                                : MakeOpenFolder(theirs) && GAME::Test::MakeNewFile(theirs + "/x.dat", "theirs");
            }));
            GAME::Test::OpenWatch watch(row.link ? elsewhere : theirs);
            ASSERT_TRUE(watch.IsWatching());
            std::string const file = row.link ? "player.dat" : "x.dat";
            std::vector<std::string> const asks = {name + "/Maps/" + file, name + "/maps/" + file,
                                                   name + "/MAPS/" + file};
            EXPECT_TRUE(place.Play(folder, [&] {
                bool refused = !row.listedAtAttach || source.Attach(root.c_str());
                for (std::string const& ask : asks) {
                    Read const read = ReadSaying(source, ask.c_str());
                    bool const once = read.notices.size() == 1 &&
                                      read.notices[0].find("'" + theirs + "' is not used") != std::string::npos;
                    EXPECT_EQ(read.bytes, "-") << ask;
                    EXPECT_EQ(read.error, EACCES) << ask;
                    EXPECT_TRUE(once) << ask;
                    refused = refused && read.bytes == "-" && read.error == EACCES && once;
                }
                return refused;
            })) << "an open was not refused, with one line saying why";
            EXPECT_FALSE(watch.WasOpened()) << "their folder, or where their link leads, was opened";
        }
    }
}

// In a folder with the sticky bit that every account may write, the
// player's own spelling of a name ("Castle.sd", a folder "Maps") comes
// before another account's ("CASTLE.SD", "MAPS") that sorts first, whether
// the source listed them at Attach or found them after: a load of any other
// spelling reads the player's file and a save of one writes it, the other
// account's left as it was. Their name asked as written is still that name:
// refused, said in one line.
TEST_F(FileSourceDirectoryRows, AnotherAccountsSpellingComesAfterThePlayersOwn)
{
    char const* reason = nullptr;
    if (!GAME::Test::CanBecomeOtherAccount(reason))
        GTEST_SKIP() << reason << ": files of two accounts are needed";
    std::string const& root = m_root;
    struct Row
    {
        char const* what;
        bool theirsAfterAttach;
        bool ownAfterAttach;
    } const rows[] = {
        {"both listed at Attach", false, false},
        {"both made after Attach", true, true},
        {"theirs listed at Attach, the player's made after", false, true},
    };
    int index = 0;
    for (Place const& place : PlacesOfRows(true, false)) {
        for (Row const& row : rows) {
            SCOPED_TRACE(std::string(row.what) + ", in " + place.what);
            std::string const name = "case" + std::to_string(index++);
            std::string const folder = NewRow(name);
            ASSERT_FALSE(folder.empty());
            auto const makeOwn = [&] {
                return GAME::Test::MakeNewFile(folder + "/Castle.sd", "mine") && MakeOpenFolder(folder + "/Maps") &&
                       GAME::Test::MakeNewFile(folder + "/Maps/x.dat", "mine x");
            };
            FileSourceDirectory source;
            if (row.theirsAfterAttach) {
                ASSERT_TRUE(source.Attach(root.c_str()));
            }
            ASSERT_TRUE(place.Make(true, [&] {
                return GAME::Test::MakeNewFile(folder + "/CASTLE.SD", "theirs") && MakeOpenFolder(folder + "/MAPS") &&
                       GAME::Test::MakeNewFile(folder + "/MAPS/x.dat", "theirs x");
            }));
            ASSERT_TRUE(row.ownAfterAttach || place.Make(false, makeOwn));
            struct Ask
            {
                std::string path;
                char const* reads;
            } const asks[] = {
                {name + "/castle.sd", "mine"},    {name + "/Castle.sd", "mine"},    {name + "/CASTLE.SD", "-"},
                {name + "/maps/x.dat", "mine x"}, {name + "/Maps/X.DAT", "mine x"}, {name + "/MAPS/x.dat", "-"},
            };
            EXPECT_TRUE(place.Play(folder, [&] {
                bool const ready =
                    (row.theirsAfterAttach || source.Attach(root.c_str())) && (!row.ownAfterAttach || makeOwn());
                bool asSaid = ready;
                for (Ask const& ask : asks) {
                    Read const read = ReadSaying(source, ask.path.c_str());
                    bool const refused = std::string(ask.reads) == "-";
                    EXPECT_EQ(read.bytes, ask.reads) << ask.path;
                    EXPECT_EQ(read.notices.size(), refused ? 1u : 0u) << ask.path;
                    asSaid = asSaid && read.bytes == ask.reads && read.notices.size() == (refused ? 1u : 0u) &&
                             (!refused || read.error == EACCES);
                }
                File* file = source.OpenFile(name + "/castle.sd", FILE_MODE_WRITE, nullptr);
                bool const saved = file != nullptr && file->Write(0, "mine 2", 6) && file->Commit();
                if (file)
                    source.CloseFile(file);
                EXPECT_TRUE(saved);
                return asSaid && saved;
            })) << "a spelling did not read what it should";
            EXPECT_EQ(GAME::Test::ReadFileContents(folder + "/Castle.sd"), "mine 2");
            EXPECT_EQ(GAME::Test::ReadFileContents(folder + "/CASTLE.SD"), "theirs");
            EXPECT_EQ(GAME::Test::ListFolder(folder),
                      (std::vector<std::string>{"CASTLE.SD", "Castle.sd", "MAPS", "Maps"}));
        }
    }
}

// A file made after Attach in a folder that has a case twin ("Data" beside
// "DATA") is found by any spelling as the list made at Attach would find
// it: in the twin that holds it, the one asked for, else the smaller, where
// both do; in a folder of the player's and in folders every account may
// write.
TEST_F(FileSourceDirectoryRows, AFileMadeAfterAttachIsFoundInAnyTwinOfItsFolder)
{
    std::string const& root = m_root;
    std::vector<Place> places = PlacesOfRows(true, true);
    places.insert(places.begin(), Place{"a folder only the player may write"});
    struct Ask
    {
        char const* path;
        char const* reads;
    } const asks[] = {
        {"data/new.txt", "Data/new.txt"},
        {"DATA/new.txt", "Data/new.txt"},
        {"Data/other.txt", "DATA/other.txt"},
        {"dAtA/OTHER.TXT", "DATA/other.txt"},
        {"data/both.txt", "DATA/both.txt"},
        {"Data/both.txt", "Data/both.txt"},
        {"data/none.txt", "-"},
    };
    int index = 0;
    for (Place const& place : places) {
        SCOPED_TRACE(place.what);
        std::string const name = "case" + std::to_string(index++);
        std::string const folder = NewRow(name, index > 1);
        ASSERT_FALSE(folder.empty());
        // Every file holds its own path.
        auto const make = [&](std::vector<char const*> const& paths) {
            bool made = true;
            for (char const* path : paths)
                made = made && GAME::Test::MakeNewFile(folder + "/" + path, path);
            return made;
        };
        ASSERT_TRUE(place.Make(false, [&] {
            return MakeOpenFolder(folder + "/Data") && MakeOpenFolder(folder + "/DATA") &&
                   make({"Data/a.txt", "DATA/b.txt"});
        }));
        FileSourceDirectory source;
        EXPECT_TRUE(place.Play(folder, [&] {
            bool found = source.Attach(root.c_str()) &&
                         make({"Data/new.txt", "DATA/other.txt", "DATA/both.txt", "Data/both.txt"});
            for (Ask const& ask : asks) {
                std::string const path = name + "/" + ask.path;
                std::string const reads = ReadThrough(source, path.c_str());
                EXPECT_EQ(reads, ask.reads) << path;
                found = found && reads == ask.reads;
            }
            return found;
        })) << "a spelling did not find the file the list would";
    }
}

} // namespace
} // namespace GAME
