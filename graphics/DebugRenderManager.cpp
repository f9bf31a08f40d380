/*
 * Turns requests for debug shapes and text into heap-allocated records, keeps them in one queue
 * and draws them in queue order when a view is flushed. A request copies its values into a record
 * and hands it to Queue, which owns it from then on. Flush prepares a primitive drawer with the
 * camera and viewport, lets each record draw itself, then deletes it. A record placed in the world
 * first calls Place, which picks the drawer's region and tells how far to shift its points.
 * Regions and shaders are held as plain pointers, so they must outlive the records that name them.
 */
#include "graphics/DebugRenderManager.h"

#include "core/ABBox.h"
#include "core/Log.h"
#include "core/RegionSpace.h"
#include "core/Sphere.h"
#include "engine/EngineAccess.h"
#include "graphics/Camera.h"
#include "graphics/FontStyle.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "graphics/RenderDevice.h"
#include "graphics/StyleManager.h"
#include "graphics/Viewport.h"

#include <cmath>
#include <utility>
#include <vector>

namespace GAME {

namespace {

// Sixteen steps of this size make exactly one full turn (16 * pi / 8 = 2 pi), so the circle and
// the cylinder close without a gap or an overlap.
constexpr float kEighthTurn = 0.3926991f;   // pi / 8
// Fifteen of these steps go from pole to pole, 12 degrees each.
constexpr float kPolarStep = 0.20943952f;   // pi / 15
// Fifteen of these steps make a full turn, 24 degrees each; with kSteps at 16, the last segment
// covers the first one again.
constexpr float kAzimuthStep = 0.41887903f; // 2 pi / 15
// Shared by every round shape here, so a change must be matched in the three angles above or the
// rings stop closing.
constexpr int kSteps = 16;

// The position-only layout of the manager's declaration.
constexpr RenderVertexElement kPositionElements[] = {{0, RVU_POSITION, RVT_FLOAT3}};

// Adds one segment to the batch. The caller must have begun PRIMITIVE_LINES, where each pair of
// vertices is a separate line.
void Line(GraphicsPrimitiveDrawer& drawer, Vec3 const& a, Vec3 const& b)
{
    drawer.SetVertex(a);
    drawer.SetVertex(b);
}

// A text at screen pixels through the canvas, in the utility font style.
void DrawScreenText(GraphicsPrimitiveDrawer& drawer, std::string const& text, Color const& color, float x, float y)
{
    // Text goes through the canvas and not through the drawer's batch, so the shapes batched so
    // far are sent first to keep the queue's drawing order.
    drawer.Flush();
    std::string const* styleName = CurrentUtilityFontStyle();
    if (styleName == nullptr)
        return;
    // Font, size and flags come from this style. Without a style name, a style or a font in it,
    // the text is silently left out.
    FontStyle* style = StyleManager::GetStyle(*styleName);
    if (!style || !style->font)
        return;
    // The casts cut the position down to whole pixels: 300.7 becomes 300.
    drawer.GetCanvas().RenderText2dBox(
        static_cast<float>(static_cast<int>(x)), static_cast<float>(static_cast<int>(y)), Color(0.0f, 0.0f, 0.0f, 0.0f),
        text, style->font, static_cast<unsigned>(style->size), false, &color, style->flags, FONT_LAYOUT_LINE_BOX);
}

} // namespace

// Must run before the record's vertices are set, because it also switches the drawer's region. A
// record with its own region gets a zero shift, since its points are already in the space the
// drawer was told about. For a world position the shift is the local region's offset: with an
// offset of 1000 along x, a point at x = 1030 becomes 30 in that region.
Vec3 DebugRenderPrimitive::Place(GraphicsPrimitiveDrawer& drawer, Region* localRegion) const
{
    if (region) {
        drawer.SetRegion(region);
        return Vec3();
    }
    // Set even when null, so that the region of the record drawn before does not carry over to
    // this one.
    drawer.SetRegion(localRegion);
    // The local region's offset, formed in integers and converted once.
    return localRegion ? GetOffsetDifference(localRegion, nullptr) : Vec3();
}

// Screen text passes no region to the base, which is why ForgetRegions leaves it in the queue.
DebugRenderScreenText::DebugRenderScreenText(GraphicsFont2 const* font, int size, std::string text, Color const& color,
                                             Vec2 const& position)
    : DebugRenderPrimitive(nullptr), font(font), size(size), text(std::move(text)), color(color), position(position)
{}

void DebugRenderScreenText::Render(GraphicsPrimitiveDrawer& drawer, Region*)
{
    // The font stored with the record only decides whether the text is drawn; DrawScreenText takes
    // the font and size it draws with from the utility style.
    if (font)
        DrawScreenText(drawer, text, color, position.x, position.y);
}

DebugRenderText::DebugRenderText(GraphicsFont2 const* font, int size, std::string text, Color const& color,
                                 Region* region, Vec3 const& position)
    : DebugRenderPrimitive(region), font(font), size(size), text(std::move(text)), color(color), position(position)
{}

// Projects the position to pixels by hand, because the canvas draws text in screen coordinates,
// then draws it like screen text.
void DebugRenderText::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    if (!font)
        return;
    // The point in the camera region's space, as the shapes' vertices are.
    Vec3 const shift = Place(drawer, localRegion);
    // The drawer's region offset depends on the region that Place has just set, so it may be read
    // only after that call.
    Vec3 const p = position - shift + drawer.GetRegionOffset();
    Camera const& camera = drawer.GetCamera();
    Coords const& view = camera.GetCoords();
    Vec3 const d = p - view.origin;
    // Projecting on the view axes gives camera coordinates: x to the left, y up, z the depth in
    // front of the eye.
    Vec3 const c(Dot(d, view.X), Dot(d, view.Y), Dot(d, view.Z));
    Viewport const viewport = drawer.GetViewport();
    float const width = static_cast<float>(viewport.width);
    float const height = static_cast<float>(viewport.height);
    float sx = 0.0f;
    float sy = 0.0f;
    // Both branches bring the point to a range where -1 and 1 are the image's edges. Any other
    // camera type keeps 0 and 0, which puts the text at the centre.
    if (camera.GetType() == CAMERA_PERSPECTIVE) {
        // A point at or behind the eye has no place on the screen.
        if (!(c.z > 0.0f) || height <= 0.0f)
            return;
        // With a 90 degree angle t is 1. In an 800 by 400 viewport, a point at (2, 1, 4) gives sx
        // = 2 / (2 * 1 * 4) = 0.25 and sy = 1 / 4 = 0.25.
        float const t = std::tan(camera.GetFOV() * 0.5f);
        sx = c.x / ((width / height) * t * c.z);
        sy = c.y / (t * c.z);
    } else if (camera.GetType() == CAMERA_ORTHOGRAPHIC) {
        // Half the view's width from the axis gives 1, the image's edge; depth plays no part.
        sx = c.x * 2.0f / camera.GetWidth();
        sy = c.y * 2.0f / camera.GetHeight();
    }
    // Both terms are subtracted because camera x grows to the left and y upwards, while pixels
    // grow right and down. The values 0.25 and 0.25 in an 800 by 400 viewport land at pixel (300,
    // 150), left of and above the centre.
    DrawScreenText(drawer, text, color, (0.5f - sx * 0.5f) * width, (0.5f - sy * 0.5f) * height);
}

