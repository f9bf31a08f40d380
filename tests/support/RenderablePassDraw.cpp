/*
 * Draws a renderable's first pass in a named style and returns how many draws the device logged,
 * or 0 when there is no shader or the style cannot begin. The log is cleared just before Begin, so
 * earlier draws do not count.
 */
#include "tests/support/RenderablePassDraw.h"

#include "core/Name.h"
#include "graphics/GraphicsRenderable.h"
#include "graphics/GraphicsShader2.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderablePass.h"
#include "tests/support/HeadlessControl.h"

namespace GAME::Test {

unsigned DrawFirstPass(GraphicsRenderable const& renderable, std::string const& styleName, GraphicsCanvas& canvas,
                       HeadlessControl const& control, RenderDevice* device, Region* region)
{
    GraphicsShader2 const* shader = renderable.GetShader2(0, Name::noName);
    if (shader == nullptr)
        return 0;
    shader->EnsureAvailable();
    Name const style = Name::Create(styleName.c_str());
    RenderablePass pass;
    pass.renderable = &renderable;
    pass.region = region;
    pass.style = style;
    pass.shader = shader;
    pass.styleIndex = static_cast<int>(shader->FindStyleByName(style));
    GraphicsScene scene(nullptr);
    control.ClearDrawLog(device);
    if (!shader->Begin(static_cast<unsigned>(pass.styleIndex)))
        return 0;
    renderable.RenderPass(pass, style, canvas, scene);
    // Reached only after a successful Begin, which keeps the two calls paired.
    shader->End();
    return control.GetDrawCount(device);
}

} // namespace GAME::Test
