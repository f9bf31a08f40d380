#pragma once

#include "core/ABBox.h"
#include "core/Name.h"
#include "graphics/GraphicsRenderable.h"

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
struct LightEntry;
}

namespace GAME::Test {

// A renderable whose passes a test lists style by style. It records every
// pass-count query (which the renderer's worker threads may make) and every
// pass drawn; drawing applies the begun shader style and draws one quad
// through the canvas, so that the device counts it.
class TestRenderable final : public GraphicsRenderable
{
public:
    struct Pass
    {
        Name style;
        int sortOrder = 0;
        GraphicsShader2 const* shader = nullptr;
        // The shader style the pass asks for.
        Name shaderStyle;
        GraphicsTexture const* texture = nullptr;
    };
    struct Query
    {
        Name style;
        std::thread::id thread;
    };
    struct Drawn
    {
        Name style;
        int passIndex = 0;
        int sortOrder = 0;
        LightEntry const* light = nullptr;
    };

    explicit TestRenderable(ABBox const& bounds, std::string name = "renderable");

    void AddPass(Name const& style, int sortOrder, GraphicsShader2 const* shader, Name const& shaderStyle,
                 GraphicsTexture const* texture = nullptr);
    void SetBounds(ABBox const& bounds) { m_bounds = bounds; }
    // The light group the renderable answers (0 unless set).
    void SetLightGroup(unsigned group) { m_lightGroup = group; }
    std::string const& GetName() const { return m_name; }

    std::vector<Query> GetQueries() const;
    // How many times the pass count of `style` was asked.
    int CountQueries(Name const& style) const;
    std::vector<Drawn> const& GetDrawn() const { return m_drawn; }
    void ClearRecords();

    int GetNumRenderPasses(Name const& style, RenderGenerationId generation) const override;
    ABBox const& GetRenderPassBoundingBox() const override { return m_bounds; }
    int GetRenderPassSortOrder(int pass, Name const& style, unsigned flags,
                               RenderGenerationId generation) const override;
    GraphicsShader2 const* GetShader2(int pass, Name const& style) const override;
    Name const& GetShaderStyle(int pass, Name const& style, RenderGenerationId generation,
                               GraphicsLight const* light) const override;
    GraphicsTexture const* GetTexture(int pass, Name const& style) const override;
    void RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                    GraphicsScene const& scene) const override;
    unsigned GetLightGroup() const override { return m_lightGroup; }
    void LogInfo() const override {}

private:
    // The pass-th pass of the style, or null.
    Pass const* Find(int pass, Name const& style) const;

    ABBox m_bounds;
    std::string m_name;
    unsigned m_lightGroup = 0;
    std::vector<Pass> m_passes;
    mutable std::mutex m_mutex;
    mutable std::vector<Query> m_queries;
    mutable std::vector<Drawn> m_drawn;
};

} // namespace GAME::Test
