#include "engine/Engine.h"

#include "engine/Options.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "world/MapChunkCallback.h"

namespace GAME {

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
    if (m_editorMode || m_psEditorMode)
        return;
    if (quality == Options::QUALITY_LOW)
        m_fxQualityModifier = 0.33f;
    else if (quality == Options::QUALITY_MEDIUM)
        m_fxQualityModifier = 0.66f;
    else
        m_fxQualityModifier = 1.0f;
}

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
    m_ssaoStrength = 1.0f - a;
    m_ssaoScale = scale;
}

void Engine::GetDepthOfFieldRange(float& nearDistance, float& farDistance) const
{
    nearDistance = m_dofNear;
    farDistance = m_dofFar;
}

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

} // namespace GAME
