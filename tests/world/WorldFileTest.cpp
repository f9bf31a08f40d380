/*
 * Builds world and map files as bytes and checks what WorldFile and World make of them: saving and
 * loading, format versions, cut or misleading data, bounds, and the region list written alongside.
 * Bytes reach the code by two routes: straight into a WorldFile through a BinaryReader, or through
 * a file in a temporary folder and World::Load, which also fills the regions and the instance
 * groups and sends the loaded event. The instance group manager and the region list path are
 * shared by the whole process, so the fixture clears the manager before and after each test and
 * resets the path at the end. Log lines are gathered by the recording engine, and tests that check
 * them in a loop clear them before each step.
 */
#include "world/WorldFile.h"

#include "core/BinaryReader.h"
#include "core/Event.h"
#include "core/EventManager.h"
#include "platform/FileIO.h"
#include "resources/ChunkedBinaryWriter.h"
#include "resources/FileSystem.h"
#include "tests/support/FileContents.h"
#include "tests/support/MapFileWriter.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnprivilegedFiles.h"
#include "tests/support/WorldFileWriter.h"
#include "core/WorldVec3.h"
#include "world/FogOfWar.h"
#include "world/InstanceGroup.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::WorldFileWriter;

// Counts the world's "loaded" events while it is registered.
class WorldFileLoadedEvents : public EventHandlerInterface
{
public:
    // Registered for as long as the object lives. The destructor must take it out again, or the
    // event manager would be left with a pointer to a dead handler.
    WorldFileLoadedEvents() { EventManager::Get()->Register(4, this); }
    ~WorldFileLoadedEvents() override { EventManager::Get()->UnRegister(4, this); }
    // The comparison yields 1 or 0, so other kinds of event add nothing.
    void HandleEvent(GameEvent const* event) override { count += event->kind == 4; }
    char const* GetHandlerTypeName() const override { return "WorldFileLoadedEvents"; }
    int count = 0;
};

bool ReadWorldFileBytes(WorldFile& file, std::vector<uint8_t> const& bytes)
{
    // The reader works on the caller's bytes, which are often a temporary gone after this call.
    // Whatever a test asks of the file later has to be the file's own copy.
    BinaryReader reader(bytes.data(), bytes.size());
    return file.Read(reader);
}

// The end is the offset just past the chunk's last byte, so it is also the length of a file cut
// right after that chunk.
struct ChunkEnd
{
    uint32_t id;
    size_t end;
};

// The chunks of a whole world file of version 5 or above, walked by their
// length fields, with the byte each ends at.
std::vector<ChunkEnd> WorldChunkEnds(std::vector<uint8_t> const& bytes)
{
    std::vector<ChunkEnd> ends;
    // Starts past the 4-byte header. A chunk is a 4-byte id, a 4-byte length and the content, so
    // one at 4 with length 10 ends at 4 + 8 + 10 = 22. The loop stops when no whole chunk head is
    // left. A length too large would give an end past the file, which is why callers check the
    // last end against the file's size.
    for (size_t at = 4; at + 8 <= bytes.size();) {
        uint32_t id = 0;
        uint32_t length = 0;
        // Copied rather than read through a cast pointer, since a chunk may start at an offset
        // that is not aligned.
        std::memcpy(&id, bytes.data() + at, 4);
        std::memcpy(&length, bytes.data() + at + 4, 4);
        at += 8 + length;
        ends.push_back({id, at});
    }
    return ends;
}

class WorldFileTest : public ::testing::Test
{
protected:
    // Groups left by an earlier test in the same process are dropped first. With the temporary
    // folder as a source of the main partition, bare names such as "saved.wrl" resolve inside it.
    WorldFileTest()
    {
        InstanceGroupManager::Destroy();
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().c_str(), nullptr, false, false, false);
        m_engine.SetFileSystem(&m_fileSystem);
    }
    ~WorldFileTest() override
    {
        // The body of a destructor runs before the members go, so the engine and file system are
        // still there for the unload.
        world.Unload();
        InstanceGroupManager::Destroy();
        WorldFile::SetRegionListPath("");
    }

    // Writes the bytes into the temporary folder and loads them by bare name, so the whole route
    // through the file system is exercised. Loading twice under one name replaces the file.
    bool LoadBytes(std::vector<uint8_t> const& bytes, std::string const& name = "test.wrl")
    {
        EXPECT_TRUE(GAME::Test::WriteFileContents(m_dir.File(name), bytes));
        return world.Load(name, true, false);
    }

    // "saved.wrl": two quest files, two regions (the first with all three
    // records and an icon, the second with a zone record) and one group.
    void FillWorldToSave()
    {
        world.SetFileName("saved.wrl");
        // The count is set first because the names are then put in by index.
        world.SetNumQuestFiles(2);
        world.SetQuestFile(0, "quests/one.qst");
        world.SetQuestFile(1, "quests/two.qst");
        int const a = world.AddRegion("levels/a.lvl", IntVec3(0, 0, 0), ABBox(Vec3(1, 2, 3), Vec3(64, 32, 64)),
                                      RegionId{1, 2, 3, 4});
        int const b = world.AddRegion("levels/b.lvl", IntVec3(128, -8, 256), ABBox(Vec3(0, 0, 0), Vec3(64, 64, 64)),
                                      RegionId{5, 6, 7, 8});
        world.GetRegion(a)->SetZoneRecord("records/zones/a.dbr");
        world.GetRegion(a)->SetShrineRecord("records/shrines/a.dbr");
        world.GetRegion(a)->SetSkyboxRecord("records/sky/a.dbr");
        world.GetRegion(b)->SetZoneRecord("records/zones/b.dbr");
        // The record and its reader end with this method, while Save runs later, so the region
        // must have taken what it needs from them.
        std::vector<uint8_t> const icon = GAME::Test::MakeRegionIconRecord(11, 2, 3, {9, 8, 7});
        BinaryReader iconReader(icon.data(), icon.size());
        EXPECT_TRUE(world.GetRegion(a)->LoadRegionIcon(iconReader));
        // The new group is at index 0 just because the manager is empty here. A caller filling a
        // second time must destroy the manager first.
        InstanceGroupManager::Get()->CreateNewGroup();
        InstanceGroupManager::Get()->GetGroup(0)->SetName("Saved Group");
    }

    // The order matters: the file system reads from the folder, the engine is given the file
    // system, and the world comes from the engine. Destruction runs in reverse, so the event
    // counter goes first and can still unregister.
    GAME::Test::TempDir m_dir;
    FileSystem m_fileSystem;
    GAME::Test::RecordingEngine m_engine;
    World& world = *m_engine.MakeWorld();
    WorldFileLoadedEvents events;
};

