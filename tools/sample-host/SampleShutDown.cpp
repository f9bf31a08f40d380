// How the sample host ends its run and gathers what the run did.

#include "tools/sample-host/SampleShutDown.h"

#include "tools/sample-host/SampleJukebox.h"

#include "tools/sample-host/NetLoopback.h"
#include "tools/sample-host/SampleLan.h"
#include "tools/sample-host/SampleData.h"
#include "tools/sample-host/SampleFileSystem.h"
#include "tools/sample-host/SampleGround.h"
#include "tools/sample-host/SampleHostEngine.h"
#include "tools/sample-host/SampleJukebox.h"
#include "tools/sample-host/SampleNavigation.h"
#include "tools/sample-host/SampleNetDisplay.h"
#include "tools/sample-host/SamplePhysics.h"
#include "tools/sample-host/SampleRun.h"
#include "tools/sample-host/SampleSounds.h"
#include "tools/sample-host/SampleWater.h"
#include "tools/sample-host/SampleWidgets.h"
#include "tools/sample-host/SceneViewWidget.h"

#include "core/AsciiCase.h"
#include "core/ObjectManager.h"
#include "core/PathUtils.h"
#include "core/Thread.h"
#include "engine/LuaApi.h"
#include "engine/LuaManager.h"
#include "engine/StatisticsWidget.h"
#include "engine/Steamworks.h"
#include "engine/WinWindow.h"
#include "graphics/GraphicsEngine.h"
#include "platform/FileIO.h"
#include "resources/BaseResourceManager.h"
#include "resources/File.h"
#include "resources/FileSource.h"
#include "resources/FileSystem.h"
#include "resources/Image.h"
#include "resources/LocalizationManager.h"
#include "resources/Resource.h"
#include "resources/ResourceLoader.h"
#include "scene/AnimChannel.h"
#include "scene/GraphicsAnim.h"
#include "sound/SoundManager.h"
#include "sound/SoundResource.h"
#include "tests/support/TestResource.h"
#include "world/Entity.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <vector>

using namespace GAME;

