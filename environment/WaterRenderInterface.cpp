/*
 * Turns the visible water elements of one water into pooled batches and draws them. On the
 * scene-building side, AddToScene gathers elements from the water's Space, sorts them by type
 * pointer, and submits a batch for each run of equal types. On the drawing side, the batch answers
 * the scene's questions about passes, shaders and styles, then RenderPass draws the elements whose
 * kind matches the pass. The two sides share the batches: a drawn batch sets its free flag, and
 * GetFreeRenderBatch takes batches from the pool. Initialize has to run before drawing, since it
 * supplies the device and vertex declaration.
 */
#include "environment/WaterRenderInterface.h"

#include "core/Clock.h"
#include "core/Frustum.h"
#include "core/Log.h"
#include "core/Mat4.h"
#include "core/RegionSpace.h"
#include "engine/EngineAccess.h"
#include "environment/Water.h"
#include "environment/WaterElement.h"
#include "environment/WaterLayer.h"
#include "environment/WaterPath.h"
#include "environment/WaterRenderVertex.h"
#include "environment/WaterType.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/RenderDevice.h"
#include "graphics/RenderSurface.h"
#include "scene/GraphicsReflectionPlane.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderStyleNames.h"
#include "scene/RenderablePass.h"
#include "world/Space.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace GAME {
namespace {

// The names the batches set and answer.
struct WaterPassNames
{
    Name objectToWorld = Name::Create("objectToWorldMatrix");
    Name objectToScreen = Name::Create("objectToScreenMatrix");
    Name reflectTexture = Name::Create("reflectTexture");
    Name baseTexture = Name::Create("baseTexture");
    Name blockStyle = Name::Create("waterBlockStyle");
    Name blockReflectStyle = Name::Create("waterBlockReflectStyle");
    Name pathStyle = Name::Create("waterPathStyle");
    Name pathReflectStyle = Name::Create("waterPathReflectStyle");
};

WaterPassNames const& WaterNames()
{
    // Built on the first call, under the language's guarantee that concurrent first calls
    // construct it once. Later calls share the same names.
    static WaterPassNames const names;
    return names;
}

// The type's address as an integer, because < on unrelated pointers has no guaranteed order while
// integers always do.
uintptr_t WaterTypeIdentity(WaterElement const* element)
{
    return reinterpret_cast<uintptr_t>(element->GetWaterType());
}

} // namespace

// ---- WaterRenderBatch ----

int WaterRenderBatch::GetNumRenderPasses(Name const&, RenderGenerationId) const
{
    // The count ignores the style and the kinds held: a batch of lakes alone still reports five
    // passes, and those without matching elements draw no geometry.
    return m_elements.empty() ? 0 : NUM_PASSES;
}

// Picks the style in GetShaderStyle and the texture in RenderSurfaces, so the two agree. A
// reflectivity of exactly zero counts as not reflecting.
bool WaterRenderBatch::Reflects() const
{
    return m_reflections && m_type != nullptr && m_type->Reflectivity() > 0.0f;
}

GraphicsShader2 const* WaterRenderBatch::GetShader2(int pass, Name const&) const
{
    if (pass == PASS_BLOCKS || pass == PASS_PATHS)
        return m_type != nullptr ? m_type->GetShader() : nullptr;
    return m_water != nullptr ? m_water->GetWavesShader() : nullptr;
}

Name const& WaterRenderBatch::GetShaderStyle(int pass, Name const& style, RenderGenerationId,
                                             GraphicsLight const*) const
{
    // Other styles, fog included, go back unchanged; the water's own styles replace the emissive
    // one alone.
    if (style != RenderStyleNames::Get().emissiveStyle)
        return style;
    WaterPassNames const& names = WaterNames();
    switch (pass) {
    case PASS_BLOCKS:
        return Reflects() ? names.blockReflectStyle : names.blockStyle;
    case PASS_PATHS:
        return Reflects() ? names.pathReflectStyle : names.pathStyle;
    case PASS_WAVES_FIRST:
    case PASS_WAVES_FIRST + 1:
    case PASS_WAVES_FIRST + 2:
        // Pass 2 asks for wave style 0, pass 4 for wave style 2.
        return m_water != nullptr ? m_water->GetWavesStyle(static_cast<unsigned>(pass - PASS_WAVES_FIRST))
                                  : Name::noName;
    default:
        return Name::noName;
    }
}

