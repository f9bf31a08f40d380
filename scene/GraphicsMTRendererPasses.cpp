/*
 * Turns a scene's renderables into flat lists of passes and draws those lists. Collecting asks a
 * renderable for its passes in a style and appends the ones whose sort order lies in the wanted
 * range. The ExecutePrepare methods do this for the prepare jobs, and RenderScenePasses draws the
 * result afterwards. Opaque lists are sorted to save shader changes, transparent ones by distance
 * from the eye. A pass holds plain pointers to its renderable, shader and light, so these must
 * stay in place until the list has been drawn.
 */
#include "engine/EngineAccess.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsRenderable.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderDevice.h"
#include "scene/GraphicsMTJob.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderStyleNames.h"

#include <algorithm>
#include <cstdint>

namespace GAME {

namespace {

// The squared distance from a point to a box, 0 inside it.
float SquaredDistanceToBox(Vec3 const& point, ABBox const& box)
{
    float const p[3] = {point.x, point.y, point.z};
    float const c[3] = {box.center.x, box.center.y, box.center.z};
    float const h[3] = {box.half.x, box.half.y, box.half.z};
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        float const lo = c[axis] - h[axis];
        float const hi = c[axis] + h[axis];
        // On an axis where the point lies between the faces the gap is 0. For a box at the origin
        // with half size 1, the point (3, 0, 0) has a gap of 2 in x alone, so the sum is 4.
        float const d = p[axis] < lo ? lo - p[axis] : p[axis] > hi ? p[axis] - hi : 0.0f;
        sum += d * d;
    }
    return sum;
}

// Sort order comes first because RenderScenePasses stops at the first pass above its limit.
// Shader, style and light follow, so that passes sharing them lie together and need fewer state
// changes.
bool DrawsBefore(RenderablePass const& a, RenderablePass const& b)
{
    if (a.sortOrder != b.sortOrder)
        return a.sortOrder < b.sortOrder;
    // std::less gives a total order even for pointers to unrelated objects, which plain < does not
    // promise.
    if (a.shader != b.shader)
        return std::less<GraphicsShader2 const*>()(a.shader, b.shader);
    // As unsigned, a style index of -1 becomes the largest value and sorts last.
    if (a.styleIndex != b.styleIndex)
        return static_cast<unsigned>(a.styleIndex) < static_cast<unsigned>(b.styleIndex);
    if (a.light != b.light)
        return std::less<LightEntry const*>()(a.light, b.light);
    return std::less<GraphicsTexture const*>()(a.texture, b.texture);
}

} // namespace

// Jobs may come here at the same time; the language guards the one-time construction, and the
// names are constant afterwards.
RenderStyleNames const& RenderStyleNames::Get()
{
    static RenderStyleNames const names;
    return names;
}

// Fills the pass and returns true if it can be drawn. Every rejection comes before the first
// write, so callers can reuse one object, but after false it still holds the previous pass.
bool GraphicsMTRenderer::ConstructRenderPass(RenderablePass& pass, RenderableEntry const& entry, unsigned passIndex,
                                             Name const& style, int lowestSortOrder, int highestSortOrder,
                                             Sphere const* bounds, LightEntry const* light)
{
    GraphicsRenderable const& renderable = *entry.renderable;
    int const index = static_cast<int>(passIndex);
    unsigned const lightIndex = light ? light->index : 0xFFFFFFFFu;
    int const sortOrder = renderable.GetRenderPassSortOrder(index, style, lightIndex, m_renderGeneration);
    // Both ends are inclusive: for 0 to 8999, order 8999 stays and 9000 goes, so adjoining ranges
    // do not take the same pass twice.
    if (sortOrder < lowestSortOrder || sortOrder > highestSortOrder)
        return false;
    GraphicsShader2 const* shader = renderable.GetShader2(index, style);
    if (!shader)
        return false;
    Name const& shaderStyle =
        renderable.GetShaderStyle(index, style, m_renderGeneration, light ? light->light : nullptr);
    unsigned const styleIndex = shader->FindStyleByName(shaderStyle);
    // Caught before the cast to int below, so a pass is not built for a style its shader lacks.
    if (styleIndex == GraphicsShader2::kNoStyle)
        return false;

    pass.texture = renderable.GetTexture(index, style);
    pass.style = style;
    pass.shader = shader;
    pass.styleIndex = static_cast<int>(styleIndex);
    pass.sortOrder = sortOrder;
    pass.passIndex = index;
    pass.renderable = &renderable;
    pass.region = entry.region;
    pass.bounds = entry.bounds;
    pass.regionToScene = entry.regionToScene ? *entry.regionToScene : Coords();
    pass.opacity = renderable.GetOpacity(index, style);
    pass.light = light;
    pass.stencilRef = 0;
    // The sphere is shifted by the region's origin without being turned: centre (110, 0, 5) and
    // origin (100, 0, 0) give (10, 0, 5). The default sphere in the other case keeps a reused pass
    // from holding on to an earlier light's.
    if (bounds && bounds->radius > 0.0f)
        pass.lightSphere = Sphere(bounds->center - pass.regionToScene.origin, bounds->radius);
    else
        pass.lightSphere = Sphere();
    return true;
}

