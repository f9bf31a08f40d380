/*
 * Exercises the sector data manager's binary format, its in-memory record lists and its file
 * handling by driving it through its public calls. Most tests build a byte stream, either by
 * saving a filled manager or by hand with a stream writer, then patch or cut it, load it into a
 * second manager and compare the lists. A stream is a format version and a block count, then one
 * block per kind holding a kind version, a record count and the records. Kinds are plain indices
 * from 0 to 13, and the block order in the stream is the kind order.
 */
#include "world/SectorDataManager.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/ObjectManager.h"
#include "platform/Dialogs.h"
#include "resources/DatabaseArchive.h"
#include "resources/FileSystem.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/SeamGuards.h"
#include "tests/support/SectorDataWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnprivilegedFiles.h"
#include "world/SectorData.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::SectorDataStreamWriter;

// Returns what Load reports and nothing more. False does not mean the manager is empty: blocks
// read before the failing one stay loaded, as the version table test checks.
bool LoadBytes(SectorDataManager& manager, std::vector<uint8_t> const& bytes)
{
    BinaryReader reader(bytes.data(), bytes.size());
    return manager.Load(reader);
}

// Element k is the number of records of kind k, so one comparison with a vector of 14 numbers
// checks every list and shows which kind differs.
std::vector<int> Counts(SectorDataManager const& manager)
{
    std::vector<int> counts;
    for (unsigned kind = 0; kind < kNumSectorDataKinds; ++kind)
        counts.push_back(manager.GetNumSectorData(kind));
    return counts;
}

class SectorDataManagerTest : public testing::Test
{
protected:
    // The order matters: Unload gives back the damage objects the manager holds through the object
    // manager, so it has to run while that one still exists. HasInstantiated guards the call for
    // tests that never made an object manager, and destroying it keeps one test's objects out of
    // the next.
    void TearDown() override
    {
        manager.Unload();
        if (ObjectManager::HasInstantiated())
            ObjectManager::Destroy();
    }

    // Declared before the manager, so it is destroyed after it and is there for the manager's
    // whole life.
    GAME::Test::RecordingEngine engine;
    SectorDataManager manager;
};

// Pins the smallest valid stream. Saving needs no earlier load, and a kind without records still
// writes its block, because a reader finds each kind by its position alone.
TEST_F(SectorDataManagerTest, AManagerThatNeverLoadedSavesFourteenEmptyBlocksThatLoadBack)
{
    EXPECT_EQ(manager.GetSectorData(0, UniqueId{1, 2, 3, 4}), nullptr) << "no lists before a load";
    std::vector<uint8_t> const bytes = GAME::Test::SaveSectorData(manager);
    // Two 32-bit words of stream header, then a version and a count for each of the 14 kinds: 8 +
    // 14 * 8 = 120 bytes.
    ASSERT_EQ(bytes.size(), 8u + 14 * 8);
    BinaryReader reader(bytes.data(), bytes.size());
    EXPECT_EQ(reader.ReadUInt32(), 2u);
    EXPECT_EQ(reader.ReadUInt32(), 14u);
    for (unsigned kind = 0; kind < kNumSectorDataKinds; ++kind) {
        // Each kind has its own version number, independent of the format version 2 at the head of
        // the stream.
        EXPECT_EQ(reader.ReadUInt32(), GAME::Test::WrittenSectorKindVersion(kind)) << kind;
        EXPECT_EQ(reader.ReadUInt32(), 0u) << kind;
    }

    SectorDataManager loaded;
    EXPECT_TRUE(LoadBytes(loaded, bytes));
    EXPECT_EQ(Counts(loaded), std::vector<int>(14, 0));
    // 14 is one past the last kind, and the lookup answers null instead of indexing beyond the
    // lists.
    EXPECT_EQ(loaded.GetSectorData(14, UniqueId{}), nullptr);
}

