#include "effects/Emitter.h"

#include "core/Clock.h"
#include "core/IntVec3.h"
#include "core/TestClock.h"
#include "effects/EmitterData.h"
#include "effects/Light.h"
#include "engine/Options.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderSurface.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderFlag.h"
#include "scene/RenderablePass.h"
#include "tests/graphics/CanvasFixture.h"
#include "tests/support/DdsWriter.h"
#include "tests/support/EmitterDefinition.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/TexWriter.h"
#include "world/Region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::MakeStillEmitter;
using GAME::Test::SetFlatCurve;

// A still emitter on the game clock, which the test advances by hand, in a
// region at the world's origin and a neighbour 100 units further along x.
class EmitterTest : public testing::Test
{
protected:
    EmitterTest()
    {
        UnpauseGameTime();
        UpdateTime();
        MakeStillEmitter(m_definition, 80.0f, 10.0f);
    }
    ~EmitterTest() override { PauseGameTime(); }

    static std::unique_ptr<Region> MakeRegion(char const* name, IntVec3 const& offset)
    {
        return std::make_unique<Region>(nullptr, 0, name, ABBox(Vec3(), Vec3(512, 512, 512)), offset, RegionId(), 0, 0);
    }

    // Advances game time by `ms` and updates `emitter` at `position`.
    ABBox Step(Emitter& emitter, int ms, Region* region = nullptr, Vec3 const& position = Vec3())
    {
        m_clock.AdvanceMilliseconds(ms);
        UpdateTime();
        ABBox box;
        emitter.Update(WorldCoords(region != nullptr ? region : m_here.get(), Coords::Translation(position)), box,
                       m_definition, nullptr);
        return box;
    }

    GAME::Test::RecordingEngine m_engine;
    TestClock m_clock;
    EmitterData m_definition;
    std::unique_ptr<Region> m_here = MakeRegion("here", IntVec3(0, 0, 0));
    std::unique_ptr<Region> m_there = MakeRegion("there", IntVec3(100, 0, 0));
};

TEST_F(EmitterTest, CapacityFollowsRateLifeAndQualityWithinItsBand)
{
    struct Case
    {
        float rate;
        float life;
        uint32_t capacity;
        bool warns;
    };
    // trunc(rate x 1.0 x life x 1.25), at least 10, at most 10000, plus 100.
    Case const cases[] = {
        {80.0f, 10.0f, 1100, false},
        {0.0f, 1.0f, 110, false},
        {1000.0f, 10.0f, 10100, true},
    };
    for (Case const& c : cases) {
        m_engine.ClearMessages();
        MakeStillEmitter(m_definition, c.rate, c.life);
        Emitter emitter(&m_definition);
        Step(emitter, 0);
        EXPECT_EQ(emitter.GetCapacity(), c.capacity) << c.rate;
        EXPECT_EQ(m_engine.Logged("Emitter has requested 12500 particles which is more than the maximum of 10000."),
                  c.warns)
            << c.rate;
    }

    // A wanted size within [capacity - 100, capacity] keeps the array.
    MakeStillEmitter(m_definition, 80.0f, 10.0f);
    Emitter emitter(&m_definition);
    Step(emitter, 0);
    SetFlatCurve(m_definition.GetCurve(EmitterData::emissionRate), 88.0f); // wants 1100
    Step(emitter, 0);
    EXPECT_EQ(emitter.GetCapacity(), 1100u);
    SetFlatCurve(m_definition.GetCurve(EmitterData::emissionRate), 89.0f); // wants 1112
    Step(emitter, 0);
    EXPECT_EQ(emitter.GetCapacity(), 1212u);
    SetFlatCurve(m_definition.GetCurve(EmitterData::emissionRate), 70.0f); // wants 875
    Step(emitter, 0);
    EXPECT_EQ(emitter.GetCapacity(), 975u);
}

// A damaged file's rate becomes at most the largest array and emits at most
// what it holds; an endless flat curve samples as NaN between its points.
TEST_F(EmitterTest, DamagedRatesAreClampedBeforeTheyBecomeCounts)
{
    struct Case
    {
        float rate;
        uint32_t capacity;
        bool fills;
    };
    float const inf = std::numeric_limits<float>::infinity();
    Case const cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 110, false},
        {inf, 10100, false},
        {-inf, 110, false},
        {-5.0f, 110, false},
        {1.0e30f, 10100, true},
        {3.0e9f, 10100, true},
    };
    for (Case const& c : cases) {
        MakeStillEmitter(m_definition, c.rate, 10.0f);
        Emitter emitter(&m_definition);
        for (int frame = 0; frame < 4; ++frame)
            Step(emitter, 100);
        EXPECT_EQ(emitter.GetCapacity(), c.capacity) << c.rate;
        // Full is the largest count with the slack on top.
        EXPECT_LE(emitter.GetNumParticles(), c.capacity) << c.rate;
        EXPECT_EQ(emitter.GetNumParticles() >= 10000u, c.fills) << c.rate;
        EXPECT_EQ(emitter.GetNumParticles() == 0u, !c.fills) << c.rate;
    }
}