// Fog draws blocks and rivers but no shore waves; emissive draws all three kinds. Any other style
// draws nothing.
void WaterRenderBatch::RenderPass(RenderablePass const& pass, Name const& style, GraphicsCanvas&,
                                  GraphicsScene const& scene) const
{
    RenderStyleNames const& styles = RenderStyleNames::Get();
    bool const emissive = style == styles.emissiveStyle;
    if (emissive || style == styles.fogStyle) {
        if (pass.passIndex == PASS_BLOCKS || pass.passIndex == PASS_PATHS)
            RenderSurfaces(pass, scene);
        else if (emissive && pass.passIndex >= PASS_WAVES_FIRST && pass.passIndex < NUM_PASSES)
            RenderWaves(pass, scene);
    }
    // Set whatever the style and even when a draw method returned early, so a batch that drew
    // nothing still goes back to the pool.
    m_free = true;
}

void WaterRenderBatch::RenderSurfaces(RenderablePass const& pass, GraphicsScene const& scene) const
{
    // Reset ahead of the early return, so a pass that cannot draw reports zero uploads. Wave
    // passes leave the count alone.
    m_parameterUploads = 0;
    // A typeless batch has no surface shader: its block and river passes
    // draw nothing rather than read a missing type.
    GraphicsShader2 const* shader = m_type != nullptr ? m_type->GetShader() : nullptr;
    RenderDevice* device = m_owner->GetDevice();
    if (shader == nullptr || device == nullptr || m_water == nullptr || m_water->GetBlockIndexBuffer() == nullptr)
        return;
    WaterPassNames const& names = WaterNames();
    // The cast relies on the block and river element kinds having the same numbers as PASS_BLOCKS
    // and PASS_PATHS, 0 and 1. Changing either enum alone would make the filter below choose the
    // wrong elements.
    auto const kind = static_cast<WaterElement::Kind>(pass.passIndex);
    bool const reflects = Reflects();
    device->SetVertexDeclaration(m_owner->GetVertexDeclaration());
    device->SetIndexBuffer(m_water->GetBlockIndexBuffer());
    Mat4 const objectToScreen = Mat4::FromCoords(pass.regionToScene).FollowedBy(scene.GetWorldToScreenMatrix());
    // Needed because a null reflection equals the initial `previous`: without this flag a
    // non-reflecting batch would never upload its parameters.
    bool first = true;
    RenderTexture const* previous = nullptr;
    device->BeginPerfEvent("WaterRenderBatch");
    shader->Begin();
    for (WaterElement* element : m_elements) {
        if (element->GetKind() != kind)
            continue;
        RenderTexture const* reflection = nullptr;
        if (reflects) {
            GraphicsReflectionPlane const* plane = element->GetReflectionPlane();
            if (plane != nullptr && plane->surface != nullptr)
                reflection = plane->surface->GetTexture();
            // An element with no plane, or whose plane has no surface texture yet, still gets a
            // texture for the reflecting style. This too can be null when the default texture is
            // missing.
            if (reflection == nullptr)
                reflection = m_owner->GetDefaultReflectionTexture();
        }
        shader->SetFloat4x3(names.objectToWorld, 0, pass.regionToScene);
        shader->SetFloat4x4(names.objectToScreen, 0, objectToScreen);
        // One upload per change: the type is the batch's, so only the
        // reflection texture can change within the pass.
        if (first || reflection != previous) {
            m_type->SetShaderParams(m_worldOffset);
            shader->SetTexture(names.reflectTexture, 0, reflection);
            shader->Render("WaterRenderBatch");
            // Only the last texture is remembered: elements with reflections A, A, B make two
            // uploads, while A, B, A makes three.
            ++m_parameterUploads;
            first = false;
            previous = reflection;
        }
        element->Render(device, static_cast<unsigned>(pass.passIndex));
    }
    shader->End();
    device->EndPerfEvent();
}

