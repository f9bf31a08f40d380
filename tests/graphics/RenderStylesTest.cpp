/*
 * Checks that each shared style name in RenderStyles equals the name made from its own spelling,
 * and that no two of the sixteen have the same digest.
 */
#include "graphics/RenderStyles.h"

#include "graphics/GraphicsRenderable.h"

#include <gtest/gtest.h>

#include <set>

namespace GAME {
namespace {

TEST(RenderStyles, DigestsOfTheSixteenStyleNames)
{
    // Pairs a shared name with the text it must have been made from.
    struct Style
    {
        Name name;
        char const* text;
    };
    Style const styles[] = {
        {RenderStyles::ambientLightStyle, "ambientLightStyle"},
        {RenderStyles::dLightDiffuseAmbientStyle, "dLightDiffuseAmbientStyle"},
        {RenderStyles::pLightSimpleAmbientStyle, "pLightSimpleAmbientStyle"},
        {RenderStyles::pLightDiffuseAmbientStyle, "pLightDiffuseAmbientStyle"},
        {RenderStyles::dLightDiffuseStyle, "dLightDiffuseStyle"},
        {RenderStyles::pLightSimpleStyle, "pLightSimpleStyle"},
        {RenderStyles::pLightDiffuseStyle, "pLightDiffuseStyle"},
        {RenderStyles::emissiveStyle, "emissiveStyle"},
        {RenderStyles::depthMapStyle, "depthMapStyle"},
        {RenderStyles::depthMapFStyle, "depthMapFStyle"},
        {RenderStyles::fogStyle, "fogStyle"},
        {RenderStyles::postObjectRenderStyle, "postObjectRenderStyle"},
        {RenderStyles::postRenderStyle, "postRenderStyle"},
        {RenderStyles::stencilStyle, "stencilStyle"},
        {RenderStyles::outlineStyle, "outlineStyle"},
        {RenderStyles::depthStyle, "depthStyle"},
    };
    // A set drops duplicates, so two styles with one digest would leave fewer than sixteen
    // entries.
    std::set<uint32_t> digests;
    for (Style const& style : styles) {
        // Catches a misspelled text or two exchanged names, which the count of different digests
        // alone would let through.
        EXPECT_EQ(style.name, Name::Create(style.text)) << style.text;
        digests.insert(style.name.GetDigest());
    }
    EXPECT_EQ(digests.size(), 16u);
}

} // namespace
} // namespace GAME
