/*
 * Builds small record databases in memory, loads one or more of them into a DatabaseArchive and
 * compares the fetched records, strings, checksums and buffer sizes with worked-out values. The
 * first file loaded sets the compression and the base string table; later files are merged over
 * it, with their string ids translated. Damage tests take a good file and its Layout, which gives
 * the section offsets, overwrite single words and expect a refusal that leaves the archive as it
 * was. Corruption inside a record's data shows up later, when that record is fetched or read.
 */
#include "resources/DatabaseArchive.h"

#include "tests/resources/RecordTestHelpers.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/CaseName.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace GAME {
namespace {

using Test::ArzWriter;
using Layout = ArzWriter::Layout;
using Bytes = std::vector<uint8_t>;

// Overwrites four bytes in place in host byte order. The caller keeps offset + 4 within the
// buffer. Copying with memcpy allows unaligned offsets, which record entries need because a class
// name of odd length sits in the middle of them.
void Put32(Bytes& bytes, size_t offset, uint32_t value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof(value));
}

uint32_t Get32(Bytes const& bytes, size_t offset)
{
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

// A non-null layout receives the section offsets and sizes of the built file, which the damage and
// checksum tests use to find the words they read or patch.
Bytes MainFile(bool compressed, Layout* layout = nullptr)
{
    return GAME::Test::MakeSampleMainDatabase(compressed, layout);
}

Bytes ModFile(bool compressed, Layout* layout = nullptr)
{
    return GAME::Test::MakeSampleModDatabase(compressed, layout);
}

// The parameter is the compression flag: true builds LZ4 files, false stored ones. Both files of a
// run share it, since an archive refuses a file of the other kind.
class DatabaseArchiveMerge : public ::testing::TestWithParam<bool>
{};

TEST_P(DatabaseArchiveMerge, LaterFileOverridesRecordsAndItsIdsResolveThroughTheMergedTable)
{
    bool const compressed = GetParam();
    DatabaseArchive archive;
    ASSERT_TRUE(GAME::Test::LoadAll(archive, {MainFile(compressed), ModFile(compressed)}));
    EXPECT_EQ(archive.IsCompressed(), compressed);
    // Two records from the main file and two from the mod, with the wolf in both: 2 + 2 - 1 = 3.
    EXPECT_EQ(archive.GetNumRecords(), 3u);

    // The mod's own ids for these texts differ from the merged ones, so an
    // untranslated record would read other strings.
    DatabaseArchive modAlone;
    Bytes const mod = ModFile(compressed);
    ASSERT_TRUE(modAlone.Load(mod.data(), static_cast<uint32_t>(mod.size())));
    for (char const* text : {"meshes/dire_wolf.msh", "howl.wav", "mesh", "sounds", "health"})
        EXPECT_NE(modAlone.GetStringTable().IndexOf(std::string(text)),
                  archive.GetStringTable().IndexOf(std::string(text)))
            << text;

    auto wolf = GAME::Test::FetchRecord(archive, "records/creature/wolf.dbr");
    ASSERT_NE(wolf, nullptr);
    EXPECT_EQ(wolf->GetInt("health", -1), 250);
    EXPECT_STREQ(wolf->GetValue("mesh", "none"), "meshes/dire_wolf.msh");
    mem::vector<std::string> sounds;
    wolf->GetArrayValue(std::string("sounds"), sounds);
    EXPECT_EQ(sounds, (mem::vector<std::string>{"howl.wav"}));
    EXPECT_EQ(wolf->GetInt(std::string("packsize"), -1), 5);
    // The main file's wolf fields are not merged in. A field the mod's wolf lacks gives the
    // caller's default, here -1, and an element count of 0.
    EXPECT_EQ(wolf->GetFloat("speed", -1.0f), -1.0f) << "the whole record is replaced";
    EXPECT_EQ(wolf->GetNumElementsForField("hostile"), 0u);

    auto sword = GAME::Test::FetchRecord(archive, "records/item/sword.dbr");
    ASSERT_NE(sword, nullptr);
    EXPECT_EQ(sword->GetInt("damage", -1), 7);
    EXPECT_STREQ(sword->GetValue("mesh", "none"), "meshes/sword.msh");

    auto totem = GAME::Test::FetchRecord(archive, "records/mod/totem.dbr");
    ASSERT_NE(totem, nullptr);
    // This mod record names a different mesh from the mod's wolf, so it checks the id translation
    // on a second string.
    EXPECT_STREQ(totem->GetValue("mesh", "none"), "meshes/wolf.msh");
    EXPECT_FALSE(totem->GetBool("hostile", true));

    // Fetching a main record after a mod record reuses nothing stale.
    sword = GAME::Test::FetchRecord(archive, "records/item/sword.dbr");
    EXPECT_STREQ(sword->GetValue("mesh", "none"), "meshes/sword.msh");
}

INSTANTIATE_TEST_SUITE_P(Compression, DatabaseArchiveMerge, ::testing::Values(true, false),
                         [](auto const& info) { return info.param ? "Lz4" : "Stored"; });

TEST(DatabaseArchive, IdOutsideItsFilesTableReadsAsEmptyNotAsAnotherFilesString)
{
    for (bool compressed : {true, false}) {
        // The first later file's record names one string past its own table,
        // which is where the next file's segment of the remap begins.
        ArzWriter probe(compressed);
        // The probe is the same record without the bad field, built only to count its strings. If
        // it had 4, with ids 0 to 3, the field name "value" would add id 4 in the real file, and
        // ownStrings + 1 = 5 would be the first id past the end.
        probe.AddRecord("odd").Int("n", {1});
        Layout layout;
        Bytes const probeBytes = probe.Build(&layout);
        uint32_t const ownStrings = Get32(probeBytes, layout.stringOffset);
        ArzWriter first(compressed);
        first.AddRecord("odd").Int("n", {1}).Raw(GAME::Test::ArzRecord::kString, "value", {ownStrings + 1});
        ArzWriter second(compressed);
        second.AddStrings({"leak"});
        second.AddRecord("other").Int("n", {2});

        DatabaseArchive archive;
        // Order matters: the sample main file goes first so that both writers' files count as
        // later ones and have their ids translated.
        ASSERT_TRUE(GAME::Test::LoadAll(
            archive, {GAME::Test::MakeSampleMainDatabase(compressed), first.Build(), second.Build()}));
        auto odd = GAME::Test::FetchRecord(archive, "odd");
        ASSERT_NE(odd, nullptr);
        EXPECT_EQ(odd->GetInt("n", -1), 1);
        // The result is "" and not the default "d": the field is still there, but its string id
        // resolves to the empty string.
        EXPECT_STREQ(odd->GetValue("value", "d"), "") << (compressed ? "lz4" : "stored");
    }
}

// The archive starts as LZ4 and is offered a stored file. Refusal has to happen before anything is
// merged, so the record count stays 2, a string found only in the mod is not added, and the wolf
// keeps the main file's health of 100 instead of the mod's 250.
TEST(DatabaseArchive, ArchiveOfOtherCompressionIsRefusedWhole)
{
    GAME::Test::RecordingEngine engine;
    DatabaseArchive archive;
    ASSERT_TRUE(GAME::Test::LoadAll(archive, {MainFile(true)}));
    Bytes const mod = ModFile(false);
    EXPECT_FALSE(archive.Load(mod.data(), static_cast<uint32_t>(mod.size())));
    EXPECT_TRUE(engine.Logged("compression"));
    EXPECT_EQ(archive.GetNumRecords(), 2u);
    EXPECT_EQ(archive.GetStringTable().IndexOf(std::string("mods/readme")), -1);
    EXPECT_EQ(GAME::Test::FetchRecord(archive, "records/creature/wolf.dbr")->GetInt("health", -1), 100);
}

TEST(DatabaseArchive, RefusedFirstFileLeavesTheArchiveEmpty)
{
    GAME::Test::RecordingEngine engine;
    DatabaseArchive archive;
    Bytes old = MainFile(true);
    // Sets the low 16 bits of the first word to 1 and keeps the upper 16, so only the version half
    // changes.
    Put32(old, 0, (Get32(old, 0) & ~0xffffu) | 1);
    EXPECT_FALSE(archive.Load(old.data(), static_cast<uint32_t>(old.size())));
    // The next file counts as the first, so its compression decides.
    ASSERT_TRUE(GAME::Test::LoadAll(archive, {MainFile(false)}));
    EXPECT_FALSE(archive.IsCompressed());
    EXPECT_EQ(GAME::Test::FetchRecord(archive, "records/item/sword.dbr")->GetInt("damage", -1), 7);
}

TEST(DatabaseArchive, FetchOutputsForEmptyAndMissingNames)
{
    DatabaseArchive archive;
    ASSERT_TRUE(GAME::Test::LoadAll(archive, {MainFile(true)}));
    int marker = 0;
    // Starting from a real pointer and 99 makes the two failures distinguishable: an empty name
    // leaves both values, while an unknown name resets them to null and 0.
    void const* data = &marker;
    uint32_t size = 99;
    EXPECT_FALSE(archive.GetRecordData("", data, size));
    EXPECT_EQ(data, &marker) << "an empty name leaves the outputs alone";
    EXPECT_EQ(size, 99u);
    EXPECT_FALSE(archive.GetRecordData("records/none.dbr", data, size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    // "mesh" is in the string table as a field name, so finding the string is not enough; it must
    // also be the name of a record.
    EXPECT_FALSE(archive.GetRecordData("mesh", data, size)) << "a string that names no record";
    EXPECT_EQ(archive.GetString(-1), nullptr);
    // Valid ids run from 0 to GetNumStrings() - 1, so the count itself is the first id out of
    // range.
    EXPECT_EQ(archive.GetString(archive.GetStringTable().GetNumStrings()), nullptr);
    EXPECT_GE(archive.GetStringTable().IndexOf(std::string()), 0) << "the empty string is always present";
}

TEST(DatabaseArchive, DecompressionBufferGrowsWithHeadroomOnly)
{
    ArzWriter writer(true);
    // Field header of 8 bytes plus 4 per value.
    writer.AddRecord("small").Int("v", std::vector<int32_t>((5000 - 8) / 4, 3));
    // (12000 - 8) / 4 = 2998 values, and 8 + 2998 * 4 gives back exactly 12000 bytes. The small
    // record works out the same way, with 1248 values for 5000 bytes.
    writer.AddRecord("large").Int("v", std::vector<int32_t>((12000 - 8) / 4, 4));
    DatabaseArchive archive;
    ASSERT_TRUE(GAME::Test::LoadAll(archive, {writer.Build()}));
    // Loading alone already leaves the buffer at this capacity, before the first fetch.
    EXPECT_EQ(archive.GetDecompressionBufferCapacity(), 10240u);

    void const* data = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(archive.GetRecordData("small", data, size));
    EXPECT_EQ(size, 5000u);
    // 5000 bytes fit into 10240, so the fetch must not reallocate.
    EXPECT_EQ(archive.GetDecompressionBufferCapacity(), 10240u);
    ASSERT_TRUE(archive.GetRecordData("large", data, size));
    EXPECT_EQ(size, 12000u);
    // 12000 bytes do not fit into 10240. The new capacity exceeds the request by 24864 bytes, so
    // somewhat larger records can follow without another reallocation.
    EXPECT_EQ(archive.GetDecompressionBufferCapacity(), 36864u);
    ASSERT_TRUE(archive.GetRecordData("small", data, size));
    EXPECT_EQ(archive.GetDecompressionBufferCapacity(), 36864u) << "never shrunk";
}

TEST(DatabaseArchive, ChecksumWordsContinueAdler32OverLaterFiles)
{
    Layout mainLayout;
    Layout modLayout;
    Bytes const main = MainFile(true, &mainLayout);
    Bytes const mod = ModFile(true, &modLayout);
    DatabaseArchive archive;
    ASSERT_TRUE(GAME::Test::LoadAll(archive, {main, mod}));

    // The first file's trailer is taken as it stands.
    size_t const trailer = main.size() - 16;
    // Start and length of the bytes behind each word, in word order: the whole file with its
    // trailer, the string table, the record data and the record table. The record data begins
    // right after the 24-byte header and runs up to the record table.
    uInt const regions[4][2] = {
        {0, static_cast<uInt>(mod.size())},
        {modLayout.stringOffset, modLayout.stringSize},
        {24, modLayout.tableOffset - 24},
        {modLayout.tableOffset, modLayout.tableSize},
    };
    for (unsigned word = 0; word < 4; ++word) {
        uLong const expected =
            adler32(Get32(main, trailer + 4 * word), mod.data() + regions[word][0], regions[word][1]);
        EXPECT_EQ(archive.GetChecksum(word), static_cast<uint32_t>(expected)) << word;
    }
    // Only words 0 to 3 exist; a higher index reads as 0.
    EXPECT_EQ(archive.GetChecksum(4), 0u);

    // Words stay zero until a file with a trailer arrives, which then sets them.
    ArzWriter bare(true, false);
    bare.AddRecord("bare").Int("v", {1});
    DatabaseArchive late;
    ASSERT_TRUE(GAME::Test::LoadAll(late, {bare.Build()}));
    EXPECT_EQ(late.GetChecksum(1), 0u);
    ASSERT_TRUE(GAME::Test::LoadAll(late, {mod}));
    // Word 1 lies at size - 16 + 4 * 1 = size - 12. It is copied and not continued, because no
    // earlier file had set it.
    EXPECT_EQ(late.GetChecksum(1), Get32(mod, mod.size() - 12));
}

// A main file damaged in one place, described for the failure message.
struct DatabaseDamage
{
    // Appears in the test output through PrintTo.
    char const* name;
    // Changes the file in place and may also shorten it, as TooShort does, so the size has to be
    // read after the call.
    std::function<void(Bytes&, Layout const&)> apply;
};

// The class name "Monster" of the first record entry is 7 bytes long.
constexpr size_t kFirstEntryWords = 4 + 4 + 7;

// The patched header words are: 0 version, 4 and 8 offset and size of the record table, 12 record
// count, 16 and 20 offset and size of the string table. The string table starts with its count,
// then the first string's length. A record entry holds the name id, the class name's length and
// characters, then data offset, stored size and unpacked size. Some values target 32-bit overflow:
// 0x40000000 strings with 4 bytes of length each need 2^32 bytes, which wraps to 0, so a check
// done in 32 bits would let them pass.
DatabaseDamage const kDatabaseDamages[] = {
    {"TooShort", [](Bytes& b, Layout const&) { b.resize(20); }},
    {"VersionOne", [](Bytes& b, Layout const&) { Put32(b, 0, (Get32(b, 0) & ~0xffffu) | 1); }},
    {"RecordTableInsideHeader", [](Bytes& b, Layout const&) { Put32(b, 4, 8); }},
    {"RecordDataPastTheEnd", [](Bytes& b, Layout const&) { Put32(b, 4, static_cast<uint32_t>(b.size() + 1)); }},
    {"RecordTablePastTheEnd", [](Bytes& b, Layout const&) { Put32(b, 8, static_cast<uint32_t>(b.size())); }},
    {"RecordTableCutMidEntry", [](Bytes& b, Layout const& l) { Put32(b, 8, l.tableSize - 3); }},
    {"RecordCountBeyondTable", [](Bytes& b, Layout const&) { Put32(b, 12, 0x10000000); }},
    {"StringTableInsideHeader", [](Bytes& b, Layout const&) { Put32(b, 16, 4); }},
    {"StringTablePastTheEnd", [](Bytes& b, Layout const&) { Put32(b, 20, static_cast<uint32_t>(b.size())); }},
    {"StringTableCut", [](Bytes& b, Layout const& l) { Put32(b, 20, l.stringSize - 2); }},
    {"StringCountBeyondTable", [](Bytes& b, Layout const& l) { Put32(b, l.stringOffset, 0x40000000); }},
    {"StringPastItsTable", [](Bytes& b, Layout const& l) { Put32(b, l.stringOffset + 4, 0x1000); }},
    {"StringOverLimit", [](Bytes& b, Layout const& l) { Put32(b, l.stringOffset + 4, 0x100001); }},
    {"RecordNameOutsideStrings", [](Bytes& b, Layout const& l) { Put32(b, l.tableOffset, 9999); }},
    {"ClassNameOverLimit", [](Bytes& b, Layout const& l) { Put32(b, l.tableOffset + 4, 0x100001); }},
    {"ClassNamePastTable", [](Bytes& b, Layout const& l) { Put32(b, l.tableOffset + 4, 0x1000); }},
    {"RecordOffsetPastRegion",
     [](Bytes& b, Layout const& l) { Put32(b, l.tableOffset + kFirstEntryWords, 0x7fffffff); }},
    {"StoredSizePastRegion",
     [](Bytes& b, Layout const& l) { Put32(b, l.tableOffset + kFirstEntryWords + 4, 0xffffffff); }},
    {"ImpossibleUnpackedSize",
     [](Bytes& b, Layout const& l) { Put32(b, l.tableOffset + kFirstEntryWords + 8, 0xffffffff); }},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(DatabaseDamage const& damage, std::ostream* out)
{
    *out << damage.name;
}

// Runs the test below once for each entry of kDatabaseDamages.
class DatabaseArchiveDamage : public ::testing::TestWithParam<DatabaseDamage>
{};

TEST_P(DatabaseArchiveDamage, DamagedFileIsRefusedWithAMessageAndChangesNothing)
{
    // Created before the load, so that it is in place when the refusal is logged.
    GAME::Test::RecordingEngine engine;
    Layout layout;
    Bytes damaged = MainFile(true, &layout);
    // The layout describes the undamaged file, so the patches land on the intended words.
    GetParam().apply(damaged, layout);

    DatabaseArchive first;
    EXPECT_FALSE(first.Load(damaged.data(), static_cast<uint32_t>(damaged.size())));
    EXPECT_TRUE(engine.Logged("DatabaseArchive::Load refused"));
    // An empty archive is the reference here: no records, no strings and zero checksums, even if
    // the damage was found after part of the file had been read.
    EXPECT_EQ(first.GetNumRecords(), 0u);
    EXPECT_EQ(first.GetStringTable().GetNumStrings(), 0);
    EXPECT_EQ(first.GetChecksum(0), 0u);

    // The same damage in a later file leaves the earlier one as it was.
    Bytes const good = ModFile(true);
    // The second half starts from the mod file, which has two records and a wolf with health 250.
    // Damage from the main file would show as another count or as health 100.
    DatabaseArchive later;
    ASSERT_TRUE(later.Load(good.data(), static_cast<uint32_t>(good.size())));
    uint32_t const checksum = later.GetChecksum(1);
    int const strings = later.GetStringTable().GetNumStrings();
    EXPECT_FALSE(later.Load(damaged.data(), static_cast<uint32_t>(damaged.size())));
    EXPECT_EQ(later.GetNumRecords(), 2u);
    EXPECT_EQ(later.GetStringTable().GetNumStrings(), strings);
    EXPECT_EQ(later.GetChecksum(1), checksum);
    EXPECT_EQ(GAME::Test::FetchRecord(later, "records/creature/wolf.dbr")->GetInt("health", -1), 250);
}

INSTANTIATE_TEST_SUITE_P(Hostile, DatabaseArchiveDamage, ::testing::ValuesIn(kDatabaseDamages),
                         GAME::Test::CaseName());

TEST(DatabaseArchive, CorruptLz4BlockFailsTheFetch)
{
    GAME::Test::RecordingEngine engine;
    Layout layout;
    Bytes file = MainFile(true, &layout);
    // The first record's block: every byte a token with the longest literal
    // run, so the decoder wants far more input than there is.
    uint32_t const stored = Get32(file, layout.tableOffset + kFirstEntryWords + 4);
    // Record data starts at offset 24, right after the header, and the first record's block comes
    // first. Only its stored bytes are overwritten, so the second block remains intact.
    std::memset(file.data() + 24, 0xff, stored);
    // The second record decodes to fewer bytes than its entry claims.
    uint32_t const secondDataOffset = layout.tableOffset + kFirstEntryWords + 20 + 8 + 6;
    // Steps over the rest of the first entry (20 bytes), then the second entry's name id and
    // length (8) and its 6-byte class name. From there the unpacked size is 8 bytes on, as in the
    // first entry; it is raised by 4.
    Put32(file, secondDataOffset + 8, Get32(file, secondDataOffset + 8) + 4);

    DatabaseArchive archive;
    // Loading still succeeds, since the entries are consistent with the file and the blocks are
    // not decoded until a fetch.
    ASSERT_TRUE(GAME::Test::LoadAll(archive, {file}));
    void const* data = &engine;
    uint32_t size = 1;
    EXPECT_FALSE(archive.GetRecordData("records/creature/wolf.dbr", data, size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(archive.GetRecordData("records/item/sword.dbr", data, size));
    // One message for each of the two failed fetches.
    EXPECT_EQ(engine.CountLogged("does not decompress"), 2u);
}

TEST(DatabaseArchive, FieldsPastTheRecordGiveAnEmptyRecordOrAFailedFetch)
{
    // A field that claims five values but carries one, then a record that ends
    // three bytes into a field header.
    std::vector<uint8_t> overlong = {0, 0, 5, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    // The first 12 bytes are one complete field: an 8-byte header with a count of 1, then the
    // value 9. The last three are less than another header. In the record above, a count of 5
    // needs 8 + 20 = 28 bytes, but only 12 are there.
    std::vector<uint8_t> ragged = {0, 0, 1, 0, 0, 0, 0, 0, 9, 0, 0, 0, 2, 0, 1};
    for (bool compressed : {true, false}) {
        // A new engine for each pass keeps the message count below from adding up over both
        // compressions.
        GAME::Test::RecordingEngine engine;
        ArzWriter main(compressed);
        main.AddRecord("overlong").Bytes(overlong);
        main.AddRecord("ragged").Bytes(ragged);
        ArzWriter mod(compressed);
        mod.AddStrings({"pad"});
        mod.AddRecord("modded").Bytes(overlong);
        DatabaseArchive archive;
        ASSERT_TRUE(GAME::Test::LoadAll(archive, {main.Build(), mod.Build()}));

        for (char const* name : {"overlong", "ragged"}) {
            auto record = GAME::Test::FetchRecord(archive, name);
            ASSERT_NE(record, nullptr) << name << " comes back as it is stored";
            // Even the complete first field of "ragged" is dropped: a record that fails to parse
            // is empty, not partly filled.
            EXPECT_EQ(record->GetNumFields(), 0u);
            EXPECT_EQ(record->GetInt("pad", -1), -1);
        }
        EXPECT_EQ(engine.CountLogged("runs past the end of its"), 2u);
        // A later file's record cannot be translated, so its fetch fails.
        EXPECT_EQ(GAME::Test::FetchRecord(archive, "modded"), nullptr);
        EXPECT_TRUE(engine.Logged("has fields past its end"));
    }
}

} // namespace
} // namespace GAME
