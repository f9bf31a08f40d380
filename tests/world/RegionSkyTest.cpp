// A region's sky box built by the level-loading thread and drawn by the main
// thread meanwhile; run under ThreadSanitizer as well.

#include "core/Frustum.h"
#include "effects/Skybox.h"
#include "graphics/Camera.h"
#include "graphics/Viewport.h"
#include "scene/GraphicsMeshInstance.h"
#include "scene/GraphicsScene.h"
#include "tests/support/StreamingFixture.h"
#include "tests/support/TimeOut.h"
#include "world/LevelLoadingThread.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <vector>

namespace GAME {
namespace {

using GAME::Test::StreamingFixture;

// The main thread's camera frame of `region`: the sky entries it gathers.
size_t RegionSkyEntriesInFrame(Region& region, Coords const& camera)
{
    GraphicsScene scene(nullptr);
    Camera view;
    view.SetCoords(camera);
    scene.SetViewer(view, &region, Viewport{0, 0, 64, 32}, Frustum());
    scene.SetType(GraphicsScene::SCENE_CAMERA);
    scene.SetRegionToSceneCoords(&region, Coords());
    region.AddToScene(scene, Coords(), Frustum(), nullptr);
    Skybox const* sky = region.GetSkybox();
    size_t count = 0;
    for (RenderableEntry const& entry : scene.GetRenderables())
        if (sky != nullptr && entry.renderable == sky->GetMeshInstance())
            ++count;
    return count;
}

// Holds the background load requests until the test hands them on.
class RegionSkyLoadGate final : public LevelLoadQueue
{
public:
    void QueueLevelLoad(LevelLoadRequest const& request) override { held.push_back(request); }

    std::vector<LevelLoadRequest> held;
};

TEST(RegionSky, ASkyBuiltOnTheLoadingThreadDrawsFromTheNextFrameOn)
{
    StreamingFixture fixture;
    fixture.WriteLevel("levels/sky.lvl", {"records/stream/rock.dbr"});
    Region* const region = fixture.AddRegion("levels/sky.lvl");
    region->SetSkyboxRecord("records/stream/sky.dbr");
    ASSERT_TRUE(region->LoadLevel(false, false));
    // Unloading lets the sky go with the level; it comes back with the
    // render data, which this level in use does not have yet.
    region->UnloadLevel(false, true);
    ASSERT_TRUE(region->LoadLevel(false, false));
    ASSERT_EQ(region->GetSkybox(), nullptr);

    Coords const camera = Coords::Translation(Vec3(3, 4, 5));
    EXPECT_EQ(RegionSkyEntriesInFrame(*region, camera), 0u);
    // The request waits at a gate, so a frame certainly runs while the
    // render data is marked however fast the thread would have been.
    RegionSkyLoadGate gate;
    fixture.world.SetLevelLoadQueue(&gate);
    region->BackgroundLoadLevel(true);
    fixture.world.SetLevelLoadQueue(nullptr);
    ASSERT_TRUE(region->IsRenderDataLoadingMarked());
    ASSERT_EQ(gate.held.size(), 1u);
    EXPECT_EQ(RegionSkyEntriesInFrame(*region, camera), 0u);
    Singleton<LevelLoadingThread>::Get()->QueueLevelLoad(gate.held[0]);
    // The level stays in use: frames go on drawing it while the thread
    // builds the render data and the sky.
    GAME::Test::RunWithTimeOut("the render data load", [&] {
        while (region->IsRenderDataLoadingMarked())
            EXPECT_EQ(RegionSkyEntriesInFrame(*region, camera), 0u);
    });
    GAME::Test::RunWithTimeOut("the loading thread going idle",
                               [] { Singleton<LevelLoadingThread>::Get()->WaitForIdle(); });
    EXPECT_EQ(RegionSkyEntriesInFrame(*region, camera), 0u);

    // The next frame's update hands the sky over.
    fixture.NextFrame();
    region->Update(16);
    ASSERT_NE(region->GetSkybox(), nullptr);
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(RegionSkyEntriesInFrame(*region, camera), 1u) << frame;
    GraphicsMeshInstance const* instance = region->GetSkybox()->GetMeshInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetScale(), Vec3(30, 30, 30));
    EXPECT_EQ(instance->GetObjectToRegionCoords().origin, camera.origin);
}

} // namespace
} // namespace GAME
