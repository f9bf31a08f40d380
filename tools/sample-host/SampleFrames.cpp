// How the sample host sets up its frames and what each frame does.

#include "tools/sample-host/SampleFrames.h"

#include "tools/sample-host/NetLoopback.h"
#include "tools/sample-host/SampleLan.h"
#include "tools/sample-host/SampleArguments.h"
#include "tools/sample-host/SampleNetDisplay.h"
#include "tools/sample-host/SampleData.h"
#include "tools/sample-host/SampleEditorTools.h"
#include "tools/sample-host/SampleGround.h"
#include "tools/sample-host/SampleHostEngine.h"
#include "tools/sample-host/SampleNavigation.h"
#include "tools/sample-host/SamplePhysics.h"
#include "tools/sample-host/SampleRun.h"
#include "tools/sample-host/SampleSounds.h"
#include "tools/sample-host/SampleWater.h"
#include "tools/sample-host/SampleWeather.h"
#include "tools/sample-host/SampleWidgets.h"
#include "tools/sample-host/SceneViewWidget.h"

#include "core/Color.h"
#include "core/ObjectManager.h"
#include "core/Sphere.h"
#include "core/WorldFrustum.h"
#include "effects/Light.h"
#include "engine/Steamworks.h"
#include "engine/WinWindow.h"
#include "environment/AmbianceManager.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/Viewport.h"
#include "physics/PhysicsEngine2.h"
#include "scene/GraphicsAnim.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

using namespace GAME;

