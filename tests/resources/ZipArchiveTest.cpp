/*
 * Builds zip archives in a temporary folder, intact or deliberately damaged, and reads them
 * through ZipArchive. Open checks the end record and the directory, so damage there keeps the
 * archive from opening; damage to a single entry shows later, when that entry is read. ReadFile
 * fills the caller's buffer and gives 0 on failure, while ReadEntry fills a string within a size
 * limit and leaves it empty on failure. Names are matched without regard to case. The test of an
 * oversized claim runs in a child process, because it limits the address space.
 */
#include "resources/ZipArchive.h"

#include "tests/support/AddressSpaceLimit.h"
#include "tests/support/FileContents.h"
#include "tests/support/TempDir.h"
#include "tests/support/ZipWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Test::ZipWriter;

// Bytes no two entries share, long enough to deflate in several blocks.
std::string ZipArchiveTestData(size_t size, uint32_t seed)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The unsigned multiplication wraps modulo 2^32, so the same size and seed give the same
        // data on every run. Blocks of 512 bytes alternate: bytes 0 to 511 are letters, 512 to
        // 1023 are noise taken from the top byte of the seed.
        seed = seed * 1664525u + 1013904223u;
        // Runs of text and noise, so that deflate both matches and stores.
        data[i] = (i / 512) % 2 ? static_cast<char>(seed >> 24) : static_cast<char>('a' + (i * 7 + seed % 3) % 26);
    }
    return data;
}

class ZipArchiveTest : public testing::Test
{
protected:
    // A file of the same name is overwritten, which lets a loop write one archive after another
    // under one path.
    std::string WriteZip(std::vector<uint8_t> const& bytes, std::string const& name = "test.zip")
    {
        std::string const path = m_dir.File(name);
        EXPECT_TRUE(GAME::Test::WriteFileContents(path, bytes));
        return path;
    }

    // The entry read whole, or "<failed>" when ReadFile gives 0.
    static std::string ReadWhole(ZipArchive const& archive, std::string const& name)
    {
        // An absent name has size 0 and ends as "<failed>". So does an empty entry, because a
        // result of 0 does not tell the two apart; this helper is meant for entries with content.
        std::string out(archive.GetFileSize(name), '\0');
        uint32_t const got = archive.ReadFile(name, out.data(), static_cast<uint32_t>(out.size()));
        return got == out.size() && got > 0 ? out : std::string("<failed>");
    }

    // As a member the folder lasts for the whole test, so an archive can still read its file after
    // WriteZip has returned.
    GAME::Test::TempDir m_dir;
};

TEST_F(ZipArchiveTest, StoredAndDeflatedEntriesReadBackByteIdenticalUnderAnyCase)
{
    struct Case
    {
        std::string name;
        std::string lookup;
        bool deflated;
        std::string data;
    };
    std::vector<Case> const cases = {
        {"Text/Tags_A.TXT", "text/tags_a.txt", false, "tagA=A\r\ntagB=\xC3\xA9\n"},
        {"Big.Bin", "BIG.BIN", true, ZipArchiveTestData(300000, 1)},
        {"noise.bin", "Noise.bin", false, ZipArchiveTestData(70000, 2)},
        {"ONE.txt", "one.TXT", true, "x"},
    };
    ZipWriter writer;
    for (Case const& c : cases)
        c.deflated ? writer.AddDeflated(c.name, c.data) : writer.AddStored(c.name, c.data);
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(WriteZip(writer.Build())));
    ASSERT_EQ(archive.GetEntryCount(), cases.size());
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(archive.Contains(c.lookup));
        EXPECT_EQ(archive.GetFileSize(c.lookup), c.data.size());
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing hundreds of thousands of
        // bytes.
        EXPECT_TRUE(ReadWhole(archive, c.lookup) == c.data);
        // Whole within a limit of its size; refused, unread, one byte under.
        auto const size = static_cast<uint32_t>(c.data.size());
        std::string whole;
        EXPECT_TRUE(archive.ReadEntry(c.lookup, whole, size));
        EXPECT_TRUE(whole == c.data);
        // For the one-byte entry this limit is 0, which must refuse the entry and not mean "no
        // limit". The string still holds the data from the read before, so finding it empty shows
        // that it was cleared.
        EXPECT_FALSE(archive.ReadEntry(c.lookup, whole, size - 1));
        EXPECT_TRUE(whole.empty());
    }
    // A lookup needs the full stored path: neither a shortened name nor the file name without its
    // folder matches.
    EXPECT_FALSE(archive.Contains("text/tags_a.tx"));
    EXPECT_FALSE(archive.Contains("tags_a.txt"));
}

