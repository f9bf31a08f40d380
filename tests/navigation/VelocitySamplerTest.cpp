#include "navigation/CrowdVelocitySampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace GAME::CROWD {
namespace {

float Length2D(Vec3 const& v)
{
    return std::sqrt(v.x * v.x + v.z * v.z);
}

// The first pass's candidates: the biased centre plus the pattern at the
// full spread, as the sampler lays them out.
std::vector<Vec3> FirstPassCandidates(Vec3 const& desired, float maxSpeed)
{
    std::vector<Vec3> out;
    Vec3 const centre(desired.x * 0.25f, 0, desired.z * 0.25f);
    float const spread = maxSpeed * 0.75f;
    out.push_back(centre);
    float const heading = std::atan2(desired.z, desired.x);
    for (int ring = 0; ring < 3; ++ring) {
        float const r = (3.0f - ring) / 3.0f;
        float const offset = ring % 2 ? std::numbers::pi_v<float> / 7 : 0.0f;
        for (int j = 0; j < 7; ++j) {
            float const angle = heading + offset + j * 2 * std::numbers::pi_v<float> / 7;
            out.push_back(Vec3(centre.x + std::cos(angle) * r * spread, 0, centre.z + std::sin(angle) * r * spread));
        }
    }
    return out;
}

TEST(VelocitySamplerTest, WithoutObstaclesTheDesiredVelocityWinsWithinTheSpeedLimit)
{
    struct Case
    {
        char const* name;
        Vec3 desired;
        Vec3 current;
        float maxSpeed;
        bool exact; // the desired velocity is itself a candidate
    };
    Case const cases[] = {
        {"at full speed", Vec3(2, 0, 0), Vec3(2, 0, 0), 2.0f, true},
        {"full speed, standing", Vec3(0, 0, -1.5f), Vec3(), 1.5f, true},
        {"full speed, turning back", Vec3(0.6f, 0, 0.8f), Vec3(-0.6f, 0, -0.8f), 1.0f, true},
        {"slower than the limit", Vec3(0.3f, 0, 0.4f), Vec3(), 1.0f, false},
        {"too fast", Vec3(30, 0, 40), Vec3(), 5.0f, false},
        {"too fast, sideways current", Vec3(0, 0, 9), Vec3(3, 0, 0), 3.0f, false},
        {"nothing wanted", Vec3(), Vec3(1, 0, 0), 1.0f, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        mem::vector<ObstacleCircle> none;
        Vec3 const v = VelocitySampler::Sample(none, 0.5f, c.maxSpeed, Vec3(3, 1, 4), c.current, c.desired);
        EXPECT_EQ(v.y, 0.0f);
        EXPECT_LE(Length2D(v), c.maxSpeed + 0.001f);
        float const best = VelocitySampler::Penalty(v, none, 0.5f, c.maxSpeed, Vec3(), c.current, c.desired);
        if (c.exact) {
            EXPECT_NEAR(v.x, c.desired.x, 1e-5f);
            EXPECT_NEAR(v.z, c.desired.z, 1e-5f);
        }
        // Nothing the first pass could reach weighs less.
        for (Vec3 const& candidate : FirstPassCandidates(c.desired, c.maxSpeed)) {
            if (Length2D(candidate) > c.maxSpeed + 0.001f)
                continue;
            EXPECT_LE(best, VelocitySampler::Penalty(candidate, none, 0.5f, c.maxSpeed, Vec3(), c.current, c.desired) +
                                1e-5f);
        }
        // The weights: 10 per unit from the desired velocity, 0.75 from the
        // current one, over the speed limit, plus the constant time term.
        float const time = 2.5f / (0.1f + 2.5f * 0.4f);
        float const expected =
            time + 0.75f * Length2D(v - c.current) / c.maxSpeed + 10.0f * Length2D(v - c.desired) / c.maxSpeed;
        EXPECT_NEAR(best, expected, 1e-4f);
    }
}

TEST(VelocitySamplerTest, StandingStillWithoutSpeedStaysFinite)
{
    mem::vector<ObstacleCircle> none;
    Vec3 const v = VelocitySampler::Sample(none, 0.5f, 0.0f, Vec3(), Vec3(), Vec3(1, 0, 0));
    EXPECT_TRUE(v.IsFinite());
    EXPECT_LE(Length2D(v), 0.001f);
}

TEST(VelocitySamplerTest, AnOncomingCircleIsPassedOnOneSide)
{
    // Agent at the origin heading +x at 1; a standing circle just ahead.
    mem::vector<ObstacleCircle> obstacles(1);
    obstacles[0].position = Vec3(1.05f, 0, 0);
    obstacles[0].radius = 0.5f;
    Vec3 const desired(1, 0, 0);
    Vec3 const v = VelocitySampler::Sample(obstacles, 0.5f, 1.0f, Vec3(), desired, desired);

    EXPECT_FLOAT_EQ(obstacles[0].dp.x, 1.0f);
    EXPECT_FLOAT_EQ(obstacles[0].dp.z, 0.0f);
    EXPECT_FLOAT_EQ(std::fabs(obstacles[0].np.z), 1.0f);
    EXPECT_GT(std::fabs(v.z), 0.1f) << "steers aside";
    EXPECT_LE(Length2D(v), 1.001f);
    EXPECT_LT(VelocitySampler::Penalty(v, obstacles, 0.5f, 1.0f, Vec3(), desired, desired),
              VelocitySampler::Penalty(desired, obstacles, 0.5f, 1.0f, Vec3(), desired, desired));

    // Overlapping already: the time of impact counts half the time to get out.
    obstacles[0].position = Vec3(0.5f, 0, 0);
    float const inside = VelocitySampler::Penalty(Vec3(-1, 0, 0), obstacles, 0.5f, 1.0f, Vec3(), Vec3(), Vec3());
    // tmin = half of 0.75: 2.5 / (0.1 + 0.375 x 0.4) + 0.75 x 1 + 10 x 1.
    EXPECT_NEAR(inside, 20.75f, 1e-4f);
}

} // namespace
} // namespace GAME::CROWD
