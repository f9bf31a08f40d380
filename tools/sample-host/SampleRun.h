// What the phases of a sample host run share: the engine and what the host's
// main keeps for it, what the start made, the widgets, camera and walker the
// frames drive, and the counts the frames add up for the report. Main thread.

#pragma once

#include "core/Vec3.h"
#include "core/WorldVec3.h"
#include "tests/support/AllFieldsPacket.h"
#include "tests/support/TestResource.h"
#include "tools/sample-host/SampleViewer.h"
#include "tools/sample-host/SampleWorld.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

class NetLoopback;
class SampleLan;
class SampleCrates;
class SampleFileSystem;
class SampleHostEngine;
class SampleNavigation;
class SampleSounds;

namespace GAME {
class DebugRenderManager;
class DebugViewWidget;
class Entity;
class FileSystem;
class GraphicsAnim;
class GraphicsShader2;
class GroundViewWidget;
class PhysicsEngine2;
class Region;
class SampleWidget;
class SceneViewWidget;
class WaterViewWidget;
class WinWindow;
struct Arguments;
namespace Test {
class HeadlessControl;
class SoundControl;
} // namespace Test
} // namespace GAME

struct SampleRun
{
    SampleRun(GAME::Arguments& arguments, std::unique_ptr<GAME::WinWindow>& window,
              GAME::Test::SoundControl& soundControl, std::string const& soundPlugin, SampleHostEngine& engine);
    ~SampleRun();
    SampleRun(SampleRun const&) = delete;
    SampleRun& operator=(SampleRun const&) = delete;

    // What main keeps: the arguments, the window, the stand-in sound device
    // and the engine, which the shut-down deletes.
    GAME::Arguments& arguments;
    std::unique_ptr<GAME::WinWindow>& window;
    GAME::Test::SoundControl& soundControl;
    std::string const& soundPlugin;
    SampleHostEngine* engine;
    // The engine's file system, which keeps the files asked for and missed.
    SampleFileSystem* fileSystem = nullptr;

    // The start: the script, the resources held until shut-down, the host's
    // entity, the world and the network.
    bool scriptLoaded = false;
    std::unique_ptr<GAME::Test::TestResourceManager> manager;
    std::vector<GAME::Test::TestResource const*> resources;
    GAME::Entity* entity = nullptr;
    std::string entityLine;
    SampleWorldStart worldStart;
    GAME::Test::AllFieldsPacketCreator packetCreator;
    std::string packetLine;
    std::unique_ptr<NetLoopback> netLoopback;
    std::unique_ptr<SampleLan> lan;
    bool steamJoined = true;

    // What the frames drive: the viewer with its event, camera and walker,
    // the display's widgets, the crates, sounds and navigation.
    GAME::WorldVec3 viewer;
    GAME::ViewerMovedHandler handler;
    std::unique_ptr<GAME::SampleCamera> camera;
    std::unique_ptr<GAME::Test::HeadlessControl> headless;
    std::unique_ptr<GAME::SceneViewWidget> sceneView;
    std::unique_ptr<GAME::SampleWidget> widget;
    std::unique_ptr<GAME::DebugViewWidget> debugView;
    std::unique_ptr<GAME::GroundViewWidget> groundView;
    std::unique_ptr<GAME::WaterViewWidget> waterView;
    GAME::DebugRenderManager* debug = nullptr;
    GAME::GraphicsShader2 const* basicShader = nullptr;
    bool steamRunning = false;
    GAME::PhysicsEngine2* physics = nullptr;
    std::unique_ptr<SampleCrates> crates;
    std::unique_ptr<GAME::SampleWalker> walker;
    GAME::GraphicsAnim const* walk = nullptr;
    std::unique_ptr<SampleSounds> sounds;
    std::unique_ptr<SampleNavigation> navigation;

    // What the frames add up.
    std::chrono::steady_clock::time_point start;
    // The same on the wall clock, which files are stamped with.
    std::time_t startedAt = 0;
    std::chrono::steady_clock::duration waited{};
    int framesRun = 0;
    int eventsSent = 0;
    int mostLevelsLoaded = 0;
    // The region the camera starts in, while its level is loaded.
    GAME::Region* startRegion = nullptr;
    bool startLevelLoaded = false;
    bool windPlaced = false;
    long long drawCalls = 0;
    uint32_t liveParticles = 0;
    uint32_t mostParticles = 0;
    GAME::Vec3 walked;
};
