#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace GAME {
class PhysicsEngine2;
class PhysicsObject2;
} // namespace GAME

class SampleCrate;

// A few crates the host drops on a floor through the engine's physics, which
// steps them with the frames and reports their landings. Main thread.
class SampleCrates
{
public:
    // Nothing is dropped without a physics engine.
    explicit SampleCrates(GAME::PhysicsEngine2* physics);
    ~SampleCrates();
    SampleCrates(SampleCrates const&) = delete;
    SampleCrates& operator=(SampleCrates const&) = delete;

    // Counts the landings and the crates at rest, then takes everything out
    // of the simulation.
    void Finish();
    int GetCollisions() const { return m_collisions; }
    int GetAtRest() const { return m_atRest; }
    size_t GetCount() const { return m_crates.size(); }

private:
    GAME::PhysicsEngine2* m_physics;
    std::unique_ptr<SampleCrate> m_floor;
    std::vector<std::unique_ptr<SampleCrate>> m_crates;
    std::vector<GAME::PhysicsObject2*> m_objects;
    int m_collisions = 0;
    int m_atRest = 0;
};
