/*
 * Runs the region loader one update at a time and watches when it reports that it is done. A
 * region first needs its level and, when that level carries a navigation blob, the navigation
 * manager must hold the blob; after that the loader passes six markers in turn. Load requests go
 * to a queue that merely records them, so a level arrives when a test loads it by hand. The last
 * test builds the loader from a frustum instead of a list and checks which regions it asks for.
 */
#include "world/RegionLoader.h"

#include "core/ObjectManager.h"
#include "core/Singleton.h"
#include "navigation/NavManager.h"
#include "resources/ResourceLoader.h"
#include "tests/support/LevelFileWriter.h"
#include "tests/support/MappedWorld.h"
#include "tests/support/StreamingFixture.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <vector>

namespace GAME {
namespace {

class RegionLoaderTest : public testing::Test
{
protected:
    RegionLoaderTest() { fixture.world.SetLevelLoadQueue(&queue); }
    // Members are destroyed in reverse order, so the queue goes before the world. The world has to
    // let go of its pointer first.
    ~RegionLoaderTest() override { fixture.world.SetLevelLoadQueue(nullptr); }

    // A region whose level file holds one rock and, when given, a
    // navigation blob.
    Region* AddRegion(std::string const& name, std::vector<uint8_t> const& navigation = {})
    {
        GAME::Test::LevelFileWriter writer;
        writer.Box(ABBox(Vec3(), Vec3(64, 64, 64)));
        writer.Entity("records/stream/rock.dbr", Coords());
        // Without the chunk the level has no navigation data, which is what separates the plain
        // region from the pathed one in the waiting test.
        if (!navigation.empty())
            writer.Chunk(28, navigation);
        std::filesystem::create_directories((fixture.folder.Path() / name).parent_path());
        writer.WriteFile(fixture.folder.File(name));
        return fixture.AddRegion(name);
    }

    // Updates until done, at most `limit` times; the number of updates.
    int UpdatesUntilDone(RegionLoader& loader, int limit)
    {
        // Each pass updates before it checks, so a loader that finishes straight away gives 1.
        // Running out of updates gives -1.
        for (int i = 1; i <= limit; ++i) {
            loader.Update(16);
            if (loader.GetIsDone())
                return i;
        }
        return -1;
    }