TEST_F(EmitterTest, EmissionFollowsTheRateAndCarriesTheFraction)
{
    Emitter emitter(&m_definition);
    Step(emitter, 100);
    EXPECT_EQ(emitter.GetNumParticles(), 8u);
    Step(emitter, 100);
    EXPECT_EQ(emitter.GetNumParticles(), 16u);

    // 1.2 particles per 15 ms step.
    Emitter fine(&m_definition);
    int const expected[] = {1, 2, 3, 4, 6, 7, 8, 9};
    for (int want : expected) {
        Step(fine, 15);
        EXPECT_EQ(fine.GetNumParticles(), static_cast<uint32_t>(want));
    }
    for (int frame = 8; frame < 100; ++frame)
        Step(fine, 15);
    // 120 due; the f32 budget may fall a hair short of a whole particle.
    EXPECT_NEAR(fine.GetEmittedCount(), 120, 1);
}

TEST_F(EmitterTest, NonLoopingEmitterFinishesThenCompletesWhenItsParticlesDie)
{
    m_definition.SetFloat(EmitterData::particleLife, 0.5f);
    Emitter emitter(&m_definition);
    for (int frame = 0; frame < 99; ++frame)
        Step(emitter, 100);
    EXPECT_FALSE(emitter.IsFinished());
    Step(emitter, 100);
    EXPECT_TRUE(emitter.IsFinished());
    EXPECT_FLOAT_EQ(emitter.GetAge(), 10.0f);
    EXPECT_FALSE(emitter.IsComplete()) << "its particles still live";
    int const emitted = emitter.GetEmittedCount();
    for (int frame = 0; frame < 6; ++frame)
        Step(emitter, 100);
    EXPECT_EQ(emitter.GetEmittedCount(), emitted);
    EXPECT_TRUE(emitter.IsComplete());
    EXPECT_FLOAT_EQ(emitter.GetProgress(m_definition), 1.0f);

    // Looping wraps the age and never finishes until looping is disabled.
    m_definition.SetLoop(true);
    Emitter looping(&m_definition);
    for (int frame = 0; frame < 105; ++frame)
        Step(looping, 100);
    EXPECT_FALSE(looping.IsFinished());
    EXPECT_NEAR(looping.GetAge(), 0.5f, 1e-3f);
    EXPECT_EQ(looping.GetProgress(m_definition), 0.0f);
    looping.DisableLooping();
    for (int frame = 0; frame < 95; ++frame)
        Step(looping, 100);
    EXPECT_TRUE(looping.IsFinished());
}

TEST_F(EmitterTest, LongFramesAgeParticlesFullyButTheEmitterByATenth)
{
    Emitter emitter(&m_definition);
    Step(emitter, 100);
    ASSERT_EQ(emitter.GetNumParticles(), 8u);
    float const bornAge = emitter.GetParticles()[0].age;
    Step(emitter, 2000);
    EXPECT_NEAR(emitter.GetAge(), 0.2f, 1e-6f);
    EXPECT_EQ(emitter.GetNumParticles(), 16u) << "emission by 0.1 s only";
    EXPECT_NEAR(emitter.GetParticles()[0].age - bornAge, 2.0f, 1e-5f);
}

TEST_F(EmitterTest, PausedEmitterAgesButFreezesItsParticles)
{
    Emitter emitter(&m_definition);
    Step(emitter, 100);
    float const particleAge = emitter.GetParticles()[0].age;
    emitter.SetPause(true);
    Step(emitter, 100);
    Step(emitter, 100);
    EXPECT_NEAR(emitter.GetAge(), 0.3f, 1e-6f);
    EXPECT_EQ(emitter.GetNumParticles(), 8u);
    EXPECT_EQ(emitter.GetParticles()[0].age, particleAge);
    emitter.SetPause(false);
    Step(emitter, 100);
    EXPECT_EQ(emitter.GetNumParticles(), 16u);
}

