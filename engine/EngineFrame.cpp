#include "engine/Engine.h"

#include "core/Clock.h"
#include "core/ObjectManager.h"
#include "core/SingletonManager.h"
#include "resources/ResourceLoader.h"
#include "world/Entity.h"

#include <algorithm>

namespace GAME {

void Engine::Update(Sphere const*, WorldFrustum const*, bool, WorldFrustum const*)
{
    UpdateTime();
    m_frameCount.fetch_add(1, std::memory_order_relaxed);
    m_gameTimer.Update(m_timeSmoothing);
    int const frameTime = GetUpdateTime();

    if (m_singletonManager != nullptr)
        m_singletonManager->Update(frameTime);
    UpdateForcedEntities();

    ObjectManager::Get()->DestroyPendingObjects(0);
    UnloadUnreferencedResources();
    ProcessUserInput();
}

void Engine::Render()
{
    if (!m_deviceLost && !m_idle)
        m_display.Update();
}

void Engine::PresentSurface()
{
    if (m_resourceLoader != nullptr)
        m_resourceLoader->Update();
}

bool Engine::IsNetworkServer() const
{
    return m_networkConnectionManager != nullptr && m_networkConnectionManager == m_serverConnectionManager;
}

void Engine::SetIdle(bool idle)
{
    if (!IsNetworkServer())
        m_idle = idle;
}

bool Engine::IsUserIdle(int milliseconds) const
{
    return GetGameTime() - m_lastUserInputTime >= milliseconds;
}

void Engine::ProcessUserInput()
{
    if (m_inputDevice == nullptr)
        return;
}

void Engine::UnloadUnreferencedResources() {}

void Engine::RegisterForForcedUpdates(uint32_t entityId)
{
    CriticalSectionLock lock(m_forcedUpdateLock);
    m_forcedUpdateIds.push_back(entityId);
}

namespace {

// Removes the entry by moving the last one into its place: the order of the
// list is not kept.
void RemoveUnordered(std::vector<uint32_t>& ids, size_t index)
{
    ids[index] = ids.back();
    ids.pop_back();
}

} // namespace

void Engine::UnregisterForForcedUpdates(uint32_t entityId)
{
    CriticalSectionLock lock(m_forcedUpdateLock);
    auto const found = std::find(m_forcedUpdateIds.begin(), m_forcedUpdateIds.end(), entityId);
    if (found != m_forcedUpdateIds.end())
        RemoveUnordered(m_forcedUpdateIds, static_cast<size_t>(found - m_forcedUpdateIds.begin()));
}

void Engine::GetForcedUpdateEntities(std::vector<uint32_t>& entityIds) const
{
    CriticalSectionLock lock(m_forcedUpdateLock);
    entityIds = m_forcedUpdateIds;
}

void Engine::UpdateForcedEntities()
{
    CriticalSectionLock lock(m_forcedUpdateLock);
    if (IsGameTimePaused())
        return;
    ObjectManager* objects = ObjectManager::Get();
    for (size_t i = 0; i < m_forcedUpdateIds.size();) {
        if (objects->GetObject<Entity>(m_forcedUpdateIds[i]) != nullptr) {
            ++i;
            continue;
        }
        Log(LOG_WARNING, "Engine::UpdateForcedEntities(): NULL object found in ForcedEntities list! Removing...");
        RemoveUnordered(m_forcedUpdateIds, i);
    }
}

} // namespace GAME
