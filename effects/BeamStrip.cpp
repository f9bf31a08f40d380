/*
 * Draws camera-facing strips from pairs of vertices through the canvas's shared dynamic buffers,
 * and holds the texture, shader and vertex declaration that this needs. The setters borrow
 * resources from the graphics engine and give the previous one back, while the pass queries only
 * report what is held. DrawStrips copies the vertices, builds two triangles between neighbouring
 * pairs and issues a single draw for all runs that fit. The declaration belongs to the device seen
 * at construction, so its release depends on that device still being the current one.
 */
#include "effects/BeamStrip.h"

#include "core/Mat4.h"
#include "core/Name.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderTypes.h"
#include "resources/ResourceLoader.h"
#include "scene/GraphicsScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GAME {

namespace {

struct StripShaderNames
{
    Name objectToScreenMatrix = Name::Create("objectToScreenMatrix");
    Name baseTexture = Name::Create("baseTexture");

    static StripShaderNames const& Get()
    {
        // Built on the first call, so the names are created once and not at every draw.
        static StripShaderNames const names;
        return names;
    }
};

uint32_t StripByte(float value)
{
    // The product is truncated, then clamped: 0.5 gives 127, 2.0 gives 510 and so 255, and a
    // negative value gives 0.
    return static_cast<uint32_t>(std::clamp(static_cast<int>(value * 255.0f), 0, 255));
}

RenderDevice* StripDevice()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetRenderDevice() : nullptr;
}

void EnqueueStripResource(Resource const* resource)
{
    ResourceLoader* loader = resource != nullptr ? resource->GetResourceLoader() : nullptr;
    // A null resource ends up here as a null loader, so an entity without a texture or shader can
    // queue both without checking.
    if (loader != nullptr)
        loader->EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, true, false);
}

} // namespace

Vec3 StripDirection(Vec3 const& v)
{
    float const length = Length(v);
    // (3, 0, 4) has length 5 and gives (0.6, 0, 0.8). The finite test also catches NaN, and the
    // test above zero prevents a division by zero.
    return std::isfinite(length) && length > 0.0f ? v * (1.0f / length) : Vec3();
}

uint32_t StripColor(float red, float green, float blue, float alpha)
{
    // Alpha takes the top byte, then red, green and blue: red 1, green 0.5, blue 0 and alpha 1
    // give 0xFFFF7F00.
    return StripByte(alpha) << 24 | StripByte(red) << 16 | StripByte(green) << 8 | StripByte(blue);
}

StripRenderable::StripRenderable()
{
    // Remembered so that the destructor can tell whether the current device is the one that made
    // the declaration.
    m_device = StripDevice();
    if (m_device != nullptr) {
        // The order and sizes must follow StripVertex: 12 bytes of position, 8 of texture
        // coordinates and 4 of colour make its 24.
        RenderVertexElement const elements[3] = {
            {0, RVU_POSITION, RVT_FLOAT3}, {0, RVU_TEXCOORD0, RVT_FLOAT2}, {0, RVU_COLOR, RVT_COLOR}};
        m_declaration = m_device->CreateVertexDeclaration(elements, 3);
    }
}

StripRenderable::~StripRenderable()
{
    // A device that has gone since is not touched.
    if (m_declaration != nullptr && m_device == StripDevice())
        m_device->DestroyVertexDeclaration(m_declaration);
    ReleaseStripResources();
}

void StripRenderable::ReleaseStripResources()
{
    // An empty name unloads what is held and loads nothing, leaving a null pointer.
    SetTexture("");
    SetShader("");
}

void StripRenderable::SetTexture(std::string const& fileName)
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (graphics != nullptr && m_texture != nullptr)
        graphics->UnloadTexture(m_texture);
    // Without an engine the pointer is cleared too, so no stale texture stays behind.
    m_texture = graphics != nullptr && !fileName.empty() ? graphics->LoadTexture(fileName) : nullptr;
}

void StripRenderable::SetShader(std::string const& fileName)
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (graphics != nullptr && m_shader != nullptr)
        graphics->UnloadShader2(m_shader);
    m_shader = graphics != nullptr && !fileName.empty() ? graphics->LoadShader2(fileName) : nullptr;
}

void StripRenderable::EnqueueStripResources() const
{
    EnqueueStripResource(m_texture);
    EnqueueStripResource(m_shader);
}

int StripRenderable::GetNumRenderPasses(Name const&, RenderGenerationId) const
{
    return 1;
}

