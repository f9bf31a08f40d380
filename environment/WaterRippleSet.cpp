/*
 * Keeps up to 128 ripples in fixed slots and draws them as flat, textured quads in a single call.
 * AddRipple fills a free slot; UpdateRipples ages the active slots, retires the finished ones and
 * rewrites the dynamic vertex buffer; RenderPass then draws the quads that update wrote. The two
 * are linked by m_written, so nothing is drawn until an update has filled the buffer. SetDevice
 * must come before CreateBuffers, which does nothing without a device, and ripples do not age
 * until a vertex buffer exists.
 */
#include "environment/WaterRippleSet.h"

#include "core/Log.h"
#include "core/Mat4.h"
#include "core/Rand.h"
#include "engine/EngineAccess.h"
#include "environment/WaterRenderVertex.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "resources/BaseResourceManager.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderStyleNames.h"
#include "scene/RenderablePass.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace GAME {
namespace {

BaseResourceManager* RippleShaderManager()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetShaderManager() : nullptr;
}

float RippleRandRange(float lo, float hi)
{
    // A draw of 0 gives lo and a draw of kRandMax gives hi; between 0.3 and 0.7, half of kRandMax
    // gives 0.5.
    return lo + (hi - lo) * static_cast<float>(Rand()) / static_cast<float>(kRandMax);
}

} // namespace

WaterRippleSet::WaterRippleSet()
{
    if (BaseResourceManager* shaders = RippleShaderManager())
        m_shader = static_cast<GraphicsShader2 const*>(shaders->LoadResource(kShaderName));
}

WaterRippleSet::~WaterRippleSet()
{
    ReleaseBuffers();
    if (m_shader != nullptr) {
        if (BaseResourceManager* shaders = RippleShaderManager())
            shaders->UnloadResource(m_shader);
        m_shader = nullptr;
    }
    if (m_device != nullptr && m_declaration != nullptr)
        m_device->DestroyVertexDeclaration(m_declaration);
}

void WaterRippleSet::SetDevice(RenderDevice* device, RenderVertexDeclaration* declaration)
{
    // The old declaration is destroyed on the old device, so this must run before m_device is
    // replaced. Passing the same declaration again keeps it.
    if (m_declaration != nullptr && m_declaration != declaration && m_device != nullptr)
        m_device->DestroyVertexDeclaration(m_declaration);
    m_device = device;
    m_declaration = declaration;
}

int WaterRippleSet::GetNumRenderPasses(Name const& style, RenderGenerationId) const
{
    return style == RenderStyleNames::Get().depthStyle ? 0 : 1;
}

int WaterRippleSet::GetRenderPassSortOrder(int, Name const& style, unsigned, RenderGenerationId) const
{
    if (m_shader == nullptr)
        return 0;
    // Made available before the lookup, since the style index and sort order are asked of the
    // shader itself.
    m_shader->EnsureAvailable();
    unsigned const found = m_shader->FindStyleByName(style);
    return found != GraphicsShader2::kNoStyle ? m_shader->GetSortOrder(found) : 0;
}

bool WaterRippleSet::AddRipple(Vec3 const& center, float size)
{
    for (Ripple& ripple : m_ripples) {
        if (ripple.active)
            continue;
        // The draw order is part of what a seeded run reproduces.
        ripple.radius = RippleRandRange(0.3f, 0.7f);
        // A size of 1 gives a maximum between 0.8 and 1.2. With a size under 0.9 the maximum can
        // fall below the starting radius, and the next update then retires the ripple without
        // drawing it.
        ripple.maxRadius = RippleRandRange(size - 0.2f, size + 0.2f);
        ripple.center.x = center.x + RippleRandRange(-0.2f, 0.2f);
        ripple.center.z = center.z + RippleRandRange(-0.2f, 0.2f);
        ripple.center.y = center.y + 0.01f;
        ripple.active = true;
        return true;
    }
    return false;
}

float WaterRippleSet::Alpha(float radius, float maxRadius)
{
    // With a maximum of 2, a radius of 0.5 gives 0.5, 1 gives 1 and 1.5 gives 0.5 again. The
    // maximum must not be 0, as h is a divisor.
    float const h = maxRadius * 0.5f;
    return radius < h ? radius / h : 1.0f - (radius - h) / h;
}