TEST_F(WorldFileTest, SaveAndLoadRoundTripEverythingAndBuildNoGrid)
{
    FillWorldToSave();
    // Noted before the save, to show that the group comes back under its old id and not a new one.
    UniqueId const groupId = InstanceGroupManager::Get()->GetGroup(0)->GetGroupID();

    ASSERT_TRUE(world.Save());
    // A save leaves a second file beside the world file, with the same stem.
    EXPECT_TRUE(std::filesystem::exists(m_dir.File("saved.sd")));
    std::optional<std::string> const bytes = GAME::Test::ReadFileContents(m_dir.File("saved.wrl"));
    ASSERT_TRUE(bytes.has_value());
    // Three letters, then the version as a raw byte, here 9.
    EXPECT_EQ(bytes->substr(0, 4), std::string("WRL\x09"));

    world.Unload();
    // The manager now holds two groups, the saved one and this one. Finding one after the load
    // shows that the file's groups replace the manager's and are not added to them.
    InstanceGroupManager::Get()->CreateNewGroup();
    ASSERT_TRUE(world.Load("saved.wrl", true, false));
    EXPECT_EQ(events.count, 1);
    EXPECT_EQ(world.GetWorldGrid(), nullptr);
    EXPECT_FALSE(world.IsConnectivityBuilt());
    ASSERT_EQ(world.GetNumQuestFiles(), 2);
    EXPECT_EQ(world.GetQuestFile(1), "quests/two.qst");
    ASSERT_EQ(world.GetNumRegions(), 2);
    Region const* first = world.GetRegion(0);
    Region const* second = world.GetRegion(1);
    EXPECT_EQ(first->GetName(), "levels/a.lvl");
    EXPECT_EQ(first->GetBoundingBox(), ABBox(Vec3(1, 2, 3), Vec3(64, 32, 64)));
    EXPECT_EQ(second->GetOffsetFromWorld(), IntVec3(128, -8, 256));
    EXPECT_EQ(second->GetRegionId(), (RegionId{5, 6, 7, 8}));
    // The lookup by id must work for regions that came from a file, not just for ones added by
    // hand.
    EXPECT_EQ(world.GetRegionById(RegionId{1, 2, 3, 4}), first);
    EXPECT_EQ(first->GetZoneRecord(), "records/zones/a.dbr");
    EXPECT_EQ(first->GetShrineRecord(), "records/shrines/a.dbr");
    EXPECT_EQ(first->GetSkyboxRecord(), "records/sky/a.dbr");
    EXPECT_EQ(second->GetZoneRecord(), "records/zones/b.dbr");
    // A record that was not set comes back empty and does not take the first region's value.
    EXPECT_EQ(second->GetShrineRecord(), "");
    EXPECT_EQ(first->GetIconWord(), 11u);
    EXPECT_EQ(first->GetIconHeight(), 3u);
    EXPECT_EQ(first->GetIconData(), (mem::vector<uint8_t>{9, 8, 7}));
    EXPECT_TRUE(second->GetIconData().empty());
    ASSERT_EQ(InstanceGroupManager::Get()->GetNumGroups(), 1);
    EXPECT_EQ(InstanceGroupManager::Get()->GetGroup(0)->GetName(), "Saved Group");
    EXPECT_EQ(InstanceGroupManager::Get()->GetGroup(0)->GetGroupID(), groupId);
}

