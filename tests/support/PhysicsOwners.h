#pragma once

#include "core/Vec3.h"
#include "physics/IPhysics2.h"
#include "physics/PhysicsSystem2.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace GAME::Test {

// A physics owner that records every callback it gets, for tests of the
// physics engine's hand-off. Its bodies are made by `setup` (none when
// unset); `accept` is what PhysicsSetup answers. The test and response
// answers are read on the physics thread and set before the step.
class RecordingPhysicsOwner final : public IPhysics2
{
public:
    explicit RecordingPhysicsOwner(std::string name = "owner", bool accept = true)
        : m_name(std::move(name)), m_accept(accept)
    {}

    bool PhysicsSetup(PhysicsSystem2* system) override;
    void PhysicsPost(PhysicsSystem2* system) override;
    void PhysicsSync(PhysicsSystem2* system) override;
    void PhysicsUpdate(PhysicsSystem2* system) override;
    bool PhysicsTest(PhysicsSystem2* system, PhysicsObject2* other) override;
    bool PhysicsResponse(PhysicsSystem2* system, PhysicsObject2* other) override;
    void PhysicsCollision(PhysicsSystem2* system, PhysicsCollision2 const& collision) override;
    PhysicsSurface PhysicsGetSurfaceType(int index) override;

    std::string const& Name() const { return m_name; }
    // Counts of each callback.
    int setups = 0;
    int posts = 0;
    int syncs = 0;
    int updates = 0;
    std::atomic<int> tests{0};
    std::atomic<int> responses{0};
    int surfaceQueries = 0;
    std::vector<PhysicsCollision2> collisions;

    std::function<void(PhysicsSystem2*)> setup;
    std::atomic<bool> testAnswer{true};
    std::atomic<bool> responseAnswer{true};
    PhysicsSurface surface = PHYSICS_SURFACE_NONE;

private:
    std::string m_name;
    bool m_accept;
};

// Descriptions of the common test bodies; every body is in group 1 and
// collides with every group.
MeshBodyDescription MakeBoxBody(Vec3 const& position, Vec3 const& halfExtents, float mass);
MeshBodyDescription MakeGroundPlane();

} // namespace GAME::Test