namespace {

// Frames last at least this long while crates fall, so that the physics
// world, stepped by the frame's time, has time to step.
constexpr auto kPhysicsFrame = std::chrono::milliseconds(17);

// The game clock of the first frame and its step a frame, in hours: a
// morning sun that climbs over the frames.
constexpr float kMorningHour = 7.0f;
constexpr float kHoursPerFrame = 0.05f;

// The walker's animation steps a fixed 33 ms a frame.
constexpr int kWalkFrameMs = 33;

// The view of the host's camera.
Viewport const kCameraViewport{0, 0, 320, 200};

// The host's widget on the engine's display, and the headless device's own
// count of what the frames drew.
void AddSampleWidgets(SampleRun& run)
{
    World& world = *run.engine->GetWorld();
    Display& display = run.engine->GetDisplay();
    run.headless = std::make_unique<Test::HeadlessControl>("headless");
    RenderDevice* device = run.engine->GetGraphicsEngine()->GetRenderDevice();
    run.sceneView = std::make_unique<SceneViewWidget>(*run.headless, device, run.viewer);
    display.AddWidget(run.sceneView.get());
    run.engine->SetMultithreadedRendering(run.arguments.multithreaded);
    run.widget = std::make_unique<SampleWidget>(*run.headless, device, run.engine->GetUtilityFontStyle());
    display.AddWidget(run.widget.get());
    run.debugView = std::make_unique<DebugViewWidget>(*run.headless, device, run.viewer, run.arguments.glow);
    display.AddWidget(run.debugView.get());
    run.groundView = std::make_unique<GroundViewWidget>(*run.headless, device, world);
    if (run.worldStart.groundMade)
        display.AddWidget(run.groundView.get());
    run.waterView = std::make_unique<WaterViewWidget>(*run.headless, device, world);
    if (run.worldStart.groundMade)
        display.AddWidget(run.waterView.get());
}

// A mesh instance walks the data set's animation on its channel; its root
// motion adds up to the distance walked.
void StartSampleWalker(SampleRun& run)
{
    run.walker = std::make_unique<SampleWalker>();
    if (run.arguments.embedded)
        run.walk =
            static_cast<GraphicsAnim const*>(run.engine->GetGraphicsEngine()->LoadAnimation(SampleAnimationName()));
    if (run.walk != nullptr) {
        run.walker->SetMesh(SampleMeshName().c_str());
        run.walker->GetAnimChannel(0)->PlayAnimation(run.walk, true, 1.0f, 0);
    }
}

// The scene of the camera's view, built as the renderer builds it, with its
// lights set up; one line of what it holds.
void PrintCameraScene(GraphicsMTRenderer& renderer, SampleCamera const& camera, Viewport const& viewport, int frame)
{
    GraphicsScene scene(&renderer);
    WorldFrustum const view = camera.GetFrustum(viewport);
    scene.SetViewer(camera.GetRegionCamera(), camera.GetRegion(), viewport, view.GetFrustum());
    mem::vector<Region*> regions;
    renderer.BuildScene(false, &view, scene, regions);
    renderer.GetLights().clear();
    LightEntry const* sun = renderer.SetupLights(scene);
    int fires = 0;
    for (GraphicsLight const& light : scene.GetLights())
        fires += light.GetId() != 0 && ObjectManager::Get()->GetObject<FireLight>(light.GetId()) != nullptr ? 1 : 0;
    std::printf("sample-host: frame %d: the camera's scene holds %zu renderables from %zu regions and %zu lights "
                "(%d from fire lights); %zu light entries, %s\n",
                frame, scene.GetRenderables().size(), regions.size(), scene.GetLights().size(), fires,
                renderer.GetLights().size(), sun != nullptr ? "the sun among them" : "no sun");
    renderer.GetLights().clear();
}

// The time of day, whether it is day, and the light the viewer stands in.
void PrintAmbiance(AmbianceManager const& ambiance, Engine const& engine, int frame)
{
    Color const light = ambiance.GetLightColor(AmbianceManager::Outdoor);
    Vec3 const& direction = ambiance.GetLightDirection(AmbianceManager::Outdoor);
    std::printf("sample-host: frame %d: time %.2f (%s) in \"%s\", light colour (%.2f, %.2f, %.2f), direction "
                "(%.2f, %.2f, %.2f)\n",
                frame, static_cast<double>(ambiance.GetTime()), ambiance.GetIsDay() ? "day" : "night",
                engine.GetAreaNameTag().c_str(), static_cast<double>(light.r), static_cast<double>(light.g),
                static_cast<double>(light.b), static_cast<double>(direction.x), static_cast<double>(direction.y),
                static_cast<double>(direction.z));
}

// What the world holds around the viewer, then the viewer's step east and
// the host's event telling of it.
void MoveSampleViewer(SampleRun& run, bool report)
{
    World& world = *run.engine->GetWorld();
    if (run.worldStart.groundMade && report)
        PrintGroundUnderViewer(world, run.viewer, run.framesRun);
    if (run.worldStart.mapLoaded && report)
        PrintViewerQueries(world, run.viewer, run.framesRun);
    // A LAN player stays where it starts, in the view the server's actor is
    // put in.
    if (run.lan == nullptr)
        run.viewer.Translate(Vec3(8.0f, 0.0f, 0.0f), false);
    ViewerMovedEvent moved;
    moved.kind = kViewerMovedEvent;
    moved.frame = run.framesRun;
    Singleton<EventManager>::Get()->Send(&moved, moved.kind);
    ++run.eventsSent;
}

// Debug shapes by the first region's shared face, drawn once by the debug
// view after the display.
void QueueSampleDebugShapes(SampleRun& run)
{
    Region* first = run.engine->GetWorld()->GetRegion(0);
    run.debug->RenderBox(first, Vec3(480.0f, -10.0f, -10.0f), Vec3(520.0f, 10.0f, 10.0f), Color(0, 1, 0, 1));
    run.debug->RenderLine(first, Vec3(480.0f, 0.0f, 0.0f), Vec3(560.0f, 0.0f, 0.0f), Color(1, 0, 0, 1),
                          run.basicShader);
    run.debug->RenderText("lamp", first, Vec3(500.0f, 12.0f, 0.0f), Color(1, 1, 0, 1));
}

// The camera and the listener follow the viewer, as does the ambiance, whose
// clock the host moves a fixed step a frame.
void FollowSampleViewer(SampleRun& run, bool report)
{
    run.camera->Update();
    run.camera->SetListenerPosition();
    AmbianceManager& ambiance = *run.engine->GetAmbianceManager();
    ambiance.SetTime(kMorningHour + kHoursPerFrame * static_cast<float>(run.framesRun));
    ambiance.SetTarget(run.viewer);
    if (report)
        PrintAmbiance(ambiance, *run.engine, run.framesRun);
}

// The engine's update: the camera's view streams the world in around the
// viewer and keeps the ground running; the scene it sees is printed when
// the frame reports.
void UpdateSampleEngine(SampleRun& run, bool report)
{
    SampleHostEngine& engine = *run.engine;
    World& world = *engine.GetWorld();
    if (run.viewer.GetRegion() == nullptr) {
        engine.Update(nullptr, nullptr, true, nullptr);
        return;
    }
    Sphere const bounds(run.viewer.GetRegionPosition() + GetOffsetDifference(run.viewer.GetRegion(), nullptr), 300.0f);
    WorldFrustum const view = run.camera->GetFrustum(kCameraViewport);
    engine.Update(&bounds, &view, true, nullptr);
    if (run.worldStart.groundMade && run.groundView->IsWatching())
        KeepGroundRunning(world, view, kWalkFrameMs);
    if (report)
        PrintCameraScene(*GraphicsMTRenderer::Of(engine.GetGraphicsEngine()->GetCanvas(), false, true), *run.camera,
                         kCameraViewport, run.framesRun);
}

// The walker steps its animation and stands a little ahead of the viewer,
// in the scene view.
void StepSampleWalker(SampleRun& run)
{
    SampleWalker& walker = *run.walker;
    Vec3 rootMotion;
    walker.Update(kWalkFrameMs, rootMotion, false);
    walker.SetObjectToRegionCoords(Coords::Translation(run.viewer.GetRegionPosition() + Vec3(0.0f, 0.0f, 5.0f)));
    walker.UpdatePose(nullptr, false);
    run.sceneView->SetMeshInstance(walker.GetMesh() != nullptr ? &walker : nullptr);
    run.walked += rootMotion * (kWalkFrameMs * 0.001f);
}

// After the frame is drawn: the ground and the water of the start level,
// disturbed and shown.
void ShowSampleGround(SampleRun& run, bool report)
{
    if (!run.worldStart.groundMade)
        return;
    World& world = *run.engine->GetWorld();
    // The data set's disturbance keeps the grass moving; it pushes as it is
    // placed, so it comes once the first frame has grown the grass.
    if (run.framesRun == 0)
        run.windPlaced = PlaceGroundDisturbance(world) != nullptr;
    if (report)
        PrintGroundView(*run.groundView, world, run.framesRun);
    if (run.waterView->IsWatching())
        DisturbSampleWater(world, run.framesRun);
    if (report)
        PrintWaterView(*run.waterView, world, run.framesRun);
}

// Once the camera has left the region it started in (and the agent walking
// its floor has arrived), the host's views of the start level let it go (a
// view drawn from a region keeps it in use) and the world lets go of what
// nobody looks at: the start level, behind the viewer, then unloads once
// idle, which the frame it goes reports.
void LeaveStartRegion(SampleRun& run)
{
    World& world = *run.engine->GetWorld();
    Region* const cameraRegion = run.camera->GetRegion();
    if (run.startRegion == nullptr) {
        run.startRegion = cameraRegion;
        run.startLevelLoaded = cameraRegion != nullptr && cameraRegion->GetLevelPtr() != nullptr;
        return;
    }
    bool const walking = run.navigation->Started() && !run.navigation->Arrived();
    if (cameraRegion != run.startRegion && !walking && run.groundView->IsWatching()) {
        run.groundView->LetGo(world, run.framesRun);
        run.waterView->LetGo(world, run.framesRun);
        world.UnloadExtraRegions(false);
        std::printf("sample-host: frame %d: the camera left %s for %s; the views let its level go and the world "
                    "lets go of what nobody looks at\n",
                    run.framesRun, run.startRegion->GetName().c_str(),
                    cameraRegion != nullptr ? cameraRegion->GetName().c_str() : "no region");
    }
    bool const loaded = run.startRegion->GetLevelPtr() != nullptr;
    if (run.startLevelLoaded && !loaded)
        std::printf("sample-host: frame %d: the start level %s, behind the viewer, unloaded once idle\n", run.framesRun,
                    run.startRegion->GetName().c_str());
    run.startLevelLoaded = loaded;
}

// One frame of the walk, once the window has let it run.
void RunSampleFrame(SampleRun& run)
{
    SampleHostEngine& engine = *run.engine;
    World& world = *engine.GetWorld();
    // Every hundred frames and on the last, so that a short run also shows
    // where the viewer got to.
    bool const report = run.framesRun % 100 == 0 || run.framesRun + 1 == run.arguments.frames;
    MoveSampleViewer(run, report);
    QueueSampleDebugShapes(run);
    FollowSampleViewer(run, report);
    UpdateSampleEngine(run, report);
    LeaveStartRegion(run);
    if (run.arguments.embedded && run.worldStart.mapLoaded)
        run.navigation->Frame(world, run.framesRun);
    run.mostLevelsLoaded = std::max(run.mostLevelsLoaded, world.GetNumLevelsLoaded());
    Steamworks::Get()->Update(engine.GetUpdateTime());
    if (run.netLoopback != nullptr)
        run.netLoopback->Frame();
    if (run.lan != nullptr)
        run.lan->Frame(run.viewer);
    StepSampleWalker(run);
    engine.Render();
    ShowSampleGround(run, report);
    DriveSampleWeather(run);
    run.drawCalls += run.headless->GetCounters(engine.GetGraphicsEngine()->GetRenderDevice()).executedDrawCalls;
    run.liveParticles = CountEffectParticles(world);
    run.mostParticles = std::max(run.mostParticles, run.liveParticles);
    engine.PresentSurface();
}

} // namespace

