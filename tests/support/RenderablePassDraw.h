#pragma once

#include <string>

namespace GAME {
class GraphicsCanvas;
class GraphicsRenderable;
class Region;
class RenderDevice;
} // namespace GAME

namespace GAME::Test {

class HeadlessControl;

// Draws the renderable's first pass in the style as the scene renderer does,
// inside the style's Begin and End of the renderable's shader, for a scene
// without a viewer and the pass's region `region`; the device's draw log is
// cleared first. Answers the number of draws: 0 without a shader or a style
// of that name.
unsigned DrawFirstPass(GraphicsRenderable const& renderable, std::string const& styleName, GraphicsCanvas& canvas,
                       HeadlessControl const& control, RenderDevice* device, Region* region = nullptr);

} // namespace GAME::Test