// Appends to whatever the list already holds and returns the number added by this call alone.
// Entries are not culled by distance.
unsigned GraphicsMTRenderer::CollectPassesForStyle(Name const& style, int lowest, int highest,
                                                   mem::vector<RenderableEntry> const& entries,
                                                   mem::vector<RenderablePass>& passes, LightEntry const* light)
{
    unsigned added = 0;
    RenderablePass pass;
    for (RenderableEntry const& entry : entries) {
        int const count = entry.renderable->GetNumRenderPasses(style, m_renderGeneration);
        for (int i = 0; i < count; ++i) {
            if (ConstructRenderPass(pass, entry, static_cast<unsigned>(i), style, lowest, highest, &kNullSphere,
                                    light)) {
                passes.push_back(pass);
                ++added;
            }
        }
    }
    return added;
}

// For a targeted light, its list of renderables decides and distance plays no part. For others, an
// entry is dropped when its box lies wholly outside the sphere. A radius of zero turns that test
// off.
void GraphicsMTRenderer::CollectPassesForSphere(Name const& style, int lowest, int highest, Sphere const& sphere,
                                                LightEntry const* light, mem::vector<RenderableEntry> const& entries,
                                                mem::vector<RenderablePass>& passes)
{
    GraphicsLight const* graphicsLight = light ? light->light : nullptr;
    bool const targeted = graphicsLight && graphicsLight->IsTargeted();
    float const radiusSquared = sphere.radius * sphere.radius;
    RenderablePass pass;
    for (RenderableEntry const& entry : entries) {
        if (targeted) {
            if (!graphicsLight->HasTargetRenderable(entry.renderable))
                continue;
        } else if (sphere.radius > 0.0f && SquaredDistanceToBox(sphere.center, entry.bounds) > radiusSquared) {
            // With a radius of 5 the limit is 25: a box 6 away scores 36 and is skipped, one
            // exactly 5 away is kept.
            continue;
        }
        int const count = entry.renderable->GetNumRenderPasses(style, m_renderGeneration);
        for (int i = 0; i < count; ++i) {
            if (ConstructRenderPass(pass, entry, static_cast<unsigned>(i), style, lowest, highest, &sphere, light))
                passes.push_back(pass);
        }
    }
}

// Style and sphere are written only when the result is true. A missing light, or one that is
// neither directional nor a point light, gives false and so no passes.
bool GraphicsMTRenderer::GetLightStyle(LightEntry const& entry, bool withAmbient, Name& style, Sphere& sphere) const
{
    RenderStyleNames const& names = RenderStyleNames::Get();
    GraphicsLight const* light = entry.light;
    if (!light)
        return false;
    if (light->GetType() == GraphicsLight::LIGHT_DIRECTIONAL) {
        style = withAmbient ? names.dLightDiffuseAmbientStyle : names.dLightDiffuseStyle;
        sphere = kNullSphere;
        return true;
    }
    if (light->GetType() == GraphicsLight::LIGHT_POINT) {
        // Either shadows or specular is enough to need the diffuse style; the simple one serves
        // lights with neither.
        bool const simple = !light->GetCastsShadows() && !light->GetCastsSpecular();
        if (withAmbient) {
            style = simple ? names.pLightSimpleAmbientStyle : names.pLightDiffuseAmbientStyle;
            // The ambient term has to reach objects beyond the light's range, so the sphere that
            // would cull them is withheld.
            sphere = kNullSphere;
        } else {
            style = simple ? names.pLightSimpleStyle : names.pLightDiffuseStyle;
            sphere = entry.bounds;
        }
        return true;
    }
    return false;
}

