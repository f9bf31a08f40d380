/*
 * Checks a light's state through its setters and getters. The colour test follows one value
 * through both colour getters, the shadow test runs a table of priorities against quality levels,
 * and the target test shows that a copied light keeps its own list of renderables. The shadow test
 * builds an engine because the priority setter takes no quality argument and depends on the
 * engine's options.
 */
#include "scene/GraphicsLight.h"

#include "engine/Options.h"
#include "tests/scene/SceneFixture.h"
#include "tests/support/RecordingEngine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace GAME {
namespace {

TEST(GraphicsLight, DefaultsWithTheIdentifierAtZero)
{
    GraphicsLight const light;
    EXPECT_EQ(light.GetType(), GraphicsLight::LIGHT_POINT);
    EXPECT_EQ(light.GetColor(), Color(1, 1, 1, 1));
    EXPECT_EQ(light.GetLinearColor(), Color(1, 1, 1, 1));
    EXPECT_EQ(light.GetRadius(), 10.0f);
    EXPECT_EQ(light.GetShadowIntensity(), 1.0f);
    EXPECT_FALSE(light.GetCastsShadows());
    EXPECT_TRUE(light.GetCastsSpecular());
    EXPECT_FALSE(light.IsTargeted());
    EXPECT_EQ(light.GetGroup(), 0u);
    // Shadow code reads the identifier before anyone may have set it.
    EXPECT_EQ(light.GetId(), 0u);
}

TEST(GraphicsLight, LinearColourIsTheGammaCopy)
{
    GraphicsLight light;
    // One raised to any power stays one, so blue comes out unchanged, while red drops from 0.5 to
    // about 0.218 and green from 0.25 to about 0.047.
    Color const color(0.5f, 0.25f, 1.0f, 0.3f);
    light.SetColor(color);
    EXPECT_EQ(light.GetColor(), color);
    Color const linear = light.GetLinearColor();
    EXPECT_FLOAT_EQ(linear.r, std::pow(0.5f, 2.2f));
    EXPECT_FLOAT_EQ(linear.g, std::pow(0.25f, 2.2f));
    EXPECT_FLOAT_EQ(linear.b, 1.0f);
    EXPECT_EQ(linear.a, 0.3f) << "alpha copied";
}

TEST(GraphicsLight, ShadowPriorityAgainstQuality)
{
    struct Case
    {
        int priority;
        int quality;
        bool casts;
    };
    // Priorities 1 to 4 need low, medium, high and very high quality in turn, so 3 casts at high
    // but not at medium. Priorities 0, -3 and 5 cast nothing even at ultra, and quality 7 is
    // refused even for priority 1.
    Case const cases[] = {
        {2, Options::QUALITY_MEDIUM, true}, {2, Options::QUALITY_LOW, false},    {1, Options::QUALITY_LOW, true},
        {0, Options::QUALITY_ULTRA, false}, {-3, Options::QUALITY_ULTRA, false}, {3, Options::QUALITY_MEDIUM, false},
        {3, Options::QUALITY_HIGH, true},   {4, Options::QUALITY_HIGH, false},   {4, Options::QUALITY_VERY_HIGH, true},
        {4, Options::QUALITY_ULTRA, true},  {5, Options::QUALITY_ULTRA, false},  {1, 7, false},
    };
    GAME::Test::RecordingEngine engine;
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << "priority " << c.priority << " quality " << c.quality);
        EXPECT_EQ(GraphicsLight::CastsShadowsAtQuality(c.priority, c.quality), c.casts);
        engine.GetOptions()->SetQuality(Options::shadowQuality, static_cast<Options::Quality>(c.quality));
        GraphicsLight light;
        // Starts from the opposite answer, so a priority setter that left the flag alone would
        // fail.
        light.SetCastsShadows(!c.casts);
        light.SetShadowPriority(c.priority);
        EXPECT_EQ(light.GetCastsShadows(), c.casts);
    }
}

TEST(GraphicsLight, TargetsAreReplacedAndCopiedWithTheLight)
{
    // Declared before the lights that receive their addresses, so they outlive both.
    GAME::Test::BoxRenderable a, b, c;
    GraphicsLight light;
    light.SetTargets({&a, &b}, Sphere(Vec3(1, 2, 3), 4));
    EXPECT_TRUE(light.IsTargeted());
    EXPECT_TRUE(light.HasTargetRenderable(&a));
    EXPECT_FALSE(light.HasTargetRenderable(&c));
    EXPECT_EQ(light.GetTargetSphere().radius, 4.0f);

    GraphicsLight const copy = light;
    // The copy was made while a and b were the targets, so replacing the list here must not reach
    // it.
    light.SetTargets({&c}, Sphere(Vec3(), 1));
    EXPECT_FALSE(light.HasTargetRenderable(&a)) << "emptied first";
    EXPECT_TRUE(light.HasTargetRenderable(&c));
    EXPECT_TRUE(copy.HasTargetRenderable(&a));
    EXPECT_TRUE(copy.HasTargetRenderable(&b));
    EXPECT_FALSE(copy.HasTargetRenderable(&c));
    EXPECT_EQ(copy.GetTargetSphere().center, Vec3(1, 2, 3));

    light.SetTargets({}, Sphere());
    EXPECT_FALSE(light.IsTargeted());
}

} // namespace
} // namespace GAME
