/*
 * Checks how a world is loaded from a map file, replaced by a second load, and unloaded. Most
 * tests build the bytes with MapFileWriter, write them to a temporary folder and call World::Load,
 * which finds them through the engine's file system. Damage is done either to the writer's content
 * before Build or to the finished bytes at positions that Build reports in its Layout. The outcome
 * is read from the world, from the engine's recorded messages and from a count of "loaded" events.
 * A refused load must leave no trace but its messages, which is checked by comparing a text
 * description taken before and after.
 */
#include "world/World.h"

#include "core/BinaryReader.h"
#include "core/EventManager.h"
#include "core/Thread.h"
#include "core/Event.h"
#include "effects/Skybox.h"
#include "resources/File.h"
#include "resources/FileSystem.h"
#include "tests/support/ArchiveWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/MapFileWriter.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/SectorDataWriter.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeOut.h"
#include "resources/ChunkedBinaryWriter.h"
#include "world/InstanceGroup.h"
#include "world/MapChunkCallback.h"
#include "world/WorldGrid.h"
#include "world/Region.h"
#include "world/SectorData.h"
#include "world/SectorDataManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::MapFileWriter;

// Counts the world's "loaded" events (kind 4) while it is registered.
class LoadedEvents : public EventHandlerInterface
{
public:
    // The manager is given a plain pointer to this object, so the destructor has to take it out
    // again before the object is gone.
    LoadedEvents() { EventManager::Get()->Register(4, this); }
    ~LoadedEvents() override { EventManager::Get()->UnRegister(4, this); }
    void HandleEvent(GameEvent const* event) override
    {
        if (event->kind == 4)
            ++count;
    }
    char const* GetHandlerTypeName() const override { return "LoadedEvents"; }

    int count = 0;
};

// The host's reader of chunk 40: a u32 it keeps.
class Chunk40Reader : public MapChunkCallback
{
public:
    // Only a reference is kept: the vector must outlive each load that meets a chunk 40.
    explicit Chunk40Reader(std::vector<uint32_t>& values) : MapChunkCallback(40), m_values(values) {}
    // Takes four bytes whatever the chunk's size. Tests that give chunk 40 eight bytes rely on
    // this to leave four unread.
    void Read(BinaryReader& reader) override { m_values.push_back(reader.ReadUInt32()); }

private:
    std::vector<uint32_t>& m_values;
};

// Everything a load may change, as text: the regions (the objects
// themselves, their records, ranges, identifiers and neighbours), quest
// files, spawn points, bounds, grid, map file and file name, and the engine's
// sector data and instance groups.
std::string DescribeWorld(World& world, SectorDataManager const& sectorData)
{
    std::ostringstream out;
    auto const vec = [&out](Vec3 const& v) { out << " " << v.x << " " << v.y << " " << v.z; };
    out << "file " << world.GetFileName() << ", regions loaded " << world.RegionsLoaded() << ", connectivity "
        << world.IsConnectivityBuilt() << "\n";
    for (int i = 0; i < world.GetNumRegions(); ++i) {
        Region* region = world.GetRegion(i);
        RegionId const id = region->GetRegionId();
        out << "region " << i << " " << static_cast<void*>(region) << " " << region->GetName() << " at "
            << region->GetOffsetFromWorld().x << " " << region->GetOffsetFromWorld().y << " "
            << region->GetOffsetFromWorld().z << " bounds";
        vec(region->GetBoundingBox().center);
        vec(region->GetBoundingBox().half);
        // The number after "found" is 1 only if looking up the identifier gives back this very
        // region, so a stale or overwritten entry in the lookup shows here.
        out << " id " << id.w0 << " " << id.w1 << " " << id.w2 << " " << id.w3 << " found "
            << (world.GetRegionById(id) == region) << " level " << region->GetLevelDataOffset() << "+"
            << region->GetLevelDataLength() << " minimap " << region->GetMinimapOffset() << "+"
            << region->GetMinimapLength() << " records " << region->GetZoneRecord() << "|" << region->GetShrineRecord()
            << "|" << region->GetSkyboxRecord() << " neighbours";
        // Neighbours are written as region indices, in the order the region holds them, so a
        // reordered list counts as a change too.
        for (Region const* neighbour : region->GetConnectedRegions())
            out << " " << world.GetRegionIndex(neighbour);
        out << "\n";
    }
    for (int i = 0; i < world.GetNumQuestFiles(); ++i)
        out << "quest " << world.GetQuestFile(i) << "\n";
    for (int i = 0; i < world.GetNumPlayerSpawnPoints(); ++i) {
        WorldCoords const spawn = world.GetPlayerSpawnPoint(i);
        out << "spawn " << world.GetRegionIndex(spawn.GetRegion());
        vec(spawn.GetOrigin().GetRegionPosition());
        out << "\n";
    }
    out << "bounds";
    vec(world.GetWorldBounds().center);
    vec(world.GetWorldBounds().half);
    WorldGrid const* grid = world.GetWorldGrid();
    out << "\ngrid " << static_cast<void const*>(grid) << " " << (grid != nullptr ? grid->GetCellCount() : 0u);
    // The lock is given back only when one was obtained. A world without a map file leaves this
    // line out of the text, which also tells the two states apart.
    if (File* file = world.LockMapFile()) {
        out << "\nmap file " << static_cast<void*>(file) << " of " << file->GetLength() << " bytes";
        world.UnlockMapFile();
    }
    out << "\nsector data";
    // For each kind, the number of records and the address of the one at index 0; the address
    // changes if the records were thrown away and read again.
    for (unsigned kind = 0; kind < kNumSectorDataKinds; ++kind)
        out << " " << sectorData.GetNumSectorData(kind) << ":"
            << static_cast<void*>(sectorData.GetSectorData(kind, 0u));
    InstanceGroupManager const& groups = *InstanceGroupManager::Get();
    out << "\ngroups";
    for (int i = 0; i < groups.GetNumGroups(); ++i)
        out << " " << groups.GetGroup(i)->GetName();
    return out.str();
}

