/*
 * Gathers reflection planes that face nearly the same way at nearly the same height into groups,
 * then draws one mirrored picture of the scene per group. AddReflectionPlane forms the groups and
 * UpdateReflectionPlaneBounds gives them boxes; both must run before BuildReflections, which fits
 * a view to those boxes and makes a job for it. The passes are collected into the job's scene
 * before RenderReflection draws them and hands the surface to the group's planes. Groups keep
 * their data in their own region's coordinates, so planes and boxes are shifted whenever they move
 * between frames.
 */
#include "core/ABBox.h"
#include "core/Mat4.h"
#include "core/Plane.h"
#include "core/RegionSpace.h"
#include "engine/EngineAccess.h"
#include "engine/Options.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "scene/GraphicsMTJob.h"
#include "scene/GraphicsMTRenderer.h"
#include "scene/GraphicsReflectionPlane.h"
#include "scene/GraphicsScene.h"
#include "scene/ReflectionGroup.h"
#include "scene/RenderStyleNames.h"

#include <algorithm>
#include <cmath>

namespace GAME {

namespace {

constexpr unsigned kReflectionClearFlags = RCF_COLOR | RCF_DEPTH;

// Without options the default quality holds.
int32_t ReflectionQualityOption()
{
    Options const* options = CurrentOptions();
    return options ? options->GetQuality(Options::reflectionQuality) : Options::QUALITY_MEDIUM;
}

// The plane (n, d) in the space a column-vector matrix maps to: (M^-1)^T (n, d),
// so that it meets M p exactly where (n, d) met p.
Plane CarryPlaneThrough(Mat4 const& matrix, Plane const& plane)
{
    // The swapped indices apply the transpose without building it, and the matrix must be
    // invertible. Example: a scale by 2 turns y = 3, stored as (0, 1, 0, -3), into (0, 0.5, 0,
    // -3), which is y = 6. The normal is not brought back to unit length.
    Mat4 const inverse = matrix.GetInverse();
    float const p[4] = {plane.normal.x, plane.normal.y, plane.normal.z, plane.d};
    float q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = inverse(0, i) * p[0] + inverse(1, i) * p[1] + inverse(2, i) * p[2] + inverse(3, i) * p[3];
    return Plane(Vec3(q[0], q[1], q[2]), q[3]);
}

} // namespace

// A plane holds the points where Dot(n, p) + d is 0, and the frames differ by a shift alone, so
// the normal stays. Example: y = 5 has d = -5; an offset of (0, 2, 0) makes it -7, which is y = 7.
Plane GraphicsMTRenderer::CarryPlane(Plane const& plane, Region const* from, Region const* to)
{
    // Points move by the whole offset difference between the frames; a
    // tilted plane moved by its y part alone would stand in the wrong place.
    return Plane(plane.normal, plane.d - Dot(plane.normal, GetOffsetDifference(from, to)));
}

// Reflects the eye and the three axes in the plane, which needs a unit normal and must be in the
// camera's frame. Mirroring reverses the handedness of the axes; negating Y as well restores it,
// so triangles keep their winding.
Camera GraphicsMTRenderer::MirrorCamera(Camera const& camera, Plane const& plane, Viewport const& sceneViewport)
{
    Vec3 const& n = plane.normal;
    Coords frame = camera.GetCoords();
    // Twice the signed distance takes the eye to the other side: with the plane y = 2 and the eye
    // at y = 5 the distance is 3, and the eye lands at y = -1. The axes below are directions, so d
    // plays no part in them.
    frame.origin = frame.origin - n * (2.0f * (Dot(n, frame.origin) + plane.d));
    frame.X = frame.X - n * (2.0f * Dot(n, frame.X));
    frame.Y = -(frame.Y - n * (2.0f * Dot(n, frame.Y)));
    frame.Z = frame.Z - n * (2.0f * Dot(n, frame.Z));
    Camera mirrored = camera;
    mirrored.SetCoords(frame);
    // The reflection is drawn into a square viewport, so the aspect has to come from the main view
    // for both to cover the same field.
    if (sceneViewport.height > 0)
        mirrored.SetCameraAspect(static_cast<float>(sceneViewport.width) / static_cast<float>(sceneViewport.height));
    return mirrored;
}

// Zero tells BuildReflections to make no reflections. Medium and unknown values share the default;
// each level above it keeps the bits of the one below and adds one: 2, then 512, then 16.
unsigned GraphicsMTRenderer::GetReflectionRenderFlags(int32_t quality)
{
    switch (quality) {
    case Options::QUALITY_LOW:
        return 0;
    case Options::QUALITY_HIGH:
        return 1034;
    case Options::QUALITY_VERY_HIGH:
        return 1546;
    case Options::QUALITY_ULTRA:
        return 1562;
    default:
        return 1032;
    }
}

void GraphicsMTRenderer::AddReflectionPlane(GraphicsReflectionPlane& plane)
{
    if (plane.region == nullptr)
        return;
    // The first group that fits takes the plane. The comparisons are negated so that a NaN fails
    // them and the plane gets a group of its own.
    for (ReflectionGroup* group : m_reflectionGroups) {
        if (!(Dot(group->plane.normal, plane.plane.normal) > kReflectionGroupCosine))
            continue;
        Vec3 const offset = GetOffsetDifference(plane.region, group->region);
        float const height = plane.bounds.center.y + offset.y;
        if (!(std::fabs(height - group->height) <= kReflectionHeight))
            continue;
        // Only the bounds grow. The group's plane and height stay those of its first member, so a
        // chain of slightly different planes cannot drift away from it.
        group->bounds = group->bounds.Merge(ABBox(plane.bounds.center + offset, plane.bounds.half));
        // The group keeps the address, and RenderReflection writes through it, so the plane must
        // live as long as its membership.
        group->planes.push_back(&plane);
        return;
    }
    CreateReflectionGroup(plane);
}

// The first plane sets the frame, normal and height that later planes are measured against. The
// boxes are not filled here; they come from UpdateReflectionPlaneBounds.
ReflectionGroup* GraphicsMTRenderer::CreateReflectionGroup(GraphicsReflectionPlane& plane)
{
    ReflectionGroup* group = CreateReflectionGroup();
    group->plane = plane.plane;
    group->bounds = plane.bounds;
    group->height = plane.bounds.center.y;
    group->region = plane.region;
    group->planes.push_back(&plane);
    return group;
}

void GraphicsMTRenderer::DestroyReflectionGroup(ReflectionGroup* group)
{
    // A group already in the pool is left alone, as a second entry would let it be handed out
    // twice.
    if (group == nullptr ||
        std::find(m_reflectionGroupPool.begin(), m_reflectionGroupPool.end(), group) != m_reflectionGroupPool.end())
        return;
    // Reset returns the groups from the back, so the search ends at once.
    auto const active = std::find(m_reflectionGroups.rbegin(), m_reflectionGroups.rend(), group);
    // The base of a reverse iterator is one past its element, hence the step: for the last group,
    // next(rbegin).base() is end() - 1.
    if (active != m_reflectionGroups.rend())
        m_reflectionGroups.erase(std::next(active).base());
    group->Clear();
    m_reflectionGroupPool.push_back(group);
}

// The box arrives in the plane's region and is stored in the group's, where BuildReflections
// expects it. A plane that belongs to no group is ignored.
void GraphicsMTRenderer::UpdateReflectionPlaneBounds(GraphicsReflectionPlane const* plane, ABBox const& box)
{
    if (plane == nullptr)
        return;
    for (ReflectionGroup* group : m_reflectionGroups) {
        if (std::find(group->planes.begin(), group->planes.end(), plane) == group->planes.end())
            continue;
        group->boxes.push_back(ABBox(box.center + GetOffsetDifference(plane->region, group->region), box.half));
        return;
    }
}

void GraphicsMTRenderer::BuildReflections(GraphicsScene& scene, mem::vector<GraphicsMTJob_BuildReflection*>& jobs,
                                          bool inlineExecution)
{
    if (m_reflectionGroups.empty())
        return;
    unsigned const flags = GetReflectionRenderFlags(ReflectionQualityOption());
    if (flags == 0)
        return;
    Viewport const viewport{0, 0, kReflectionViewSize, kReflectionViewSize};
    Region* const cameraRegion = scene.GetCameraRegion();
    float const farPlane = scene.GetCamera().GetFarPlane();

    for (ReflectionGroup* group : m_reflectionGroups) {
        Camera const mirrored =
            MirrorCamera(scene.GetCamera(), CarryPlane(group->plane, group->region, cameraRegion), scene.GetViewport());
        Frustum frustum;
        // The boxes are in the group's region, so the offset to the camera's region goes with
        // them. Without a frustum the group gets no job.
        if (!mirrored.GetMinFrustum(viewport, GetOffsetDifference(group->region, cameraRegion), group->boxes, farPlane,
                                    frustum))
            continue;
        GraphicsMTJob_BuildReflection* job = CreateBuildReflectionJob();
        GraphicsScene* reflection = CreateScene();
        reflection->SetType(GraphicsScene::SCENE_REFLECTION);
        reflection->SetRenderFlags(flags);
        reflection->SetViewer(mirrored, cameraRegion, viewport, frustum);
        job->SetScene(reflection);
        // The job must have its scene and group before it is run or queued. It keeps the group's
        // address, so the group has to stay out of the pool until the job is drawn.
        job->group = group;
        if (inlineExecution)
            ExecuteJob(job);
        else
            QueueJob(job);
        jobs.push_back(job);
    }
}

void GraphicsMTRenderer::ExecutePrepareReflection(GraphicsScene& scene, LightEntry const* sun)
{
    CollectPassesForStyle(RenderStyleNames::Get().reflectionStyle, 0, 8999, scene.GetRenderables(),
                          scene.GetRenderablePasses(), sun);
}

void GraphicsMTRenderer::RenderReflection(GraphicsScene& scene, LightEntry const*, ReflectionGroup& group)
{
    Viewport const& viewport = scene.GetViewport();
    // The surface may be null. Drawing then goes to the primary surface, and the planes below
    // receive null, which also replaces what they held before.
    group.surface =
        m_canvas.CreateTemporaryTextureSurface(viewport.width, viewport.height, RTF_A8R8G8B8, RTF_R32F, false);

    Plane const clipPlane = CarryPlane(group.plane, group.region, scene.GetCameraRegion());
    m_clipPlane = clipPlane;

    RenderSurface* target = group.surface ? group.surface : m_canvas.GetPrimarySurface();
    m_canvas.SetRenderTarget(0, target);
    m_canvas.SetDepthTarget(target);
    m_canvas.SetViewport(viewport);
    m_canvas.SetClearColor(Color(0, 0, 0, 0));
    m_canvas.Clear(kReflectionClearFlags, 1.0f);

    // The plane is taken through the same matrix as the geometry, since clipping happens in that
    // space. It is cleared again after the passes, or later drawing would be cut by it too.
    m_canvas.SetClippingPlane(0, CarryPlaneThrough(scene.GetWorldToScreenMatrix(), clipPlane));
    RenderScenePasses(scene, scene.GetRenderablePasses(), 0, -1, 11000, true, false, GetSceneParamsSetter());
    m_canvas.ClearClippingPlane(0);

    for (GraphicsReflectionPlane* plane : group.planes)
        plane->surface = group.surface;
    if (GraphicsEngine* graphics = m_canvas.GetGraphicsEngine())
        graphics->IncrementReflectionCount(1);
}

} // namespace GAME