TEST_F(EmitterTest, DeadParticlesAreReplacedByTheLastLiveOne)
{
    Emitter emitter(&m_definition);
    emitter.StopEmitting();
    Step(emitter, 0);
    emitter.SetNumParticlesForTest(5);
    float const lives[5] = {0.05f, 1.0f, 0.05f, 2.0f, 0.05f};
    for (int i = 0; i < 5; ++i) {
        Particle& p = emitter.GetMutableParticles()[i];
        p = Particle();
        p.life = lives[i];
        p.position = Vec3(static_cast<float>(i), 0, 0);
    }
    Step(emitter, 100);
    ASSERT_EQ(emitter.GetNumParticles(), 2u);
    // 0 dies and takes 4 (dies too), then 3; 1 stays; 2 was moved out.
    EXPECT_FLOAT_EQ(emitter.GetParticles()[0].life, 2.0f);
    EXPECT_FLOAT_EQ(emitter.GetParticles()[1].life, 1.0f);
    EXPECT_TRUE(emitter.IsComplete() == false);
}

TEST_F(EmitterTest, ParticlesAgeAndDieWithoutATextureAndAZeroDurationKeepsTheAgeAtZero)
{
    // No graphics engine here: the emitter has no texture, yet its particles
    // age and die, so the effect completes.
    m_definition.SetFloat(EmitterData::particleLife, 0.3f);
    Emitter emitter(&m_definition);
    ASSERT_EQ(emitter.GetTextureResource(), nullptr);
    Step(emitter, 100);
    ASSERT_GT(emitter.GetNumParticles(), 0u);
    emitter.StopEmitting();
    for (int frame = 0; frame < 4; ++frame)
        Step(emitter, 100);
    EXPECT_TRUE(emitter.IsComplete());

    m_definition.SetLoop(true);
    m_definition.GetCurve(EmitterData::emissionRadius).SetDomain(0.0f);
    Emitter still(&m_definition);
    Step(still, 100);
    Step(still, 100);
    EXPECT_EQ(still.GetAge(), 0.0f);
}

TEST_F(EmitterTest, TravellingToTheTargetFromTheTargetDiesAtOnce)
{
    m_definition.SetBoolean(EmitterData::travelToTarget, true);
    SetFlatCurve(m_definition.GetCurve(EmitterData::speed), 1.0f);
    Emitter emitter(&m_definition);
    Step(emitter, 100);
    EXPECT_EQ(emitter.GetNumParticles(), 0u);
    EXPECT_EQ(emitter.GetEmittedCount(), 8);
}

TEST_F(EmitterTest, ShapesPlaceParticlesAroundTheOffset)
{
    struct Case
    {
        int shape;
        float radius;
        // Largest distance from the emitter and whether y stays 0.
        float reach;
        bool flat;
        bool onSphere;
    };
    Case const cases[] = {
        {0, 2.0f, 2.0f, false, false},  {1, 2.0f, 2.0f, true, false}, {2, 2.0f, 2.0f, true, true},
        {3, 0.0f, 0.01f, false, false}, {4, 2.0f, 2.0f, false, true},
    };
    for (Case const& c : cases) {
        m_definition.SetInteger(EmitterData::emissionShape, c.shape);
        SetFlatCurve(m_definition.GetCurve(EmitterData::emissionRadius), c.radius);
        Emitter emitter(&m_definition);
        Step(emitter, 100, nullptr, Vec3(5, 5, 5));
        ASSERT_EQ(emitter.GetNumParticles(), 8u);
        for (uint32_t i = 0; i < 8; ++i) {
            Vec3 const d = emitter.GetParticles()[i].position - Vec3(5, 5, 5);
            EXPECT_LE(Length(d), c.reach + 1e-3f) << c.shape;
            if (c.flat) {
                EXPECT_NEAR(d.y, 0.0f, 1e-3f) << c.shape;
            }
            if (c.onSphere && Length(d) > 1e-3f) {
                EXPECT_NEAR(Length(d), c.reach, 1e-3f) << c.shape;
            }
            if (c.shape == 3) {
                EXPECT_GE(d.y, -1e-3f);
                EXPECT_NEAR(d.x, 0.0f, 1e-3f);
            }
        }
    }
}