void DebugRenderBox::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    OBBox placed = box;
    // Regions differ by a translation only, so moving the centre is enough; the box's axes and
    // extents stay as they are.
    placed.center = box.center - Place(drawer, localRegion);
    drawer.SetColor(color);
    DrawWireframeBox(drawer, placed);
}

void DebugRenderPlane::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    Vec3 const c = center - Place(drawer, localRegion);
    Vec3 const a = axisA * halfSize;
    Vec3 const b = axisB * halfSize;
    // The corners go round the square, so joining each to the next, and the last to the first,
    // draws the outline and no diagonal. With unit axes a halfSize of 2 gives a square with sides
    // of 4.
    Vec3 const corners[4] = {c - a - b, c + a - b, c + a + b, c - a + b};
    drawer.SetColor(color);
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
    for (int i = 0; i < 4; ++i)
        Line(drawer, corners[i], corners[(i + 1) % 4]);
}

void DebugRenderSphere::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    Vec3 const c = center - Place(drawer, localRegion);
    // phi is measured from the +Y pole and theta turns about the Y axis. With radius 2 and phi at
    // 60 degrees, the points lie 1 above the centre and about 1.73 from the axis.
    auto point = [&](float phi, float theta) {
        return c + Vec3(std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)) * radius;
    };
    drawer.SetColor(color);
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
    // The steps of a fifteenth run one segment past the full (and the half)
    // turn, as the shape always has.
    for (int i = 0; i < kSteps; ++i) {
        float const phi = static_cast<float>(i) * kPolarStep;
        for (int s = 0; s < kSteps; ++s)
            Line(drawer, point(phi, static_cast<float>(s) * kAzimuthStep),
                 point(phi, static_cast<float>(s + 1) * kAzimuthStep));
    }
    // Arcs from pole to pole at constant theta. Together the two loops emit 512 segments for one
    // sphere.
    for (int i = 0; i < kSteps; ++i) {
        float const theta = static_cast<float>(i) * kAzimuthStep;
        for (int s = 0; s < kSteps; ++s)
            Line(drawer, point(static_cast<float>(s) * kPolarStep, theta),
                 point(static_cast<float>(s + 1) * kPolarStep, theta));
    }
}