TEST_F(SectorDataManagerTest, ARecordOfEveryKindRoundTrips)
{
    GAME::Test::FillSampleSectorData(manager);
    std::vector<uint8_t> const bytes = GAME::Test::SaveSectorData(manager);
    SectorDataManager loaded;
    ASSERT_TRUE(LoadBytes(loaded, bytes));
    EXPECT_EQ(Counts(loaded), std::vector<int>(14, 1));
    // Sizes are compared, not bytes: loading normalises paths, which can change characters but not
    // the length in the way "A\B.dbr" becomes "a/b.dbr", 7 characters both times. The values are
    // checked one by one below.
    EXPECT_EQ(GAME::Test::SaveSectorData(loaded).size(), bytes.size());
    for (unsigned kind = 0; kind < kNumSectorDataKinds; ++kind) {
        SectorData const* was = manager.GetSectorData(kind, 0u);
        // The original is fetched by index and the copy by the original's id, so a hit also proves
        // that the id survived the round trip.
        SectorData const* now = loaded.GetSectorData(kind, was->id);
        ASSERT_NE(now, nullptr) << kind;
        EXPECT_EQ(now->name, was->name);
        EXPECT_EQ(now->renderColorAlpha, was->renderColorAlpha);
        EXPECT_EQ(now->renderColorOmega, was->renderColorOmega);
    }
    // The downcasts here rest on the manager's rule that the list of a kind holds only that kind's
    // class. SetSectorData keeps the rule by refusing a record of another class.
    auto const* fog = static_cast<FogSectorData const*>(loaded.GetSectorData(SECTOR_DATA_FOG, 0u));
    EXPECT_EQ(fog->fogColor, Color(0.5f, 0.6f, 0.7f, 1.0f));
    EXPECT_EQ(fog->depthDensity, 0.3f);
    // A negative value shows that the sign survives the stream.
    EXPECT_EQ(fog->heightEnd, -7);
    EXPECT_EQ(fog->depthEnd, 50);
    auto const* name = static_cast<NameSectorData const*>(loaded.GetSectorData(SECTOR_DATA_NAME, 0u));
    EXPECT_EQ(name->nameTag, "tagValley");
    EXPECT_FALSE(name->firstVisitOnly);
    EXPECT_TRUE(name->showName);
    // Paths are normalised on reading; the name tag is not a path.
    auto const* ambient = static_cast<AmbientSectorData const*>(loaded.GetSectorData(SECTOR_DATA_AMBIENT, 0u));
    EXPECT_EQ(ambient->musicPlaylist, "records/sounds/valley.dbr");
    EXPECT_EQ(ambient->ambientPlaylist, "records/sounds/wind.dbr");
    EXPECT_EQ(ambient->eventMusic, "records/music/event.dbr");
    EXPECT_EQ(static_cast<ClimateSectorData const*>(loaded.GetSectorData(SECTOR_DATA_CLIMATE, 0u))->climateRecord,
              "records/climates/rain.dbr");
    EXPECT_EQ(static_cast<ChallengeSectorData const*>(loaded.GetSectorData(SECTOR_DATA_CHALLENGE, 0u))->challengeRecord,
              "records/trials/one.dbr");
    auto const* cycle = static_cast<DayNightCycleSectorData const*>(loaded.GetSectorData(4, 0u));
    EXPECT_EQ(cycle->GetDayNightCycle().GetSunSet(), 21.5f);
    EXPECT_EQ(cycle->GetDayNightCycle().GetNumLightSetups(), 7u);
    EXPECT_EQ(static_cast<BloomSectorData const*>(loaded.GetSectorData(5, 0u))->bloomThreshold, 0.4f);
    auto const* damage = static_cast<DamageSectorData const*>(loaded.GetSectorData(7, 0u));
    EXPECT_EQ(damage->damageValueA, 12u);
    // This value is above the signed 32-bit range, so it shows that the field stays unsigned all
    // the way.
    EXPECT_EQ(damage->damageValueB, 0xFFFFFFF0u);
    EXPECT_EQ(damage->damageRecord, "records/damage/fire.dbr");
    auto const* adjustment = static_cast<AdjustmentSectorData const*>(loaded.GetSectorData(8, 0u));
    EXPECT_EQ(adjustment->desaturation, 0.6f);
    EXPECT_EQ(adjustment->tintBlue, 0.8f);
    EXPECT_EQ(adjustment->tintRed, 1.0f);
    auto const* limits = static_cast<LevelLimitSectorData const*>(loaded.GetSectorData(9, 0u));
    // The last range and the first are both checked, so ranges read in the wrong order or with
    // their fields swapped would show.
    EXPECT_EQ(limits->ranges[2].minLevel, 40);
    EXPECT_EQ(limits->ranges[2].maxLevel, 60);
    EXPECT_EQ(limits->ranges[2].rangeValue, 3);
    EXPECT_EQ(limits->ranges[0].maxLevel, 200);
    EXPECT_EQ(static_cast<ViewDistanceSectorData const*>(loaded.GetSectorData(11, 0u))->viewDistance, 400.0f);
}

