// The ripple slots, their draws from the shared rand and what the set writes
// and draws on the headless device.

#include "environment/WaterRippleSet.h"

#include "core/Rand.h"
#include "environment/WaterRenderVertex.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderBuffers.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderStyleNames.h"
#include "scene/RenderablePass.h"
#include "tests/scene/MeshFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace GAME::Test {
namespace {

// Gives each test an empty ripple set on a recording device, with a shader of one style and a
// fixed random sequence. Draw() and VertexOf() turn what the set submits back into vertices that
// can be compared.
class WaterRippleSetTest : public MeshFixture
{
protected:
    void SetUp() override
    {
        MeshFixture::SetUp();
        // The draws' indices and vertices are read back.
        m_control.SetDrawRecording(m_device, true);
        SshSection section;
        // The section is named after the generation the device runs under, so that it is the one
        // found for it. It holds the emissive style alone; the sort order 4100 is what the set
        // must report for that style later on.
        section.generation = RenderDevice::GetNameForGeneration(m_graphics.GetGenerationId());
        section.styles.push_back({"emissiveStyle", 4100, {SshPass{}}});
        WriteData(WaterRippleSet::kShaderName, MakeSsh({section}));
        // Ripples take their sizes and places from the shared random sequence, so a fixed seed
        // gives each test the same ripples whatever ran before it.
        SeedRand(7);
        m_set = std::make_unique<WaterRippleSet>();
        // The set must know its device and vertex declaration before CreateBuffers(), which takes
        // no device of its own.
        m_set->SetDevice(m_device, CreateWaterVertexDeclaration(m_device));
        m_set->CreateBuffers();
        m_scene.SetRegionToSceneCoords(nullptr, Coords());
    }
    void TearDown() override
    {
        // The scene and the set let go of their device objects while the device still exists; the
        // base tears it down last. Seeding again keeps this fixture's sequence from running on
        // into other tests.
        m_scene.Release();
        m_set.reset();
        SeedRand(1);
        MeshFixture::TearDown();
    }

    // Draws the set's pass as the scene renderer does and answers the draws.
    std::vector<HeadlessDrawRecord> Draw()
    {
        m_control.ClearDrawLog(m_device);
        Name const style = RenderStyleNames::Get().emissiveStyle;
        GraphicsShader2 const* shader = m_set->GetShader2(0, style);
        // ASSERT macros need a function that returns void, so the null shader is reported here and
        // then left by hand with an empty list.
        EXPECT_NE(shader, nullptr);
        if (shader == nullptr)
            return {};
        // The shader has to be available before Begin() can select a style in it, and the pass is
        // drawn between Begin() and End(), as its draws use the style begun there.
        shader->EnsureAvailable();
        RenderablePass pass;
        pass.renderable = m_set.get();
        pass.style = style;
        shader->Begin(shader->FindStyleByName(style));
        m_set->RenderPass(pass, style, m_graphics.GetCanvas(), m_scene);
        shader->End();
        std::vector<HeadlessDrawRecord> draws;
        for (unsigned i = 0; i < m_control.GetDrawCount(m_device); ++i)
            draws.push_back(m_control.GetDraw(m_device, i));
        return draws;
    }

    // The device keeps, per index read, the vertex it fetched.
    static WaterVertex VertexOf(HeadlessDrawRecord const& draw, uint32_t index)
    {
        WaterVertex vertex;
        // The recorded vertices lie in the order of the index reads, not of the vertex buffer: the
        // vertex of read k is at k * stride. The first read of the wanted index is enough, since
        // repeated reads fetch the same vertex. Ask only for indices the draw uses.
        for (uint32_t k = 0; k < draw.indexCount; ++k) {
            if (draw.indices[k] == index) {
                std::memcpy(&vertex, draw.vertices + k * draw.stride, sizeof(vertex));
                break;
            }
        }
        return vertex;
    }

