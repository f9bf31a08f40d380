// The sample host: drives the engine as a game does. It constructs the
// engine, sets the paths, builds the file system over a data folder (its own
// embedded data set when none is given), starts the engine without a window,
// loads a map into the world with connectivity, so that streaming visits
// regions through the world grid (with a reader of its own for the map's
// title chunk), brings the start view's regions in with a region loader,
// runs a bounded number of frames (a viewer crossing between two
// regions, one event of the host's own and the host's widget drawn on the
// canvas each frame, with a script of the data set called from every frame;
// a debug box, line and label queued in a region and drawn with the host's camera
// after the display, and with --glow a glow laid over the frame; every hundred
// frames the entities around the viewer and what a ray down from it picks; a
// world camera following the viewer, whose view streams and whose scene is
// built and printed every hundred frames) and shuts down.

#include "tools/sample-host/NetLoopback.h"
#include "tools/sample-host/SampleArguments.h"
#include "tools/sample-host/SampleData.h"
#include "tools/sample-host/SampleDecal.h"
#include "tools/sample-host/SampleGround.h"
#include "tools/sample-host/SampleWater.h"
#include "tools/sample-host/SampleHostEngine.h"
#include "tools/sample-host/SampleNavigation.h"
#include "tools/sample-host/SamplePhysics.h"
#include "tools/sample-host/SampleSounds.h"
#include "tools/sample-host/SampleSummary.h"
#include "tools/sample-host/SampleWorld.h"
#include "tools/sample-host/SceneViewWidget.h"

#include "core/BinaryReader.h"
#include "core/EventManager.h"
#include "core/Frustum.h"
#include "core/Sphere.h"
#include "core/Thread.h"
#include "core/Color.h"
#include "core/ObjectManager.h"
#include "core/Rect.h"
#include "core/Vec3.h"
#include "core/WorldCoords.h"
#include "core/WorldFrustum.h"
#include "core/WorldIntersection.h"
#include "core/WorldRay.h"
#include "core/WorldVec3.h"
#include "engine/DisplayWidget.h"
#include "engine/LuaApi.h"
#include "engine/LuaManager.h"
#include "engine/Options.h"
#include "engine/Steamworks.h"
#include "engine/StatisticsWidget.h"
#include "engine/WinWindow.h"
#include "graphics/Camera.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsFont2.h"
#include "graphics/RenderSurface.h"
#include "physics/IPhysics2.h"
#include "physics/PhysicsEngine2.h"
#include "physics/PhysicsSystem2.h"
#include "platform/FileIO.h"
#include "resources/FileSystem.h"
#include "resources/LocalizationManager.h"
#include "resources/ResourceLoader.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"
#include "scene/WorldCamera.h"
#include "effects/Light.h"
#include "environment/AmbianceManager.h"
#include "graphics/GraphicsRenderable.h"
#include "graphics/Viewport.h"
#include "scene/AnimChannel.h"
#include "scene/GraphicsAnim.h"
#include "scene/GraphicsMeshInstance.h"
#include "sound/SoundManager.h"
#include "tests/support/EngineStart.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/HeadlessControl.h"
#include "tests/support/SoundControl.h"
#include "tests/support/TestResource.h"
#include "core/UniqueId.h"
#include "network/NetworkUtils.h"
#include "world/Entity.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace GAME;

namespace {

// The host's own placed class: the sample database's lamp is one. In a
// scene it draws as a box around its post and lights the road with a point
// light of radius 12.
class SampleLamp final : public Entity, public GraphicsRenderable
{
    RTTI_DECLARE_CLASS(SampleLamp)

public:
    void UpdateBoundingBox() override
    {
        m_box = ABBox(m_placement.GetOrigin().GetRegionPosition() + Vec3(0.0f, 2.0f, 0.0f), Vec3(0.5f, 2.0f, 0.5f));
        SetRegionBoundingBox(m_box, false);
    }
    void AddToScene(GraphicsScene& scene, Frustum const* frustum) override
    {
        scene.AddRenderable(this, GetRegion());
        GraphicsLight light;
        light.SetColor(Color(1.0f, 0.8f, 0.5f));
        light.SetRadius(12.0f);
        light.SetShadowPriority(2);
        WorldCoords lamp = GetCoords();
        lamp.SetOrigin(WorldVec3(lamp.GetRegion(), lamp.GetOrigin().GetRegionPosition() + Vec3(0.0f, 4.0f, 0.0f)));
        light.SetObjectToWorldCoords(lamp);
        scene.AddLight(light, false);
        Entity::AddToScene(scene, frustum);
    }