// Streams the manager never writes: old kind versions, refused kind
// versions, other block counts.
TEST_F(SectorDataManagerTest, TheVersionTable)
{
    // Kind 1 of version 1: no firstVisitOnly, which stays true.
    SectorDataStreamWriter names(2, 14);
    names.AddEmptyBlocks(0, 1);
    // The arguments are the kind version and the record count. The block's position in the stream,
    // not a number inside it, makes it kind 1.
    names.BeginBlock(1, 1);
    names.WriteRecordHeader("Old Name", UniqueId{7, 0, 0, 0});
    names.Fields().WriteString("tagOld");
    // The single flag of the old layout lands in showName. A reader that expected the newer layout
    // would take one flag too many and be out of step for the rest of the stream.
    names.Fields().WriteBool(true);
    // Kind 2 of version 1: no eventMusic.
    names.BeginBlock(1, 1);
    names.WriteRecordHeader("Old Music", UniqueId{8, 0, 0, 0});
    names.Fields().WriteString("A\\B.dbr");
    names.Fields().WriteString("");
    // The arguments are the first kind and how many blocks follow: kinds 3 to 13 are 11 blocks,
    // which completes the 14 the header promises.
    names.AddEmptyBlocks(3, 11);
    ASSERT_TRUE(LoadBytes(manager, names.Bytes()));
    auto const* name = static_cast<NameSectorData const*>(manager.GetSectorData(1, UniqueId{7, 0, 0, 0}));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->name, "Old Name");
    EXPECT_EQ(name->nameTag, "tagOld");
    EXPECT_TRUE(name->showName);
    EXPECT_TRUE(name->firstVisitOnly);
    auto const* ambient = static_cast<AmbientSectorData const*>(manager.GetSectorData(2, UniqueId{8, 0, 0, 0}));
    ASSERT_NE(ambient, nullptr);
    // Normalising lowers the case and turns backslashes into slashes.
    EXPECT_EQ(ambient->musicPlaylist, "a/b.dbr");
    EXPECT_EQ(ambient->eventMusic, "");

    // Kind 6 of version 1 is refused: kinds 0 to 5 load, the rest stay empty.
    manager.Unload();
    GAME::Test::FillSampleSectorData(manager);
    std::vector<uint8_t> sample = GAME::Test::SaveSectorData(manager);
    SectorDataManager refused;
    {
        // The sample without kinds 6 to 13 ends in their eight empty blocks;
        // the first of them is kind 6's, whose version 2 becomes 1.
        SectorDataManager firstSix;
        ASSERT_TRUE(LoadBytes(firstSix, sample));
        for (unsigned kind = 6; kind < kNumSectorDataKinds; ++kind)
            firstSix.DeleteSectorData(kind, 0);
        std::vector<uint8_t> bytes = GAME::Test::SaveSectorData(firstSix);
        // An empty block is 8 bytes, so kind 6's block starts 8 * 8 = 64 bytes before the end. The
        // low byte of a word comes first, so changing this one byte changes the whole version.
        bytes[bytes.size() - 8 * 8] = 1;
        EXPECT_FALSE(LoadBytes(refused, bytes));
    }
    std::vector<int> const firstSixOnly = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Counts(refused), firstSixOnly);

    // Block count 16 reads 14 blocks; count 3 reads kinds 0 to 2.
    struct CountCase
    {
        uint32_t blocks;
        int filled;
    };
    for (CountCase const c : {CountCase{16, 14}, CountCase{3, 3}}) {
        std::vector<uint8_t> bytes = sample;
        // The block count is the second word of the header, so its low byte is at offset 4. With 3
        // the later blocks are still in the stream, and leaving them unread is not an error.
        bytes[4] = static_cast<uint8_t>(c.blocks);
        // The two surplus blocks would need at least 2 * 8 = 16 bytes. Filled with 0xEE they would
        // give absurd versions and counts if they were parsed.
        if (c.blocks > 14)
            bytes.insert(bytes.end(), 16, 0xEE); // never read
        SectorDataManager loaded;
        EXPECT_TRUE(LoadBytes(loaded, bytes)) << c.blocks;
        for (unsigned kind = 0; kind < kNumSectorDataKinds; ++kind)
            EXPECT_EQ(loaded.GetNumSectorData(kind), int(kind) < c.filled ? 1 : 0) << c.blocks << " " << kind;
    }

    // Unknown format versions read nothing else.
    for (uint32_t format : {0u, 3u}) {
        std::vector<uint8_t> bytes = sample;
        bytes[0] = static_cast<uint8_t>(format);
        SectorDataManager loaded;
        EXPECT_FALSE(LoadBytes(loaded, bytes)) << format;
        EXPECT_EQ(loaded.GetNumSectorData(0), 0);
    }
    {
        std::vector<uint8_t> bytes = sample;
        // Format 1 is read with the same block layout as format 2, so changing only the number
        // still loads every record.
        bytes[0] = 1;
        SectorDataManager loaded;
        EXPECT_TRUE(LoadBytes(loaded, bytes));
        EXPECT_EQ(Counts(loaded), std::vector<int>(14, 1));
    }
}