void SetUpSampleFrames(SampleRun& run)
{
    // A viewer walks east from the first region towards the second, 8 units a
    // frame, looking ahead; the levels it comes near stream in on the loading
    // thread, and once its camera has left the first region the world lets go
    // of what nobody looks at.
    Singleton<EventManager>::Get()->Register(kViewerMovedEvent, &run.handler);
    // The host's camera follows the viewer; its view is what streams in and
    // what the scene of every hundredth frame holds, lit by a morning sun.
    run.camera = std::make_unique<SampleCamera>(run.viewer);
    // The ambiance follows the viewer: the start area's day and night record
    // lights it from a morning on. The host moves the game clock itself, a
    // fixed step a frame as it moves the viewer. On the real frame times a
    // short run could end before dawn, while the sun is too dark to be one
    // of the scene's lights, so whether the ground (drawn only under a light)
    // was drawn at all hung on how fast the machine was.
    run.engine->GetAmbianceManager()->SetTimeScale(0.0f);
    AddSampleWidgets(run);
    PrintSampleGizmoDrag();
    run.debug = Singleton<DebugRenderManager>::Get();
    run.basicShader = run.engine->GetGraphicsEngine()->GetBasicShader();
    // The frame times go to the statistics overlay, which exists with a window.
    run.engine->GetGraphicsEngine()->EnableStats(run.arguments.stats);
    ShowSampleNetworkDisplay(*run.engine, run.arguments);
    // Steam is the host's to start; without the client it stays off.
    run.steamRunning = Steamworks::Get()->Initialize();
    // A few crates dropped on the floor; the engine steps them with the
    // frames and reports their landings.
    run.physics = run.engine->GetPhysicsEngine();
    run.crates = std::make_unique<SampleCrates>(run.physics);
    StartSampleWalker(run);
    // A beep, and a hum looping beside the viewer's start that the
    // listener, following the viewer, walks past.
    run.sounds =
        std::make_unique<SampleSounds>(run.arguments.embedded ? run.engine->GetSoundManager() : nullptr, run.viewer);
    // One agent walks round a wall of the start level's navigation floor.
    run.navigation = std::make_unique<SampleNavigation>();
}

void RunSampleFrames(SampleRun& run)
{
    run.start = std::chrono::steady_clock::now();
    run.startedAt = std::time(nullptr);
    for (; run.framesRun < run.arguments.frames; ++run.framesRun) {
        auto const frameStart = std::chrono::steady_clock::now();
        // The last frame prints the physics statistics.
        if (run.physics != nullptr)
            run.physics->SetDebug(run.framesRun + 1 == run.arguments.frames);
        // Closing the window ends the loop, as it ends a game.
        if (run.window != nullptr && !run.window->ProcessMessages())
            break;
        // A LAN side ends its run once its session is over.
        if (run.lan != nullptr && run.lan->IsDone())
            break;
        if (run.arguments.seconds > 0 &&
            std::chrono::steady_clock::now() - run.start > std::chrono::seconds(run.arguments.seconds))
            break;
        RunSampleFrame(run);
        if (run.physics != nullptr) {
            auto const waitStart = std::chrono::steady_clock::now();
            std::this_thread::sleep_until(frameStart + kPhysicsFrame);
            run.waited += std::chrono::steady_clock::now() - waitStart;
        }
    }
}