    int GetNumRenderPasses(Name const&, RenderGenerationId) const override { return 0; }
    ABBox const& GetRenderPassBoundingBox() const override { return m_box; }
    int GetRenderPassSortOrder(int, Name const&, unsigned, RenderGenerationId) const override { return 0; }
    GraphicsShader2 const* GetShader2(int, Name const&) const override { return nullptr; }
    Name const& GetShaderStyle(int, Name const&, RenderGenerationId, GraphicsLight const*) const override
    {
        return Name::noName;
    }
    GraphicsTexture const* GetTexture(int, Name const&) const override { return nullptr; }
    void RenderPass(RenderablePass const&, Name const&, GraphicsCanvas&, GraphicsScene const&) const override {}
    void LogInfo() const override { Log(LOG_NORMAL, "Sample lamp %u", GetObjectId()); }

private:
    ABBox m_box;
};

// The walking mesh instance of the host; it counts the passes the scene view
// draws of it (each drawn pass sets its per-instance parameters once).
class SampleWalker final : public GraphicsMeshInstance
{
public:
    void SetShaderParameters(GraphicsShader2 const* shader, int material, int pass,
                             GraphicsMesh::MeshRenderInfo const& info) const override
    {
        ++passesDrawn;
        GraphicsMeshInstance::SetShaderParameters(shader, material, pass, info);
    }

    mutable long long passesDrawn = 0;
};

// The host's game camera: it follows the viewer from the east and above,
// looking back along the road it walks, where the lamps stand.
class SampleCamera final : public WorldCamera
{
public:
    explicit SampleCamera(WorldVec3 const& viewer) : m_viewer(viewer)
    {
        SetCameraYaw(1.5707964f);
        // Low enough that the view reaches down the road.
        SetCameraPitch(0.15f);
        SetCameraFarPlane(400.0f);
    }
    WorldVec3 GetTargetPosition() const override { return m_viewer; }

protected:
    void ProcessInput() override {}

private:
    WorldVec3 const& m_viewer;
};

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

RTTI_DEFINE_CLASS(SampleLamp, Entity)

// Frames last at least this long while crates fall, so that the physics
// world, stepped by the frame's time, has time to step.
constexpr auto kPhysicsFrame = std::chrono::milliseconds(17);

// Queues every resource file on the engine's loader thread; the host keeps one
// reference to each until it shuts down.
std::vector<Test::TestResource const*> RequestResources(BaseResourceManager& manager, ResourceLoader& loader,
                                                        std::vector<std::string> const& names)
{
    std::vector<Test::TestResource const*> resources;
    for (std::string const& name : names) {
        auto const* resource = static_cast<Test::TestResource const*>(manager.LoadResource(name));
        loader.EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, false, false);
        resources.push_back(resource);
    }
    return resources;
}

// The game clock of the first frame and its step a frame, in hours: a
// morning sun that climbs over the frames.
constexpr float kMorningHour = 7.0f;
constexpr float kHoursPerFrame = 0.05f;

// The host's own event, sent once a frame to its own handler.
constexpr uint32_t kViewerMovedEvent = 0x53480001;

struct ViewerMovedEvent : GameEvent
{
    int frame = 0;
};

class ViewerMovedHandler : public EventHandlerInterface
{
public:
    void HandleEvent(GameEvent const* event) override
    {
        if (event->kind == kViewerMovedEvent)
            ++handled;
    }
    char const* GetHandlerTypeName() const override { return "SampleHostViewer"; }

