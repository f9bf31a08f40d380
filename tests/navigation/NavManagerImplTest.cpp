/*
 * Runs the navigation core with its real worker thread and checks the mesh, path queries, counters
 * and log that result. Adding or removing a section or obstacle only queues a numbered command;
 * the worker executes it, and Update then enters built sections into the mesh. Tests therefore
 * queue work, call Pump to let it finish, and only then look at the outcome. The fixture joins the
 * core to an agent handler that searches the same mesh, which is how a test sees whether a path is
 * open.
 */
#include "navigation/NavManagerImpl.h"

#include "core/OBBox.h"
#include "core/Thread.h"
#include "navigation/AgentHandler.h"
#include "navigation/NavConfig.h"
#include "tests/support/NavCoreFixture.h"
#include "tests/support/PathingWriters.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TimeOut.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace GAME {
namespace {

// Only the magic and version are set and the other fields keep their defaults, so a test can pick
// the header check that refuses the blob.
GAME::Test::PathingDataBlob HeaderBlob(uint32_t magic, uint32_t version)
{
    GAME::Test::PathingDataBlob blob;
    blob.magic = magic;
    blob.version = version;
    return blob;
}

// The core with its agent handler, as the navigation manager builds them;
// the core goes first, so its thread is joined before the handler whose
// lock it takes.
class NavManagerImplTest : public ::testing::Test
{
protected:
    // The handler needs the core's mesh, so it is built here, after the member initializers have
    // made the core, and is then registered with it.
    NavManagerImplTest()
    {
        handler = std::make_unique<AgentHandler>(core->GetNavMesh(), core->GetQueryExtents());
        core->SetAgentManager(handler.get());
    }

    void Add(void const* key, std::vector<uint8_t> const& blob, IntVec3 const& offset = IntVec3(),
             char const* name = "region0")
    {
        core->AddSection(key, offset, blob.data(), static_cast<int>(blob.size()), name);
    }
    // A failed assertion returns from Pump only; the calling test is marked as failed but carries
    // on.
    void Pump() { ASSERT_TRUE(GAME::Test::PumpNavCore(*core)); }
    int MeshTilesAt(int x, int z)
    {
        dtMeshTile const* tiles[8];
        return core->GetNavMesh()->getTilesAt(x, z, tiles, 8);
    }
    // The two points lie on either side of the wall, at x 8 and x 24, so a path exists only while
    // the corridor between them is open.
    bool PathAcrossTheWall()
    {
        float const west[3] = {8, 0, 8};
        float const east[3] = {24, 0, 8};
        mem::vector<dtPolyRef> corridor;
        return handler->FindPolyPath(west, east, &corridor);
    }