// The block the instance group manager saves for one group of that name.
std::vector<uint8_t> OneGroupBlock(char const* name)
{
    InstanceGroupManager::Destroy();
    InstanceGroupManager* manager = InstanceGroupManager::Get();
    manager->CreateNewGroup();
    manager->GetGroup(0)->SetName(name);
    ChunkedBinaryWriter writer;
    manager->Save(writer);
    std::vector<uint8_t> block;
    // The writer may hold its output in several blocks; joined in order they form the payload of
    // one chunk.
    for (size_t i = 0; i < writer.GetNumBlocks(); ++i)
        block.insert(block.end(), writer.GetBlock(i), writer.GetBlock(i) + writer.GetBlockLength(i));
    InstanceGroupManager::Destroy();
    return block;
}

// Gives each test a folder, a file system that reads from it, an engine and a world. Members are
// destroyed in reverse order, which the declarations rely on: the event counter unregisters first,
// then the engine goes while the file system still exists, and the folder is removed last.
class WorldLoad : public testing::Test
{
protected:
    WorldLoad()
    {
        // The temporary folder becomes the main source, so a path such as "maps/test.map" names a
        // file inside it.
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().c_str(), nullptr, false, false, false);
        m_engine.SetFileSystem(&m_fileSystem);
    }

    // Writes the bytes as "maps/test.map" and loads them.
    bool Load(std::vector<uint8_t> const& bytes, bool current = false)
    {
        // An EXPECT and not an ASSERT, because an ASSERT returns without a value and cannot stand
        // in a function that returns bool.
        EXPECT_TRUE(GAME::Test::WriteFileContents(m_dir.File("maps/test.map"), bytes));
        // The second argument asks for connectivity to be built, the third accepts only maps of
        // the current versions.
        return world.Load("maps/test.map", false, current);
    }
    bool Load(MapFileWriter const& map, bool current = false) { return Load(map.Build(), current); }

    GAME::Test::TempDir m_dir;
    // Declared before the engine: the world's map file closes through it.
    FileSystem m_fileSystem;
    GAME::Test::RecordingEngine m_engine;
    World& world = *m_engine.MakeWorld();
    // Registered after the world is made, so the count starts with the test's own loads.
    LoadedEvents events;
};

TEST_F(WorldLoad, HeaderVersionsAndTheCurrentVersionFlag)
{
    struct Case
    {
        uint8_t version;
        bool current;
        bool loads;
    };
    // Version 5 is the oldest taken, and only while the flag is off; 6 and 8 pass with the flag
    // on. 0x80 and 0xFF have the top bit set and must be refused whether the byte is read as
    // signed or unsigned.
    Case const cases[] = {
        {5, false, true},  {5, true, false},     {6, true, true},      {8, true, true},
        {4, false, false}, {0x80, false, false}, {0xFF, false, false},
    };
    for (Case const& c : cases) {
        // A refused load keeps the world it found. Without this unload the refused rows would
        // still see the region of the row before and not the expected count of 0.
        world.Unload();
        MapFileWriter map(c.version);
        map.AddRegion("a.lvl", IntVec3(), RegionId{1, 0, 0, 0});
        EXPECT_EQ(Load(map, c.current), c.loads) << int(c.version) << " " << c.current;
        EXPECT_EQ(world.GetNumRegions(), c.loads ? 1 : 0) << int(c.version);
        EXPECT_EQ(world.RegionsLoaded(), c.loads) << int(c.version);
    }
    // Three rows load: version 5 without the flag, and versions 6 and 8 with it.
    EXPECT_EQ(events.count, 3);
    // Ties the rows to the file: the version is the fourth byte of what the writer builds.
    EXPECT_EQ(MapFileWriter(5).Build()[3], 5);
}

// A file that is neither a world nor a map this load takes is refused in
// one line that names it and says what it is.
TEST_F(WorldLoad, AFileThatIsNeitherAWorldNorAMapIsRefusedInOneLine)
{
    struct Case
    {
        char const* what;
        std::vector<uint8_t> bytes;
        bool current;
        // Part of the expected message. The first row quotes the bytes in hexadecimal: 'P' is 50
        // and 'K' is 4b.
        char const* reason;
    } const cases[] = {
        {"other bytes", {'P', 'K', 3, 4, 0, 0, 0, 0}, false, "neither a world nor a map (it begins with 50 4b 03 04)"},
        {"a map of an older version", MapFileWriter(5).Build(), true, "map version (5)"},
        {"two bytes", {'W', 'R'}, false, "first 4 bytes cannot be read"},
        {"nothing", {}, false, "first 4 bytes cannot be read"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Error lines add up over loads, and the count of one below is meant for this case alone.
        m_engine.ClearMessages();
        EXPECT_FALSE(Load(c.bytes, c.current));
        std::vector<std::string> const errors = m_engine.ErrorLines();
        // Has to stop the test on failure, since the first line is read next.
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find("maps/test.map"), std::string::npos) << errors[0];
        EXPECT_NE(errors[0].find(c.reason), std::string::npos) << errors[0];
    }
    EXPECT_EQ(events.count, 0);
}

TEST_F(WorldLoad, AnEmptyChunkAreaLoadsNoRegionsAndStillSendsTheEvent)
{
    std::vector<uint8_t> const bytes = MapFileWriter().Build();
    // Four header bytes and the four-byte size of the chunk area, with nothing after them.
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_TRUE(Load(bytes));
    EXPECT_EQ(world.GetNumRegions(), 0);
    // Load succeeded, yet this is false: it tells whether regions are there, not whether the last
    // load went well.
    EXPECT_FALSE(world.RegionsLoaded());
    EXPECT_EQ(events.count, 1);
    EXPECT_EQ(world.GetFileName(), "maps/test.map");
}

