#pragma once

#include "core/Color.h"
#include "core/Containers.h"
#include "core/Frustum.h"
#include "core/OBBox.h"
#include "core/Singleton.h"
#include "core/Vec2.h"
#include "core/Vec3.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

namespace GAME {

class Camera;
class GraphicsCanvas;
class GraphicsFont2;
class GraphicsPrimitiveDrawer;
class GraphicsShader2;
class Region;
class RenderDevice;
class RenderVertexDeclaration;
struct ABBox;
struct Sphere;
struct Viewport;

// One queued debug shape: drawn once by the next flush, then deleted. Points
// are in the space of the record's region; without one they are world
// positions, taken into the flush's local region (or used as passed in the
// camera region's space when there is none).
class DebugRenderPrimitive
{
public:
    explicit DebugRenderPrimitive(Region* region) : region(region) {}
    virtual void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) = 0;
    virtual ~DebugRenderPrimitive() = default;
    DebugRenderPrimitive(DebugRenderPrimitive const&) = delete;
    DebugRenderPrimitive& operator=(DebugRenderPrimitive const&) = delete;

    Region* region;

protected:
    // Sets the drawer's region for the record and returns what to subtract
    // from its points: the local region's offset for a world position.
    Vec3 Place(GraphicsPrimitiveDrawer& drawer, Region* localRegion) const;
};

class DebugRenderScreenText : public DebugRenderPrimitive
{
public:
    DebugRenderScreenText(GraphicsFont2 const* font, int size, std::string text, Color const& color,
                          Vec2 const& position);
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    GraphicsFont2 const* font;
    int size;
    std::string text;
    Color color;
    Vec2 position;
};

class DebugRenderText : public DebugRenderPrimitive
{
public:
    DebugRenderText(GraphicsFont2 const* font, int size, std::string text, Color const& color, Region* region,
                    Vec3 const& position);
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    GraphicsFont2 const* font;
    int size;
    std::string text;
    Color color;
    Vec3 position;
};

class DebugRenderBox : public DebugRenderPrimitive
{
public:
    DebugRenderBox(Region* region, OBBox const& box, Color const& color)
        : DebugRenderPrimitive(region), box(box), color(color)
    {}
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    OBBox box;
    Color color;
};

class DebugRenderPlane : public DebugRenderPrimitive
{
public:
    DebugRenderPlane(Region* region, Vec3 const& center, Vec3 const& axisA, Vec3 const& axisB, float halfSize,
                     Color const& color)
        : DebugRenderPrimitive(region), center(center), axisA(axisA), axisB(axisB), halfSize(halfSize), color(color)
    {}
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    Vec3 center;
    Vec3 axisA;
    Vec3 axisB;
    float halfSize;
    Color color;
};

class DebugRenderSphere : public DebugRenderPrimitive
{
public:
    DebugRenderSphere(Region* region, Vec3 const& center, float radius, Color const& color)
        : DebugRenderPrimitive(region), center(center), radius(radius), color(color)
    {}
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    Vec3 center;
    float radius;
    Color color;
};

// The normal is kept; every circle is drawn about the vertical axis.
class DebugRenderCircle : public DebugRenderPrimitive
{
public:
    DebugRenderCircle(Region* region, Vec3 const& center, Vec3 const& normal, float radius, Color const& color)
        : DebugRenderPrimitive(region), center(center), normal(normal), radius(radius), color(color)
    {}
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    Vec3 center;
    Vec3 normal;
    float radius;
    Color color;
};

// The vector is kept; every cylinder stands on the vertical axis.
class DebugRenderCylinder : public DebugRenderPrimitive
{
public:
    DebugRenderCylinder(Region* region, Vec3 const& base, Vec3 const& vector, float radius, float height,
                        Color const& color)
        : DebugRenderPrimitive(region), base(base), vector(vector), radius(radius), height(height), color(color)
    {}
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    Vec3 base;
    Vec3 vector;
    float radius;
    float height;
    Color color;
};