// Each block under test holds no records, so only its version can decide the result. Kinds differ
// in strictness: kind 9 takes 0 and 1 but not 3, while kinds 0 and 13 take numbers well beyond
// those written here.
TEST_F(SectorDataManagerTest, RefusedKindVersionsFailTheirBlock)
{
    struct Case
    {
        unsigned kind;
        uint32_t version;
        bool read;
    };
    Case const cases[] = {
        {4, 0, false}, {4, 2, false}, {5, 2, false}, {6, 1, false}, {6, 3, false}, {7, 2, false},
        {8, 0, false}, {9, 3, false}, {9, 0, true},  {9, 1, true},  {0, 9, true},  {13, 5, true},
    };
    for (Case const& c : cases) {
        SectorDataStreamWriter stream(2, 14);
        stream.AddEmptyBlocks(0, c.kind);
        stream.BeginBlock(c.version, 0);
        // Fills the stream up to 14 blocks whatever the kind: for kind 4 that is 4 before, the one
        // under test and 13 - 4 = 9 after. For kind 13 nothing follows.
        stream.AddEmptyBlocks(c.kind + 1, 13 - c.kind);
        SectorDataManager loaded;
        EXPECT_EQ(LoadBytes(loaded, stream.Bytes()), c.read) << c.kind << " v" << c.version;
    }
}

