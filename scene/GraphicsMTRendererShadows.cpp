/*
 * Gives shadow maps to the lights in m_lights, finds the matrices and casters for each map, and
 * draws it. BuildShadows hands out the maps and makes a job with its own scene per light.
 * BuildShadowDirectional or BuildShadowPoint must then set that scene's matrix and viewport and
 * gather the casters, and ExecutePrepareShadow must collect the passes, before RenderShadow draws
 * them. The matrix for reading the map is left in the light's entry, so the entries have to stay
 * in place until the jobs are done. A directional light gets a perspective warp where one can be
 * made and a uniform projection otherwise.
 */
#include "core/ABBox.h"
#include "core/Frustum.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/RenderSurface.h"
#include "graphics/RenderTexture.h"
#include "scene/ConvexVolume.h"
#include "scene/GraphicsMTJob.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"
#include "scene/SceneSource.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME {

namespace {

constexpr unsigned kShadowClearFlags = RCF_COLOR | RCF_DEPTH;
constexpr int kShadowHighestSortOrder = 11000;
// Half the side of the square the uniform projection covers.
constexpr float kUniformHalfSize = 55.0f;
// Below this sine of the angle between view and light the perspective warp
// has no direction to work along.
constexpr float kMinimumWarpSine = 0.001f;

struct ShadowStyleNames
{
    Name point = Name::Create("pLightShadowStyle");
    Name directional = Name::Create("shadow");
};

ShadowStyleNames const& ShadowStyles()
{
    // The names are made once, on the first call, and the language guards that step when several
    // threads arrive together.
    static ShadowStyleNames const names;
    return names;
}

Vec3 AbsoluteVec(Vec3 const& v)
{
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}

// The nearest a box comes along the light's way.
float NearestAlong(Vec3 const& direction, Vec3 const& center, Vec3 const& half)
{
    // The absolute direction picks out the corner nearest the light without visiting all eight.
    // Example: direction (0, -1, 0), centre (0, 10, 0) and half (1, 2, 3) give -10 - 2 = -12, the
    // top face at y = 12.
    return Dot(center, direction) - Dot(AbsoluteVec(direction), half);
}

using CornerArray = Vec3[GraphicsMTRenderer::kShadowCasterBoundMaxVertices];

// The corners of the volume, at most kShadowCasterBoundMaxVertices of them.
uint32_t TakeCorners(Frustum const& volume, CornerArray& corners)
{
    return ComputeConvexVolumeCorners(corners, GraphicsMTRenderer::kShadowCasterBoundMaxVertices, volume);
}

// The corners through an affine matrix, as a range; a zero range at the
// origin without corners.
void CornerRange(Vec3 const* corners, uint32_t count, Mat4 const& toSpace, Vec3& lo, Vec3& hi)
{
    lo = hi = Vec3();
    for (uint32_t i = 0; i < count; ++i) {
        Vec3 const p = toSpace.TransformPoint(corners[i]);
        // The first corner replaces the zeros, or the origin would be counted into the range.
        lo = i == 0 ? p : Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = i == 0 ? p : Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
    }
}

int TargetWidth(RenderSurface* surface, unsigned fallback)
{
    // The real texture size is preferred to the configured one, as the viewport has to match the
    // surface drawn to.
    RenderTexture* texture = surface ? surface->GetTexture() : nullptr;
    return texture ? texture->GetWidth() : static_cast<int>(fallback);
}

int TargetHeight(RenderSurface* surface, unsigned fallback)
{
    RenderTexture* texture = surface ? surface->GetTexture() : nullptr;
    return texture ? texture->GetHeight() : static_cast<int>(fallback);
}

} // namespace