TEST_F(WorldLoad, RecordFieldsFollowTheVersion)
{
    struct Case
    {
        uint8_t version;
        char const* zone;
        char const* shrine;
        char const* skybox;
    };
    // Each row lists what must come back for that version: the zone record alone at 5, the shrine
    // record too at 7, the skybox record too at 8.
    Case const cases[] = {
        {5, "records/zones/a.dbr", "", ""},
        {7, "records/zones/a.dbr", "records/shrines/b.dbr", ""},
        {8, "records/zones/a.dbr", "records/shrines/b.dbr", "records/sky/c.dbr"},
    };
    for (Case const& c : cases) {
        MapFileWriter map(c.version);
        MapFileWriter::Region& written = map.AddRegion("levels/one.lvl", IntVec3(-3, 4, 5), RegionId{9, 8, 7, 6});
        // The three records are set whatever the version, so a field the version lacks has to come
        // back empty. Mixed case and backslashes are deliberate input: "Records\Zones\A.dbr" must
        // read back as "records/zones/a.dbr".
        written.zoneRecord = "Records\\Zones\\A.dbr";
        written.shrineRecord = "Records/Shrines/B.dbr";
        written.skyboxRecord = "records/sky/c.dbr";
        ASSERT_TRUE(Load(map)) << int(c.version);
        Region const* region = world.GetRegion(0);
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(region->GetName(), "levels/one.lvl");
        EXPECT_EQ(region->GetOffsetFromWorld(), IntVec3(-3, 4, 5));
        EXPECT_EQ(region->GetRegionId(), (RegionId{9, 8, 7, 6}));
        EXPECT_EQ(world.GetRegionById(RegionId{9, 8, 7, 6}), region);
        EXPECT_EQ(region->GetZoneRecord(), c.zone) << int(c.version);
        EXPECT_EQ(region->GetShrineRecord(), c.shrine) << int(c.version);
        EXPECT_EQ(region->GetSkyboxRecord(), c.skybox) << int(c.version);
        // The skybox object exists exactly when the region has a skybox record.
        EXPECT_EQ(region->GetSkybox() != nullptr, *c.skybox != '\0') << int(c.version);
    }
}

TEST_F(WorldLoad, BoundsAreStoredAsIntegersAndTheWorldBoundsHoldEveryRegion)
{
    MapFileWriter map;
    MapFileWriter::Region& first = map.AddRegion("a.lvl", IntVec3(), RegionId{1, 0, 0, 0});
    // A center followed by half sizes: x runs from 10 - 32 = -22 to 42, and z from -4 - 32 = -36
    // to 28.
    int32_t const bounds[6] = {10, 0, -4, 32, 16, 32};
    std::copy(std::begin(bounds), std::end(bounds), first.bounds);
    // Keeps the writer's default bounds, which reach 64 units from the offset: 1000 + 64 = 1064 is
    // the world's largest x, and y and z end at 64 on either side.
    map.AddRegion("b.lvl", IntVec3(1000, 0, 0), RegionId{2, 0, 0, 0});
    ASSERT_TRUE(Load(map));
    EXPECT_EQ(world.GetRegion(0)->GetBoundingBox(), ABBox(Vec3(10, 0, -4), Vec3(32, 16, 32)));
    // From (-22, -64, -64) to (1064, 64, 64).
    EXPECT_EQ(world.GetWorldBounds(), ABBox::FromMinMax(Vec3(-22, -64, -64), Vec3(1064, 64, 64)));
}

TEST_F(WorldLoad, TheMinimapTableMustHoldOnePairPerRegion)
{
    // Four regions, of which the last has no mini-map picture and so a length of 0 even when the
    // table is right.
    MapFileWriter map = GAME::Test::MakeSampleMap();
    MapFileWriter::Layout layout;
    ASSERT_TRUE(Load(map.Build(&layout)));
    ASSERT_EQ(world.GetNumRegions(), 4);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(world.GetRegion(i)->GetMinimapOffset(), layout.minimapOffsets[i]);
        EXPECT_GT(world.GetRegion(i)->GetMinimapLength(), 0u);
    }
    EXPECT_EQ(world.GetRegion(3)->GetMinimapLength(), 0u);

    // Three pairs for four regions cannot be matched up, so the whole table is dropped. The load
    // still succeeds, and regions 0 to 2 lose the mini-maps they had a moment ago.
    map.SetMinimapPairCount(3);
    ASSERT_TRUE(Load(map));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(world.GetRegion(i)->GetMinimapLength(), 0u) << i;
}

TEST_F(WorldLoad, SpawnPointsQuestFilesAndLevelRanges)
{
    MapFileWriter map = GAME::Test::MakeSampleMap();
    // The sample's regions are numbered 0 to 3, so 4 is the first number out of range. It is added
    // before a good one to show that skipping it does not lose the points that follow.
    map.AddSpawnPoint(4, Vec3(9, 9, 9));
    map.AddSpawnPoint(1, Vec3(7, 7, 7));
    MapFileWriter::Layout layout;
    ASSERT_TRUE(Load(map.Build(&layout)));

    // The spawn point of a region the map does not have is skipped; the
    // others are taken modulo their count.
    ASSERT_EQ(world.GetNumPlayerSpawnPoints(), 3);
    EXPECT_TRUE(m_engine.Logged("a spawn point names region 4 of 4; it is skipped"));
    // Index 2 is the point added last: the skipped one leaves no gap in the numbering.
    EXPECT_EQ(world.GetPlayerSpawnPoint(2).GetRegion(), world.GetRegion(1));
    // Three points are held, so 7 gives 7 % 3 = 1, the second of the sample's own.
    WorldCoords const second = world.GetPlayerSpawnPoint(7);
    EXPECT_EQ(second.GetRegion(), world.GetRegion(2));
    EXPECT_EQ(second.GetOrigin().GetRegionPosition(), Vec3(-4, 0, 8));
    EXPECT_EQ(second.GetXAxis(), Vec3(1, 0, 0));

    ASSERT_EQ(world.GetNumQuestFiles(), 2);
    EXPECT_EQ(world.GetQuestFile(1), "quests/side.qst");
    // One past the last index gives an empty name, not a failure.
    EXPECT_EQ(world.GetQuestFile(2), "");

    Region const* cave = world.GetRegion(3);
    EXPECT_FALSE(cave->GetRegionId().IsInvalid()) << "a zero identifier becomes a fresh one";
    EXPECT_EQ(world.GetRegionById(cave->GetRegionId()), cave);
    // The offset is compared with the position the writer noted while building, so it counts from
    // the start of the file.
    EXPECT_EQ(cave->GetLevelDataOffset(), layout.levelOffsets[3]);
    EXPECT_EQ(cave->GetLevelDataLength(), 4u);
    EXPECT_EQ(world.GetRegion(0)->GetLevelDataLength(), 0u);
    EXPECT_EQ(cave->GetShrineRecord(), "records/shrines/cave.dbr");
}