namespace {

// Whether the ground and the water showed what they should, the crates'
// landings counted, and the widgets taken off the display; then Steam stops
// and the statistics overlay tells what it drew last.
void FinishSampleDisplay(SampleRun& run, SampleOutcome& outcome)
{
    World& world = *run.engine->GetWorld();
    bool const groundMade = run.worldStart.groundMade;
    outcome.groundShown =
        !groundMade || run.framesRun == 0 || (run.windPlaced && GroundViewDrewEverything(*run.groundView, world));
    run.crates->Finish();
    outcome.waterShown = !groundMade || run.framesRun < 2 || WaterViewDrewEverything(*run.waterView, world);
    Display& display = run.engine->GetDisplay();
    display.RemoveWidget(run.waterView.get());
    display.RemoveWidget(run.groundView.get());
    display.RemoveWidget(run.debugView.get());
    display.RemoveWidget(run.widget.get());
    display.RemoveWidget(run.sceneView.get());
    Steamworks::Get()->Shutdown();
    Steamworks::Destroy();
    StatisticsWidget const* statistics = run.engine->GetStatisticsWidget();
    outcome.statisticsLines = statistics != nullptr ? (long long)statistics->GetLastDrawnCount() : -1;
    outcome.netDisplayLine = SampleNetworkDisplayLine(*run.engine);
    outcome.frameTimesShown = false;
    if (statistics != nullptr) {
        for (std::string const& text : statistics->GetLastDrawnTexts())
            outcome.frameTimesShown = outcome.frameTimesShown || text.rfind("Update time", 0) == 0;
    }
}

constexpr char kMissing[] = "missing";

// Why a resource of the data could not be used: its file is missing, empty,
// or there but unusable (a damaged archive, data its reader refuses).
char const* WhyUnusable(Engine& engine, char const* name)
{
    FileSystem* const fileSystem = engine.GetFileSystem();
    File* file = fileSystem != nullptr ? fileSystem->OpenFile(name, FILE_MODE_READ) : nullptr;
    if (file == nullptr)
        return kMissing;
    char const* const why = file->GetLength() == 0 ? "empty" : "damaged";
    fileSystem->CloseFile(file);
    return why;
}

// A file's name and why it could not be used.
std::string Describe(UnusableFile const& file)
{
    return file.name + " (" + file.why + ")";
}

// The resource managers of the engine's own kinds: fonts, textures, cursors,
// meshes, shaders, animations, effects, images, conversations and sounds.
std::vector<BaseResourceManager const*> EngineResourceManagers(Engine& engine)
{
    std::vector<BaseResourceManager const*> managers;
    if (GraphicsEngine const* graphics = engine.GetGraphicsEngine())
        managers = {graphics->GetFontManager(), graphics->GetTextureManager(), graphics->GetCursorManager(),
                    graphics->GetMeshManager(), graphics->GetShaderManager(),  graphics->GetAnimationManager()};
    managers.push_back(engine.GetEffectResourceManager());
    managers.push_back(engine.GetImageResourceManager());
    managers.push_back(engine.GetConversationResourceManager());
    if (SoundManager* sound = engine.GetSoundManager())
        managers.push_back(sound->GetSoundResourceManager());
    managers.erase(std::remove(managers.begin(), managers.end(), nullptr), managers.end());
    return managers;
}

// Whether a loaded resource is unusable: its reader could not initialise
// it, or, for a sound, the device refused to make a sample of what the
// reader took (a file cut short passes the sound's own check of its first
// bytes).
bool IsUnusable(Resource const& resource)
{
    if (!resource.IsAvailable())
        return true;
    return resource.GetResourceType() == RESOURCE_TYPE_SOUND &&
           static_cast<SoundResource const&>(resource).IsRefusedByDevice();
}

// The sounds the run asked for: loaded, or with a load still on its way.
std::vector<SoundResource const*> FindSoundsAskedFor(SoundManager& sounds)
{
    std::vector<ResourceReference> resources;
    sounds.GetSoundResourceManager()->AppendResourceList(resources);
    std::vector<SoundResource const*> asked;
    for (ResourceReference const& reference : resources) {
        if (reference.resource->GetLoadedState() != Resource::LOAD_STATE_NOT_LOADED)
            asked.push_back(static_cast<SoundResource const*>(reference.resource));
    }
    return asked;
}

// Every sound the run asked for is put to the sound device, played or not,
// so that one a short run never reached is judged as one it played: a file
// damaged past the sound's own check of its first bytes is refused as a
// play would refuse it. A load still on its way is waited for. A load the
// host holds (--hold-load) goes on once the sounds are gathered, so that it
// was on its way when they were.
void PutSoundsToTheDevice(Engine& engine, SampleFileSystem& fileSystem)
{
    SoundManager* const sounds = engine.GetSoundManager();
    std::vector<SoundResource const*> const asked =
        sounds != nullptr ? FindSoundsAskedFor(*sounds) : std::vector<SoundResource const*>();
    fileSystem.ReleaseHeldOpen();
    for (SoundResource const* sound : asked)
        sounds->CheckWithDevice(*sound);
}

// How long the host waits for the loader to come to a held load: far beyond
// what a machine with every core busy takes.
constexpr std::chrono::seconds kHeldLoadWait{60};

// The sound of --hold-load, by the name the data gives it; null when the run
// did not ask for it.
SoundResource const* FindSound(SoundManager& sounds, std::string name)
{
    NormalizeFileName(name);
    std::vector<ResourceReference> resources;
    sounds.GetSoundResourceManager()->AppendResourceList(resources);
    for (ResourceReference const& reference : resources) {
        if (reference.resource->GetFileNameString() == name)
            return static_cast<SoundResource const*>(reference.resource);
    }
    return nullptr;
}

// --hold-load: the sound's load is on its way as the run ends, as that of a
// sound asked for late would be. The sound (which nothing plays yet) is let
// go and queued again, and the loader's thread is held as it opens the file
// until the end check has gathered the sounds. Whether the loader came to
// the held open.
bool HoldSoundLoad(SampleRun& run)
{
    Engine& engine = *run.engine;
    SoundManager* const sounds = engine.GetSoundManager();
    ResourceLoader* const loader = engine.GetResourceLoader();
    SoundResource const* sound = sounds != nullptr ? FindSound(*sounds, run.arguments.holdLoad) : nullptr;
    if (sound == nullptr || loader == nullptr)
        return false;
    run.fileSystem->HoldNextOpen(sound->GetFileNameString());
    loader->UnloadResource(const_cast<SoundResource*>(sound), 0);
    loader->EnqueueResource(sound, RESOURCE_PRIORITY_HIGH, false, false);
    return run.fileSystem->WaitForHeldOpen(kHeldLoadWait);
}

// The resources the engine loaded and could not use, by name: a file of the
// data its reader or the sound device refused (damaged or empty). Files it
// did not find are the file system's to name
// (SampleFileSystem::GetMissingFiles).
std::set<std::string> FindRefusedEngineResources(Engine& engine)
{
    std::set<std::string> failed;
    for (BaseResourceManager const* manager : EngineResourceManagers(engine)) {
        std::vector<ResourceReference> resources;
        manager->AppendResourceList(resources);
        for (ResourceReference const& reference : resources) {
            Resource const& resource = *reference.resource;
            if (resource.GetLoadedState() != Resource::LOAD_STATE_LOADED || !IsUnusable(resource))
                continue;
            if (WhyUnusable(engine, resource.GetFileName()) != kMissing)
                failed.insert(resource.GetFileNameString());
        }
    }
    return failed;
}

// The ".arc" files of the data folder that the file system refused to mount
// (a damaged header), or mounted holding nothing (an empty file): none of
// their files is there to be missed, so each archive is named itself.
std::vector<UnusableFile> FindUnusableArchives(Engine& engine, std::string const& dataFolder)
{
    namespace fs = std::filesystem;
    std::vector<UnusableFile> unusable;
    FileSystem* const fileSystem = engine.GetFileSystem();
    if (fileSystem == nullptr)
        return unusable;
    std::set<fs::path> mounted;
    std::error_code error;
    for (int partition = 0; partition < FileSystem::kNumPartitions; ++partition) {
        for (FileSource const* source : fileSystem->GetSources(partition))
            mounted.insert(fs::weakly_canonical(source->GetFullPath(), error));
    }
    for (fs::directory_entry const& item : fs::directory_iterator(dataFolder, error)) {
        std::string const name = item.path().filename().string();
        std::error_code ignored;
        if (!EndsWithIgnoringCase(name, ".arc") || item.is_directory(ignored))
            continue;
        if (item.file_size(ignored) == 0)
            unusable.push_back({name, "empty"});
        else if (mounted.count(fs::weakly_canonical(item.path(), ignored)) == 0)
            unusable.push_back({name, "archive refused"});
    }
    std::sort(unusable.begin(), unusable.end(),
              [](UnusableFile const& a, UnusableFile const& b) { return a.name < b.name; });
    return unusable;
}

// Every sound the run asked for is put to the sound device first. The
// resources held since the start are counted and let go, then the objects
// still alive; the host's entity goes back to the object manager.
// The host's own resources are read for what they are, so each that does not
// load fails the run. Every other file the run met and could not use (one
// the engine missed, one whose reader or the sound device refused it, an
// archive refused or empty) is judged by whether the run uses it
// (SortUnusableFiles): one it needs fails the run, one it does not is listed.
void ReleaseSampleResources(SampleRun& run, SampleOutcome& outcome)
{
    Engine& engine = *run.engine;
    if (!run.arguments.holdLoad.empty())
        outcome.loadHeld = HoldSoundLoad(run);
    PutSoundsToTheDevice(engine, *run.fileSystem);
    // Before the host's own look-ups below ask for files too.
    std::vector<std::string> const missing = run.fileSystem->GetMissingFiles();
    std::set<std::string> unusableResources = FindRefusedEngineResources(engine);
    int loaded = 0;
    for (Test::TestResource const* resource : run.resources) {
        resource->EnsureAvailable();
        bool const refused = unusableResources.erase(resource->GetFileNameString()) > 0;
        if (resource->IsAvailable() && resource->GetContent() != "default" && !refused)
            ++loaded;
        else
            outcome.unloadedResources.push_back(
                Describe({resource->GetFileNameString(), WhyUnusable(engine, resource->GetFileName())}));
        run.manager->UnloadResource(resource);
    }
    run.manager.reset();
    // The map the host was asked to load is its own to judge, in a line of
    // its own when it does not load.
    std::string map = run.arguments.map;
    NormalizeFileName(map);
    std::vector<UnusableFile> unusable;
    for (std::string const& name : missing) {
        if (name != map)
            unusable.push_back({name, kMissing});
    }
    for (std::string const& name : unusableResources)
        unusable.push_back({name, WhyUnusable(engine, name.c_str())});
    for (UnusableFile& archive : FindUnusableArchives(engine, run.arguments.dataFolder))
        unusable.push_back(std::move(archive));
    std::vector<std::string> const hostFiles =
        run.arguments.embedded ? SampleDemonstrationFiles() : std::vector<std::string>();
    UnusableFilesByUse const sorted = SortUnusableFiles(engine, unusable, hostFiles, run.arguments.glow);
    for (UnusableFile const& file : sorted.needed)
        outcome.unloadedResources.push_back(Describe(file));
    for (UnusableFile const& file : sorted.unused) {
        if (file.why == kMissing)
            outcome.filesDoneWithout.push_back(file.name);
        else
            outcome.unusableFilesDoneWithout.push_back(Describe(file));
    }
    outcome.loaded = loaded;
    outcome.resourceCount = run.resources.size() + sorted.needed.size();
    outcome.objectsAlive = ObjectManager::HasInstantiated() ? ObjectManager::Get()->GetNumObjects() : 0;
    if (run.entity != nullptr)
        ObjectManager::Get()->DestroyObjectEx(run.entity, __FILE__, __LINE__);
}

// How often the script's update function ran, and what scripts printed.
void ReadSampleScript(SampleRun& run, SampleOutcome& outcome)
{
    outcome.scriptTicks = -1;
    if (run.scriptLoaded) {
        lua_State* const state = run.engine->GetLuaManager()->GetLuaState();
        LUAGLUE::gLua.lua_getglobal(state, "ticks");
        outcome.scriptTicks = static_cast<int>(LUAGLUE::gLua.lua_tonumber(state, -1));
        LUAGLUE::lua_pop(state, 1);
    }
    outcome.scriptLines = run.engine->GetScriptLines();
}

// Where the walker's animation got to and how far its root walked; then the
// animation is let go, and the walker after it.
void StopSampleWalker(SampleRun& run, SampleOutcome& outcome)
{
    if (run.walk != nullptr) {
        char line[200];
        AnimChannel const& channel = *run.walker->GetAnimChannel(0);
        std::snprintf(line, sizeof(line),
                      "mesh instance %s played %s on its channel, %d frames in; its root walked %.2f",
                      SampleMeshName().c_str(), channel.GetCurrentAnimationName().c_str(), channel.GetCurrentFrame(),
                      run.walked.x);
        outcome.walkLine = line;
        run.walker->GetAnimChannel(0)->StopAnimation();
        run.engine->GetGraphicsEngine()->GetAnimationManager()->UnloadResource(run.walk);
    }
    outcome.walkerPasses = run.walker->passesDrawn;
    run.walker.reset();
}

// The navigation and the network finish, then the engine shuts down with its
// last counts taken and is deleted, the window after it.
// Whether the run's mix is in the WAV file: a whole WAV there, read the
// library's one way, written since the run began. The sound plug-in writes it
// at the engine's shut-down and says why in the log when it cannot.
bool SampleWavWritten(std::string const& path, std::time_t since)
{
    std::unique_ptr<uint8_t[]> data;
    size_t length = 0;
    if (path.empty() || !ReadWholeFile(path.c_str(), data, length) || length < 44 ||
        std::memcmp(data.get(), "RIFF", 4) != 0 || std::memcmp(data.get() + 8, "WAVE", 4) != 0)
        return false;
    uint32_t const chunk =
        uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 | uint32_t(data[7]) << 24;
    FileStatus status;
    // A second of slack: the file system stamps with a coarser clock.
    return size_t(chunk) + 8 == length && GetFileStatus(path.c_str(), status) && status.modifiedTime + 1 >= since;
}

void StopSampleEngine(SampleRun& run, SampleOutcome& outcome)
{
    run.navigation->Finish();
    outcome.netDelivered = run.netLoopback == nullptr || run.netLoopback->Finish();
    outcome.netLine = run.netLoopback != nullptr ? run.netLoopback->Summary() : std::string();
    run.netLoopback.reset();
    outcome.lanSucceeded = run.lan == nullptr || run.lan->Finish();
    run.lan.reset();
    outcome.steamJoined = run.steamJoined;
    run.engine->SetNetPacketCreator(nullptr);
    run.engine->Shutdown();
    outcome.messages = run.engine->GetNumMessages();
    outcome.threadLoads = run.engine->GetLevelLoadsOnThread();
    outcome.mainLoads = run.engine->GetLevelLoadsOnMainThread();
    outcome.unloads = run.engine->GetLevelUnloads();
    delete run.engine;
    run.engine = nullptr;
    gEngine = nullptr;
    run.window.reset();
    outcome.threadsLeft = GetUnjoinedThreadCount();
    outcome.wavWritten = SampleWavWritten(run.arguments.soundWav, run.startedAt);
}

// What the start made and the frames counted, for the report.
void CopySampleCounts(SampleRun const& run, SampleOutcome& outcome)
{
    outcome.arguments = run.arguments;
    outcome.embedded = run.arguments.embedded;
    outcome.steamRunning = run.steamRunning;
    outcome.framesRun = run.framesRun;
    outcome.mapLoaded = run.worldStart.mapLoaded;
    outcome.worldLines = run.worldStart.worldLines;
    outcome.loaderLine = run.worldStart.loaderLine;
    outcome.startLoaded = run.worldStart.startLoaded;
    outcome.levelLine = run.worldStart.levelLine;
    outcome.groundLine = run.worldStart.groundLine;
    outcome.groundMade = run.worldStart.groundMade;
    outcome.levelRoundTrip = run.worldStart.levelRoundTrip;
    outcome.handledEvents = run.handler.handled;
    outcome.eventsSent = run.eventsSent;
    outcome.scriptLoaded = run.scriptLoaded;
    outcome.drawCalls = run.drawCalls;
    outcome.widgetRenders = run.widget->renders;
    outcome.widgetGlyphQuads = run.widget->glyphQuads;
    outcome.sceneView = static_cast<SceneViewTotals const&>(*run.sceneView);
    outcome.collisions = run.crates->GetCollisions();
    outcome.atRest = run.crates->GetAtRest();
    outcome.crateCount = run.crates->GetCount();
    outcome.sparksPlaced = run.worldStart.sparksPlaced;
    outcome.navigationLine = run.navigation->Summary();
    outcome.liveParticles = run.liveParticles;
    outcome.mostParticles = run.mostParticles;
    outcome.debugDrawCalls = run.debugView->debugDrawCalls;
    outcome.glowDrawCalls = run.debugView->glowDrawCalls;
    outcome.mostLevelsLoaded = run.mostLevelsLoaded;
    outcome.entityLine = run.entityLine;
    outcome.entityCreated = run.entity != nullptr;
    outcome.actorLine = run.worldStart.actorLine;
    outcome.soundsPlayed = run.sounds->Played();
    outcome.packetLine = run.packetLine;
}

// The last frame as a player's screenshot in the work folder: encoded in
// memory and written whole the library's one way, as every file it writes.
std::string SaveSampleScreenshot(SampleRun& run)
{
    std::string const path = run.arguments.workFolder + "/screenshot.tga";
    if (!run.engine->SaveScreenShot(path.c_str(), Image::FileFormat_TGA))
        return "no screenshot: " + path + " was not written (the log says why)";
    std::error_code error;
    uintmax_t const size = std::filesystem::file_size(path, error);
    return "the last frame's screenshot was written whole to " + path + " (" +
           (error ? std::string("its size unknown: ") + error.message() : std::to_string(size) + " bytes") + ")";
}

} // namespace

