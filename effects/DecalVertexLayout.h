#pragma once

#include "core/Name.h"

namespace GAME {

class RenderDevice;
class RenderVertexDeclaration;

// What the placed decals and the stamped decal sets draw alike: the 36-byte
// vertex (position, normal, one texture coordinate set, colour on stream 0)
// and the shader parameter names they set. Any thread.
struct DecalShaderNames
{
    Name objectToWorldMatrix = Name::Create("objectToWorldMatrix");
    Name objectToScreenMatrix = Name::Create("objectToScreenMatrix");
    Name normalMatrix = Name::Create("normalMatrix");
    Name opacity = Name::Create("opacity");
    Name baseTexture = Name::Create("baseTexture");
    Name directionalFade = Name::Create("directionalFade");
    Name shadowBias = Name::Create("shadowBias");
    Name bumpTexture = Name::Create("bumpTexture");

    // Made on first use.
    static DecalShaderNames const& Get();
};

// The declaration of the decal vertex on the device; null without one.
RenderVertexDeclaration* CreateDecalVertexDeclaration(RenderDevice* device);

} // namespace GAME