void DebugRenderCircle::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    Vec3 const c = center - Place(drawer, localRegion);
    // The ring lies flat in XZ at the centre's height.
    auto point = [&](float theta) { return c + Vec3(std::cos(theta) * radius, 0.0f, std::sin(theta) * radius); };
    drawer.SetColor(color);
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
    for (int s = 0; s < kSteps; ++s)
        Line(drawer, point(static_cast<float>(s) * kEighthTurn), point(static_cast<float>(s + 1) * kEighthTurn));
}

void DebugRenderCylinder::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    Vec3 const c = base - Place(drawer, localRegion);
    Vec3 const up(0.0f, height, 0.0f);
    auto point = [&](float theta) { return c + Vec3(std::cos(theta) * radius, 0.0f, std::sin(theta) * radius); };
    drawer.SetColor(color);
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
    // Each step adds a piece of the bottom ring, the same piece of the top ring and one upright
    // edge, 48 segments in all.
    for (int s = 0; s < kSteps; ++s) {
        Vec3 const p = point(static_cast<float>(s) * kEighthTurn);
        Vec3 const q = point(static_cast<float>(s + 1) * kEighthTurn);
        Line(drawer, p, q);
        Line(drawer, p + up, q + up);
        Line(drawer, p, p + up);
    }
}

void DebugRenderFrustum::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    Vec3 const shift = Place(drawer, localRegion);
    // World planes move with their points: n.(q + shift) + d = 0.
    Frustum placed = frustum;
    // Only d changes, since a translation leaves normals alone. A plane x = 1030 (normal (1, 0,
    // 0), d = -1030) with a shift of 1000 gets d = -30, which is x = 30 in the local region.
    for (uint32_t i = 0; i < placed.GetPlaneCount(); ++i)
        placed.planes[i].d += Dot(placed.planes[i].normal, shift);
    drawer.GetCanvas().SetClearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
    drawer.SetColor(color);
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
    for (uint32_t i = 0; i < placed.GetPlaneCount(); ++i) {
        // Each face is drawn as a closed polygon, so an edge shared by two faces is drawn once for
        // each. A face without points adds nothing.
        std::vector<Vec3> const face = GetFrustumFace(placed, i);
        for (size_t v = 0; v < face.size(); ++v)
            Line(drawer, face[v], face[(v + 1) % face.size()]);
    }
}

void DebugRenderLine::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    Vec3 const shift = Place(drawer, localRegion);
    drawer.SetShader(shader);
    drawer.SetColor(color);
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
    Line(drawer, a - shift, b - shift);
}