TEST_F(WorldLoad, UnknownChunksGoToTheHostsCallbackOrAreSkipped)
{
    std::vector<uint8_t> const bytes = GAME::Test::MakeSampleMap().Build();
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(world.GetNumRegions(), 4) << "chunk 40 is skipped without a reader";

    std::vector<uint32_t> values;
    // The reader stays installed from here on: the load of the sample and the later one of the
    // longer chunk both go through it.
    ASSERT_TRUE(world.InstallMapChunkCallback(new Chunk40Reader(values)));
    ASSERT_TRUE(Load(bytes));
    EXPECT_EQ(values, std::vector<uint32_t>{0x4D415034u});

    // A reader that stops short of its chunk's end fails the load.
    MapFileWriter longer;
    // Eight bytes, of which the reader takes the first four. Four left over mean that reader and
    // file disagree about the format, so the load fails rather than going on at the chunk's end.
    longer.AddChunk(40, {1, 0, 0, 0, 2, 0, 0, 0});
    EXPECT_FALSE(Load(longer));
    EXPECT_TRUE(m_engine.Logged("chunk 40 holds 8 bytes, its content 4"));
}

TEST_F(WorldLoad, ChunksTheEngineDoesNotReadYetAreSkippedBySize)
{
    MapFileWriter map;
    map.AddRegion("a.lvl", IntVec3(), RegionId{1, 0, 0, 0});
    // Payloads of 0, 3 and 1 bytes: a loader that steps by anything but the size each chunk states
    // loses its place. Two chunks of one number must be no trouble either.
    map.AddChunk(17, {});
    map.AddChunk(17, {1, 2, 3});
    map.AddChunk(22, {9});
    map.AddQuestFile("quests/after.qst");
    ASSERT_TRUE(Load(map));
    EXPECT_EQ(world.GetQuestFile(0), "quests/after.qst");
    EXPECT_TRUE(m_engine.Logged("Map file is using old mini-map data format."));
}

TEST_F(WorldLoad, TheSectorDataChunkFillsTheEnginesSectorData)
{
    SectorDataManager& sectorData = *m_engine.GetSectorDataManager();
    SectorDataManager sample;
    // Puts one record into each of the kinds checked below, so an undamaged stream gives a count
    // of 1 for both.
    GAME::Test::FillSampleSectorData(sample);
    std::vector<uint8_t> const stream = GAME::Test::SaveSectorData(sample);
    std::vector<uint8_t> refused = stream;
    refused[0] = 3; // an unknown format version

    struct Case
    {
        std::vector<uint8_t> chunk;
        int recordsPerKind;
        bool warned;
    };
    // Sector data is read as far as it goes. Cut by three bytes, the stream still yields its fog
    // record and loses only the challenge record; an unknown version or three stray bytes yield
    // nothing. Damage gives a warning and does not fail the load, unlike the regions' own chunks.
    Case const cases[] = {
        {stream, 1, false},
        {refused, 0, true},
        {std::vector<uint8_t>(stream.begin(), stream.end() - 3), 1, true}, // kind 13's record is cut
        {{4, 5, 6}, 0, true},
    };
    std::vector<uint32_t> values;
    ASSERT_TRUE(world.InstallMapChunkCallback(new Chunk40Reader(values)));
    for (Case const& c : cases) {
        m_engine.ClearMessages();
        // Emptied for each case, since the reader only appends and exactly one value is expected.
        values.clear();
        MapFileWriter map;
        map.AddRegion("a.lvl", IntVec3(), RegionId{1, 0, 0, 0});
        map.AddChunk(24, c.chunk);
        // Stands behind the damaged chunk as a marker: the 9 arrives only if the loader goes on
        // from the stated end of chunk 24, not from where reading broke off.
        map.AddChunk(40, {9, 0, 0, 0});
        ASSERT_TRUE(Load(map)) << c.chunk.size();
        EXPECT_EQ(values, std::vector<uint32_t>{9}) << "the chunk after it is read";
        EXPECT_EQ(sectorData.GetNumSectorData(SECTOR_DATA_FOG), c.recordsPerKind) << c.chunk.size();
        EXPECT_EQ(sectorData.GetNumSectorData(SECTOR_DATA_CHALLENGE), c.warned ? 0 : 1) << c.chunk.size();
        EXPECT_EQ(m_engine.Logged("its sector data is refused or damaged"), c.warned) << c.chunk.size();
        world.Unload();
        // Looks the record up by its identifier, while the inner call takes the sample's record by
        // index. It would find a record that had stayed reachable by identifier after the unload.
        EXPECT_EQ(sectorData.GetSectorData(SECTOR_DATA_FOG, sample.GetSectorData(0, 0u)->id), nullptr)
            << "the world's unload empties the sector data";
    }
}