void GraphicsMTRenderer::CollectPassesForLight(LightEntry const& light, bool withAmbient, int lowest, int highest,
                                               mem::vector<RenderableEntry> const& entries,
                                               mem::vector<RenderablePass>& passes)
{
    Name style;
    Sphere sphere;
    if (GetLightStyle(light, withAmbient, style, sphere))
        CollectPassesForSphere(style, lowest, highest, sphere, &light, entries, passes);
}

void GraphicsMTRenderer::CollectPassesForAllLights(bool withAmbient, int lowest, int highest,
                                                   mem::vector<RenderableEntry> const& entries,
                                                   mem::vector<RenderablePass>& passes)
{
    mem::vector<LightEntry> const& lights = GetLights();
    // Ambient needs passes of its own when no light can carry it to everything: there are no
    // lights, or the first is targeted and passes over entries outside its list.
    if (withAmbient && (lights.empty() || (lights.front().light && lights.front().light->IsTargeted())))
        CollectPassesForStyle(RenderStyleNames::Get().ambientLightStyle, lowest, highest, entries, passes, nullptr);
    for (size_t i = 0; i < lights.size(); ++i) {
        // The first light carries the ambient term and so covers everything
        // in range; the others light only what their sphere reaches.
        CollectPassesForLight(lights[i], withAmbient && i == 0, lowest, highest, entries, passes);
    }
}

void GraphicsMTRenderer::ExecutePrepareScene(GraphicsScene& scene, LightEntry const* sun)
{
    RenderStyleNames const& names = RenderStyleNames::Get();
    mem::vector<RenderableEntry> const& entries = scene.GetRenderables();
    mem::vector<RenderablePass>& passes = scene.GetRenderablePasses();
    mem::vector<LightEntry> const& lights = GetLights();
    // The frame's longest job: its stencil passes are collected beside its
    // lit ones, so that it ends with the others rather than long after.
    CollectInTwo(
        passes,
        [&](mem::vector<RenderablePass>& lit) {
            // With a point light in front, ambient is laid down for all entries first and the
            // lights then add to it within their spheres. In the other case the ambient term is
            // left to CollectPassesForAllLights.
            if (!lights.empty() && lights.front().light &&
                lights.front().light->GetType() == GraphicsLight::LIGHT_POINT) {
                CollectPassesForStyle(names.ambientLightStyle, 0, 8999, entries, lit, nullptr);
                CollectPassesForAllLights(false, 0, 8999, entries, lit);
            } else {
                CollectPassesForAllLights(true, 0, 8999, entries, lit);
            }
            // These passes carry the sun as their light, so its entry reaches the parameter setter
            // when they are drawn.
            CollectPassesForStyle(names.emissiveStyle, 0, 8999, entries, lit, sun);
            // Orders 9000 to 9500 lie above the lit range, so sorting puts the fog after the
            // surfaces it covers. It is left out when neither z is above zero.
            if (m_fogEnabled && (m_depthFogParams.z > 0.0f || m_heightFogParams.z > 0.0f))
                CollectPassesForStyle(names.fogStyle, 9000, 9500, entries, lit, nullptr);
        },
        [&](mem::vector<RenderablePass>& stencil) {
            // The two halves may run at once, so each appends only to the list it is handed;
            // entries and lights are shared and must only be read.
            CollectPassesForStyle(names.stencilStyle, 0, 9999, entries, stencil, nullptr);
        });
}

