#pragma once

// Runs one pass of a terrain batch or patch as the scene renderer does: the
// pass's shader begun on the "Default" style around it. Test code only.

#include "core/Name.h"
#include "environment/TerrainRenderInterfaceBase.h"
#include "graphics/GraphicsShader2.h"
#include "scene/RenderablePass.h"

#include <gtest/gtest.h>

namespace GAME::Test {

// False (and a test failure) when the pass has no shader to draw with.
inline bool RunTerrainPass(GraphicsRenderable const& batch, int passIndex, GraphicsCanvas& canvas,
                           GraphicsScene const& scene)
{
    Name const style = Name::Create("Default");
    RenderablePass pass;
    pass.renderable = &batch;
    pass.passIndex = passIndex;
    pass.style = style;
    GraphicsShader2 const* shader = batch.GetShader2(passIndex, style);
    EXPECT_NE(shader, nullptr);
    if (shader == nullptr)
        return false;
    shader->Begin(shader->FindStyleByName(style));
    batch.RenderPass(pass, style, canvas, scene);
    shader->End();
    return true;
}

} // namespace GAME::Test