TEST_F(EmitterTest, CrossingIntoAnotherRegionKeepsWorldPositions)
{
    Emitter emitter(&m_definition);
    Step(emitter, 100, m_here.get(), Vec3(99, 0, 0));
    ASSERT_EQ(emitter.GetNumParticles(), 8u);
    Vec3 const before = emitter.GetParticles()[3].position;
    emitter.StopEmitting();
    // The same world point, now seen from the neighbour.
    Step(emitter, 100, m_there.get(), Vec3(-1, 0, 0));
    ASSERT_EQ(emitter.GetNumParticles(), 8u);
    Vec3 const after = emitter.GetParticles()[3].position + Vec3(100, 0, 0);
    EXPECT_NEAR(after.x, before.x, 1e-3f);
    EXPECT_NEAR(after.y, before.y, 1e-3f);
    EXPECT_NEAR(after.z, before.z, 1e-3f);
}

TEST_F(EmitterTest, WorldEmitterSpreadsAFramesParticlesAlongItsPath)
{
    Emitter emitter(&m_definition);
    Step(emitter, 100, m_here.get(), Vec3(0, 0, 0));
    Step(emitter, 100, m_here.get(), Vec3(8, 0, 0));
    ASSERT_EQ(emitter.GetNumParticles(), 16u);
    // The second frame's eight start at 0, 1, ..., 7 along the path.
    float lowest = 100.0f, highest = -100.0f;
    for (uint32_t i = 8; i < 16; ++i) {
        lowest = std::min(lowest, emitter.GetParticles()[i].position.x);
        highest = std::max(highest, emitter.GetParticles()[i].position.x);
    }
    EXPECT_NEAR(lowest, 0.0f, 1e-2f);
    EXPECT_NEAR(highest, 7.0f, 1e-2f);
}

TEST_F(EmitterTest, BonesShareTheFramesParticlesByLength)
{
    mem::vector<EmitterBone> bones(2);
    bones[0].firstPoint = Vec3(2, 0, 0);
    bones[0].length = 2.0f;
    bones[1].firstPoint = Vec3(0, 1, 0);
    bones[1].length = 1.0f;
    bones[1].active = false;
    Emitter emitter(&m_definition);
    m_clock.AdvanceMilliseconds(100);
    UpdateTime();
    ABBox box;
    emitter.Update(WorldCoords(m_here.get(), Coords()), box, m_definition, &bones);
    // Eight due: the long bone emits 16 (length x count), the inactive one
    // only counts its 8.
    EXPECT_EQ(emitter.GetNumParticles(), 16u);
    ASSERT_EQ(emitter.GetBoneList().size(), 2u);
    EXPECT_EQ(emitter.GetBoneList()[1].emitted, 8);
    for (uint32_t i = 0; i < emitter.GetNumParticles(); ++i) {
        Vec3 const p = emitter.GetParticles()[i].position;
        EXPECT_GE(p.x, -1e-3f);
        EXPECT_LE(p.x, 2.0f + 1e-3f);
        EXPECT_NEAR(p.y, 0.0f, 1e-3f);
    }
}

TEST_F(EmitterTest, AnchoredParticlesSpreadBetweenTheAnchors)
{
    Emitter emitter(&m_definition);
    emitter.SetAnchored(true);
    emitter.SetAnchor1(WorldVec3(m_here.get(), Vec3(0, 0, 0)));
    emitter.SetAnchor2(WorldVec3(m_there.get(), Vec3(-90, 0, 0)));
    Step(emitter, 100, m_here.get(), Vec3());
    // Ten apart: the rate per unit of distance, 80 x 0.1 x 10.
    EXPECT_FLOAT_EQ(emitter.GetAnchorDistance(), 10.0f);
    ASSERT_EQ(emitter.GetNumParticles(), 80u);
    for (uint32_t i = 0; i < emitter.GetNumParticles(); ++i) {
        Vec3 const p = emitter.GetParticles()[i].position;
        EXPECT_GE(p.x, -1e-2f);
        EXPECT_LE(p.x, 10.0f + 1e-2f);
    }
}

TEST_F(EmitterTest, TheLightFollowsItsSwitchAndStaysOnceMade)
{
    m_definition.SetBoolean(EmitterData::light, true);
    SetFlatCurve(m_definition.GetCurve(EmitterData::lightRadius), 6.0f);
    Emitter emitter(&m_definition);
    ABBox const box = Step(emitter, 100, m_here.get(), Vec3(3, 0, 0));
    ASSERT_NE(emitter.GetLight(), nullptr);
    EXPECT_TRUE(emitter.GetLight()->IsEnabled());
    EXPECT_FLOAT_EQ(emitter.GetLight()->GetRadius(), 6.0f);
    EXPECT_EQ(emitter.GetLight()->GetPosition().GetRegionPosition(), Vec3(3, 0, 0));
    EXPECT_GE(box.half.x, 6.0f) << "the box holds the light";
    m_definition.SetBoolean(EmitterData::light, false);
    Step(emitter, 100, m_here.get(), Vec3(3, 0, 0));
    ASSERT_NE(emitter.GetLight(), nullptr);
    EXPECT_FALSE(emitter.GetLight()->IsEnabled());
}

