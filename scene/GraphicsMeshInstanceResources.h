#pragma once

#include "core/Color.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsEngine.h"
#include "resources/BaseResourceManager.h"
#include "resources/Resource.h"
#include "resources/ResourceLoader.h"

namespace GAME {

// What the files of GraphicsMeshInstance share: the graphics engine's
// resource managers and the taking and giving back of references to what
// they hold. Only those files include it; the same threads as the instance.

inline BaseResourceManager* MeshInstanceMeshManager()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetMeshManager() : nullptr;
}

inline BaseResourceManager* MeshInstanceShaderManager()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetShaderManager() : nullptr;
}

inline BaseResourceManager* MeshInstanceTextureManager()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetTextureManager() : nullptr;
}

// One reference of the named resource, or null without a manager or a name.
template <class T> T const* LoadResourceByName(BaseResourceManager* manager, char const* name)
{
    if (manager == nullptr || name == nullptr || name[0] == '\0')
        return nullptr;
    return static_cast<T const*>(manager->LoadResource(name));
}

// A reference of its own to the resource another holder has.
template <class T> T const* LoadSameResource(T const* resource)
{
    if (resource == nullptr)
        return nullptr;
    return static_cast<T const*>(resource->GetResourceManager()->LoadResource(resource->GetFileNameString()));
}

// Gives the reference back to the manager that handed it out.
template <class T> void ReleaseResourceReference(T const*& resource)
{
    if (resource == nullptr)
        return;
    if (BaseResourceManager* manager = resource->GetResourceManager())
        manager->UnloadResource(resource);
    resource = nullptr;
}

inline void EnqueueResourceHigh(Resource const* resource, bool withDependents)
{
    if (resource == nullptr)
        return;
    BaseResourceManager* manager = resource->GetResourceManager();
    if (ResourceLoader* loader = manager != nullptr ? manager->GetResourceLoader() : nullptr)
        loader->EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, withDependents, false);
}

// The colour of the instance's debug boxes, drawn and picked alike.
inline Color const kMeshInstanceBoxColor(1.0f, 0.75f, 0.35f, 1.0f);

} // namespace GAME