TEST_F(WorldLoad, ASecondLoadReplacesTheRegionsOfTheFirst)
{
    ASSERT_TRUE(Load(GAME::Test::MakeSampleMap()));
    ASSERT_EQ(world.GetNumRegions(), 4);
    Region* first = world.GetRegion(0);
    // Copied out while the region exists: the next load deletes it, and the pointer must not be
    // followed after that.
    RegionId const firstId = first->GetRegionId();

    MapFileWriter next;
    next.AddRegion("other.lvl", IntVec3(5, 0, 0), RegionId{0x77, 0, 0, 0});
    ASSERT_TRUE(Load(next));
    ASSERT_EQ(world.GetNumRegions(), 1);
    EXPECT_EQ(world.GetRegion(0)->GetName(), "other.lvl");
    // The lookup by identifier has to forget the old regions as well, or it would hand out deleted
    // ones.
    EXPECT_EQ(world.GetRegionById(firstId), nullptr);
    EXPECT_EQ(world.GetNumPlayerSpawnPoints(), 0) << "spawn points of deleted regions go with them";
    EXPECT_EQ(events.count, 2);
}

// A map has no sector data file beside it: one of its name in an earlier
// folder source, an editor's world's, keeps no map from loading where it is.
TEST_F(WorldLoad, AMapLoadsThoughAnEarlierFolderHoldsSectorDataOfItsName)
{
    GAME::Test::TempDir earlier;
    SectorDataManager sectors;
    ASSERT_TRUE(GAME::Test::WriteFileContents(earlier.File("maps/sample.sd"), GAME::Test::SaveSectorData(sectors)));
    // Sources of this partition are searched before the main one, where the map itself lies.
    ASSERT_TRUE(m_fileSystem.AddSource(FileSystem::PARTITION_0, earlier.Path().c_str(), nullptr, false, false, false));
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("maps/sample.map"), GAME::Test::MakeSampleMap().Build()));
    m_engine.ClearMessages();
    EXPECT_TRUE(world.Load("maps/sample.map", false, true));
    EXPECT_EQ(world.GetNumRegions(), 4);
    // Searches for the common start of both names, so a message about either the map or the sector
    // data file fails the test.
    EXPECT_FALSE(m_engine.Logged("maps/sample"));
    // The world is unloaded and the source removed while the folder still exists; it is a local of
    // this test and goes before the fixture's file system does.
    world.Unload();
    m_fileSystem.RemoveSourcesFromPartition(FileSystem::PARTITION_0);
}

TEST_F(WorldLoad, ConnectivityIsBuiltWhenAsked)
{
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("maps/sample.map"), GAME::Test::MakeSampleMap().Build()));
    ASSERT_TRUE(world.Load("maps/sample.map", true, true));
    EXPECT_TRUE(world.IsConnectivityBuilt());
    Region* west = world.GetRegion(0);
    Region* middle = world.GetRegion(1);
    Region* east = world.GetRegion(2);
    Region* cave = world.GetRegion(3);
    // The three stand in a row, so the middle one touches both others, listed here in region
    // order.
    EXPECT_EQ(middle->GetConnectedRegions(), (mem::vector<Region*>{west, east}));
    EXPECT_TRUE(west->IsNeighbor(middle));
    // Only direct contact counts; being reached through the middle region does not make two
    // regions neighbours.
    EXPECT_FALSE(west->IsNeighbor(east));
    EXPECT_TRUE(cave->GetConnectedRegions().empty());
}

TEST_F(WorldLoad, FilesThatAreNotMapsAreRefused)
{
    EXPECT_FALSE(world.Load("maps/none.map", false, false));
    // An empty file, half a header, a world header with nothing useful behind it, and the header
    // of a level.
    std::vector<std::vector<uint8_t>> const files = {
        {}, {'M', 'A'}, {'W', 'R', 'L', 9, 0, 0, 0, 0}, {'L', 'V', 'L', 15}};
    for (auto const& bytes : files)
        EXPECT_FALSE(Load(bytes)) << bytes.size();
    // Null also means that no lock was taken, so there is nothing to unlock.
    EXPECT_FALSE(world.LockMapFile()) << "a refused file is not kept";
    EXPECT_EQ(events.count, 0);
}

