#include "environment/AmbianceManager.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

TEST(AmbianceManager, GettersFollowTheEnvironmentEffectsSwitch)
{
    AmbianceManager ambiance;
    EXPECT_EQ(ambiance.GetLightDirection(AmbianceManager::Outdoor), Vec3(0, -1, 1));
    EXPECT_EQ(ambiance.GetLightColor(AmbianceManager::Outdoor), Color(0, 0, 0, 1)) << "no light until one is set";

    AmbianceManager::AdjustmentParams adjustment;
    adjustment.values[0] = 0.5f;
    ambiance.SetLightColor(AmbianceManager::Indoor, Color(0.8f, 0.6f, 0.4f, 0.3f));
    ambiance.SetLightModifier(AmbianceManager::Indoor, Color(0.5f, 0.5f, 2.0f, 0.0f));
    ambiance.SetBloomParameters(AmbianceManager::Indoor, Vec3(1, 2, 3));
    ambiance.SetAdjustmentParameters(AmbianceManager::Indoor, adjustment);
    ambiance.SetLightDirection(AmbianceManager::Indoor, Vec3(1, -1, 0));

    struct Case
    {
        bool effects;
        Color light;
        Vec3 bloom;
        float adjustment0;
    };
    Case const cases[] = {
        {true, Color(0.4f, 0.3f, 0.8f, 1.0f), Vec3(1, 2, 3), 0.5f},
        {false, Color(0.8f, 0.6f, 0.4f, 0.3f), Vec3(0, 0, 0), 0.0f},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.effects);
        ambiance.EnableEnvironmentEffects(c.effects);
        EXPECT_EQ(ambiance.GetLightColor(AmbianceManager::Indoor), c.light);
        EXPECT_EQ(ambiance.GetBloomParameters(AmbianceManager::Indoor), c.bloom);
        EXPECT_EQ(ambiance.GetAdjustmentParameters(AmbianceManager::Indoor).values[0], c.adjustment0);
        EXPECT_EQ(ambiance.GetAdjustmentParameters(AmbianceManager::Indoor).values[5], 1.0f);
    }
    // The outdoor block kept its own values.
    EXPECT_EQ(ambiance.GetLightDirection(AmbianceManager::Outdoor), Vec3(0, -1, 1));
    ambiance.Reset();
    EXPECT_EQ(ambiance.GetLightDirection(AmbianceManager::Indoor), Vec3(0, -1, 1));
}

TEST(AmbianceManager, TimeWrapsIntoTheDay)
{
    AmbianceManager ambiance;
    EXPECT_EQ(ambiance.GetTime(), 9.0f);
    struct Case
    {
        float hours;
        float wrapped;
    };
    Case const cases[] = {{0, 0}, {23.5f, 23.5f}, {24, 0}, {25, 1}, {-1, 23}, {-48, 0}, {-1e-9f, 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.hours);
        ambiance.SetTime(c.hours);
        EXPECT_GE(ambiance.GetTime(), 0.0f);
        EXPECT_LT(ambiance.GetTime(), 24.0f);
        EXPECT_NEAR(ambiance.GetTime(), c.wrapped, 1e-4);
    }
}

} // namespace
} // namespace GAME
