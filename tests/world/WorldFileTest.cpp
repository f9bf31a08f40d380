#include "world/WorldFile.h"

#include "core/BinaryReader.h"
#include "core/Event.h"
#include "core/EventManager.h"
#include "resources/ChunkedBinaryWriter.h"
#include "resources/FileSystem.h"
#include "tests/support/FileContents.h"
#include "tests/support/MapFileWriter.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorldFileWriter.h"
#include "world/InstanceGroup.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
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
    WorldFileLoadedEvents() { EventManager::Get()->Register(4, this); }
    ~WorldFileLoadedEvents() override { EventManager::Get()->UnRegister(4, this); }
    void HandleEvent(GameEvent const* event) override { count += event->kind == 4; }
    char const* GetHandlerTypeName() const override { return "WorldFileLoadedEvents"; }
    int count = 0;
};

bool ReadWorldFileBytes(WorldFile& file, std::vector<uint8_t> const& bytes)
{
    BinaryReader reader(bytes.data(), bytes.size());
    return file.Read(reader);
}

class WorldFileTest : public ::testing::Test
{
protected:
    WorldFileTest()
    {
        InstanceGroupManager::Destroy();
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.Path().c_str(), nullptr, false, false, false);
        m_engine.SetFileSystem(&m_fileSystem);
    }
    ~WorldFileTest() override
    {
        world.Unload();
        InstanceGroupManager::Destroy();
        WorldFile::SetRegionListPath("");
    }

    bool LoadBytes(std::vector<uint8_t> const& bytes, std::string const& name = "test.wrl")
    {
        EXPECT_TRUE(GAME::Test::WriteFileContents(m_dir.File(name), bytes));
        return world.Load(name, true, false);
    }

    GAME::Test::TempDir m_dir;
    FileSystem m_fileSystem;
    GAME::Test::RecordingEngine m_engine;
    World& world = *m_engine.MakeWorld();
    WorldFileLoadedEvents events;
};

TEST_F(WorldFileTest, SaveAndLoadRoundTripEverythingAndBuildNoGrid)
{
    world.SetFileName("saved.wrl");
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
    std::vector<uint8_t> const icon = GAME::Test::MakeRegionIconRecord(11, 2, 3, {9, 8, 7});
    BinaryReader iconReader(icon.data(), icon.size());
    ASSERT_TRUE(world.GetRegion(a)->LoadRegionIcon(iconReader));
    InstanceGroupManager::Get()->CreateNewGroup();
    InstanceGroupManager::Get()->GetGroup(0)->SetName("Saved Group");
    UniqueId const groupId = InstanceGroupManager::Get()->GetGroup(0)->GetGroupID();

    ASSERT_TRUE(world.Save());
    EXPECT_TRUE(std::filesystem::exists(m_dir.File("saved.sd")));
    std::optional<std::string> const bytes = GAME::Test::ReadFileContents(m_dir.File("saved.wrl"));
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(bytes->substr(0, 4), std::string("WRL\x09"));

    world.Unload();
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
    EXPECT_EQ(world.GetRegionById(RegionId{1, 2, 3, 4}), first);
    EXPECT_EQ(first->GetZoneRecord(), "records/zones/a.dbr");
    EXPECT_EQ(first->GetShrineRecord(), "records/shrines/a.dbr");
    EXPECT_EQ(first->GetSkyboxRecord(), "records/sky/a.dbr");
    EXPECT_EQ(second->GetZoneRecord(), "records/zones/b.dbr");
    EXPECT_EQ(second->GetShrineRecord(), "");
    EXPECT_EQ(first->GetIconWord(), 11u);
    EXPECT_EQ(first->GetIconHeight(), 3u);
    EXPECT_EQ(first->GetIconData(), (mem::vector<uint8_t>{9, 8, 7}));
    EXPECT_TRUE(second->GetIconData().empty());
    ASSERT_EQ(InstanceGroupManager::Get()->GetNumGroups(), 1);
    EXPECT_EQ(InstanceGroupManager::Get()->GetGroup(0)->GetName(), "Saved Group");
    EXPECT_EQ(InstanceGroupManager::Get()->GetGroup(0)->GetGroupID(), groupId);
}

TEST_F(WorldFileTest, SaveFailsWithoutAWritableFile)
{
    // A folder where the file should be cannot be opened for writing.
    std::filesystem::create_directories(m_dir.File("taken.wrl"));
    world.SetFileName("taken.wrl");
    EXPECT_FALSE(world.Save());
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("taken.sd")));
}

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
        {5, "", "", ""},
        {6, "z", "", ""},
        {7, "z", "", ""},
        {8, "z", "s", ""},
        {9, "z", "s", "k"},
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

