/*
 * Feeds a transform gizmo a press, a move and a release at computed image points under a fixed
 * overhead camera, once for each grid setting, and prints the frame's origin after each drag.
 */
#include "tools/sample-host/SampleEditorTools.h"

#include "graphics/Camera.h"
#include "graphics/Viewport.h"
#include "world/TransformGizmo.h"

#include <cstdio>

using namespace GAME;

namespace {

// Presses on the x arrow, drags the mouse `drag` units along it and lets go;
// the frame's new origin.
Vec3 DragAlongX(Camera const& camera, Viewport const& viewport, Vec3 const& grid, float drag)
{
    // A new gizmo for each call keeps the first drag from shifting the start of the second.
    TransformGizmo gizmo;
    gizmo.SetGridSpacing(grid);
    Vec3 const grab(0.75f, 0, 0);
    gizmo.HandleMouseButton(camera, viewport, 0, 1, camera.ProjectToImageSpace(grab, viewport));
    gizmo.HandleMouseMove(camera, viewport, camera.ProjectToImageSpace(grab + Vec3(drag, 0, 0), viewport));
    gizmo.HandleMouseButton(camera, viewport, 0, 0, camera.ProjectToImageSpace(grab, viewport));
    return gizmo.GetCoords().origin;
}

} // namespace

void PrintSampleGizmoDrag()
{
    Camera camera;
    camera.SetType(CAMERA_ORTHOGRAPHIC);
    camera.SetWidth(10);
    camera.SetHeight(10);
    camera.SetNearPlane(0.1f);
    camera.SetCoords(Coords::LookIn(Vec3(0, 10, 0), Vec3(0, -1, 0), Vec3(0, 0, 1)));
    Viewport viewport;
    // Ten units across 200 pixels make 20 pixels a unit, so the 0.6 drag is a move of 12 pixels in
    // the image.
    viewport.width = 200;
    viewport.height = 200;
    Vec3 const free = DragAlongX(camera, viewport, Vec3(), 0.6f);
    Vec3 const snapped = DragAlongX(camera, viewport, Vec3(1, 1, 1), 0.6f);
    std::printf("sample-host: the transform gizmo dragged 0.6 along x moved its frame to (%.2f, %.2f, %.2f), "
                "and on a one-unit grid to (%.2f, %.2f, %.2f)\n",
                free.x, free.y, free.z, snapped.x, snapped.y, snapped.z);
}
