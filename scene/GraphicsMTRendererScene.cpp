/*
 * Fills a scene with what its frustum can see and turns its lights into the entries the renderer
 * works from. BuildScene asks the scene source for regions, adds the sun, the regions' contents
 * and the weather, and then marks the scene ready. SetupLights is for a scene that already has its
 * lights: it gives each accepted light a screen rectangle and appends an entry to the shared list
 * m_lights. The entries point into the scene's light list, and the shadow code later takes them in
 * the order made here.
 */
#include "core/Frustum.h"
#include "core/WorldCoords.h"
#include "engine/EngineAccess.h"
#include "environment/AmbianceManager.h"
#include "environment/WeatherManager.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/Viewport.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsScene.h"
#include "scene/SceneSource.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

// Truncated, as the sort compares them.
int ScissorArea(LightEntry const& entry)
{
    return static_cast<int>(entry.scissorRect.width * entry.scissorRect.height);
}

// One axis of a sphere's screen rectangle: the two points where the lines
// from the eye touch the circle of radius r about (u, z), as pixels across
// `size`, or false when the circles meant to find them do not meet.
bool TangentPixels(float u, float z, float r, float tanHalfFov, float aspect, float size, float& first, float& second)
{
    // By Thales, the touching points lie where the sphere's circle meets the circle on the line
    // from eye to centre. Example: u = 0, z = 5, r = 3 gives a = 1.8 and h = 2.4, so the points
    // are (2.4, 3.2) and (-2.4, 3.2), each 4 from the eye.
    float const d = std::sqrt(u * u + z * z);
    // The circle on the eye-to-centre diameter has its centre d/2 from the
    // sphere's centre and radius d/2.
    float const half = d * 0.5f;
    // The first test catches an eye at the centre as well as NaN. The last one holds when r is
    // larger than d: the eye is then inside the circle, and no line from it can touch.
    if (!(d > 0.0f) || half > r + half || half < std::fabs(r - half))
        return false;
    float const a = r * r / d;
    float const h = std::sqrt(r * r - a * a);
    float const along = 1.0f - a / d;
    float const points[2][2] = {{u * along + h * z / d, z * along - h * u / d},
                                {u * along - h * z / d, z * along + h * u / d}};
    float pixels[2];
    for (int i = 0; i < 2; ++i) {
        // The sign puts positive u at the low pixels, so `first` is the smaller one. With both
        // factors 1 and a size of 800, the points (2.4, 3.2) and (-2.4, 3.2) give -0.75 and 0.75,
        // or pixels 100 and 700. The caller makes sure that z is positive here.
        float value = -points[i][0] / (points[i][1] * tanHalfFov * aspect);
        value = std::clamp(value, -1.0f, 1.0f);
        pixels[i] = (value + 1.0f) * size * 0.5f;
    }
    first = pixels[0];
    second = pixels[1];
    return true;
}

} // namespace

// A source set on the renderer wins over the current one. The result can still be null, which
// callers must check.
SceneSource* GraphicsMTRenderer::GetSceneSource() const
{
    return m_sceneSource != nullptr ? m_sceneSource : CurrentSceneSource();
}

void GraphicsMTRenderer::BuildScene(bool connectedOnly, WorldFrustum const* worldFrustum, GraphicsScene& scene,
                                    mem::vector<Region*>& regions)
{
    Region* const cameraRegion = scene.GetCameraRegion();
    // The camera's region gets its frame first, even when no source lists it.
    AddRegionToScene(cameraRegion, cameraRegion, scene);
    regions.clear();
    SceneSource* const source = GetSceneSource();
    if (source != nullptr)
        source->GetRegionsInFrustum(regions, cameraRegion, scene.GetFrustum(), connectedOnly);
    if (scene.IsRenderFlagSet(RENDER_FLAG_SUN))
        AddSceneLight(scene, cameraRegion);
    // Only a source lists regions.
    for (Region* region : regions)
        AddRegionElementsToScene(*source, region, cameraRegion, scene.GetFrustum(), worldFrustum, scene);
    WeatherManager* weather = CurrentWeatherManager();
    if (scene.IsRenderFlagSet(RENDER_FLAG_WEATHER) && cameraRegion != nullptr && weather != nullptr)
        weather->AddToScene(scene, cameraRegion);
    // This comes last, once the contents, the sun and the weather are all in.
    scene.SetReady();
}

