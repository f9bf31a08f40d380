#include "engine/Engine.h"

#include "core/ObjectManager.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/ResetObject.h"
#include "resources/ResourceLoader.h"
#include "world/LevelLoadingThread.h"
#include "world/World.h"

#include <algorithm>
#include <vector>

namespace GAME {

namespace {

void EraseFirst(std::vector<ResetObject*>& objects, ResetObject* object)
{
    auto const found = std::find(objects.begin(), objects.end(), object);
    if (found != objects.end())
        objects.erase(found);
}

} // namespace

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
    // By index: an object may register another while it is told, or
    // unregister itself or one told before it, which moves the rest down by
    // one; the index steps on only while the entry is still the one told.
    for (size_t i = 0; i < m_resetObjects.size();) {
        ResetObject* object = m_resetObjects[i];
        m_resetObjectsTold.push_back(object);
        object->PreDeviceReset();
        if (i < m_resetObjects.size() && m_resetObjects[i] == object)
            ++i;
    }
}

void Engine::PostDeviceReset()
{
    if (m_graphicsEngine != nullptr)
        m_graphicsEngine->PostDeviceReset();
    {
        CriticalSectionLock lock(m_resetObjectLock);
        // Taken off the list before it is told: an object may unregister,
        // and destroy, one still waiting, which then drops out (reversed so
        // that each is taken from the back).
        std::reverse(m_resetObjectsTold.begin(), m_resetObjectsTold.end());
        while (!m_resetObjectsTold.empty()) {
            ResetObject* object = m_resetObjectsTold.back();
            m_resetObjectsTold.pop_back();
            object->PostDeviceReset();
        }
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
    EraseFirst(m_resetObjects, object);
    // Gone from a reset in progress too: an object unregisters before it is
    // destroyed, and PostDeviceReset must not reach it then.
    EraseFirst(m_resetObjectsTold, object);
}

} // namespace GAME
