/*
 * Checks how many draws, triangles and vertices the strip effects produce when their pass is
 * rendered on a headless device. Each test creates an effect through the object manager, places it
 * in the region made by SetUp and hands it to DrawPass, which clears the draw log, renders and
 * counts the records left. Single records are then read back with Draw(i), so those reads must
 * come before the next DrawPass.
 */
#include "effects/LineEffect.h"
#include "effects/Lightning2.h"

#include "core/Name.h"
#include "core/ObjectManager.h"
#include "core/Rand.h"
#include "core/WorldVec3.h"
#include "graphics/GraphicsShader2.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderablePass.h"
#include "tests/graphics/CanvasFixture.h"
#include "tests/support/RegionFixture.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <vector>

namespace GAME::Test {
namespace {

// Strips drawn on a headless device through the canvas's dynamic buffers,
// with the canvas fixture's drawing shader.
class BeamStripDrawTest : public CanvasFixture
{
protected:
    void SetUp() override
    {
        CanvasFixture::SetUp();
        // Any manager left over goes before the world is made, so that what is created from here
        // on does not share it.
        ObjectManager::Destroy();
        World* world = m_engine.MakeWorld();
        AddRegionRow(*world, 1);
        m_region = world->GetRegion(0);
    }
    void TearDown() override
    {
        // Pending objects are destroyed while their manager still exists, and both go before the
        // base fixture is torn down.
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
        CanvasFixture::TearDown();
    }

    // Draws the renderable's pass in the "normal" style, inside its Begin and
    // End; answers the number of draws.
    unsigned DrawPass(StripRenderable const& renderable)
    {
        // Cleared first, so that DrawCount covers this pass alone and Draw(0) is its first draw.
        m_control.ClearDrawLog(m_device);
        GraphicsShader2 const* shader = renderable.GetShader2(0, Name::noName);
        Name const style = Name::Create("normal");
        RenderablePass pass;
        pass.renderable = &renderable;
        pass.style = style;
        GraphicsScene scene(nullptr);
        // A renderable without a shader still goes through RenderPass, which has to draw nothing
        // of its own accord.
        if (shader != nullptr) {
            shader->EnsureAvailable();
            EXPECT_TRUE(shader->Begin(shader->FindStyleByName(style)));
        }
        renderable.RenderPass(pass, style, *m_canvas, scene);
        if (shader != nullptr)
            shader->End();
        return DrawCount();
    }

    // Points lie 0.1 apart along x, so n points make n - 1 segments.
    static LineEffect::PointList BeamStripLine(int points)
    {
        LineEffect::PointList list;
        for (int i = 0; i < points; ++i)
            list.push_back(Vec3(static_cast<float>(i) * 0.1f, 0, 0));
        return list;
    }

    Region* m_region = nullptr;
};

TEST_F(BeamStripDrawTest, EachStripOfALineEffectIsOneDrawOfAtMostFiveHundredSegments)
{
    auto* line = RegistryCast<LineEffect>(ObjectManager::Get()->CreateObject("LineEffect"));
    ASSERT_NE(line, nullptr);
    line->SetShader("shaders/basic.ssh");
    line->SetStart(WorldVec3(m_region, Vec3()));
    line->SetEnd(WorldVec3(m_region, Vec3(3, 0, 0)));
    // The single point has no segment and yields no draw, which leaves two draws in the order of
    // the lists.
    line->SetPointLists({BeamStripLine(4), BeamStripLine(1), BeamStripLine(600)});
    // The default fractions draw nothing.
    EXPECT_EQ(DrawPass(*line), 0u);
    line->SetTopBottomPercent(1.0f, 0.0f);
    ASSERT_EQ(DrawPass(*line), 2u);
    struct Case
    {
        int primitives;
        int vertices;
    };
    // A strip of n segments has 2n triangles on n + 1 pairs of vertices: 4 points give 3 segments,
    // 6 triangles and 8 vertices. The 600 points have 599 segments, but the draw stops at 500,
    // with 1000 triangles and 1002 vertices.
    Case const cases[] = {{6, 8}, {1000, 1002}};
    for (unsigned i = 0; i < 2; ++i) {
        HeadlessDrawRecord const draw = Draw(i);
        EXPECT_EQ(draw.stride, 24u);
        EXPECT_EQ(draw.primitiveCount, cases[i].primitives) << i;
        EXPECT_EQ(draw.vertexCount, cases[i].vertices) << i;
        EXPECT_EQ(draw.indexCount, static_cast<unsigned>(3 * cases[i].primitives)) << i;
        EXPECT_EQ(draw.outsideVertexRange, 0) << i;
    }
    // Without a shader, or without a start region, nothing is drawn.
    line->SetShader("");
    EXPECT_EQ(DrawPass(*line), 0u);
    line->SetShader("shaders/basic.ssh");
    line->SetStart(WorldVec3());
    EXPECT_EQ(DrawPass(*line), 0u);
    ObjectManager::Get()->DestroyObjectEx(line, __FILE__, __LINE__);
}

TEST_F(BeamStripDrawTest, ALightningBoltIsOneDrawOfAllItsTendrils)
{
    // A fixed seed keeps the bolt the same from run to run, so the check for more than one tendril
    // does not hang on chance.
    SeedRand(3);
    auto* bolt = RegistryCast<Lightning2>(ObjectManager::Get()->CreateObject("Lightning2"));
    ASSERT_NE(bolt, nullptr);
    bolt->SetShader("shaders/basic.ssh");
    bolt->SetStart(WorldVec3(m_region, Vec3(0, 0, 0)));
    bolt->SetEnd(WorldVec3(m_region, Vec3(20, 0, 0)));
    bolt->Generate();
    ASSERT_GT(bolt->GetTendrils().size(), 1u);
    int segments = 0;
    int pairs = 0;
    // Tendrils share the draw but not their vertices: two of 3 and 4 points would give 5 segments
    // and 7 pairs, so 10 triangles and 14 vertices.
    for (Lightning2::Tendril const& tendril : bolt->GetTendrils()) {
        segments += static_cast<int>(tendril.points.size()) - 1;
        pairs += static_cast<int>(tendril.points.size());
    }
    ASSERT_EQ(DrawPass(*bolt), 1u);
    HeadlessDrawRecord const draw = Draw(0);
    EXPECT_EQ(draw.stride, 24u);
    EXPECT_EQ(draw.primitiveCount, 2 * segments);
    EXPECT_EQ(draw.vertexCount, 2 * pairs);
    EXPECT_EQ(draw.outsideVertexRange, 0);
    ObjectManager::Get()->DestroyObjectEx(bolt, __FILE__, __LINE__);
}

} // namespace
} // namespace GAME::Test
