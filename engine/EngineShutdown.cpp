#include "engine/Engine.h"

#include "core/AsyncWorker.h"
#include "core/CPUCoreDetector.h"
#include "core/ObjectManager.h"
#include "core/SingletonManager.h"
#include "core/UniqueIdMap.h"
#include "core/WorldVec3.h"
#include "engine/InputDevice.h"
#include "engine/LuaManager.h"
#include "engine/Options.h"
#include "engine/NetworkDisplay.h"
#include "engine/ProfilerDisplay.h"
#include "engine/RenderDebugger.h"
#include "engine/StatisticsWidget.h"
#include "environment/AmbianceManager.h"
#include "environment/WaterType.h"
#include "environment/WeatherManager.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/StyleManager.h"
#include "network/RouterServices.h"
#include "navigation/NavManager.h"
#include "physics/PhysicsEngine2.h"
#include "physics/PhysicsMeshCache.h"
#include "resources/BaseResourceManager.h"
#include "resources/DatabaseArchive.h"
#include "resources/ResourceLoader.h"
#include "scene/GraphicsNoiseGen.h"
#include "world/LevelLoadingThread.h"
#include "sound/Jukebox.h"
#include "sound/SoundManager.h"
#include "world/EditorFilter.h"
#include "world/InstanceGroup.h"
#include "world/ZoneManager.h"
#include "world/MapChunkCallback.h"
#include "world/World.h"

namespace GAME {

void Engine::InputDeviceDeleter::operator()(InputDevice* device) const
{
    InputDevice::Destroy(device);
}

void Engine::UnloadWorld()
{
    // Before the world goes: the file names the cells by its regions.
    WritePerformanceStatsFile();
    if (m_world != nullptr)
        m_world->Unload();
    // Debug shapes queued in the regions just freed would be drawn from them.
    if (Singleton<DebugRenderManager>::HasInstantiated())
        Singleton<DebugRenderManager>::Get()->ForgetRegions();
    // The levels' blobs went with the world; the commands they queued run
    // out before the next world loads (nothing in editor mode).
    if (Singleton<NavManager>::HasInstantiated())
        Singleton<NavManager>::Get()->Cleanup();
    if (m_soundManager != nullptr)
        m_soundManager->SetEarsPosition(WorldVec3());
    if (Jukebox::HasInstantiated())
        Jukebox::Get()->Clean();
    m_overlayActivities.Clear();
    m_ambianceManager->Reset();
}

// The order is the shut-down's own, not the members' declaration order alone:
// the loader stops before anything it loads for goes, the objects are swept
// while their managers still exist, the graphics engine goes before the
// loader it queues on, the collision-mesh cache after the meshes, and the
// logs close last. Each step frees only what it still finds, so a second call
// (the destructor's) repeats nothing.
void Engine::Shutdown()
{
    if (m_resourceLoader != nullptr)
        m_resourceLoader->StopThreads();
    UnloadWorld();
    // No load is pending once the world is unloaded; the thread is joined
    // here so that none outlives the engine.
    Singleton<LevelLoadingThread>::Destroy();
    if (m_profilerDisplay != nullptr) {
        m_display.RemoveWidget(m_profilerDisplay.get());
        m_profilerDisplay.reset();
    }
    if (m_renderDebugger != nullptr) {
        m_display.RemoveWidget(m_renderDebugger.get());
        m_renderDebugger.reset();
    }
    if (m_statisticsWidget != nullptr) {
        m_display.RemoveWidget(m_statisticsWidget.get());
        m_statisticsWidget.reset();
    }
    if (m_networkDisplay != nullptr) {
        m_display.RemoveWidget(m_networkDisplay.get());
        m_networkDisplay.reset();
    }
    DestroyNetwork();
    m_world.reset();
    // The weather gives its packs, buffers and textures back while the object
    // manager, the sound manager and the device exist; the member's own
    // destructor then finds nothing left.
    m_weatherManager->Shutdown();

    // The styles give their fonts back while the font manager still exists.
    Singleton<StyleManager>::Destroy();
    Jukebox::Destroy();
    m_inputDevice.reset();
    // Its queued records and its declaration go while the device exists.
    Singleton<DebugRenderManager>::Destroy();
    // The types still registered give their textures, shaders and noise
    // textures back while their managers exist.
    WaterTypeManager::Destroy();
    // Its device objects go before the device does.
    GraphicsNoiseGen::Destroy();
    // Removes the port mappings this program made on the router.
    Singleton<RouterServices>::Destroy();

    if (ObjectManager::HasInstantiated()) {
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Get()->LogLeakedObjects();
    }
    EditorFilter::Destroy();
    ZoneManager::Destroy();
    // After the objects: an entity that moves in the editor refreshes its
    // groups.
    InstanceGroupManager::Destroy();
    ObjectManager::Destroy();
    UniqueIdMap::Destroy();
    // After the entities, which take their obstacles and crowd agents out of
    // it; stops the path-finding and crowd threads.
    Singleton<NavManager>::Destroy();
    // Runs every job still queued, then stops its thread.
    Singleton<AsyncWorker>::Destroy();

    m_effectResourceManager.reset();
    m_imageResourceManager.reset();
    m_conversationResourceManager.reset();
    m_luaManager.reset();
    // Deleted without Shutdown: its destructor returns the sounds and closes
    // the plug-in.
    m_soundManager.reset();
    // Stops the physics thread; the entries of owners still simulated go
    // with it.
    if (m_physicsEngine != nullptr) {
        m_physicsEngine->Shutdown();
        m_physicsEngine.reset();
    }
    // A lent graphics engine stays its lender's.
    m_graphicsEngine = nullptr;
    m_createdGraphicsEngine.reset();

    if (m_resetHoldsLoader && m_resourceLoader != nullptr)
        m_resourceLoader->Resume();
    m_resetHoldsLoader = false;
    m_resourceLoader.reset();
    // After the mesh resources, which mark their collision meshes released.
    Singleton<PhysicsMeshCache>::Destroy();

    m_singletonManager.reset();
    // Only the database the engine loaded is deleted; one a test lends is not.
    m_databaseArchive = nullptr;
    m_loadedDatabase.reset();
    m_options.reset();

    Log(LOG_NORMAL, "Engine shut down successfully.");
    CloseLogFiles();
    for (auto& [chunkId, callback] : m_chunkCallbacks)
        delete callback;
    m_chunkCallbacks.clear();
    RemoveClockAndResourceHooks();
    Singleton<CPUCoreDetector>::Destroy();
}

} // namespace GAME
