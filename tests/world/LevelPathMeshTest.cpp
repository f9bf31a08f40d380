/*
 * Checks what goes into a level's path mesh and what becomes of the result. A recorder can take
 * the place of the build step: it copies the meshes, boxes and bounds it is given and hands back
 * no data, so the choice of inputs is tested without a real build. Where the default step runs,
 * the result is followed from the level into the navigation manager, which is pumped before its
 * loaded sections are looked at. The last test leaves the build aside and draws registered actors
 * through the debug render manager.
 */
#include "core/Singleton.h"
#include "graphics/DebugRenderManager.h"
#include "navigation/NavManager.h"
#include "navigation/NavManagerImpl.h"
#include "tests/support/NavCoreFixture.h"
#include "tests/world/ActorFixture.h"
#include "world/PathMeshBuild.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace GAME {
namespace {

// A static actor whose path-blocking kind its record sets ("occluder").
class PathMeshBlocker final : public Actor
{
    RTTI_DECLARE_CLASS(PathMeshBlocker)

public:
    void Load(LoadTable const& table) override
    {
        Actor::Load(table);
        m_occluder = static_cast<DynamicOccluderType>(table.GetInt("occluder", 0));
    }
    bool IsStatic() const override { return true; }
    // moving.dbr gives 2 and the other two records 0. IsStatic is true for the three alike, so it
    // cannot be what keeps the moving one out of the build.
    DynamicOccluderType DynamicPathingOccluder() override { return m_occluder; }

private:
    ~PathMeshBlocker() override = default;
    DynamicOccluderType m_occluder = 0;
};

RTTI_DEFINE_CLASS(PathMeshBlocker, Actor)

void RegisterPathMeshBlocker()
{
    // SetUp runs before each test, but the class is registered once for the whole process.
    static std::once_flag once;
    std::call_once(once, [] { PathMeshBlocker::GetStaticClassInfo().Register("PathMeshBlocker"); });
}

// What the build handed over, copied out (the meshes go with the build).
struct PathMeshRecord
{
    int calls = 0;
    Vec3 min;
    Vec3 max;
    std::vector<ABBox> meshBounds;
    std::vector<OBBox> boxes;
    // Whether the navigation manager still held a blob of the level.
    bool oldBlobHeld = false;
    // Read while the build step runs, like the flag above; after the build, neither would tell
    // anything about the order.
    bool levelHeldBlob = false;
};

class LevelPathMeshTest : public Test::ActorFixture
{
protected:
    void SetUp() override
    {
        ActorFixture::SetUp();
        RegisterPathMeshBlocker();
        // Without a collision mesh this blocker has just its hit boxes to offer, and of the two
        // the build is expected to take Body and leave Transparency out.
        WriteData("meshes/seethrough.msh",
                  QuadMesh()
                      .BoundingBox(Vec3(-1, 0, -1), Vec3(1, 2, 1))
                      .HitBoxes({{"Body", Vec3(0.5f, 1, 0.5f), Coords::Translation(Vec3(0, 1, 0)), -1},
                                 {"Transparency", Vec3(2, 2, 2), Coords::Translation(Vec3(0, 1, 0)), -1}})
                      .Bytes());
        // Has both a collision mesh and hit boxes, so the test can tell that the mesh is taken in
        // place of the boxes.
        WriteData("meshes/solid.msh", QuadMesh()
                                          .CollisionMesh(GAME::Test::MakeCollisionMesh(GAME::Test::MakeCollisionMeshStrip(2, 2)))
                                          .HitBoxes(GAME::Test::ActorHitBoxes())
                                          .Bytes());
        Records([](GAME::Test::ArzWriter& writer) {
            auto blocker = [&](char const* name, char const* mesh, int occluder) {
                writer.AddRecord(name, "PathMeshBlocker")
                    .String("Class", {"PathMeshBlocker"})
                    .String("mesh", {mesh})
                    .Int("occluder", {occluder});
            };
            blocker("records/seethrough.dbr", "meshes/seethrough.msh", 0);
            blocker("records/solid.dbr", "meshes/solid.msh", 0);
            blocker("records/moving.dbr", "meshes/box.msh", 2);
        });
    }

    Actor* PlaceBlocker(char const* record, Vec3 const& position)
    {
        auto* actor = ObjectManager::Get()->CreateObjectFromFile<Actor>(record);
        if (actor == nullptr)
            return nullptr;
        // The hit boxes are read straight after placing, so the mesh has to be available by then.
        actor->GetMeshInstance()->GetMesh()->EnsureAvailable();
        return Place(actor, position) ? actor : nullptr;
    }