TEST_F(SectorDataManagerTest, TheBloomRecordsReservedWordsAreZerosAndSkipped)
{
    manager.NewSectorData(SECTOR_DATA_BLOOM);
    std::vector<uint8_t> bytes = GAME::Test::SaveSectorData(manager);
    std::vector<uint8_t> const zeros(20, 0);
    // The bloom block is the sixth: the reserved words end its only record.
    SectorDataStreamWriter tail(2, 14);
    tail.AddEmptyBlocks(6, 8);
    // Measures back from the end, so the size of the bloom record need not be known. Eight empty
    // blocks make the tail 8 + 64 bytes; without its header 64 remain, and the reserved words end
    // right before those.
    size_t const reservedEnd = bytes.size() - (tail.Bytes().size() - 8);
    ASSERT_TRUE(std::equal(zeros.begin(), zeros.end(), bytes.begin() + std::ptrdiff_t(reservedEnd - 20)));
    for (size_t i = reservedEnd - 20; i < reservedEnd; ++i)
        bytes[i] = 0xAB;
    SectorDataManager loaded;
    ASSERT_TRUE(LoadBytes(loaded, bytes));
    auto const* bloom = static_cast<BloomSectorData const*>(loaded.GetSectorData(SECTOR_DATA_BLOOM, 0u));
    ASSERT_NE(bloom, nullptr);
    // A normal field still has its value, so the reader stepped over exactly the reserved bytes.
    // The words themselves stay zero although the stream now holds 0xAB there.
    EXPECT_EQ(bloom->bloomBlur, 1.0f);
    for (uint32_t word : bloom->reserved)
        EXPECT_EQ(word, 0u);
}

TEST_F(SectorDataManagerTest, ATruncatedStreamFailsWithoutReadingPastItsEnd)
{
    GAME::Test::FillSampleSectorData(manager);
    std::vector<uint8_t> const bytes = GAME::Test::SaveSectorData(manager);
    // Every cut inside the stream fails; the reader never reads past the
    // cut (the bytes are copied, so the sanitizers see any over-read).
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        std::vector<uint8_t> const head(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
        SectorDataManager loaded;
        BinaryReader reader{std::vector<uint8_t>(head)};
        EXPECT_FALSE(loaded.Load(reader)) << cut;
        EXPECT_LE(reader.GetPosition(), cut);
    }
    // A count that the bytes left cannot hold is refused before anything is
    // made for it.
    SectorDataStreamWriter huge(2, 14);
    huge.AddEmptyBlocks(0, 4);
    // 0x7FFFFFFF is 2147483647, the largest signed 32-bit count, and no record bytes follow it.
    // The version is one that kind 4 accepts, so the count alone causes the refusal.
    huge.BeginBlock(1, 0x7FFFFFFF);
    SectorDataManager loaded;
    EXPECT_FALSE(LoadBytes(loaded, huge.Bytes()));
    EXPECT_TRUE(engine.Logged("Sector data: 2147483647 records of kind 4 cannot fit in the bytes left"));
    EXPECT_EQ(loaded.GetNumSectorData(4), 0);
}

TEST_F(SectorDataManagerTest, EditingTheLists)
{
    for (int i = 0; i < 3; ++i)
        manager.NewSectorData(SECTOR_DATA_FOG);
    // 14 is no kind, so this adds nothing, and the fog list still has its three records.
    manager.NewSectorData(14);
    ASSERT_EQ(manager.GetNumSectorData(SECTOR_DATA_FOG), 3);
    SectorData* second = manager.GetSectorData(0, 1u);
    SectorData* third = manager.GetSectorData(0, 2u);
    EXPECT_EQ(second->name, "New Sector Style");
    EXPECT_NE(second->id, third->id);
    EXPECT_EQ(second->renderColorAlpha.a, 0.5f);
    EXPECT_LT(second->renderColorAlpha.r, 1.0f);

    // The list closes up: with three records, deleting index 0 moves the second to index 0 and the
    // third to 1. The pointers taken earlier still match, so deleting one record does not move the
    // others in memory.
    manager.DeleteSectorData(0, 0);
    ASSERT_EQ(manager.GetNumSectorData(0), 2);
    EXPECT_EQ(manager.GetSectorData(0, 0u), second);
    EXPECT_EQ(manager.GetSectorData(0, 1u), third);
    EXPECT_EQ(manager.GetSectorData(0, 2u), nullptr);
    manager.DeleteSectorData(0, 5); // out of range: nothing

    EXPECT_TRUE(manager.IsValidSectorValue(0, third->id));
    // Ids are looked up within one kind, so a fog record's id is not valid for kind 1.
    EXPECT_FALSE(manager.IsValidSectorValue(1, third->id));
    EXPECT_EQ(manager.GetRenderColorOmega(0, third->id), third->renderColorOmega);
    // An unknown id gives a colour of all zeros, so callers get a usable value without testing for
    // the record first.
    EXPECT_EQ(manager.GetRenderColorAlpha(0, UniqueId{9, 9, 9, 9}), Color(0, 0, 0, 0));
    EXPECT_EQ(manager.GetSectorData(0, UniqueId{9, 9, 9, 9}), nullptr);
}

