/*
 * Shows draggable handles on a coordinate frame and turns mouse input into a move along its axes
 * or a turn about one of them. While nothing is dragged, mouse moves refresh the axis selection. A
 * press that hits a handle stores the mouse position and the frame, and later moves rebuild
 * m_coords from that stored start, so rounding and snapping errors don't build up. In turn mode,
 * picking also records the world point that was grabbed, which both the turn and its drawing
 * measure from. Drawing reads the same selection, angle and frame, so it must follow the input
 * handling to show the current state.
 */
#include "world/TransformGizmo.h"

#include "core/Color.h"
#include "engine/EngineAccess.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "graphics/Viewport.h"

#include <cmath>
#include <limits>

namespace GAME {

namespace {

constexpr int kCircleSegments = 32;
// 2 pi / 31: the last of the 32 segments lies over the first.
constexpr float kCircleStep = 0.2026834f;
// Segments whose radial direction faces away from the eye by more than this
// are the circle's back half.
constexpr float kFrontHalfLimit = 0.2f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kTwoPi = 6.2831855f;

Color const kYellow(1, 1, 0, 1);
Color const kGrey(0.5f, 0.5f, 0.5f, 1);
// Indexed by axis number in the same order as AxisRow: 0 is X, 1 is Y, 2 is Z.
Color const kAxisColors[3] = {Color(1, 0, 0, 1), Color(0, 1, 0, 1), Color(0, 0, 1, 1)};

// The distance is in the units of the points passed in; the fraction runs from 0 at a to 1 at b.
struct SegmentDistance
{
    float distance;
    float fraction;
};

// The nearest point of the segment a-b to p, clamped to its ends.
SegmentDistance DistanceToSegment(Vec2 const& p, Vec2 const& a, Vec2 const& b)
{
    Vec2 const ab = b - a;
    float const lengthSquared = Dot(ab, ab);
    // A segment of zero length would divide by zero, so it counts as the point a. For a = (0,0), b
    // = (10,0), p = (15,5) the fraction is 150 / 100 = 1.5, clamped to 1, and the distance is
    // measured to b: about 7.07.
    float fraction = lengthSquared > 0.0f ? Dot(p - a, ab) / lengthSquared : 0.0f;
    fraction = std::fmin(std::fmax(fraction, 0.0f), 1.0f);
    return {Length(p - (a + ab * fraction)), fraction};
}

// With u and v perpendicular unit vectors the result is a unit vector, so callers scale it by
// m_size; angle 0 gives u and a quarter turn gives v.
Vec3 CirclePoint(Vec3 const& u, Vec3 const& v, float angle)
{
    return u * std::cos(angle) + v * std::sin(angle);
}

// Whether the segment starting at `radial` (a unit direction from the centre)
// belongs to the half of the circle facing the eye.
bool FacesEye(Vec3 const& radial, Vec3 const& start, Vec3 const& eye)
{
    // The limit is above zero so that a circle seen face-on stays whole: from 10 radii away the
    // dot product is about 0.1 all round, which passes.
    return Dot(radial, Normalize(start - eye)) <= kFrontHalfLimit;
}

// Shifts the value by whole spans into [low, high). With the range of plus or minus two pi, a span
// is two full turns, so -7 becomes about 5.57 and still points the same way.
float WrapToRange(float value, float low, float high)
{
    float const span = high - low;
    if (value < low)
        value += std::floor((high - value) / span) * span;
    if (value >= high)
        value -= std::floor((value - low) / span) * span;
    return value;
}

// Returns a reference into coords, so it follows later changes to that frame.
Vec3 const& AxisRow(Coords const& coords, int axis)
{
    return axis == 0 ? coords.X : (axis == 1 ? coords.Y : coords.Z);
}

} // namespace

void TransformGizmo::SetMode(Mode mode)
{
    m_mode = mode;
    // A drag can't carry over into another mode: turning needs m_grabPoint, which picking in move
    // mode doesn't set. The frame keeps whatever the drag had reached.
    m_dragging = false;
}

bool TransformGizmo::HandleMouseButton(Camera const& camera, Viewport const& viewport, int button, int action,
                                       Vec2 const& mouse)
{
    if (button != 0)
        return false;
    // Action 0 is the release and action 1 the press. A release returns true even when no drag was
    // running.
    if (action == 0) {
        m_dragging = false;
        return true;
    }
    if (action != 1)
        return false;
    // Picks again at the press position, so the drag doesn't rely on an earlier mouse move having
    // set the selection.
    UpdateAxisSelection(camera, viewport, mouse);
    if (!m_xSelected && !m_ySelected && !m_zSelected)
        return false;
    m_dragging = true;
    m_dragStartMouse = mouse;
    m_dragStartCoords = m_coords;
    m_angle = 0.0f;
    return true;
}

bool TransformGizmo::HandleMouseMove(Camera const& camera, Viewport const& viewport, Vec2 const& mouse)
{
    // The selection is refreshed only between drags; during one it stays frozen, so passing over
    // another handle doesn't switch axis.
    if (!m_dragging) {
        UpdateAxisSelection(camera, viewport, mouse);
        return m_xSelected || m_ySelected || m_zSelected;
    }
    if (m_mode == MODE_MOVE)
        MoveDrag(camera, viewport, mouse);
    else if (m_mode == MODE_TURN)
        TurnDrag(camera, viewport, mouse);
    else
        m_coords = m_dragStartCoords;
    return true;
}

void TransformGizmo::UpdateAxisSelection(Camera const& camera, Viewport const& viewport, Vec2 const& mouse)
{
    // The mouse arrives as fractions of the viewport and is scaled here to compare with projected
    // points: 0.5 across a width of 800 is 400.
    Vec2 const pixels(mouse.x * static_cast<float>(viewport.GetWidth()),
                      mouse.y * static_cast<float>(viewport.GetHeight()));
    Vec3 const& origin = m_coords.origin;
    bool* const selected[3] = {&m_xSelected, &m_ySelected, &m_zSelected};
    if (m_mode == MODE_MOVE) {
        Vec2 const center = camera.Project(origin, viewport);
        // Axes are tested independently in move mode, so a point near the shared centre selects
        // several at once and the drag then moves along all of them.
        for (int axis = 0; axis < 3; ++axis) {
            Vec2 const tip = camera.Project(origin + AxisRow(m_coords, axis) * m_size, viewport);
            *selected[axis] = DistanceToSegment(pixels, center, tip).distance < kPickDistance;
        }
        return;
    }
    Vec3 nearest[3];
    // The circle for an axis lies in the plane of the other two. A circle without a front segment
    // gives infinity, which fails the pick test, so its unset nearest point isn't used.
    float const distance[3] = {
        GetDistanceToCircle(pixels, origin, m_coords.Y, m_coords.Z, camera, viewport, nearest[0]),
        GetDistanceToCircle(pixels, origin, m_coords.X, m_coords.Z, camera, viewport, nearest[1]),
        GetDistanceToCircle(pixels, origin, m_coords.X, m_coords.Y, camera, viewport, nearest[2]),
    };
    m_xSelected = m_ySelected = m_zSelected = false;
    for (int axis = 0; axis < 3; ++axis) {
        float const a = distance[(axis + 1) % 3];
        float const b = distance[(axis + 2) % 3];
        // At most one circle wins, since it must be strictly nearer than both others; an exact tie
        // for nearest selects none. TurnDrag relies on this single choice.
        if (distance[axis] < kPickDistance && distance[axis] < a && distance[axis] < b) {
            *selected[axis] = true;
            m_grabPoint = nearest[axis];
            return;
        }
    }
}

Vec3 TransformGizmo::SnapToGrid(Vec3 const& v) const
{
    Vec3 const& step = m_gridSpacing;
    // A zero in any one component turns snapping off for all three.
    if (step.x == 0.0f || step.y == 0.0f || step.z == 0.0f)
        return v;
    // Rounds to the nearest multiple, with halves going up: for a step of 10, 14 becomes 10, 15
    // becomes 20 and -15 becomes -10.
    return {std::floor(v.x / step.x + 0.5f) * step.x, std::floor(v.y / step.y + 0.5f) * step.y,
            std::floor(v.z / step.z + 0.5f) * step.z};
}

void TransformGizmo::MoveDrag(Camera const& camera, Viewport const& viewport, Vec2 const& mouse)
{
    m_coords = m_dragStartCoords;
    Vec3 const origin = m_coords.origin;
    Vec2 const center = camera.ProjectToImageSpace(origin, viewport);
    bool const selected[3] = {m_xSelected, m_ySelected, m_zSelected};
    Vec3 displacement;
    for (int axis = 0; axis < 3; ++axis) {
        if (!selected[axis])
            continue;
        Vec3 const& p21 = AxisRow(m_coords, axis);
        // The axis direction on screen comes from projecting a second point, one axis vector away
        // from the origin.
        Vec2 const screenAxis = camera.ProjectToImageSpace(origin + p21, viewport) - center;
        float const screenLength = Length(screenAxis);
        // An axis pointing at the camera has no direction on screen; dragging
        // along it would make the frame non-finite, so it stays put.
        if (!(screenLength > 1e-6f))
            continue;
        Vec2 const direction = screenAxis / screenLength;
        // Only the mouse travel along the screen axis counts. It is added to the projected centre,
        // not to the grab position, so grabbing a handle halfway along doesn't make the frame
        // jump.
        float const along = Dot(mouse - m_dragStartMouse, direction);
        Ray const ray = camera.GetRayThroughImagePoint(center + direction * along, viewport);
        // The closest points of the axis line and the ray's line.
        Vec3 const& p43 = ray.direction;
        auto const tiny = [](Vec3 const& v) {
            return std::fabs(v.x) < 0.0001f && std::fabs(v.y) < 0.0001f && std::fabs(v.z) < 0.0001f;
        };
        if (tiny(p43) || tiny(p21))
            continue;
        Vec3 const p13 = origin - ray.origin;
        float const d1343 = Dot(p13, p43);
        float const d4321 = Dot(p43, p21);
        float const d1321 = Dot(p13, p21);
        float const d4343 = Dot(p43, p43);
        float const d2121 = Dot(p21, p21);
        // Approaches zero as the ray and the axis become parallel, where no single closest point
        // exists; such an axis adds nothing.
        float const denominator = d2121 * d4343 - d4321 * d4321;
        if (std::fabs(denominator) < 0.0001f)
            continue;
        // The factor is the position along the axis line closest to the ray. For an origin at
        // zero, axis (1,0,0) and a ray from (3,0,-5) along (0,0,1), it is (5 * 0 - (-3) * 1) / 1 =
        // 3. Contributions of several selected axes add up.
        displacement = displacement + p21 * ((d1343 * d4321 - d1321 * d4343) / denominator);
    }
    // The displacement is snapped, not the final position, so a frame that starts off the grid
    // keeps its offset from it.
    m_coords.origin = origin + SnapToGrid(displacement);
}

void TransformGizmo::TurnDrag(Camera const& camera, Viewport const& viewport, Vec2 const& mouse)
{
    // The axis and origin below must be those of the drag's start, not those left by the previous
    // mouse move.
    m_coords = m_dragStartCoords;
    int const axis = m_xSelected ? 0 : (m_ySelected ? 1 : 2);
    Vec3 const& n = AxisRow(m_coords, axis);
    Vec3 const& origin = m_coords.origin;
    Vec3 const normal = Dot(n, origin - camera.GetCoords().origin) > 0.0f ? n * -1.0f : n;
    Ray const ray = camera.GetRayThroughImagePoint(mouse, viewport);
    float const facing = Dot(ray.direction, normal);
    // If the ray runs parallel to the circle's plane, or the plane lies behind it, m_angle keeps
    // its last value and the frame holds still.
    if (facing != 0.0f) {
        float const t = Dot(origin - ray.origin, normal) / facing;
        if (t >= 0.0f) {
            Vec3 const hit = ray.GetPoint(t);
            // Uses n rather than the flipped normal, so the sign of the angle doesn't depend on
            // which side the camera views from. Render builds its tangent the same way.
            Vec3 const tangent = Normalize(Cross(n, m_grabPoint - origin));
            // World travel along the tangent, times m_turnRate, is taken as degrees: 90 units at a
            // rate of 1 give about 1.571 radians. As this is straight travel and not a position on
            // the circle, the angle can pass a full turn.
            float const angle = Dot(hit - m_grabPoint, tangent) * kDegreesToRadians * m_turnRate;
            if (std::isfinite(angle))
                m_angle = angle;
        }
    }
    Vec3 const local = axis == 0 ? Vec3(1, 0, 0) : (axis == 1 ? Vec3(0, 1, 0) : Vec3(0, 0, 1));
    m_coords = m_dragStartCoords * Coords::Rotation(local, m_angle);
}

float TransformGizmo::GetDistanceToCircle(Vec2 const& mousePixels, Vec3 const& center, Vec3 const& u, Vec3 const& v,
                                          Camera const& camera, Viewport const& viewport, Vec3& nearest) const
{
    Vec3 const eye = camera.GetCoords().origin;
    // Stays infinite, with nearest untouched, when no segment faces the eye.
    float best = std::numeric_limits<float>::infinity();
    for (int i = 0; i < kCircleSegments; ++i) {
        Vec3 const radial = CirclePoint(u, v, static_cast<float>(i) * kCircleStep);
        Vec3 const start = center + radial * m_size;
        if (!FacesEye(radial, start, eye))
            continue;
        Vec3 const end = center + CirclePoint(u, v, static_cast<float>(i + 1) * kCircleStep) * m_size;
        SegmentDistance const found =
            DistanceToSegment(mousePixels, camera.Project(start, viewport), camera.Project(end, viewport));
        if (found.distance < best) {
            best = found.distance;
            // The fraction found on screen is applied to the world segment, giving a grab point on
            // the chord between two circle points.
            nearest = Lerp(start, end, found.fraction);
        }
    }
    return best;
}

void TransformGizmo::Render(GraphicsCanvas& canvas, Camera const& camera, Viewport const& viewport) const
{
    GraphicsPrimitiveDrawer drawer(canvas);
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    drawer.SetShader(graphics != nullptr ? graphics->GetOverlayShader() : nullptr);
    drawer.SetCamera(nullptr, camera, viewport);
    bool const selected[3] = {m_xSelected, m_ySelected, m_zSelected};
    auto const colorOf = [&](int axis) { return selected[axis] ? kYellow : kAxisColors[axis]; };
    Vec3 const& origin = m_coords.origin;
    Coords const& view = camera.GetCoords();

    if (m_mode == MODE_MOVE) {
        drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
        for (int axis = 0; axis < 3; ++axis) {
            drawer.SetColor(colorOf(axis));
            RenderArrow(drawer, origin, origin + AxisRow(m_coords, axis) * m_size, view.Z);
        }
        return;
    }
    if (m_mode != MODE_TURN)
        return;

    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
    drawer.SetColor(kGrey);
    for (int axis = 0; axis < 3; ++axis) {
        drawer.SetVertex(origin);
        drawer.SetVertex(origin + AxisRow(m_coords, axis) * (m_size * 0.5f));
    }
    // Spanned by the camera's own X and Y, this grey circle faces the viewer and is drawn whole.
    RenderCircle(drawer, origin, view.X, view.Y);
    // The pairs must match those in UpdateAxisSelection, or the highlighted circle would not be
    // the one picked.
    Vec3 const* const spans[3][2] = {
        {&m_coords.Y, &m_coords.Z}, {&m_coords.X, &m_coords.Z}, {&m_coords.X, &m_coords.Y}};
    for (int axis = 0; axis < 3; ++axis) {
        drawer.SetColor(colorOf(axis));
        RenderCircle(drawer, origin, *spans[axis][0], *spans[axis][1], view.origin);
    }
    if (!m_dragging)
        return;

    int const axis = m_xSelected ? 0 : (m_ySelected ? 1 : 2);
    Vec3 const grab = m_grabPoint - origin;
    // g points to the grabbed spot and p along the direction of a positive turn, so the fan starts
    // at the grab point and opens the way the frame turns.
    Vec3 const g = Normalize(grab);
    Vec3 const p = Normalize(Cross(AxisRow(m_coords, axis), grab));
    // Limits the fan to one turn either way; the arrows below test the unwrapped m_angle, because
    // wrapping can change its sign.
    float const angle = WrapToRange(m_angle, -kTwoPi, kTwoPi);
    Color fan = kAxisColors[axis];
    fan.a = 0.25f;
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_TRIANGLES);
    drawer.SetColor(fan);
    for (int i = 0; i < kCircleSegments; ++i) {
        float const a = static_cast<float>(i) * angle / 31.0f;
        float const b = static_cast<float>(i + 1) * angle / 31.0f;
        drawer.SetVertex(origin + (g * std::cos(a) + p * std::sin(a)) * m_size);
        drawer.SetVertex(origin + (g * std::cos(b) + p * std::sin(b)) * m_size);
        drawer.SetVertex(origin);
    }
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
    bool const forward = m_angle >= 0.0f;
    drawer.SetColor(forward ? kYellow : kGrey);
    RenderArrow(drawer, m_grabPoint, m_grabPoint + p * (m_size * 0.5f), view.Z);
    drawer.SetColor(forward ? kGrey : kYellow);
    RenderArrow(drawer, m_grabPoint, m_grabPoint - p * (m_size * 0.5f), view.Z);
}

