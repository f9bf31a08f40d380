/*
 * Builds archives in a temporary folder, opens them by path, and checks name lookup, byte-range
 * reads and how many parts were decoded. A PartCache handed in by the test carries a decoded part
 * from one read to the next, so the expected decode counts depend on the order of the reads.
 * Damage comes in two groups: changes to the tables or the length that must fail the open, and
 * changes that pass the open and fail the read of the affected part with a logged message. Both
 * groups patch a fresh copy of one good image, using the record positions the writer reports in
 * its Layout.
 */
#include "resources/Archive.h"

#include "tests/support/ArchiveWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace GAME {
namespace {

using GAME::Test::ArchiveWriter;
using GAME::Test::MakeCompressibleData;
using GAME::Test::MakeSampleArchive;
using GAME::Test::RecordingEngine;
using GAME::Test::TempDir;
using GAME::Test::WriteFileContents;

// Offsets below are written as multiples of this, so the part index can be read off them: 2 *
// kPart + 10 is byte 10 of part 2.
constexpr uint32_t kPart = ArchiveWriter::kPartSize;

// Gives an empty vector both for an unknown name and for a refused read, so callers recognise
// failure by size() == 0. Ask for at least one byte, since a count of 0 would look like a failure.
std::vector<uint8_t> ReadEntry(Archive& archive, char const* name, uint32_t offset, uint32_t count,
                               Archive::PartCache* cache = nullptr)
{
    std::vector<uint8_t> bytes(count);
    // A missing name gives -1; the test below checks it first, so a negative index does not reach
    // ReadFileData.
    int const index = archive.FindFile(name);
    if (index < 0 || !archive.ReadFileData(index, bytes.data(), offset, count, cache))
        bytes.clear();
    return bytes;
}

// Expected values are worked out by hand in uint32_t, so overflow wraps modulo 2^32. For "a.tex"
// the short form is (120 * 256 + 97) * 256 + 5 = 7889157.
TEST(Archive, HashesNamesAsTheArchiveBuilderDid)
{
    // Short names: last byte, first byte, length.
    EXPECT_EQ(Archive::HashName("a.tex", 5), ((uint32_t('x') * 256 + 'a') * 256) + 5);
    // Long names take six bytes in a fixed order; bytes count as signed.
    char const name[] = "ab\xE9"
                        "defghij"; // 10 bytes
    // With n = 10 the sampled indexes are 4, 5, 9, 8, 5 and 0. The 0xE9 byte at index 2 is not
    // among them, so the sign of a byte only matters for the next name.
    uint32_t h = 'e';              // s[n-6]
    h = h * 16 + 'f';              // s[n-5]
    h = h * 16 + 'j';              // s[n-1]
    h = h * 16 + 'i';              // s[n - n/8 - 1] = s[8]
    h = h * 16 + 'f';              // s[n/2] = s[5]
    h = h * 16 + 'a';              // s[0]
    h = h * 16 + 10;
    EXPECT_EQ(Archive::HashName(name, 10), h);
    // The literal is split because a hex escape takes in every hex digit after it: joined up, b,
    // c, d, e and f would become part of the escape.
    char const signedName[] = "\xE9"
                              "bcdefgh"; // 8 bytes, s[0] is -23
    uint32_t s = 'c';
    s = s * 16 + 'd';
    s = s * 16 + 'h';
    s = s * 16 + 'g'; // s[8 - 1 - 1] = s[6]
    s = s * 16 + 'e'; // s[4]
    // As a signed byte 0xE9 is 233 - 256 = -23, and adding uint32_t(-23) wraps to a subtraction of
    // 23. An unsigned byte would make the sum 256 larger here and the final hash 4096 larger.
    s = s * 16 + uint32_t(-23);
    s = s * 16 + 8;
    EXPECT_EQ(Archive::HashName(signedName, 8), s);
}

TEST(Archive, FindsEveryNameOfALargeArchiveAndTheLaterOfTwoEqualNames)
{
    TempDir dir;
    ArchiveWriter writer;
    // Entries get their index in the order they are added, which the lookups below rely on. The
    // content byte repeats after 256 entries, which does no harm as only indexes are compared.
    for (int i = 0; i < 3000; ++i)
        writer.AddRaw("levels/region" + std::to_string(i) + "/sector.dat", {uint8_t(i)});
    // This becomes entry 3000 under the name of entry 7, so a lookup of region7 must give 3000 and
    // not stop at 7.
    writer.AddRaw("levels/region7/sector.dat", {0xEE});
    ASSERT_TRUE(writer.Write(dir.File("big.arc")));
    Archive archive;
    ASSERT_TRUE(archive.OpenRead(dir.File("big.arc").c_str()));
    for (int i = 0; i < 3000; ++i) {
        std::string const name = "levels/region" + std::to_string(i) + "/sector.dat";
        // An assertion that ends the test, so that a broken lookup reports one name and not
        // thousands.
        ASSERT_EQ(archive.FindFile(name.c_str()), i == 7 ? 3000 : i) << name;
    }
    // Lookup ignores case, treats a backslash as a slash and drops a leading "./" or "/".
    EXPECT_EQ(archive.FindFile("./Levels\\Region7\\SECTOR.dat"), 3000);
    EXPECT_EQ(archive.FindFile("/levels/region7/sector.dat"), 3000);
    // The leading folders of a stored name are not an entry themselves.
    EXPECT_EQ(archive.FindFile("levels/region7"), -1);
    EXPECT_EQ(archive.FindFile(""), -1);
    // Nothing is left of this name once the prefix is dropped, so it counts as empty.
    EXPECT_EQ(archive.FindFile("./"), -1);
    EXPECT_EQ(archive.FindFile(nullptr), -1);
}

TEST(Archive, EmptyFileIsAnArchiveWithoutEntries)
{
    TempDir dir;
    // Zero bytes is the one length below a full header that these tests accept; a file of one byte
    // is refused, see the first row of kDamages.
    WriteFileContents(dir.File("empty.arc"), "");
    Archive archive;
    ASSERT_TRUE(archive.OpenRead(dir.File("empty.arc").c_str()));
    EXPECT_EQ(archive.GetNumFiles(), 0);
    EXPECT_EQ(archive.FindFile("a.tex"), -1);
}

TEST(Archive, ReadsSpanningPartsDecodeEachPartOnce)
{
    TempDir dir;
    // Gives three full parts and a fourth of 77 bytes, matching the four part kinds listed below.
    std::vector<uint8_t> const data = MakeCompressibleData(3 * kPart + 77, 9);
    ArchiveWriter writer;
    ASSERT_TRUE(writer.AddParted(
        "music/theme.ogg", data,
        {ArchiveWriter::PART_LZ4, ArchiveWriter::PART_LZ4, ArchiveWriter::PART_RAW, ArchiveWriter::PART_RAW}));
    ASSERT_TRUE(writer.Write(dir.File("music.arc")));
    Archive archive;
    ASSERT_TRUE(archive.OpenRead(dir.File("music.arc").c_str()));
    Archive::PartCache cache;

    // Parts 0 and 1 in one read: two decodes, the bytes of both in order.
    uint32_t const start = kPart - 100;
    // The range starts 100 bytes before the end of part 0, so it takes 100 bytes from there and
    // 200 from part 1.
    std::vector<uint8_t> bytes = ReadEntry(archive, "music/theme.ogg", start, 300, &cache);
    EXPECT_EQ(bytes, std::vector<uint8_t>(data.begin() + start, data.begin() + start + 300));
    // The counter is a running total for the archive. Seeing 2 again after the later reads shows
    // that they decoded nothing more.
    EXPECT_EQ(archive.GetNumPartsDecoded(), 2u);
    // Part 1 again: cached.
    bytes = ReadEntry(archive, "music/theme.ogg", kPart + 500, 1000, &cache);
    EXPECT_EQ(bytes, std::vector<uint8_t>(data.begin() + kPart + 500, data.begin() + kPart + 1500));
    EXPECT_EQ(archive.GetNumPartsDecoded(), 2u);
    // Parts 2 and 3 are raw: copied, not decoded.
    bytes = ReadEntry(archive, "music/theme.ogg", 2 * kPart, kPart + 77, &cache);
    EXPECT_EQ(bytes, std::vector<uint8_t>(data.begin() + 2 * kPart, data.end()));
    EXPECT_EQ(archive.GetNumPartsDecoded(), 2u);
    // A range past the end is refused.
    std::vector<uint8_t> buffer(2);
    // Starts at the last byte and asks for two. The whole read is refused, not shortened to the
    // one byte that exists.
    EXPECT_FALSE(archive.ReadFileData(0, buffer.data(), uint32_t(data.size()) - 1, 2, &cache));
    // The archive holds a single entry, so index 1 is the first one out of range.
    EXPECT_FALSE(archive.ReadFileData(1, buffer.data(), 0, 1, &cache));
}

TEST(Archive, CloseKeepingTablesStillFindsAndReopens)
{
    TempDir dir;
    MakeSampleArchive().Write(dir.File("sample.arc"));
    Archive archive;
    ASSERT_TRUE(archive.OpenRead(dir.File("sample.arc").c_str()));
    // Keeping the tables lets names be found with the file closed, and Reopen works without being
    // given the path again.
    archive.Close(true);
    EXPECT_FALSE(archive.IsOpen());
    EXPECT_GE(archive.FindFile("textures/a.tex"), 0);
    ASSERT_TRUE(archive.Reopen());
    EXPECT_EQ(ReadEntry(archive, "twice.txt", 0, 3), (std::vector<uint8_t>{'n', 'e', 'w'}));

    // Dropping the tables empties the lookup and also leaves Reopen with nothing to go back to.
    archive.Close(false);
    EXPECT_EQ(archive.FindFile("textures/a.tex"), -1);
    EXPECT_FALSE(archive.Reopen());
}

// Hostile archives: each damage of a sound archive must fail the open.
struct Damage
{
    // Printed with a failed check, as the rows all run through the same lines and could not be
    // told apart otherwise.
    char const* what;
    // Patches or shortens the image in place. A plain function pointer only takes lambdas without
    // captures, so whatever a row needs must come from the layout or from constants.
    void (*apply)(std::vector<uint8_t>& bytes, ArchiveWriter::Layout const& layout);
};

// Fixed numbers are byte offsets of 32-bit fields, in the header or from the start of an entry or
// part record; a change of the format must be carried over here. Values near 2^32 test for wrapped
// sums: a first part of 0xFFFFFFFF plus a count of 3 is 2 in 32 bits, which would pass a plain
// comparison with the table size. Rows using kPart + 1 or l.size sit right at a limit, to catch a
// check that is off by one.
Damage const kDamages[] = {
    {"one byte", [](auto& b, auto&) { b.resize(1); }},
    {"header cut short", [](auto& b, auto&) { b.resize(ArchiveWriter::kHeaderSize - 1); }},
    {"magic ARC1", [](auto& b, auto&) { b[3] = 1; }},
    {"magic XRC", [](auto& b, auto&) { b[0] = 'X'; }},
    {"version 2", [](auto& b, auto&) { ArchiveWriter::PutUInt32(b, 4, 2); }},
    {"table offset past the end", [](auto& b, auto& l) { ArchiveWriter::PutUInt32(b, 24, l.size + 1); }},
    {"table offset at the end", [](auto& b, auto& l) { ArchiveWriter::PutUInt32(b, 24, l.size); }},
    {"table offset wraps", [](auto& b, auto&) { ArchiveWriter::PutUInt32(b, 24, 0xFFFFFFF0u); }},
    {"entry count too large", [](auto& b, auto&) { ArchiveWriter::PutUInt32(b, 8, 0x7FFFFFFFu); }},
    {"part count too large", [](auto& b, auto&) { ArchiveWriter::PutUInt32(b, 12, 0xFFFFFFFFu); }},
    {"string table too large", [](auto& b, auto&) { ArchiveWriter::PutUInt32(b, 20, 0xFFFFFFFFu); }},
    {"tables cut short", [](auto& b, auto&) { b.resize(b.size() - 1); }},
    {"name offset past the string table",
     [](auto& b, auto& l) { ArchiveWriter::PutUInt32(b, l.EntryRecord(0) + 40, 4096); }},
    {"name length past the string table",
     [](auto& b, auto& l) { ArchiveWriter::PutUInt32(b, l.EntryRecord(0) + 36, 0xFFFFFFFFu); }},
    {"part range past the part table", [](auto& b, auto& l) { ArchiveWriter::PutUInt32(b, l.EntryRecord(1) + 32, 1); }},
    {"part index wraps", [](auto& b, auto& l) { ArchiveWriter::PutUInt32(b, l.EntryRecord(1) + 32, 0xFFFFFFFFu); }},
    {"fewer parts than the size needs",
     [](auto& b, auto& l) { ArchiveWriter::PutUInt32(b, l.EntryRecord(1) + 28, 2); }},
    {"unpacked part larger than 0x40000",
     [](auto& b, auto& l) { ArchiveWriter::PutUInt32(b, l.PartRecord(1) + 8, kPart + 1); }},
    {"stored part larger than 0x40000",
     [](auto& b, auto& l) { ArchiveWriter::PutUInt32(b, l.PartRecord(0) + 4, kPart + 1); }},
    {"part past the end of the file",
     [](auto& b, auto& l) { ArchiveWriter::PutUInt32(b, l.PartRecord(2), l.size - 4); }},
    {"raw data past the end of the file",
     [](auto& b, auto& l) { ArchiveWriter::PutUInt32(b, l.EntryRecord(0) + 4, l.size - 10); }},
    {"raw size past the end of the file",
     [](auto& b, auto& l) { ArchiveWriter::PutUInt32(b, l.EntryRecord(0) + 12, 0xFFFFFFF0u); }},
};

TEST(Archive, HostileArchivesFailToOpen)
{
    TempDir dir;
    ArchiveWriter::Layout layout;
    std::vector<uint8_t> const good = MakeSampleArchive().Build(&layout);
    for (Damage const& damage : kDamages) {
        // A fresh copy for each row, so that damages do not add up and a failure belongs to one
        // row.
        std::vector<uint8_t> bytes = good;
        damage.apply(bytes, layout);
        // A patch that happens to write the value already there would test nothing, so it is
        // reported as a mistake in the row.
        ASSERT_NE(bytes, good) << damage.what;
        WriteFileContents(dir.File("bad.arc"), bytes);
        Archive archive;
        EXPECT_FALSE(archive.OpenRead(dir.File("bad.arc").c_str())) << damage.what;
        // A failed open must not leave tables behind that were loaded before the damage was
        // noticed.
        EXPECT_EQ(archive.FindFile("textures/a.tex"), -1) << damage.what;
    }
    // The control: the same image without damage opens, so the failures above come from the damage
    // and not from the image.
    WriteFileContents(dir.File("good.arc"), good);
    Archive archive;
    EXPECT_TRUE(archive.OpenRead(dir.File("good.arc").c_str()));
    EXPECT_FALSE(archive.OpenRead(dir.File("missing.arc").c_str()));
    // Some systems let a folder be opened for reading; it must not then pass for an archive, not
    // even an empty one.
    EXPECT_FALSE(archive.OpenRead(dir.Path().c_str()));
    EXPECT_FALSE(archive.OpenRead(""));
    EXPECT_FALSE(archive.OpenRead(nullptr));
}

// Damage that only shows when a part is read: the read fails and says so.
TEST(Archive, DamagedPartsFailTheReadWithAMessage)
{
    struct Case
    {
        char const* what;
        void (*apply)(std::vector<uint8_t>& bytes, ArchiveWriter::Layout const& layout);
    };
    // These values keep the tables consistent, so the open has no reason to refuse them: sizes of
    // 100 and 1000 are within the part limit, and they only prove wrong when the part is unpacked.
    Case const cases[] = {
        {"corrupt LZ4",
         [](auto& b, auto& l) {
             // At the start of an LZ4 block, 0xFF announces a long literal run and each further
             // 0xFF adds 255 to it, so 64 of them claim at least 15 + 63 * 255 = 16080 bytes.
             for (uint32_t i = 0; i < 64; ++i)
                 b[l.partPositions[2] + i] = 0xFF;
         }},
        {"LZ4 part shorter than recorded",
         [](auto& b, auto& l) { ArchiveWriter::PutUInt32(b, l.PartRecord(1) + 4, 100); }},
        {"part smaller than its place in the file",
         [](auto& b, auto& l) { ArchiveWriter::PutUInt32(b, l.PartRecord(1) + 8, 1000); }},
    };
    TempDir dir;
    ArchiveWriter::Layout layout;
    std::vector<uint8_t> const good = MakeSampleArchive().Build(&layout);
    for (Case const& damage : cases) {
        // One engine per row, so a message logged for an earlier row cannot satisfy this row's
        // check.
        RecordingEngine engine;
        std::vector<uint8_t> bytes = good;
        damage.apply(bytes, layout);
        WriteFileContents(dir.File("sounds.arc"), bytes);
        Archive archive;
        ASSERT_TRUE(archive.OpenRead(dir.File("sounds.arc").c_str())) << damage.what;
        // Offset kPart is the first byte of part 1, so this read needs that part and no other.
        EXPECT_EQ(ReadEntry(archive, "sounds/long.wav", kPart, 10).size(), 0u) << damage.what;
        EXPECT_TRUE(engine.Logged("Error reading file 'sounds/long.wav' from archive file '" + dir.File("sounds.arc") +
                                  "', archive file is corrupt and must be re-built."))
            << damage.what;
        // The undamaged raw part still reads.
        EXPECT_EQ(ReadEntry(archive, "sounds/long.wav", 0, 10).size(), 10u) << damage.what;
    }
}

TEST(Archive, ArchiveCutShortAfterOpeningFailsTheRead)
{
    RecordingEngine engine;
    TempDir dir;
    ArchiveWriter::Layout layout;
    ASSERT_TRUE(MakeSampleArchive().Write(dir.File("sample.arc"), &layout));
    Archive archive;
    ASSERT_TRUE(archive.OpenRead(dir.File("sample.arc").c_str()));
    // Cuts the file behind the open archive. The tables are already loaded, so both names are
    // still found and the failure has to come from reading the data.
    std::filesystem::resize_file(dir.File("sample.arc"), ArchiveWriter::kHeaderSize + 10);
    EXPECT_EQ(ReadEntry(archive, "textures/a.tex", 0, 100).size(), 0u);
    EXPECT_EQ(ReadEntry(archive, "sounds/long.wav", 2 * kPart, 10).size(), 0u);
    // One message for each of the two failed reads.
    EXPECT_EQ(engine.CountLogged("archive file is corrupt"), 2u);
}

// Whole parts are unpacked straight into the caller's buffer and leave the
// cached part alone; a mapped archive reads the same bytes as one read
// through its handle, and both fail cleanly once the file is cut short.
TEST(Archive, MappedAndHandleReadsAgreeAndWholePartsBypassTheCache)
{
    TempDir dir;
    ArchiveWriter::Layout layout;
    // Sizes and seeds must match those MakeSampleArchive uses, because the bytes read are compared
    // with these. Part 0 is the random data, part 1 the first kPart bytes of the text and part 2
    // its last 1000.
    std::vector<uint8_t> sound = GAME::Test::MakeRandomData(kPart, 2);
    std::vector<uint8_t> const text = MakeCompressibleData(kPart + 1000, 3);
    sound.insert(sound.end(), text.begin(), text.end());
    std::vector<uint8_t> const texture = MakeCompressibleData(5000, 1);
    for (bool const mapped : {false, true}) {
        SCOPED_TRACE(mapped ? "mapped" : "through the handle");
        RecordingEngine engine;
        // Written anew in each round, since the round before ends by cutting the file short.
        ASSERT_TRUE(MakeSampleArchive().Write(dir.File("sample.arc"), &layout));
        Archive archive;
        // Chosen before the open, so the archive is opened in the mode under test.
        archive.SetReadsMapped(mapped);
        ASSERT_TRUE(archive.OpenRead(dir.File("sample.arc").c_str()));
        Archive::PartCache cache;

        // Part 2 in part: decoded once into the cache.
        std::vector<uint8_t> bytes = ReadEntry(archive, "sounds/long.wav", 2 * kPart + 10, 20, &cache);
        EXPECT_EQ(bytes, std::vector<uint8_t>(sound.begin() + 2 * kPart + 10, sound.begin() + 2 * kPart + 30));
        EXPECT_EQ(archive.GetNumPartsDecoded(), 1u);
        // The whole entry: part 1 is decoded into place, part 2 comes from
        // the cache, which still holds it afterwards.
        EXPECT_EQ(ReadEntry(archive, "sounds/long.wav", 0, uint32_t(sound.size()), &cache), sound);
        // One decode from the earlier read of part 2 and one now for part 1; part 0 is stored raw
        // and adds none.
        EXPECT_EQ(archive.GetNumPartsDecoded(), 2u);
        EXPECT_EQ(ReadEntry(archive, "sounds/long.wav", 2 * kPart, 5, &cache).size(), 5u);
        // Still 2: had part 1 replaced part 2 in the cache, the read just above would have made it
        // 3.
        EXPECT_EQ(archive.GetNumPartsDecoded(), 2u);
        // 100 + 4900 is exactly the entry's 5000 bytes; a range that ends at the end is allowed.
        EXPECT_EQ(ReadEntry(archive, "textures/a.tex", 100, 4900),
                  std::vector<uint8_t>(texture.begin() + 100, texture.end()));

        std::filesystem::resize_file(dir.File("sample.arc"), ArchiveWriter::kHeaderSize + 10);
        // No cache is passed, so a part decoded earlier cannot hide that the data is gone.
        EXPECT_EQ(ReadEntry(archive, "sounds/long.wav", 0, uint32_t(sound.size())).size(), 0u);
        EXPECT_EQ(ReadEntry(archive, "textures/a.tex", 0, 100).size(), 0u);
        // The engine is created inside the loop, so the count is 2 in each round and not 4 in the
        // second.
        EXPECT_EQ(engine.CountLogged("archive file is corrupt"), 2u);
    }
}

} // namespace
} // namespace GAME