    // A region beside the test region whose level file holds a small flat
    // terrain; `loaded` gives it the level at once.
    Region* AddNeighbour(std::string const& name, IntVec3 const& offset, bool loaded)
    {
        // This level has no region and serves just to be turned into bytes; it is unloaded and
        // deleted before the region that reads the file is added.
        auto* const level = new Level(nullptr);
        level->NewTerrain(8, 8);
        mem::vector<uint8_t> bytes;
        EXPECT_TRUE(level->SaveToMemory(bytes, false));
        level->Unload(false);
        delete level;
        WriteData(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
        // The box is given as centre and half size: on x and z it runs from 4 - 4 = 0 to 4 + 4 =
        // 8, which matches the ground of the terrain.
        int const index = m_world->AddRegion(name, offset, ABBox(Vec3(4, 0, 4), Vec3(4, 4, 4)), RegionId());
        Region* const region = m_world->GetRegion(index);
        if (loaded)
            region->LoadLevel(true, false);
        return region;
    }

    // The returned step keeps a reference to the record, so the record must outlive the
    // CreatePathMesh call it is passed to. The inputs are reduced to copies at once. No data is
    // handed back, which leaves the level without navigation data after the build.
    PathMeshBuildStep Recorder(PathMeshRecord& record)
    {
        return [this, &record](PathMeshInputs const& inputs, void*& data, unsigned& size) {
            ++record.calls;
            record.min = inputs.min;
            record.max = inputs.max;
            for (NavMesh const& mesh : inputs.meshes)
                record.meshBounds.push_back(VertexBounds(mesh));
            record.boxes.assign(inputs.boxes.begin(), inputs.boxes.end());
            record.levelHeldBlob = m_level->GetNavigationData() != nullptr;
            record.oldBlobHeld = Singleton<NavManager>::Get()->GetNumData() != 0;
            data = nullptr;
            size = 0;
        };
    }

    static ABBox VertexBounds(NavMesh const& mesh)
    {
        // The search below starts from vertex 0, so a mesh without vertices must leave here, with
        // the default box. Otherwise vertices from x 0 to 8 end as centre 4 and half size 4.
        if (mesh.GetVertexCount() == 0)
            return ABBox();
        Vec3 low = mesh.GetVertices()[0];
        Vec3 high = low;
        for (unsigned i = 1; i < mesh.GetVertexCount(); ++i) {
            Vec3 const& v = mesh.GetVertices()[i];
            low = Vec3(std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z));
            high = Vec3(std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z));
        }
        return ABBox((low + high) * 0.5f, (high - low) * 0.5f);
    }

    // The meshes whose vertices start at this absolute x.
    static int MeshesFrom(PathMeshRecord const& record, float x)
    {
        int count = 0;
        // The minimum comes from a box kept as centre and half size, so rounding is allowed for in
        // place of an exact match.
        for (ABBox const& bounds : record.meshBounds)
            count += std::abs(bounds.GetMin().x - x) < 0.01f ? 1 : 0;
        return count;
    }
};

TEST_F(LevelPathMeshTest, NeighboursWithinFourJoinAndThoseLoadedForTheBuildGoAgain)
{
    // The test region spans its terrain, x 0 to 64 from its offset; each
    // neighbour's ground spans x 0 to 8 from its own.
    float const east = static_cast<float>(kRegionOffset + 64);
    // The gaps to the test region: near starts at 67, and 67 - 64 = 3; ready ends at -12 + 8 = -4,
    // a gap of 4, which is the limit itself; far starts at 69, a gap of 5.
    Region* near = AddNeighbour("levels/near.lvl", IntVec3(kRegionOffset + 67, 0, 0), false);
    Region* ready = AddNeighbour("levels/ready.lvl", IntVec3(kRegionOffset - 12, 0, 0), true);
    Region* far = AddNeighbour("levels/far.lvl", IntVec3(kRegionOffset + 69, 0, 0), false);
    ASSERT_NE(ready->GetLevelPtr(), nullptr);
    ASSERT_TRUE(ready->IsLevelLoaded());

    PathMeshRecord record;
    EXPECT_TRUE(m_level->CreatePathMesh(Recorder(record)));
    ASSERT_EQ(record.calls, 1);
    EXPECT_EQ(MeshesFrom(record, static_cast<float>(kRegionOffset)), 1) << "the level's own ground";
    EXPECT_EQ(MeshesFrom(record, east + 3), 1) << "3 units off";
    EXPECT_EQ(MeshesFrom(record, static_cast<float>(kRegionOffset - 12)), 1) << "4 units off";
    EXPECT_EQ(MeshesFrom(record, east + 5), 0) << "5 units off";
    // The level's own ground, near and ready; the total rules out a mesh that starts at an x not
    // asked for above.
    EXPECT_EQ(record.meshBounds.size(), 3u);
    EXPECT_EQ(near->GetLevelPtr(), nullptr) << "loaded for the build only";
    EXPECT_NE(ready->GetLevelPtr(), nullptr) << "loaded before the build";
    EXPECT_TRUE(ready->IsLevelLoaded());
    EXPECT_EQ(far->GetLevelPtr(), nullptr);
    // The bounds are the level's box in the world's frame.
    ABBox const box = m_level->GetBoundingBox();
    EXPECT_EQ(record.min, box.GetMin() + Vec3(kRegionOffset, 0, 0));
    EXPECT_EQ(record.max, box.GetMax() + Vec3(kRegionOffset, 0, 0));
}