// Bounds at the limit a reader takes come back whole; beyond it the save is
// refused with a logged line before anything is written, so the world saved
// before stays loadable.
TEST_F(WorldFileTest, BoundsBeyondWhatAReaderTakesRefuseTheSave)
{
    // This first save is the reference: a refused save must leave exactly these bytes on disk.
    FillWorldToSave();
    ASSERT_TRUE(world.Save());
    std::optional<std::string> const saved = GAME::Test::ReadFileContents(m_dir.File("saved.wrl"));
    ASSERT_TRUE(saved.has_value());

    float const limit = Region::kMaxBoundsCoordinate;
    // The next float above the limit, so the cases pin the border to one representable step.
    float const above = std::nextafter(limit, std::numeric_limits<float>::infinity());
    struct Case
    {
        char const* what;
        ABBox bounds;
        bool saves;
    };
    // The limit holds for the magnitude of each coordinate, in centre and half extents alike. Some
    // cases therefore use negative values, and the odd one sits on a different axis.
    Case const cases[] = {
        {"centre at the limit", ABBox(Vec3(limit, -limit, 0), Vec3(64, 64, 64)), true},
        {"half extents at the limit", ABBox(Vec3(0, 0, 0), Vec3(limit, 1, limit)), true},
        {"centre just above", ABBox(Vec3(0, 0, -above), Vec3(64, 64, 64)), false},
        {"half extent just above", ABBox(Vec3(0, 0, 0), Vec3(64, above, 64)), false},
        {"infinite half extent", ABBox(Vec3(0, 0, 0), Vec3(std::numeric_limits<float>::infinity(), 1, 1)), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Regions and groups are emptied before refilling. Otherwise the extra region would not be
        // at index 2, and group 0 would be the one from the round before.
        world.Unload();
        InstanceGroupManager::Destroy();
        FillWorldToSave();
        world.AddRegion("levels/edge.lvl", IntVec3(0, 4096, 0), c.bounds, RegionId{9, 9, 9, 9});
        m_engine.ClearMessages();
        ASSERT_EQ(world.Save(), c.saves);
        EXPECT_EQ(m_engine.Logged("Region levels/edge.lvl: its bounds"), !c.saves);
        if (!c.saves) {
            // Comparing the whole content also catches a save that opened and emptied the file
            // before it refused.
            EXPECT_EQ(GAME::Test::ReadFileContents(m_dir.File("saved.wrl")), saved);
            continue;
        }
        world.Unload();
        ASSERT_TRUE(world.Load("saved.wrl", false, false));
        ASSERT_EQ(world.GetNumRegions(), 3);
        EXPECT_EQ(world.GetRegion(2)->GetBoundingBox(), c.bounds);
        EXPECT_EQ(world.GetRegion(2)->GetOffsetFromWorld(), IntVec3(0, 4096, 0));
        // The first save's file again, for the refusals to keep.
        ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("saved.wrl"), *saved));
    }
}

TEST_F(WorldFileTest, SaveFailsWithoutAWritableFile)
{
    // A folder where the file should be cannot be opened for writing.
    std::filesystem::create_directories(m_dir.File("taken.wrl"));
    world.SetFileName("taken.wrl");
    EXPECT_FALSE(world.Save());
    // When the main file cannot be opened, the second file is not left behind on its own.
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("taken.sd")));
}

// The writer is given all three strings whatever the version, and the table tells which of them
// the reader hands back: the zone from version 6, the shrine from 8 and the skybox from 9. Name,
// offset and id must come through in each case, so a string missing from an older layout must not
// shift the other fields.
TEST_F(WorldFileTest, RecordStringsFollowTheVersion)
{
    struct Case
    {
        uint8_t version;
        char const* zone;
        char const* shrine;
        char const* skybox;
    };
    Case const cases[] = {
        {5, "", "", ""}, {6, "z", "", ""}, {7, "z", "", ""}, {8, "z", "s", ""}, {9, "z", "s", "k"},
    };
    for (Case const& c : cases) {
        WorldFileWriter writer(c.version);
        WorldFileWriter::Region& region = writer.AddRegion("levels/a.lvl", Vec3(-5, 0, 7), RegionId{1, 0, 0, 2});
        region.zoneRecord = "z";
        region.shrineRecord = "s";
        region.skyboxRecord = "k";
        WorldFile file;
        ASSERT_TRUE(ReadWorldFileBytes(file, writer.Build())) << int(c.version);
        ASSERT_EQ(file.GetNumRegions(), 1);
        WorldFile::Region const& read = file.GetRegion(0);
        EXPECT_EQ(read.name, "levels/a.lvl");
        EXPECT_EQ(read.offset, IntVec3(-5, 0, 7));
        EXPECT_EQ(read.id, (RegionId{1, 0, 0, 2}));
        EXPECT_EQ(read.zoneRecord, c.zone) << int(c.version);
        EXPECT_EQ(read.shrineRecord, c.shrine) << int(c.version);
        EXPECT_EQ(read.skyboxRecord, c.skybox) << int(c.version);
    }
}