void GraphicsMTRenderer::BuildShadows(GraphicsScene& scene, mem::vector<GraphicsMTJob_BuildShadow*>& jobs,
                                      bool inlineExecution)
{
    // The counts are reset before the early return, so with shadows off no map is still marked as
    // used.
    m_largePointShadowMapsUsed = 0;
    m_smallPointShadowMapsUsed = 0;
    m_directionalShadowMapUsed = false;
    if (!m_shadowsEnabled)
        return;

    Vec3 sceneMin;
    Vec3 sceneMax;
    scene.CalculateSceneBounds(sceneMin, sceneMax);

    // What may cast a shadow follows the engine's own switches. Without an engine the flags stay
    // 0.
    uint32_t flags = 0;
    if (GraphicsEngine const* graphics = m_canvas.GetGraphicsEngine()) {
        if (graphics->IsTerrainEnabled())
            flags |= RENDER_FLAG_TERRAIN;
        if (graphics->AreGridTilesEnabled())
            flags |= RENDER_FLAG_GRID;
        if (graphics->AreMeshesEnabled())
            flags |= RENDER_FLAG_ACTORS | RENDER_FLAG_SHADOW_REFLECTION | RENDER_FLAG_MESH_INSTANCES;
    }

    for (LightEntry& entry : m_lights) {
        if (!entry.light->GetCastsShadows())
            continue;
        // A map the targets do not hold (not made, or made without success)
        // is not handed out: the light stays on the white surface.
        RenderSurface* map = nullptr;
        if (entry.light->GetType() == GraphicsLight::LIGHT_POINT) {
            if (m_largePointShadowMapsUsed < kMaxLargePointShadowTargets) {
                map = m_largePointShadowMaps[m_largePointShadowMapsUsed];
                // Only maps really handed out are counted. Since m_lights is sorted, the first
                // point lights, with the larger rectangles, get the large maps and later ones the
                // small.
                m_largePointShadowMapsUsed += map ? 1 : 0;
            } else if (m_smallPointShadowMapsUsed < kMaxSmallPointShadowTargets) {
                map = m_smallPointShadowMaps[m_smallPointShadowMapsUsed];
                m_smallPointShadowMapsUsed += map ? 1 : 0;
            }
        } else {
            map = m_directionalShadowMap;
            m_directionalShadowMapUsed = m_directionalShadowMapUsed || map != nullptr;
        }
        if (map == nullptr)
            continue;
        entry.shadowTarget = map;

        GraphicsMTJob_BuildShadow* job = CreateBuildShadowJob();
        GraphicsScene* shadowScene = CreateScene();
        shadowScene->SetType(GraphicsScene::SCENE_SHADOW);
        // The shadow scene starts with the main view because the directional code fits its
        // projection to that camera and frustum. The viewport is replaced by the map's size later.
        shadowScene->SetViewer(scene.GetCamera(), scene.GetCameraRegion(), scene.GetViewport(), scene.GetFrustum());
        shadowScene->SetRenderFlags(flags);
        job->SetScene(shadowScene);
        job->sceneMin = sceneMin;
        job->sceneMax = sceneMax;
        // This points into m_lights, so the list must not grow or be sorted while the job is in
        // use.
        job->light = &entry;
        if (inlineExecution)
            ExecuteJob(job);
        else
            QueueJob(job);
        jobs.push_back(job);
    }
}