    int handled = 0;
};

// The host's screen: a gradient backdrop, a panel, a line of coloured text in
// the utility font style and a circle that turns a little every frame, drawn
// on the canvas the display hands it. The headless device's face count tells
// how many glyph quads the text made.
class SampleWidget : public DisplayWidget
{
public:
    SampleWidget(Test::HeadlessControl const& headless, RenderDevice* device, std::string styleName)
        : m_headless(headless), m_device(device), m_styleName(std::move(styleName))
    {}
    void Update(int) override { ++m_frame; }
    void Render(GraphicsCanvas& canvas) override
    {
        canvas.RenderVerticalGradient(Rect(0, 0, 1024, 96), Color(0.1f, 0.2f, 0.4f, 1), Color(0, 0, 0, 1), false);
        canvas.RenderRect(Rect(32, 24, 160, 48), Color(0.9f, 0.8f, 0.2f, 0.75f));
        int const facesBefore = m_headless.GetCounters(m_device).faces;
        canvas.RenderText2d(40, 36, std::wstring(L"^rSample ^ghost ^-frame ^b") + std::to_wstring(m_frame), m_styleName,
                            1.0f, GRAPHICS_X_ALIGN_LEFT, GRAPHICS_Y_ALIGN_TOP, FONT_LAYOUT_LINE_BOX);
        glyphQuads += (m_headless.GetCounters(m_device).faces - facesBefore) / 2;
        float const turn = static_cast<float>(m_frame % 64) * 0.1f;
        canvas.RenderCircle(512, 48, 0, 0, 32, Color(1, 1, 1, 1), Vec3(std::sin(turn), 0, std::cos(turn)));
        ++renders;
    }
    int renders = 0;
    long long glyphQuads = 0;

private:
    Test::HeadlessControl const& m_headless;
    RenderDevice* m_device;
    std::string m_styleName;
    int m_frame = 0;
};

// The last widget of the display: draws what the frame queued for debugging
// with the host's camera, a little behind and above the viewer, and with the
// glow on lays a blurred glow of the frame over it.
class DebugViewWidget : public DisplayWidget
{
public:
    DebugViewWidget(Test::HeadlessControl const& headless, RenderDevice* device, WorldVec3 const& viewer, bool glow)
        : m_headless(headless), m_device(device), m_viewer(viewer), m_glow(glow)
    {}
    void Render(GraphicsCanvas& canvas) override
    {
        Vec3 const target = m_viewer.GetRegionPosition();
        Camera camera;
        camera.SetCoords(Coords::LookAt(target + Vec3(0.0f, 10.0f, -30.0f), target, Vec3(0.0f, 1.0f, 0.0f)));
        Viewport const viewport{0, 0, canvas.GetWidth(), canvas.GetHeight()};
        int const before = m_headless.GetCounters(m_device).executedDrawCalls;
        Singleton<DebugRenderManager>::Get()->Flush(canvas, m_viewer.GetRegion(), camera, viewport);
        int const flushed = m_headless.GetCounters(m_device).executedDrawCalls;
        debugDrawCalls += flushed - before;
        if (!m_glow)
            return;
        // The glow layer: the frame at a quarter of its size.
        RenderSurface* layer = canvas.CreateTemporaryTextureSurface(viewport.width / 4, viewport.height / 4,
                                                                    RTF_A8R8G8B8, RTF_NONE, false);
        if (layer != nullptr && canvas.GetColorTarget() != nullptr)
            canvas.GetColorTarget()->Copy(layer, nullptr, 0);
        canvas.ApplyGlow(layer, 1.0f, 1.0f);
        glowDrawCalls += m_headless.GetCounters(m_device).executedDrawCalls - flushed;
    }
    long long debugDrawCalls = 0;
    long long glowDrawCalls = 0;

private:
    Test::HeadlessControl const& m_headless;
    RenderDevice* m_device;
    WorldVec3 const& m_viewer;
    bool m_glow;
};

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

} // namespace