TEST_F(EmitterTest, FrameScoreIsARunningAverage)
{
    float score = 0.0f;
    score = Emitter::NextFrameScore(score, 50000); // t = 50
    EXPECT_FLOAT_EQ(score, 0.05f);
    score = Emitter::NextFrameScore(score, 50999); // still 50
    EXPECT_FLOAT_EQ(score, 0.095f);
    for (int i = 0; i < 200; ++i)
        score = Emitter::NextFrameScore(score, 50000);
    EXPECT_NEAR(score, 0.5f, 1e-4f);
}

TEST_F(EmitterTest, ShaderNamesMapToTheirHardAndSoftForms)
{
    struct Case
    {
        char const* given;
        char const* hard;
        char const* soft;
    };
    Case const cases[] = {
        {"Shaders\\Particle\\SoftParticleAdditive.ssh", "shaders/particle/particleadditive.ssh",
         "shaders/particle/softparticleadditive.ssh"},
        {"shaders/particle/particlecombine.ssh", "shaders/particle/particlecombine.ssh",
         "shaders/particle/softparticlecombine.ssh"},
        {"Shaders/Particle/ParticleLit.ssh", "shaders/particle/particlelit.ssh",
         "shaders/particle/softparticlelit.ssh"},
        {"Shaders/Particle/ParticleAdditiveSmooth.ssh", "shaders/particle/particleadditivesmooth.ssh", ""},
    };
    for (Case const& c : cases) {
        std::string const hard = Emitter::GetHardShaderName(c.given);
        EXPECT_EQ(hard, c.hard);
        EXPECT_EQ(Emitter::GetSoftShaderName(hard), c.soft);
    }
}

// Emitters drawing on a headless device: the additive particle shader (styles
// "normal" and "emissiveStyle") and a three-frame particle texture in the
// canvas fixture's data folder.
class EmitterDrawTest : public GAME::Test::CanvasFixture
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        std::filesystem::create_directories(m_dir.File("data/shaders/particle"));
        std::filesystem::create_directories(m_dir.File("data/fx"));
        ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("data/shaders/particle/particleadditive.ssh"),
                                                  GAME::Test::MakeDrawingSsh({"normal", "emissiveStyle"})));
        GAME::Test::DdsLayout layout;
        std::vector<uint8_t> const frame = GAME::Test::MakeDds(layout);
        ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("data/fx/spark.tex"),
                                                  GAME::Test::MakeTex({frame, frame, frame}, 0.0f)));
        MakeStillEmitter(m_definition, 0.0f, 10.0f);
        m_definition.SetTextureName("FX/spark.tex");
        m_definition.SetShaderName("Shaders\\Particle\\ParticleAdditive.ssh");
    }

    // Lives `count` particles on the given frames (cycled), at x = index.
    static void Seed(Emitter& emitter, std::vector<int32_t> const& frames, uint32_t count)
    {
        emitter.SetNumParticlesForTest(count);
        for (uint32_t i = 0; i < count; ++i) {
            Particle& p = emitter.GetMutableParticles()[i];
            p = Particle();
            p.life = 5.0f;
            p.age = 1.0f;
            p.frame = frames[i % frames.size()];
            p.position = Vec3(static_cast<float>(i), 0, 0);
            p.velocity = Vec3(0, 3, 4);
            p.size = 2.0f;
            p.rotation = 90.0f;
            p.color[0] = 1.0f;
            p.color[3] = 0.5f;
        }
    }

    void Render(Emitter const& emitter, char const* styleName = "normal")
    {
        Name const style = Name::Create(styleName);
        GraphicsShader2 const* shader = emitter.GetShader2(0, style);
        ASSERT_NE(shader, nullptr);
        shader->EnsureAvailable();
        RenderablePass pass;
        pass.renderable = &emitter;
        pass.style = style;
        GraphicsScene scene(nullptr);
        ASSERT_TRUE(shader->Begin(shader->FindStyleByName(style)));
        emitter.RenderPass(pass, style, *m_canvas, scene);
        shader->End();
        EXPECT_EQ(shader->GetBeginDepth(), 0u) << "every Begin ended";
    }

    // The floats of vertex `index` of a draw.
    static std::vector<float> VertexFloats(HeadlessDrawRecord const& draw, unsigned index)
    {
        std::vector<float> values(Emitter::kVertexBytes / 4);
        std::memcpy(values.data(), draw.vertices + static_cast<size_t>(index) * draw.stride, Emitter::kVertexBytes);
        return values;
    }

    EmitterData m_definition;
    TestClock m_clock;
};

