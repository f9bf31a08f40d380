/*
 * Feeds per-frame rendering, object and memory figures to the performance tracker, which groups
 * them by region, and later writes them to a statistics file for the current map.
 * UpdatePerfTracker gathers while statistics are enabled; WritePerformanceStatsFile saves what was
 * gathered and then empties the tracker for the next run.
 */
#include "engine/Engine.h"

#include "core/FileUtils.h"
#include "core/ObjectManager.h"
#include "core/PathUtils.h"
#include "engine/PerfTracker.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderDevice.h"
#include "world/World.h"

namespace GAME {

void Engine::UpdatePerfTracker(WorldVec3 const& position, int frameTime)
{
    if (!m_perfStatsEnabled || m_world == nullptr || m_graphicsEngine == nullptr)
        return;
    RenderDevice* device = m_graphicsEngine->GetRenderDevice();
    if (device == nullptr)
        return;
    GraphicsStats graphics;
    m_graphicsEngine->GetStats(graphics);
    PerfFrameStats stats;
    stats.faces = graphics.faces;
    stats.drawCalls = graphics.drawCalls;
    stats.reflections = graphics.reflections;
    stats.lights = graphics.renderedLights;
    stats.shadowedLights = graphics.shadowCastingLights;
    stats.objects = int(ObjectManager::Get()->GetNumObjects());
    stats.processMemory = GetProcessMemoryUsage();
    // Read once and passed on twice, so the frame record and the tracker's own argument hold the
    // same value.
    unsigned const freeVideoMemory = device->GetFreeVideoMemory();
    stats.freeVideoMemory = freeVideoMemory;
    m_perfTracker->Update(*m_world, position, frameTime, stats, freeVideoMemory);
}

void Engine::WritePerformanceStatsFile()
{
    // With no region recorded there is nothing to save, so no empty file is made.
    if (m_world == nullptr || m_perfTracker->GetRegions().empty())
        return;
    std::string const& mapName = m_world->GetFileName();
    if (!mapName.empty()) {
        MakeDirectory(m_baseUserPath + "/PerfStats");
        std::string const path = PerfTracker::StatsFilePath(m_baseUserPath, mapName, m_perfTracker->Now());
        if (!m_perfTracker->Write(path, m_world.get()))
            Log(LOG_WARNING, "Couldn't write performance statistics to %s", path.c_str());
    }
    // Runs for an unnamed map and after a failed write too: those figures are dropped, so they
    // cannot mix with the next map's.
    m_perfTracker->Reset();
}

} // namespace GAME