// Below version 5 offsets are stored as floats and cut towards zero: 2.9 gives 2, -2.9 gives -2
// and -0.9 gives 0. Rounding down would give -3 and -1 for the negative ones.
TEST_F(WorldFileTest, OldVersionsTruncateOffsetsAndSkipTheirBlocks)
{
    struct Case
    {
        uint8_t version;
        std::vector<uint8_t> block;
    };
    // Version 3 is tried with a block of five bytes and with an empty one. The version bytes 0x80
    // and 0xFF read as old files too, not as something newer than 9; as signed bytes they are -128
    // and -1.
    Case const cases[] = {{0, {}}, {1, {}}, {2, {}}, {3, {1, 2, 3, 4, 5}}, {3, {}}, {4, {}}, {0x80, {}}, {0xFF, {}}};
    for (Case const& c : cases) {
        WorldFileWriter writer(c.version);
        writer.AddRegion("levels/a.lvl", Vec3(2.9f, -2.9f, 0.5f), RegionId{7, 7, 7, 7}).oldBlock = c.block;
        // The second region shows that the first one's block was skipped to the exact byte: one
        // byte off and its name and offset would be garbage.
        writer.AddRegion("levels/b.lvl", Vec3(-0.9f, 130.99f, -7.0f), RegionId{}).oldBlock = c.block;
        WorldFile file;
        ASSERT_TRUE(ReadWorldFileBytes(file, writer.Build())) << int(c.version);
        ASSERT_EQ(file.GetNumRegions(), 2) << int(c.version);
        EXPECT_EQ(file.GetRegion(0).offset, IntVec3(2, -2, 0)) << int(c.version);
        EXPECT_EQ(file.GetRegion(1).offset, IntVec3(0, 130, -7)) << int(c.version);
        EXPECT_EQ(file.GetRegion(1).name, "levels/b.lvl") << int(c.version);
        // The id given to the writer does not come back, since these versions yield regions
        // without one.
        EXPECT_TRUE(file.GetRegion(0).id.IsInvalid() || file.GetRegion(0).id == RegionId()) << int(c.version);
        EXPECT_EQ(file.GetNumQuestFiles(), 0);
        EXPECT_EQ(file.GetIconDataSize(), 0u);
    }
}

// Chunk 99 comes before the known ones, so they are found just if its five bytes are stepped over
// by its length. Chunk 100 is empty and unknown as well, which is no reason to refuse the file.
TEST_F(WorldFileTest, UnknownChunksAreSkippedAndTheBlocksAreCopied)
{
    WorldFileWriter writer;
    writer.AddChunk(99, {1, 2, 3, 4, 5});
    writer.AddQuestFile("quests/q.qst");
    writer.SetIcons({4, 3, 2, 1});
    writer.SetInstanceData({6, 6});
    writer.AddChunk(100, {});
    WorldFile file;
    // The built bytes are a temporary that is gone after this line. The icon and instance data
    // read below must therefore be copies, not pointers into it.
    ASSERT_TRUE(ReadWorldFileBytes(file, writer.Build()));
    ASSERT_EQ(file.GetNumQuestFiles(), 1);
    EXPECT_EQ(file.GetQuestFile(0), "quests/q.qst");
    ASSERT_EQ(file.GetIconDataSize(), 4u);
    EXPECT_EQ(file.GetIconData()[0], 4);
    ASSERT_EQ(file.GetInstanceDataSize(), 2u);

    WorldFile wrong;
    // A wrong third letter and a file shorter than the header are both refused.
    EXPECT_FALSE(ReadWorldFileBytes(wrong, {'W', 'R', 'M', 9}));
    EXPECT_FALSE(ReadWorldFileBytes(wrong, {'W', 'R'}));
}

