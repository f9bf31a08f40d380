#pragma once

#include "core/Containers.h"
#include "core/Vec3.h"

namespace GAME::CROWD {

// A neighbour the velocity sampler steers around. The crowd fills the first
// four fields; the sampler fills dp and np.
struct ObstacleCircle
{
    Vec3 position;
    float radius = 0.0f;
    Vec3 velocity;
    Vec3 desiredVelocity;
    // Direction from the agent to the circle, and the side to pass it on.
    Vec3 dp;
    Vec3 np;
};

// Picks, for one agent, the velocity that best balances its desired
// velocity, its current velocity and the time to the first impact with the
// obstacle circles: candidates on a pattern of 7 divisions x 3 rings around
// a biased centre, refined 3 times at half the spread. Stateless; any thread.
class VelocitySampler
{
public:
    static constexpr float kVelocityBias = 0.25f;
    static constexpr float kWeightDesiredVelocity = 10.0f;
    static constexpr float kWeightCurrentVelocity = 0.75f;
    static constexpr float kWeightSide = 0.75f;
    static constexpr float kWeightTimeOfImpact = 2.5f;
    static constexpr float kTimeHorizon = 2.5f;
    static constexpr int kDivisions = 7;
    static constexpr int kRings = 3;
    static constexpr int kDepth = 3;
    static constexpr int kPatternSize = 1 + kDivisions * kRings;

    // The velocity (x, 0, z) chosen; never longer than maxSpeed + 0.001.
    static Vec3 Sample(mem::vector<ObstacleCircle>& obstacles, float radius, float maxSpeed, Vec3 const& position,
                       Vec3 const& velocity, Vec3 const& desiredVelocity);

    // The penalty of one candidate velocity; obstacles need dp and np set.
    static float Penalty(Vec3 const& candidate, mem::vector<ObstacleCircle> const& obstacles, float radius,
                         float maxSpeed, Vec3 const& position, Vec3 const& velocity, Vec3 const& desiredVelocity);
};

} // namespace GAME::CROWD
