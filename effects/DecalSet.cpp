#include "effects/DecalSet.h"

#include "core/Log.h"
#include "core/Name.h"

namespace GAME {

void DecalSet::AddDecal(DecalType* type, Coords const& frame, uint32_t flags)
{
    ABBox const around(frame.origin, Vec3(1.0f, 1.0f, 1.0f));
    m_bounds = m_decals.empty() ? around : m_bounds.Merge(around);
    m_decals.push_back(Decal{type, frame, flags, 0});
}

void DecalSet::Update(int milliseconds)
{
    if (milliseconds <= 0)
        return;
    for (Decal& decal : m_decals)
        decal.age += milliseconds;
}

void DecalSet::Clear()
{
    m_decals.clear();
    m_bounds = ABBox();
}

int DecalSet::GetNumRenderPasses(Name const&, RenderGenerationId) const
{
    return 0;
}

int DecalSet::GetRenderPassSortOrder(int, Name const&, unsigned, RenderGenerationId) const
{
    return 0;
}

GraphicsShader2 const* DecalSet::GetShader2(int, Name const&) const
{
    return nullptr;
}

Name const& DecalSet::GetShaderStyle(int, Name const&, RenderGenerationId, GraphicsLight const*) const
{
    return Name::noName;
}

GraphicsTexture const* DecalSet::GetTexture(int, Name const&) const
{
    return nullptr;
}

void DecalSet::RenderPass(RenderablePass const&, Name const&, GraphicsCanvas&, GraphicsScene const&) const {}

void DecalSet::LogInfo() const
{
    Log(LOG_NORMAL, "Decal set of region %p: %zu decals", static_cast<void const*>(m_region), m_decals.size());
}

} // namespace GAME