TEST_F(EmitterDrawTest, OneDrawPerFrameGroupInFrameOrder)
{
    Emitter emitter(&m_definition);
    ASSERT_NE(emitter.GetTextureResource(), nullptr);
    EXPECT_EQ(emitter.GetShaderName(), "Shaders\\Particle\\ParticleAdditive.ssh");
    EXPECT_EQ(emitter.GetNumRenderPasses(Name::Create("normal"), RGI_UNKNOWN), 1);
    EXPECT_EQ(emitter.GetNumRenderPasses(Name::Create("absent"), RGI_UNKNOWN), 0);
    Seed(emitter, {2, 0, 2}, 3);
    Render(emitter);
    EXPECT_TRUE(emitter.WasDrawnThisFrame());

    ASSERT_EQ(DrawCount(), 2u);
    HeadlessDrawRecord const first = Draw(0);
    HeadlessDrawRecord const second = Draw(1);
    EXPECT_STREQ(first.objectName, "Emitter");
    EXPECT_EQ(first.stride, Emitter::kVertexBytes);
    EXPECT_EQ(first.primitiveCount, 2);
    EXPECT_EQ(first.vertexCount, 4);
    EXPECT_EQ(second.primitiveCount, 4);
    EXPECT_EQ(second.vertexCount, 12) << "vertices 0 to 11 are in range";
    EXPECT_EQ(first.outsideVertexRange, 0);
    EXPECT_EQ(second.outsideVertexRange, 0);
    EXPECT_EQ(second.firstIndex - first.firstIndex, 6);
    // Frame 0 holds particle 1 (vertices 4 to 7); frame 2 particles 0 and 2.
    uint32_t const firstQuad[6] = {6, 5, 4, 4, 7, 6};
    ASSERT_EQ(first.indexCount, 6u);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(first.indices[k], firstQuad[k]);
    uint32_t const secondQuads[12] = {2, 1, 0, 0, 3, 2, 10, 9, 8, 8, 11, 10};
    ASSERT_EQ(second.indexCount, 12u);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(second.indices[k], secondQuads[k]);

    // Vertex 2 of particle 1, as fetched by the first draw's index 0.
    std::vector<float> const v = VertexFloats(first, 0);
    float const expected[17] = {1, 0, 0, 1, 1, 0, 1, 0, 0, 90 * 0.017453292f, 2, 0, 0, 1, 0, 0, 0.5f};
    for (int k = 0; k < 17; ++k)
        EXPECT_FLOAT_EQ(v[k], expected[k]) << k;
}

TEST_F(EmitterDrawTest, VertexFieldsFollowAlignmentShaderFactorAndLife)
{
    struct Case
    {
        bool align;
        float shaderFactor;
        float age;
        Vec3 axis;
        float spin;
        float speed;
        float alpha;
    };
    Case const cases[] = {
        {false, 0.01f, 1.0f, Vec3(0, 1, 0), 90 * 0.017453292f, 0.0f, 0.5f},
        {true, 0.02f, 1.0f, Vec3(0, 3, 4), 0.0f, 5.0f, 0.5f},
        {false, 0.02f, 5.0f, Vec3(0, 1, 0), 90 * 0.017453292f, 5.0f, 0.0f},
    };
    for (Case const& c : cases) {
        m_definition.SetBoolean(EmitterData::alignToVelocity, c.align);
        Emitter emitter(&m_definition);
        ABBox box;
        emitter.Update(WorldCoords(), box, m_definition, nullptr);
        Seed(emitter, {0}, 1);
        emitter.GetMutableParticles()[0].shaderFactor = c.shaderFactor;
        emitter.GetMutableParticles()[0].age = c.age;
        m_control.ClearDrawLog(m_device);
        Render(emitter);
        ASSERT_EQ(DrawCount(), 1u);
        std::vector<float> const v = VertexFloats(Draw(0), 0);
        EXPECT_EQ(Vec3(v[5], v[6], v[7]), c.axis);
        EXPECT_FLOAT_EQ(v[8], c.shaderFactor);
        EXPECT_FLOAT_EQ(v[9], c.spin);
        EXPECT_FLOAT_EQ(v[11], c.speed);
        EXPECT_FLOAT_EQ(v[16], c.alpha);
    }
}

