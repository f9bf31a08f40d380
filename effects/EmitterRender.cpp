/*
 * Puts an emitter into a scene and draws its live particles as textured quads. AddToScene
 * registers the emitter and its light; the pass queries then choose a shader by style, and
 * RenderPass does the drawing. RenderPass cuts the particles into batches, and DrawBatch fills the
 * canvas's dynamic buffers and sorts each batch into m_faceGroups, one group per texture frame,
 * which RenderPass draws range by range. The groups are shared scratch state, valid for the latest
 * batch alone, so a batch has to be drawn before the next is filled. CreateVertexDeclaration must
 * have succeeded first, or RenderPass draws nothing.
 */
#include "effects/Emitter.h"

#include "core/Color.h"
#include "core/Log.h"
#include "core/Mat4.h"
#include "core/Name.h"
#include "core/Singleton.h"
#include "effects/EffectEntity.h"
#include "effects/EmitterData.h"
#include "effects/Light.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "environment/AmbianceManager.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderSurface.h"
#include "graphics/RenderVertexDeclaration.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderFlag.h"
#include "scene/RenderablePass.h"
#include "world/Region.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GAME {

namespace {

// Pi / 180: a particle's rotation is kept in degrees and the vertex carries radians, so 90 becomes
// about 1.5708.
constexpr float kSpinToRadians = 0.017453292f;
// Usage of the fourth element: spin, size, speed and a spare float.
constexpr uint32_t kParticleDataUsage = 8;

// Shader parameter and style names, created once so that drawing doesn't look them up by text for
// each batch.
struct EmitterNames
{
    Name objectToWorldMatrix = Name::Create("objectToWorldMatrix");
    Name invObjectToWorldMatrix = Name::Create("invObjectToWorldMatrix");
    Name objectToScreenMatrix = Name::Create("objectToScreenMatrix");
    Name orientVertically = Name::Create("orientVertically");
    Name depthTexture = Name::Create("depthTexture");
    Name baseTexture = Name::Create("baseTexture");
    Name emissiveStyle = Name::Create("emissiveStyle");
};

EmitterNames const& GetEmitterNames()
{
    // Built on the first call, not during static initialization, so Name::Create doesn't run
    // before main through this object.
    static EmitterNames const names;
    return names;
}

// The vertex as the particle shaders read it; every field little-endian f32.
struct ParticleVertex
{
    // The field order must follow the elements in CreateVertexDeclaration: axis and shaderFactor
    // together fill one four-float element, and spin, size, speed and spare fill the next.
    float position[3];
    float corner[2];
    float axis[3];
    float shaderFactor;
    float spin;
    float size;
    float speed;
    float spare;
    float color[4];
};
// 3 + 2 + 4 + 4 + 4 = 17 floats, 68 bytes. Emitter::kVertexBytes is also the stride given to Bind,
// so a field added here without changing it stops the build.
static_assert(sizeof(ParticleVertex) == Emitter::kVertexBytes);

// Corners run around the quad, so corners 0 and 2 are opposite; the index pattern in DrawBatch
// relies on this to split the quad along that diagonal.
constexpr float kCorners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};

} // namespace

// Without an engine or device this returns with m_declaration as it was. RenderPass tests that
// pointer, so an emitter without a declaration is skipped instead of drawn with a wrong layout.
void Emitter::CreateVertexDeclaration()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (graphics == nullptr || graphics->GetRenderDevice() == nullptr)
        return;
    m_device = graphics->GetRenderDevice();
    // Offsets aren't given, so the order of the elements alone ties them to ParticleVertex; change
    // both together.
    RenderVertexElement const elements[5] = {{0, RVU_POSITION, RVT_FLOAT3},
                                             {0, RVU_TEXCOORD0, RVT_FLOAT2},
                                             {0, RVU_TEXCOORD1, RVT_FLOAT4},
                                             {0, kParticleDataUsage, RVT_FLOAT4},
                                             {0, RVU_COLOR, RVT_FLOAT4}};
    m_declaration = m_device->CreateVertexDeclaration(elements, 5);
}

