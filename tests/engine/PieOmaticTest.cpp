/*
 * Checks a round progress indicator: a background picture with a ring of segments that switch off
 * one after another and then on again. Updates drive two separate things, the fade of the whole
 * and a timer that flips the next segment, in a smooth mode of 30 blended segments or a wedge mode
 * of 10 hard ones. Most tests step the time and read the state back; the drawing tests render to a
 * recording canvas and compare vertices with values worked out from the segments. The remaining
 * ones cover missing pictures and the references held.
 */
#include "engine/PieOmatic.h"

#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "graphics/Viewport.h"
#include "resources/BaseResourceManager.h"
#include "graphics/RenderVertexDeclaration.h"
#include "tests/graphics/CanvasFixture.h"
#include "tests/support/DdsWriter.h"
#include "tests/support/TexWriter.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace GAME::Test {
namespace {

constexpr char kPieBackground[] = "ui/pie/background.tex";
constexpr char kPieSegments[] = "ui/pie/segments.tex";
// The segment picture is 64 pixels wide: the circle's radius before scaling.
constexpr float kPieRadius = 64.0f * 0.70710677f;

std::vector<uint8_t> PieTexture(uint32_t width, uint32_t height)
{
    DdsLayout layout;
    layout.width = width;
    layout.height = height;
    return MakeTex({MakeDds(layout)}, 1.0f);
}

// The indicator over the canvas fixture's headless device, its pictures
// (background 40 x 24, segments 64 x 64) and its drawing shader, with the
// style the segments use, in the data folder.
class PieOmaticTest : public CanvasFixture
{
protected:
    PieOmaticTest() { m_drawingStyles = {"normal", "overwrite", "filtered"}; }
    void SetUp() override
    {
        CanvasFixture::SetUp();
        std::filesystem::create_directories(m_dir.File("data/ui/pie"));
        ASSERT_TRUE(WriteFileContents(m_dir.File("data/") + kPieBackground, PieTexture(40, 24)));
        ASSERT_TRUE(WriteFileContents(m_dir.File("data/") + kPieSegments, PieTexture(64, 64)));
    }
    std::unique_ptr<PieOmatic> MakePie() const { return std::make_unique<PieOmatic>(kPieBackground, kPieSegments); }
    // The segments' target alphas in order.
    static std::vector<float> Targets(PieOmatic const& pie)
    {
        std::vector<float> targets;
        for (PieOmatic::Segment const& segment : pie.GetSegments())
            targets.push_back(segment.targetAlpha);
        return targets;
    }
    // `flipped` segments from the first out, the rest on.
    static std::vector<float> FirstOut(size_t count, size_t flipped)
    {
        // FirstOut(30, 3) is three zeros and 27 ones. The flipped count must not exceed the size,
        // as the fill does not check it.
        std::vector<float> targets(count, 1.0f);
        std::fill(targets.begin(), targets.begin() + flipped, 0.0f);
        return targets;
    }
    static uint32_t PieColor(float alpha) { return PackColor(Color(1.0f, 1.0f, 1.0f, alpha)); }
    static void ExpectPieVertex(CanvasVertex const& vertex, Vec2 const& position, Vec2 const& uv, float alpha,
                                std::string const& what)
    {
        // The canvas is flat, and its vertical coordinate is kept in the vertex's z, hence the
        // comparison with the position's y.
        EXPECT_NEAR(vertex.position.x, position.x, 1e-3f) << what;
        EXPECT_NEAR(vertex.position.z, position.y, 1e-3f) << what;
        EXPECT_NEAR(vertex.uv.x, uv.x, 1e-5f) << what;
        EXPECT_NEAR(vertex.uv.y, uv.y, 1e-5f) << what;
        EXPECT_EQ(vertex.color, PieColor(alpha)) << what;
    }
};

TEST_F(PieOmaticTest, AnUpdateCountsAtMostATenthOfASecondAndANegativeTimeAsThat)
{
    struct Case
    {
        int elapsed;
        float fade;
        uint32_t timer;
        uint32_t flipped;
    };
    // A smooth flip every 66 ms.
    Case const cases[] = {
        {0, 0.0f, 0, 0},    {40, 0.04f, 40, 0}, {66, 0.066f, 0, 1},     {100, 0.1f, 34, 1},
        {250, 0.1f, 34, 1}, {-5, 0.1f, 34, 1},  {INT_MIN, 0.1f, 34, 1},
    };
    for (Case const& c : cases) {
        std::unique_ptr<PieOmatic> pie = MakePie();
        pie->FadeIn();
        pie->Update(c.elapsed);
        EXPECT_NEAR(pie->GetFade(), c.fade, 1e-6f) << c.elapsed;
        EXPECT_EQ(pie->GetTimer(), c.timer) << c.elapsed;
        EXPECT_EQ(pie->GetNextSegment(), c.flipped) << c.elapsed;
        EXPECT_EQ(Targets(*pie), FirstOut(30, c.flipped)) << c.elapsed;
    }
}

TEST_F(PieOmaticTest, FadingTakesASecondEachWayAndSnapsToItsTarget)
{
    std::unique_ptr<PieOmatic> pie = MakePie();
    EXPECT_EQ(pie->GetFade(), 0.0f);
    pie->FadeIn();
    EXPECT_EQ(pie->GetFade(), 0.0f) << "only the target moves";
    for (int i = 0; i < 9; ++i)
        pie->Update(100);
    EXPECT_NEAR(pie->GetFade(), 0.9f, 1e-5f);
    pie->Update(100);
    // Ten steps of 0.1 may add up to slightly less than 1 in floating point. The eleventh closes
    // such a gap, and the exact comparison shows that the fade stops at its target.
    pie->Update(100);
    EXPECT_EQ(pie->GetFade(), 1.0f) << "never past the target";
    pie->FadeOut();
    pie->Update(30);
    EXPECT_NEAR(pie->GetFade(), 0.97f, 1e-6f);
}

TEST_F(PieOmaticTest, SmoothModeFlipsOneSegmentThenTwoAndEmptiesInATurn)
{
    std::unique_ptr<PieOmatic> pie = MakePie();
    ASSERT_FALSE(pie->IsWedgeMode());
    ASSERT_EQ(pie->GetSegments().size(), 30u);
    pie->Update(100);
    EXPECT_EQ(pie->GetTimer(), 34u);
    EXPECT_EQ(Targets(*pie), FirstOut(30, 1));
    EXPECT_EQ(pie->GetSegments()[0].alpha, 1.0f) << "segments move before the flips";

    pie->Update(100); // 134 -> 68 -> 2
    EXPECT_EQ(pie->GetTimer(), 2u);
    EXPECT_EQ(pie->GetNextSegment(), 3u);
    EXPECT_EQ(Targets(*pie), FirstOut(30, 3));
    EXPECT_NEAR(pie->GetSegments()[0].alpha, 0.8f, 1e-6f) << "a fifth of its 500 ms fade";
    // Its flip fell due in this same update, after the segments had moved, so its fade begins with
    // the next one.
    EXPECT_EQ(pie->GetSegments()[1].alpha, 1.0f);

    // 2000 ms in all: thirty flips, the circle is empty and starts again.
    for (int i = 0; i < 18; ++i)
        pie->Update(100);
    // 20 updates of 100 ms hold 30 flips of 66 ms, 1980 in all, with 20 ms left over. The
    // thirtieth flip takes the index from 29 back to 0, and the next turn switches the segments on
    // again in the same order.
    EXPECT_EQ(pie->GetNextSegment(), 0u);
    EXPECT_EQ(Targets(*pie), FirstOut(30, 30));
    for (int i = 0; i < 20; ++i)
        pie->Update(100);
    EXPECT_EQ(Targets(*pie), FirstOut(30, 0)) << "refilled in the next turn";
}

TEST_F(PieOmaticTest, WedgeModeSwitchesAtOnceAndDropsTheTimeLeftOver)
{
    std::unique_ptr<PieOmatic> pie = MakePie();
    pie->Update(50);
    pie->Update(50); // one smooth flip, 34 ms left
    pie->SetWedgeMode(true);
    EXPECT_TRUE(pie->IsWedgeMode());
    EXPECT_EQ(pie->GetSegments().size(), 10u);
    EXPECT_EQ(Targets(*pie), FirstOut(10, 0)) << "rebuilt fully visible";
    EXPECT_EQ(pie->GetNextSegment(), 0u);
    EXPECT_EQ(pie->GetTimer(), 34u) << "the mode change keeps the timer";

    pie->Update(100); // 134
    EXPECT_EQ(Targets(*pie), FirstOut(10, 0));
    pie->Update(150); // 284: one flip every 200 ms, the rest dropped
    // Smooth mode would have carried the time beyond the interval over to the next flip; here the
    // timer starts again from nothing.
    EXPECT_EQ(pie->GetTimer(), 0u);
    EXPECT_EQ(pie->GetNextSegment(), 1u);
    EXPECT_EQ(Targets(*pie), FirstOut(10, 1));
    // As in smooth mode, the segments move before the flip is made, so the wedge is still visible
    // until the next update, however short that is.
    EXPECT_EQ(pie->GetSegments()[0].alpha, 1.0f);
    pie->Update(1);
    EXPECT_EQ(pie->GetSegments()[0].alpha, 0.0f) << "a wedge needs no fade";
}

TEST_F(PieOmaticTest, SegmentsRunClockwiseFromStraightUp)
{
    std::unique_ptr<PieOmatic> pie = MakePie();
    struct Case
    {
        bool wedge;
        size_t index;
        float x, y, u, v;
    };
    // The circle passes through the corners of the square picture, so its radius is half the
    // diagonal, about 0.707 of the width. Straight up and straight down it therefore reaches
    // beyond the picture, to about -0.207 and 1.207 in texture coordinates.
    float const low = (1.0f - 1.4142135f) * 0.5f;
    float const high = (1.0f + 1.4142135f) * 0.5f;
    Case const cases[] = {
        {false, 0, 0.0f, -kPieRadius, 0.5f, low},
        {false, 15, 0.0f, kPieRadius, 0.5f, high},
        {true, 0, 0.0f, -kPieRadius, 0.5f, low},
        {true, 5, 0.0f, kPieRadius, 0.5f, high},
        // 12 degrees on from straight up lies to the right: clockwise on a
        // screen whose y runs down.
        {false, 1, 0.20791169f * kPieRadius, -0.9781476f * kPieRadius, 0.64701576f, -0.19165477f},
    };
    for (Case const& c : cases) {
        pie->SetWedgeMode(c.wedge);
        // Positions are offsets from the centre before scaling. Index 15 of 30 and index 5 of 10
        // are both half a turn from the start and must point straight down.
        PieOmatic::Segment const& segment = pie->GetSegments().at(c.index);
        std::string const what = std::to_string(c.wedge) + " " + std::to_string(c.index);
        EXPECT_NEAR(segment.x, c.x, 1e-3f) << what;
        EXPECT_NEAR(segment.y, c.y, 1e-3f) << what;
        EXPECT_NEAR(segment.u, c.u, 1e-5f) << what;
        EXPECT_NEAR(segment.v, c.v, 1e-5f) << what;
        EXPECT_EQ(segment.alpha, 1.0f) << what;
        EXPECT_EQ(segment.targetAlpha, 1.0f) << what;
    }
}

TEST_F(PieOmaticTest, AFadeOfZeroStillSubmitsThePictureAndTheSegments)
{
    std::unique_ptr<PieOmatic> pie = MakePie();
    pie->Render(*m_canvas, Vec2(160, 100), 1.0f);
    ASSERT_EQ(DrawCount(), 2u);
    HeadlessDrawRecord const background = Draw(0);
    EXPECT_EQ(background.styleName, std::string("normal"));
    EXPECT_EQ(background.state.textures[0], pie->GetBackgroundTexture()->GetTexture());
    std::vector<CanvasVertex> const corners = ReadVertices(background);
    ASSERT_EQ(corners.size(), 6u);
    // The indicator was never faded in, so its fade of 0 cancels the alpha of 1 passed to Render,
    // while the geometry is still submitted.
    for (CanvasVertex const& corner : corners) {
        EXPECT_EQ(corner.color, PieColor(0.0f));
        // Half the picture's 40 x 24, centred.
        EXPECT_TRUE(corner.position.x == 150.0f || corner.position.x == 170.0f) << corner.position.x;
        EXPECT_TRUE(corner.position.z == 94.0f || corner.position.z == 106.0f) << corner.position.z;
    }

    HeadlessDrawRecord const segments = Draw(1);
    EXPECT_EQ(segments.styleName, std::string("filtered"));
    EXPECT_EQ(segments.state.textures[0], pie->GetSegmentTexture()->GetTexture());
    std::vector<CanvasVertex> const vertices = ReadVertices(segments);
    EXPECT_EQ(vertices.size(), 30u * 6u) << "two triangles a segment";
    for (CanvasVertex const& vertex : vertices)
        EXPECT_EQ(vertex.color, PieColor(0.0f));
}

TEST_F(PieOmaticTest, AWedgeIsOneTriangleInItsOwnOpacity)
{
    std::unique_ptr<PieOmatic> pie = MakePie();
    pie->FadeIn();
    for (int i = 0; i < 11; ++i)
        pie->Update(100);
    ASSERT_EQ(pie->GetFade(), 1.0f);
    pie->SetWedgeMode(true);
    // How soon the first flip comes depends on the time that smooth mode left in the timer, so the
    // loop waits for the index to move instead of counting updates.
    while (pie->GetNextSegment() == 0)
        pie->Update(100);
    pie->Update(1);
    ASSERT_EQ(pie->GetSegments()[0].alpha, 0.0f);
    ASSERT_EQ(pie->GetSegments()[1].alpha, 1.0f);

    Vec2 const centre(100, 80);
    pie->Render(*m_canvas, centre, 0.5f);
    ASSERT_EQ(DrawCount(), 2u);
    EXPECT_EQ(ReadVertices(Draw(0)).front().color, PieColor(0.5f)) << "the picture at fade times alpha";
    std::vector<CanvasVertex> const vertices = ReadVertices(Draw(1));
    ASSERT_EQ(vertices.size(), 30u);
    std::vector<PieOmatic::Segment> const& segments = pie->GetSegments();
    // A hidden wedge, a visible one, and the last, whose far edge is the start of wedge 0.
    for (size_t i : {size_t(0), size_t(1), size_t(9)}) {
        PieOmatic::Segment const& from = segments[i];
        PieOmatic::Segment const& to = segments[(i + 1) % 10];
        // Only the wedge's own alpha counts, without its neighbour's. The whole indicator is fully
        // faded in, so what remains is the 0.5 passed to Render.
        float const alpha = from.alpha * 0.5f;
        std::string const what = "wedge " + std::to_string(i);
        ExpectPieVertex(vertices[i * 3], centre, Vec2(0.5f, 0.5f), alpha, what);
        ExpectPieVertex(vertices[i * 3 + 1], centre + Vec2(from.x, from.y) * 0.5f, Vec2(from.u, from.v), alpha, what);
        ExpectPieVertex(vertices[i * 3 + 2], centre + Vec2(to.x, to.y) * 0.5f, Vec2(to.u, to.v), alpha, what);
    }
}

TEST_F(PieOmaticTest, SmoothSegmentsBlendTowardsTheirNeighbours)
{
    std::unique_ptr<PieOmatic> pie = MakePie();
    pie->FadeIn();
    pie->Update(100);
    pie->Update(100);
    pie->Update(100);
    // Segment 0 is fading out, 1 and 2 have begun to, the rest are on.
    std::vector<PieOmatic::Segment> const& segments = pie->GetSegments();
    // Segment 0 was flipped in the first update and has faded through the two that followed, 0.2
    // each time. Segment 1 was flipped in the second and has faded once.
    ASSERT_NEAR(segments[0].alpha, 0.6f, 1e-6f);
    ASSERT_NEAR(segments[1].alpha, 0.8f, 1e-6f);
    float const fade = pie->GetFade();
    ASSERT_NEAR(fade, 0.3f, 1e-6f);

    Vec2 const centre(160, 100);
    pie->Render(*m_canvas, centre, 1.0f);
    ASSERT_EQ(DrawCount(), 2u);
    std::vector<CanvasVertex> const vertices = ReadVertices(Draw(1));
    ASSERT_EQ(vertices.size(), 180u);
    // Segment 0 runs from 0.6 to its neighbour's 0.8. Segment 29 runs from 1.0 to the 0.6 of
    // segment 0, which also checks that the ring closes.
    for (size_t i : {size_t(0), size_t(29)}) {
        PieOmatic::Segment const& from = segments[i];
        PieOmatic::Segment const& to = segments[(i + 1) % 30];
        Vec2 const p0 = centre + Vec2(from.x, from.y) * 0.5f;
        Vec2 const p1 = centre + Vec2(to.x, to.y) * 0.5f;
        // The midpoint of the outer edge splits the segment into two triangles, centre to start to
        // middle and centre to middle to end, so that the opacity can run evenly from one edge to
        // the other.
        Vec2 const middle = (p0 + p1) * 0.5f;
        Vec2 const middleUv = (Vec2(from.u, from.v) + Vec2(to.u, to.v)) * 0.5f;
        // The centre and the midpoint take the average of both edges. For segment 0 that is (0.6 +
        // 0.8) / 2 = 0.7, times the fade of 0.3, which gives 0.21.
        float const mean = (from.alpha + to.alpha) * 0.5f * fade;
        std::string const what = "segment " + std::to_string(i);
        CanvasVertex const* v = &vertices[i * 6];
        ExpectPieVertex(v[0], centre, Vec2(0.5f, 0.5f), mean, what);
        ExpectPieVertex(v[1], p0, Vec2(from.u, from.v), from.alpha * fade, what);
        ExpectPieVertex(v[2], middle, middleUv, mean, what);
        ExpectPieVertex(v[3], centre, Vec2(0.5f, 0.5f), mean, what);
        ExpectPieVertex(v[4], middle, middleUv, mean, what);
        ExpectPieVertex(v[5], p1, Vec2(to.u, to.v), to.alpha * fade, what);
    }
}

TEST_F(PieOmaticTest, WithoutItsPicturesItOnlySetsTheViewport)
{
    // The indicator is built while the engine has no graphics to lend, so it gets no textures.
    // Graphics are put back right after, as the rest of the test needs them.
    m_engine.LendGraphicsEngine(nullptr);
    std::unique_ptr<PieOmatic> pie = MakePie();
    m_engine.LendGraphicsEngine(&m_graphics);
    ASSERT_EQ(pie->GetSegmentTexture(), nullptr);
    EXPECT_TRUE(pie->GetSegments().empty());
    pie->SetWedgeMode(true);
    EXPECT_TRUE(pie->IsWedgeMode());
    EXPECT_TRUE(pie->GetSegments().empty()) << "nothing to rebuild the segments from";
    // Flips fall due with no segment to flip.
    pie->FadeIn();
    for (int i = 0; i < 5; ++i)
        pie->Update(100);
    // In wedge mode the timer reaches 200 on the second and the fourth update and goes back to 0
    // each time. The index counts both flips although the list is empty.
    EXPECT_EQ(pie->GetNextSegment(), 2u);
    EXPECT_NEAR(pie->GetFade(), 0.5f, 1e-6f);

    // A small, shifted viewport, so that the reset to the full canvas by Render can be told from
    // one that was left alone.
    Viewport corner;
    corner.x = 10;
    corner.y = 20;
    corner.width = 30;
    corner.height = 40;
    m_device->SetViewport(corner);
    pie->Render(*m_canvas, Vec2(160, 100), 1.0f);
    EXPECT_EQ(DrawCount(), 0u);
    EXPECT_EQ(m_device->GetViewport(), (Viewport{0, 0, kWidth, kHeight}));
}

// A copy would give the same references back a second time.
static_assert(!std::is_copy_constructible_v<PieOmatic> && !std::is_copy_assignable_v<PieOmatic>);

TEST_F(PieOmaticTest, EveryReferenceItTookIsGivenBack)
{
    BaseResourceManager* textures = m_graphics.GetTextureManager();
    BaseResourceManager* shaders = m_graphics.GetShaderManager();
    // The same picture for both: two references on one texture.
    auto pie = std::make_unique<PieOmatic>(kPieSegments, kPieSegments);
    GraphicsTexture const* texture = pie->GetSegmentTexture();
    GraphicsShader2 const* shader = pie->GetShader();
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(pie->GetBackgroundTexture(), texture);
    // Others may hold this shader too, so the test notes the count while the indicator lives and
    // expects one less afterwards. The texture is used by the indicator alone and goes from 2 to
    // 0.
    uint32_t const shaderReferences = shaders->GetReferenceCount(shader);
    EXPECT_EQ(textures->GetReferenceCount(texture), 2u);
    pie.reset();
    EXPECT_EQ(textures->GetReferenceCount(texture), 0u);
    EXPECT_EQ(shaders->GetReferenceCount(shader), shaderReferences - 1);
}

} // namespace
} // namespace GAME::Test
