#include "engine/Engine.h"

#include "core/Clock.h"
#include "core/ObjectManager.h"
#include "core/Singleton.h"
#include "core/SingletonManager.h"
#include "core/WorldFrustum.h"
#include "engine/EngineAccess.h"
#include "engine/InputDevice.h"
#include "engine/LuaManager.h"
#include "engine/NetworkDisplay.h"
#include "engine/ProfilerDisplay.h"
#include "engine/SteamControllerDevice.h"
#include "engine/Steamworks.h"
#include "environment/AmbianceManager.h"
#include "graphics/GraphicsEngine.h"
#include "navigation/NavManager.h"
#include "physics/PhysicsEngine2.h"
#include "network/ConnectionManager.h"
#include "physics/PhysicsMeshCache.h"
#include "platform/FileIO.h"
#include "resources/BaseResourceManager.h"
#include "resources/ResourceLoader.h"
#include "core/Sphere.h"
#include "network/NetworkEntityList.h"
#include "sound/Jukebox.h"
#include "sound/SoundManager.h"
#include "world/Entity.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>

namespace GAME {

namespace {

// Released collision meshes are trimmed on the cache's own countdown of frame
// time, after the physics step has finished with them.
void TrimPhysicsMeshCache(int frameTime)
{
    if (!Singleton<PhysicsMeshCache>::HasInstantiated())
        return;
    PhysicsMeshCache* cache = Singleton<PhysicsMeshCache>::Get();
    if (cache->AdvanceTimer(frameTime))
        cache->Update();
}

// The viewers of the frame: the given frustum and sphere when the frustum has
// a region; without a frustum one on the first region with an empty sphere
// (no region then, no viewer); a server adds its clients' views. False when
// the frustum has no region, which skips the world's update.
bool GatherViewers(World const& world, Sphere const* viewerBounds, WorldFrustum const* viewerFrustum,
                   mem::vector<Sphere>& spheres, mem::vector<WorldFrustum>& frustums)
{
    if (viewerFrustum != nullptr) {
        if (viewerFrustum->GetRegion() == nullptr)
            return false;
        frustums.push_back(*viewerFrustum);
        spheres.push_back(viewerBounds != nullptr ? *viewerBounds : Sphere());
    } else if (world.GetNumRegions() > 0) {
        frustums.push_back(WorldFrustum(world.GetRegion(0), Frustum()));
        spheres.push_back(Sphere());
    }
    if (NetworkEntityList* list = CurrentNetworkEntityList())
        list->GetClientFrustumList(frustums, spheres);
    return true;
}

} // namespace

void Engine::Update(Sphere const* viewerBounds, WorldFrustum const* viewerFrustum, bool updateWorld,
                    WorldFrustum const* networkDebugFrustum)
{
    // Kept for the queries about what the viewer saw last frame.
    if (viewerFrustum != nullptr)
        *m_priorFrameFrustum = *viewerFrustum;
    // Between frames the main thread keeps no folder its loads reached open:
    // a drive it loaded from can be let go.
    ReleaseKeptFolders();
    UpdateTime();
    // A profiler switched on or off since the last frame changes over here.
    Profile::BeginFrame();
    if (m_profilerDisplay != nullptr)
        m_profilerDisplay->Update();
    if (m_networkDisplay != nullptr)
        m_networkDisplay->Update();
    m_frameCount.fetch_add(1, std::memory_order_relaxed);
    if (m_showThreadMonitor) {
        m_threadMonitor.Update();
        m_threadMonitor.Display();
    }
    m_gameTimer.Update(m_timeSmoothing);
    int const frameTime = GetUpdateTime();
    // The world steps while the rest of the frame runs.
    if (m_physicsEngine != nullptr)
        m_physicsEngine->BeginUpdate(frameTime);

    if (m_singletonManager != nullptr)
        m_singletonManager->Update(frameTime);
    if (m_soundManager != nullptr)
        m_soundManager->Update(frameTime, viewerFrustum);
    m_overlayActivities.Update(frameTime);
    m_ambianceManager->Update(frameTime);
    Jukebox::Get()->Update(frameTime);
    if (m_world != nullptr)
        m_world->PostLoadPass();
    // Made by the first level blob, obstacle or agent; until then there is
    // nothing to step, and an engine that never navigates starts no
    // navigation threads.
    if (Singleton<NavManager>::HasInstantiated())
        Singleton<NavManager>::Get()->Update(frameTime);
    if (m_world != nullptr) {
        mem::vector<Sphere> spheres;
        mem::vector<WorldFrustum> frustums;
        if (updateWorld && GatherViewers(*m_world, viewerBounds, viewerFrustum, spheres, frustums)) {
            m_world->Update(spheres, frustums);
            if (!m_idle)
                m_world->UpdateRegionUsage(viewerFrustum != nullptr ? viewerFrustum->GetRegion() : nullptr);
        }
    }
    UpdateForcedEntities();
    if (m_luaManager != nullptr)
        m_luaManager->Update(frameTime);
    if (m_physicsEngine != nullptr)
        m_physicsEngine->EndUpdate(frameTime);
    TrimPhysicsMeshCache(frameTime);
    if (m_networkConnectionManager != nullptr && m_networkConnectionManager->IsInitialized())
        m_networkConnectionManager->Update(frameTime);
    if (m_networkFrustumStats) {
        // The server shows every client's view; a client its own.
        if (NetworkEntityList* list = GetNetworkEntityList())
            list->DebugRender(IsNetworkServer() ? nullptr : networkDebugFrustum);
    }

    ObjectManager::Get()->DestroyPendingObjects(0);
    UnloadUnreferencedResources();
    ProcessUserInput();
}

void Engine::Render()
{
    long long const start = GetPerformanceCounter();
    if (!m_deviceLost && !m_idle)
        m_display.Update();
    long long const updated = GetPerformanceCounter();
    if (m_graphicsEngine != nullptr)
        m_graphicsEngine->Update(!m_idle);
    long long const rendered = GetPerformanceCounter();
    if (m_graphicsEngine != nullptr && m_graphicsEngine->AreStatsEnabled()) {
        AddStatisticText("Update time %-3.2f", static_cast<double>(ElapsedMilliseconds(start, updated)));
        AddStatisticText("Render time %-3.2f", static_cast<double>(ElapsedMilliseconds(updated, rendered)));
    }
}

void Engine::PresentSurface()
{
    if (m_resourceLoader != nullptr)
        m_resourceLoader->Update();
    if (m_graphicsEngine != nullptr)
        m_graphicsEngine->PresentSurface();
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
    m_inputDevice->Update();
    bool userInput = false;

    // The counts are read again after every event: a handler may act on the
    // device.
    for (int i = 0; i < m_inputDevice->GetNumButtonEvents(); ++i) {
        InputDevice::ButtonEvent event;
        m_display.HandleKeyEvent(m_inputDevice->GetButtonEvent(event, i));
        userInput = true;
    }
    for (int i = 0; i < m_inputDevice->GetNumMouseEvents(); ++i) {
        InputDevice::MouseEvent event;
        m_inputDevice->GetMouseEvent(event, i);
        m_display.HandleMouseEvent(event);
        if (event.type == InputDevice::MouseEvent::Move && (event.x != m_lastMouseX || event.y != m_lastMouseY)) {
            m_lastMouseX = event.x;
            m_lastMouseY = event.y;
            userInput = true;
        }
    }
    for (unsigned i = 0; i < m_inputDevice->GetNumJoystickEvents(); ++i) {
        m_display.HandleJoystickEvent(m_inputDevice->GetJoystickEvent(static_cast<int>(i)));
        userInput = true;
    }
    if (SteamControllerDevice const* controller = Steamworks::Get()->ControllerGetDevice()) {
        // A copy: a handler may shut the Steam services down, device and all.
        std::vector<InputDevice::ControllerEvent> const events = controller->GetEvents();
        for (InputDevice::ControllerEvent const& event : events) {
            m_display.HandleControllerEvent(event);
            userInput = true;
        }
    }
    if (userInput)
        m_lastUserInputTime = GetGameTime();
}

void Engine::UnloadUnreferencedResources()
{
    if (m_graphicsEngine != nullptr)
        m_graphicsEngine->UnloadUnreferencedResources();
    if (m_effectResourceManager != nullptr)
        m_effectResourceManager->UnloadUnreferencedResources();
    if (m_soundManager != nullptr)
        m_soundManager->UnloadUnreferencedResources();
    if (m_imageResourceManager != nullptr)
        m_imageResourceManager->UnloadUnreferencedResources();
    if (m_conversationResourceManager != nullptr)
        m_conversationResourceManager->UnloadUnreferencedResources();
}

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
    // Over a copy: an update may register or unregister. An entity the world
    // has updated this frame already, or listed twice, runs once.
    std::vector<uint32_t> const ids = m_forcedUpdateIds;
    uint32_t const frame = GetFrameCount();
    int const frameTime = GetUpdateTime();
    for (uint32_t id : ids) {
        Entity* entity = objects->GetObject<Entity>(id);
        if (entity == nullptr || entity->GetLastFrameUpdated() >= frame)
            continue;
        Region const* region = entity->GetRegion();
        if (region != nullptr && region->IsLevelLoaded())
            entity->Update(frameTime);
    }
}

} // namespace GAME