// The particle render flag gates both the light and the quads. The light is handled before the
// m_enabled test, so a disabled emitter can still light the scene.
void Emitter::AddToScene(GraphicsScene& scene, Frustum const* frustum)
{
    if (!scene.IsRenderFlagSet(RENDER_FLAG_PARTICLES))
        return;
    // An engine always has its ambiance: without one the light stays out.
    AmbianceManager const* ambiance = CurrentAmbianceManager();
    if (m_light != nullptr && ambiance != nullptr) {
        GraphicsEngine* graphics = CurrentGraphicsEngine();
        bool const deferred = graphics != nullptr && graphics->GetCanvas().GetDeferredRendering();
        Options const* options = ExistingOptions();
        bool const rich = options != nullptr && options->GetQuality(Options::fxQuality) >= 3;
        // m_lightAlways overrides the quality rules; other lights need deferred rendering and an
        // fxQuality of at least 3. Missing engine or options count as not met.
        if (m_lightAlways || (deferred && rich)) {
            // The light follows the brightest particle alpha. Outside both editors a night light
            // is also scaled by the outdoor night value: alpha 0.8 at scale 0.5 gives 0.4. The
            // result is clamped because neither factor is limited here.
            float intensity = m_brightestAlpha;
            if (!IsEditorMode() && !IsPSEditorMode() && m_lightAtNight)
                intensity *= ambiance->GetNightLightScale(AmbianceManager::Outdoor);
            m_light->SetIntensity(std::clamp(intensity, 0.0f, 1.0f));
            m_light->AddToScene(scene, frustum);
        }
    }
    if (!m_enabled)
        return;
    // The particle editor has its own region; elsewhere the region comes from the parent, and an
    // emitter without a parent isn't added.
    if (IsPSEditorMode())
        scene.AddRenderable(this, m_editorRegion);
    else if (m_parent != nullptr)
        scene.AddRenderable(this, m_parent->GetRegion());
}

// The single place where a style is turned into a shader. Pass count, sort order and drawing all
// go through it, so they agree on the shader. The soft shader serves the emissive style alone, and
// the result may be null, which callers check.
GraphicsShader2 const* Emitter::GetShaderForStyle(Name const& style) const
{
    if (m_softInUse && m_softShader != nullptr && style == GetEmitterNames().emissiveStyle)
        return m_softShader;
    return m_shader;
}

// One pass when the chosen shader has the style, otherwise none, which keeps the emitter out of
// styles its shader doesn't know.
int Emitter::GetNumRenderPasses(Name const& style, RenderGenerationId) const
{
    GraphicsShader2 const* shader = GetShaderForStyle(style);
    return shader != nullptr && shader->FindStyleByName(style) != GraphicsShader2::kNoStyle ? 1 : 0;
}

// A missing shader or unknown style sorts as 0; kNoStyle must not reach GetSortOrder as an index.
int Emitter::GetRenderPassSortOrder(int, Name const& style, unsigned, RenderGenerationId) const
{
    GraphicsShader2 const* shader = GetShaderForStyle(style);
    if (shader == nullptr)
        return 0;
    unsigned const index = shader->FindStyleByName(style);
    return index == GraphicsShader2::kNoStyle ? 0 : shader->GetSortOrder(index);
}

GraphicsShader2 const* Emitter::GetShader2(int, Name const& style) const
{
    return GetShaderForStyle(style);
}

// Returns the caller's own reference, so the result lives no longer than the name passed in.
Name const& Emitter::GetShaderStyle(int, Name const& style, RenderGenerationId, GraphicsLight const*) const
{
    return style;
}

GraphicsTexture const* Emitter::GetTexture(int, Name const&) const
{
    return m_texture;
}

// Makes one group per texture frame. It is const because the groups are drawing scratch, not
// emitter state. False means there is no texture; a texture without frames gives true and an empty
// list, which RenderPass tests separately.
bool Emitter::RebuildFaceGroup() const
{
    m_faceGroups.clear();
    m_hasFaceGroups = false;
    if (m_texture == nullptr)
        return false;
    m_texture->EnsureAvailable();
    // Clamped before the cast to size_t, where a negative count would become a huge allocation.
    int const frames = std::max(m_texture->GetNumFrames(), 0);
    m_faceGroups.resize(static_cast<size_t>(frames));
    for (FaceGroup& group : m_faceGroups) {
        // Each group has room for every particle, since all of them may show the same frame. The
        // entries in use are given by count, not by the vector's size.
        group.bases.resize(m_particles.size());
        group.count = 0;
    }
    m_hasFaceGroups = true;
    return true;
}