// Every way a chunk area can lie about its sizes ends the load with a
// message, never a read outside the file.
TEST_F(WorldLoad, DamagedMapsFailCleanly)
{
    MapFileWriter::Layout layout;
    std::vector<uint8_t> const good = GAME::Test::MakeSampleMap().Build(&layout);
    // Chunk 1 holds the regions, 25 the mini-map table and 27 the quest files.
    MapFileWriter::Layout::Chunk const* regions = layout.Find(1);
    MapFileWriter::Layout::Chunk const* minimaps = layout.Find(25);
    MapFileWriter::Layout::Chunk const* quests = layout.Find(27);
    ASSERT_TRUE(regions && minimaps && quests);
    // A chunk begins with its number, then its size at 4 and its content at 8. Here the content
    // starts with a count, so the first record is at 12 and the count lies four bytes before it.
    uint32_t const firstRecord = regions->position + 12;
    // The sum is 115 bytes and includes strings of region 0, so it holds only while the sample map
    // keeps their lengths. The level's length is the next field, four bytes on.
    uint32_t const levelField = firstRecord + 24 + 12 + 16 + 4 + 24 + 4 + 4 + 27; // region 0's level offset
    struct Case
    {
        char const* what;
        // Changes a fresh copy of the good file in place; the size of the file stays the same.
        std::function<void(std::vector<uint8_t>&)> damage;
        char const* message;
    };
    // The numbers are chosen to catch unchecked sums. An area as long as the whole file overruns
    // it by the 8 bytes before the area. A chunk size of 0xFFFFFFF0 added to a position wraps in
    // 32 bits and seems to end before it began, and a count of 0x10000000 times 16 wraps to 0.
    Case const cases[] = {
        {"area past the end", [&](auto& b) { GAME::Test::ArchiveWriter::PutUInt32(b, 4, uint32_t(b.size())); },
         "runs past the end of the file"},
        {"chunk longer than the area",
         [&](auto& b) { GAME::Test::ArchiveWriter::PutUInt32(b, regions->position + 4, 0xFFFFFFF0u); },
         "runs past the chunk area"},
        {"chunk size one short",
         [&](auto& b) { GAME::Test::ArchiveWriter::PutUInt32(b, regions->position + 4, regions->size - 1); },
         "region record 3 is truncated"},
        {"region count past the chunk",
         [&](auto& b) { GAME::Test::ArchiveWriter::PutUInt32(b, firstRecord - 4, 0x10000000u); },
         "region records cannot fit"},
        {"level past the end", [&](auto& b) { GAME::Test::ArchiveWriter::PutUInt32(b, levelField + 4, 0x7FFFFFFF); },
         "the level of region levels/sample/area0.lvl (2147483647 bytes at 0) runs past"},
        {"mini-map past the end",
         [&](auto& b) { GAME::Test::ArchiveWriter::PutUInt32(b, minimaps->position + 12, uint32_t(b.size())); },
         "mini-map image"},
        {"quest count past the chunk",
         [&](auto& b) { GAME::Test::ArchiveWriter::PutUInt32(b, quests->position + 8, 0x10000000u); },
         "quest files cannot fit"},
    };
    // Proves that the undamaged file loads, so each refusal below is due to its damage. It is also
    // the one load that the event count at the end allows for.
    ASSERT_TRUE(Load(good));
    EXPECT_EQ(world.GetRegion(0)->GetLevelDataLength(), 0u);
    for (Case const& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        m_engine.ClearMessages();
        EXPECT_FALSE(Load(bytes)) << c.what;
        EXPECT_TRUE(m_engine.Logged(c.message)) << c.what;
    }
    // Every truncation of the file, the header's included.
    for (size_t length = 0; length < good.size(); ++length)
        EXPECT_FALSE(Load(std::vector<uint8_t>(good.begin(), good.begin() + length))) << length;
    EXPECT_EQ(events.count, 1);
}