TEST_F(SectorDataManagerTest, SetSectorDataCopiesEveryFieldOfItsKindOnly)
{
    for (unsigned kind : {SECTOR_DATA_FOG, SECTOR_DATA_DAY_NIGHT_CYCLE, SECTOR_DATA_BLOOM})
        manager.NewSectorData(kind);
    FogSectorData fog;
    fog.name = "Copied";
    fog.depthEnd = 99;
    manager.SetSectorData(SECTOR_DATA_FOG, 0, &fog);
    auto const* stored = static_cast<FogSectorData const*>(manager.GetSectorData(0, 0u));
    EXPECT_EQ(stored->name, "Copied");
    // The id is copied along with the other fields, so the stored record is afterwards found under
    // the source's id.
    EXPECT_EQ(stored->id, fog.id);
    EXPECT_EQ(stored->depthEnd, 99);

    // Null for a kind other than 5, another kind's class: refused and logged.
    manager.SetSectorData(SECTOR_DATA_FOG, 0, nullptr);
    BloomSectorData bloom;
    manager.SetSectorData(SECTOR_DATA_FOG, 0, &bloom);
    EXPECT_TRUE(engine.Logged("SectorDataManager::SetSectorData: the record is not of kind 0"));
    EXPECT_EQ(stored->name, "Copied");
    // Kind 5 ignores null quietly; kind 4 does nothing.
    engine.ClearMessages();
    manager.SetSectorData(SECTOR_DATA_BLOOM, 0, nullptr);
    EXPECT_TRUE(engine.Messages().empty());
    DayNightCycleSectorData cycle;
    cycle.name = "Not copied";
    manager.SetSectorData(SECTOR_DATA_DAY_NIGHT_CYCLE, 0, &cycle);
    EXPECT_NE(manager.GetSectorData(4, 0u)->name, "Not copied");
}

TEST_F(SectorDataManagerTest, DamageObjectsAreCachedByLoadAndReleasedByUnload)
{
    GAME::Test::ArzWriter writer(true);
    // The sample's damage record names this path, so loading the sample finds an object to make
    // for it.
    writer.AddRecord("records/damage/fire.dbr").String("Class", {"Object"});
    std::vector<uint8_t> const database = writer.Build();
    DatabaseArchive archive;
    ASSERT_TRUE(archive.Load(database.data(), static_cast<uint32_t>(database.size())));
    engine.SetDatabaseArchive(&archive);

    GAME::Test::FillSampleSectorData(manager);
    std::vector<uint8_t> const bytes = GAME::Test::SaveSectorData(manager);
    manager.Unload();
    ASSERT_TRUE(LoadBytes(manager, bytes));
    ObjectManager* objects = ObjectManager::Get();
    // The test takes a second reference to get hold of the pointer and gives it back at once. What
    // keeps the object off the deleted list after that is the reference Load took.
    Object* cached = objects->CacheObjectEx("records/damage/fire.dbr", __FILE__, __LINE__);
    ASSERT_NE(cached, nullptr);
    objects->Release("records/damage/fire.dbr");
    EXPECT_FALSE(objects->IsObjectOnDeletedList(cached)) << "the manager still holds its reference";

    // The editor renaming the record does not change what is released.
    static_cast<DamageSectorData*>(manager.GetSectorData(7, 0u))->damageRecord = "records/other.dbr";
    manager.Unload();
    EXPECT_TRUE(objects->IsObjectOnDeletedList(cached));
    EXPECT_EQ(manager.GetNumSectorData(7), 0);
    objects->DestroyPendingObjects(ObjectManager::kDestroyAll);
    // The archive is local to this test while the engine lives on in the fixture through TearDown,
    // so the engine must let go of it here.
    engine.SetDatabaseArchive(nullptr);
}