// Each condition that fails skips the drawing but still reaches the last line, so the cost is
// added up on every path. An early return here would lose it.
void Emitter::RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas& canvas,
                         GraphicsScene const& scene) const
{
    uint64_t const started = ReadCostClock();
    GraphicsShader2 const* shader = GetShaderForStyle(style);
    if (shader != nullptr && m_texture != nullptr && m_activeCount > 0 && m_declaration != nullptr) {
        m_drawnThisFrame = true;
        m_texture->EnsureAvailable();
        // The groups are indexed by frame, so a texture with a different number of frames needs a
        // new set.
        bool ready = m_hasFaceGroups && m_faceGroups.size() == static_cast<size_t>(m_texture->GetNumFrames());
        if (!ready)
            ready = RebuildFaceGroup();
        if (ready && !m_faceGroups.empty()) {
            if (canvas.GetDynamicVertexBuffer() == nullptr || canvas.GetDynamicIndexBuffer() == nullptr)
                canvas.CreateDynamicBuffers();
            RenderDynamicVertexBuffer* vertices = canvas.GetDynamicVertexBuffer();
            RenderDynamicIndexBuffer* indices = canvas.GetDynamicIndexBuffer();
            if (vertices != nullptr && indices != nullptr) {
                // The canvas's buffers hold fewer particles than an emitter
                // may keep alive, so the particles go in batches that fit
                // both; each batch is one vertex lock, one index lock and one
                // draw per frame that has particles in it.
                uint32_t const perBatch =
                    std::min<uint32_t>(vertices->GetSize() / kParticleBytes, indices->GetSize() / 24u);
                // A step of zero would keep the batch loop from ever advancing. The index side
                // counts 24 bytes per particle: six 32-bit indices.
                if (perBatch > 0) {
                    RenderDevice* device = canvas.GetRenderDevice();
                    RenderSurface* depthBuffer = nullptr;
                    // The depth surface is needed by the soft shader alone; for any other shader
                    // depthBuffer stays null and the depth target is left bound.
                    if (shader == m_softShader && device != nullptr)
                        depthBuffer = device->GetDepthSurface();
                    RenderSurface* takenDepth = nullptr;
                    bool depthTaken = false;
                    // If the vertices have room for 1000 particles and the indices for 500, then
                    // 1200 active particles go as 500, 500 and 200.
                    for (uint32_t first = 0; first < m_activeCount; first += perBatch) {
                        uint32_t const count = std::min(perBatch, m_activeCount - first);
                        // A refused batch ends the pass, but through break, so that a depth target
                        // taken by an earlier batch is still put back below.
                        if (!DrawBatch(first, count, shader, canvas))
                            break;
                        if (!depthTaken) {
                            // Set before the first draw: the shader reads the
                            // depth while drawing.
                            if (depthBuffer != nullptr) {
                                // Taken once per pass and after the first batch has been filled,
                                // so a pass whose first batch fails leaves the depth target alone.
                                takenDepth = canvas.GetDepthTarget();
                                device->SetDepthTarget(nullptr);
                                depthTaken = true;
                            }
                        }
                        EmitterNames const& names = GetEmitterNames();
                        shader->Begin();
                        Mat4 const passFrame = Mat4::FromCoords(pass.regionToScene);
                        // World-space particles already hold region positions, so the object
                        // matrices are identity and the whole move goes into the screen matrix:
                        // emitter region to pass region, then to the scene, then to the screen.
                        if (!m_emitLocally) {
                            Mat4 const identity;
                            shader->SetFloat4x4(names.objectToWorldMatrix, 0, identity);
                            shader->SetFloat4x4(names.invObjectToWorldMatrix, 0, identity);
                            Vec3 const shift = GetOffsetDifference(m_currentPosition.GetRegion(), pass.region);
                            Mat4 const toScreen = Mat4::FromCoords(Coords::Translation(shift))
                                                      .FollowedBy(passFrame)
                                                      .FollowedBy(scene.GetWorldToScreenMatrix());
                            shader->SetFloat4x4(names.objectToScreenMatrix, 0, toScreen);
                        } else {
                            // Particles emitted locally are relative to the placement, so they
                            // move with it on each draw.
                            Coords frame = m_placement.GetRegionCoords();
                            // Keeps the placement's origin and drops its rotation.
                            if (m_localOrientationFix)
                                frame = Coords::Translation(frame.origin);
                            frame.origin += GetOffsetDifference(m_placement.GetRegion(), pass.region);
                            Mat4 const toWorld = Mat4::FromCoords(frame).FollowedBy(passFrame);
                            shader->SetFloat4x4(names.objectToWorldMatrix, 0, toWorld);
                            shader->SetFloat4x4(names.invObjectToWorldMatrix, 0, toWorld.GetInverse());
                            shader->SetFloat4x4(names.objectToScreenMatrix, 0,
                                                toWorld.FollowedBy(scene.GetWorldToScreenMatrix()));
                        }
                        shader->SetFloat(names.orientVertically, 0, m_orientVertically ? 1.0f : 0.0f);
                        RenderTexture const* depthTexture = nullptr;
                        // The soft shader reads the surface just unbound; other shaders get the
                        // scene renderer's depth texture, or null when there is no renderer.
                        if (depthBuffer != nullptr)
                            depthTexture = depthBuffer->GetDepthTexture();
                        else if (GraphicsMTRenderer const* renderer = scene.FindRenderer())
                            depthTexture = renderer->GetDepthTexture();
                        shader->SetTexture(names.depthTexture, 0, depthTexture);
                        int written = 0;
                        // The batch's indices may begin anywhere in the dynamic buffer. Each
                        // group's draw starts at this offset plus the indices of the groups drawn
                        // before it.
                        int const start = indices->GetLockedStart();
                        for (size_t f = 0; f < m_faceGroups.size(); ++f) {
                            uint32_t const entries = m_faceGroups[f].count;
                            if (entries == 0)
                                continue;
                            // Empty groups are skipped before this call, so each inner Begin has
                            // its End within the same turn of the loop.
                            shader->Begin();
                            m_texture->EnsureAvailable();
                            RenderTexture const* frameTexture = static_cast<int>(f) < m_texture->GetNumFrames()
                                                                    ? m_texture->GetTexture(static_cast<int>(f))
                                                                    : nullptr;
                            shader->SetTexture(names.baseTexture, 0, frameTexture);
                            // The vertex range covers every vertex the
                            // group's indices use, which need not be the
                            // first 4 x entries of the batch.
                            FaceGroup const& group = m_faceGroups[f];
                            // DrawBatch adds bases in rising order, so the first is the lowest and
                            // the last the highest. Particles 1, 3 and 4 give bases 4, 12 and 16:
                            // lowest 4, span 16 + 4 - 4 = 16 vertices, 6 triangles.
                            int const lowest = static_cast<int>(group.bases[0]);
                            int const span = static_cast<int>(group.bases[entries - 1]) + 4 - lowest;
                            device->BeginPerfEvent("Emitter");
                            shader->Render("Emitter", device, RPT_TRIANGLE_LIST, start + written, span,
                                           static_cast<int>(entries * 2), 0, lowest);
                            device->EndPerfEvent();
                            shader->End();
                            // Must advance exactly as DrawBatch wrote: six indices per entry,
                            // groups in the same order.
                            written += static_cast<int>(entries * 6);
                        }
                        shader->End();
                    }
                    if (depthTaken) {
                        // Restored on both the canvas and the device, once all batches are done.
                        canvas.SetDepthTarget(takenDepth);
                        device->SetDepthTarget(takenDepth);
                    }
                }
            }
        }
    }
    m_costTicks += ReadCostClock() - started;
}