void DebugRenderLineList::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    Vec3 const shift = Place(drawer, localRegion);
    drawer.SetShader(shader);
    drawer.SetColor(color);
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
    // Points are taken in pairs (0-1, 2-3), not as a connected strip. To draw a path through three
    // points, the middle one must be listed twice.
    for (Vec3 const& point : points)
        drawer.SetVertex(point - shift);
}

// Draws a flat strip of two triangles around the line. For a line from (0, 0, 0) to (10, 0, 0)
// with thickness 1, side is (0, 0, 1) and extend is (1, 0, 0), so the strip runs from x = -1 to 11
// and from z = -1 to 1: thickness is a half width, and is also added at both ends.
void DebugRenderThickLine::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // values; the length test below does the same.
    if (!(thickness > 0.0f))
        return;
    Vec3 const shift = Place(drawer, localRegion);
    Vec3 const d = b - a;
    float const length = Length(d);
    if (!(length > 0.0f))
        return;
    // The cross product with the vertical keeps the strip's width horizontal. Its length falls
    // with the slope, so a steeper line gets a narrower strip.
    Vec3 const side = Cross(d * (1.0f / length), Vec3(0.0f, 1.0f, 0.0f)) * thickness;
    Vec3 const horizontal(d.x, 0.0f, d.z);
    float const horizontalLength = Length(horizontal);
    // A vertical line has no horizontal part to extend along.
    Vec3 const extend = horizontalLength > 0.0f ? horizontal * (thickness / horizontalLength) : Vec3();
    Vec3 const a0 = a - shift - extend + side;
    Vec3 const a1 = a - shift - extend - side;
    Vec3 const b0 = b - shift + extend + side;
    Vec3 const b1 = b - shift + extend - side;
    drawer.SetShader(shader);
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_TRIANGLES);
    // A color applies to the vertices set after it, hence the switching: both a corners get colorA
    // and both b corners colorB, which blends along the line. The triangles share the edge a1-b0
    // and wind the same way.
    drawer.SetColor(colorA);
    drawer.SetVertex(a0);
    drawer.SetVertex(a1);
    drawer.SetColor(colorB);
    drawer.SetVertex(b0);
    drawer.SetVertex(b0);
    drawer.SetColor(colorA);
    drawer.SetVertex(a1);
    drawer.SetColor(colorB);
    drawer.SetVertex(b1);
}

void DebugRenderTriangle::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    Vec3 const shift = Place(drawer, localRegion);
    drawer.SetShader(shader);
    drawer.SetColor(color);
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_TRIANGLES);
    drawer.SetVertex(a - shift);
    drawer.SetVertex(b - shift);
    drawer.SetVertex(c - shift);
}

void DebugRenderArrow::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    float const length = Length(to - from);
    // An arrow without a length has no direction to draw.
    if (!(length > 0.0f))
        return;
    // Points from the tip back to the start, the direction in which the head's two strokes run.
    Vec3 const u = (from - to) * (1.0f / length);
    Vec3 const& view = drawer.GetCamera().GetCoords().Z;
    // Seen almost end on, within about 0.8 degrees of the view axis, the cross product below is
    // too close to zero to give a sideways direction. The whole arrow is then left out, shaft
    // included.
    if (std::fabs(Dot(view, u)) > 0.9999f)
        return;
    Vec3 const shift = Place(drawer, localRegion);
    // Perpendicular to the view axis, so the head opens flat towards the camera. An arrow 10 long
    // gets strokes that end 2 behind the tip and 1 to either side.
    Vec3 const side = Normalize(Cross(view, u)) * (0.1f * length);
    Vec3 const back = u * (0.2f * length);
    Vec3 const tip = to - shift;
    drawer.SetColor(color);
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
    Line(drawer, from - shift, tip);
    Line(drawer, tip, tip + side + back);
    Line(drawer, tip, tip - side + back);
}