// Fits one projection to the visible part of the scene plus whatever can throw a shadow into it,
// and fills `entities` with the casters found. The steps build on each other: the volume finds the
// casters, their boxes shorten the volume, and the projection is made from the shortened volume.
void GraphicsMTRenderer::BuildShadowDirectional(Vec3 const& sceneMin, Vec3 const& sceneMax, LightEntry& entry,
                                                GraphicsScene& shadowScene, mem::vector<Entity*>& entities,
                                                mem::vector<ABBox>& casterBoxes)
{
    // The light's Z axis points towards the light, so v is the way the light travels.
    Vec3 const v = -Normalize(entry.light->GetObjectToWorldCoords().GetRegionCoords().Z);

    // A scene without a finite box (nothing in it) bounds nothing: its
    // planes would carry infinities into every corner.
    bool const boxFinite = sceneMin.IsFinite() && sceneMax.IsFinite() && sceneMin.x <= sceneMax.x &&
                           sceneMin.y <= sceneMax.y && sceneMin.z <= sceneMax.z;
    // The view volume is cut down to the scene's box, so that empty space does not use up the map.
    Frustum volume = shadowScene.GetFrustum();
    if (boxFinite) {
        Frustum const box = GetBoxFrustum(ABBox::FromMinMax(sceneMin, sceneMax));
        for (uint32_t i = 0; i < box.GetPlaneCount(); ++i)
            volume.AddPlane(box.planes[i]);
    }
    Frustum casters;
    // An object outside the view can still throw a shadow into it, so the volume is drawn out
    // along the light before casters are sought.
    ExtrudeConvexVolumeAlongLight(casters, volume, v);

    casterBoxes.clear();
    if (SceneSource* const source = GetSceneSource())
        source->AddDirectionalShadowCasters(shadowScene, casters, entities, casterBoxes);
    float nearest = std::numeric_limits<float>::infinity();
    for (ABBox const& box : casterBoxes)
        nearest = std::min(nearest, NearestAlong(v, box.center, box.half));
    // Without caster boxes the scene's own box marks where the depth range begins.
    if (casterBoxes.empty() && boxFinite) {
        ABBox const box = ABBox::FromMinMax(sceneMin, sceneMax);
        nearest = NearestAlong(v, box.center, box.half);
    }
    // The plane goes through the nearest caster point. With v = (0, -1, 0) and nearest = -12 it is
    // -y + 12 = 0, or y = 12. If neither a caster nor a finite box was found, nearest is still
    // infinite and no plane is added.
    if (std::isfinite(nearest))
        casters.AddPlane(Plane(v, -nearest));

    RenderSurface* const map = entry.shadowTarget;
    int const width = TargetWidth(map, m_directionalShadowMapSize);
    int const height = TargetHeight(map, m_directionalShadowMapSize);
    Mat4 projection;
    // The warp leaves `projection` untouched when it returns false, and the uniform matrix then
    // fills it.
    if (!m_largeDirectionalProjection ||
        !LightSpacePerspectiveShadowMapMatrix(shadowScene.GetCamera(), v, casters, projection))
        UniformShadowMapMatrix(shadowScene.GetCamera(), v, casters, static_cast<float>(width), projection);
    // The map is drawn with the projection alone; the matrix kept for reading the map has one more
    // step after it.
    entry.shadowMatrix = projection.FollowedBy(kDirectionalShadowMatrix);
    shadowScene.SetWorldToScreenMatrix(projection);
    shadowScene.SetViewport(Viewport{0, 0, width, height});
}

void GraphicsMTRenderer::BuildShadowPoint(LightEntry& entry, GraphicsScene& shadowScene, mem::vector<Entity*>& entities)
{
    GraphicsLight const& light = *entry.light;
    Region* const cameraRegion = shadowScene.GetCameraRegion();
    WorldVec3 const& origin = light.GetObjectToWorldCoords().GetOrigin();
    // The position must be in the camera region's frame, like the rest of the shadow scene.
    // Without a camera region the light's own region serves.
    Vec3 const position = cameraRegion ? RelativePosition(origin, cameraRegion) : origin.GetRegionPosition();
    // Looking along -z with y up: x runs along -x, and no projection.
    Coords const view = Coords::LookIn(position, Vec3(0, 0, -1), Vec3(0, 1, 0));
    // Drawing and lookup share this one matrix. A point at (2, 0, -3) from the light becomes (-2,
    // 0, 3).
    Mat4 const toView = Mat4::FromCoords(view.GetInverse());
    shadowScene.SetWorldToScreenMatrix(toView);
    entry.shadowMatrix = toView;
    shadowScene.SetViewport(Viewport{0, 0, TargetWidth(entry.shadowTarget, m_pointShadowMapSize),
                                     TargetHeight(entry.shadowTarget, m_pointShadowMapSize)});

    if (SceneSource* const source = GetSceneSource())
        source->AddPointShadowCasters(shadowScene, Sphere(position, light.GetRadius()), light.GetId(), entities);
}

