/*
 * Turns the debug geometry Bullet draws into calls on the engine's debug line renderer. Each shape
 * override runs the library's own version inside Batch; that version comes back through the
 * virtual drawLine, which then stores end points instead of sending them, and Batch passes the
 * whole list on in one call. Outside a batch drawLine sends its line at once. The flag, vertex
 * list and colour of the batch are members, so two batches cannot overlap.
 */
#include "physics/PhysicsDebugDrawer.h"

#include "core/Log.h"
#include "physics/BulletMath.h"
#include "core/Singleton.h"
#include "engine/EngineAccess.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsEngine.h"

namespace GAME {

namespace {

Color ToColor(btVector3 const& color)
{
    return {color.x(), color.y(), color.z(), 1.0f};
}

} // namespace

PhysicsDebugDrawer::PhysicsDebugDrawer()
{
    m_lineVertices.reserve(1024);
}

void PhysicsDebugDrawer::drawLine(btVector3 const& from, btVector3 const& to, btVector3 const& color)
{
    // Two vertices are stored per line, so the list reads as pairs. One colour serves the whole
    // batch: the last line's replaces those before it.
    if (m_batching) {
        m_batchColor = ToColor(color);
        m_lineVertices.push_back(ToVec3(from));
        m_lineVertices.push_back(ToVec3(to));
        return;
    }
    SendLine(ToVec3(from), ToVec3(to), ToColor(color));
}

template <class Draw> void PhysicsDebugDrawer::Batch(Draw const& draw)
{
    m_batching = true;
    draw();
    if (!m_lineVertices.empty())
        SendLines(m_lineVertices, m_batchColor);
    m_batching = false;
    // Vertices left in would be drawn again with the next shape. Clearing keeps the vector's
    // capacity for it.
    m_lineVertices.clear();
}

void PhysicsDebugDrawer::drawSphere(btScalar radius, btTransform const& transform, btVector3 const& color)
{
    // The qualified call picks the library's version; an unqualified one would come back here
    // without end.
    Batch([&] { btIDebugDraw::drawSphere(radius, transform, color); });
}

void PhysicsDebugDrawer::drawTriangle(btVector3 const& v0, btVector3 const& v1, btVector3 const& v2,
                                      btVector3 const& color, btScalar alpha)
{
    Batch([&] { btIDebugDraw::drawTriangle(v0, v1, v2, color, alpha); });
}

void PhysicsDebugDrawer::drawAabb(btVector3 const& from, btVector3 const& to, btVector3 const& color)
{
    Batch([&] { btIDebugDraw::drawAabb(from, to, color); });
}

void PhysicsDebugDrawer::drawBox(btVector3 const& bbMin, btVector3 const& bbMax, btVector3 const& color)
{
    Batch([&] { btIDebugDraw::drawBox(bbMin, bbMax, color); });
}

void PhysicsDebugDrawer::drawBox(btVector3 const& bbMin, btVector3 const& bbMax, btTransform const& transform,
                                 btVector3 const& color)
{
    Batch([&] { btIDebugDraw::drawBox(bbMin, bbMax, transform, color); });
}

void PhysicsDebugDrawer::drawContactPoint(btVector3 const& point, btVector3 const& normal, btScalar, int,
                                          btVector3 const& color)
{
    drawLine(point, point + normal, color);
}

void PhysicsDebugDrawer::reportErrorWarning(char const* text)
{
    Log(LOG_WARNING, "Bullet:: %s", text);
}

void PhysicsDebugDrawer::draw3dText(btVector3 const&, char const*) {}

namespace {

GraphicsShader2 const* BasicShader()
{
    GraphicsEngine const* const graphics = CurrentGraphicsEngine();
    return graphics != nullptr ? graphics->GetBasicShader() : nullptr;
}

} // namespace

void PhysicsDebugDrawer::SendLine(Vec3 const& from, Vec3 const& to, Color const& color)
{
    Singleton<DebugRenderManager>::Get()->RenderLine(nullptr, from, to, color, BasicShader());
}

void PhysicsDebugDrawer::SendLines(mem::vector<Vec3> const& vertices, Color const& color)
{
    Singleton<DebugRenderManager>::Get()->RenderLines(nullptr, vertices, color, BasicShader());
}

} // namespace GAME