    // Held by pointer so that TearDown() can destroy the set before the device goes, which a plain
    // member would outlive.
    std::unique_ptr<WaterRippleSet> m_set;
    GraphicsScene m_scene{nullptr};
};

TEST_F(WaterRippleSetTest, AlphaPeaksAtHalfTheMaximum)
{
    struct Case
    {
        // The alpha rises evenly to 1 at half the maximum and falls evenly to 0 at the maximum:
        // with a maximum of 1, both 0.25 and 0.75 are halfway and give 0.5.
        float radius, alpha;
    } const cases[] = {{0.0f, 0.0f}, {0.25f, 0.5f}, {0.5f, 1.0f}, {0.75f, 0.5f}, {1.0f, 0.0f}};
    for (Case const& c : cases)
        EXPECT_FLOAT_EQ(WaterRippleSet::Alpha(c.radius, 1.0f), c.alpha) << c.radius;
}

TEST_F(WaterRippleSetTest, NewRippleDrawsRadiusMaximumXAndZInThatOrder)
{
    SeedRand(99);
    // The four numbers are taken first, then the same seed is set again, so AddRipple() meets the
    // same sequence. An additional draw or another order inside it would shift the values compared
    // below.
    int draws[4];
    for (int& d : draws)
        d = Rand();
    SeedRand(99);
    ASSERT_TRUE(m_set->AddRipple(Vec3(10.0f, 2.0f, 20.0f), 3.0f));
    // Dividing by 32767 brings a draw to the range 0 to 1. The first radius thus lies between 0.3
    // and 0.7, the maximum within 0.2 of the 3.0 asked for, and x and z within 0.2 of the given
    // point.
    auto fraction = [](int d) { return static_cast<float>(d) / 32767.0f; };
    WaterRippleSet::Ripple const& ripple = m_set->GetRipple(0);
    EXPECT_TRUE(ripple.active);
    EXPECT_FLOAT_EQ(ripple.radius, 0.3f + 0.4f * fraction(draws[0]));
    EXPECT_FLOAT_EQ(ripple.maxRadius, 2.8f + 0.4f * fraction(draws[1]));
    EXPECT_FLOAT_EQ(ripple.center.x, 10.0f - 0.2f + 0.4f * fraction(draws[2]));
    EXPECT_FLOAT_EQ(ripple.center.z, 20.0f - 0.2f + 0.4f * fraction(draws[3]));
    // The height is not random: the ripple is lifted 0.01 above the point given.
    EXPECT_FLOAT_EQ(ripple.center.y, 2.01f);
}

TEST_F(WaterRippleSetTest, TheSlotPastTheLastIsDroppedUntilOneExpires)
{
    for (unsigned i = 0; i < WaterRippleSet::kMaxRipples; ++i)
        ASSERT_TRUE(m_set->AddRipple(Vec3(), 1.0f)) << i;
    // With the slots full a new ripple is refused and the old ones stay; none is replaced to make
    // room.
    EXPECT_FALSE(m_set->AddRipple(Vec3(), 1.0f));
    EXPECT_EQ(m_set->GetNumActive(), WaterRippleSet::kMaxRipples);

    // Every ripple reaches its maximum and is still written; the next update
    // frees it.
    m_set->UpdateRipples(100000);
    EXPECT_EQ(m_set->GetNumWritten(), WaterRippleSet::kMaxRipples);
    EXPECT_EQ(m_set->GetNumActive(), WaterRippleSet::kMaxRipples);
    m_set->UpdateRipples(1);
    EXPECT_EQ(m_set->GetNumWritten(), 0u);
    EXPECT_EQ(m_set->GetNumActive(), 0u);
    EXPECT_TRUE(m_set->AddRipple(Vec3(), 1.0f));
}

TEST_F(WaterRippleSetTest, AnUpdateOfNoTimeRewritesWithoutGrowing)
{
    ASSERT_TRUE(m_set->AddRipple(Vec3(), 2.0f));
    ASSERT_TRUE(m_set->AddRipple(Vec3(5.0f, 0.0f, 5.0f), 2.0f));
    float const before = m_set->GetRipple(1).radius;
    // An update of 0 is a way to write the vertices of the active ripples without moving them on.
    m_set->UpdateRipples(0);
    EXPECT_EQ(m_set->GetNumWritten(), 2u);
    EXPECT_FLOAT_EQ(m_set->GetRipple(1).radius, before);
    m_set->UpdateRipples(100);
    EXPECT_FLOAT_EQ(m_set->GetRipple(1).radius, std::min(before + 0.1f, m_set->GetRipple(1).maxRadius));
}

TEST_F(WaterRippleSetTest, DrawsEachRippleAsAQuadTurnedByItsSlot)
{
    ASSERT_TRUE(m_set->AddRipple(Vec3(), 2.0f));
    ASSERT_TRUE(m_set->AddRipple(Vec3(4.0f, 1.0f, 4.0f), 2.0f));
    // Taken by value on purpose: the update below grows the ripple in its slot, but the corners
    // are written with the radius from before that step.
    WaterRippleSet::Ripple const slot1 = m_set->GetRipple(1);
    m_set->UpdateRipples(50);
    std::vector<HeadlessDrawRecord> const draws = Draw();
    ASSERT_EQ(draws.size(), 1u);
    HeadlessDrawRecord const& draw = draws[0];
    EXPECT_STREQ(draw.objectName, "WaterRippleSet");
    EXPECT_EQ(draw.primitiveType, RPT_TRIANGLE_LIST);
    // A ripple has four vertices and two triangles, so two ripples make 8 vertices and 12 indices.
    // The second quad's indices are the first's plus 4, which is why slot 1 is read from vertex 4
    // on.
    EXPECT_EQ(draw.vertexCount, 8);
    EXPECT_EQ(draw.primitiveCount, 4);
    EXPECT_EQ(draw.stride, 32u);
    ASSERT_EQ(draw.indexCount, 12u);
    uint32_t const expected[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    for (unsigned k = 0; k < 12; ++k)
        EXPECT_EQ(draw.indices[k], expected[k]) << k;

    // Slot 1's first corner is centre + a + b at the radius before the step.
    float const theta = 1.0f * 16777620.0f;
    float const r = slot1.radius;
    WaterVertex const corner = VertexOf(draw, 4);
    // The half-axes are a = (r cos, r sin) and b = (-r sin, r cos) in x and z. They are at right
    // angles and both of length r, so the quad is a square with sides of 2r.
    EXPECT_NEAR(corner.position.x, slot1.center.x + r * std::cos(theta) - r * std::sin(theta), 1e-4f);
    EXPECT_NEAR(corner.position.z, slot1.center.z + r * std::sin(theta) + r * std::cos(theta), 1e-4f);
    EXPECT_FLOAT_EQ(corner.position.y, slot1.center.y);
    EXPECT_EQ(corner.u, 1.0f);
    EXPECT_EQ(corner.v, 1.0f);
    EXPECT_EQ(corner.directionX, 1.0f);
    EXPECT_EQ(corner.directionZ, 0.0f);
    WaterRippleSet::Ripple const& grown = m_set->GetRipple(1);
    // Unlike the corners, the alpha comes from the radius after the step. It is cut to a whole
    // number and put in the top byte with the colour bytes at 0: an alpha of 0.5 gives 127.5,
    // hence 127 << 24.
    uint32_t const alpha = static_cast<uint32_t>(WaterRippleSet::Alpha(grown.radius, grown.maxRadius) * 255.0f);
    for (unsigned k = 4; k < 8; ++k)
        EXPECT_EQ(VertexOf(draw, k).color, alpha << 24) << k;
}

TEST_F(WaterRippleSetTest, PassesSortOrderAndBuffersFollowTheDevice)
{
    RenderStyleNames const& styles = RenderStyleNames::Get();
    EXPECT_EQ(m_set->GetNumRenderPasses(styles.depthStyle, RGI_COUNT), 0);
    EXPECT_EQ(m_set->GetNumRenderPasses(styles.emissiveStyle, RGI_COUNT), 1);
    // The sort order comes from the shader's style and is the 4100 written in SetUp(). A style the
    // shader does not have gives 0.
    EXPECT_EQ(m_set->GetRenderPassSortOrder(0, styles.emissiveStyle, 0, RGI_COUNT), 4100);
    EXPECT_EQ(m_set->GetRenderPassSortOrder(0, styles.fogStyle, 0, RGI_COUNT), 0);
    // The addresses are compared because the style passed in is to be returned itself, not a copy
    // of it.
    EXPECT_EQ(&m_set->GetShaderStyle(0, styles.fogStyle, RGI_COUNT, nullptr), &styles.fogStyle);

    ASSERT_NE(m_set->GetVertexBuffer(), nullptr);
    EXPECT_EQ(m_set->GetVertexBuffer()->GetSize(), WaterRippleSet::kVertexBytes);
    ASSERT_TRUE(m_set->AddRipple(Vec3(), 2.0f));
    int const live = Counters().liveDynamicVertexBuffers;

    // Without buffers nothing grows or draws; buffers made again draw the
    // same ripple.
    m_set->ReleaseBuffers();
    // The set owns exactly one dynamic vertex buffer, so the live count drops by one here and
    // returns to its old value when the buffers are made again.
    EXPECT_EQ(Counters().liveDynamicVertexBuffers, live - 1);
    float const radius = m_set->GetRipple(0).radius;
    // The slots outlive the buffers, but time does not pass for them meanwhile: the radius stays
    // and no draw is made.
    m_set->UpdateRipples(100);
    EXPECT_EQ(m_set->GetRipple(0).radius, radius);
    EXPECT_TRUE(Draw().empty());
    m_set->CreateBuffers();
    EXPECT_EQ(Counters().liveDynamicVertexBuffers, live);
    // The ripple counts as written and can be drawn without another UpdateRipples() after
    // CreateBuffers().
    EXPECT_EQ(m_set->GetNumWritten(), 1u);
    EXPECT_EQ(Draw().size(), 1u);
}

} // namespace
} // namespace GAME::Test