TEST_F(SectorDataManagerTest, FilesGoThroughTheEnginesFileSystem)
{
    GAME::Test::TempDir dir;
    FileSystem fileSystem;
    fileSystem.AddSource(FileSystem::PARTITION_MAIN, dir.Path().c_str(), nullptr, false, false, false);
    // Declared after the file system, so this guard is destroyed first, while the file system it
    // was given still exists.
    GAME::Test::EngineFileSystem const files(engine, &fileSystem);
    std::string shown;
    // Answers the message box in place of a user and keeps its text. The string is captured by
    // reference and so is declared before the handler.
    GAME::Test::DialogAnswers const answers([&](DialogRequest const& request) {
        shown = request.text;
        return kMessageBoxOk;
    });

    GAME::Test::FillSampleSectorData(manager);
    ASSERT_TRUE(manager.Save("worlds/one.sd"));
    SectorDataManager loaded;
    EXPECT_TRUE(loaded.Load("worlds/one.sd"));
    EXPECT_EQ(Counts(loaded), std::vector<int>(14, 1));
    EXPECT_FALSE(loaded.Load("worlds/missing.sd"));

    // A caller that asks keeps its records when the file is there but cannot
    // be read, and learns why; a file that is not there is none either way.
    // A file its owner may not write is not saved over either: only the
    // system's administrator may, and the test takes that right away.
    ASSERT_TRUE(loaded.Load("worlds/one.sd"));
    std::filesystem::permissions(dir.File("worlds/one.sd"), std::filesystem::perms::none);
    // Starts as neither 0 nor an error code, so a value the call did not set would be noticed.
    int unusable = -1;
    {
        GAME::Test::UnprivilegedFiles const unprivileged;
        EXPECT_FALSE(loaded.Load("worlds/one.sd", nullptr, &unusable));
        EXPECT_EQ(unusable, EACCES);
        EXPECT_EQ(Counts(loaded), std::vector<int>(14, 1));
        // Without the third argument the same failure empties the lists: a caller that cannot
        // learn the reason is not left with old records.
        EXPECT_FALSE(loaded.Load("worlds/one.sd"));
        EXPECT_EQ(Counts(loaded), std::vector<int>(14, 0));
        EXPECT_FALSE(manager.Save("worlds/one.sd"));
        EXPECT_EQ(shown, "Could not write worlds/one.sd: Permission denied");
    }
    // Without these rights the save and load that follow would fail too. The reload is needed
    // because the last failed load left the lists empty.
    std::filesystem::permissions(dir.File("worlds/one.sd"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_TRUE(manager.Save("worlds/one.sd"));
    ASSERT_TRUE(loaded.Load("worlds/one.sd"));
    EXPECT_FALSE(loaded.Load("worlds/missing.sd", nullptr, &unusable));
    // Zero replaces the EACCES left from before, which is how a caller tells a missing file from
    // an unreadable one. The records are dropped in this case even though the reason was asked
    // for.
    EXPECT_EQ(unusable, 0);
    EXPECT_EQ(Counts(loaded), std::vector<int>(14, 0));

    // A folder where the file should be cannot be written.
    ASSERT_TRUE(GAME::Test::WriteFileContents(dir.File("blocked/x/y"), std::vector<uint8_t>{1}));
    EXPECT_FALSE(manager.Save("blocked/x"));
    EXPECT_EQ(shown, "Could not write blocked/x: Is a directory");
}

} // namespace
} // namespace GAME