TEST_F(WorldFileTest, ATruncatedFileIsRefusedWithoutOverRead)
{
    std::vector<uint8_t> const whole = GAME::Test::MakeSampleWorldFile();
    // The lengths at which a chunk ends read as whole files; every other
    // cut, inside the chunks read by their content too, is refused.
    std::vector<size_t> ends = {4};
    for (ChunkEnd const& chunk : WorldChunkEnds(whole))
        ends.push_back(chunk.end);
    // If the walk by length fields did not end at the last byte, the list of permitted cuts would
    // be wrong and the loop below would prove nothing.
    ASSERT_EQ(ends.back(), whole.size());
    for (size_t length = 0; length <= whole.size(); ++length) {
        // A separate vector of exactly the cut length, so a read past the cut leaves the
        // allocation and a memory checker can see it.
        std::vector<uint8_t> const part(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
        WorldFile file;
        bool const read = ReadWorldFileBytes(file, part);
        // Works in both directions: a cut at a chunk's end must read, and any other must not.
        EXPECT_EQ(read, std::find(ends.begin(), ends.end(), length) != ends.end()) << length;
    }
    // The same through World::Load, where a refused file must also send no loaded event.
    std::vector<uint8_t> const cut(whole.begin(), whole.end() - 3);
    EXPECT_FALSE(LoadBytes(cut));
    EXPECT_EQ(events.count, 0);
    // A region count far beyond the bytes.
    std::vector<uint8_t> hostile = {'W', 'R', 'L', 9, 19, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    WorldFile file;
    EXPECT_FALSE(ReadWorldFileBytes(file, hostile));
    // Version 1 has no chunks, so the region count follows the header directly: 0x0FFFFFFF regions
    // with no bytes behind them. A reader that reserved room for the count before checking it
    // would ask for an enormous amount of memory.
    std::vector<uint8_t> oldHostile = {'W', 'R', 'L', 1, 0xFF, 0xFF, 0xFF, 0x0F};
    EXPECT_FALSE(ReadWorldFileBytes(file, oldHostile));
}

// Every prefix of a world the engine saved. A cut exactly between two
// chunks reads, as the chunks before it; any other cut, a quest or region
// string's bytes included, is refused with a logged line.
TEST_F(WorldFileTest, EveryPrefixOfASavedWorldReadsOnlyBetweenChunks)
{
    FillWorldToSave();
    ASSERT_TRUE(world.Save());
    std::optional<std::string> const saved = GAME::Test::ReadFileContents(m_dir.File("saved.wrl"));
    ASSERT_TRUE(saved.has_value());
    std::vector<uint8_t> const whole(saved->begin(), saved->end());

    // What a file cut at each chunk's end holds.
    struct Whole
    {
        size_t length;
        int quests;
        int regions;
        bool icons;
        bool groups;
    };
    std::vector<ChunkEnd> const chunks = WorldChunkEnds(whole);
    // An assertion, not an expectation, because the four entries are indexed right after it.
    ASSERT_EQ(chunks.size(), 4u);
    ASSERT_EQ(chunks.back().end, whole.size());
    EXPECT_EQ(chunks[0].id, WorldFile::CHUNK_QUEST_FILES);
    EXPECT_EQ(chunks[1].id, WorldFile::CHUNK_REGIONS);
    EXPECT_EQ(chunks[2].id, WorldFile::CHUNK_REGION_ICONS);
    EXPECT_EQ(chunks[3].id, WorldFile::CHUNK_INSTANCE_GROUPS);
    // Each row adds one chunk to the row before. The first is the bare 4-byte header, which reads
    // as a world with nothing in it.
    Whole const wholes[] = {
        {4, 0, 0, false, false},
        {chunks[0].end, 2, 0, false, false},
        {chunks[1].end, 2, 2, false, false},
        {chunks[2].end, 2, 2, true, false},
        {chunks[3].end, 2, 2, true, true},
    };
    size_t reads = 0;
    for (size_t length = 0; length <= whole.size(); ++length) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> const part(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
        // Cleared for each length, so that a line logged for one cut cannot count for the next.
        m_engine.ClearMessages();
        WorldFile file;
        bool const read = ReadWorldFileBytes(file, part);
        Whole const* expected = nullptr;
        // Keeps the row whose length equals this cut, and stays null when the cut falls inside a
        // chunk.
        for (Whole const& w : wholes)
            expected = w.length == length ? &w : expected;
        if (expected == nullptr) {
            EXPECT_FALSE(read);
            // Below four bytes there is no header to speak of.
            EXPECT_EQ(m_engine.Logged("World file: "), length >= 4);
            continue;
        }
        ++reads;
        ASSERT_TRUE(read);
        EXPECT_FALSE(m_engine.Logged("World file: "));
        ASSERT_EQ(file.GetNumQuestFiles(), expected->quests);
        ASSERT_EQ(file.GetNumRegions(), expected->regions);
        // Without the quest chunk there is no entry 1 to ask for.
        if (expected->quests > 0) {
            EXPECT_EQ(file.GetQuestFile(1), "quests/two.qst");
        }
        if (expected->regions > 0) {
            EXPECT_EQ(file.GetRegion(0).skyboxRecord, "records/sky/a.dbr");
            EXPECT_EQ(file.GetRegion(1).name, "levels/b.lvl");
            EXPECT_EQ(file.GetRegion(1).offset, IntVec3(128, -8, 256));
        }
        EXPECT_EQ(file.GetIconDataSize() > 0, expected->icons);
        EXPECT_EQ(file.GetInstanceDataSize() > 0, expected->groups);
    }
    // Shows that each row was met by a length in the loop, so no row's expectations went
    // unchecked.
    EXPECT_EQ(reads, std::size(wholes));
}

// The sample built by the test support goes through the whole load: regions, an icon, a named
// group with a member, and one loaded event.
TEST_F(WorldFileTest, TheSampleLoadsThroughTheWorld)
{
    ASSERT_TRUE(LoadBytes(GAME::Test::MakeSampleWorldFile()));
    ASSERT_EQ(world.GetNumRegions(), 2);
    EXPECT_EQ(world.GetRegion(0)->GetIconWord(), 3u);
    EXPECT_EQ(world.GetRegion(1)->GetOffsetFromWorld(), IntVec3(128, 0, -64));
    ASSERT_EQ(InstanceGroupManager::Get()->GetNumGroups(), 1);
    EXPECT_EQ(InstanceGroupManager::Get()->GetGroup(0)->GetName(), "Camp");
    EXPECT_TRUE(InstanceGroupManager::Get()->IsGrouped(UniqueId{9, 9, 9, 9}));
    EXPECT_EQ(events.count, 1);
}

TEST_F(WorldFileTest, TheRegionListIsWrittenOnlyWhereTheSettingSays)
{
    // The path is static and outlives a test. It is empty here because the fixture's destructor
    // clears it.
    EXPECT_EQ(WorldFile::GetRegionListPath(), "");
    ASSERT_TRUE(LoadBytes(GAME::Test::MakeSampleWorldFile()));
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("compile.txt")));
    WorldFile::SetRegionListPath("compile.txt");
    // Loaded a second time, over the first. The list names each region once, one to a line, and
    // its relative path lands in the temporary folder.
    ASSERT_TRUE(LoadBytes(GAME::Test::MakeSampleWorldFile()));
    EXPECT_EQ(GAME::Test::ReadFileContents(m_dir.File("compile.txt")), std::string("levels/a.lvl\nlevels/b.lvl\n"));
}