// A refused load leaves the world exactly as it was before the call,
// wherever the second file is refused: before, inside or after its regions,
// after its sector data and groups were read, or as a world file.
TEST_F(WorldLoad, ARefusedLoadLeavesTheWorldAsItWas)
{
    // The manager is shared by the whole process, so groups an earlier test left there are cleared
    // first.
    InstanceGroupManager::Destroy();
    SectorDataManager& sectorData = *m_engine.GetSectorDataManager();
    std::vector<uint32_t> values;
    ASSERT_TRUE(world.InstallMapChunkCallback(new Chunk40Reader(values)));
    SectorDataManager firstSectors;
    GAME::Test::FillSampleSectorData(firstSectors);
    SectorDataManager secondSectors;
    // Two fog records against the one of the first map, so the counts alone tell whose sector data
    // is in place.
    secondSectors.NewSectorData(SECTOR_DATA_FOG);
    secondSectors.NewSectorData(SECTOR_DATA_FOG);
    std::vector<uint8_t> const secondStream = GAME::Test::SaveSectorData(secondSectors);
    // Both blocks are made before the first load, because making one destroys the groups that are
    // loaded.
    std::vector<uint8_t> const firstGroups = OneGroupBlock("First");
    std::vector<uint8_t> const secondGroups = OneGroupBlock("Second");

    MapFileWriter first;
    first.AddRegion("levels/first/a.lvl", IntVec3(), RegionId{0x11, 0, 0, 1}).minimap =
        GAME::Test::MakeEncodedPicture(2, 2, 1);
    first.AddRegion("levels/first/b.lvl", IntVec3(128, 0, 0), RegionId{0x12, 0, 0, 1}).minimap =
        GAME::Test::MakeEncodedPicture(2, 2, 2);
    first.AddSpawnPoint(1, Vec3(5, 0, 5));
    first.AddQuestFile("quests/first.qst");
    first.AddChunk(17, firstGroups);
    first.AddChunk(24, GAME::Test::SaveSectorData(firstSectors));
    ASSERT_TRUE(first.Write(m_dir.File("maps/first.map")));
    // Loaded with connectivity, so that neighbours are part of what a refused load could spoil.
    ASSERT_TRUE(world.Load("maps/first.map", true, false));
    ASSERT_NE(world.GetWorldGrid(), nullptr);
    ASSERT_EQ(world.GetNumPlayerSpawnPoints(), 1);
    // Taken once. The refused loads all run against this same first world, without loading it
    // again, so damage from one case would also show in the next.
    std::string const before = DescribeWorld(world, sectorData);

    // The second map: three regions of its own, the last with a level block,
    // spawn points, mini-maps, a quest file, groups and sector data.
    auto const second = [&](MapFileWriter& map) -> MapFileWriter::Region& {
        for (int i = 0; i < 2; ++i)
            map.AddRegion("levels/second/" + std::to_string(i) + ".lvl", IntVec3(0, 0, 128 * i),
                          RegionId{0x21u + unsigned(i), 0, 0, 2})
                .minimap = GAME::Test::MakeEncodedPicture(2, 2, 3);
        // Added after the other regions, and no region is added while the reference is in use.
        MapFileWriter::Region& last =
            map.AddRegion("levels/second/last.lvl", IntVec3(0, -256, 0), RegionId{0x23, 0, 0, 2});
        last.level = {'L', 'V', 'L', 15};
        last.minimap = GAME::Test::MakeEncodedPicture(2, 2, 4);
        map.AddSpawnPoint(2, Vec3(1, 1, 1));
        map.AddSpawnPoint(0, Vec3(2, 2, 2));
        map.AddQuestFile("quests/second.qst");
        map.AddChunk(17, secondGroups);
        map.AddChunk(24, secondStream);
        return last;
    };
    using Layout = MapFileWriter::Layout;
    // The place is counted from the chunk's start: 4 is its size, 8 its count and 12 the first
    // entry.
    auto const put = [](std::vector<uint8_t>& bytes, Layout const& layout, uint32_t chunk, uint32_t at,
                        uint32_t value) {
        ASSERT_NE(layout.Find(chunk), nullptr) << chunk;
        GAME::Test::ArchiveWriter::PutUInt32(bytes, layout.Find(chunk)->position + at, value);
    };
    std::vector<uint8_t> padded = secondStream;
    // Three bytes more than the content needs, so the chunk claims more than its reader takes.
    padded.insert(padded.end(), {0, 0, 0});
    struct Case
    {
        char const* what;
        // Runs on the writer before the file is built, while the next one runs on the finished
        // bytes. Either may be null, and a case may use both.
        std::function<void(MapFileWriter&, MapFileWriter::Region&)> change;
        std::function<void(std::vector<uint8_t>&, Layout const&)> damage;
        char const* message;
    };
    Case const cases[] = {
        {"a chunk area past the end of the file", nullptr,
         [](auto& b, Layout const&) { GAME::Test::ArchiveWriter::PutUInt32(b, 4, uint32_t(b.size())); },
         "runs past the end of the file"},
        {"a region count past its chunk", nullptr, [&](auto& b, Layout const& l) { put(b, l, 1, 8, 0x10000000u); },
         "region records cannot fit"},
        {"the last region's bounds out of range", [](MapFileWriter&, auto& last) { last.bounds[3] = 1 << 30; }, nullptr,
         "region levels/second/last.lvl has bounds no region can have"},
        {"the last region record cut short", nullptr,
         [&](auto& b, Layout const& l) { put(b, l, 1, 4, l.Find(1)->size - 1); }, "region record 2 is truncated"},
        {"spawn points past their chunk", nullptr, [&](auto& b, Layout const& l) { put(b, l, 16, 8, 0x10000000u); },
         "chunk 16 is truncated"},
        {"a mini-map past the end of the file", nullptr,
         [&](auto& b, Layout const& l) { put(b, l, 25, 12, uint32_t(b.size())); }, "a mini-map image"},
        {"quest files past their chunk", nullptr, [&](auto& b, Layout const& l) { put(b, l, 27, 8, 0x10000000u); },
         "quest files cannot fit"},
        {"sector data shorter than its chunk, after the first",
         [&](MapFileWriter& map, auto&) { map.AddChunk(24, padded); }, nullptr, "chunk 24 holds"},
        {"a host's chunk read short, after groups and sector data",
         [](MapFileWriter& map, auto&) {
             // Comes after the groups and sector data that every second map carries, so those have
             // been read by the time the load is refused.
             map.AddChunk(40, {1, 0, 0, 0, 2, 0, 0, 0});
         },
         nullptr, "chunk 40 holds 8 bytes, its content 4"},
        {"a last chunk past the chunk area",
         [](MapFileWriter& map, auto&) {
             // Three bytes of content, whose size is then raised to 0xFFFF, far beyond the end of
             // the area.
             map.AddChunk(41, {1, 2, 3});
         },
         [&](auto& b, Layout const& l) { put(b, l, 41, 4, 0xFFFFu); }, "chunk 41 at byte"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        MapFileWriter map;
        MapFileWriter::Region& last = second(map);
        if (c.change)
            c.change(map, last);
        Layout layout;
        // The layout has to come from this very build, since a case may have added chunks or
        // changed the regions.
        std::vector<uint8_t> bytes = map.Build(&layout);
        if (c.damage)
            c.damage(bytes, layout);
        ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("maps/second.map"), bytes));
        m_engine.ClearMessages();
        EXPECT_FALSE(world.Load("maps/second.map", true, false));
        EXPECT_TRUE(m_engine.Logged(c.message));
        EXPECT_EQ(DescribeWorld(world, sectorData), before);
    }

    // Nor does a file that is not there, or a world file that is refused,
    // though a sector data file stands beside it.
    EXPECT_FALSE(world.Load("maps/absent.map", true, false));
    EXPECT_EQ(DescribeWorld(world, sectorData), before);
    // A valid stream, so if the refused world file let its sector data in, the description would
    // show two fog records.
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("maps/second.sd"), secondStream));
    std::vector<uint8_t> const refusedWorld = {'W', 'R', 'L', 9, 19, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("maps/second.wrl"), refusedWorld));
    m_engine.ClearMessages();
    EXPECT_FALSE(world.Load("maps/second.wrl", true, false));
    EXPECT_TRUE(m_engine.Logged("World file maps/second.wrl cannot be read"));
    EXPECT_EQ(DescribeWorld(world, sectorData), before);
    // Only the first map sent the event; a refused load must not announce a world.
    EXPECT_EQ(events.count, 1);

    // The second map whole replaces all of it.
    MapFileWriter map;
    // Used without a change this time, which also shows that the cases were refused for their
    // damage and not for what the second map holds.
    second(map);
    ASSERT_TRUE(map.Write(m_dir.File("maps/second.map")));
    ASSERT_TRUE(world.Load("maps/second.map", true, false));
    EXPECT_EQ(events.count, 2);
    ASSERT_EQ(world.GetNumRegions(), 3);
    EXPECT_EQ(world.GetRegion(2)->GetName(), "levels/second/last.lvl");
    EXPECT_EQ(world.GetRegionById(RegionId{0x11, 0, 0, 1}), nullptr);
    EXPECT_EQ(world.GetQuestFile(0), "quests/second.qst");
    EXPECT_EQ(world.GetNumPlayerSpawnPoints(), 2);
    // Two and not three: the records of the first map are replaced, not added to. The same goes
    // for the groups, whose number 0 is now the second map's.
    EXPECT_EQ(sectorData.GetNumSectorData(SECTOR_DATA_FOG), 2);
    EXPECT_EQ(InstanceGroupManager::Get()->GetGroup(0)->GetName(), "Second");
    EXPECT_EQ(world.GetFileName(), "maps/second.map");
    world.Unload();
    // Leaves no groups behind in the shared manager for the tests that follow.
    InstanceGroupManager::Destroy();
}

