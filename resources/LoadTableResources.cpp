// The record getters that load a resource named by a field: each goes through
// the manager that shares that kind of resource, so the record's reference is
// counted like any other. The engine lends the managers.
#include "resources/LoadTable.h"

#include "resources/ResourceEngineLink.h"

namespace GAME {

EffectResource const* LoadTable::LoadResourceEffect(char const* name, unsigned index) const
{
    return static_cast<EffectResource const*>(
        LoadRecordResource(RecordResourceKind::Effect, GetArrayValue(name, index, "")));
}

GraphicsMesh const* LoadTable::LoadMesh(char const* name, unsigned index) const
{
    return static_cast<GraphicsMesh const*>(
        LoadRecordResource(RecordResourceKind::Mesh, GetArrayValue(name, index, "")));
}

GraphicsShader2 const* LoadTable::LoadShader2(char const* name, unsigned index) const
{
    return static_cast<GraphicsShader2 const*>(
        LoadRecordResource(RecordResourceKind::Shader, GetArrayValue(name, index, "")));
}

GraphicsTexture const* LoadTable::LoadTexture(char const* name, unsigned index) const
{
    return static_cast<GraphicsTexture const*>(
        LoadRecordResource(RecordResourceKind::Texture, GetArrayValue(name, index, "")));
}

GraphicsAnim const* LoadTable::LoadAnimation(char const* name, unsigned index) const
{
    return LoadAnimationFromFile(GetArrayValue(name, index, "").c_str());
}

GraphicsAnim const* LoadTable::LoadAnimationFromFile(char const* fileName) const
{
    if (fileName == nullptr)
        return nullptr;
    return static_cast<GraphicsAnim const*>(LoadRecordResource(RecordResourceKind::Animation, fileName));
}

} // namespace GAME