// A world file that is refused lists nothing: the list of the last world
// read stays byte for byte, whatever the cut.
TEST_F(WorldFileTest, ARefusedReadLeavesTheRegionListAsItWas)
{
    WorldFile::SetRegionListPath("compile.txt");
    std::vector<uint8_t> const whole = GAME::Test::MakeSampleWorldFile();
    ASSERT_TRUE(LoadBytes(whole));
    std::string const listed = "levels/a.lvl\nlevels/b.lvl\n";
    ASSERT_EQ(GAME::Test::ReadFileContents(m_dir.File("compile.txt")), listed);
    // Each cut has to fall inside a chunk, since a file cut between two chunks would read and
    // write its own list. A cut at 10, for one, is within the first chunk's 8-byte head, which
    // spans bytes 4 to 11.
    for (size_t cut : {size_t{10}, size_t{200}, whole.size() / 2, whole.size() - 3}) {
        SCOPED_TRACE(cut);
        ASSERT_LT(cut, whole.size());
        EXPECT_FALSE(LoadBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut))));
        EXPECT_EQ(GAME::Test::ReadFileContents(m_dir.File("compile.txt")), listed);
    }
}

// A region list that cannot be written is said, with the system's reason,
// in one line; the world read stands.
TEST_F(WorldFileTest, ARegionListThatCannotBeWrittenIsSaidWithItsReason)
{
    std::filesystem::create_directory(m_dir.File("folder.txt"));
    std::filesystem::create_directory(m_dir.File("readonly"));
    // Reading and entering are permitted but not writing, so creating a file in the folder is
    // denied.
    std::filesystem::permissions(m_dir.File("readonly"),
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    struct Case
    {
        char const* list;
        FileFault fault;
        char const* reason;
    } const cases[] = {
        {"folder.txt", FileFault::None, "Is a directory"},
        {"readonly/compile.txt", FileFault::None, "Permission denied"},
        {"full.txt", FileFault::ShortWrite, "No space left on device"},
    };
    std::vector<uint8_t> const whole = GAME::Test::MakeSampleWorldFile();
    // Written once, before any file fault is injected, so that the fault cannot spoil the world
    // file itself.
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("test.wrl"), whole));
    for (Case const& c : cases) {
        SCOPED_TRACE(c.list);
        WorldFile::SetRegionListPath(c.list);
        m_engine.ClearMessages();
        // Declared outside the block so that it outlives the guard in there: the checks run after
        // normal rights are back.
        bool loaded;
        {
            // A privileged user is not held back by permission bits, and the read-only case would
            // then succeed in writing.
            GAME::Test::UnprivilegedFiles const unprivileged;
            InjectFileFault(c.fault, 4);
            loaded = world.Load("test.wrl", true, false);
            // The fault is taken back straight after the load, so that it cannot reach later file
            // work.
            InjectFileFault(FileFault::None);
        }
        EXPECT_TRUE(loaded);
        // The sample's records are not there to read; those lines are not
        // the list's.
        std::vector<std::string> errors = m_engine.ErrorLines();
        std::erase_if(errors, [](std::string const& line) { return line.find("records/") != std::string::npos; });
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(c.list), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    }
    // Without write permission the folder could not be dealt with normally when the temporary
    // files are removed.
    std::filesystem::permissions(m_dir.File("readonly"), std::filesystem::perms::owner_all);
}

TEST_F(WorldFileTest, AMapFilesChunk17FillsTheManager)
{
    InstanceGroupManager* manager = InstanceGroupManager::Get();
    manager->CreateNewGroup();
    manager->GetGroup(0)->SetName("From Map");
    ChunkedBinaryWriter writer;
    manager->Save(writer);
    // Copies the saved block out of the writer, to be placed unchanged in a map file as its chunk
    // 17.
    std::vector<uint8_t> const block(writer.GetBlock(0), writer.GetBlock(0) + writer.GetBlockLength(0));
    UniqueId const id = manager->GetGroup(0)->GetGroupID();
    // Brings the manager to two groups after the block was taken. One group after the load means
    // that the block replaced them.
    manager->CreateNewGroup();

    GAME::Test::MapFileWriter map;
    map.AddRegion("a.lvl", IntVec3(), RegionId{1, 0, 0, 0});
    map.AddChunk(17, block);
    ASSERT_TRUE(LoadBytes(map.Build(), "groups.map"));
    ASSERT_EQ(manager->GetNumGroups(), 1);
    EXPECT_EQ(manager->GetGroup(0)->GetName(), "From Map");
    EXPECT_EQ(manager->GetGroup(0)->GetGroupID(), id);
}