Coords GraphicsMTRenderer::AddRegionToScene(Region* region, Region* relativeTo, GraphicsScene& scene)
{
    return scene.EnsureRegionToSceneCoords(region, relativeTo);
}

void GraphicsMTRenderer::AddRegionElementsToScene(SceneSource& source, Region* region, Region* cameraRegion,
                                                  Frustum const& frustum, WorldFrustum const* worldFrustum,
                                                  GraphicsScene& scene)
{
    Coords const frame = AddRegionToScene(region, cameraRegion, scene);
    Frustum carried = frustum;
    // The frustum is in scene space while the source works in region space, so it goes through the
    // inverse of the region's frame. The copy leaves the caller's frustum as it was for the next
    // region.
    carried.Transform(frame.GetInverse());
    source.AddRegionContents(region, scene, frame, carried, worldFrustum);

    // Reflection planes are gathered for the camera's scene alone, so a reflection scene does not
    // ask for reflections of its own.
    if (scene.GetType() != GraphicsScene::SCENE_CAMERA || !m_reflectionsEnabled ||
        !scene.IsRenderFlagSet(RENDER_FLAG_SUN))
        return;
    // It is the camera's region that decides here, not the one being added.
    if (cameraRegion != nullptr && source.IsRegionUnderground(cameraRegion))
        return;
    source.AddReflectionPlanes(region, *this, carried);
}

// A null region, or having no source, counts as above ground, so the sun is then still added.
bool GraphicsMTRenderer::IsRegionUnderground(Region* region) const
{
    SceneSource* const source = region != nullptr ? GetSceneSource() : nullptr;
    return source != nullptr && source->IsRegionUnderground(region);
}

void GraphicsMTRenderer::AddSceneLight(GraphicsScene& scene, Region* region)
{
    if (IsRegionUnderground(region))
        return;
    AmbianceManager const* ambiance = CurrentAmbianceManager();
    if (ambiance == nullptr)
        return;

    GraphicsLight light;
    light.SetType(GraphicsLight::LIGHT_DIRECTIONAL);
    GraphicsEngine const* graphics = m_canvas.GetGraphicsEngine();
    if (graphics != nullptr && graphics->UseLowQualityLighting() && !ambiance->GetIsDay())
        light.SetCastsShadows(false);
    else
        light.SetShadowPriority(1);

    Vec3 const& direction = ambiance->GetLightDirection(AmbianceManager::Outdoor);
    // A zero or NaN direction gives no frame to build, so no light is added.
    if (!(Length(direction) > 0.0f))
        return;
    // The up vector must not run along the direction. For light straight down, (0, -1, 0), Y would
    // be parallel to it, and X is used.
    Vec3 const up = std::fabs(direction.y) >= 0.9999f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 1.0f, 0.0f);
    light.SetObjectToWorldCoords(WorldCoords(region, Coords::LookIn(Vec3(), direction, up)));
    light.SetColor(ambiance->GetLightColor(AmbianceManager::Outdoor));
    scene.AddLight(light, true);
}

// Returns the directional light's entry, or null if there is none or lighting is off. The pointer
// leads into m_lights and holds only until that list grows or is sorted again. If several
// directional lights are accepted, the last one entered is returned.
LightEntry const* GraphicsMTRenderer::SetupLights(GraphicsScene& scene)
{
    if (!m_lightingEnabled)
        return nullptr;
    mem::vector<GraphicsLight> const& lights = scene.GetLights();
    size_t const before = m_lights.size();
    // Each light adds at most one entry, so the list does not reallocate during this call.
    m_lights.reserve(before + lights.size());

    GraphicsLight const* sunLight = nullptr;
    for (GraphicsLight const& light : lights) {
        if (light.IsTargeted())
            continue;
        // The light's address is kept rather than the entry's, because the sort below moves
        // entries.
        if (LightEntry const* entry = SetupLight(light, light.GetGroup(), scene))
            sunLight = entry->light;
    }

    bool const lowQuality =
        m_canvas.GetGraphicsEngine() != nullptr && m_canvas.GetGraphicsEngine()->UseLowQualityLighting();
    // BuildShadows hands out maps in this order, so the lights that cover the most screen come
    // first: 400 by 300 goes ahead of 100 by 100. With low-quality lighting, shadow casters go
    // before all others.
    std::sort(m_lights.begin(), m_lights.end(), [lowQuality](LightEntry const& a, LightEntry const& b) {
        if (lowQuality && a.light->GetCastsShadows() != b.light->GetCastsShadows())
            return a.light->GetCastsShadows();
        return ScissorArea(a) > ScissorArea(b);
    });

    // Targeted lights are entered after the sort, so they stay behind the sorted ones in the order
    // the scene lists them.
    if (m_lightRigsEnabled) {
        for (GraphicsLight const& light : lights)
            if (light.IsTargeted())
                SetupLight(light, light.GetGroup(), scene);
    }

    int rendered = 0;
    int shadowCasting = 0;
    for (size_t i = before; i < m_lights.size(); ++i) {
        ++rendered;
        if (m_lights[i].light->GetCastsShadows())
            ++shadowCasting;
    }
    if (GraphicsEngine* graphics = m_canvas.GetGraphicsEngine())
        graphics->IncrementLightCount(static_cast<int>(lights.size()), rendered, shadowCasting);

    // The sort may put another light where the sun was entered (a tie on
    // area, or a shadow caster first with low-quality lighting); the callers
    // want the sun, so it is found again by identity.
    if (sunLight == nullptr)
        return nullptr;
    for (LightEntry const& entry : m_lights)
        if (entry.light == sunLight)
            return &entry;
    return nullptr;
}

