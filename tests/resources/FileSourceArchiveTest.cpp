/*
 * Serves files out of an archive through the file source interface and checks path mapping, lock
 * ranges, listings and the life of the archive handle. A path must start with the archive's own
 * name, optionally after a mount prefix; the remainder is looked up as an entry. OpenFile returns
 * a File whose Lock gives the bytes, and CloseFile takes it back. With the constructor flag set,
 * the archive is open only while at least one of its files is, so the later tests count opens and
 * closes with care.
 */
#include "resources/FileSourceArchive.h"

#include "resources/Archive.h"
#include "resources/FileTime.h"
#include "tests/support/ArchiveWriter.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <thread>

namespace GAME {
namespace {

using GAME::Test::ArchiveWriter;
using GAME::Test::MakeCompressibleData;
using GAME::Test::MakeSampleArchive;
using GAME::Test::RecordingEngine;
using GAME::Test::TempDir;

// Each test gets its own temporary directory with a freshly written sample archive, so a test may
// rebuild or replace the file without affecting the others.
class FileSourceArchiveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ArchiveWriter writer = MakeSampleArchive();
        ASSERT_TRUE(writer.Write(m_dir.File("Items.arc")));
    }

    std::string ArchivePath() const { return m_dir.File("Items.arc"); }

    TempDir m_dir;
};

TEST_F(FileSourceArchiveTest, MapsPathsWithAndWithoutTheMountPrefix)
{
    FileSourceArchive plain(false);
    ASSERT_TRUE(plain.Attach(ArchivePath().c_str(), nullptr));
    FileSourceArchive prefixed(false);
    ASSERT_TRUE(prefixed.Attach(ArchivePath().c_str(), "dlc"));
    // The file name without its extension becomes the first path component that the source answers
    // to.
    EXPECT_EQ(plain.GetName(), "Items");

    struct Case
    {
        char const* path;
        bool plain;
        bool prefixed;
    };
    // Case, slash direction and a leading "./" or "/" do not matter. For the prefixed source,
    // "DLC\Items\textures\a.tex" loses "dlc" and then "items", which leaves the entry
    // "textures/a.tex". The prefix is optional there, but the archive name has to match as a whole
    // component: "itemsx" fails, and so does an empty component after "dlc/".
    Case const cases[] = {
        {"items/textures/a.tex", true, true},
        {"./items/textures/a.tex", true, true},
        {"ITEMS\\Textures\\A.TEX", true, true},
        {"/items/textures/a.tex", true, true},
        {"dlc/items/textures/a.tex", false, true},
        {"DLC\\Items\\textures\\a.tex", false, true},
        {"dlc/other/textures/a.tex", false, false},
        {"dlc//textures/a.tex", false, false},
        {"other/textures/a.tex", false, false},
        {"items", false, false},
        {"items/", false, false},
        {"items/textures/missing.tex", false, false},
        {"itemsx/textures/a.tex", false, false},
    };
    for (Case const& c : cases) {
        for (auto* source : {&plain, &prefixed}) {
            bool const expected = source == &plain ? c.plain : c.prefixed;
            File* file = source->OpenFile(c.path, FILE_MODE_READ, nullptr);
            EXPECT_EQ(file != nullptr, expected) << c.path << (source == &plain ? " plain" : " prefixed");
            if (file) {
                EXPECT_EQ(file->GetLength(), 5000u);
            }
            // Called for failed opens as well, so a null file must be accepted. CloseFile also
            // resets the caller's pointer to null.
            source->CloseFile(file);
            EXPECT_EQ(file, nullptr);
        }
    }
    // The source is read-only, and it opens neither full disk paths nor streams, even where the
    // path exists.
    EXPECT_EQ(plain.OpenFile("items/textures/a.tex", FILE_MODE_WRITE, nullptr), nullptr);
    EXPECT_FALSE(plain.IsFileWriteable("items/textures/a.tex"));
    EXPECT_EQ(plain.OpenFullFilePath(ArchivePath(), FILE_MODE_READ), nullptr);
    EXPECT_EQ(plain.OpenFileStream("items/textures/a.tex"), nullptr);
}

TEST_F(FileSourceArchiveTest, FirstEntryOpensAndReportsItsTime)
{
    FileSourceArchive source(false);
    ASSERT_TRUE(source.Attach(ArchivePath().c_str(), nullptr));
    // Index 0 is a valid entry, so code that tested the index for being non-zero would lose this
    // file. The rest of the test uses that entry on purpose.
    ASSERT_EQ(source.GetArchive()->FindFile("textures/a.tex"), 0);
    FileTime time{7, 7};
    ASSERT_TRUE(source.GetFileTime("items/textures/a.tex", time));
    EXPECT_EQ(time.low, 0x1234u);
    EXPECT_EQ(time.high, 0x01D9u);
    FileTime untouched{7, 7};
    EXPECT_FALSE(source.GetFileTime("items/nothing", untouched));
    // A failed lookup leaves the caller's time as it was.
    EXPECT_EQ(untouched.low, 7u);

    std::string fullPath;
    ASSERT_TRUE(source.FindFilePath("items/textures/a.tex", fullPath));
    EXPECT_EQ(fullPath, ArchivePath() + "/textures/a.tex");
    EXPECT_EQ(source.GetFullPath(), ArchivePath());
    EXPECT_FALSE(source.FindFilePath("items/textures/none.tex", fullPath));
}