void WaterRenderBatch::RenderWaves(RenderablePass const& pass, GraphicsScene const& scene) const
{
    // Maps passes 2 to 4 onto waves 0 to 2, which select both the splash texture and the pass
    // given to the elements.
    unsigned const wavePass = static_cast<unsigned>(pass.passIndex - PASS_WAVES_FIRST);
    GraphicsShader2 const* shader = m_water != nullptr ? m_water->GetWavesShader() : nullptr;
    WaterType const* type = m_type != nullptr ? m_type : m_owner->GetWaveTextureType();
    GraphicsTexture const* splash = type != nullptr ? type->GetSplashTexture(wavePass) : nullptr;
    RenderDevice* device = m_owner->GetDevice();
    // A null water has already made `shader` null, so the test order keeps the index buffer call
    // from reaching a null m_water.
    if (shader == nullptr || splash == nullptr || device == nullptr || m_water->GetWavesIndexBuffer() == nullptr)
        return;
    WaterPassNames const& names = WaterNames();
    device->SetIndexBuffer(m_water->GetWavesIndexBuffer());
    device->SetVertexDeclaration(m_owner->GetVertexDeclaration());
    shader->Begin();
    shader->SetFloat4x4(names.objectToScreen, 0,
                        Mat4::FromCoords(pass.regionToScene).FollowedBy(scene.GetWorldToScreenMatrix()));
    shader->SetTexture(names.baseTexture, 0, splash->GetTexture());
    shader->Render("WaterRenderBatch");
    device->BeginPerfEvent("WaterRenderBatch");
    for (WaterElement* element : m_elements) {
        if (element->GetKind() == WaterElement::KIND_WAVE)
            element->Render(device, wavePass);
    }
    device->EndPerfEvent();
    shader->End();
}

void WaterRenderBatch::LogInfo() const
{
    Log(LOG_NORMAL, "WaterRenderBatch:");
    Log(LOG_NORMAL, "   num elements: %u", static_cast<unsigned>(m_elements.size()));
    Log(LOG_NORMAL, "   world offset: (%i, %i, %i)", m_worldOffset.x, m_worldOffset.y, m_worldOffset.z);
    Log(LOG_NORMAL, "   bounds origin: (%f, %f, %f)", static_cast<double>(m_bounds.center.x),
        static_cast<double>(m_bounds.center.y), static_cast<double>(m_bounds.center.z));
    Log(LOG_NORMAL, "   bounds extents: (%f, %f, %f)", static_cast<double>(m_bounds.half.x),
        static_cast<double>(m_bounds.half.y), static_cast<double>(m_bounds.half.z));
}

// ---- WaterRenderInterface ----

WaterRenderInterface::~WaterRenderInterface()
{
    Destroy();
}

// Can be called again: Destroy runs first, while m_device is still the device that made the old
// declaration. Without a graphics engine the default reflection stays null.
void WaterRenderInterface::Initialize(RenderDevice* device)
{
    Destroy();
    m_device = device;
    m_declaration = CreateWaterVertexDeclaration(device);
    if (GraphicsEngine* graphics = CurrentGraphicsEngine())
        m_defaultReflection = graphics->LoadTexture(kDefaultReflectionTexture);
}

// Each pointer is nulled once released, so the destructor can follow an explicit call without
// releasing twice. The device and water pointers are kept. If the engine is already gone, the
// texture pointer is dropped without an unload.
void WaterRenderInterface::Destroy()
{
    m_pool.Clear();
    m_visible.clear();
    if (m_device != nullptr && m_declaration != nullptr)
        m_device->DestroyVertexDeclaration(m_declaration);
    m_declaration = nullptr;
    if (m_defaultReflection != nullptr) {
        if (GraphicsEngine* graphics = CurrentGraphicsEngine())
            graphics->UnloadTexture(m_defaultReflection);
        m_defaultReflection = nullptr;
    }
}

RenderTexture const* WaterRenderInterface::GetDefaultReflectionTexture() const
{
    if (m_defaultReflection == nullptr)
        return nullptr;
    m_defaultReflection->EnsureAvailable();
    int const frames = m_defaultReflection->GetNumFrames();
    if (frames <= 0)
        return nullptr;
    if (frames == 1)
        return m_defaultReflection->GetTexture(0);
    // The 0.001 factor treats machine time as milliseconds and the rate as frames per second. At
    // rate 10 and time 2500 the result is 25, which with 8 frames picks frame 25 % 8 = 1. The
    // negated range test below also catches NaN, which would pass a plain out-of-range check.
    double const scaled =
        static_cast<double>(m_defaultReflection->GetFrameRate() * static_cast<float>(GetMachineTime())) * 0.001;
    // A rate that makes no index shows the first frame.
    if (!(scaled >= 0.0 && scaled < 2147483648.0))
        return m_defaultReflection->GetTexture(0);
    return m_defaultReflection->GetTexture(static_cast<int>(static_cast<int64_t>(scaled) % frames));
}

