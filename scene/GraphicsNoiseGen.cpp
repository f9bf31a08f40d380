/*
 * Renders shared noise textures by drawing a full-target quad with shader passes that are handed a
 * set of precomputed lattice textures. The constructor takes the device, builds quad and lattice,
 * and loads the shader. Acquire and release calls keep the registry, and Update walks it, passing
 * each texture flagged as needing a redraw to DrawNoiseTexture. The two reset methods bracket a
 * device reset, freeing device objects and then rebuilding them from constants and the hash, so no
 * copy of their contents is kept. Shutdown has to run while the instance still exists, because the
 * destructor releases nothing.
 */
#include "scene/GraphicsNoiseGen.h"

#include "core/AsciiCase.h"
#include "core/Log.h"
#include "core/ObjectManager.h"
#include "effects/NoiseTexture.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderSurface.h"

namespace GAME {

namespace {

constexpr char kNoiseShaderName[] = "Shaders/NoiseTextureGen.ssh";
constexpr char kNoiseDrawLabel[] = "GraphicsNoiseGen";

// The screen quad: (x, y, u, v) a vertex, two triangles.
constexpr float kNoiseQuadVertices[16] = {-1, -1, 0, 0, -1, 1, 0, 1, 1, 1, 1, 1, 1, -1, 1, 0};
// Both triangles share the diagonal from vertex 0 to vertex 2, so four vertices are enough. The
// draws below pass these sizes as 4 vertices and 2 triangles.
constexpr uint16_t kNoiseQuadIndices[6] = {0, 1, 2, 0, 2, 3};
// Four floats of four bytes, x, y, u and v; it must change together with the vertex array and the
// elements below.
constexpr unsigned kNoiseQuadStride = 16;
constexpr RenderVertexElement kNoiseQuadElements[2] = {{0, RVU_POSITION, RVT_FLOAT2}, {0, RVU_TEXCOORD0, RVT_FLOAT2}};

// Unsigned arithmetic wraps on overflow, which the hash relies on. The mask clears the top bit,
// leaving 0 to 2^31 - 1; n = 0 gives 1376312589.
uint32_t LatticeHash(uint32_t n)
{
    return (n * (n * n * 15731u + 789221u) + 1376312589u) & 0x7fffffffu;
}

float LatticeValue(uint32_t n)
{
    // Dividing by 2^30 maps the hash onto -1 to 1: hash 0 gives 1, and 1376312589 gives about
    // -0.28.
    return static_cast<float>(1.0 - static_cast<double>(LatticeHash(n)) / 1073741824.0);
}

// Rows and columns wrap as unsigned values, so the one before 0 is
// (2^32 - 1) mod 31 = 3.
float LatticeValueAt(uint32_t row, uint32_t column, uint32_t texture)
{
    // Row and column are at most 30 after wrapping, so seeds within a texture span 0 to 30 * 521 +
    // 30 = 15660. That is below the 67777 between textures, so no two cells share a seed. Row 2,
    // column 3 of texture 1 gives 1042 + 3 + 67777 = 68822.
    return LatticeValue(row % 31u * 521u + column % 31u + 67777u * texture);
}

// The depth target that goes with a colour target: the noise surfaces have
// no depth buffer, so drawing into one runs without depth.
RenderSurface* NoiseDepthTargetOf(RenderSurface* surface)
{
    return surface != nullptr && surface->GetDepthTexture() != nullptr ? surface : nullptr;
}

} // namespace

GraphicsNoiseGen::GraphicsNoiseGen()
    : m_compositeBaseStyle(Name::Create("compositeBaseStyle")), m_compositeAddStyle(Name::Create("compositeAddStyle")),
      m_convertStyle(Name::Create("convertStyle")), m_texture0(Name::Create("texture0"))
{
    m_graphicsEngine = CurrentGraphicsEngine();
    m_device = m_graphicsEngine != nullptr ? m_graphicsEngine->GetRenderDevice() : nullptr;
    // The members not set yet keep their null defaults, which the other methods test before
    // touching the device.
    if (m_device == nullptr)
        return;
    CreateScreenQuad();
    CreateLattice();
    m_shader = m_graphicsEngine->LoadShader2(kNoiseShaderName);
    if (m_shader != nullptr)
        m_shader->EnsureAvailable();
    // A failed load is only logged. With a null shader every style stays kNoStyle, and
    // DrawNoiseTexture then skips its passes.
    if (m_shader == nullptr || !m_shader->IsAvailable())
        Log(LOG_ERROR, "Failed to load shader '%s' for noise texture generation.", kNoiseShaderName);
}

void GraphicsNoiseGen::Destroy()
{
    // Get would create an instance just to shut it down, hence the test first.
    if (HasInstantiated())
        Get()->Shutdown();
    Singleton<GraphicsNoiseGen>::Destroy();
}

void GraphicsNoiseGen::BuildLatticeTexels(int index, uint8_t (&texels)[kLatticeTexelCount])
{
    uint32_t const k = static_cast<uint32_t>(index);
    for (uint32_t i = 0; i < kLatticeWidth; ++i) {
        for (uint32_t j = 0; j < kLatticeWidth; ++j) {
            // The single-float values are summed in double precision.
            double const centre = LatticeValueAt(i, j, k);
            double const sides = static_cast<double>(LatticeValueAt(i - 1, j, k)) + LatticeValueAt(i + 1, j, k) +
                                 LatticeValueAt(i, j - 1, k) + LatticeValueAt(i, j + 1, k);
            double const corners = static_cast<double>(LatticeValueAt(i - 1, j - 1, k)) +
                                   LatticeValueAt(i - 1, j + 1, k) + LatticeValueAt(i + 1, j - 1, k) +
                                   LatticeValueAt(i + 1, j + 1, k);
            // A 3 by 3 smoothing: the weights 31.75 + 4 * 15.875 + 4 * 7.9375 add up to 127. With
            // values from -1 to 1 the texel runs from 0 to 254, so the cast to a byte cannot
            // overflow; the fraction is cut off, not rounded.
            double const texel = 127.0 + 31.75 * centre + 15.875 * sides + 7.9375 * corners;
            texels[i * kLatticeWidth + j] = static_cast<uint8_t>(static_cast<int>(texel));
        }
    }
}

void GraphicsNoiseGen::CreateScreenQuad()
{
    // The declaration is kept across a device reset, so PostDeviceReset finds it here and makes
    // only the buffers again.
    if (m_vertexDeclaration == nullptr)
        m_vertexDeclaration = m_device->CreateVertexDeclaration(kNoiseQuadElements, 2);
    m_vertexBuffer = m_device->CreateVertexBuffer(sizeof(kNoiseQuadVertices), kNoiseQuadVertices, 0);
    m_indexBuffer = m_device->CreateIndexBuffer(6, 2, kNoiseQuadIndices, 0);
}

void GraphicsNoiseGen::CreateLattice()
{
    uint8_t texels[kLatticeTexelCount];
    for (int k = 0; k < kLatticeTextureCount; ++k) {
        BuildLatticeTexels(k, texels);
        m_lattice[k] = m_device->CreateTexture(kLatticeWidth, kLatticeWidth, RTF_A8, texels, 0);
    }
}

// Callers check m_device first. Clearing each pointer makes a second call harmless, which
// PostDeviceReset relies on after a normal PreDeviceReset.
void GraphicsNoiseGen::DestroyLattice()
{
    for (RenderTexture*& texture : m_lattice) {
        if (texture != nullptr)
            m_device->DestroyTexture(texture);
        texture = nullptr;
    }
}

void GraphicsNoiseGen::DestroyQuadBuffers()
{
    if (m_indexBuffer != nullptr)
        m_device->DestroyIndexBuffer(m_indexBuffer);
    if (m_vertexBuffer != nullptr)
        m_device->DestroyVertexBuffer(m_vertexBuffer);
    m_indexBuffer = nullptr;
    m_vertexBuffer = nullptr;
}

NoiseTexture* GraphicsNoiseGen::AcquireNoiseTexture(char const* fileName)
{
    if (fileName == nullptr)
        return nullptr;
    // The first free slot is only remembered, since the wanted texture may still sit in a later
    // entry.
    Entry* freeEntry = nullptr;
    for (Entry& entry : m_registry) {
        if (entry.texture == nullptr) {
            if (freeEntry == nullptr)
                freeEntry = &entry;
        } else if (EqualsIgnoringCase(entry.texture->GetObjectName(), fileName)) {
            ++entry.referenceCount;
            return entry.texture;
        }
    }
    NoiseTexture* texture = ObjectManager::Get()->CreateObjectFromFile<NoiseTexture>(fileName);
    // The registry is untouched on failure, so a later call for the same name tries again.
    if (texture == nullptr)
        return nullptr;
    // freeEntry points into the vector, so the registry must not grow between the scan and this
    // line.
    if (freeEntry != nullptr)
        *freeEntry = {texture, 1};
    else
        m_registry.push_back({texture, 1});
    return texture;
}

void GraphicsNoiseGen::ReleaseNoiseTexture(NoiseTexture* texture)
{
    if (texture == nullptr)
        return;
    for (Entry& entry : m_registry) {
        if (entry.texture != texture)
            continue;
        if (entry.referenceCount > 0)
            --entry.referenceCount;
        if (entry.referenceCount <= 0) {
            ObjectManager::Get()->DestroyObjectEx(texture, __FILE__, __LINE__);
            // The slot is emptied rather than erased, so the indices of other entries stay valid
            // and the next new texture can reuse it.
            entry = {};
        }
    }
}

int GraphicsNoiseGen::FindEntry(NoiseTexture const* texture) const
{
    for (size_t i = 0; i < m_registry.size(); ++i) {
        // Free entries hold null, so without the null test a null argument would match one of
        // them.
        if (texture != nullptr && m_registry[i].texture == texture)
            return static_cast<int>(i);
    }
    return -1;
}

int GraphicsNoiseGen::GetReferenceCount(NoiseTexture const* texture) const
{
    int const entry = FindEntry(texture);
    return entry >= 0 ? m_registry[static_cast<size_t>(entry)].referenceCount : 0;
}

void GraphicsNoiseGen::Update(GraphicsCanvas* canvas)
{
    if (canvas == nullptr)
        return;
    // Counted before the device test, so the count also rises when there is nothing to draw with.
    ++m_updates;
    if (m_device == nullptr)
        return;
    for (Entry const& entry : m_registry) {
        if (entry.texture == nullptr || !entry.texture->GetNeedsUpdate())
            continue;
        DrawNoiseTexture(*canvas, *entry.texture);
        entry.texture->SetNeedsUpdate(false);
    }
}

void GraphicsNoiseGen::DrawNoiseTexture(GraphicsCanvas& canvas, NoiseTexture& texture)
{
    if (m_vertexDeclaration == nullptr || m_indexBuffer == nullptr || m_vertexBuffer == nullptr)
        return;
    // The canvas may be in the middle of drawing something else, so viewport and both targets are
    // saved here and put back at the end, even when no target could be had.
    Viewport const savedViewport = m_device->GetViewport();
    RenderSurface* const savedColor = canvas.GetColorTarget();
    RenderSurface* const savedDepth = canvas.GetDepthTarget();
    unsigned baseStyle = GraphicsShader2::kNoStyle;
    unsigned addStyle = GraphicsShader2::kNoStyle;
    unsigned convertStyle = GraphicsShader2::kNoStyle;
    if (m_shader != nullptr) {
        baseStyle = m_shader->FindStyleByName(m_compositeBaseStyle);
        addStyle = m_shader->FindStyleByName(m_compositeAddStyle);
        convertStyle = m_shader->FindStyleByName(m_convertStyle);
    }
    int const size = texture.GetSize();
    Viewport const drawing{0, 0, size, size};

    texture.UpdateLayers(kLatticeTextureCount);
    canvas.SetDefaultState();
    m_device->SetVertexDeclaration(m_vertexDeclaration);
    m_device->SetVertexBuffer(0, m_vertexBuffer, 0, kNoiseQuadStride);
    m_device->SetIndexBuffer(m_indexBuffer);

    // A normal map takes two stages: the layers go into a temporary surface, which the convert
    // pass then samples while writing the texture's own surface. A surface cannot dependably be
    // read and written in one draw. Without a convert style the layers go straight into the
    // texture's surface.
    bool const convert = texture.IsNormalMap() && convertStyle != GraphicsShader2::kNoStyle;
    RenderSurface* const target = convert
                                      ? canvas.CreateTemporaryTextureSurface(size, size, RTF_A8R8G8B8, RTF_NONE, false)
                                      : texture.GetRenderSurface();
    if (target != nullptr) {
        canvas.SetRenderTarget(0, target);
        canvas.SetDepthTarget(NoiseDepthTargetOf(target));
        m_device->SetViewport(drawing);
        std::span<RenderTexture* const> const lattice(m_lattice);
        if (baseStyle != GraphicsShader2::kNoStyle) {
            m_shader->Begin(baseStyle);
            texture.SetShaderParams(*m_shader, lattice, 0);
            m_shader->Render(kNoiseDrawLabel, m_device, RPT_TRIANGLE_LIST, 0, 4, 2, 0, 0);
            m_shader->End();
        }
        // Draws into the same target as the base pass, on top of its result, so the order of the
        // two matters.
        if (addStyle != GraphicsShader2::kNoStyle) {
            m_shader->Begin(addStyle);
            texture.SetShaderParams(*m_shader, lattice, 1);
            m_shader->Render(kNoiseDrawLabel);
            m_device->DrawIndexedPrimitive(RPT_TRIANGLE_LIST, 0, 4, 2, 0, 0);
            m_shader->End();
        }
        if (convert && texture.GetRenderSurface() != nullptr) {
            canvas.SetRenderTarget(0, texture.GetRenderSurface());
            canvas.SetDepthTarget(NoiseDepthTargetOf(texture.GetRenderSurface()));
            m_device->SetViewport(drawing);
            m_shader->Begin(convertStyle);
            texture.SetShaderParams(*m_shader, lattice, 0);
            m_shader->SetTexture(m_texture0, 0, target->GetTexture());
            m_shader->Render(kNoiseDrawLabel, m_device, RPT_TRIANGLE_LIST, 0, 4, 2, 0, 0);
            m_shader->End();
        }
    }
    canvas.SetRenderTarget(0, savedColor);
    canvas.SetDepthTarget(savedDepth);
    m_device->SetViewport(savedViewport);
}

void GraphicsNoiseGen::PreDeviceReset()
{
    if (m_device == nullptr)
        return;
    DestroyLattice();
    for (Entry const& entry : m_registry) {
        if (entry.texture != nullptr)
            entry.texture->ReleaseRenderSurface();
    }
    // With the buffers null, DrawNoiseTexture returns early until PostDeviceReset has rebuilt
    // them.
    DestroyQuadBuffers();
}

void GraphicsNoiseGen::PostDeviceReset()
{
    if (m_device == nullptr)
        return;
    // Whatever a missed PreDeviceReset left goes first, so nothing leaks.
    DestroyQuadBuffers();
    DestroyLattice();
    CreateScreenQuad();
    CreateLattice();
    for (Entry const& entry : m_registry) {
        if (entry.texture != nullptr)
            entry.texture->InitalizeSurface();
    }
}

void GraphicsNoiseGen::Shutdown()
{
    if (m_device != nullptr) {
        DestroyLattice();
        DestroyQuadBuffers();
        if (m_vertexDeclaration != nullptr)
            m_device->DestroyVertexDeclaration(m_vertexDeclaration);
        m_vertexDeclaration = nullptr;
        // The shader goes back through the engine that loaded it. Pointers are cleared as they are
        // released, so a repeated Shutdown frees nothing twice.
        if (m_shader != nullptr && m_graphicsEngine != nullptr)
            m_graphicsEngine->UnloadShader2(m_shader);
        m_shader = nullptr;
    }
    m_registry.clear();
    // clear alone keeps the vector's capacity; this asks for the memory back too.
    m_registry.shrink_to_fit();
}

} // namespace GAME