    // Declared first and so destroyed last, which keeps the log available to commands that run
    // while the core shuts down.
    GAME::Test::RecordingEngine engine;
    // Has to be initialized before the core, whose own thread would otherwise be part of the
    // count.
    int const threadsBefore = GetUnjoinedThreadCount();
    // Members are destroyed in reverse order of declaration, so this has to stay above the core to
    // outlive it.
    std::unique_ptr<AgentHandler> handler;
    std::unique_ptr<NavManagerImpl> core = std::make_unique<NavManagerImpl>(NavConfig());
    std::vector<uint8_t> const corridor = GAME::Test::BuildCorridorTile();
    // Sections are identified by the address of their key, so both keys can hold the same value.
    int const keyA = 0;
    int const keyB = 0;
};

TEST_F(NavManagerImplTest, SectionTilesEnterTheMeshAndLeaveWithTheSection)
{
    ASSERT_FALSE(corridor.empty());
    Add(&keyA, corridor);
    EXPECT_FALSE(core->IsNavDataLoaded(&keyA));
    Pump();
    EXPECT_TRUE(core->IsNavDataLoaded(&keyA));
    EXPECT_FALSE(core->IsSectionRejected(&keyA));
    EXPECT_EQ(MeshTilesAt(0, 0), 1);
    EXPECT_EQ(core->GetTileCount(), 1u);
    EXPECT_TRUE(PathAcrossTheWall());

    core->RemoveSection(&keyA);
    Pump();
    EXPECT_FALSE(core->IsNavDataLoaded(&keyA));
    EXPECT_EQ(MeshTilesAt(0, 0), 0);
    EXPECT_EQ(core->GetTileCount(), 0u);
    // One add and one remove: entering the built section into the mesh takes no number of its own.
    EXPECT_EQ(core->GetQueueNumber(), 2u);
    // A key that was never added: nothing happens.
    core->RemoveSection(&keyB);
    Pump();
    EXPECT_EQ(core->GetSectionCount(), 0u);
}

// Covers the gap in which the worker has built a section but no Update has entered it. A removal
// queued then must still win, or the tiles would enter later with nothing left to take them out.
TEST_F(NavManagerImplTest, RemoveExecutedBeforeUpdateEntersTheSectionStillRemovesIt)
{
    Add(&keyA, corridor);
    // Wakes the worker; without this the wait below would see no command executed.
    core->Update();
    // The worker builds the section; no Update enters it meanwhile.
    ASSERT_TRUE(GAME::Test::WaitUntil([&] { return core->GetExecutedNumber() == core->GetQueueNumber(); }));
    ASSERT_EQ(core->GetExecutedNumber(), 1u);
    core->RemoveSection(&keyA);
    Pump();
    EXPECT_FALSE(core->IsNavDataLoaded(&keyA));
    EXPECT_EQ(MeshTilesAt(0, 0), 0);
    EXPECT_EQ(core->GetTileCount(), 0u);
}

// The refused add leaves no second entry behind, so a single removal is enough to clear the
// section.
TEST_F(NavManagerImplTest, SecondAddOfASectionIsRefusedPerLayerAndTheFirstStays)
{
    Add(&keyA, corridor);
    Add(&keyA, corridor);
    Pump();
    EXPECT_EQ(engine.CountLogged("NavManager - Failed to add pathing data for 'region0'!"), 1u);
    EXPECT_EQ(core->GetSectionCount(), 1u);
    EXPECT_EQ(MeshTilesAt(0, 0), 1);
    core->RemoveSection(&keyA);
    Pump();
    EXPECT_EQ(MeshTilesAt(0, 0), 0);
    EXPECT_FALSE(core->IsNavDataLoaded(&keyA));
}

// Loaded here means that the section has been dealt with, not that it gave any tiles. A caller
// that needs to know whether the data was usable has to ask IsSectionRejected as well.
TEST_F(NavManagerImplTest, RefusedBlobsAddNoTilesYetCountAsLoadedAndRejected)
{
    struct Case
    {
        char const* name;
        GAME::Test::PathingDataBlob blob;
        IntVec3 offset;
        char const* message; // null: nothing logged, not rejected
    };
    Case const cases[] = {
        {"magic", HeaderBlob(0x12345678, 1), IntVec3(), "NavManager - Pathing data for 'region0' is invalid!"},
        {"version", HeaderBlob(0x44485450, 3), IntVec3(),
         "NavManager - Pathing data for 'region0' is old version (3)! (Current version is 1)"},
        {"location", HeaderBlob(0x44485450, 1), IntVec3{64, 0, 0},
         "NavManager - Pathing data for 'region0' has an invalid location!"},
    };
    // Sized up front because the addresses of the elements serve as keys and must not move. The
    // extra element is for the real tile added after the loop.
    std::vector<int> keys(std::size(cases) + 1);
    unsigned rejected = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        Case const& c = cases[i];
        SCOPED_TRACE(c.name);
        Add(&keys[i], GAME::Test::MakePathingData(c.blob), c.offset);
        Pump();
        EXPECT_EQ(engine.CountLogged(c.message), 1u);
        EXPECT_TRUE(core->IsNavDataLoaded(&keys[i]));
        EXPECT_TRUE(core->IsSectionRejected(&keys[i]));
        // Sections are not removed between cases, so the count climbs from 1 to 3.
        EXPECT_EQ(core->GetRejectedSectionCount(), ++rejected);
    }
    // The real tile under another region's offset.
    engine.ClearMessages();
    Add(&keys.back(), corridor, IntVec3{32, 0, 0});
    Pump();
    EXPECT_TRUE(engine.Logged("has an invalid location!"));
    EXPECT_TRUE(core->IsSectionRejected(&keys.back()));
    EXPECT_EQ(MeshTilesAt(0, 0), 0);
    EXPECT_EQ(core->GetTileCount(), 0u);