TEST_F(ZipArchiveTest, ALocalExtraFieldThatDiffersFromTheDirectoryIsPassedOver)
{
    std::string const stored = "stored text";
    std::string const deflated = ZipArchiveTestData(5000, 3);
    ZipWriter writer;
    // The data begins behind the local header's own extra field, 9 bytes here against 4 in the
    // directory. Going by the directory's length would start five bytes early.
    writer.AddStored("a.txt", stored).LocalExtra({0x55, 0x54, 5, 0, 1, 2, 3, 4, 5}).DirectoryExtra({0x55, 0x54, 0, 0});
    writer.AddDeflated("b.bin", deflated).LocalExtra(std::vector<uint8_t>(300, 0xAB));
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(WriteZip(writer.Build())));
    EXPECT_EQ(ReadWhole(archive, "a.txt"), stored);
    EXPECT_TRUE(ReadWhole(archive, "b.bin") == deflated);
}

TEST_F(ZipArchiveTest, ABufferOneByteShortGivesZeroAndIsLeftAlone)
{
    ZipWriter writer;
    writer.AddStored("s.txt", "0123456789").AddDeflated("d.txt", "abcdefghijabcdefghij");
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(WriteZip(writer.Build())));
    for (std::string name : {"s.txt", "d.txt"}) {
        SCOPED_TRACE(name);
        uint32_t const size = archive.GetFileSize(name);
        // A size of 0 would make size - 1 below wrap to 4294967295.
        ASSERT_GT(size, 0u);
        std::string buffer(size, '#');
        EXPECT_EQ(archive.ReadFile(name, buffer.data(), size - 1), 0u);
        // The filler is intact, so the size is checked before anything is written, for the
        // deflated entry as well.
        EXPECT_EQ(buffer, std::string(size, '#'));
        EXPECT_EQ(archive.ReadFile(name, buffer.data(), size), size);
    }
}

TEST_F(ZipArchiveTest, AnEmptyArchiveOpensAndEveryLookupFails)
{
    ZipArchive archive;
    // Without entries the file is just the end record of 22 bytes, the smallest archive that
    // opens.
    ASSERT_TRUE(archive.Open(WriteZip(ZipWriter().Build())));
    EXPECT_EQ(archive.GetEntryCount(), 0u);
    char buffer[4];
    for (std::string name : {"", "a.txt", "language.def"}) {
        EXPECT_FALSE(archive.Contains(name));
        // A size of 0 does not tell an absent entry from an empty one; Contains does.
        EXPECT_EQ(archive.GetFileSize(name), 0u);
        EXPECT_EQ(archive.ReadFile(name, buffer, sizeof(buffer)), 0u);
    }
}

TEST_F(ZipArchiveTest, AnArchiveWithATrailingCommentDoesNotOpen)
{
    // The end record must be the file's last 22 bytes.
    ZipWriter writer;
    // The comment lies behind the end record and moves it away from the end of the file, where the
    // reader expects it.
    writer.AddStored("a.txt", "text").Comment("made by hand");
    ZipArchive archive;
    EXPECT_FALSE(archive.Open(WriteZip(writer.Build())));
    EXPECT_FALSE(archive.IsOpen());
    // After a failed Open the object can still be asked, and it finds nothing.
    EXPECT_FALSE(archive.Contains("a.txt"));
}

TEST_F(ZipArchiveTest, OfTwoEntriesWithOneNameTheLaterInTheDirectoryCounts)
{
    ZipWriter writer;
    // The two names differ in case alone, so they meet under one lookup key. The entry between
    // them shows that they need not be neighbours.
    writer.AddStored("dup.txt", "first").AddDeflated("other.txt", "x").AddDeflated("DUP.TXT", "second, longer");
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(WriteZip(writer.Build())));
    // The count covers directory entries, including the one that can no longer be reached by name.
    EXPECT_EQ(archive.GetEntryCount(), 3u);
    EXPECT_EQ(archive.GetFileSize("dup.txt"), 14u);
    EXPECT_EQ(ReadWhole(archive, "Dup.txt"), "second, longer");
}

