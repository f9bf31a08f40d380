/*
 * Turns the bytes of a loaded effect into a definition and holds one texture reference for each
 * emitter whose named texture the manager supplied. Initialize parses first and then walks the
 * parsed emitters, so the texture list follows from the definition. Reloading, defaulting,
 * destroying and destruction share one Release, which empties both together.
 */
#include "effects/EffectResource.h"

#include "effects/EffectData.h"
#include "effects/EmitterData.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsEngine.h"
#include "resources/BaseResourceManager.h"
#include "resources/ResourceLoader.h"

namespace GAME {
namespace {

BaseResourceManager* GetTextureManager()
{
    GraphicsEngine* const graphics = CurrentGraphicsEngine();
    return graphics ? graphics->GetTextureManager() : nullptr;
}

} // namespace

EffectResource::EffectResource(BaseResourceManager* manager, std::string const& fileName)
    : Resource(manager, fileName, RESOURCE_TYPE_EFFECT)
{}

EffectResource::~EffectResource()
{
    Release();
}

Resource::InitResult EffectResource::Initialize(std::string const&, void const* bytes, int length)
{
    // A second load without an unload between must not leak the first.
    Release();
    m_effectData = std::make_unique<EffectData>();
    // A negative length is passed as zero, because the cast to unsigned would turn it into a huge
    // size.
    m_effectData->BufferLoad(bytes, length > 0 ? static_cast<uint32_t>(length) : 0);

    m_textureManager = GetTextureManager();
    if (m_textureManager == nullptr)
        return INIT_SUCCESS;
    for (uint32_t i = 0; i < m_effectData->GetNumEmitters(); ++i) {
        std::string const& textureName = m_effectData->GetEmitterData(static_cast<int>(i))->GetTextureName();
        if (textureName.empty())
            continue;
        Resource const* const texture = m_textureManager->LoadResource(textureName);
        if (texture == nullptr)
            continue;
        // Two emitters naming the same texture add two entries, one for each LoadResource call, so
        // that Release gives back as many references as were taken.
        m_textures.push_back(texture);
        if (ResourceLoader* const loader = texture->GetResourceLoader())
            loader->EnqueueResource(texture, RESOURCE_PRIORITY_HIGH, true, false);
    }
    return INIT_SUCCESS;
}

void EffectResource::InitializeDefault()
{
    Release();
}

void EffectResource::Destroy()
{
    Release();
}

void EffectResource::Release()
{
    m_effectData.reset();
    // The manager pointer is cleared after this loop, which needs it; the list gains entries only
    // while that pointer is set.
    for (Resource const* texture : m_textures)
        m_textureManager->UnloadResource(texture);
    m_textures.clear();
    m_textureManager = nullptr;
}

unsigned EffectResource::GetSystemMemoryUsage() const
{
    size_t bytes = sizeof(EffectResource) + GetFileNameString().size();
    if (m_effectData)
        bytes += sizeof(EffectData*) + m_effectData->GetAllocatedSize();
    return static_cast<unsigned>(bytes);
}

EffectData const* EffectResource::GetEffectData() const
{
    EnsureAvailable();
    return m_effectData.get();
}

} // namespace GAME