// Layers are searched before rivers, each in index order. With no typed piece the result is null,
// and a typeless batch's wave passes then draw nothing.
WaterType const* WaterRenderInterface::GetWaveTextureType() const
{
    if (m_water == nullptr)
        return nullptr;
    for (unsigned i = 0; i < m_water->GetNumLayers(); ++i) {
        if (WaterLayer const* layer = m_water->GetLayer(i); layer != nullptr && layer->GetWaterType() != nullptr)
            return layer->GetWaterType();
    }
    // A shore beside a river and no lake takes the river's splashes.
    for (unsigned i = 0; i < m_water->GetNumPaths(); ++i) {
        if (WaterPath const* path = m_water->GetPath(i); path != nullptr && path->GetWaterType() != nullptr)
            return path->GetWaterType();
    }
    return nullptr;
}

// Puts elements of equal type side by side, which AddToScene needs to make one batch per type.
// Elements of one type keep the order they were gathered in; the order between types follows
// addresses and can differ from run to run.
void WaterRenderInterface::StortElementList(mem::vector<WaterElement*>& elements)
{
    if (elements.size() < 2)
        return;
    std::stable_sort(elements.begin(), elements.end(), [](WaterElement const* a, WaterElement const* b) {
        return WaterTypeIdentity(a) < WaterTypeIdentity(b);
    });
}

// Clearing the element list is enough here, because AddToScene overwrites the type, reflection
// flag, offset and bounds straight after taking the batch.
WaterRenderBatch* WaterRenderInterface::GetFreeRenderBatch()
{
    uint32_t const frame = CurrentFrameCount();
    return m_pool.Take(
        frame, [&] { return new WaterRenderBatch(this, m_water); },
        [](WaterRenderBatch& batch) { batch.m_elements.clear(); });
}

// Accepts null because the walk in AddToScene calls it before the first batch has been opened.
void WaterRenderInterface::FinishBatch(WaterRenderBatch* batch, GraphicsScene& scene, Region* region) const
{
    if (batch != nullptr)
        scene.AddRenderable(batch, region);
}

bool WaterRenderInterface::AddToScene(GraphicsScene& scene, Region* region, Frustum const& frustum)
{
    m_visible.clear();
    // A frustum without planes selects nothing, so the method then returns false and submits no
    // batch.
    if (m_water != nullptr && m_water->GetSpace() != nullptr && frustum.GetPlaneCount() > 0)
        m_water->GetSpace()->GetEntitiesInFrustums(m_visible, &frustum, 1, false, true, nullptr);
    if (m_visible.empty())
        return false;
    StortElementList(m_visible);
    GraphicsEngine const* graphics = CurrentGraphicsEngine();
    bool const reflections = graphics != nullptr && graphics->AreReflectionsEnabled();
    IntVec3 const offset = GetRegionOffset(region);
    WaterRenderBatch* open = nullptr;
    for (WaterElement* element : m_visible) {
        // The walk opens a batch at the first element whatever its type, so
        // typeless elements get a batch of their own.
        if (open == nullptr || element->GetWaterType() != open->m_type) {
            // The finished batch is submitted when the type changes, once its elements and bounds
            // are complete. Sorted types null, null, A, A, B give three batches of 2, 2 and 1
            // elements.
            FinishBatch(open, scene, region);
            open = GetFreeRenderBatch();
            open->m_type = element->GetWaterType();
            open->m_reflections = reflections;
            open->m_worldOffset = offset;
            // Assigned rather than merged, since a reused batch still carries the bounds of its
            // previous filling.
            open->m_bounds = element->GetBoundingBox();
        } else {
            open->m_bounds = open->m_bounds.Merge(element->GetBoundingBox());
        }
        open->m_elements.push_back(element);
    }
    // The loop submits a batch only when the next one opens, so the last one has to be submitted
    // here.
    FinishBatch(open, scene, region);
    m_visible.clear();
    return true;
}

} // namespace GAME