void GraphicsMTRenderer::ExecutePrepareDepth(GraphicsScene& scene, mem::vector<RenderablePass>& passes)
{
    RenderStyleNames const& names = RenderStyleNames::Get();
    // The same test by which RenderDepth chooses its surface format, so style and target are
    // picked alike.
    bool const highPrecision = UsesHighPrecisionDepthBuffer();
    CollectPassesForStyle(highPrecision ? names.depthMapFStyle : names.depthMapStyle, 0, 4999, scene.GetRenderables(),
                          passes, nullptr);
}

// Serves callers without a key buffer. The other overload takes one, which saves allocations if it
// is kept between calls.
void GraphicsMTRenderer::ExecutePrepareTransparency(GraphicsScene& scene, LightEntry const* sun,
                                                    mem::vector<RenderablePass>& passes)
{
    mem::vector<PassDepthKey> keys;
    ExecutePrepareTransparency(scene, sun, passes, keys);
}

void GraphicsMTRenderer::ExecutePrepareTransparency(GraphicsScene& scene, LightEntry const* sun,
                                                    mem::vector<RenderablePass>& passes,
                                                    mem::vector<PassDepthKey>& sortKeys)
{
    RenderStyleNames const& names = RenderStyleNames::Get();
    mem::vector<RenderableEntry> const& entries = scene.GetRenderables();
    // The depth-style passes here, the lit and emissive ones on a worker;
    // sorted once both are in.
    CollectInTwo(
        passes,
        [&](mem::vector<RenderablePass>& depth) {
            // The range starts above the 9999 where ExecutePrepareScene ends, so no pass lands in
            // both lists.
            CollectPassesForStyle(names.depthStyle, 10000, 11000, entries, depth, nullptr);
        },
        [&](mem::vector<RenderablePass>& lit) {
            CollectPassesForAllLights(true, 10000, 11000, entries, lit);
            CollectPassesForStyle(names.emissiveStyle, 10000, 11000, entries, lit, sun);
        });
    // Blending needs the farther surfaces drawn first. The sort waits for both halves because
    // their passes have to be interleaved by distance.
    SortFarToNear(scene.GetCamera().GetCoords().origin, passes, sortKeys);
}

void GraphicsMTRenderer::SortFarToNear(Vec3 const& eye, mem::vector<RenderablePass>& passes,
                                       mem::vector<PassDepthKey>& keys)
{
    keys.clear();
    keys.reserve(passes.size());
    for (size_t i = 0; i < passes.size(); ++i) {
        // The eye and the bounds must be in the same frame. Squared distances sort like distances
        // and save the root. Passes at equal distance come out in no particular order.
        Vec3 const d = passes[i].bounds.center - eye;
        keys.push_back(PassDepthKey{Dot(d, d), static_cast<uint32_t>(i)});
    }
    // std::sort moves its elements by the outcomes of its comparisons alone,
    // so the keys end in the order the passes themselves would.
    std::sort(keys.begin(), keys.end(),
              [](PassDepthKey const& a, PassDepthKey const& b) { return a.distanceSquared > b.distanceSquared; });
    // Each slot takes the pass its key names, one cycle of the permutation
    // at a time; a placed key is marked by naming its own slot.
    for (size_t start = 0; start < keys.size(); ++start) {
        if (keys[start].index == start)
            continue;
        // A copy, since the first step overwrites this slot. Passes A, B, C at squared distances
        // 1, 9, 4 give the keys 1, 2, 0: slot 0 takes B, slot 1 takes C, and slot 2, whose key
        // names the start, takes the held A.
        RenderablePass const held = passes[start];
        size_t slot = start;
        for (;;) {
            size_t const from = keys[slot].index;
            keys[slot].index = static_cast<uint32_t>(slot);
            if (from == start) {
                passes[slot] = held;
                break;
            }
            passes[slot] = passes[from];
            slot = from;
        }
    }
}

