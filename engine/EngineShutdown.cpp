#include "engine/Engine.h"

#include "core/AsyncWorker.h"
#include "core/CPUCoreDetector.h"
#include "core/ObjectManager.h"
#include "core/SingletonManager.h"
#include "core/UniqueIdMap.h"
#include "engine/InputDevice.h"
#include "engine/Options.h"
#include "graphics/GraphicsEngine.h"
#include "physics/PhysicsMeshCache.h"
#include "resources/BaseResourceManager.h"
#include "resources/DatabaseArchive.h"
#include "resources/ResourceLoader.h"
#include "world/MapChunkCallback.h"
#include "world/World.h"

namespace GAME {

void Engine::UnloadWorld()
{
    if (m_world != nullptr)
        m_world->Unload();
}

void Engine::Shutdown()
{
    if (m_resourceLoader != nullptr)
        m_resourceLoader->StopThreads();
    UnloadWorld();
    m_world.reset();

    if (m_inputDevice != nullptr)
        InputDevice::Destroy(m_inputDevice);
    m_inputDevice = nullptr;

    if (ObjectManager::HasInstantiated()) {
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Get()->LogLeakedObjects();
    }
    ObjectManager::Destroy();
    UniqueIdMap::Destroy();
    // Runs every job still queued, then stops its thread.
    Singleton<AsyncWorker>::Destroy();

    delete m_effectResourceManager;
    m_effectResourceManager = nullptr;
    delete m_imageResourceManager;
    m_imageResourceManager = nullptr;
    delete m_graphicsEngine;
    m_graphicsEngine = nullptr;

    if (m_resetHoldsLoader && m_resourceLoader != nullptr)
        m_resourceLoader->Resume();
    m_resetHoldsLoader = false;
    delete m_resourceLoader;
    m_resourceLoader = nullptr;
    // After the mesh resources, which mark their collision meshes released.
    Singleton<PhysicsMeshCache>::Destroy();

    delete m_singletonManager;
    m_singletonManager = nullptr;
    // Only the database the engine loaded is deleted; one a test lends is not.
    m_databaseArchive = nullptr;
    m_loadedDatabase.reset();
    delete m_options;
    m_options = nullptr;

    Log(LOG_NORMAL, "Engine shut down successfully.");
    CloseLogFiles();
    for (auto& [chunkId, callback] : m_chunkCallbacks)
        delete callback;
    m_chunkCallbacks.clear();
    RemoveClockAndResourceHooks();
    Singleton<CPUCoreDetector>::Destroy();
}

} // namespace GAME