TEST_F(ZipArchiveTest, EntriesThatCannotBeReadWholeGiveZero)
{
    std::string const text = ZipArchiveTestData(20000, 4);
    std::vector<uint8_t> const stream = ZipWriter::Deflate(text);
    std::vector<uint8_t> const half(stream.begin(), stream.begin() + stream.size() / 2);
    // Every third byte is altered, so the length of the stream stays right and only its content is
    // damaged.
    std::vector<uint8_t> garbage = stream;
    for (size_t i = 0; i < garbage.size(); i += 3)
        garbage[i] ^= 0x5A;
    std::vector<uint8_t> const raw(text.begin(), text.end());
    struct Case
    {
        char const* what;
        // In the zip format 0 means stored and 8 means deflate.
        uint16_t method;
        std::vector<uint8_t> stored;
        // The size recorded in the archive. Several cases set it one or a few bytes off the real
        // one, since a read counts only if the data gives exactly this many bytes.
        uint32_t uncompressedSize;
    };
    std::vector<Case> const cases = {
        {"a deflate stream cut in half", 8, half, static_cast<uint32_t>(text.size())},
        {"a damaged deflate stream", 8, garbage, static_cast<uint32_t>(text.size())},
        {"a stream longer than the recorded size", 8, stream, static_cast<uint32_t>(text.size() - 1)},
        {"a stream shorter than the recorded size", 8, stream, static_cast<uint32_t>(text.size() + 1)},
        {"stored with sizes that differ", 0, raw, static_cast<uint32_t>(text.size() - 10)},
        {"an unknown method", 12, raw, static_cast<uint32_t>(text.size())},
        {"a deflated entry claiming too great a size", 8, stream, 0xFFFFFFF0u},
    };
    ZipWriter writer;
    for (size_t i = 0; i < cases.size(); ++i)
        writer.AddRaw("entry" + std::to_string(i), cases[i].method, cases[i].stored, cases[i].uncompressedSize);
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(WriteZip(writer.Build())));
    // The 16 spare bytes leave room even for the case that records one byte too many, so a short
    // buffer is not what makes it fail. The claim of 0xFFFFFFF0 bytes is the one size that does
    // not fit.
    std::vector<char> buffer(text.size() + 16);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        std::string const name = "entry" + std::to_string(i);
        EXPECT_EQ(archive.ReadFile(name, buffer.data(), static_cast<uint32_t>(buffer.size())), 0u);
        std::string whole = "kept";
        // The highest possible limit rules out a refusal by limit, so the failure has to come from
        // the entry itself.
        EXPECT_FALSE(archive.ReadEntry(name, whole, 0xFFFFFFFFu));
        EXPECT_TRUE(whole.empty());
    }
}

