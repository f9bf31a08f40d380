#include "engine/Engine.h"

#include "core/ObjectManager.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/ResetObject.h"
#include "resources/ResourceLoader.h"
#include "world/LevelLoadingThread.h"
#include "world/World.h"

#include <algorithm>

namespace GAME {

void Engine::PreDeviceReset()
{
    Log(LOG_NORMAL, "PreDeviceReset");
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    m_deviceLost = true;
    // A level load may make device objects (its mini-map, terrain render
    // data): the loading thread runs out of work first.
    if (Singleton<LevelLoadingThread>::HasInstantiated())
        Singleton<LevelLoadingThread>::Get()->WaitForIdle();
    // The graphics engine lets the loader run empty and then pauses it
    // (pausing first, as the order once was, waits forever with work
    // queued). The engine keeps it paused too, until the very end of the
    // reset, after the objects told of it have made their device objects.
    if (m_graphicsEngine != nullptr)
        m_graphicsEngine->PreDeviceReset();
    if (m_resourceLoader != nullptr && !m_resetHoldsLoader) {
        m_resourceLoader->Pause();
        m_resetHoldsLoader = true;
    }
    if (m_world != nullptr)
        m_world->PreDeviceReset();

    CriticalSectionLock lock(m_resetObjectLock);
    // By index: an object may register another while it is told.
    for (size_t i = 0; i < m_resetObjects.size(); ++i) {
        ResetObject* object = m_resetObjects[i];
        m_resetObjectsTold.push_back(object);
        object->PreDeviceReset();
    }
}

void Engine::PostDeviceReset()
{
    if (m_graphicsEngine != nullptr)
        m_graphicsEngine->PostDeviceReset();
    {
        CriticalSectionLock lock(m_resetObjectLock);
        for (size_t i = 0; i < m_resetObjectsTold.size(); ++i)
            m_resetObjectsTold[i]->PostDeviceReset();
        m_resetObjectsTold.clear();
    }
    if (m_world != nullptr)
        m_world->PostDeviceReset();
    Log(LOG_NORMAL, "PostDeviceReset");
    // Only a lock the reset took is left: a host that calls PostDeviceReset
    // alone, or twice, must not unlock what it does not hold.
    if (m_resourceLoader != nullptr && m_resetHoldsLoader)
        m_resourceLoader->Resume();
    m_resetHoldsLoader = false;
    m_deviceLost = false;
    ResetGameTimer();
}

void Engine::RegisterResetObject(ResetObject* object)
{
    CriticalSectionLock lock(m_resetObjectLock);
    m_resetObjects.push_back(object);
}

void Engine::UnregisterResetObject(ResetObject* object)
{
    CriticalSectionLock lock(m_resetObjectLock);
    auto const found = std::find(m_resetObjects.begin(), m_resetObjects.end(), object);
    if (found != m_resetObjects.end())
        m_resetObjects.erase(found);
}

} // namespace GAME