// Emits three vertex pairs, so the caller must have begun PRIMITIVE_LINES. The end-on test
// compares a dot product with nearly 1 and so expects view to be a unit vector; it drops the shaft
// along with the barbs.
void TransformGizmo::RenderArrow(GraphicsPrimitiveDrawer& drawer, Vec3 const& from, Vec3 const& to,
                                 Vec3 const& view) const
{
    Vec3 const back = from - to;
    float const length = Length(back);
    // An arrow seen end-on has no side to put its barbs on.
    if (std::fabs(Dot(back / length, view)) >= 0.9999f)
        return;
    Vec3 const b = back / length;
    Vec3 const side = Normalize(Cross(view, back));
    drawer.SetVertex(from);
    drawer.SetVertex(to);
    drawer.SetVertex(to);
    // For an arrow of length 10 the barb ends 1 back from the tip and 0.5 to the side.
    drawer.SetVertex(to + b * (0.1f * length) + side * (0.05f * length));
    drawer.SetVertex(to);
    drawer.SetVertex(to + b * (0.1f * length) - side * (0.05f * length));
}

void TransformGizmo::RenderCircle(GraphicsPrimitiveDrawer& drawer, Vec3 const& center, Vec3 const& u,
                                  Vec3 const& v) const
{
    for (int i = 0; i < kCircleSegments; ++i) {
        drawer.SetVertex(center + CirclePoint(u, v, static_cast<float>(i) * kCircleStep) * m_size);
        drawer.SetVertex(center + CirclePoint(u, v, static_cast<float>(i + 1) * kCircleStep) * m_size);
    }
}

// Skips the back half with the same segments and test as GetDistanceToCircle, so the part drawn is
// the part that can be picked. Change both together.
void TransformGizmo::RenderCircle(GraphicsPrimitiveDrawer& drawer, Vec3 const& center, Vec3 const& u, Vec3 const& v,
                                  Vec3 const& eye) const
{
    for (int i = 0; i < kCircleSegments; ++i) {
        Vec3 const radial = CirclePoint(u, v, static_cast<float>(i) * kCircleStep);
        Vec3 const start = center + radial * m_size;
        if (!FacesEye(radial, start, eye))
            continue;
        drawer.SetVertex(start);
        drawer.SetVertex(center + CirclePoint(u, v, static_cast<float>(i + 1) * kCircleStep) * m_size);
    }
}

} // namespace GAME