SampleOutcome ShutDownSampleRun(SampleRun& run)
{
    SampleOutcome outcome;
    outcome.logFilesOpen = run.engine->HasLogFiles();
    FinishSampleDisplay(run, outcome);
    // The frames' own work, without the waits for the physics.
    outcome.milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - run.start - run.waited).count();
    ReleaseSampleResources(run, outcome);
    Singleton<EventManager>::Get()->UnRegister(kViewerMovedEvent, &run.handler);
    outcome.viewerRegion = run.viewer.GetRegion() != nullptr ? run.viewer.GetRegion()->GetName() : "none";
    outcome.viewerPosition = run.viewer.GetRegionPosition();
    // A line in the language the options chose, with the frame time and the
    // word for seconds.
    double const secondsPerFrame = run.framesRun > 0 ? outcome.milliseconds / 1000.0 / run.framesRun : 0.0;
    outcome.frameLine =
        LocalizationManager::ToChar(LocalizationManager::Instance().Localize("tagFrameTime", secondsPerFrame));
    ReadSampleScript(run, outcome);
    outcome.physicsTimeLine = run.engine->GetLastPhysicsTimeLine();
    StopSampleWalker(run, outcome);
    outcome.jukeboxLine = SampleJukeboxLine(run.soundControl);
    outcome.soundLine = run.sounds->Finish(run.soundControl, run.soundPlugin);
    outcome.screenshotLine = SaveSampleScreenshot(run);
    StopSampleEngine(run, outcome);
    CopySampleCounts(run, outcome);
    return outcome;
}