// Writes the host packet of every field encoding, has the engine's creator
// make the receiving packet, reads the bytes into it and logs its
// description; the summary line, or empty when a field came back otherwise.
static std::string RoundTripHostPacket(Engine& engine, World& world)
{
    Test::AllFieldsPacket sent;
    sent.FillSample();
    if (world.GetNumRegions() > 0)
        sent.position = WorldVec3(world.GetRegion(0), Vec3(12.0f, 0.5f, -3.0f));
    unsigned const size = sent.PrepareOutBuffer();
    std::unique_ptr<NetPacket> created(engine.CreateNetPacket(Test::AllFieldsPacket::kType));
    auto* received = dynamic_cast<Test::AllFieldsPacket*>(created.get());
    if (received == nullptr)
        return {};
    received->CopyInbound(sent.GetOutBuffer(), static_cast<int>(size));
    GAME::Log(LOG_NORMAL, "Host packet read back:\r\n%s", received->GetPacketDescription(false).c_str());
    bool const intact = !received->IsMalformed() && received->integer == sent.integer && received->text == sent.text &&
                        received->wideText == sent.wideText &&
                        received->position.GetRegion() == sent.position.GetRegion() &&
                        received->position.GetRegionPosition() == sent.position.GetRegionPosition() &&
                        received->address == sent.address && received->name == sent.name;
    if (!intact)
        return {};
    char line[128];
    std::snprintf(line, sizeof(line), "host packet %s of %u bytes read back intact through the host's creator",
                  GetPacketTypeAsText(received->GetPacketType()).c_str(), size);
    return line;
}