class DebugRenderFrustum : public DebugRenderPrimitive
{
public:
    DebugRenderFrustum(Region* region, Frustum const& frustum, Color const& color)
        : DebugRenderPrimitive(region), frustum(frustum), color(color)
    {}
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    Frustum frustum;
    Color color;
};

class DebugRenderLine : public DebugRenderPrimitive
{
public:
    DebugRenderLine(GraphicsShader2 const* shader, Region* region, Vec3 const& a, Vec3 const& b, Color const& color)
        : DebugRenderPrimitive(region), shader(shader), a(a), b(b), color(color)
    {}
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    GraphicsShader2 const* shader;
    Vec3 a;
    Vec3 b;
    Color color;
};

class DebugRenderLineList : public DebugRenderPrimitive
{
public:
    DebugRenderLineList(GraphicsShader2 const* shader, Region* region, mem::vector<Vec3> points, Color const& color)
        : DebugRenderPrimitive(region), shader(shader), points(std::move(points)), color(color)
    {}
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    GraphicsShader2 const* shader;
    mem::vector<Vec3> points;
    Color color;
};

class DebugRenderThickLine : public DebugRenderPrimitive
{
public:
    DebugRenderThickLine(GraphicsShader2 const* shader, Region* region, Vec3 const& a, Vec3 const& b,
                         Color const& colorA, Color const& colorB, float thickness)
        : DebugRenderPrimitive(region), shader(shader), a(a), b(b), colorA(colorA), colorB(colorB), thickness(thickness)
    {}
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    GraphicsShader2 const* shader;
    Vec3 a;
    Vec3 b;
    Color colorA;
    Color colorB;
    float thickness;
};

class DebugRenderTriangle : public DebugRenderPrimitive
{
public:
    DebugRenderTriangle(GraphicsShader2 const* shader, Region* region, Vec3 const& a, Vec3 const& b, Vec3 const& c,
                        Color const& color)
        : DebugRenderPrimitive(region), shader(shader), a(a), b(b), c(c), color(color)
    {}
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    GraphicsShader2 const* shader;
    Vec3 a;
    Vec3 b;
    Vec3 c;
    Color color;
};

class DebugRenderArrow : public DebugRenderPrimitive
{
public:
    DebugRenderArrow(Region* region, Vec3 const& from, Vec3 const& to, Color const& color)
        : DebugRenderPrimitive(region), from(from), to(to), color(color)
    {}
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    Vec3 from;
    Vec3 to;
    Color color;
};

// Length 0: a wire cone with apex a, axis b and half angle `angle`.
// Otherwise a solid cone on base a along direction b with `length` and
// `radius`.
class DebugRenderCone : public DebugRenderPrimitive
{
public:
    DebugRenderCone(Region* region, Vec3 const& a, Vec3 const& b, float angle, Color const& color, float length,
                    float radius)
        : DebugRenderPrimitive(region), a(a), b(b), angle(angle), color(color), length(length), radius(radius)
    {}
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    Vec3 a;
    Vec3 b;
    float angle;
    Color color;
    float length;
    float radius;
};

// The process-wide queue of debug shapes. Any code queues shapes in a
// region's coordinates (or world coordinates) at any point of the frame; the
// host's Flush for a view draws each once through a primitive drawer and
// deletes it. Main thread only: the queue has no lock (only the singleton's
// creation is guarded).
class DebugRenderManager
{
public:
    // A queue that is never flushed (a window-less process with debug views
    // on) stops growing here; further requests are dropped.
    static constexpr size_t kMaxQueuedPrimitives = 100000;
    static constexpr int kDefaultTextSize = 16;

    virtual ~DebugRenderManager();
    DebugRenderManager(DebugRenderManager const&) = delete;
    DebugRenderManager& operator=(DebugRenderManager const&) = delete;

