#include "effects/Effect.h"

#include "core/Clock.h"
#include "core/IntVec3.h"
#include "core/TestClock.h"
#include "core/WorldCoords.h"
#include "effects/EffectData.h"
#include "effects/EmitterData.h"
#include "tests/support/EmitterDefinition.h"
#include "tests/support/RecordingEngine.h"
#include "world/Region.h"

#include <gtest/gtest.h>

#include <memory>

namespace GAME {
namespace {

// Effects of still emitters on the hand-driven game clock, placed in a
// region 100 units from the world's origin.
class EffectTest : public testing::Test
{
protected:
    EffectTest()
    {
        UnpauseGameTime();
        UpdateTime();
    }
    ~EffectTest() override { PauseGameTime(); }

    // Appends a still emitter (rate 80, life 1) with the loop switch given.
    EmitterData* AddEmitter(bool loop)
    {
        auto* definition = new EmitterData();
        GAME::Test::MakeStillEmitter(*definition, 80.0f, 1.0f);
        definition->SetLoop(loop);
        m_definition.AddEmitterData(definition);
        return definition;
    }
    void Step(Effect& effect, ABBox& box, int ms, Vec3 const& position = Vec3(10, 0, 0))
    {
        m_clock.AdvanceMilliseconds(ms);
        UpdateTime();
        effect.Update(WorldCoords(m_region.get(), Coords::Translation(position)), m_definition, box);
    }

    GAME::Test::RecordingEngine m_engine;
    TestClock m_clock;
    EffectData m_definition;
    std::unique_ptr<Region> m_region = std::make_unique<Region>(
        nullptr, 0, "effect", ABBox(Vec3(), Vec3(512, 512, 512)), IntVec3(100, 0, 0), RegionId(), 0, 0);
};

TEST_F(EffectTest, WithoutEmittersItIsCompleteAndLeavesTheBoxAlone)
{
    Effect effect(&m_definition);
    Effect none(nullptr);
    for (Effect* e : {&effect, &none}) {
        ABBox box(Vec3(7, 8, 9), Vec3(2, 2, 2));
        Step(*e, box, 100);
        EXPECT_EQ(box, ABBox(Vec3(7, 8, 9), Vec3(2, 2, 2)));
        EXPECT_TRUE(e->IsComplete());
        EXPECT_EQ(e->GetProgress(m_definition), 1.0f);
        EXPECT_EQ(e->GetNumParticles(), 0u);
    }
}

TEST_F(EffectTest, ProgressIsTheLeastOfTheEmittersAndZeroWhenOneLoops)
{
    AddEmitter(false);
    Effect effect(&m_definition);
    ABBox box;
    for (int frame = 0; frame < 25; ++frame)
        Step(effect, box, 100);
    // 2.5 s of the rate curve's 10.
    EXPECT_NEAR(effect.GetProgress(m_definition), 0.25f, 1e-4f);
    EXPECT_FALSE(effect.IsComplete());

    AddEmitter(true);
    effect.AddEmitter(m_definition.GetEmitterData(1));
    ASSERT_EQ(effect.GetNumEmitters(), 2);
    EXPECT_EQ(effect.GetProgress(m_definition), 0.0f);
    effect.RemoveEmitter(5);
    EXPECT_EQ(effect.GetNumEmitters(), 2);
    effect.RemoveEmitter(1);
    EXPECT_EQ(effect.GetNumEmitters(), 1);
}

TEST_F(EffectTest, BoxesAreRelativeToThePlacementAndUnited)
{
    AddEmitter(false);
    EmitterData* local = AddEmitter(false);
    local->SetBoolean(EmitterData::emitLocally, true);
    Effect effect(&m_definition);
    ABBox box;
    Step(effect, box, 100, Vec3(10, 0, 0));
    ASSERT_EQ(effect.GetNumParticles(), 16u);
    // The world emitter's particles sit at the placement (box centre 0 after
    // subtracting it), the local one's at its origin: both boxes centre on 0,
    // grown by the size 2.
    EXPECT_NEAR(box.center.x, 0.0f, 1e-2f);
    EXPECT_NEAR(box.half.x, 2.0f, 1e-2f);

    effect.StopEmitting();
    for (int frame = 0; frame < 11; ++frame)
        Step(effect, box, 100);
    EXPECT_TRUE(effect.IsComplete());
    effect.Reset(m_definition);
    effect.StartEmitting();
    Step(effect, box, 100);
    EXPECT_EQ(effect.GetNumParticles(), 16u);
}

} // namespace
} // namespace GAME
