// The record getters that load a resource named by a field: each goes through
// the manager that shares that kind of resource, so the record's reference is
// counted like any other.
#include "resources/LoadTable.h"

#include "effects/EffectResource.h"
#include "engine/Engine.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "resources/BaseResourceManager.h"
#include "scene/GraphicsAnim.h"
#include "scene/GraphicsMesh.h"

namespace GAME {
namespace {

// The graphics engine's manager that `get` picks; null without a graphics engine.
BaseResourceManager* GraphicsManager(BaseResourceManager* (GraphicsEngine::*get)() const)
{
    GraphicsEngine* graphics = gEngine ? gEngine->GetGraphicsEngine() : nullptr;
    return graphics ? (graphics->*get)() : nullptr;
}

} // namespace

Resource const* LoadTable::LoadFrom(BaseResourceManager* manager, std::string const& fileName)
{
    if (manager == nullptr || fileName.empty())
        return nullptr;
    return manager->LoadResource(fileName);
}

EffectResource const* LoadTable::LoadResourceEffect(char const* name, unsigned index) const
{
    BaseResourceManager* manager = gEngine ? gEngine->GetEffectResourceManager() : nullptr;
    return static_cast<EffectResource const*>(LoadFrom(manager, GetArrayValue(name, index, "")));
}

GraphicsMesh const* LoadTable::LoadMesh(char const* name, unsigned index) const
{
    return static_cast<GraphicsMesh const*>(
        LoadFrom(GraphicsManager(&GraphicsEngine::GetMeshManager), GetArrayValue(name, index, "")));
}

GraphicsShader2 const* LoadTable::LoadShader2(char const* name, unsigned index) const
{
    return static_cast<GraphicsShader2 const*>(
        LoadFrom(GraphicsManager(&GraphicsEngine::GetShaderManager), GetArrayValue(name, index, "")));
}

GraphicsTexture const* LoadTable::LoadTexture(char const* name, unsigned index) const
{
    return static_cast<GraphicsTexture const*>(
        LoadFrom(GraphicsManager(&GraphicsEngine::GetTextureManager), GetArrayValue(name, index, "")));
}

GraphicsAnim const* LoadTable::LoadAnimation(char const* name, unsigned index) const
{
    return LoadAnimationFromFile(GetArrayValue(name, index, "").c_str());
}

GraphicsAnim const* LoadTable::LoadAnimationFromFile(char const* fileName) const
{
    if (fileName == nullptr)
        return nullptr;
    return static_cast<GraphicsAnim const*>(LoadFrom(GraphicsManager(&GraphicsEngine::GetAnimationManager), fileName));
}

} // namespace GAME