void DebugRenderCone::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    float const axisLength = Length(b);
    // Without a direction there is no cone to orient.
    if (!(axisLength > 0.0f))
        return;
    Vec3 const n = b * (1.0f / axisLength);
    // p1 and p2 span the plane across the axis; both kinds of cone build their circle from them.
    Vec3 const p1 = n.GetPerpendicular();
    Vec3 const p2 = Cross(n, p1);
    Vec3 const origin = a - Place(drawer, localRegion);
    drawer.SetColor(color);
    // An exact test, since the wire request passes a literal 0. A solid request with length 0 also
    // ends up here, and its angle of 0 collapses the cone onto its axis.
    if (length == 0.0f) {
        // The rim's radius follows from the half angle at the apex: 45 degrees and an axis 3 long
        // give a rim of 3.
        float const rim = std::tan(angle) * axisLength;
        auto point = [&](float theta) { return origin + b + (p1 * std::cos(theta) + p2 * std::sin(theta)) * rim; };
        drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
        for (int s = 0; s < kSteps; ++s) {
            float const theta = static_cast<float>(s) * kAzimuthStep;
            Line(drawer, point(theta), point(theta + kAzimuthStep));
            Line(drawer, origin, point(theta));
        }
        return;
    }
    // The length counts in multiples of b, which is not normalized here, so the tip is `length`
    // away only for a unit direction.
    Vec3 const tip = origin + b * length;
    auto point = [&](float theta) { return origin + (p1 * std::cos(theta) + p2 * std::sin(theta)) * radius; };
    drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_TRIANGLES);
    for (int s = 0; s < kSteps; ++s) {
        float const theta = static_cast<float>(s) * kAzimuthStep;
        Vec3 const p = point(theta);
        Vec3 const q = point(theta + kAzimuthStep);
        // One triangle of the side, then one of the base disc, for each step.
        drawer.SetVertex(tip);
        drawer.SetVertex(p);
        drawer.SetVertex(q);
        drawer.SetVertex(origin);
        drawer.SetVertex(p);
        drawer.SetVertex(q);
    }
}

// When no device exists yet the declaration stays null, and Flush then draws without setting one;
// CreateVertexDeclaration can be called again later.
DebugRenderManager::DebugRenderManager()
{
    CreateVertexDeclaration();
}

DebugRenderManager::~DebugRenderManager()
{
    // Records still waiting belong to the queue and are deleted without being drawn.
    for (DebugRenderPrimitive* primitive : m_queue)
        delete primitive;
    m_queue.clear();
    DestroyVertexDeclaration();
}

void DebugRenderManager::ForgetRegions()
{
    // Deleting inside the predicate works because it is applied exactly once to each element. The
    // records that stay keep their order.
    std::erase_if(m_queue, [](DebugRenderPrimitive* primitive) {
        if (primitive->region == nullptr)
            return false;
        delete primitive;
        return true;
    });
    // The next flush would otherwise hand a region that is gone to every world-position record.
    m_localRegion = nullptr;
}

void DebugRenderManager::CreateVertexDeclaration()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    RenderDevice* device = graphics ? graphics->GetRenderDevice() : nullptr;
    // Returns before the old declaration is touched, so a call without a device keeps what is
    // there.
    if (!device)
        return;
    // A second call replaces the declaration instead of losing it.
    DestroyVertexDeclaration();
    m_declaration = device->CreateVertexDeclaration(kPositionElements, 1);
    // Declaration and device are set and cleared together; a failed creation leaves both null.
    m_declarationDevice = m_declaration ? device : nullptr;
}

void DebugRenderManager::DestroyVertexDeclaration()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    RenderDevice* device = graphics ? graphics->GetRenderDevice() : nullptr;
    // Only the device that made it can take it back; once that device is
    // gone, so is the declaration.
    if (m_declaration && device && device == m_declarationDevice)
        device->DestroyVertexDeclaration(m_declaration);
    // Cleared whether or not the device took it back, so a repeated call does nothing.
    m_declaration = nullptr;
    m_declarationDevice = nullptr;
}

