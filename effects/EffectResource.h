#pragma once

#include "core/Containers.h"
#include "resources/Resource.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

class EffectData;

// The resource through which the game loads an effect file, created and
// shared by name by the engine's "- EffectResourceManager". A load reads the
// file into an EffectData and takes one reference on each emitter's particle
// texture through the graphics engine's texture manager, queueing it for the
// loader, so the textures are ready when the effect first draws.
//
// Initialize runs on the loader's thread (or the thread that calls
// EnsureAvailable) under the resource's lock; nothing else reads the
// definition before the resource is loaded. Other calls: main thread.
class EffectResource : public Resource
{
public:
    EffectResource(BaseResourceManager* manager, std::string const& fileName);
    ~EffectResource() override;

    // Always a success, also when the bytes hold no usable effect: the effect
    // then has no emitters.
    InitResult Initialize(std::string const& fileName, void const* bytes, int length) override;
    // Releases everything, as Destroy.
    void InitializeDefault() override;
    void Destroy() override;
    unsigned GetSystemMemoryUsage() const override;

    // Makes the resource available, then gives its definition (null when
    // loading produced none).
    EffectData const* GetEffectData() const;
    bool GetIsReadyToUse() const { return GetLoadedState() == LOAD_STATE_LOADED; }

    // The particle textures held, one per emitter with a texture name that
    // the texture manager gave.
    uint32_t GetNumTextures() const { return static_cast<uint32_t>(m_textures.size()); }
    Resource const* GetTexture(uint32_t index) const { return m_textures[index]; }

private:
    void Release();

    std::unique_ptr<EffectData> m_effectData;
    mem::vector<Resource const*> m_textures;
    // The manager the textures came from, so they go back to it.
    BaseResourceManager* m_textureManager = nullptr;
};

} // namespace GAME