// Looks along the light and covers a square of fixed size around the middle of the volume; what
// lies further out misses the map. The fixed size keeps a texel equally large from frame to frame,
// which the snapping at the end relies on.
void GraphicsMTRenderer::UniformShadowMapMatrix(Camera const& camera, Vec3 const& lightDirection, Frustum const& volume,
                                                float mapSize, Mat4& out)
{
    Vec3 const& v = lightDirection;
    // For light that is almost vertical the product with Y would vanish, so X is used.
    Vec3 const up = std::fabs(v.y) > 0.9999f ? Normalize(Cross(v, Vec3(1, 0, 0))) : Normalize(Cross(v, Vec3(0, 1, 0)));
    Coords const view = Coords::LookIn(camera.GetCoords().origin, v, up);
    Mat4 const toLight = Mat4::FromCoords(view.GetInverse());
    CornerArray corners;
    uint32_t const count = TakeCorners(volume, corners);
    Vec3 lo;
    Vec3 hi;
    CornerRange(corners, count, toLight, lo, hi);

    float const depth = hi.z - lo.z;
    // Depth runs from 0 at lo.z to 1 at hi.z: a range of -20 to 30 gives a scale of 0.02 and a
    // shift of 0.4. A flat volume gets a scale of 1 instead of a division by zero.
    float const depthScale = depth > 0.0f ? 1.0f / depth : 1.0f;
    Mat4 ortho;
    // x is turned round as in the warp's matrix, so both projections give maps of the same
    // orientation. With x from 10 to 30 the middle, 20, goes to 0, and 75 goes to -1.
    ortho(0, 0) = -1.0f / kUniformHalfSize;
    ortho(0, 3) = (lo.x + hi.x) * 0.5f / kUniformHalfSize;
    ortho(1, 1) = 1.0f / kUniformHalfSize;
    ortho(1, 3) = -(lo.y + hi.y) * 0.5f / kUniformHalfSize;
    ortho(2, 2) = depthScale;
    ortho(2, 3) = -lo.z * depthScale;
    out = toLight.FollowedBy(ortho);

    float const half = mapSize * 0.5f;
    if (!(half > 0.0f))
        return;
    // Moves the picture so that the frame's origin falls on a whole texel; otherwise shadow edges
    // would shimmer as the camera moves. Example: a map size of 8 gives half = 4, and 0.3 becomes
    // floor(1.2) / 4 = 0.25, a shift of -0.05. Adding to the last column is enough because the
    // matrix has no perspective.
    Vec3 const projected = out.TransformPoint(Vec3());
    out(0, 3) += std::floor(projected.x * half) / half - projected.x;
    out(1, 3) += std::floor(projected.y * half) / half - projected.y;
}