// Fills and binds the buffers for particles first to first + count - 1 and leaves m_faceGroups
// describing them for the caller to draw. On false nothing has been bound by this call. The caller
// keeps count within the buffers' size and the range within m_activeCount.
bool Emitter::DrawBatch(uint32_t first, uint32_t count, GraphicsShader2 const*, GraphicsCanvas& canvas) const
{
    RenderDynamicVertexBuffer* vertices = canvas.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indices = canvas.GetDynamicIndexBuffer();
    uint32_t const frames = static_cast<uint32_t>(m_faceGroups.size());
    for (FaceGroup& group : m_faceGroups)
        group.count = 0;

    auto* out = static_cast<ParticleVertex*>(vertices->Lock(count * kParticleBytes));
    if (out == nullptr)
        return false;
    for (uint32_t k = 0; k < count; ++k) {
        Particle const& p = m_particles[first + k];
        uint32_t frame = static_cast<uint32_t>(p.frame);
        // An invalid frame is logged and the particle moved to frame 0, which exists because
        // RenderPass doesn't come here with an empty list.
        if (frame >= frames) {
            Log(LOG_ERROR, "Particle using invalid frame %u of %u frames.", frame, frames);
            frame = 0;
        }
        FaceGroup& group = m_faceGroups[frame];
        // The base counts from the start of the batch (k, not first + k), matching where the four
        // vertices are written. A particle that finds its group full is left out, and the sum
        // below then refuses the batch.
        if (group.count < group.bases.size())
            group.bases[group.count++] = 4 * k;
        // With alignment on, the axis is the velocity itself, not normalized, and the spin is
        // zero; otherwise the axis is straight up and the particle's rotation applies.
        Vec3 const axis = m_alignToVelocity ? p.velocity : Vec3(0.0f, 1.0f, 0.0f);
        float const spin = m_alignToVelocity ? 0.0f : p.rotation * kSpinToRadians;
        // The length is worked out just for particles whose shaderFactor is above 0.01; the rest
        // carry a speed of 0.
        float const speed = p.shaderFactor > 0.01f ? Length(p.velocity) : 0.0f;
        // A particle that would reach its life within one more step gets an all-zero colour: age
        // 1.98 plus a step of 0.03 passes a life of 2. Its quad is still written, so the vertex
        // and index counts keep matching.
        bool const dead = p.age + m_rawStep >= p.life;
        for (int c = 0; c < 4; ++c) {
            ParticleVertex& v = out[k * 4 + c];
            v = ParticleVertex{{p.position.x, p.position.y, p.position.z},
                               {kCorners[c][0], kCorners[c][1]},
                               {axis.x, axis.y, axis.z},
                               p.shaderFactor,
                               spin,
                               p.size,
                               speed,
                               0.0f,
                               {0.0f, 0.0f, 0.0f, 0.0f}};
            if (!dead)
                std::memcpy(v.color, p.color, sizeof(v.color));
        }
    }
    vertices->Unlock();

    // Checked after the vertex unlock, so a refusal doesn't leave that buffer locked, and before
    // the index lock, so that count * 6 indices are sure to be filled.
    uint32_t grouped = 0;
    for (FaceGroup const& group : m_faceGroups)
        grouped += group.count;
    if (grouped != count)
        return false;
    uint32_t* index = indices->Lock(count * 6);
    if (index == nullptr)
        return false;
    uint32_t written = 0;
    // The indices are laid out group by group in frame order; RenderPass walks the groups the same
    // way to find each range.
    for (FaceGroup const& group : m_faceGroups) {
        for (uint32_t e = 0; e < group.count; ++e) {
            uint32_t const b = group.bases[e];
            // Two triangles sharing the diagonal from corner 0 to corner 2, with the same winding:
            // base 8 gives 10, 9, 8 and 8, 11, 10.
            uint32_t const quad[6] = {b + 2, b + 1, b, b, b + 3, b + 2};
            std::memcpy(index + written, quad, sizeof(quad));
            written += 6;
        }
    }
    indices->Unlock();
    if (written != count * 6)
        return false;
    // Bound after both unlocks, with the stride and declaration that match ParticleVertex.
    vertices->Bind(0, kVertexBytes);
    indices->Bind();
    canvas.GetRenderDevice()->SetVertexDeclaration(m_declaration);
    return true;
}

