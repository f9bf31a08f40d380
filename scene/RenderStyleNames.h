/*
 * Keeps the Name of each render style the scene renderer asks for in one shared object, so that
 * passes can be matched by comparing Names instead of building them from text each time. Each
 * member's initializer fixes the text its Name is made from.
 */
#pragma once

#include "core/Name.h"

namespace GAME {

// The scene renderer's render style names, made once on first use (any
// thread) and compared by value.
struct RenderStyleNames
{
    Name ambientLightStyle = Name::Create("ambientLightStyle");
    Name dLightDiffuseAmbientStyle = Name::Create("dLightDiffuseAmbientStyle");
    Name pLightSimpleAmbientStyle = Name::Create("pLightSimpleAmbientStyle");
    Name pLightDiffuseAmbientStyle = Name::Create("pLightDiffuseAmbientStyle");
    Name dLightDiffuseStyle = Name::Create("dLightDiffuseStyle");
    Name pLightSimpleStyle = Name::Create("pLightSimpleStyle");
    Name pLightDiffuseStyle = Name::Create("pLightDiffuseStyle");
    Name emissiveStyle = Name::Create("emissiveStyle");
    Name depthMapStyle = Name::Create("depthMapStyle");
    Name depthMapFStyle = Name::Create("depthMapFStyle");
    Name fogStyle = Name::Create("fogStyle");
    Name postObjectRenderStyle = Name::Create("postObjectRenderStyle");
    Name postRenderStyle = Name::Create("postRenderStyle");
    Name stencilStyle = Name::Create("stencilStyle");
    Name outlineStyle = Name::Create("outlineStyle");
    Name depthStyle = Name::Create("depthStyle");
    // Styles the ground's passes choose among.
    Name alphaStyle = Name::Create("alphaStyle");
    Name dShadowFilterStyle = Name::Create("dShadowFilterStyle");
    Name pShadowFilterStyle = Name::Create("pShadowFilterStyle");
    // Made from "None", not from the member's name, so a search for the member's spelling will not
    // find the style's text.
    Name noneStyle = Name::Create("None");
    Name dLightDiffuseAmbientBaseStyle = Name::Create("dLightDiffuseAmbientBaseStyle");
    // This style and the next are also made from texts without the "Style" ending.
    Name deferredStyle = Name::Create("deferred");
    Name deferredBaseStyle = Name::Create("deferredBase");
    Name reflectionStyle = Name::Create("reflectionStyle");

    // Callers share this object; constructing another would repeat every Name::Create above.
    static RenderStyleNames const& Get();
};

} // namespace GAME