TEST_F(LevelPathMeshTest, BlockersGiveMeshesOrLoweredBoxesButNeverSeeThroughOrMovingOnes)
{
    Actor* seeThrough = PlaceBlocker("records/seethrough.dbr", Vec3(10, 0, 10));
    ASSERT_NE(seeThrough, nullptr);
    ASSERT_EQ(seeThrough->GetNumHitBoxes(), 2u);
    OBBox const body = seeThrough->GetHitBox(0);
    ASSERT_NE(PlaceBlocker("records/solid.dbr", Vec3(20, 0, 20)), nullptr);
    ASSERT_NE(PlaceBlocker("records/moving.dbr", Vec3(30, 0, 30)), nullptr);

    PathMeshRecord record;
    m_level->CreatePathMesh(Recorder(record));
    ASSERT_EQ(record.calls, 1);
    // The ground and the solid blocker's collision mesh.
    ASSERT_EQ(record.meshBounds.size(), 2u);
    EXPECT_EQ(MeshesFrom(record, kRegionOffset + 20.0f), 1);
    // Only the body box of the see-through blocker: the solid one's boxes
    // stay out for its mesh, the moving one's altogether.
    ASSERT_EQ(record.boxes.size(), 1u);
    // The box moves into the world's frame on x and sinks by half a unit, its size kept. With the
    // actor at (10, 0, 10) and the box 1 above it, the centre goes from y 1 to 0.5.
    EXPECT_EQ(record.boxes[0].center, body.center + Vec3(kRegionOffset, -0.5f, 0));
    EXPECT_EQ(record.boxes[0].half, body.half);
}

TEST_F(LevelPathMeshTest, TheOldBlobLeavesTheManagerBeforeTheNewIsBuiltAndTheNewJoinsIt)
{
    NavManager& navigation = *Singleton<NavManager>::Get();
    ASSERT_TRUE(m_level->CreatePathMesh());
    uint8_t const* const first = m_level->GetNavigationData();
    ASSERT_NE(first, nullptr) << "a flat terrain is walkable";
    EXPECT_TRUE(navigation.HasData(first));
    EXPECT_EQ(navigation.GetNumData(), 1u);
    // HasData is expected to answer as soon as the build returns, but the loading needs the pump,
    // so IsNavDataLoaded is asked after it.
    ASSERT_TRUE(GAME::Test::PumpNavCore(navigation.GetImpl()));
    EXPECT_TRUE(navigation.IsNavDataLoaded(m_region));

    PathMeshRecord record;
    m_level->CreatePathMesh(Recorder(record));
    ASSERT_EQ(record.calls, 1);
    EXPECT_FALSE(record.levelHeldBlob);
    EXPECT_FALSE(record.oldBlobHeld);
    EXPECT_EQ(m_level->GetNavigationData(), nullptr) << "nothing built, nothing kept";
    ASSERT_TRUE(GAME::Test::PumpNavCore(navigation.GetImpl()));
    EXPECT_EQ(navigation.GetImpl().GetSectionCount(), 0u);

    ASSERT_TRUE(m_level->CreatePathMesh());
    ASSERT_NE(m_level->GetNavigationData(), nullptr);
    EXPECT_TRUE(navigation.HasData(m_level->GetNavigationData()));
    ASSERT_TRUE(GAME::Test::PumpNavCore(navigation.GetImpl()));
    // One section and not two: the first blob's section was gone before this one came.
    EXPECT_EQ(navigation.GetImpl().GetSectionCount(), 1u);
    EXPECT_TRUE(navigation.IsNavDataLoaded(m_region));
}

TEST_F(LevelPathMeshTest, PathableActorsAreDrawnAsRedBoxesInTheirRegion)
{
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    debug->Enable();
    Actor* first = PlaceBlocker("records/seethrough.dbr", Vec3(10, 0, 10));
    Actor* second = PlaceBlocker("records/solid.dbr", Vec3(20, 0, 20));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    m_level->RegisterPathableActor(first);
    m_level->RegisterPathableActor(second);
    ASSERT_EQ(m_level->GetNumPathableActors(), 2u);
    size_t const before = debug->GetQueue().size();
    m_level->RenderPathableActors();
    ASSERT_EQ(debug->GetQueue().size(), before + 2);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        Actor const* actor = m_level->GetPathableActor(i);
        auto const* box = dynamic_cast<DebugRenderBox const*>(debug->GetQueue()[before + i]);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->region, m_region);
        EXPECT_EQ(box->box.center, actor->GetRegionBoundingBox(true).center);
        EXPECT_EQ(box->box.half, actor->GetRegionBoundingBox(true).half);
        EXPECT_EQ(box->color, Color(1, 0, 0, 1));
    }
    // The manager was enabled here and holds queued boxes; destroying it keeps both from later
    // tests.
    Singleton<DebugRenderManager>::Destroy();
}

} // namespace
} // namespace GAME