// Builds a light-space perspective shadow map, in which things near the camera get more texels.
// The perspective runs across the light's direction, so its rays stay parallel in the map. It
// returns false, with `out` untouched, whenever the warp would be degenerate.
bool GraphicsMTRenderer::LightSpacePerspectiveShadowMapMatrix(Camera const& camera, Vec3 const& lightDirection,
                                                              Frustum const& volume, Mat4& out)
{
    Vec3 const& v = lightDirection;
    Vec3 const toLight = -v;
    Vec3 const d = Normalize(camera.GetCoords().Z);
    float const cosine = Dot(v, d);
    float const s = std::sqrt(std::max(0.0f, 1.0f - cosine * cosine));
    if (!(s > kMinimumWarpSine))
        return false;
    // This is the view direction with its part along the light removed. Its length before
    // normalising is s, which is why a small s was refused above.
    Vec3 const p = Normalize(d - toLight * Dot(d, toLight));
    Vec3 const eye = camera.GetCoords().origin;

    CornerArray corners;
    uint32_t const count = TakeCorners(volume, corners);
    if (count == 0)
        return false;
    Vec3 lo;
    Vec3 hi;
    // In this frame z runs along the warp and y towards the light, so e is the depth the warp has
    // to span.
    CornerRange(corners, count, Mat4::FromCoords(Coords::LookIn(eye, p, toLight).GetInverse()), lo, hi);
    float const e = std::fabs(hi.z - lo.z);
    if (!(e > 0.0f) || !std::isfinite(e))
        return false;
    // The usual optimal near distance for this warp, with 1 / s as the view's near depth. Example:
    // s = 1 and e = 8 give sqrt(9) + 1 = 4, so f = 12. With s = 0.5, n rises to about 10.9, and
    // the warp weakens as the view turns into the light.
    float const n = (std::sqrt((e * s + 1.0f / s) * (1.0f / s)) + 1.0f / s) / s;
    float const f = n + e;

    Coords const frame = Coords::LookIn(eye - p * (10.0f * (n - 1.0f)), p, toLight);
    Mat4 perspective;
    perspective(0, 0) = -1.0f;
    // After the divide by w, which is z here, n goes to -1 and f to 1. With n = 4 and f = 12 the
    // entries are 2 and -12: z = 4 gives -4 / 4 and z = 12 gives 12 / 12.
    perspective(2, 2) = (f + n) / (f - n);
    perspective(2, 3) = -2.0f * f * n / (f - n);
    perspective(3, 2) = 1.0f;
    perspective(3, 3) = 0.0f;
    Mat4 const warp = Mat4::FromCoords(frame.GetInverse()).FollowedBy(perspective);

    float const inf = std::numeric_limits<float>::infinity();
    Vec3 wlo(inf, inf, inf);
    Vec3 whi(-inf, -inf, -inf);
    for (uint32_t i = 0; i < count; ++i) {
        Vec3 const& c = corners[i];
        // The divisor is worked out by hand from the last row, since its sign has to be checked
        // before dividing.
        float const w = warp(3, 0) * c.x + warp(3, 1) * c.y + warp(3, 2) * c.z + warp(3, 3);
        // Behind the warp's centre the divide would fold the corner over.
        if (!(w > 0.0f))
            return false;
        Vec3 const q = warp.TransformPoint(c) * (1.0f / w);
        wlo = Vec3(std::min(wlo.x, q.x), std::min(wlo.y, q.y), std::min(wlo.z, q.z));
        whi = Vec3(std::max(whi.x, q.x), std::max(whi.y, q.y), std::max(whi.z, q.z));
    }
    Vec3 const extent = whi - wlo;
    // The fit below divides by these extents, so a flat or infinite one has to stop here.
    if (!extent.IsFinite() || !(extent.x > 0.0f) || !(extent.y > 0.0f) || !(extent.z > 0.0f))
        return false;

    // Screen x across, screen y along the warp, depth from the light's end.
    Mat4 fit;
    fit(0, 0) = 2.0f / extent.x;
    fit(0, 3) = -(whi.x + wlo.x) / extent.x;
    fit(1, 1) = 0.0f;
    fit(1, 2) = 2.0f / extent.z;
    fit(1, 3) = -(whi.z + wlo.z) / extent.z;
    // y points towards the light, so its highest value becomes depth 0. With y from -1 to 3 the
    // row is -y / 4 + 0.75, giving 0 at 3 and 1 at -1.
    fit(2, 1) = -1.0f / extent.y;
    fit(2, 2) = 0.0f;
    fit(2, 3) = whi.y / extent.y;
    // The result still carries the warp's w, so the divide is left to whoever applies the matrix.
    out = warp.FollowedBy(fit);
    return true;
}

// Collects passes from the scene's renderables, so the casters must be in by now. The style
// follows the light's type; a missing entry or light takes the directional style, as RenderShadow
// takes the directional path for a missing light.
void GraphicsMTRenderer::ExecutePrepareShadow(LightEntry const* entry, GraphicsScene& shadowScene)
{
    bool const point = entry && entry->light && entry->light->GetType() == GraphicsLight::LIGHT_POINT;
    Name const& style = point ? ShadowStyles().point : ShadowStyles().directional;
    CollectPassesForStyle(style, 0, kShadowHighestSortOrder, shadowScene.GetRenderables(),
                          shadowScene.GetRenderablePasses(), nullptr);
}