// Takes ownership on every path: the record is stored or deleted before the call returns, so the
// caller must not use the pointer afterwards.
void DebugRenderManager::Queue(DebugRenderPrimitive* primitive)
{
    if (!primitive)
        return;
    if (!m_enabled) {
        delete primitive;
        return;
    }
    if (m_queue.size() >= kMaxQueuedPrimitives) {
        delete primitive;
        ++m_dropped;
        uint32_t const frame = CurrentFrameCount();
        // The flag lets the first drop be logged even in frame 0, the value m_dropLoggedFrame
        // starts with. Later drops in the same frame are only counted.
        if (!m_dropLogged || frame != m_dropLoggedFrame) {
            Log(LOG_WARNING, "DebugRenderManager: queue full (%zu shapes, never flushed?); dropping requests",
                m_queue.size());
            m_dropLogged = true;
            m_dropLoggedFrame = frame;
        }
        return;
    }
    m_queue.push_back(primitive);
}

// The enabled test comes before the allocation, here and in the other requests, so disabled debug
// drawing creates no records; Queue tests again for records made elsewhere. Font and size are
// captured now, so a later SetFont does not affect text already queued. A null text becomes an
// empty one.
void DebugRenderManager::RenderText(char const* text, Vec2 const& position, Color const& color)
{
    if (m_enabled)
        Queue(new DebugRenderScreenText(m_font, m_textSize, text ? text : "", color, position));
}

void DebugRenderManager::RenderText(char const* text, Region* region, Vec3 const& position, Color const& color)
{
    if (m_enabled)
        Queue(new DebugRenderText(m_font, m_textSize, text ? text : "", color, region, position));
}

void DebugRenderManager::RenderBox(Region* region, OBBox const& box, Color const& color)
{
    if (m_enabled)
        Queue(new DebugRenderBox(region, box, color));
}

void DebugRenderManager::RenderBox(Region* region, ABBox const& box, Color const& color)
{
    if (m_enabled)
        Queue(new DebugRenderBox(region, OBBox(box), color));
}

void DebugRenderManager::RenderBox(Region* region, Vec3 const& min, Vec3 const& max, Color const& color)
{
    // Turns the corners into centre and half extents: (0, 0, 0) and (4, 2, 6) give centre (2, 1,
    // 3) and half extents (2, 1, 3).
    if (m_enabled)
        Queue(new DebugRenderBox(region, OBBox(ABBox((min + max) * 0.5f, (max - min) * 0.5f)), color));
}

void DebugRenderManager::RenderPlane(Region* region, Vec3 const& center, Vec3 const& axisA, Vec3 const& axisB,
                                     float halfSize, Color const& color)
{
    if (m_enabled)
        Queue(new DebugRenderPlane(region, center, axisA, axisB, halfSize, color));
}

void DebugRenderManager::RenderSphere(Region* region, Sphere const& sphere, Color const& color)
{
    if (m_enabled)
        Queue(new DebugRenderSphere(region, sphere.center, sphere.radius, color));
}

void DebugRenderManager::RenderCircleXZ(Region* region, Vec3 const& center, float radius, Color const& color)
{
    if (m_enabled)
        Queue(new DebugRenderCircle(region, center, Vec3(0.0f, 1.0f, 0.0f), radius, color));
}

void DebugRenderManager::RenderCircle(Region* region, Vec3 const& center, Vec3 const& normal, float radius,
                                      Color const& color)
{
    if (m_enabled)
        Queue(new DebugRenderCircle(region, center, normal, radius, color));
}

void DebugRenderManager::RenderCylinder(Region* region, Vec3 const& base, Vec3 const& vector, float radius,
                                        float height, Color const& color)
{
    if (m_enabled)
        Queue(new DebugRenderCylinder(region, base, vector, radius, height, color));
}

void DebugRenderManager::RenderFrustum(Region* region, Frustum const& frustum, Color const& color)
{
    if (m_enabled)
        Queue(new DebugRenderFrustum(region, frustum, color));
}

// Only the shader's pointer is stored, and it is used at the flush, so the shader must still exist
// then. This holds for every request that takes one.
void DebugRenderManager::RenderLine(Region* region, Vec3 const& a, Vec3 const& b, Color const& color,
                                    GraphicsShader2 const* shader)
{
    if (m_enabled)
        Queue(new DebugRenderLine(shader, region, a, b, color));
}