TEST_F(FileSourceArchiveTest, LockRangesAtTheEdges)
{
    FileSourceArchive source(false);
    ASSERT_TRUE(source.Attach(ArchivePath().c_str(), nullptr));
    File* file = source.OpenFile("items/textures/a.tex", FILE_MODE_READ, nullptr);
    ASSERT_NE(file, nullptr);
    std::vector<uint8_t> const data = MakeCompressibleData(5000, 1);

    // 4990 + 10 = 5000 ends exactly at the file's length and is allowed; one byte more, below, is
    // not.
    auto* tail = static_cast<uint8_t*>(file->Lock(4990, 10));
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(std::memcmp(tail, data.data() + 4990, 10), 0);
    EXPECT_EQ(file->Lock(0, 1), nullptr); // still locked
    file->Unlock();
    EXPECT_EQ(file->Lock(4990, 11), nullptr);
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, so adding offset and size before comparing with the
    // length would accept this range.
    EXPECT_EQ(file->Lock(0xFFFFFFFFu, 2), nullptr);
    EXPECT_EQ(file->Lock(0, 0), nullptr);
    EXPECT_FALSE(file->Write(0, "x", 1));
    source.CloseFile(file);

    File* empty = source.OpenFile("items/empty.txt", FILE_MODE_READ, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetLength(), 0u);
    EXPECT_EQ(empty->Lock(), nullptr);
    source.CloseFile(empty);

    File* twice = source.OpenFile("items/twice.txt", FILE_MODE_READ, nullptr);
    ASSERT_NE(twice, nullptr);
    // The archive has two entries named twice.txt, as the listing test shows. Opening by name must
    // pick the one that holds "new".
    EXPECT_EQ(std::memcmp(twice->Lock(), "new", 3), 0);
    source.CloseFile(twice);
}

TEST_F(FileSourceArchiveTest, ListsBySuffixInEntryOrder)
{
    FileSourceArchive source(false);
    ASSERT_TRUE(source.Attach(ArchivePath().c_str(), "DLC"));
    // The entry already in the list has to survive: matches are appended, not assigned.
    std::vector<std::string> files{"kept"};
    source.GetMatchingFiles("*.tex", false, files);
    // "*.tex" also finds b.atex, so only the letters after the dot are compared with the end of
    // the name. Mount prefix and names keep their case here.
    EXPECT_EQ(files, (std::vector<std::string>{"kept", "DLC/Items/textures/a.tex", "DLC/Items/textures/b.atex"}));

    files.clear();
    // With true as the second argument the paths come back in lower case, prefix included. Both
    // entries of twice.txt are listed, since duplicates are not merged.
    source.GetMatchingFiles("*", true, files);
    EXPECT_EQ(files,
              (std::vector<std::string>{"dlc/items/textures/a.tex", "dlc/items/sounds/long.wav", "dlc/items/empty.txt",
                                        "dlc/items/textures/b.atex", "dlc/items/twice.txt", "dlc/items/twice.txt"}));
    files.clear();
    source.GetMatchingFiles("*.TXT", true, files);
    EXPECT_EQ(files.size(), 3u);
}

TEST_F(FileSourceArchiveTest, UnreadableArchiveIsLoggedAndServesNothing)
{
    RecordingEngine engine;
    FileSourceArchive source(false);
    std::string const missing = m_dir.File("missing.arc");
    EXPECT_FALSE(source.Attach(missing.c_str(), nullptr));
    EXPECT_TRUE(engine.Logged("Unable to open archive file " + missing));
    EXPECT_EQ(engine.Messages().at(0).priority, LOG_ERROR);
    std::vector<std::string> files;
    source.GetMatchingFiles("*", false, files);
    EXPECT_TRUE(files.empty());
    EXPECT_EQ(source.OpenFile("missing/a", FILE_MODE_READ, nullptr), nullptr);

    // A failed Attach does not spoil the source: it can attach to a good archive afterwards, and
    // Detach takes the files away again.
    ASSERT_TRUE(source.Attach(ArchivePath().c_str(), nullptr));
    source.Detach();
    EXPECT_EQ(source.OpenFile("items/textures/a.tex", FILE_MODE_READ, nullptr), nullptr);
}