void WaterRippleSet::UpdateRipples(int milliseconds)
{
    if (m_vertexBuffer == nullptr)
        return;
    float const step = m_speed * static_cast<float>(milliseconds) * 0.001f;
    m_written = 0;
    // When Lock gives null, the loop still ages and retires ripples but writes no vertices and
    // leaves m_written at 0, so RenderPass draws nothing.
    auto* out = static_cast<WaterVertex*>(m_vertexBuffer->Lock(kVertexBytes));
    for (unsigned i = 0; i < kMaxRipples; ++i) {
        Ripple& ripple = m_ripples[i];
        if (!ripple.active)
            continue;
        // Tested before the step, so a ripple that reaches its maximum is written once more with
        // alpha 0 and gives up its slot on the next update.
        if (ripple.radius >= ripple.maxRadius) {
            ripple.active = false;
            continue;
        }
        float const r = ripple.radius;
        // A fixed, scattered orientation per slot; the product is meant in
        // single precision.
        float const theta = static_cast<float>(i) * 16777620.0f;
        // a and b are perpendicular and r long, so the quad is a square of side 2r centred on the
        // ripple. r is the radius before this step, while the alpha below uses the one after it.
        Vec3 const a(r * std::cos(theta), 0.0f, r * std::sin(theta));
        Vec3 const b(-r * std::sin(theta), 0.0f, r * std::cos(theta));
        ripple.radius = std::min(r + step, ripple.maxRadius);
        float const alpha = Alpha(ripple.radius, ripple.maxRadius);
        // Alpha goes in the top byte and the colour bytes stay 0: 0.5 gives 127, which is
        // 0x7F000000.
        uint32_t const color = static_cast<uint32_t>(static_cast<int>(alpha * 255.0f) & 0xFF) << 24;
        if (out == nullptr)
            continue;
        Vec3 const corners[4] = {ripple.center + a + b, ripple.center - a + b, ripple.center - a - b,
                                 ripple.center + a - b};
        float const uv[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
        // Quads are packed by m_written, not by slot, so idle slots leave no gaps and RenderPass
        // can draw one run from the start of the buffer.
        WaterVertex* quad = out + 4 * m_written;
        for (int k = 0; k < 4; ++k) {
            quad[k].position = corners[k];
            quad[k].u = uv[k][0];
            quad[k].v = uv[k][1];
            quad[k].directionX = 1.0f;
            quad[k].directionZ = 0.0f;
            quad[k].color = color;
        }
        ++m_written;
    }
    if (out != nullptr)
        m_vertexBuffer->Unlock();
}

void WaterRippleSet::CreateBuffers()
{
    if (m_device == nullptr)
        return;
    // Lets a second call replace the buffers without leaking the first pair.
    ReleaseBuffers();
    m_vertexBuffer = m_device->CreateDynamicVertexBuffer(kVertexBytes);
    if (m_vertexBuffer == nullptr) {
        Log(LOG_ERROR, "Failed to create vertex buffer of %u vertices for a ripple set.", kVertexCount);
        return;
    }
    auto indices = std::make_unique<uint16_t[]>(kIndexCount);
    for (unsigned k = 0; k < kIndexCount / 6; ++k) {
        // Two triangles share the diagonal from corner 0 to corner 2; quad 1 gives 4, 5, 6 and 4,
        // 6, 7. The pattern does not depend on the ripples, so it is written once. The highest
        // index, 511, fits in 16 bits.
        unsigned const b = 4 * k;
        uint16_t const quad[6] = {static_cast<uint16_t>(b), static_cast<uint16_t>(b + 1), static_cast<uint16_t>(b + 2),
                                  static_cast<uint16_t>(b), static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 3)};
        std::copy(quad, quad + 6, indices.get() + 6 * k);
    }
    m_indexBuffer = m_device->CreateIndexBuffer(kIndexCount, 2, indices.get(), 0);
    // A step of 0 fills the new vertex buffer from the live ripples without growing them.
    UpdateRipples(0);
}

void WaterRippleSet::ReleaseBuffers()
{
    if (m_device != nullptr) {
        if (m_vertexBuffer != nullptr)
            m_device->DestroyDynamicVertexBuffer(m_vertexBuffer);
        if (m_indexBuffer != nullptr)
            m_device->DestroyIndexBuffer(m_indexBuffer);
    }
    m_vertexBuffer = nullptr;
    m_indexBuffer = nullptr;
    m_written = 0;
}

unsigned WaterRippleSet::GetNumActive() const
{
    return static_cast<unsigned>(
        std::count_if(m_ripples.begin(), m_ripples.end(), [](Ripple const& ripple) { return ripple.active; }));
}

void WaterRippleSet::RenderPass(RenderablePass const& pass, Name const&, GraphicsCanvas&,
                                GraphicsScene const& scene) const
{
    if (m_written == 0 || m_device == nullptr || m_shader == nullptr || m_vertexBuffer == nullptr ||
        m_indexBuffer == nullptr)
        return;
    static Name const objectToWorld = Name::Create("objectToWorldMatrix");
    static Name const objectToScreen = Name::Create("objectToScreenMatrix");
    m_device->SetIndexBuffer(m_indexBuffer);
    m_vertexBuffer->Bind(0, sizeof(WaterVertex));
    m_device->SetVertexDeclaration(m_declaration);
    m_shader->Begin();
    m_shader->SetFloat4x3(objectToWorld, 0, pass.regionToScene);
    // Region to scene first, then world to screen, so one matrix takes the quad corners straight
    // to the screen.
    m_shader->SetFloat4x4(objectToScreen, 0,
                          Mat4::FromCoords(pass.regionToScene).FollowedBy(scene.GetWorldToScreenMatrix()));
    m_device->BeginPerfEvent("WaterRippleSet");
    // Four vertices and two triangles per quad: 3 ripples give 12 and 6.
    m_shader->Render("WaterRippleSet", m_device, RPT_TRIANGLE_LIST, 0, static_cast<int>(m_written * 4),
                     static_cast<int>(m_written * 2), 0, 0);
    m_device->EndPerfEvent();
    m_shader->End();
}

} // namespace GAME