void DebugRenderManager::RenderLines(Region* region, mem::vector<Vec3> const& points, Color const& color,
                                     GraphicsShader2 const* shader)
{
    // The points are copied into the record, so the caller may change or free its list right after
    // the call.
    if (m_enabled)
        Queue(new DebugRenderLineList(shader, region, points, color));
}

void DebugRenderManager::RenderThickLine(Region* region, Vec3 const& a, Vec3 const& b, float thickness,
                                         Color const& color, GraphicsShader2 const* shader)
{
    if (m_enabled)
        Queue(new DebugRenderThickLine(shader, region, a, b, color, color, thickness));
}

void DebugRenderManager::RenderThickLine(Region* region, Vec3 const& a, Vec3 const& b, float thickness,
                                         Color const& colorA, Color const& colorB, GraphicsShader2 const* shader)
{
    if (m_enabled)
        Queue(new DebugRenderThickLine(shader, region, a, b, colorA, colorB, thickness));
}

void DebugRenderManager::RenderTri(Region* region, Vec3 const& a, Vec3 const& b, Vec3 const& c, Color const& color,
                                   GraphicsShader2 const* shader)
{
    if (m_enabled)
        Queue(new DebugRenderTriangle(shader, region, a, b, c, color));
}

void DebugRenderManager::RenderArrow(Region* region, Vec3 const& from, Vec3 const& to, Color const& color)
{
    if (m_enabled)
        Queue(new DebugRenderArrow(region, from, to, color));
}

void DebugRenderManager::RenderCone(Region* region, Vec3 const& apex, Vec3 const& axis, float halfAngle,
                                    Color const& color)
{
    // The final zeros are length and radius; the zero length selects the wire form when the record
    // is drawn.
    if (m_enabled)
        Queue(new DebugRenderCone(region, apex, axis, halfAngle, color, 0.0f, 0.0f));
}

void DebugRenderManager::RenderCone(Region* region, Vec3 const& base, Vec3 const& direction, float length, float radius,
                                    Color const& color)
{
    if (m_enabled)
        Queue(new DebugRenderCone(region, base, direction, 0.0f, color, length, radius));
}

// Sets up the view, draws and deletes every record queued so far, then sends the last batch.
void DebugRenderManager::Flush(GraphicsCanvas& canvas, Region* cameraRegion, Camera const& camera,
                               Viewport const& viewport)
{
    if (m_queue.empty())
        return;
    RenderDevice* device = canvas.GetRenderDevice();
    device->SetViewport(viewport);
    {
        GraphicsPrimitiveDrawer drawer(canvas);
        // Has to come before any record is drawn: text and arrows read the camera back from the
        // drawer, and text its viewport and region offset too.
        drawer.SetCamera(cameraRegion, camera, viewport);
        GraphicsEngine* graphics = CurrentGraphicsEngine();
        drawer.SetShader(graphics ? graphics->GetBasicShader() : canvas.GetBasicShader(),
                         GraphicsPrimitiveDrawer::NormalStyle());
        // Turned off so that the triangle shapes come out filled, whatever was drawn before.
        device->EnableWireframe(false);
        // Taken out first: a record that queues while drawing lands in the
        // next flush instead of the list being walked.
        mem::vector<DebugRenderPrimitive*> records;
        records.swap(m_queue);
        for (DebugRenderPrimitive* primitive : records) {
            // Set again for each record, because drawing one, text through the canvas for example,
            // may leave another declaration on the device.
            if (m_declaration)
                device->SetVertexDeclaration(m_declaration);
            primitive->Render(drawer, m_localRegion);
            // Records go before the drawer's last Flush, so a Render must not leave the drawer
            // anything that points into the record itself.
            delete primitive;
        }
        // Sends what is still batched while this view's camera and viewport are in place.
        drawer.Flush();
    }
    // The queue has room again, so a new overflow is reported even within the same frame.
    m_dropLogged = false;
}

} // namespace GAME