// A pack of a few MiB may claim 4 GiB for an entry. Read under a limit
// that allows the claim, the entry takes only the room its stream fills: in
// a process that cannot map even a tenth of the claim, the read fails
// cleanly, and the reader still reads the next entry. The child makes its
// own files, so that none outlives it.
TEST(ZipArchiveClaimTest, AClaimFarAboveItsStreamTakesOnlyTheRoomTheStreamFills)
{
    // In this style the child starts the test program afresh and runs just this test, instead of
    // going on from a fork of a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The order inside the condition matters: the archive is written and opened first, then the
    // address space is limited to 256 MiB, a sixteenth of the 4 GiB claim, and then the entries
    // are read. The inner braces close before std::_Exit, which runs no destructors, so the
    // temporary folder is removed first.
    EXPECT_EXIT(
        {
            bool ok = false;
            {
                GAME::Test::TempDir dir;
                std::string const path = dir.File("claims.zip");
                ZipWriter writer;
                writer.AddClaiming("huge.txt", 0xFFFFFFFFu).AddDeflated("after.txt", "still read");
                ZipArchive archive;
                std::string whole = "kept";
                ok = writer.Write(path) && archive.Open(path) && GAME::Test::LimitAddressSpace(256u << 20) &&
                     archive.GetFileSize("huge.txt") == 0xFFFFFFFFu &&
                     !archive.ReadEntry("huge.txt", whole, 0xFFFFFFFFu) && whole.empty() &&
                     archive.ReadEntry("after.txt", whole, 100) && whole == "still read";
            }
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(ZipArchiveTest, AFileCutShortAfterItWasOpenedGivesZero)
{
    std::string const data = ZipArchiveTestData(8000, 5);
    ZipWriter writer;
    // Both entries are stored, so their bytes lie in the file as they are and a cut can be placed
    // by counting.
    writer.AddStored("a.bin", data).AddStored("b.bin", data);
    ZipWriter::Layout layout;
    std::vector<uint8_t> bytes = writer.Build(&layout);
    std::string const path = WriteZip(bytes);
    ZipArchive archive;
    ASSERT_TRUE(archive.Open(path));
    // Cut inside the second entry's data, past its local header.
    bytes.resize(layout.localHeaders[1] + 30 + 5 + 100);
    // The file changes under the open archive, which still knows both entries from its directory.
    // Of the second one there remain the 30 fixed header bytes, the five of its name and 100 of
    // 8000 data bytes.
    ASSERT_TRUE(GAME::Test::WriteFileContents(path, bytes));
    std::vector<char> buffer(data.size());
    // The first entry lies wholly before the cut and is not affected by it.
    EXPECT_EQ(archive.ReadFile("a.bin", buffer.data(), static_cast<uint32_t>(buffer.size())), data.size());
    // The 100 bytes that are still there are not reported as a partial read.
    EXPECT_EQ(archive.ReadFile("b.bin", buffer.data(), static_cast<uint32_t>(buffer.size())), 0u);
}

TEST_F(ZipArchiveTest, HostileArchivesFailToOpenOrGiveZero)
{
    ZipWriter writer;
    writer.AddStored("a.txt", "alpha alpha").AddDeflated("b.txt", ZipArchiveTestData(3000, 6));
    ZipWriter::Layout layout;
    // Each case damages its own copy of these bytes, so the offsets taken from the layout hold for
    // all of them.
    std::vector<uint8_t> const good = writer.Build(&layout);
    size_t const end = layout.endRecord;
    size_t const first = layout.directoryHeaders[0];
    size_t const second = layout.directoryHeaders[1];
    struct Case
    {
        char const* what;
        // The functions capture the offsets by reference and are called within this test, while
        // those are still alive.
        std::function<void(std::vector<uint8_t>&)> damage;
        // False for damage to the end record or to the structure of the directory. True where the
        // directory can still be walked and the damage shows when an entry is read.
        bool opens;
        // Only the first entry is damaged: the second still reads.
        bool firstOnly = false;
    };
    std::vector<Case> const cases = {
        {"shorter than an end record", [](std::vector<uint8_t>& b) { b.resize(21); }, false},
        {"no end record signature", [&](std::vector<uint8_t>& b) { b[end] = 'X'; }, false},
        {"the directory past the end record",
         [&](std::vector<uint8_t>& b) { ZipWriter::PutUInt32(b, end + ZipWriter::kEndDirectoryOffset, end + 1); },
         false},
        {"the directory offset far past the file",
         [&](std::vector<uint8_t>& b) { ZipWriter::PutUInt32(b, end + ZipWriter::kEndDirectoryOffset, 0xFFFFFFF0u); },
         false},
        {"the directory size running into the end record",
         [&](std::vector<uint8_t>& b) {
             // The directory runs from its first header up to the end record, so end - first is
             // its true size and one more byte overlaps the record.
             ZipWriter::PutUInt32(b, end + ZipWriter::kEndDirectorySize, static_cast<uint32_t>(end - first + 1));
         },
         false},
        {"more entries than the directory holds",
         [&](std::vector<uint8_t>& b) { ZipWriter::PutUInt16(b, end + ZipWriter::kEndCount, 0xFFFF); }, false},
        {"a name running past the directory",
         [&](std::vector<uint8_t>& b) { ZipWriter::PutUInt16(b, second + ZipWriter::kDirectoryNameLength, 0xFFFF); },
         false},
        {"a directory header without its signature", [&](std::vector<uint8_t>& b) { b[second] = 'X'; }, false},
        {"a local header past the end",
         [&](std::vector<uint8_t>& b) {
             // Ten bytes are left from there to the end of the file, fewer than the 30 of a local
             // header.
             ZipWriter::PutUInt32(b, first + ZipWriter::kDirectoryLocalOffset, static_cast<uint32_t>(b.size() - 10));
         },
         true, true},
        {"a local header offset far past the file",
         [&](std::vector<uint8_t>& b) {
             // In 32-bit arithmetic adding the header's 30 bytes to this offset would wrap to 29
             // and seem to lie inside the file.
             ZipWriter::PutUInt32(b, first + ZipWriter::kDirectoryLocalOffset, 0xFFFFFFFFu);
         },
         true, true},
        {"a local header without its signature", [&](std::vector<uint8_t>& b) { b[layout.localHeaders[0]] = 'X'; },
         true, true},
        {"a local extra field running past the file",
         [&](std::vector<uint8_t>& b) {
             // An extra field of 65535 bytes puts the start of the data behind the end of this
             // small archive.
             ZipWriter::PutUInt16(b, layout.localHeaders[0] + ZipWriter::kLocalExtraLength, 0xFFFF);
         },
         true, true},
        {"a compressed size larger than the file",
         [&](std::vector<uint8_t>& b) {
             // Both entries get the oversized value, which covers the stored and the deflated
             // path.
             ZipWriter::PutUInt32(b, first + ZipWriter::kDirectoryCompressedSize, 0x7FFFFFFF);
             ZipWriter::PutUInt32(b, second + ZipWriter::kDirectoryCompressedSize, 0x7FFFFFFF);
         },
         true},
        {"an unknown method",
         [&](std::vector<uint8_t>& b) {
             // Neither 14 nor 99 is one of the two methods read here, 0 and 8.
             ZipWriter::PutUInt16(b, first + ZipWriter::kDirectoryMethod, 14);
             ZipWriter::PutUInt16(b, second + ZipWriter::kDirectoryMethod, 99);
         },
         true},
    };
    // More than either entry needs, so a 0 is never due to a short buffer.
    std::vector<char> buffer(4096);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        ZipArchive archive;
        // The file is rewritten for every case. A mismatch ends the test, because the reads below
        // would then say nothing about the case.
        ASSERT_EQ(archive.Open(WriteZip(bytes, "hostile.zip")), c.opens);
        for (std::string name : {"a.txt", "b.txt"}) {
            if (name == "b.txt" && c.firstOnly) {
                EXPECT_EQ(archive.ReadFile(name, buffer.data(), static_cast<uint32_t>(buffer.size())), 3000u);
                continue;
            }
            // This holds for archives that did not open as well: reading from them gives 0 like a
            // damaged entry.
            EXPECT_EQ(archive.ReadFile(name, buffer.data(), static_cast<uint32_t>(buffer.size())), 0u) << name;
            std::string whole;
            EXPECT_FALSE(archive.ReadEntry(name, whole, 0xFFFFFFFFu)) << name;
        }
    }
}

TEST_F(ZipArchiveTest, OpeningForWritingNeedsAWritableFile)
{
    std::string const path = WriteZip(ZipWriter().AddStored("a.txt", "a").Build());
    // The test depends on the system enforcing these permission bits, which it does not do for a
    // superuser.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    ZipArchive archive;
    EXPECT_TRUE(archive.Open(path));
    // Passing false asks for a file that can also be written. The failed attempt gives up the
    // archive opened just before, as the next check shows.
    EXPECT_FALSE(archive.Open(path, false));
    EXPECT_FALSE(archive.IsOpen());
    // The add option keeps the read permission; replacing the bits would leave the file writable
    // but unreadable.
    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    EXPECT_TRUE(archive.Open(path, false));
    EXPECT_TRUE(archive.Contains("A.TXT"));
}

TEST_F(ZipArchiveTest, AMissingFileOrAFolderDoesNotOpen)
{
    ZipArchive archive;
    EXPECT_FALSE(archive.Open(m_dir.File("missing.zip")));
    // Some systems let a folder be opened for reading and fail at the first read, so this can take
    // a different path from a missing file.
    EXPECT_FALSE(archive.Open(m_dir.Path().string()));
}

} // namespace
} // namespace GAME
