/*
 * Answers the renderer's questions about passes from a list that AddPass fills, and records what
 * was asked and drawn. Find turns a style and a pass number into an entry for the getters below
 * it. One mutex guards the two records but not the pass list, so add passes before other threads
 * start asking.
 */
#include "tests/support/TestRenderable.h"

#include "core/Color.h"
#include "core/Rect.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsShader2.h"
#include "scene/RenderablePass.h"

namespace GAME::Test {

TestRenderable::TestRenderable(ABBox const& bounds, std::string name) : m_bounds(bounds), m_name(std::move(name)) {}

void TestRenderable::AddPass(Name const& style, int sortOrder, GraphicsShader2 const* shader, Name const& shaderStyle,
                             GraphicsTexture const* texture)
{
    m_passes.push_back({style, sortOrder, shader, shaderStyle, texture});
}

std::vector<TestRenderable::Query> TestRenderable::GetQueries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queries;
}

int TestRenderable::CountQueries(Name const& style) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int count = 0;
    for (Query const& query : m_queries)
        count += query.style == style ? 1 : 0;
    return count;
}

void TestRenderable::ClearRecords()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queries.clear();
    m_drawn.clear();
}

// Passes are numbered within their style: with entries of styles A, B, A, pass 1 of A is the third
// entry. A negative number or one past the last gives null. The pointer leads into m_passes, so a
// later AddPass may invalidate it.
TestRenderable::Pass const* TestRenderable::Find(int pass, Name const& style) const
{
    int index = 0;
    for (Pass const& entry : m_passes) {
        if (entry.style != style)
            continue;
        if (index == pass)
            return &entry;
        ++index;
    }
    return nullptr;
}

int TestRenderable::GetNumRenderPasses(Name const& style, RenderGenerationId) const
{
    int count = 0;
    for (Pass const& entry : m_passes)
        count += entry.style == style ? 1 : 0;
    // Counting needs no lock as it reads only the pass list; the record does.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queries.push_back({style, std::this_thread::get_id()});
    return count;
}

int TestRenderable::GetRenderPassSortOrder(int pass, Name const& style, unsigned, RenderGenerationId) const
{
    Pass const* entry = Find(pass, style);
    return entry ? entry->sortOrder : -1;
}

GraphicsShader2 const* TestRenderable::GetShader2(int pass, Name const& style) const
{
    Pass const* entry = Find(pass, style);
    return entry ? entry->shader : nullptr;
}

Name const& TestRenderable::GetShaderStyle(int pass, Name const& style, RenderGenerationId, GraphicsLight const*) const
{
    Pass const* entry = Find(pass, style);
    // The result is a reference, so a missing pass needs a lasting object to refer to.
    return entry ? entry->shaderStyle : Name::noName;
}

GraphicsTexture const* TestRenderable::GetTexture(int pass, Name const& style) const
{
    Pass const* entry = Find(pass, style);
    return entry ? entry->texture : nullptr;
}

void TestRenderable::RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                                GraphicsScene const&) const
{
    {
        // The inner block releases the mutex before the shader and canvas are called.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_drawn.push_back({style, pass.passIndex, pass.sortOrder, pass.light});
    }
    // A pass without a shader is recorded but draws nothing.
    if (pass.shader) {
        pass.shader->Render(m_name.c_str());
        canvas.DrawDynamicRect(Rect(0, 0, 4, 4), Rect(0, 0, 1, 1), Color(1, 1, 1, 1), 0.0f);
    }
}

} // namespace GAME::Test
