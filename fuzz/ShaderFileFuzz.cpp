// Bytes of any kind as a ".ssh" shader file for the DirectX11 generation:
// reading must stay inside them, and a shader that reads must draw every
// style's passes and give back every device object it made.

#include "fuzz/FuzzGraphics.h"
#include "core/Coords.h"
#include "graphics/GraphicsShader2.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    GAME::GraphicsEngine& graphics = GAME::Fuzz::GetGraphics();
    GAME::GraphicsShader2 shader(nullptr, "shaders/fuzz.ssh");
    auto const result = shader.Initialize("shaders/fuzz.ssh", data, int(size));
    // Loaded as the loader leaves it, so the getters do not load again.
    shader.SetLoadedState(GAME::Resource::LOAD_STATE_LOADED);
    shader.SetInitResult(GAME::Resource::INIT_SUCCESS);
    if (result == GAME::Resource::INIT_SUCCESS) {
        GAME::Name const names[] = {GAME::Name::Create("alphaTest"), GAME::Name::Create("world")};
        for (unsigned style = 0; style < shader.GetNumStyles(); ++style) {
            if (!shader.Begin(style))
                continue;
            for (GAME::Name const& name : names) {
                shader.SetFloat(name, 0, 1.0f);
                shader.SetFloat4x3(name, 1, GAME::Coords());
            }
            shader.Render("fuzz");
            shader.Render("fuzz", graphics.GetRenderDevice(), GAME::RPT_TRIANGLE_LIST, 0, 3, 1, 0, 0);
            shader.End();
        }
    }
    shader.GetSystemMemoryUsage();
    shader.Destroy();
    return 0;
}