// Draws guide lines in the particle editor: region axes with tick marks, then the outline of the
// emission shape at its current radius.
void Emitter::DrawDebugLines(EmitterData const& definition) const
{
    if (!IsPSEditorMode() || m_editorRegion == nullptr)
        return;
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    if (debug == nullptr)
        return;
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    GraphicsShader2 const* shader = graphics != nullptr ? graphics->GetBasicShader() : nullptr;
    Region* region = m_editorRegion;
    struct Axis
    {
        Vec3 direction;
        // Perpendicular to direction; the tick marks are drawn along it.
        Vec3 cross;
        Color color;
    };
    Axis const axes[3] = {{Vec3(1, 0, 0), Vec3(0, 1, 0), Color(1, 0, 0, 1)},
                          {Vec3(0, 1, 0), Vec3(1, 0, 0), Color(0, 1, 0, 1)},
                          {Vec3(0, 0, 1), Vec3(0, 1, 0), Color(0, 0, 1, 1)}};
    for (Axis const& axis : axes) {
        debug->RenderLine(region, Vec3(), axis.direction * 50.0f, axis.color, shader);
        // Ticks every 0.5 units from 0.5 to 9.5, each 0.1 long, though the axis line itself runs
        // to 50.
        for (float mark = 0.5f; mark < 10.0f; mark += 0.5f) {
            Vec3 const at = axis.direction * mark;
            debug->RenderLine(region, at - axis.cross * 0.05f, at + axis.cross * 0.05f, axis.color, shader);
        }
    }
    // Once a one-shot emitter has outlived its offsetX curve, the axes remain but the shape is no
    // longer drawn.
    if (!m_looping && m_age > definition.GetCurve(EmitterData::offsetX).GetDomain())
        return;
    float const r = definition.GetCurve(EmitterData::emissionRadius).GetYFast(m_age);
    Vec3 const centre = m_currentPosition.GetRegionPosition() + m_offset;
    Color const white(1, 1, 1, 1);
    auto circle = [&](Vec3 const& a, Vec3 const& b) {
        // 32 segments of 0.2 radians, in the plane of a and b. The last runs from 6.2 to 6.4, just
        // past a full turn of about 6.283, so the circle closes.
        for (float angle = 0.0f; angle < 6.3f; angle += 0.2f) {
            Vec3 const p0 =
                centre + m_localFrame.TransformVector(a * (std::cos(angle) * r) + b * (std::sin(angle) * r));
            float const next = angle + 0.2f;
            Vec3 const p1 = centre + m_localFrame.TransformVector(a * (std::cos(next) * r) + b * (std::sin(next) * r));
            debug->RenderLine(region, p0, p1, white, shader);
        }
    };
    // Shapes 0 and 4 show as a sphere of three circles, 1 as a flat square of side 2r, and 2 as a
    // flat circle; other values draw no outline.
    switch (definition.GetInteger(EmitterData::emissionShape)) {
    case 0:
    case 4:
        circle(Vec3(1, 0, 0), Vec3(0, 1, 0));
        circle(Vec3(0, 1, 0), Vec3(0, 0, 1));
        circle(Vec3(1, 0, 0), Vec3(0, 0, 1));
        break;
    case 1: {
        Vec3 const corners[4] = {Vec3(-r, 0, -r), Vec3(r, 0, -r), Vec3(r, 0, r), Vec3(-r, 0, r)};
        // The modulo joins the last corner back to the first: k = 3 draws from corner 3 to corner
        // 0.
        for (int k = 0; k < 4; ++k)
            debug->RenderLine(region, centre + m_localFrame.TransformVector(corners[k]),
                              centre + m_localFrame.TransformVector(corners[(k + 1) % 4]), white, shader);
        break;
    }
    case 2:
        circle(Vec3(1, 0, 0), Vec3(0, 0, 1));
        break;
    default:
        break;
    }
}