// Appends an entry unless the light covers no pixels. The return value is not a sign of success:
// it is null for an accepted point light too, as only a directional one gives back its entry.
LightEntry const* GraphicsMTRenderer::SetupLight(GraphicsLight const& light, unsigned group, GraphicsScene& scene)
{
    // A light that is not a point light keeps the whole viewport and the default sphere.
    Rect rect = scene.GetViewport().GetRect();
    Sphere sphere;
    if (light.GetType() == GraphicsLight::LIGHT_POINT) {
        WorldCoords const& placement = light.GetObjectToWorldCoords();
        Coords const frame = AddRegionToScene(placement.GetRegion(), scene.GetCameraRegion(), scene);
        // A targeted light is bounded by the sphere of its target instead of its own reach.
        if (light.IsTargeted())
            sphere = Sphere(frame.TransformPoint(light.GetTargetSphere().center), light.GetTargetSphere().radius);
        else
            sphere = Sphere(frame.TransformPoint(placement.GetOrigin().GetRegionPosition()), light.GetRadius());
        rect = GetSphereScissorRect(sphere, scene.GetCamera(), scene.GetViewport());
    }
    if (!(rect.width > 0.0f) || !(rect.height > 0.0f))
        return nullptr;
    LightEntry entry;
    entry.index = static_cast<unsigned>(m_lights.size());
    entry.group = group;
    entry.light = &light;
    entry.scissorRect = rect;
    // The white surface stands for no shadow until BuildShadows puts a map in its place.
    entry.shadowTarget = m_whiteShadowSurface;
    entry.bounds = sphere;
    m_lights.push_back(entry);
    return light.GetType() == GraphicsLight::LIGHT_DIRECTIONAL ? &m_lights.back() : nullptr;
}

// Bounds the sphere by a rectangle in pixels. Where no tight one can be found the whole viewport
// is returned, which costs time but cuts off no light.
Rect GraphicsMTRenderer::GetSphereScissorRect(Sphere const& sphere, Camera const& camera, Viewport const& viewport)
{
    Rect const whole = viewport.GetRect();
    float const r = sphere.radius + 1.0f;
    Vec3 const c = camera.GetCoords().InverseTransformPoint(sphere.center);
    // With a radius of 9, r is 10: a centre at depth 10.5 comes too near the eye for tangents and
    // takes the whole viewport, one at -11 lies wholly behind it, and one at 20 goes on. From here
    // on each point of the sphere is at least 1 in front of the eye.
    if (c.z < r + 1.0f)
        return c.z < -r ? Rect() : whole;

    float const tanHalfFov = std::tan(camera.GetFOV() * 0.5f);
    float const width = static_cast<float>(viewport.width);
    float const height = static_cast<float>(viewport.height);
    float x0, x1, y0, y1;
    // The field of view is the vertical one, so only the x axis is scaled by the aspect.
    if (!TangentPixels(c.x, c.z, r, tanHalfFov, width / height, width, x0, x1) ||
        !TangentPixels(c.y, c.z, r, tanHalfFov, 1.0f, height, y0, y1))
        return whole;
    Rect result;
    result.x = std::max(x0, 0.0f);
    result.y = std::max(y0, 0.0f);
    result.width = std::min(x1, width) - result.x;
    result.height = std::min(y1, height) - result.y;
    return result;
}

} // namespace GAME