TEST_F(EmitterDrawTest, AFrameOutsideTheTextureIsLoggedAndDrawnAsFrameZero)
{
    Emitter emitter(&m_definition);
    Seed(emitter, {3, 1}, 2);
    m_engine.ClearMessages();
    Render(emitter);
    EXPECT_TRUE(m_engine.Logged("Particle using invalid frame 3 of 3 frames."));
    ASSERT_EQ(DrawCount(), 2u);
    EXPECT_EQ(Draw(0).indices[2], 0u) << "particle 0 in the frame 0 group";
    EXPECT_EQ(Draw(1).indices[2], 4u);
}

TEST_F(EmitterDrawTest, ManyParticlesDrawInBatchesThatFitTheCanvasBuffers)
{
    // 5000 particles need 1,360,000 vertex bytes; the canvas holds 1 MiB.
    m_definition.SetFloat(EmitterData::particleLife, 50.0f);
    Emitter emitter(&m_definition);
    Seed(emitter, {0, 1}, 5000);
    Render(emitter);
    uint32_t const perBatch = GraphicsCanvas::kDynamicBufferBytes / Emitter::kParticleBytes;
    ASSERT_EQ(perBatch, 3855u);
    ASSERT_EQ(DrawCount(), 4u) << "two batches of two frames";
    int primitives = 0;
    for (unsigned d = 0; d < DrawCount(); ++d) {
        HeadlessDrawRecord const draw = Draw(d);
        EXPECT_EQ(draw.outsideVertexRange, 0);
        primitives += draw.primitiveCount;
    }
    EXPECT_EQ(primitives, 10000);
    // The second batch starts again at its own first vertex: particle 3855
    // is its vertex 0.
    HeadlessDrawRecord const tail = Draw(3);
    EXPECT_EQ(tail.indices[2], 0u);
    EXPECT_FLOAT_EQ(VertexFloats(tail, 0)[0], 3855.0f);
}

TEST_F(EmitterDrawTest, NothingIsDrawnWithoutParticlesOrTexture)
{
    Emitter emitter(&m_definition);
    Render(emitter);
    EXPECT_EQ(DrawCount(), 0u);
    EXPECT_FALSE(emitter.WasDrawnThisFrame());

    m_definition.SetTextureName("");
    Emitter bare(&m_definition);
    Seed(bare, {0}, 4);
    Render(bare);
    EXPECT_EQ(DrawCount(), 0u);
}

TEST_F(EmitterDrawTest, SoftParticlesNeedTheEntityTheOptionAndTheDepthBufferAndGiveTheDepthTargetBack)
{
    ASSERT_TRUE(GAME::Test::WriteFileContents(m_dir.File("data/shaders/particle/softparticleadditive.ssh"),
                                              GAME::Test::MakeDrawingSsh({"normal", "emissiveStyle"})));
    GetOptions().SetBool(Options::softParticles, true);
    if (!m_engine.GetUseHighPrecisionDepthBuffer())
        m_graphics.SetGeneration(RenderGenerationId(3));
    ASSERT_TRUE(m_engine.GetUseHighPrecisionDepthBuffer());
    Emitter emitter(&m_definition);
    ASSERT_NE(emitter.GetSoftShader(), nullptr);
    EXPECT_FALSE(emitter.IsSoftInUse()) << "not allowed by the entity";
    Name const emissive = Name::Create("emissiveStyle");
    EXPECT_EQ(emitter.GetShader2(0, emissive), emitter.GetShader());

    emitter.SetCanBeSoft(true);
    emitter.UpdateShader(m_definition);
    ASSERT_TRUE(emitter.IsSoftInUse());
    EXPECT_EQ(emitter.GetShader2(0, emissive), emitter.GetSoftShader());
    EXPECT_EQ(emitter.GetShader2(0, Name::Create("normal")), emitter.GetShader());

    Seed(emitter, {0}, 2);
    RenderSurface* const depthBefore = m_canvas->GetDepthTarget();
    void const* const deviceDepthBefore = State().depthTarget;
    Render(emitter, "emissiveStyle");
    ASSERT_EQ(DrawCount(), 1u);
    EXPECT_EQ(Draw(0).state.depthTarget, nullptr) << "the depth is read while drawing";
    EXPECT_EQ(m_canvas->GetDepthTarget(), depthBefore);
    EXPECT_EQ(State().depthTarget, deviceDepthBefore) << "given back";
    GetOptions().SetBool(Options::softParticles, false);
}