// A quest file name the chunk cannot hold costs that entry only: the map
// loads with it empty.
TEST_F(WorldLoad, AQuestFileNameTheChunkCannotHoldIsLeftEmpty)
{
    MapFileWriter::Layout layout;
    std::vector<uint8_t> const good = GAME::Test::MakeSampleMap().Build(&layout);
    MapFileWriter::Layout::Chunk const* quests = layout.Find(27);
    ASSERT_NE(quests, nullptr);
    // Past the chunk's number, its size and the count of names, four bytes each, lies the length
    // of the first name.
    uint32_t const firstName = quests->position + 12;
    // The first name takes its four-byte length and 15 characters, so the second one's length lies
    // 19 bytes on.
    uint32_t const secondName = firstName + 4 + uint32_t(std::string("quests/main.qst").size());
    struct Case
    {
        char const* what;
        uint32_t at;
        uint32_t length;
        char const* first;
        char const* second;
        char const* message;
    };
    // Both names have 15 characters and the second ends the chunk, so a length of 16 is one byte
    // too long and 17 two. If the first length is wrong, the start of the second name is unknown,
    // so both stay empty; the count stays 2 in each case.
    Case const cases[] = {
        {"first past the chunk area", firstName, 0x200000u, "", "", "quest file 0 runs past its chunk"},
        {"second two bytes past its chunk", secondName, 17u, "quests/main.qst", "", "quest file 1 runs past its chunk"},
        {"second one byte past its chunk", secondName, 16u, "quests/main.qst", "", "quest file 1 runs past its chunk"},
    };
    for (Case const& c : cases) {
        std::vector<uint8_t> bytes = good;
        GAME::Test::ArchiveWriter::PutUInt32(bytes, c.at, c.length);
        m_engine.ClearMessages();
        ASSERT_TRUE(Load(bytes)) << c.what;
        EXPECT_EQ(world.GetNumRegions(), 4) << c.what;
        ASSERT_EQ(world.GetNumQuestFiles(), 2) << c.what;
        EXPECT_EQ(world.GetQuestFile(0), c.first) << c.what;
        EXPECT_EQ(world.GetQuestFile(1), c.second) << c.what;
        EXPECT_TRUE(m_engine.Logged(c.message)) << c.what;
    }

    // Longer than any name may be, yet inside the chunk: skipped by its length.
    MapFileWriter map;
    // One byte over the limit of 1048576. Because the chunk really holds these bytes, the length
    // can be believed and the next name is still found.
    map.AddQuestFile(std::string(BinaryReader::kMaxStringLength + 1, 'q'));
    map.AddQuestFile("quests/after.qst");
    ASSERT_TRUE(Load(map));
    ASSERT_EQ(world.GetNumQuestFiles(), 2);
    EXPECT_EQ(world.GetQuestFile(0), "");
    EXPECT_EQ(world.GetQuestFile(1), "quests/after.qst");
    EXPECT_TRUE(m_engine.Logged("quest file 0 is longer than 1048576 bytes"));
}

TEST_F(WorldLoad, UnloadClosesTheMapFileAndForgetsTheWorld)
{
    ASSERT_TRUE(Load(GAME::Test::MakeSampleMap()));
    File* file = world.LockMapFile();
    ASSERT_NE(file, nullptr);
    // The lock is given back before the unload, so the null at the end comes from the closed file
    // and not from a lock still held.
    world.UnlockMapFile();
    world.Unload();
    EXPECT_EQ(world.GetNumRegions(), 0);
    EXPECT_EQ(world.GetNumQuestFiles(), 0);
    EXPECT_EQ(world.GetNumPlayerSpawnPoints(), 0);
    EXPECT_FALSE(world.RegionsLoaded());
    EXPECT_EQ(world.LockMapFile(), nullptr);
}

// The map file is the one thing the level-loading thread shares with the
// main thread.
TEST_F(WorldLoad, ANestedMapFileLockGivesNullAndTheOuterUnlockFreesIt)
{
    ASSERT_TRUE(Load(GAME::Test::MakeSampleMap()));
    File* file = world.LockMapFile();
    ASSERT_NE(file, nullptr);
    // A second lock by the same thread gives null at once instead of waiting for itself. It takes
    // nothing, so the single unlock below is enough to free the file.
    EXPECT_EQ(world.LockMapFile(), nullptr);
    // The failed nested call must not have disturbed the outer lock: the file can still be read.
    EXPECT_NE(file->Lock(0, 4), nullptr);
    file->Unlock();
    world.UnlockMapFile();

    // Takes the file from a second thread, which can succeed only if the unlock above really freed
    // it.
    class Reader : public Thread
    {
    public:
        explicit Reader(World& world) : m_world(world) {}
        // The thread uses the event and the pointer below. Joining here ends it before they are
        // destroyed; in the base class destructor it would be too late.
        ~Reader() override { Join(); }
        Event done;
        // Written by the thread and read by the test, hence atomic.
        std::atomic<File*> got{nullptr};

    protected:
        void Run() override
        {
            got = m_world.LockMapFile();
            if (got != nullptr)
                m_world.UnlockMapFile();
            // Set last, so that when the test wakes, the pointer is stored and the lock has been
            // given back.
            done.SetSignaled();
        }

    private:
        World& m_world;
    };
    Reader reader(world);
    reader.Start("MapFileReader");
    // The wait has a limit, so a file that was never freed is reported as a failure here.
    ASSERT_TRUE(reader.done.Wait(GAME::Test::kWaitLimitMilliseconds)) << "the other thread never got the map file";
    EXPECT_EQ(reader.got.load(), file);
}

} // namespace
} // namespace GAME