TEST_F(FileSourceArchiveTest, CloseWhenIdleHoldsTheHandleOnlyWhileFilesAreOpen)
{
    FileSourceArchive source(true);
    ASSERT_TRUE(source.Attach(ArchivePath().c_str(), nullptr));
    Archive* archive = source.GetArchive();
    EXPECT_FALSE(archive->IsOpen());
    // A lookup that finds nothing must also give up the handle it needed for searching, or the
    // archive would stay open with no file to close.
    EXPECT_EQ(source.OpenFile("items/none.tex", FILE_MODE_READ, nullptr), nullptr);
    EXPECT_FALSE(archive->IsOpen());

    File* first = source.OpenFile("items/textures/a.tex", FILE_MODE_READ, nullptr);
    File* second = source.OpenFile("items/sounds/long.wav", FILE_MODE_READ, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(archive->IsOpen());
    // Two files are open, so closing the first must leave the handle for the second, which still
    // has to read its data.
    source.CloseFile(first);
    EXPECT_TRUE(archive->IsOpen());
    EXPECT_NE(second->Lock(), nullptr);
    source.CloseFile(second);
    EXPECT_FALSE(archive->IsOpen());

    // Rebuilt while closed: the new tables are read on the next open.
    ArchiveWriter rebuilt;
    rebuilt.AddRaw("fresh.txt", {'f'});
    ASSERT_TRUE(rebuilt.Write(ArchivePath()));
    // Moves the write time five seconds on, so that the rebuilt file's time differs from the old
    // one even where the file system keeps coarse times.
    std::filesystem::last_write_time(ArchivePath(),
                                     std::filesystem::last_write_time(ArchivePath()) + std::chrono::seconds(5));
    File* fresh = source.OpenFile("items/fresh.txt", FILE_MODE_READ, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(*static_cast<char*>(fresh->Lock()), 'f');
    source.CloseFile(fresh);
    // The old entry is gone with the old tables, and this failed open leaves the archive closed
    // again.
    EXPECT_EQ(source.OpenFile("items/textures/a.tex", FILE_MODE_READ, nullptr), nullptr);
    EXPECT_FALSE(archive->IsOpen());
}

TEST_F(FileSourceArchiveTest, ThreadsOpenAndReadAtOnce)
{
    // Closing when idle makes the threads open and close the shared handle over and over while
    // others read from it.
    FileSourceArchive source(true);
    ASSERT_TRUE(source.Attach(ArchivePath().c_str(), nullptr));
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                File* file = source.OpenFile("items/sounds/long.wav", FILE_MODE_READ, nullptr);
                // Starts 10 bytes before the end of the first part and takes 20, so each read
                // needs bytes from two parts.
                if (file && file->Lock(ArchiveWriter::kPartSize - 10, 20))
                    ++good;
                source.CloseFile(file);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // 4 threads with 50 rounds each. The joins come first, so the count is final and no file is
    // open any more.
    EXPECT_EQ(good.load(), 200);
    EXPECT_FALSE(source.GetArchive()->IsOpen());
}

// A closed file's buffers serve the next file that locks; the part its cache
// held belongs to the closed file's entry and is not handed on.
TEST_F(FileSourceArchiveTest, ReusedBuffersNeverServeAnotherEntrysPart)
{
    TempDir dir;
    ArchiveWriter writer;
    // Both entries run over one part, and their different seeds give different bytes, so a part
    // handed on from the other entry would fail the comparison.
    std::vector<uint8_t> const first = MakeCompressibleData(ArchiveWriter::kPartSize + 500, 21);
    std::vector<uint8_t> const second = MakeCompressibleData(ArchiveWriter::kPartSize + 700, 22);
    ASSERT_TRUE(writer.AddParted("first.dat", first));
    ASSERT_TRUE(writer.AddParted("second.dat", second));
    ASSERT_TRUE(writer.Write(dir.File("pair.arc")));
    for (bool const closeWhenIdle : {false, true}) {
        FileSourceArchive source(closeWhenIdle);
        ASSERT_TRUE(source.Attach(dir.File("pair.arc").c_str(), nullptr));
        // Going round three times also returns to the first entry after the second, which checks
        // the reuse in both directions.
        for (int round = 0; round < 3; ++round) {
            for (auto const* entry : {&first, &second}) {
                File* file =
                    source.OpenFile(entry == &first ? "pair/first.dat" : "pair/second.dat", FILE_MODE_READ, nullptr);
                ASSERT_NE(file, nullptr);
                auto const* bytes = static_cast<uint8_t const*>(file->Lock(100, 50));
                ASSERT_NE(bytes, nullptr);
                EXPECT_EQ(std::memcmp(bytes, entry->data() + 100, 50), 0) << closeWhenIdle << round;
                // A file allows one lock at a time, so the small range has to be released before
                // the whole entry is locked.
                file->Unlock();
                bytes = static_cast<uint8_t const*>(file->Lock());
                ASSERT_NE(bytes, nullptr);
                EXPECT_EQ(std::memcmp(bytes, entry->data(), entry->size()), 0) << closeWhenIdle << round;
                file->Unlock();
                source.CloseFile(file);
            }
        }
    }
}

} // namespace
} // namespace GAME
