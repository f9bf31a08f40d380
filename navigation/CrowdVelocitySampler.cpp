/*
 * Chooses an agent's next horizontal velocity by scoring trial velocities against the circles
 * around it and keeping the cheapest. Sample first writes dp and np into each obstacle, then lays
 * rings of candidates round a centre and calls Penalty for those within the speed limit; the
 * winner becomes the centre of the next, tighter pass. Penalty reads dp and np, so a direct caller
 * has to fill them first.
 */
#include "navigation/CrowdVelocitySampler.h"

#include "navigation/CrowdMath.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace GAME::CROWD {

namespace {
float Length2D(Vec3 const& v)
{
    return std::sqrt(Dot2D(v, v));
}
} // namespace

float VelocitySampler::Penalty(Vec3 const& candidate, mem::vector<ObstacleCircle> const& obstacles, float radius,
                               float maxSpeed, Vec3 const& position, Vec3 const& velocity, Vec3 const& desiredVelocity)
{
    float tmin = kTimeHorizon;
    float side = 0.0f;
    for (ObstacleCircle const& obstacle : obstacles) {
        Vec3 const vab = candidate * 2.0f - velocity - obstacle.velocity;
        // Motion with no part along np adds nothing. Otherwise the smaller term counts: dots of 1
        // with dp and 0.25 with np add min(1, 0.5) = 0.5.
        side += std::clamp(std::min(Dot2D(obstacle.dp, vab) * 0.5f + 0.5f, Dot2D(obstacle.np, vab) * 2.0f), 0.0f, 1.0f);
        Vec3 const s = obstacle.position - position;
        float const r = obstacle.radius + radius;
        float const a = Dot2D(vab, vab);
        if (a < 0.0001f)
            continue;
        float const b = Dot2D(vab, s);
        // Solves |s - vab * t| = r for t. For s = (4, 0), r = 1 and vab = (2, 0), a is 4, b is 8
        // and d is 64 - 4 * 15 = 4, so t0 = (8 - 2) / 4 = 1.5. A negative d means the circles
        // never touch.
        float const d = b * b - a * (Dot2D(s, s) - r * r);
        if (d < 0.0f)
            continue;
        float const root = std::sqrt(d);
        float t0 = (b - root) / a;
        float const t1 = (b + root) / a;
        // Already overlapping: the sooner it is left, the better.
        if (t0 < 0.0f && t1 > 0.0f)
            t0 = -t0 * 0.5f;
        if (t0 >= 0.0f && t0 < tmin)
            tmin = t0;
    }
    if (!obstacles.empty())
        side /= static_cast<float>(obstacles.size());
    // An agent that may not move weighs the distances as nothing.
    float const invMaxSpeed = maxSpeed > 0.0f ? 1.0f / maxSpeed : 0.0f;
    Vec3 const toCurrent(candidate.x - velocity.x, 0.0f, candidate.z - velocity.z);
    Vec3 const toDesired(candidate.x - desiredVelocity.x, 0.0f, candidate.z - desiredVelocity.z);
    // The impact term runs from 2.5 / 1.1, about 2.3, with no hit inside the horizon up to 25 for
    // an immediate one.
    return kWeightTimeOfImpact / (0.1f + tmin * (1.0f / kTimeHorizon)) +
           kWeightCurrentVelocity * Length2D(toCurrent) * invMaxSpeed +
           kWeightDesiredVelocity * Length2D(toDesired) * invMaxSpeed + kWeightSide * side;
}

Vec3 VelocitySampler::Sample(mem::vector<ObstacleCircle>& obstacles, float radius, float maxSpeed, Vec3 const& position,
                             Vec3 const& velocity, Vec3 const& desiredVelocity)
{
    for (ObstacleCircle& obstacle : obstacles) {
        obstacle.dp = NormalizeOrZero(obstacle.position - position);
        Vec3 const dv = obstacle.desiredVelocity - desiredVelocity;
        if (obstacle.dp.z * dv.x - obstacle.dp.x * dv.z < 0.01f)
            obstacle.np = Vec3(-obstacle.dp.z, 0.0f, obstacle.dp.x);
        else
            obstacle.np = Vec3(obstacle.dp.z, 0.0f, -obstacle.dp.x);
    }

    float patternX[kPatternSize] = {};
    float patternZ[kPatternSize] = {};
    // Slot 0 stays (0, 0), so each pass also tries its own centre.
    int count = 1;
    float const heading = std::atan2(desiredVelocity.z, desiredVelocity.x);
    constexpr float kStep = 2.0f * std::numbers::pi_v<float> / kDivisions;
    for (int ring = 0; ring < kRings; ++ring) {
        float const ringRadius = static_cast<float>(kRings - ring) / kRings;
        float const offset = (ring % 2 != 0) ? std::numbers::pi_v<float> / kDivisions : 0.0f;
        for (int j = 0; j < kDivisions; ++j, ++count) {
            float const angle = heading + offset + static_cast<float>(j) * kStep;
            patternX[count] = std::cos(angle) * ringRadius;
            patternZ[count] = std::sin(angle) * ringRadius;
        }
    }

    // Centre and spread share out maxSpeed: a desired velocity at full speed gives a centre at
    // 0.25 and a spread of 0.75, so the foremost candidate of the first pass lands on maxSpeed.
    // The 0.001 in the limit keeps rounding from rejecting it.
    float spread = maxSpeed * (1.0f - kVelocityBias);
    Vec3 result(desiredVelocity.x * kVelocityBias, 0.0f, desiredVelocity.z * kVelocityBias);
    float const limit = (maxSpeed + 0.001f) * (maxSpeed + 0.001f);
    for (int pass = 0; pass < kDepth; ++pass) {
        Vec3 best;
        float lowest = FLT_MAX;
        for (int i = 0; i < kPatternSize; ++i) {
            Vec3 const candidate(result.x + patternX[i] * spread, 0.0f, result.z + patternZ[i] * spread);
            if (candidate.x * candidate.x + candidate.z * candidate.z > limit)
                continue;
            float const penalty = Penalty(candidate, obstacles, radius, maxSpeed, position, velocity, desiredVelocity);
            if (penalty < lowest) {
                lowest = penalty;
                best = candidate;
            }
        }
        result = best;
        spread *= 0.5f;
    }
    return result;
}

} // namespace GAME::CROWD