void GraphicsMTRenderer::RenderShadowDirectional(LightEntry const& entry, GraphicsScene& shadowScene)
{
    RenderSurface* const target = entry.shadowTarget ? entry.shadowTarget : m_canvas.GetPrimarySurface();
    m_canvas.SetRenderTarget(0, target);
    m_canvas.SetDepthTarget(target);
    m_canvas.SetViewport(shadowScene.GetViewport());
    // White is the furthest value, so texels that no caster touches read as unshadowed.
    m_canvas.SetClearColor(Color(1, 1, 1, 1));
    m_canvas.Clear(kShadowClearFlags, 1.0f);
    RenderScenePasses(shadowScene, shadowScene.GetRenderablePasses(), 0, -1, kShadowHighestSortOrder, false, false,
                      GetShadowParamsSetter());
}

void GraphicsMTRenderer::RenderShadowPoint(LightEntry const& entry, GraphicsScene& shadowScene)
{
    RenderSurface* const target = entry.shadowTarget ? entry.shadowTarget : m_canvas.GetPrimarySurface();
    m_canvas.SetRenderTarget(0, target);
    m_canvas.SetDepthTarget(target);
    Viewport const& viewport = shadowScene.GetViewport();
    m_canvas.SetViewport(viewport);
    m_canvas.SetClearColor(Color(1, 1, 1, 1));
    // The clear has to come before the clipping rectangle is set, so that it reaches the border as
    // well. For a viewport of 512 the casters are then kept to 510 by 510, starting at (1, 1).
    m_canvas.Clear(kShadowClearFlags, 1.0f);
    // The sampler clamps at the edge: a white border reads as no shadow
    // beyond the map.
    m_canvas.SetClippingRect(Rect(static_cast<float>(viewport.x + 1), static_cast<float>(viewport.y + 1),
                                  static_cast<float>(viewport.width - 2), static_cast<float>(viewport.height - 2)),
                             false);
    RenderScenePasses(shadowScene, shadowScene.GetRenderablePasses(), 0, -1, kShadowHighestSortOrder, false, false,
                      GetShadowParamsSetter());
    // Left in place, the rectangle would cut whatever is drawn next.
    m_canvas.ClearClippingRect();
}

void GraphicsMTRenderer::RenderShadow(LightEntry const& entry, GraphicsScene& shadowScene)
{
    if (entry.light && entry.light->GetType() == GraphicsLight::LIGHT_POINT)
        RenderShadowPoint(entry, shadowScene);
    else
        RenderShadowDirectional(entry, shadowScene);
}

// Grows a caster's box to take in the shadow it throws from a point light at the sphere's centre.
// Each corner within reach is pushed out along its ray to the sphere's surface, and the box is
// widened to hold it. `out` is written last, so it may be the same object as `box`.
void GraphicsMTRenderer::CalculateShadowBounds(ABBox const& box, Sphere const& sphere, ABBox& out)
{
    ABBox grown = box;
    float const radiusSquared = sphere.radius * sphere.radius;
    for (float const* signs : kBoxCornerSigns) {
        Vec3 const corner = box.center + Vec3(signs[0] * box.half.x, signs[1] * box.half.y, signs[2] * box.half.z);
        Vec3 const offset = corner - sphere.center;
        float const distanceSquared = Dot(offset, offset);
        // A corner at the centre has no line to push along.
        if (!(distanceSquared < radiusSquared) || !(distanceSquared > 0.0f))
            continue;
        // With the centre at the origin and a radius of 10, the corner (3, 0, 4) is 5 away and
        // moves to (6, 0, 8).
        Vec3 const moved = sphere.center + offset * (sphere.radius / std::sqrt(distanceSquared));
        grown.AddPoints(&moved, 1);
    }
    out = grown;
}

} // namespace GAME