TEST_F(EmitterDrawTest, MatricesCarryTheRegionOffsetAndThePlacement)
{
    Region offset(nullptr, 0, "offset", ABBox(Vec3(), Vec3(64, 64, 64)), IntVec3(10, 0, 0), RegionId(), 0, 0);
    Region home(nullptr, 0, "home", ABBox(Vec3(), Vec3(64, 64, 64)), IntVec3(), RegionId(), 0, 0);
    Coords const turned(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(2, 0, 0));
    struct Case
    {
        bool local;
        bool orientFix;
        // Where the particle at its own (0, 0, 0) lands in the scene.
        Vec3 origin;
        // Where its (1, 0, 0) lands.
        Vec3 unitX;
    };
    // The emitter's region lies 10 along x from the pass's, whose frame
    // moves it by 5 more into the scene; the scene's world-to-screen matrix
    // is the identity.
    Case const cases[] = {
        {false, false, Vec3(15, 0, 0), Vec3(16, 0, 0)},
        {true, false, Vec3(17, 0, 0), Vec3(17, 0, -1)},
        {true, true, Vec3(17, 0, 0), Vec3(18, 0, 0)},
    };
    for (Case const& c : cases) {
        m_definition.SetBoolean(EmitterData::emitLocally, c.local);
        Emitter emitter(&m_definition);
        emitter.SetLocalOrientFix(c.orientFix);
        ABBox box;
        emitter.StopEmitting();
        emitter.Update(WorldCoords(&offset, turned), box, m_definition, nullptr);
        Seed(emitter, {0}, 1);
        Name const style = Name::Create("normal");
        GraphicsShader2 const* shader = emitter.GetShader2(0, style);
        shader->EnsureAvailable();
        RenderablePass pass;
        pass.renderable = &emitter;
        pass.region = &home;
        pass.regionToScene = Coords::Translation(Vec3(5, 0, 0));
        GraphicsScene scene(nullptr);
        ASSERT_TRUE(shader->Begin(shader->FindStyleByName(style)));
        emitter.RenderPass(pass, style, *m_canvas, scene);
        shader->End();
        Mat4 const toScreen = LastObjectToScreenMatrix();
        Vec3 const origin = toScreen.TransformPoint(Vec3());
        Vec3 const unitX = toScreen.TransformPoint(Vec3(1, 0, 0));
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(origin[k], c.origin[k], 1e-4f) << c.local << c.orientFix;
            EXPECT_NEAR(unitX[k], c.unitX[k], 1e-4f) << c.local << c.orientFix;
        }
    }
}

TEST_F(EmitterDrawTest, LogInfoDescribesTheEmitter)
{
    Emitter emitter(&m_definition);
    Seed(emitter, {0}, 3);
    m_engine.ClearMessages();
    emitter.LogInfo();
    for (char const* line : {"Emitter:", "   numParticles: 3", "   region: NULL", "   parent: "})
        EXPECT_TRUE(m_engine.Logged(line)) << line;
    EXPECT_FALSE(m_engine.Logged("   location: ")) << "no region";
}

TEST_F(EmitterDrawTest, EmitterEntersTheSceneWithItsParentOrInTheEffectEditor)
{
    Emitter emitter(&m_definition);
    ABBox box;
    emitter.Update(WorldCoords(), box, m_definition, nullptr);
    ASSERT_TRUE(emitter.IsEnabled());
    GraphicsScene scene(nullptr);
    scene.SetRenderFlags(RENDER_FLAG_DEFAULT);
    emitter.AddToScene(scene, nullptr);
    EXPECT_TRUE(scene.GetRenderables().empty()) << "no parent in the game";
    Region editor(nullptr, 0, "editor", ABBox(Vec3(), Vec3(64, 64, 64)), IntVec3(), RegionId(), 0, 0);
    emitter.SetEditorRegion(&editor);
    scene.SetRegionToSceneCoords(&editor, Coords());
    m_engine.SetPSEditorMode();
    emitter.AddToScene(scene, nullptr);
    ASSERT_EQ(scene.GetRenderables().size(), 1u);
}

} // namespace
} // namespace GAME
