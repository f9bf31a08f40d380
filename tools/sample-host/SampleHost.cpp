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
// built and printed every hundred frames) and shuts down. This file holds its
// start (the script, the resources, the host's entity and packet) and main,
// which runs one phase after the other.

#include "tools/sample-host/NetLoopback.h"
#include "tools/sample-host/SampleLan.h"
#include "tools/sample-host/SampleArguments.h"
#include "tools/sample-host/SampleData.h"
#include "tools/sample-host/SampleFileSystem.h"
#include "tools/sample-host/SampleFrames.h"
#include "tools/sample-host/SampleHostEngine.h"
#include "tools/sample-host/SampleRun.h"
#include "tools/sample-host/SampleShutDown.h"
#include "tools/sample-host/SampleSteam.h"
#include "tools/sample-host/SampleSummary.h"
#include "tools/sample-host/SampleWorld.h"

#include "core/Color.h"
#include "core/ObjectManager.h"
#include "core/UniqueId.h"
#include "core/Vec3.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "effects/Light.h"
#include "engine/LuaManager.h"
#include "engine/WinWindow.h"
#include "graphics/GraphicsRenderable.h"
#include "network/NetworkUtils.h"
#include "resources/FileSystem.h"
#include "resources/ResourceLoader.h"
#include "scene/GraphicsScene.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/SoundControl.h"
#include "tests/support/TestResource.h"
#include "world/Entity.h"
#include "world/World.h"

#include <cstdio>
#include <memory>
#include <string>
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

RTTI_DEFINE_CLASS(SampleLamp, Entity)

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

// Writes the host packet of every field encoding, has the engine's creator
// make the receiving packet, reads the bytes into it and logs its
// description; the summary line, or empty when a field came back otherwise.
std::string RoundTripHostPacket(Engine& engine, World& world)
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

// The host starts scripting once it knows its role, then loads its script,
// which registers a function for every frame.
void StartSampleScript(SampleRun& run)
{
    LuaManager* lua = run.engine->GetLuaManager();
    run.scriptLoaded =
        run.arguments.embedded && lua != nullptr && lua->Initialize(false, false) && lua->Load(SampleScriptName());
}

// The data set's resources, requested on the loader thread: the embedded
// data set's own, or the first plain files of a data folder, those of no kind
// the engine reads itself. The engine's kinds are the engine's to read where
// the data set uses them.
void RequestSampleResources(SampleRun& run, FileSystem& fileSystem)
{
    std::vector<std::string> names = SampleResourceNames();
    if (!run.arguments.embedded) {
        names.clear();
        fileSystem.GetFileList(names);
        std::erase_if(names, [](std::string const& name) { return IsEngineFileKind(name); });
        if (names.size() > 64)
            names.resize(64);
    }
    ResourceLoader* const loader = run.engine->GetResourceLoader();
    run.manager = std::make_unique<Test::TestResourceManager>("- SampleResourceManager", loader);
    run.resources = RequestResources(*run.manager, *loader, names);
}

// The embedded database makes the host's one entity; it lives through the
// frames and is handed back to the object manager before shut-down.
void CreateSampleEntity(SampleRun& run)
{
    SampleLamp::GetStaticClassInfo().Register("SampleLamp");
    SampleLamp* entity = nullptr;
    if (run.arguments.embedded)
        entity = ObjectManager::Get()->CreateObjectFromFile<SampleLamp>(SampleEntityRecord());
    run.entity = entity;
    if (entity == nullptr)
        return;
    UniqueId const& id = entity->GetUniqueID();
    char line[160];
    std::snprintf(line, sizeof(line), "entity %s of class %s, unique id %08x-%08x-%08x-%08x",
                  SampleEntityRecord().c_str(), entity->GetRTTIClassInfo().GetName(), id.w0, id.w1, id.w2, id.w3);
    run.entityLine = line;
}

// The host's packet factory, the engine's only one. Its packet of every field
// encoding is written and read back through it once at start; with
// --net-loopback two connections of the host's own send packets each frame;
// with --serve, --join or --stranger a side of a LAN session plays its part
// each frame; with --steam-join a client joins a server over Steam before the
// frames.
void StartSampleNetwork(SampleRun& run)
{
    run.engine->SetNetPacketCreator(&run.packetCreator);
    run.packetLine = RoundTripHostPacket(*run.engine, *run.engine->GetWorld());
    if (run.arguments.netLoopback)
        run.netLoopback = std::make_unique<NetLoopback>(
            NetLoopbackOptions{run.arguments.netLossSeed, run.arguments.netHeartbeatInterval});
    if (run.arguments.lanServe || !run.arguments.lanJoin.empty() || !run.arguments.lanStranger.empty())
        run.lan = std::make_unique<SampleLan>(*run.engine, run.arguments);
    if (run.arguments.steamJoin)
        run.steamJoined = ShowSampleSteamJoin(*run.engine);
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    int exitCode = 0;
    if (!ReadSampleArguments(argc, argv, arguments, exitCode))
        return exitCode;
    SampleFileSystem fileSystem;
    std::unique_ptr<WinWindow> window;
    // With a window the sounds play on a stand-in device: simulated, or mixed
    // into the WAV file asked for. The control keeps the module loaded and
    // reads its call counts; it keeps no log of the calls, which would grow
    // with every frame.
    std::string const soundPlugin = SampleSoundPlugin(arguments);
    Test::SoundControl soundControl(soundPlugin, false);
    SampleHostEngine* const engine = StartSampleEngine(arguments, fileSystem, window, soundControl);
    if (engine == nullptr)
        return 1;

    SampleRun run(arguments, window, soundControl, soundPlugin, *engine);
    run.fileSystem = &fileSystem;
    StartSampleScript(run);
    RequestSampleResources(run, fileSystem);
    CreateSampleEntity(run);
    run.worldStart = StartSampleWorld(*engine->GetWorld(), arguments);
    run.viewer = run.worldStart.viewer;
    StartSampleNetwork(run);
    SetUpSampleFrames(run);
    RunSampleFrames(run);
    return PrintSampleSummary(ShutDownSampleRun(run));
}
