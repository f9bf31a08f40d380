#pragma once

#include "core/Coords.h"
#include "core/Vec2.h"
#include "core/Vec3.h"

#include <cstdint>

namespace GAME {

class Camera;
class GraphicsCanvas;
class GraphicsPrimitiveDrawer;
struct Viewport;

// The editor's on-screen handle for moving and turning a selection: three
// axis arrows (move) or three axis circles (turn) at a frame, picked with the
// mouse and dragged with the left button. Mouse positions are in image space
// (0 to 1 across the viewport). The host's editor owns it, feeds it the view's
// camera and viewport and reads the frame back. Main thread only.
class TransformGizmo
{
public:
    enum Mode : int32_t
    {
        MODE_MOVE = 0,
        MODE_TURN = 1,
    };
    // How near the mouse must come to an arrow or circle, in pixels.
    static constexpr float kPickDistance = 10.0f;

    // Ends any drag.
    void SetMode(Mode mode);
    Mode GetMode() const { return m_mode; }
    void SetSize(float size) { m_size = size; }
    // A step of 0 on any axis turns snapping off.
    void SetGridSpacing(Vec3 const& spacing) { m_gridSpacing = spacing; }
    void SetCoords(Coords const& coords) { m_coords = coords; }
    Coords const& GetCoords() const { return m_coords; }
    bool IsXSelected() const { return m_xSelected; }
    bool IsYSelected() const { return m_ySelected; }
    bool IsZSelected() const { return m_zSelected; }
    bool IsDragging() const { return m_dragging; }

    // Left button only (false for others): a release ends the drag (true); a
    // press picks and starts a drag when something is picked.
    bool HandleMouseButton(Camera const& camera, Viewport const& viewport, int button, int action, Vec2 const& mouse);
    // Moves or turns the frame while dragging (true); otherwise picks under
    // the mouse and tells whether anything is picked.
    bool HandleMouseMove(Camera const& camera, Viewport const& viewport, Vec2 const& mouse);
    void Render(GraphicsCanvas& canvas, Camera const& camera, Viewport const& viewport) const;

private:
    void UpdateAxisSelection(Camera const& camera, Viewport const& viewport, Vec2 const& mouse);
    Vec3 SnapToGrid(Vec3 const& displacement) const;
    void MoveDrag(Camera const& camera, Viewport const& viewport, Vec2 const& mouse);
    void TurnDrag(Camera const& camera, Viewport const& viewport, Vec2 const& mouse);
    // Pixel distance from the mouse (pixels) to the half of the circle facing
    // the camera; infinity when no part faces it.
    float GetDistanceToCircle(Vec2 const& mousePixels, Vec3 const& center, Vec3 const& u, Vec3 const& v,
                              Camera const& camera, Viewport const& viewport, Vec3& nearest) const;
    void RenderArrow(GraphicsPrimitiveDrawer& drawer, Vec3 const& from, Vec3 const& to, Vec3 const& view) const;
    void RenderCircle(GraphicsPrimitiveDrawer& drawer, Vec3 const& center, Vec3 const& u, Vec3 const& v) const;
    void RenderCircle(GraphicsPrimitiveDrawer& drawer, Vec3 const& center, Vec3 const& u, Vec3 const& v,
                      Vec3 const& eye) const;

    Mode m_mode = MODE_MOVE;
    float m_size = 1.0f;
    Vec3 m_gridSpacing;
    Coords m_coords;
    bool m_xSelected = false;
    bool m_ySelected = false;
    bool m_zSelected = false;
    bool m_dragging = false;
    Vec2 m_dragStartMouse;
    Coords m_dragStartCoords;
    Vec3 m_grabPoint;
    float m_angle = 0.0f;
    float m_turnRate = 100.0f;
};

} // namespace GAME