    // A blob too short to examine is loaded without a word, and not rejected.
    engine.ClearMessages();
    int shortKey = 0;
    std::vector<uint8_t> const tiny(10, 0);
    Add(&shortKey, tiny);
    Pump();
    EXPECT_TRUE(core->IsNavDataLoaded(&shortKey));
    EXPECT_FALSE(core->IsSectionRejected(&shortKey));
    EXPECT_FALSE(engine.Logged("NavManager"));

    // The three header cases and the misplaced tile make 4 rejected sections; the short blob is
    // the fifth region loaded.
    core->DebugRender(nullptr);
    auto const lines = engine.StatisticLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "4 pathing data sections rejected"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Pathing data loaded for 5 regions"), lines.end());
}

TEST_F(NavManagerImplTest, ObstacleAcrossTheOnlyCorridorBlocksThePathUntilRemoved)
{
    Add(&keyA, corridor);
    Pump();
    ASSERT_TRUE(PathAcrossTheWall());
    OBBox box;
    // The box covers z 23 to 33, the same stretch as a cylinder of radius 5 around z 28, so either
    // shape closes the corridor.
    box.center = Vec3(16, 0.5f, 28);
    box.half = Vec3(1, 0.5f, 5);
    struct Case
    {
        char const* name;
        bool cylinder;
    };
    for (Case const c : {Case{"cylinder", true}, Case{"box", false}}) {
        SCOPED_TRACE(c.name);
        uint32_t const id =
            c.cylinder ? core->AddCylinderObstacle(Vec3(16, 0, 28), 5, 1) : core->AddDynamicObstacle(box);
        EXPECT_NE(id, 0u);
        Pump();
        EXPECT_EQ(core->GetObstacleCount(), 1u);
        EXPECT_FALSE(PathAcrossTheWall());
        // Removing the obstacle also reopens the corridor for the next case, which relies on it
        // being free.
        core->RemoveDynamicObstacle(id);
        Pump();
        EXPECT_TRUE(PathAcrossTheWall());
        EXPECT_EQ(core->GetObstacleCount(), 0u);
    }
    // A removal of an id the cache never held is reported.
    core->RemoveDynamicObstacle(999);
    Pump();
    EXPECT_EQ(engine.CountLogged("NavManager - Failed to remove obstacle 999"), 1u);
    EXPECT_EQ(engine.Messages().back().priority, LOG_ERROR);
}

TEST_F(NavManagerImplTest, ObstacleShapesFollowTheCylinderAndPrismRules)
{
    OBBox box;
    box.center = Vec3(50, 10, 60);
    box.half = Vec3(2, 1, 3);
    // With radius 1.5, a height of 2 counts as 3, twice the radius, while 8 stays as it is. The
    // shape begins h / 2 below the given point and is 1.5 h tall: 5 - 1.5 = 3.5 and 4.5 for the
    // first, 5 - 4 = 1 and 12 for the second.
    core->AddCylinderObstacle(Vec3(10, 5, 20), 1.5f, 2); // h = 3
    core->AddCylinderObstacle(Vec3(10, 5, 20), 1.5f, 8); // h = 8
    core->AddDynamicObstacle(box);
    Pump();
    auto const shapes = core->GetObstacleShapes();
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_FLOAT_EQ(shapes[0].position.y, 3.5f);
    EXPECT_FLOAT_EQ(shapes[0].height, 4.5f);
    EXPECT_FLOAT_EQ(shapes[0].radius, 1.5f);
    EXPECT_FLOAT_EQ(shapes[1].position.y, 1.0f);
    EXPECT_FLOAT_EQ(shapes[1].height, 12.0f);
    // H = 1: from y 8 (one H below the bottom), 3 H tall.
    EXPECT_FLOAT_EQ(shapes[2].radius, 0.0f);
    EXPECT_FLOAT_EQ(shapes[2].height, 3.0f);
    EXPECT_FLOAT_EQ(shapes[2].position.y, 8.0f);
    ASSERT_EQ(shapes[2].vertices.size(), 4u);
    // The corners go round the base in order, at the center plus or minus the half sizes: x 50 ± 2
    // and z 60 ± 3.
    Vec3 const corners[4] = {Vec3(48, 8, 57), Vec3(52, 8, 57), Vec3(52, 8, 63), Vec3(48, 8, 63)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(shapes[2].vertices[i].x, corners[i].x);
        EXPECT_FLOAT_EQ(shapes[2].vertices[i].y, corners[i].y);
        EXPECT_FLOAT_EQ(shapes[2].vertices[i].z, corners[i].z);
    }
}

