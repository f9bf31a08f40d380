/*
 * Builds the vertex declaration for decals and the one shared set of shader parameter names.
 */
#include "effects/DecalVertexLayout.h"

#include "graphics/RenderDevice.h"
#include "graphics/RenderTypes.h"

namespace GAME {

DecalShaderNames const& DecalShaderNames::Get()
{
    // A function-local static is initialized once, even when several threads arrive together.
    static DecalShaderNames const names;
    return names;
}

RenderVertexDeclaration* CreateDecalVertexDeclaration(RenderDevice* device)
{
    if (device == nullptr)
        return nullptr;
    // The element order sets the layout: 12 + 12 + 8 + 4 bytes.
    RenderVertexElement const elements[4] = {{0, RVU_POSITION, RVT_FLOAT3},
                                             {0, RVU_NORMAL, RVT_FLOAT3},
                                             {0, RVU_TEXCOORD0, RVT_FLOAT2},
                                             {0, RVU_COLOR, RVT_COLOR}};
    return device->CreateVertexDeclaration(elements, 4);
}

} // namespace GAME