int main(int argc, char** argv)
{
    Arguments arguments;
    int exitCode = 0;
    if (!ReadSampleArguments(argc, argv, arguments, exitCode))
        return exitCode;
    bool const embedded = arguments.embedded;
    FileSystem fileSystem;
    std::unique_ptr<WinWindow> window;
    // With a window the sounds play on a stand-in device: simulated, or mixed
    // into the WAV file asked for. The control keeps the module loaded and
    // reads its call counts.
    std::string const soundPlugin = SampleSoundPlugin(arguments);
    Test::SoundControl soundControl(soundPlugin);
    SampleHostEngine* const engine = StartSampleEngine(arguments, fileSystem, window, soundControl);
    if (engine == nullptr)
        return 1;

    // The host starts scripting once it knows its role, then loads its script,
    // which registers a function for every frame.
    LuaManager* lua = engine->GetLuaManager();
    bool const scriptLoaded =
        embedded && lua != nullptr && lua->Initialize(false, false) && lua->Load(SampleScriptName());

    std::vector<std::string> names = SampleResourceNames();
    if (!embedded) {
        names.clear();
        fileSystem.GetFileList(names);
        if (names.size() > 64)
            names.resize(64);
    }
    auto manager = std::make_unique<Test::TestResourceManager>("- SampleResourceManager", engine->GetResourceLoader());
    std::vector<Test::TestResource const*> resources = RequestResources(*manager, *engine->GetResourceLoader(), names);

    // The embedded database makes the host's one entity; it lives through the
    // frames and is handed back to the object manager before shut-down.
    SampleLamp::GetStaticClassInfo().Register("SampleLamp");
    SampleLamp* entity = nullptr;
    std::string entityLine;
    if (embedded)
        entity = ObjectManager::Get()->CreateObjectFromFile<SampleLamp>(SampleEntityRecord());
    if (entity != nullptr) {
        UniqueId const& id = entity->GetUniqueID();
        char line[160];
        std::snprintf(line, sizeof(line), "entity %s of class %s, unique id %08x-%08x-%08x-%08x",
                      SampleEntityRecord().c_str(), entity->GetRTTIClassInfo().GetName(), id.w0, id.w1, id.w2, id.w3);
        entityLine = line;
    }

    World& world = *engine->GetWorld();
    SampleWorldStart const worldStart = StartSampleWorld(world, arguments);
    WorldVec3 viewer = worldStart.viewer;
    bool const mapLoaded = worldStart.mapLoaded;
    bool const startLoaded = worldStart.startLoaded;
    bool const levelRoundTrip = worldStart.levelRoundTrip;
    bool const groundMade = worldStart.groundMade;
    bool const sparksPlaced = worldStart.sparksPlaced;

    // The host's packet factory, the engine's only one. Its packet of every
    // field encoding is written and read back through it once at start.
    Test::AllFieldsPacketCreator packetCreator;
    engine->SetNetPacketCreator(&packetCreator);
    std::string const packetLine = RoundTripHostPacket(*engine, world);
    std::unique_ptr<NetLoopback> netLoopback;
    if (arguments.netLoopback)
        netLoopback = std::make_unique<NetLoopback>();

    // A viewer walks east from the first region towards the second, 8 units a
    // frame, looking ahead; the levels it comes near stream in on the loading
    // thread, and halfway the world lets go of what nobody looks at.
    int mostLevelsLoaded = 0;
    ViewerMovedHandler handler;
    Singleton<EventManager>::Get()->Register(kViewerMovedEvent, &handler);
    // The host's camera follows the viewer; its view is what streams in and
    // what the scene of every hundredth frame holds, lit by a morning sun.
    SampleCamera camera(viewer);
    Viewport const cameraViewport{0, 0, 320, 200};
    // The ambiance follows the viewer: the start area's day and night record
    // lights it from a morning on. The host moves the game clock itself, a
    // fixed step a frame as it moves the viewer. On the real frame times a
    // short run could end before dawn, while the sun is too dark to be one
    // of the scene's lights, so whether the ground (drawn only under a light)
    // was drawn at all hung on how fast the machine was.
    AmbianceManager& ambiance = *engine->GetAmbianceManager();
    ambiance.SetTimeScale(0.0f);
    int eventsSent = 0;

    // The host's widget on the engine's display, and the headless device's
    // own count of what the frames drew.
    Test::HeadlessControl headless("headless");
    RenderDevice* device = engine->GetGraphicsEngine()->GetRenderDevice();
    SceneViewWidget sceneView(headless, device, viewer);
    engine->GetDisplay().AddWidget(&sceneView);
    engine->SetMultithreadedRendering(arguments.multithreaded);
    SampleWidget widget(headless, device, engine->GetUtilityFontStyle());
    engine->GetDisplay().AddWidget(&widget);
    DebugViewWidget debugView(headless, device, viewer, arguments.glow);
    engine->GetDisplay().AddWidget(&debugView);
    GroundViewWidget groundView(headless, device, world);
    if (groundMade)
        engine->GetDisplay().AddWidget(&groundView);
    WaterViewWidget waterView(headless, device, world);
    if (groundMade)
        engine->GetDisplay().AddWidget(&waterView);
    bool windPlaced = false;
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    GraphicsShader2 const* basicShader = engine->GetGraphicsEngine()->GetBasicShader();
    long long drawCalls = 0;
    uint32_t liveParticles = 0;
    uint32_t mostParticles = 0;
    // The frame times go to the statistics overlay, which exists with a window.
    engine->GetGraphicsEngine()->EnableStats(arguments.stats);

    // Steam is the host's to start; without the client it stays off.
    bool const steamRunning = Steamworks::Get()->Initialize();

    // A few crates dropped on the floor; the engine steps them with the
    // frames and reports their landings.
    PhysicsEngine2* const physics = engine->GetPhysicsEngine();
    SampleCrates crates(physics);
    // A mesh instance walks the data set's animation on its channel, a
    // fixed 33 ms a frame; its root motion adds up to the distance walked.
    constexpr int kWalkFrameMs = 33;
    auto walker = std::make_unique<SampleWalker>();
    auto const* walk =
        embedded ? static_cast<GraphicsAnim const*>(engine->GetGraphicsEngine()->LoadAnimation(SampleAnimationName()))
                 : nullptr;
    if (walk != nullptr) {
        walker->SetMesh(SampleMeshName().c_str());
        walker->GetAnimChannel(0)->PlayAnimation(walk, true, 1.0f, 0);
    }
    Vec3 walked;

    // A beep, and a hum looping beside the viewer's start that the
    // listener, following the viewer, walks past.
    SampleSounds sounds(embedded ? engine->GetSoundManager() : nullptr, viewer);

    // One agent walks round a wall of the start level's navigation floor.
    SampleNavigation navigation;

    auto const start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration waited{};
    int framesRun = 0;
    for (; framesRun < arguments.frames; ++framesRun) {
        auto const frameStart = std::chrono::steady_clock::now();
        // The last frame prints the physics statistics.
        if (physics != nullptr)
            physics->SetDebug(framesRun + 1 == arguments.frames);
        // Closing the window ends the loop, as it ends a game.
        if (window != nullptr && !window->ProcessMessages())
            break;
        // Every hundred frames and on the last, so that a short run also shows
        // where the viewer got to.
        bool const report = framesRun % 100 == 0 || framesRun + 1 == arguments.frames;
        if (groundMade && report)
            PrintGroundUnderViewer(world, viewer, framesRun);
        if (mapLoaded && report)
            PrintViewerQueries(world, viewer, framesRun);
        viewer.Translate(Vec3(8.0f, 0.0f, 0.0f), false);
        ViewerMovedEvent moved;
        moved.kind = kViewerMovedEvent;
        moved.frame = framesRun;
        Singleton<EventManager>::Get()->Send(&moved, moved.kind);
        ++eventsSent;
        // Debug shapes by the first region's shared face, drawn once by the
        // debug view after the display.
        Region* first = world.GetRegion(0);
        debug->RenderBox(first, Vec3(480.0f, -10.0f, -10.0f), Vec3(520.0f, 10.0f, 10.0f), Color(0, 1, 0, 1));
        debug->RenderLine(first, Vec3(480.0f, 0.0f, 0.0f), Vec3(560.0f, 0.0f, 0.0f), Color(1, 0, 0, 1), basicShader);
        debug->RenderText("lamp", first, Vec3(500.0f, 12.0f, 0.0f), Color(1, 1, 0, 1));
        camera.Update();
        camera.SetListenerPosition();
        ambiance.SetTime(kMorningHour + kHoursPerFrame * static_cast<float>(framesRun));
        ambiance.SetTarget(viewer);
        if (report)
            PrintAmbiance(ambiance, *engine, framesRun);
        if (framesRun == arguments.frames / 2)
            world.UnloadExtraRegions(false);
        if (viewer.GetRegion() != nullptr) {
            Sphere const bounds(viewer.GetRegionPosition() + GetOffsetDifference(viewer.GetRegion(), nullptr), 300.0f);
            WorldFrustum const view = camera.GetFrustum(cameraViewport);
            engine->Update(&bounds, &view, true, nullptr);
            if (groundMade)
                KeepGroundRunning(world, view, kWalkFrameMs);
            if (report)
                PrintCameraScene(*GraphicsMTRenderer::Of(engine->GetGraphicsEngine()->GetCanvas(), false, true), camera,
                                 cameraViewport, framesRun);
        } else {
            engine->Update(nullptr, nullptr, true, nullptr);
        }
        if (embedded && mapLoaded)
            navigation.Frame(world, framesRun);
        mostLevelsLoaded = std::max(mostLevelsLoaded, world.GetNumLevelsLoaded());
        Steamworks::Get()->Update(engine->GetUpdateTime());
        if (netLoopback != nullptr)
            netLoopback->Frame();
        Vec3 rootMotion;
        walker->Update(kWalkFrameMs, rootMotion, false);
        // The walker stands a little ahead of the viewer, in the scene view.
        walker->SetObjectToRegionCoords(Coords::Translation(viewer.GetRegionPosition() + Vec3(0.0f, 0.0f, 5.0f)));
        walker->UpdatePose(nullptr, false);
        sceneView.SetMeshInstance(walker->GetMesh() != nullptr ? walker.get() : nullptr);
        walked += rootMotion * (kWalkFrameMs * 0.001f);
        engine->Render();
        // The data set's disturbance keeps the grass moving; it pushes as it
        // is placed, so it comes once the first frame has grown the grass.
        if (groundMade && framesRun == 0)
            windPlaced = PlaceGroundDisturbance(world) != nullptr;
        if (groundMade && report)
            PrintGroundView(groundView, world, framesRun);
        if (groundMade)
            DisturbSampleWater(world, framesRun);
        if (groundMade && report)
            PrintWaterView(waterView, world, framesRun);
        drawCalls += headless.GetCounters(device).executedDrawCalls;
        liveParticles = CountEffectParticles(world);
        mostParticles = std::max(mostParticles, liveParticles);
        engine->PresentSurface();
        if (physics != nullptr) {
            auto const waitStart = std::chrono::steady_clock::now();
            std::this_thread::sleep_until(frameStart + kPhysicsFrame);
            waited += std::chrono::steady_clock::now() - waitStart;
        }
    }
    bool const groundShown =
        !groundMade || framesRun == 0 || (windPlaced && GroundViewDrewEverything(groundView, world));
    crates.Finish();
    bool const waterShown = !groundMade || framesRun < 2 || WaterViewDrewEverything(waterView, world);
    engine->GetDisplay().RemoveWidget(&waterView);
    engine->GetDisplay().RemoveWidget(&groundView);
    engine->GetDisplay().RemoveWidget(&debugView);
    engine->GetDisplay().RemoveWidget(&widget);
    engine->GetDisplay().RemoveWidget(&sceneView);
    Steamworks::Get()->Shutdown();
    Steamworks::Destroy();
    StatisticsWidget const* statistics = engine->GetStatisticsWidget();
    long long const statisticsLines = statistics != nullptr ? (long long)statistics->GetLastDrawnCount() : -1;
    bool frameTimesShown = false;
    if (statistics != nullptr) {
        for (std::string const& text : statistics->GetLastDrawnTexts())
            frameTimesShown = frameTimesShown || text.rfind("Update time", 0) == 0;
    }
    // The frames' own work, without the waits for the physics.
    double const milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start - waited).count();

    int loaded = 0;
    for (Test::TestResource const* resource : resources) {
        resource->EnsureAvailable();
        if (resource->IsAvailable() && resource->GetContent() != "default")
            ++loaded;
        manager->UnloadResource(resource);
    }
    manager.reset();
    unsigned const objectsAlive = ObjectManager::HasInstantiated() ? ObjectManager::Get()->GetNumObjects() : 0;
    if (entity != nullptr)
        ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__);

    Singleton<EventManager>::Get()->UnRegister(kViewerMovedEvent, &handler);
    std::string const viewerRegion = viewer.GetRegion() != nullptr ? viewer.GetRegion()->GetName() : "none";
    Vec3 const viewerPosition = viewer.GetRegionPosition();

    // A line in the language the options chose, with the frame time and the
    // word for seconds.
    double const secondsPerFrame = framesRun > 0 ? milliseconds / 1000.0 / framesRun : 0.0;
    std::string const frameLine =
        LocalizationManager::ToChar(LocalizationManager::Instance().Localize("tagFrameTime", secondsPerFrame));

    int scriptTicks = -1;
    if (scriptLoaded) {
        lua_State* const state = lua->GetLuaState();
        LUAGLUE::gLua.lua_getglobal(state, "ticks");
        scriptTicks = static_cast<int>(LUAGLUE::gLua.lua_tonumber(state, -1));
        LUAGLUE::lua_pop(state, 1);
    }
    std::vector<std::string> const scriptLines = engine->GetScriptLines();

    std::string const physicsTimeLine = engine->GetLastPhysicsTimeLine();
    std::string walkLine;
    if (walk != nullptr) {
        char line[200];
        AnimChannel const& channel = *walker->GetAnimChannel(0);
        std::snprintf(
            line, sizeof(line), "mesh instance %s played %s on its channel, %d frames in; its root walked %.2f",
            SampleMeshName().c_str(), channel.GetCurrentAnimationName().c_str(), channel.GetCurrentFrame(), walked.x);
        walkLine = line;
        walker->GetAnimChannel(0)->StopAnimation();
        engine->GetGraphicsEngine()->GetAnimationManager()->UnloadResource(walk);
    }
    long long const walkerPasses = walker->passesDrawn;
    walker.reset();

    std::string const soundLine = sounds.Finish(soundControl, soundPlugin);

    navigation.Finish();
    bool const netDelivered = netLoopback == nullptr || netLoopback->Finish();
    std::string const netLine = netLoopback != nullptr ? netLoopback->Summary() : std::string();
    netLoopback.reset();
    engine->SetNetPacketCreator(nullptr);
    engine->Shutdown();
    unsigned const messages = engine->GetNumMessages();
    unsigned const threadLoads = engine->GetLevelLoadsOnThread();
    unsigned const mainLoads = engine->GetLevelLoadsOnMainThread();
    unsigned const unloads = engine->GetLevelUnloads();
    delete engine;
    gEngine = nullptr;
    window.reset();
    int const threadsLeft = GetUnjoinedThreadCount();

    SampleOutcome run;
    run.arguments = arguments;
    run.embedded = embedded;
    run.steamRunning = steamRunning;
    run.framesRun = framesRun;
    run.milliseconds = milliseconds;
    run.frameLine = frameLine;
    run.loaded = loaded;
    run.resourceCount = resources.size();
    run.objectsAlive = objectsAlive;
    run.messages = messages;
    run.mapLoaded = mapLoaded;
    run.worldLines = worldStart.worldLines;
    run.loaderLine = worldStart.loaderLine;
    run.startLoaded = startLoaded;
    run.levelLine = worldStart.levelLine;
    run.groundLine = worldStart.groundLine;
    run.groundMade = groundMade;
    run.levelRoundTrip = levelRoundTrip;
    run.viewerRegion = viewerRegion;
    run.viewerPosition = viewerPosition;
    run.handledEvents = handler.handled;
    run.eventsSent = eventsSent;
    run.scriptTicks = scriptTicks;
    run.scriptLines = scriptLines;
    run.scriptLoaded = scriptLoaded;
    run.drawCalls = drawCalls;
    run.widgetRenders = widget.renders;
    run.widgetGlyphQuads = widget.glyphQuads;
    run.sceneView = {
        sceneView.drawCalls,        sceneView.faces,       sceneView.frames,           sceneView.emitterDraws,
        sceneView.mostEmitterDraws, sceneView.groundDraws, sceneView.groundSolidDraws, sceneView.grassDraws};
    run.collisions = crates.GetCollisions();
    run.atRest = crates.GetAtRest();
    run.crateCount = crates.GetCount();
    run.physicsTimeLine = physicsTimeLine;
    run.walkerPasses = walkerPasses;
    run.sparksPlaced = sparksPlaced;
    run.navigationLine = navigation.Summary();
    run.liveParticles = liveParticles;
    run.mostParticles = mostParticles;
    run.debugDrawCalls = debugView.debugDrawCalls;
    run.glowDrawCalls = debugView.glowDrawCalls;
    run.statisticsLines = statisticsLines;
    run.frameTimesShown = frameTimesShown;
    run.threadLoads = threadLoads;
    run.mainLoads = mainLoads;
    run.unloads = unloads;
    run.mostLevelsLoaded = mostLevelsLoaded;
    run.threadsLeft = threadsLeft;
    run.entityLine = entityLine;
    run.entityCreated = entity != nullptr;
    run.actorLine = worldStart.actorLine;
    run.walkLine = walkLine;
    run.soundLine = soundLine;
    run.soundsPlayed = sounds.Played();
    run.netLine = netLine;
    run.netDelivered = netDelivered;
    run.packetLine = packetLine;
    run.groundShown = groundShown;
    run.waterShown = waterShown;
    return PrintSampleSummary(run);
}