TEST_F(NavManagerImplTest, ObstacleChangesAreCommittedOnceByTheNextFrame)
{
    Add(&keyA, corridor);
    Pump();
    core->AddCylinderObstacle(Vec3(16, 0, 28), 5, 1);
    core->AddCylinderObstacle(Vec3(4, 0, 4), 1, 1);
    core->Update(); // one commit behind both
    // One section, two obstacles and a single commit for both make 4. The updates inside the next
    // Pump find nothing pending and add no further commit.
    EXPECT_EQ(core->GetQueueNumber(), 4u);
    Pump();
    EXPECT_EQ(core->GetQueueNumber(), 4u);
    core->RemoveDynamicObstacle(1);
    Pump();
    // The removal takes one number and the commit that follows it another, so 4 becomes 6.
    EXPECT_EQ(core->GetQueueNumber(), 6u);
    EXPECT_EQ(core->GetObstacleCount(), 1u);
}

TEST_F(NavManagerImplTest, DestroyingTheCoreRunsEveryQueuedCommandAndJoinsItsThread)
{
    // Each blob gets its own key and a wrong magic, so each executed command leaves one "is
    // invalid!" message that can be counted after the core is gone.
    std::vector<int> keys(5);
    for (int& key : keys)
        Add(&key, GAME::Test::MakePathingData(HeaderBlob(1, 1)));
    core->AddCylinderObstacle(Vec3(1, 0, 1), 1, 1);
    // No Update: the thread was never woken before the core goes.
    GAME::Test::RunWithTimeOut("destroying the navigation core", [&] { core.reset(); });
    EXPECT_EQ(engine.CountLogged("is invalid!"), keys.size());
    EXPECT_EQ(GetUnjoinedThreadCount(), threadsBefore + 1); // the handler's crowd thread
    handler.reset();
    EXPECT_EQ(GetUnjoinedThreadCount(), threadsBefore);
}

// Searches the mesh from a second thread while sections enter and leave it, to exercise the
// locking between the handler and the core.
TEST_F(NavManagerImplTest, QueriesOnAnotherThreadWhileSectionsComeAndGo)
{
    std::atomic<bool> stop{false};
    std::atomic<int> found{0};
    // The lambda refers to locals of this test, so the thread has to be joined before they go out
    // of scope.
    std::thread querying([&] {
        float const west[3] = {8, 0, 8};
        float const east[3] = {24, 0, 8};
        float nearest[3];
        mem::vector<dtPolyRef> path;
        while (!stop.load()) {
            if (handler->FindPolyPath(west, east, &path))
                ++found;
            handler->FindPoly(west, nearest);
            handler->FindRaycast(west, east);
        }
    });
    for (int round = 0; round < 6; ++round) {
        Add(&keyA, corridor);
        Pump();
        // EXPECT rather than ASSERT, since returning early would destroy a thread that has not
        // been joined, and that ends the whole process.
        EXPECT_EQ(MeshTilesAt(0, 0), 1);
        core->RemoveSection(&keyA);
        Pump();
        EXPECT_EQ(MeshTilesAt(0, 0), 0);
    }
    // Must come before the join, which would otherwise wait on a loop that does not end.
    stop = true;
    querying.join();
    EXPECT_FALSE(core->IsNavDataLoaded(&keyA));
}

} // namespace
} // namespace GAME