// Bounds no region can have refuse the file, whichever kind it is; a region
// over which no fog grid can be made (too large, or turned inside out) is
// in fog everywhere, explored or not.
TEST_F(WorldFileTest, BoundsOutOfRangeAreRefusedAndARegionWithoutAGridIsInFog)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const infinity = std::numeric_limits<float>::infinity();
    // The six bounds are the centre followed by the half extents, copied over those of the
    // writer's region.
    auto const worldFile = [](uint8_t version, std::vector<float> const& bounds) {
        WorldFileWriter writer(version);
        WorldFileWriter::Region& region = writer.AddRegion("levels/a.lvl", Vec3(), RegionId{1, 0, 0, 0});
        std::copy(bounds.begin(), bounds.end(), region.bounds);
        return writer.Build();
    };
    // A map stores its bounds as integers, so NaN and infinity cannot occur there. Values of 2^30
    // take their place as the ones out of range.
    auto const mapFile = [](std::vector<int32_t> const& bounds) {
        GAME::Test::MapFileWriter writer;
        GAME::Test::MapFileWriter::Region& region = writer.AddRegion("levels/a.lvl", IntVec3(), RegionId{1, 0, 0, 0});
        std::copy(bounds.begin(), bounds.end(), region.bounds);
        return writer.Build();
    };
    int32_t const huge = int32_t(1) << 30;
    int32_t const largest = int32_t(Region::kMaxBoundsCoordinate);
    struct Case
    {
        char const* what;
        std::vector<uint8_t> bytes;
        char const* name;
        bool loads;
        bool fogAfterReveal;
    };
    // The last column has no effect in rows that do not load, since the loop moves on before it
    // looks at the fog. An inside-out box and the largest bounds do load, but leave the region in
    // fog for good.
    Case const cases[] = {
        {"plain", worldFile(9, {0, 0, 0, 64, 64, 64}), "a.wrl", true, false},
        {"NaN half extent", worldFile(9, {0, 0, 0, nan, 64, 64}), "a.wrl", false, true},
        {"infinite half extent", worldFile(9, {0, 0, 0, 64, 64, infinity}), "a.wrl", false, true},
        {"infinite centre", worldFile(9, {-infinity, 0, 0, 64, 64, 64}), "a.wrl", false, true},
        {"NaN centre", worldFile(9, {0, 0, nan, 64, 64, 64}), "a.wrl", false, true},
        {"1e30 half extent", worldFile(9, {0, 0, 0, 1e30f, 64, 64}), "a.wrl", false, true},
        {"1e30 half extent, old file", worldFile(4, {0, 0, 0, 64, 64, 1e30f}), "a.wrl", false, true},
        {"inside-out half extent", worldFile(9, {0, 0, 0, -64, 64, 64}), "a.wrl", true, true},
        {"2^30 half extent in a map", mapFile({0, 0, 0, huge, 64, 64}), "a.map", false, true},
        {"2^30 centre in a map", mapFile({0, -huge, 0, 64, 64, 64}), "a.map", false, true},
        {"the largest bounds in a map", mapFile({0, 0, 0, largest, 64, largest}), "a.map", true, true},
        {"plain map", mapFile({0, 0, 0, 64, 64, 64}), "a.map", true, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Case const& c = cases[i];
        SCOPED_TRACE(c.what);
        world.Unload();
        // What an earlier case revealed must not carry over, or the first fog check below would
        // find the place explored already.
        world.GetFOWManager().Reset();
        m_engine.ClearMessages();
        ASSERT_EQ(LoadBytes(c.bytes, c.name), c.loads);
        EXPECT_EQ(m_engine.Logged("has bounds no region can have"), !c.loads);
        if (!c.loads)
            continue;
        ASSERT_EQ(world.GetNumRegions(), 1);
        // A new place each time: the world stamps only where the viewer has
        // moved.
        WorldVec3 const at(world.GetRegion(0), Vec3(10.0f + 2.0f * float(i), 0, 10));
        EXPECT_TRUE(world.IsInFog(at));
        world.AddFOWVisibility(at, 30);
        EXPECT_EQ(world.IsInFog(at), c.fogAfterReveal);
        // Far off its grid no cell hides a point: only a region without a
        // grid has it in fog.
        EXPECT_EQ(world.IsInFog(WorldVec3(world.GetRegion(0), Vec3(1e20f, 0, -1e20f))), c.fogAfterReveal);
    }
}

