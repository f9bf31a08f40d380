#include "engine/Engine.h"

#include "engine/Options.h"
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

} // namespace GAME