    GAME::Test::StreamingFixture fixture;
    GAME::Test::RecordingLoadQueue queue;
    ResourceLoader resources{1};
};

TEST_F(RegionLoaderTest, AnEmptyListFinishesOnceNothingIsPendingDeletion)
{
    Object* doomed = ObjectManager::Get()->CreateObjectFromFile<Object>("records/stream/rock.dbr");
    ASSERT_NE(doomed, nullptr);
    // The object now waits on the deleted list. The single update below has to clear that list as
    // well as finish the loader.
    ObjectManager::Get()->DestroyObjectEx(doomed, __FILE__, __LINE__);
    RegionLoader loader(resources, {}, false);
    EXPECT_FALSE(loader.GetIsDone());
    loader.Update(16);
    EXPECT_TRUE(loader.GetIsDone());
    EXPECT_TRUE(loader.GetAreLevelsLoaded());
    EXPECT_EQ(ObjectManager::Get()->GetNumDeletedObjects(), 0u);
}

TEST_F(RegionLoaderTest, ARegionIsDoneAfterItsSixthMarkerAndThenKeptUsed)
{
    Region* region = AddRegion("levels/ready.lvl");
    Region* other = AddRegion("levels/other.lvl");
    RegionLoader loader(resources, {region}, true);
    ASSERT_EQ(loader.GetNumRegions(), 1u);

    // Regions not read from a map stream as the viewers see them: nothing is
    // queued, and the loader waits for the level.
    loader.Update(16);
    EXPECT_TRUE(queue.requests.empty());
    EXPECT_FALSE(loader.GetAreLevelsLoaded());
    // Five more updates get nowhere, since no marker is made before the level is there.
    EXPECT_EQ(UpdatesUntilDone(loader, 5), -1);

    // Loads the level directly, which stands in for what streaming would do. Six updates then make
    // the six markers and the seventh sees the last one passed.
    ASSERT_TRUE(region->LoadLevel(false, false));
    // The first marker, then five more, each made once the one before was
    // passed (at once here: nothing is queued).
    EXPECT_EQ(UpdatesUntilDone(loader, 20), 7);
    EXPECT_TRUE(loader.GetAreLevelsLoaded());

    // Done: every other region may go; the loader's own stays used.
    loader.Update(16);
    EXPECT_EQ(region->GetFramesNotUpdated(), 0u);
    EXPECT_LT(other->GetFramesNotUpdated(), region->GetIdleLimit());
}

TEST_F(RegionLoaderTest, ANavigationBlobIsWaitedForUntilTheManagerHoldsIt)
{
    Region* plain = AddRegion("levels/plain.lvl");
    Region* pathed = AddRegion("levels/pathed.lvl", {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_TRUE(plain->LoadLevel(false, false));
    ASSERT_TRUE(pathed->LoadLevel(false, false));
    ASSERT_NE(pathed->GetLevelPtr()->GetNavigationData(), nullptr);
    NavManager* navigation = Singleton<NavManager>::Get();
    // Makes sure the manager does not hold the blob although the level is loaded, so the blob is
    // the one thing still missing.
    navigation->RemoveData(pathed);

    RegionLoader waiting(resources, {pathed}, false);
    // Ten updates would be more than enough for a region that is ready, as it needs seven.
    EXPECT_EQ(UpdatesUntilDone(waiting, 10), -1);
    EXPECT_FALSE(waiting.GetAreLevelsLoaded());
    // A level without a blob does not wait for the manager.
    RegionLoader plainLoader(resources, {plain}, false);
    EXPECT_EQ(UpdatesUntilDone(plainLoader, 10), 7);

    navigation->AddData(pathed);
    // Seven again: the updates spent waiting did not use up any markers.
    EXPECT_EQ(UpdatesUntilDone(waiting, 10), 7);
    EXPECT_TRUE(waiting.GetAreLevelsLoaded());
}

TEST(RegionLoaderMapTest, AFrustumQueuesTheMapRegionsJustBeyondIt)
{
    GAME::Test::MappedWorld mapped;
    GAME::Test::MapFileWriter map;
    GAME::Test::AddBoxRegion(map, "levels/a.lvl", IntVec3(0, 0, 0), 64, 1);
    // Box a ends at x = 64 and this one begins at 150 - 64 = 86. Box c begins at 300 - 64 = 236,
    // which is 172 beyond a and too far to be queued.
    GAME::Test::AddBoxRegion(map, "levels/b.lvl", IntVec3(150, 0, 0), 64, 2); // 22 beyond a
    GAME::Test::AddBoxRegion(map, "levels/c.lvl", IntVec3(300, 0, 0), 64, 3);
    ASSERT_TRUE(mapped.Load(map, true));
    GAME::Test::RecordingLoadQueue queue;
    mapped.world.SetLevelLoadQueue(&queue);
    Region* a = mapped.world.GetRegion(0);
    {
        RegionLoader loader(WorldFrustum(a, GetBoxFrustum(ABBox(Vec3(), Vec3(64, 64, 64)))), true);
        EXPECT_EQ(loader.GetFrustum().GetRegion(), a);
        EXPECT_EQ(loader.GetNumRegions(), 2u);
        loader.Update(16);
        std::set<Region*> queued;
        for (auto const& request : queue.requests) {
            queued.insert(request.region);
            EXPECT_TRUE(request.renderData);
        }
        // Comparing sets ignores the order of the requests and any repeats for the same region.
        EXPECT_EQ(queued, (std::set<Region*>{a, mapped.world.GetRegion(1)}));
        // The recording queue loads nothing, so the loader cannot finish however much it has asked
        // for.
        EXPECT_FALSE(loader.GetIsDone());
    }
    mapped.world.SetLevelLoadQueue(nullptr);
}

} // namespace
} // namespace GAME