void Emitter::LogInfo() const
{
    Log(LOG_NORMAL, "Emitter:");
    Log(LOG_NORMAL, "   bounds origin: (%f, %f, %f)", m_boundingBox.center.x, m_boundingBox.center.y,
        m_boundingBox.center.z);
    Log(LOG_NORMAL, "   bounds extents: (%f, %f, %f)", m_boundingBox.half.x, m_boundingBox.half.y,
        m_boundingBox.half.z);
    Log(LOG_NORMAL, "   offset: (%f, %f, %f)", m_offset.x, m_offset.y, m_offset.z);
    Log(LOG_NORMAL, "   numParticles: %u", m_activeCount);
    Log(LOG_NORMAL, "   parent: %p", static_cast<void const*>(m_parent));
    Log(LOG_NORMAL, "   light: %p", static_cast<void const*>(m_light.get()));
    if (Region* region = m_placement.GetRegion()) {
        Log(LOG_NORMAL, "   region: %s(%u)", region->GetName().c_str(), static_cast<unsigned>(region->GetWorldIndex()));
        Vec3 const& at = m_placement.GetOrigin().GetRegionPosition();
        Log(LOG_NORMAL, "   coords position: (%f, %f, %f)", at.x, at.y, at.z);
    } else {
        Log(LOG_NORMAL, "   region: NULL");
    }
    WorldVec3 const* positions[2] = {&m_currentPosition, &m_previousPosition};
    char const* formats[2] = {"   location: [%p](%f, %f, %f)", "   old location: [%p](%f, %f, %f)"};
    for (int k = 0; k < 2; ++k) {
        // A position without a region is left out of the log.
        if (positions[k]->GetRegion() == nullptr)
            continue;
        Vec3 const& at = positions[k]->GetRegionPosition();
        Log(LOG_NORMAL, formats[k], static_cast<void const*>(positions[k]->GetRegion()), at.x, at.y, at.z);
    }
}

} // namespace GAME
