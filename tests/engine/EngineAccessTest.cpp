/*
 * Checks the free functions through which other code reads the engine's render values, switches
 * and managers. Without an engine they return false, zero, null or an empty string and leave
 * output arguments alone; with one they return what it currently holds. The tests therefore depend
 * on the lifetime of the engine object: constructing it makes it the current one, and destroying
 * it brings the empty answers back.
 */
#include "engine/EngineAccess.h"

#include "engine/Engine.h"
#include "tests/support/RecordingEngine.h"
#include "world/EntityListType.h"
#include "world/MapChunkCallback.h"

#include <gtest/gtest.h>

#include <string>

namespace GAME {
namespace {

// The accessors of the engine's render values and switches: nothing without
// an engine (the caller's own defaults stay), the engine's values with one.
TEST(EngineAccess, WithoutAnEngineTheRenderValuesAreAbsentAndTheCallersDefaultsStay)
{
    // Precondition of the test: an engine left over from an earlier one would make every check
    // below meaningless.
    ASSERT_EQ(gEngine, nullptr);
    EXPECT_FALSE(HasEngine());
    EXPECT_FALSE(UsesHighPrecisionDepthBuffer());
    EXPECT_FLOAT_EQ(CurrentDefaultShadowBias(), 0.0f);
    EXPECT_EQ(CurrentUtilityFontStyle(), nullptr);
    EXPECT_EQ(CurrentNormalSettingsPath(), "");
    EXPECT_FALSE(AllowsLightRigSpecular());
    EXPECT_FALSE(SkipsCharacterProcessing()) << "text is processed without an engine";

    // Each output argument starts with its own value, so a write to any of them, or a mix-up
    // between them, would show.
    float strength = 1.0f, scale = 2.0f, blur = 3.0f;
    EXPECT_FALSE(CurrentSSAOValues(strength, scale, blur));
    EXPECT_EQ(strength, 1.0f);
    EXPECT_EQ(scale, 2.0f);
    EXPECT_EQ(blur, 3.0f);
    float nearDistance = 4.0f, farDistance = 5.0f;
    EXPECT_FALSE(CurrentDepthOfFieldRange(nearDistance, farDistance));
    EXPECT_EQ(nearDistance, 4.0f);
    EXPECT_EQ(farDistance, 5.0f);
}

TEST(EngineAccess, WithAnEngineTheAccessorsReadItsCurrentValues)
{
    {
        // The engine lives only in this inner block; its destructor runs at the closing brace, and
        // the checks after it rely on that.
        GAME::Test::RecordingEngine engine;
        EXPECT_TRUE(HasEngine());
        // No graphics engine: no shader version asks for the precise buffer.
        EXPECT_FALSE(UsesHighPrecisionDepthBuffer());
        ASSERT_NE(CurrentUtilityFontStyle(), nullptr);
        EXPECT_EQ(CurrentUtilityFontStyle(), &engine.GetUtilityFontStyle());
        EXPECT_TRUE(AllowsLightRigSpecular());
        EXPECT_FALSE(SkipsCharacterProcessing());

        engine.SetDefaultShadowBias(-0.01f);
        // The second argument is the scale, compared below with the literal 0.5. Strength and blur
        // are compared with the engine's own getters instead.
        engine.SetSSAOParams(0.25f, 0.5f);
        engine.SetNormalSettingsPath("user/settings.txt");
        engine.SetLightrigSpec(false);
        engine.DisableCharacterProcessing();
        EXPECT_FLOAT_EQ(CurrentDefaultShadowBias(), -0.01f);
        EXPECT_EQ(CurrentNormalSettingsPath(), "user/settings.txt");
        EXPECT_FALSE(AllowsLightRigSpecular());
        EXPECT_TRUE(SkipsCharacterProcessing());

        float strength = 0.0f, scale = 0.0f, blur = 0.0f;
        ASSERT_TRUE(CurrentSSAOValues(strength, scale, blur));
        EXPECT_FLOAT_EQ(strength, engine.GetSSAOStrength());
        EXPECT_FLOAT_EQ(scale, 0.5f);
        EXPECT_FLOAT_EQ(blur, engine.GetSSAOBlur());
        float nearDistance = 0.0f, farDistance = 0.0f;
        ASSERT_TRUE(CurrentDepthOfFieldRange(nearDistance, farDistance));
        float engineNear = 0.0f, engineFar = 0.0f;
        engine.GetDepthOfFieldRange(engineNear, engineFar);
        EXPECT_FLOAT_EQ(nearDistance, engineNear);
        EXPECT_FLOAT_EQ(farDistance, engineFar);
    }
    // Each call reads the engine anew: once it has gone, nothing again.
    EXPECT_FALSE(HasEngine());
    EXPECT_EQ(CurrentUtilityFontStyle(), nullptr);
    EXPECT_FLOAT_EQ(CurrentDefaultShadowBias(), 0.0f);
}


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
    // Declared before use as a filter object whose address alone matters here; the test compares
    // the pointer and never calls it.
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
    // Declared before the engine and so destroyed after it, which keeps the pointer given to the
    // engine valid for the engine's whole life.
    KeepAll filter;
    GAME::Test::RecordingEngine engine;
    // Read once before any setter, so that the engine's own starting value is covered as well as a
    // changed one.
    EXPECT_FLOAT_EQ(CurrentDefaultShadowBias(), engine.GetDefaultShadowBias());
    engine.SetDefaultShadowBias(-0.01f);
    engine.SetMapRendering(true);
    engine.SetEntityRenderFilter(&filter);
    EXPECT_FLOAT_EQ(CurrentDefaultShadowBias(), -0.01f);
    EXPECT_TRUE(IsMapRendering());
    EXPECT_EQ(CurrentEntityRenderFilter(), &filter);

    // Allocated with new because the engine takes ownership when the chunk is installed; deleting
    // it here too would free it twice.
    auto* const chunk = new SilentChunk(7);
    ASSERT_TRUE(engine.InstallMapChunkCallback(chunk));
    EXPECT_EQ(CurrentMapChunkCallback(7), chunk);
    // Readers are found by their number: 7 was installed, so 8 must give null and not the nearest
    // reader.
    EXPECT_EQ(CurrentMapChunkCallback(8), nullptr);

    // The managers the engine holds exist from its construction on.
    ASSERT_NE(engine.GetAmbianceManager(), nullptr);
    ASSERT_NE(engine.GetWeatherManager(), nullptr);
    EXPECT_EQ(CurrentAmbianceManager(), engine.GetAmbianceManager());
    EXPECT_EQ(CurrentWeatherManager(), engine.GetWeatherManager());
    // The engine is made to forget the local filter while both objects are still alive.
    engine.SetEntityRenderFilter(nullptr);
}

} // namespace
} // namespace GAME
