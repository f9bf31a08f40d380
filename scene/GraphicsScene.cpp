/*
 * Gathers what one view draws, in the space of its camera region, and holds the matrices the view
 * is drawn with. SetViewer has to run before AddRegion, which measures a region's offset from the
 * camera region and passes on the stored frustum. AddRegion enters the region's frame in a map and
 * then lets the scene source add the contents; AddRenderable looks that frame up to carry each box
 * into scene space. Entries point at frames inside the map, so Release empties both together.
 */
#include "scene/GraphicsScene.h"

#include "core/Log.h"
#include "core/Vec2.h"
#include "core/WorldFrustum.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsRenderable.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/SceneSource.h"

#include <cmath>
#include <limits>

namespace GAME {

namespace {

bool IsFiniteBox(ABBox const& box)
{
    return box.center.IsFinite() && box.half.IsFinite();
}

} // namespace

GraphicsScene::GraphicsScene(GraphicsMTRenderer const* renderer) : m_renderer(renderer)
{
    Release();
}

// The camera, the matrices and the pass list keep their values here; SetViewer overwrites the
// first two for the next view.
void GraphicsScene::Release()
{
    m_type = SCENE_CAMERA;
    m_state = STATE_RELEASED;
    m_renderFlags = RENDER_FLAG_DEFAULT;
    m_renderables.clear();
    m_lights.clear();
    m_regionToScene.clear();
    m_lightGroupCounter = 0;
}

void GraphicsScene::SetViewer(Camera const& camera, Region* cameraRegion, Viewport const& viewport,
                              Frustum const& frustum)
{
    m_camera = camera;
    m_cameraRegion = cameraRegion;
    m_viewport = viewport;
    m_frustum = frustum;
    camera.GetSubCameraToScreenMatrix(m_cameraToScreen, Vec2(0.0f, 0.0f), Vec2(1.0f, 1.0f), viewport);
    m_screenToCamera = m_cameraToScreen.GetInverse();
    // The camera's coords map camera space to scene space, so their inverse goes the other way.
    // The product below applies the camera step first and the projection second.
    m_worldToCamera = Mat4::FromCoords(camera.GetCoords().GetInverse());
    m_cameraToWorld = m_worldToCamera.GetInverse();
    m_worldToScreen = m_worldToCamera.FollowedBy(m_cameraToScreen);
}

Coords const& GraphicsScene::GetRegionToSceneCoords(Region const* region) const
{
    // Throws std::out_of_range for a region without a frame; the overload below reports that case
    // instead.
    return m_regionToScene.at(region);
}

bool GraphicsScene::GetRegionToSceneCoords(Region const* region, Coords& out) const
{
    auto const found = m_regionToScene.find(region);
    if (found == m_regionToScene.end())
        return false;
    out = found->second;
    return true;
}

void GraphicsScene::SetRegionToSceneCoords(Region const* region, Coords const& coords)
{
    m_regionToScene[region] = coords;
}

Coords const& GraphicsScene::EnsureRegionToSceneCoords(Region* region, Region const* reference)
{
    // A stored frame wins even if it was made with another reference, so one set through
    // SetRegionToSceneCoords is kept.
    auto const found = m_regionToScene.find(region);
    if (found != m_regionToScene.end())
        return found->second;
    return m_regionToScene.emplace(region, Coords::Translation(GetOffsetDifference(region, reference))).first->second;
}

void GraphicsScene::AddRegion(Region* region, bool addContents)
{
    // The frame is entered even when no contents are wanted, so that a later AddRenderable for
    // this region finds it.
    Coords const frame = EnsureRegionToSceneCoords(region, m_cameraRegion);
    if (!addContents || region == nullptr)
        return;
    SceneSource* const source = m_renderer != nullptr ? m_renderer->GetSceneSource() : CurrentSceneSource();
    if (source == nullptr)
        return;
    // The source gets the frustum in the region's own space. With a frame origin of (100, 0, 0),
    // the frustum moves by -100 in x.
    Frustum local = m_frustum;
    local.Transform(frame.GetInverse());
    source->AddRegionContents(region, *this, frame, local, nullptr);
}

void GraphicsScene::AddRenderable(GraphicsRenderable const* renderable, Region* region)
{
    auto const found = m_regionToScene.find(region);
    if (found == m_regionToScene.end()) {
        // Every caller gives the region a frame first; a stray one is logged
        // rather than read out of a missing entry.
        Log(LOG_ERROR, "Renderable %p added for region %p, which has no scene frame",
            static_cast<void const*>(renderable), static_cast<void const*>(region));
        return;
    }
    Coords const& frame = found->second;
    ABBox const& local = renderable->GetRenderPassBoundingBox();
    ABBox box;
    box.center = frame.TransformPoint(local.center);
    Vec3 const& h = local.half;
    // Absolute axis components give the box that encloses the turned one. A quarter turn about y
    // takes a half size of (1, 2, 3) to (3, 2, 1).
    box.half = Vec3(std::fabs(frame.X.x) * h.x + std::fabs(frame.Y.x) * h.y + std::fabs(frame.Z.x) * h.z,
                    std::fabs(frame.X.y) * h.x + std::fabs(frame.Y.y) * h.y + std::fabs(frame.Z.y) * h.z,
                    std::fabs(frame.X.z) * h.x + std::fabs(frame.Y.z) * h.y + std::fabs(frame.Z.z) * h.z);
    if (IsFiniteBox(box)) {
        m_renderables.push_back(RenderableEntry{renderable, region, &frame, box});
        return;
    }
    Log(LOG_ERROR, "=======================================");
    Log(LOG_ERROR, "Invalid bounding box for renderable %p", static_cast<void const*>(renderable));
    Log(LOG_NORMAL, "Region to scene coords: (%f, %f, %f)", static_cast<double>(frame.origin.x),
        static_cast<double>(frame.origin.y), static_cast<double>(frame.origin.z));
    renderable->LogInfo();
    Log(LOG_ERROR, "=======================================");
}

void GraphicsScene::AddLight(GraphicsLight const& light, bool first)
{
    Color const& color = light.GetColor();
    // All three channels must be at or below the limit: (0.03, 0.03, 0.04) is still added.
    if (color.r <= 0.03f && color.g <= 0.03f && color.b <= 0.03f)
        return;
    if (first && !m_lights.empty())
        m_lights.insert(m_lights.begin(), light);
    else
        m_lights.push_back(light);
}

void GraphicsScene::CalculateSceneBounds(Vec3& minimum, Vec3& maximum) const
{
    // Starting inside out lets the first box replace both ends: a box from 1 to 3 gives min(inf,
    // 1) = 1 and max(-inf, 3) = 3.
    float const inf = std::numeric_limits<float>::infinity();
    minimum = Vec3(inf, inf, inf);
    maximum = Vec3(-inf, -inf, -inf);
    for (RenderableEntry const& entry : m_renderables) {
        if (!IsFiniteBox(entry.bounds))
            continue;
        Vec3 const lo = entry.bounds.GetMin();
        Vec3 const hi = entry.bounds.GetMax();
        minimum = Vec3(std::fmin(minimum.x, lo.x), std::fmin(minimum.y, lo.y), std::fmin(minimum.z, lo.z));
        maximum = Vec3(std::fmax(maximum.x, hi.x), std::fmax(maximum.y, hi.y), std::fmax(maximum.z, hi.z));
    }
}

} // namespace GAME
