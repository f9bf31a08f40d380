/*
 * Builds, at compile time, one hashed name for each scene style, so that a style can be identified
 * by its digest instead of by its text. The constants are inline, so every source file that
 * includes them shares the same objects.
 */
#pragma once

#include "core/Name.h"

#include <string_view>

namespace GAME {

// The scene styles the renderers ask renderables for. Digests are computed
// at compile time, so they are ready before any code runs.
namespace RenderStyles {

// The hash covers exactly the characters of the view, without a terminating zero. Only the digest
// is set on the name, so equal texts give equal names, and a changed letter or letter case in a
// string below makes it a different input to the hash.
constexpr Name MakeStyleName(std::string_view text)
{
    Name name;
    name.SetDigest(HashBytes(text.data(), text.size()));
    return name;
}

inline constexpr Name ambientLightStyle = MakeStyleName("ambientLightStyle");
inline constexpr Name dLightDiffuseAmbientStyle = MakeStyleName("dLightDiffuseAmbientStyle");
inline constexpr Name pLightSimpleAmbientStyle = MakeStyleName("pLightSimpleAmbientStyle");
inline constexpr Name pLightDiffuseAmbientStyle = MakeStyleName("pLightDiffuseAmbientStyle");
inline constexpr Name dLightDiffuseStyle = MakeStyleName("dLightDiffuseStyle");
inline constexpr Name pLightSimpleStyle = MakeStyleName("pLightSimpleStyle");
inline constexpr Name pLightDiffuseStyle = MakeStyleName("pLightDiffuseStyle");
inline constexpr Name emissiveStyle = MakeStyleName("emissiveStyle");
inline constexpr Name depthMapStyle = MakeStyleName("depthMapStyle");
inline constexpr Name depthMapFStyle = MakeStyleName("depthMapFStyle");
inline constexpr Name fogStyle = MakeStyleName("fogStyle");
inline constexpr Name postObjectRenderStyle = MakeStyleName("postObjectRenderStyle");
inline constexpr Name postRenderStyle = MakeStyleName("postRenderStyle");
inline constexpr Name stencilStyle = MakeStyleName("stencilStyle");
inline constexpr Name outlineStyle = MakeStyleName("outlineStyle");
inline constexpr Name depthStyle = MakeStyleName("depthStyle");

} // namespace RenderStyles

} // namespace GAME
