#include "engine/Engine.h"

#include "engine/Options.h"
#include "tests/support/EngineStart.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace GAME {
namespace {

// The services of an engine that was never started: they read and write the
// engine's own values and options.
class EngineServices : public testing::Test
{
protected:
    void SetUp() override { GAME::Test::SetEnginePaths(m_engine, m_dir.Path().string(), m_dir.Path().string()); }

    GAME::Test::TempDir m_dir;
    GAME::Test::RecordingEngine m_engine;
};

TEST_F(EngineServices, RenderOptionsStartAtTheirDefaultsAndKeepWhatIsSet)
{
    float nearDistance = 0, farDistance = 0;
    m_engine.GetDepthOfFieldRange(nearDistance, farDistance);
    EXPECT_FLOAT_EQ(nearDistance, 8.0f);
    EXPECT_FLOAT_EQ(farDistance, 20.0f);
    EXPECT_FLOAT_EQ(m_engine.GetDefaultShadowBias(), -0.003f);
    EXPECT_FLOAT_EQ(m_engine.GetSSAOBlur(), 1.0f);
    EXPECT_TRUE(m_engine.AllowLightrigSpec());

    // The strength is the complement of the first parameter.
    m_engine.SetSSAOParams(0.25f, 0.5f);
    EXPECT_FLOAT_EQ(m_engine.GetSSAOStrength(), 0.75f);
    EXPECT_FLOAT_EQ(m_engine.GetSSAOScale(), 0.5f);
    EXPECT_FLOAT_EQ(m_engine.GetSSAOBlur(), 1.0f);
    m_engine.SetDefaultShadowBias(-0.01f);
    EXPECT_FLOAT_EQ(m_engine.GetDefaultShadowBias(), -0.01f);
    m_engine.SetLightrigSpec(false);
    EXPECT_FALSE(m_engine.AllowLightrigSpec());
    // Without a graphics engine there is no canvas to switch and no shader
    // version that asks for the precise depth buffer.
    m_engine.SetDeferredRenderer(true);
    EXPECT_FALSE(m_engine.GetDeferredRenderer());
    m_engine.SetMultithreadedRendering(true);
    EXPECT_FALSE(m_engine.GetUseHighPrecisionDepthBuffer());
}

TEST_F(EngineServices, AlphaToCoverageFollowsItsOption)
{
    for (bool on : {false, true}) {
        m_engine.GetOptions()->SetBool(Options::alphatocoverage, on);
        EXPECT_EQ(m_engine.AllowAlphaToCoverage(), on);
    }
}

} // namespace
} // namespace GAME