TEST_F(WorldFileTest, OldVersionsTruncateOffsetsAndSkipTheirBlocks)
{
    struct Case
    {
        uint8_t version;
        std::vector<uint8_t> block;
    };
    Case const cases[] = {{0, {}}, {1, {}}, {2, {}}, {3, {1, 2, 3, 4, 5}}, {3, {}}, {4, {}}, {0x80, {}}, {0xFF, {}}};
    for (Case const& c : cases) {
        WorldFileWriter writer(c.version);
        writer.AddRegion("levels/a.lvl", Vec3(2.9f, -2.9f, 0.5f), RegionId{7, 7, 7, 7}).oldBlock = c.block;
        writer.AddRegion("levels/b.lvl", Vec3(-0.9f, 130.99f, -7.0f), RegionId{}).oldBlock = c.block;
        WorldFile file;
        ASSERT_TRUE(ReadWorldFileBytes(file, writer.Build())) << int(c.version);
        ASSERT_EQ(file.GetNumRegions(), 2) << int(c.version);
        EXPECT_EQ(file.GetRegion(0).offset, IntVec3(2, -2, 0)) << int(c.version);
        EXPECT_EQ(file.GetRegion(1).offset, IntVec3(0, 130, -7)) << int(c.version);
        EXPECT_EQ(file.GetRegion(1).name, "levels/b.lvl") << int(c.version);
        EXPECT_TRUE(file.GetRegion(0).id.IsInvalid() || file.GetRegion(0).id == RegionId()) << int(c.version);
        EXPECT_EQ(file.GetNumQuestFiles(), 0);
        EXPECT_EQ(file.GetIconDataSize(), 0u);
    }
}

TEST_F(WorldFileTest, UnknownChunksAreSkippedAndTheBlocksAreCopied)
{
    WorldFileWriter writer;
    writer.AddChunk(99, {1, 2, 3, 4, 5});
    writer.AddQuestFile("quests/q.qst");
    writer.SetIcons({4, 3, 2, 1});
    writer.SetInstanceData({6, 6});
    writer.AddChunk(100, {});
    WorldFile file;
    ASSERT_TRUE(ReadWorldFileBytes(file, writer.Build()));
    ASSERT_EQ(file.GetNumQuestFiles(), 1);
    EXPECT_EQ(file.GetQuestFile(0), "quests/q.qst");
    ASSERT_EQ(file.GetIconDataSize(), 4u);
    EXPECT_EQ(file.GetIconData()[0], 4);
    ASSERT_EQ(file.GetInstanceDataSize(), 2u);

    WorldFile wrong;
    EXPECT_FALSE(ReadWorldFileBytes(wrong, {'W', 'R', 'M', 9}));
    EXPECT_FALSE(ReadWorldFileBytes(wrong, {'W', 'R'}));
}

TEST_F(WorldFileTest, ATruncatedFileIsRefusedWithoutOverRead)
{
    std::vector<uint8_t> const whole = GAME::Test::MakeSampleWorldFile();
    // The lengths at which a chunk ends read as whole files.
    std::vector<size_t> ends = {4};
    for (size_t at = 4; at + 8 <= whole.size();) {
        uint32_t length = 0;
        std::memcpy(&length, whole.data() + at + 4, 4);
        at += 8 + length;
        ends.push_back(at);
    }
    ASSERT_EQ(ends.back(), whole.size());
    for (size_t length = 0; length <= whole.size(); ++length) {
        std::vector<uint8_t> const part(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
        WorldFile file;
        bool const complete = std::find(ends.begin(), ends.end(), length) != ends.end();
        EXPECT_EQ(ReadWorldFileBytes(file, part), complete) << length;
    }
    std::vector<uint8_t> const cut(whole.begin(), whole.end() - 3);
    EXPECT_FALSE(LoadBytes(cut));
    EXPECT_EQ(events.count, 0);
    // A region count far beyond the bytes.
    std::vector<uint8_t> hostile = {'W', 'R', 'L', 9, 19, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    WorldFile file;
    EXPECT_FALSE(ReadWorldFileBytes(file, hostile));
    std::vector<uint8_t> oldHostile = {'W', 'R', 'L', 1, 0xFF, 0xFF, 0xFF, 0x0F};
    EXPECT_FALSE(ReadWorldFileBytes(file, oldHostile));
}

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
    EXPECT_EQ(WorldFile::GetRegionListPath(), "");
    ASSERT_TRUE(LoadBytes(GAME::Test::MakeSampleWorldFile()));
    EXPECT_FALSE(std::filesystem::exists(m_dir.File("compile.txt")));
    WorldFile::SetRegionListPath("compile.txt");
    ASSERT_TRUE(LoadBytes(GAME::Test::MakeSampleWorldFile()));
    EXPECT_EQ(GAME::Test::ReadFileContents(m_dir.File("compile.txt")), std::string("levels/a.lvl\nlevels/b.lvl\n"));
}

TEST_F(WorldFileTest, AMapFilesChunk17FillsTheManager)
{
    InstanceGroupManager* manager = InstanceGroupManager::Get();
    manager->CreateNewGroup();
    manager->GetGroup(0)->SetName("From Map");
    ChunkedBinaryWriter writer;
    manager->Save(writer);
    std::vector<uint8_t> const block(writer.GetBlock(0), writer.GetBlock(0) + writer.GetBlockLength(0));
    UniqueId const id = manager->GetGroup(0)->GetGroupID();
    manager->CreateNewGroup();

    GAME::Test::MapFileWriter map;
    map.AddRegion("a.lvl", IntVec3(), RegionId{1, 0, 0, 0});
    map.AddChunk(17, block);
    ASSERT_TRUE(LoadBytes(map.Build(), "groups.map"));
    ASSERT_EQ(manager->GetNumGroups(), 1);
    EXPECT_EQ(manager->GetGroup(0)->GetName(), "From Map");
    EXPECT_EQ(manager->GetGroup(0)->GetGroupID(), id);
}

} // namespace
} // namespace GAME
