#include "engine/EngineAccess.h"

#include "engine/Engine.h"
#include "tests/support/RecordingEngine.h"
#include "world/EntityListType.h"
#include "world/MapChunkCallback.h"

#include <gtest/gtest.h>

namespace GAME {
namespace {

// A map chunk reader that reads nothing; the engine deletes it at shut-down.
class SilentChunk : public MapChunkCallback
{
public:
    using MapChunkCallback::MapChunkCallback;
    void Read(BinaryReader&) override {}
};

class KeepAll : public FilterFunction<Entity>
{
public:
    bool operator()(Entity const*) const override { return true; }
};

TEST(EngineAccess, WithoutAnEngineTheRenderValuesAndChunkReadersAreEmpty)
{
    ASSERT_EQ(gEngine, nullptr);
    EXPECT_FLOAT_EQ(CurrentDefaultShadowBias(), 0.0f);
    EXPECT_FALSE(IsMapRendering());
    EXPECT_EQ(CurrentEntityRenderFilter(), nullptr);
    EXPECT_EQ(CurrentMapChunkCallback(7), nullptr);
    EXPECT_EQ(CurrentAmbianceManager(), nullptr);
    EXPECT_EQ(CurrentWeatherManager(), nullptr);
}

TEST(EngineAccess, WithAnEngineTheyReadWhatItHolds)
{
    KeepAll filter;
    GAME::Test::RecordingEngine engine;
    EXPECT_FLOAT_EQ(CurrentDefaultShadowBias(), engine.GetDefaultShadowBias());
    engine.SetDefaultShadowBias(-0.01f);
    engine.SetMapRendering(true);
    engine.SetEntityRenderFilter(&filter);
    EXPECT_FLOAT_EQ(CurrentDefaultShadowBias(), -0.01f);
    EXPECT_TRUE(IsMapRendering());
    EXPECT_EQ(CurrentEntityRenderFilter(), &filter);

    auto* const chunk = new SilentChunk(7);
    ASSERT_TRUE(engine.InstallMapChunkCallback(chunk));
    EXPECT_EQ(CurrentMapChunkCallback(7), chunk);
    EXPECT_EQ(CurrentMapChunkCallback(8), nullptr);

    // The managers the engine holds exist from its construction on.
    ASSERT_NE(engine.GetAmbianceManager(), nullptr);
    ASSERT_NE(engine.GetWeatherManager(), nullptr);
    EXPECT_EQ(CurrentAmbianceManager(), engine.GetAmbianceManager());
    EXPECT_EQ(CurrentWeatherManager(), engine.GetWeatherManager());
    engine.SetEntityRenderFilter(nullptr);
}

} // namespace
} // namespace GAME