// The quest and region chunks end where their content does, whatever their
// length says, and the chunks after them are read from there.
TEST_F(WorldFileTest, QuestAndRegionChunksEndWhereTheirContentEnds)
{
    WorldFileWriter writer;
    writer.AddQuestFile("quests/one.qst");
    writer.AddQuestFile("quests/two.qst");
    writer.AddRegion("levels/a.lvl", Vec3(), RegionId{1, 0, 0, 0}).zoneRecord = "records/zones/a.dbr";
    writer.AddRegion("levels/b.lvl", Vec3(128, 0, 0), RegionId{2, 0, 0, 0});
    std::vector<uint8_t> const icons = GAME::Test::MakeRegionIconRecord(5, 1, 1, {1, 2, 3});
    writer.SetIcons(icons);
    writer.SetInstanceData({7, 7, 7});
    // Built once. Each case works on its own copy and changes one length field, so nothing else
    // differs between them.
    std::vector<uint8_t> const good = writer.Build();
    struct Case
    {
        uint32_t chunk;
        // The stored length, from the content's.
        std::function<uint32_t(uint32_t)> length;
        char const* what;
    };
    // For both chunks the stored length is tried as zero, too short, too long and beyond the file.
    // None of these may change what is read.
    Case const cases[] = {
        {WorldFile::CHUNK_QUEST_FILES, [](uint32_t) { return 0u; }, "quests, 0"},
        {WorldFile::CHUNK_QUEST_FILES, [](uint32_t n) { return n - 5; }, "quests, shorter"},
        {WorldFile::CHUNK_QUEST_FILES, [](uint32_t n) { return n + 6; }, "quests, longer"},
        {WorldFile::CHUNK_QUEST_FILES, [](uint32_t) { return 0xFFFFFFFFu; }, "quests, past the end"},
        {WorldFile::CHUNK_REGIONS, [](uint32_t) { return 0u; }, "regions, 0"},
        {WorldFile::CHUNK_REGIONS, [](uint32_t n) { return n / 2; }, "regions, shorter"},
        {WorldFile::CHUNK_REGIONS, [](uint32_t n) { return n + 1; }, "regions, longer"},
        {WorldFile::CHUNK_REGIONS, [](uint32_t) { return 0x80000000u; }, "regions, past the end"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        size_t const field = GAME::Test::FindWorldChunkLengthField(bytes, c.chunk);
        // The file begins with its header, so no length field can be at offset 0, and 0 can stand
        // for not found.
        ASSERT_NE(field, 0u);
        uint32_t content = 0;
        // The field holds the content's true length at first. The case works out a false one from
        // it, which is then written over the same four bytes.
        std::memcpy(&content, bytes.data() + field, 4);
        uint32_t const length = c.length(content);
        std::memcpy(bytes.data() + field, &length, 4);
        WorldFile file;
        ASSERT_TRUE(ReadWorldFileBytes(file, bytes));
        ASSERT_EQ(file.GetNumQuestFiles(), 2);
        EXPECT_EQ(file.GetQuestFile(1), "quests/two.qst");
        ASSERT_EQ(file.GetNumRegions(), 2);
        EXPECT_EQ(file.GetRegion(0).zoneRecord, "records/zones/a.dbr");
        EXPECT_EQ(file.GetRegion(1).name, "levels/b.lvl");
        // Icons and instance data come after the altered chunk. They match just if the reader went
        // on from where the content ended and not from where the length pointed.
        EXPECT_EQ(std::vector<uint8_t>(file.GetIconData(), file.GetIconData() + file.GetIconDataSize()), icons);
        EXPECT_EQ(file.GetInstanceDataSize(), 3u);
    }
    // Fields that run past the end of the file are still refused: here the
    // first region's bounds, after its name cut short.
    size_t const regions = GAME::Test::FindWorldChunkLengthField(good, WorldFile::CHUNK_REGIONS);
    // Keeps the 4-byte length field and 16 bytes after it, which end within the first region.
    std::vector<uint8_t> const cut(good.begin(), good.begin() + static_cast<ptrdiff_t>(regions + 20));
    WorldFile file;
    EXPECT_FALSE(ReadWorldFileBytes(file, cut));
}

// An empty instance-group chunk holds nothing: the groups the manager has
// stay, from a map as from a world file.
TEST_F(WorldFileTest, AnEmptyInstanceGroupChunkReadsNothing)
{
    GAME::Test::MapFileWriter map;
    map.AddRegion("levels/a.lvl", IntVec3(), RegionId{1, 0, 0, 0});
    map.AddChunk(17, {});
    WorldFileWriter worldFile;
    worldFile.AddRegion("levels/a.lvl", Vec3(), RegionId{1, 0, 0, 0});
    // An empty block in both formats, where the test above with a filled chunk 17 shows the groups
    // being replaced.
    worldFile.AddChunk(17, {});
    struct Case
    {
        char const* name;
        std::vector<uint8_t> bytes;
    };
    Case const cases[] = {{"empty.map", map.Build()}, {"empty.wrl", worldFile.Build()}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        InstanceGroupManager::Destroy();
        // Fetched after the destroy, since a pointer taken before it would be dangling. It must
        // stay valid across the load, as the checks below go on using it.
        InstanceGroupManager* manager = InstanceGroupManager::Get();
        manager->CreateNewGroup();
        manager->GetGroup(0)->SetName("Kept");
        m_engine.ClearMessages();
        ASSERT_TRUE(LoadBytes(c.bytes, c.name));
        ASSERT_EQ(manager->GetNumGroups(), 1);
        EXPECT_EQ(manager->GetGroup(0)->GetName(), "Kept");
        // Having no content is not treated as damage, so the log must not report it as such.
        EXPECT_FALSE(m_engine.Logged("instance groups are damaged"));
    }
}

} // namespace
} // namespace GAME