// Draws from first onward until the range ends or an order exceeds highest, and returns the index
// where it stopped, so that a caller can resume there. A negative count means up to the end of the
// list. An empty range returns 0 and leaves the list untouched.
unsigned GraphicsMTRenderer::RenderScenePasses(GraphicsScene& scene, mem::vector<RenderablePass>& passes,
                                               unsigned first, int count, int highest, bool sortFirst,
                                               bool useLightScissor, ShaderParamsSetter const& setter)
{
    size_t end = passes.size();
    // Both values are widened before adding, so that the sum does not wrap at the width of
    // unsigned. A count past the end is cut to the list.
    if (count >= 0 && static_cast<size_t>(first) + static_cast<size_t>(count) < end)
        end = static_cast<size_t>(first) + static_cast<size_t>(count);
    if (first >= end)
        return 0;
    // The stable sort keeps passes that compare equal in the order they were collected.
    // Transparent lists must come with false, as DrawsBefore knows nothing of distance.
    if (sortFirst)
        std::stable_sort(passes.begin() + first, passes.begin() + static_cast<std::ptrdiff_t>(end), DrawsBefore);

    Name const& stencilStyle = RenderStyleNames::Get().stencilStyle;
    RenderDevice* device = m_canvas.GetRenderDevice();
    GraphicsShader2 const* currentShader = nullptr;
    int currentStyle = -1;
    LightEntry const* currentLight = nullptr;
    // Null is a valid light, so a flag is needed to tell "nothing set yet" from "set to no light".
    // stencilSet does the same for a reference of 0.
    bool lightSet = false;
    bool stencilSet = false;
    unsigned lastStencil = 0;
    size_t index = first;
    for (; index < end; ++index) {
        RenderablePass const& pass = passes[index];
        // Stops rather than skips, so a limit that divides the list needs ascending orders. The
        // transparent list is ordered by distance instead, but holds nothing above 11000 and is
        // drawn whole.
        if (pass.sortOrder > highest)
            break;
        if (pass.styleIndex == -1)
            continue;
        bool paramsDue = false;
        // One Begin serves a run of passes with the same shader and style. The previous shader is
        // ended before the next begins, and the new one then needs its parameters.
        if (pass.shader != currentShader || pass.styleIndex != currentStyle) {
            if (currentShader)
                currentShader->End();
            pass.shader->Begin(static_cast<unsigned>(pass.styleIndex));
            currentShader = pass.shader;
            currentStyle = pass.styleIndex;
            paramsDue = true;
        }
        if (!lightSet || pass.light != currentLight) {
            // Drawing is confined to the light's rectangle on screen. A pass without a light has
            // to lift it, or it would be cut to the previous light's area.
            if (useLightScissor) {
                if (pass.light)
                    m_canvas.SetClippingRect(pass.light->scissorRect, true);
                else
                    m_canvas.ClearClippingRect();
            }
            currentLight = pass.light;
            lightSet = true;
            paramsDue = true;
        }
        if (paramsDue)
            setter(*this, scene, *pass.shader, pass.light);
        // Stencil-style passes are left out. For the others the reference is set the first time,
        // on a change and after new parameters; a run with the same value skips the call.
        if (pass.style != stencilStyle && device && (!stencilSet || pass.stencilRef != lastStencil || paramsDue)) {
            device->SetStencilRef(static_cast<int32_t>(pass.stencilRef));
            lastStencil = pass.stencilRef;
            stencilSet = true;
        }
        pass.renderable->RenderPass(pass, pass.style, m_canvas, scene);
    }
    if (currentShader)
        currentShader->End();
    // The rectangle would otherwise outlast the loop and clip whatever is drawn next.
    if (useLightScissor)
        m_canvas.ClearClippingRect();
    // A list drawn to its end is emptied for the next collection; one stopped early is kept for
    // resuming. The returned index is then the old size, which a later call on the emptied list
    // treats as an empty range.
    if (index == passes.size())
        passes.clear();
    return static_cast<unsigned>(index);
}

// The list must already be in far-to-near order, as ExecutePrepareTransparency leaves it; passing
// false for sortFirst preserves that.
void GraphicsMTRenderer::RenderTransparentFeatures(GraphicsScene& scene, mem::vector<RenderablePass>& passes)
{
    if (!passes.empty())
        RenderScenePasses(scene, passes, 0, -1, 11000, false, true, GetSceneParamsSetter());
}

} // namespace GAME
