/*
 * Drops four crates on a static plane and tallies how they landed. The SampleCrates constructor
 * adds the floor and the crates to the simulation, PhysicsSetup makes the body of each, and
 * PhysicsCollision counts its contacts. Finish reads those results and then empties the
 * simulation.
 */
#include "tools/sample-host/SamplePhysics.h"

#include "core/Name.h"
#include "core/Vec3.h"
#include "physics/IPhysics2.h"
#include "physics/PhysicsEngine2.h"
#include "physics/PhysicsSystem2.h"

using namespace GAME;

// A crate the host drops on its floor through the physics engine; the floor
// is a crate without mass (a static plane).
class SampleCrate final : public IPhysics2
{
public:
    SampleCrate(Vec3 const& position, bool floor) : m_position(position), m_floor(floor) {}

    bool PhysicsSetup(PhysicsSystem2* system) override
    {
        MeshBodyDescription body;
        body.group = 1;
        body.mask = 0xFFFF;
        body.coords.origin = m_position;
        if (m_floor) {
            body.shapeKind = PHYSICS_KIND_PLANE;
        } else {
            body.motionType = PHYSICS_MOTION_DYNAMIC;
            body.size = Vec3(0.5f, 0.5f, 0.5f);
            body.mass = 10.0f;
        }
        m_body = system->CreateRigidBody(Name::Create("crate"), body);
        return !m_floor;
    }
    void PhysicsCollision(PhysicsSystem2*, PhysicsCollision2 const&) override { ++collisions; }
    // Without a body, before PhysicsSetup has run, a crate is not at rest.
    bool AtRest() const { return m_body != nullptr && Length(m_body->GetLinearVelocity()) < 0.05f; }

    int collisions = 0;

private:
    Vec3 m_position;
    bool m_floor;
    PhysicsRigidBody2* m_body = nullptr;
};

SampleCrates::SampleCrates(PhysicsEngine2* physics) : m_physics(physics)
{
    if (m_physics == nullptr)
        return;
    m_floor = std::make_unique<SampleCrate>(Vec3(), true);
    // The simulation gets a raw pointer while m_floor and m_crates keep ownership, so Finish must
    // run before this object is destroyed.
    m_objects.push_back(m_physics->AddToSimulation(m_floor.get(), false));
    for (int i = 0; i < 4; ++i) {
        // Crates stand 2 apart and start 0.25 higher each: x is 0, 2, 4, 6 and y is 1, 1.25, 1.5,
        // 1.75.
        m_crates.push_back(std::make_unique<SampleCrate>(Vec3(2.0f * i, 1.0f + 0.25f * i, 0.0f), false));
        m_objects.push_back(m_physics->AddToSimulation(m_crates.back().get(), true));
    }
}

SampleCrates::~SampleCrates() = default;

void SampleCrates::Finish()
{
    // Read before the removal below, as AtRest asks the body for its velocity. The floor's own
    // collisions are left out.
    for (auto const& crate : m_crates) {
        m_collisions += crate->collisions;
        m_atRest += crate->AtRest() ? 1 : 0;
    }
    for (PhysicsObject2* object : m_objects)
        m_physics->RemoveFromSimulation(object);
    m_objects.clear();
}