int StripRenderable::GetRenderPassSortOrder(int, Name const& style, unsigned, RenderGenerationId) const
{
    if (m_shader == nullptr)
        return 0;
    m_shader->EnsureAvailable();
    unsigned const index = m_shader->FindStyleByName(style);
    // An unknown style sorts as 0, the same as having no shader.
    return index == GraphicsShader2::kNoStyle ? 0 : m_shader->GetSortOrder(index);
}

GraphicsShader2 const* StripRenderable::GetShader2(int, Name const&) const
{
    return m_shader;
}

Name const& StripRenderable::GetShaderStyle(int, Name const& style, RenderGenerationId, GraphicsLight const*) const
{
    return style;
}

GraphicsTexture const* StripRenderable::GetTexture(int, Name const&) const
{
    return m_texture;
}

bool StripRenderable::DrawStrips(GraphicsCanvas& canvas, GraphicsScene const& scene, char const* label,
                                 std::span<StripVertex const> vertices, std::span<int const> runs) const
{
    if (m_shader == nullptr || m_declaration == nullptr || vertices.size() < 2)
        return false;
    // The buffers are created on demand by the first draw that finds either one missing, then
    // fetched again below.
    if (canvas.GetDynamicVertexBuffer() == nullptr || canvas.GetDynamicIndexBuffer() == nullptr)
        canvas.CreateDynamicBuffers();
    RenderDynamicVertexBuffer* vertexBuffer = canvas.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indexBuffer = canvas.GetDynamicIndexBuffer();
    RenderDevice* device = canvas.GetRenderDevice();
    if (vertexBuffer == nullptr || indexBuffer == nullptr || device == nullptr)
        return false;

    size_t const vertexCount = std::min<size_t>(vertices.size(), kStripMaxVertices);
    // Room for a full draw is locked whatever the real count, while the copy below is limited to
    // the vertices given.
    auto* out = static_cast<StripVertex*>(vertexBuffer->Lock(kStripMaxVertices * sizeof(StripVertex)));
    if (out == nullptr)
        return false;
    std::memcpy(out, vertices.data(), vertexCount * sizeof(StripVertex));
    // Released before the index lock, so a failure there returns with no vertex lock held.
    vertexBuffer->Unlock();

    uint32_t* index = indexBuffer->Lock(kStripMaxIndices);
    if (index == nullptr)
        return false;
    int segments = 0;
    // base is the first vertex of the current run and, after the loop, the number of vertices
    // used; segments runs on across runs to place the indices.
    uint32_t base = 0;
    for (int pairs : runs) {
        // A run that does not fit whole is left out with all after it.
        if (pairs <= 0 || base + 2u * static_cast<uint32_t>(pairs) > vertexCount ||
            segments + pairs - 1 > kStripMaxSegments)
            break;
        for (int s = 0; s + 1 < pairs; ++s, ++segments) {
            uint32_t const b = base + 2u * static_cast<uint32_t>(s);
            // For b = 0 the triangles are 2, 3, 1 and 0, 2, 1: they share the edge from 1 to 2 and
            // wind the same way.
            uint32_t const quad[6] = {b + 2, b + 3, b + 1, b, b + 2, b + 1};
            std::memcpy(index + 6 * segments, quad, sizeof(quad));
        }
        // A run of one pair adds no triangles but still uses up its two vertices, so the next run
        // starts at the right place.
        base += 2u * static_cast<uint32_t>(pairs);
    }
    int const start = indexBuffer->GetLockedStart();
    indexBuffer->Unlock();
    // Checked after the unlock, so leaving with nothing to draw does not keep the index buffer
    // locked.
    if (segments == 0)
        return false;

    vertexBuffer->Bind(0, sizeof(StripVertex));
    indexBuffer->Bind();
    device->SetVertexDeclaration(m_declaration);
    m_shader->Begin();
    StripShaderNames const& names = StripShaderNames::Get();
    // The positions are written in scene space already.
    m_shader->SetFloat4x4(names.objectToScreenMatrix, 0, scene.GetWorldToScreenMatrix());
    if (m_texture != nullptr)
        m_shader->SetTexture(names.baseTexture, 0, m_texture->GetTexture());
    // Each segment is two triangles: runs of 3 and 2 pairs give 3 segments, 6 triangles, 18
    // indices and 10 vertices.
    m_shader->Render(label, device, RPT_TRIANGLE_LIST, start, static_cast<int>(base), segments * 2, 0, 0);
    m_shader->End();
    return true;
}

} // namespace GAME