    void RenderText(char const* text, Vec2 const& position, Color const& color);
    void RenderText(char const* text, Region* region, Vec3 const& position, Color const& color);
    void RenderBox(Region* region, OBBox const& box, Color const& color);
    void RenderBox(Region* region, ABBox const& box, Color const& color);
    void RenderBox(Region* region, Vec3 const& min, Vec3 const& max, Color const& color);
    void RenderPlane(Region* region, Vec3 const& center, Vec3 const& axisA, Vec3 const& axisB, float halfSize,
                     Color const& color);
    void RenderSphere(Region* region, Sphere const& sphere, Color const& color);
    void RenderCircleXZ(Region* region, Vec3 const& center, float radius, Color const& color);
    void RenderCircle(Region* region, Vec3 const& center, Vec3 const& normal, float radius, Color const& color);
    void RenderCylinder(Region* region, Vec3 const& base, Vec3 const& vector, float radius, float height,
                        Color const& color);
    void RenderFrustum(Region* region, Frustum const& frustum, Color const& color);
    void RenderLine(Region* region, Vec3 const& a, Vec3 const& b, Color const& color, GraphicsShader2 const* shader);
    void RenderLines(Region* region, mem::vector<Vec3> const& points, Color const& color,
                     GraphicsShader2 const* shader);
    void RenderThickLine(Region* region, Vec3 const& a, Vec3 const& b, float thickness, Color const& color,
                         GraphicsShader2 const* shader);
    void RenderThickLine(Region* region, Vec3 const& a, Vec3 const& b, float thickness, Color const& colorA,
                         Color const& colorB, GraphicsShader2 const* shader);
    void RenderTri(Region* region, Vec3 const& a, Vec3 const& b, Vec3 const& c, Color const& color,
                   GraphicsShader2 const* shader);
    void RenderArrow(Region* region, Vec3 const& from, Vec3 const& to, Color const& color);
    // Wire cone: apex, axis (its length is the cone's), half angle in radians.
    void RenderCone(Region* region, Vec3 const& apex, Vec3 const& axis, float halfAngle, Color const& color);
    // Solid cone on its base along the direction.
    void RenderCone(Region* region, Vec3 const& base, Vec3 const& direction, float length, float radius,
                    Color const& color);

    // Queues a record made elsewhere (taking it over) as the requests do:
    // deleted at once while disabled or when the queue is full.
    void Queue(DebugRenderPrimitive* primitive);

    void Enable() { m_enabled = true; }
    void Disable() { m_enabled = false; }
    bool IsEnabled() const { return m_enabled; }
    void SetFont(GraphicsFont2 const* font) { m_font = font; }
    GraphicsFont2 const* GetFont() const { return m_font; }
    int GetTextSize() const { return m_textSize; }
    void SetLocalRegion(Region* region) { m_localRegion = region; }
    Region* GetLocalRegion() const { return m_localRegion; }
    // Deletes the queued records placed in a region and forgets the local
    // region; called when the world's regions go, so that no record outlives
    // its region. Screen and world-position records stay queued.
    void ForgetRegions();
    void CreateVertexDeclaration();
    RenderVertexDeclaration* GetVertexDeclaration() const { return m_declaration; }

    // Draws every queued record once, in order, for the view, and empties the
    // queue; an empty queue touches nothing.
    void Flush(GraphicsCanvas& canvas, Region* cameraRegion, Camera const& camera, Viewport const& viewport);

    mem::vector<DebugRenderPrimitive*> const& GetQueue() const { return m_queue; }
    // Requests dropped because the queue was full.
    uint64_t GetDroppedCount() const { return m_dropped; }

private:
    friend class Singleton<DebugRenderManager>;
    DebugRenderManager();

    void DestroyVertexDeclaration();

    bool m_enabled = true;
    GraphicsFont2 const* m_font = nullptr;
    int m_textSize = kDefaultTextSize;
    RenderVertexDeclaration* m_declaration = nullptr;
    // The device the declaration came from: it goes back to that device only.
    RenderDevice* m_declarationDevice = nullptr;
    mem::vector<DebugRenderPrimitive*> m_queue;
    Region* m_localRegion = nullptr;
    uint64_t m_dropped = 0;
    // The frame of the latest "queue full" message, so that it is logged once
    // per frame.
    uint32_t m_dropLoggedFrame = 0;
    bool m_dropLogged = false;
};

} // namespace GAME
