/*
 * Gathers small engine services: map chunk callbacks, rendering switches, debug displays,
 * screenshots, resource eviction and logs, and queries on the world. They share no sequence; most
 * forward to a subsystem the engine holds, such as the graphics engine, its canvas, the sound
 * manager or the world. Those subsystems may be absent, so the forwarding methods test for them
 * first and otherwise do nothing or return false.
 */
#include "engine/Engine.h"

#include "core/CPUCoreDetector.h"
#include "core/Log.h"
#include "core/SingletonManager.h"
#include "engine/Options.h"
#include "engine/NetworkDisplay.h"
#include "engine/ProfilerDisplay.h"
#include "engine/RenderDebugger.h"
#include "engine/StatisticsWidget.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "platform/Dialogs.h"
#include "platform/FileIO.h"
#include "resources/BaseResourceManager.h"
#include "sound/SoundManager.h"
#include "core/WorldFrustum.h"
#include "world/EntityListType.h"
#include "world/MapChunkCallback.h"
#include "world/World.h"

#include <cerrno>
#include <cstdio>
#include <string>

namespace GAME {

// The first callback installed for a chunk id stays; a later one with the same id is refused with
// a warning. The map holds the bare pointer, so the callback must outlive its entry.
bool Engine::InstallMapChunkCallback(MapChunkCallback* callback)
{
    if (callback == nullptr)
        return false;
    int const chunkId = callback->GetChunkId();
    if (m_chunkCallbacks.count(chunkId) != 0) {
        Log(LOG_WARNING, "Duplicate MapChunkCallback being installed for Id %d", chunkId);
        return false;
    }
    m_chunkCallbacks[chunkId] = callback;
    return true;
}

void Engine::SetFxQualityModifier(int quality)
{
    // In either editor the modifier keeps its present value, whatever quality is asked for.
    if (m_editorMode || m_psEditorMode)
        return;
    // Any value other than low or medium, even one outside the known settings, gives the full 1.0.
    if (quality == Options::QUALITY_LOW)
        m_fxQualityModifier = 0.33f;
    else if (quality == Options::QUALITY_MEDIUM)
        m_fxQualityModifier = 0.66f;
    else
        m_fxQualityModifier = 1.0f;
}

// The canvas is handed out by reference, so its presence has to be tested first. A request made
// before there is a canvas is dropped, not remembered for later.
void Engine::SetDeferredRenderer(bool deferred)
{
    if (m_graphicsEngine != nullptr && m_graphicsEngine->HasCanvas())
        m_graphicsEngine->GetCanvas().SetDeferredRendering(deferred);
}

bool Engine::GetDeferredRenderer() const
{
    return m_graphicsEngine != nullptr && m_graphicsEngine->HasCanvas() &&
           m_graphicsEngine->GetCanvas().GetDeferredRendering();
}

void Engine::SetMultithreadedRendering(bool multithreaded)
{
    if (m_graphicsEngine != nullptr && m_graphicsEngine->HasCanvas())
        m_graphicsEngine->GetCanvas().SetMultithreaded(multithreaded);
}

void Engine::SetSSAOParams(float a, float scale)
{
    // Stored inverted: passing 0.25 gives a strength of 0.75, and passing 0 gives the full 1.0.
    m_ssaoStrength = 1.0f - a;
    m_ssaoScale = scale;
}

void Engine::GetDepthOfFieldRange(float& nearDistance, float& farDistance) const
{
    nearDistance = m_dofNear;
    farDistance = m_dofFar;
}

// Version 4 or lower is refused before the options are even read. From 5 on, either soft particles
// or ambient occlusion is enough to ask for the precise depth buffer.
bool Engine::GetUseHighPrecisionDepthBuffer()
{
    if (m_graphicsEngine == nullptr || m_graphicsEngine->GetPixelShaderVersion() <= 4)
        return false;
    Options* options = GetOptions();
    return options->GetBool(Options::softParticles) || options->GetBool(Options::ambientocclusion);
}

bool Engine::AllowAlphaToCoverage()
{
    return GetOptions()->GetBool(Options::alphatocoverage);
}

// The profiler display, the render debugger and the network display are
// made by start-up only with a window; until they exist their switches have
// nothing to show.
void Engine::ShowProfiler(bool show)
{
    // Profiling itself is switched even without a display, so IsProfilerShown can be false while
    // it runs.
    Profile::Enable(show);
    if (m_profilerDisplay != nullptr)
        m_profilerDisplay->Show(show);
}

bool Engine::IsProfilerShown() const
{
    return m_profilerDisplay != nullptr && m_profilerDisplay->IsShown();
}

void Engine::DumpProfiler()
{
    Profile::DumpToFile(m_baseUserPath + "/Profile.xml");
}

void Engine::ShowRenderDebugger(bool show)
{
    if (m_renderDebugger != nullptr)
        m_renderDebugger->Show(show);
}

bool Engine::IsRenderDebuggerShown() const
{
    return m_renderDebugger != nullptr && m_renderDebugger->IsShown();
}

void Engine::ShowNetworkDisplay(bool show)
{
    if (m_networkDisplay != nullptr)
        m_networkDisplay->Show(show);
}

void Engine::PrintCoreInfo()
{
    std::string vendor, brand;
    int physicalCores = 0, logicalCores = 0;
    Singleton<CPUCoreDetector>::Get()->GetCoreInfo(vendor, brand, physicalCores, logicalCores);
    char text[512];
    // Bounded by the buffer: longer processor names are cut off rather than written past its end.
    std::snprintf(text, sizeof(text), "%s\n%s, %i physical cores, %i logical cores", brand.c_str(), vendor.c_str(),
                  physicalCores, logicalCores);
    ShowMessageBox("Core Info", text);
}

void Engine::ShowCinematicText(std::wstring const& title, std::wstring const& text, CinematicTextType type,
                               Color const& color)
{
    // Appended behind any texts already waiting; none is replaced.
    m_cinematicTexts.push_back(CinematicText{title, text, type, color});
}

bool Engine::SaveScreenShot(char const* fileName, Image::FileFormat format)
{
    // False covers a missing graphics engine or file name as well as whatever failure the save
    // itself reports.
    if (m_graphicsEngine == nullptr || fileName == nullptr)
        return false;
    return m_graphicsEngine->SaveRenderSurface(fileName, format, m_graphicsEngine->GetPrimarySurface());
}

void Engine::EvictOldResources()
{
    // Resources neither touched nor used for this many frames go.
    constexpr uint32_t kMaxAge = 800;
    if (m_graphicsEngine != nullptr)
        m_graphicsEngine->EvictOldResources(kMaxAge);
    if (m_soundManager != nullptr)
        m_soundManager->EvictOldResources(kMaxAge);
    // These three have no owning subsystem to pass the call on, so each is asked directly, with
    // the same age limit.
    for (BaseResourceManager* manager :
         {m_effectResourceManager.get(), m_imageResourceManager.get(), m_conversationResourceManager.get()}) {
        if (manager != nullptr)
            manager->EvictOldResources(kMaxAge, UINT32_MAX, 0, 0);
    }
}

void Engine::WriteResourceLog(char const* fileName)
{
    if (fileName == nullptr)
        return;
    // Made before the file is opened, so that it sees any notice the open gives. If one was given,
    // the reason has been told already and the general warning is left out.
    FileNoticeWatch const notices;
    FILE* file = OpenFileToWrite(fileName);
    if (file == nullptr) {
        if (notices.NoneSaid())
            Log(LOG_WARNING, "Could not write the resource log %s: %s", fileName, DescribeFileError(errno));
        return;
    }
    if (m_graphicsEngine != nullptr)
        m_graphicsEngine->WriteResourceLog(file);
    if (m_soundManager != nullptr)
        m_soundManager->WriteResourceLog(file);
    // The file belongs to this method; the graphics engine and sound manager only write to it, one
    // after the other.
    std::fclose(file);
}

void Engine::LogRegionStates() const
{
    if (m_world != nullptr)
        m_world->LogRegionStates();
}

void Engine::UnloadAllRegions()
{
    if (m_world != nullptr)
        m_world->UnloadExtraRegions(false);
}

// Uses the frustum kept from the previous frame. False means there is no world and the list was
// left untouched; true says only that the query ran, even if it found nothing.
bool Engine::GetEntitiesInPriorFrameFrustum(std::vector<Entity*>& entities) const
{
    if (m_world == nullptr)
        return false;
    m_world->GetEntitiesInFrustum(entities, *m_priorFrameFrustum, false, ENTITY_LIST_UPDATED, false, true);
    return true;
}

// After the swap the parameter holds the former manager, which goes back to the caller, who now
// owns it and decides when it is destroyed. Passing null takes the sound manager out and leaves
// the engine without one.
std::unique_ptr<SoundManager> Engine::ExchangeSoundManager(std::unique_ptr<SoundManager> manager)
{
    m_soundManager.swap(manager);
    return manager;
}

} // namespace GAME
