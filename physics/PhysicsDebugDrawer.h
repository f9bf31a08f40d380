#pragma once

#include "core/Color.h"
#include "core/Containers.h"
#include "core/Vec3.h"

#include <LinearMath/btIDebugDraw.h>

namespace GAME {

// Sends the physics world's debug lines to the engine's debug line
// renderer: single lines at once, the library's shapes (spheres, triangles,
// boxes) collected and sent as one batch each. Main thread, from the
// engine's DebugRender.
class PhysicsDebugDrawer : public btIDebugDraw
{
public:
    PhysicsDebugDrawer();
    ~PhysicsDebugDrawer() override = default;

    void drawLine(btVector3 const& from, btVector3 const& to, btVector3 const& color) override;
    void drawSphere(btScalar radius, btTransform const& transform, btVector3 const& color) override;
    void drawTriangle(btVector3 const& v0, btVector3 const& v1, btVector3 const& v2, btVector3 const& color,
                      btScalar alpha) override;
    void drawAabb(btVector3 const& from, btVector3 const& to, btVector3 const& color) override;
    void drawBox(btVector3 const& bbMin, btVector3 const& bbMax, btVector3 const& color) override;
    void drawBox(btVector3 const& bbMin, btVector3 const& bbMax, btTransform const& transform,
                 btVector3 const& color) override;
    void drawContactPoint(btVector3 const& point, btVector3 const& normal, btScalar distance, int lifeTime,
                          btVector3 const& color) override;
    void reportErrorWarning(char const* text) override;
    void draw3dText(btVector3 const& location, char const* text) override;
    void setDebugMode(int debugMode) override { m_debugMode = debugMode; }
    int getDebugMode() const override { return m_debugMode; }

protected:
    // Where the lines go: the debug drawing queue, in world coordinates,
    // with the graphics engine's basic shader; a test may listen instead.
    virtual void SendLine(Vec3 const& from, Vec3 const& to, Color const& color);
    virtual void SendLines(mem::vector<Vec3> const& vertices, Color const& color);

private:
    template <class Draw> void Batch(Draw const& draw);

    int m_debugMode = 0;
    bool m_batching = false;
    mem::vector<Vec3> m_lineVertices;
    Color m_batchColor;
};

} // namespace GAME
