/*
 * Checks the canvas's own state and resources on a headless device: clipping, pooled surfaces and
 * scratch blocks, the choice of scene renderer, dynamic buffers, colour packing and the device
 * reset cycle. The tests act through the canvas and then compare its getters with the device's
 * recorded state, counters and draw log, so a difference between what the canvas remembers and
 * what the device was told becomes visible. Order matters in several of them: texel offsets are
 * set before a canvas is built, baselines are counted before resources are made, and
 * PreDeviceReset comes before PostDeviceReset.
 */
#include "graphics/GraphicsCanvas.h"

#include "core/Color.h"
#include "core/Rand.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderTexture.h"
#include "graphics/RenderVertexDeclaration.h"
#include "scene/GraphicsDeferredRenderer.h"
#include "scene/GraphicsMTRenderer.h"
#include "tests/graphics/CanvasFixture.h"

#include <cmath>

namespace GAME::Test {
namespace {

// The fixture shares its name with the class under test and hides it inside this namespace. Tests
// that build a canvas of their own must therefore write GAME::GraphicsCanvas.
class GraphicsCanvas : public CanvasFixture
{
};

TEST_F(GraphicsCanvas, ConstructionLoadsTheShadersAndMakesTheBuffers)
{
    // The canvas's 2D shaders are the graphics engine's basic shader under
    // the normalised name.
    EXPECT_EQ(m_canvas->GetBasicShader(), m_graphics.GetBasicShader());
    ASSERT_NE(m_canvas->GetBasicTextureShader(), nullptr);
    EXPECT_NE(m_canvas->GetBasicShader()->FindStyleByName(Name::Create("normal")), GAME::GraphicsShader2::kNoStyle);
    EXPECT_EQ(m_canvas->GetCanvasRect(), Rect(0, 0, kWidth, kHeight));
    EXPECT_EQ(m_canvas->GetPrimarySurface(), m_graphics.GetPrimarySurface());
    EXPECT_EQ(m_canvas->GetColorTarget(), m_graphics.GetPrimarySurface());
    ASSERT_NE(m_canvas->GetDynamicVertexBuffer(), nullptr);
    EXPECT_EQ(m_canvas->GetDynamicVertexBuffer()->GetSize(), 0x100000u);
    EXPECT_EQ(m_canvas->GetDynamicIndexBuffer()->GetSize(), 0x100000u);
    EXPECT_NE(m_canvas->GetRotationTexture(), nullptr);
    EXPECT_FALSE(m_canvas->GetDeferredRendering());
    // The renderer a new canvas hands out must not be the deferred one, in agreement with the flag
    // checked above.
    EXPECT_EQ(dynamic_cast<GraphicsDeferredRenderer*>(m_canvas->GetSceneRenderer(false, true)), nullptr);
    EXPECT_EQ(Counters().invalidCalls, 0);
}

TEST_F(GraphicsCanvas, RelativeClippingStartsAtTheCanvasOriginAndStopsAtItsSize)
{
    m_canvas->SetCanvasRect(Rect(10, 20, 100, 50));
    m_canvas->SetClippingRect(Rect(5, 5, 200, 200), true);
    // The origin is added to the corner, 10 + 5 = 15 and 20 + 5 = 25. The far edges stop at the
    // canvas's 110 and 70, which leaves 110 - 15 = 95 by 70 - 25 = 45.
    EXPECT_EQ(m_canvas->GetClippingRect(), Rect(15, 25, 95, 45));
    HeadlessState state = State();
    EXPECT_EQ(state.scissor, 1);
    EXPECT_EQ(Rect(state.scissorRect[0], state.scissorRect[1], state.scissorRect[2], state.scissorRect[3]),
              Rect(15, 25, 95, 45));

    // An absolute rectangle goes to the device as it is.
    m_canvas->SetClippingRect(Rect(5, 5, 200, 200), false);
    EXPECT_EQ(m_canvas->GetClippingRect(), Rect(5, 5, 200, 200));
}

TEST_F(GraphicsCanvas, ClearClippingRectUsesTheViewportButRemembersTheBackBuffer)
{
    // Smaller than the back buffer, so that the two rectangles compared below cannot be the same
    // by chance.
    m_canvas->SetViewport(Viewport{0, 0, 40, 30});
    m_canvas->ClearClippingRect();
    HeadlessState const state = State();
    EXPECT_EQ(Rect(state.scissorRect[0], state.scissorRect[1], state.scissorRect[2], state.scissorRect[3]),
              Rect(0, 0, 40, 30));
    // After a clear, the getter and the device's scissor may disagree. Code that needs the
    // rectangle actually in force cannot take it from GetClippingRect here.
    EXPECT_EQ(m_canvas->GetClippingRect(), Rect(0, 0, kWidth, kHeight));
}

TEST_F(GraphicsCanvas, TemporarySurfacesArePooledPerFrame)
{
    // Counts are taken relative to this, because the fixture's device already owns surfaces.
    int const surfacesBefore = Counters().liveSurfaces;
    RenderSurface* first = m_canvas->CreateTemporaryTextureSurface(16, 8, RTF_A8R8G8B8, RTF_D24S8, false);
    RenderSurface* second = m_canvas->CreateTemporaryTextureSurface(16, 8, RTF_A8R8G8B8, RTF_D24S8, false);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second) << "one frame's surfaces are the caller's alone";
    // Same size and formats, but the last flag keeps its surfaces apart from the others. The
    // repeat after BeginFrame shows that the pool matches on this flag too.
    RenderSurface* option = m_canvas->CreateTemporaryTextureSurface(16, 8, RTF_A8R8G8B8, RTF_D24S8, true);
    EXPECT_NE(option, first);
    EXPECT_NE(option, second);
    EXPECT_EQ(Counters().liveSurfaces, surfacesBefore + 3);

    // Starting a frame makes the pooled surfaces available again, and equal requests get them back
    // in the order they were made. A pointer kept from the previous frame may therefore be the
    // same surface that a new request receives.
    ASSERT_TRUE(m_canvas->BeginFrame());
    EXPECT_EQ(m_canvas->CreateTemporaryTextureSurface(16, 8, RTF_A8R8G8B8, RTF_D24S8, false), first);
    EXPECT_EQ(m_canvas->CreateTemporaryTextureSurface(16, 8, RTF_A8R8G8B8, RTF_D24S8, false), second);
    EXPECT_EQ(m_canvas->CreateTemporaryTextureSurface(16, 8, RTF_A8R8G8B8, RTF_D24S8, true), option);
    EXPECT_EQ(Counters().liveSurfaces, surfacesBefore + 3);

    // A surface the device cannot make is not pooled.
    EXPECT_EQ(m_canvas->CreateTemporaryTextureSurface(0, 8, RTF_A8R8G8B8, RTF_D24S8, false), nullptr);
    // The failed request for width 0 must leave the count at the three made above; a null entry in
    // the pool could otherwise be handed out later.
    EXPECT_EQ(m_canvas->GetNumTemporarySurfaces(), 3u);
    m_canvas->EndFrame();
}

TEST_F(GraphicsCanvas, SceneRendererSwitches)
{
    // Of configures the canvas's current renderer as well as returning it: the first flag sets the
    // render mode, the second what IsMultithreaded reports. A later call with other flags changes
    // what this pointer shows.
    GraphicsMTRenderer* forward = GraphicsMTRenderer::Of(*m_canvas, true, false);
    EXPECT_EQ(forward->GetRenderMode(), 1);
    EXPECT_FALSE(forward->IsMultithreaded());
    EXPECT_FALSE(forward->IsMultithreadingAllowed());
    // The canvas's own switch and the engine's are the other flag.
    m_canvas->SetMultithreaded(true);
    EXPECT_TRUE(forward->IsMultithreadingAllowed());
    EXPECT_FALSE(forward->IsMultithreaded());
    // Multithreading is allowed when both the canvas's and the engine's switch are on. The
    // canvas's is still on here, so the engine's alone withdraws it.
    m_engine.SetMultithreadedRendering(false);
    EXPECT_FALSE(forward->IsMultithreadingAllowed());
    EXPECT_EQ(GraphicsMTRenderer::Of(*m_canvas, false, true)->GetRenderMode(), 0);
    // The call on the line above asked for multithreading through Of, and the older pointer sees
    // it because both are the same object.
    EXPECT_TRUE(forward->IsMultithreaded());

    m_canvas->SetDeferredRendering(false);
    EXPECT_EQ(m_canvas->GetSceneRenderer(false, true), forward) << "the same value recreates nothing";

    // The engine's switch reaches the canvas and replaces the renderer with one of another type.
    // The forward pointer is not used after this point.
    m_engine.SetDeferredRenderer(true);
    EXPECT_TRUE(m_engine.GetDeferredRenderer());
    GraphicsMTRenderer* deferred = GraphicsMTRenderer::Of(*m_canvas, true, true);
    ASSERT_NE(dynamic_cast<GraphicsDeferredRenderer*>(deferred), nullptr);
    EXPECT_TRUE(deferred->AreRenderTargetsCreated());
    EXPECT_EQ(deferred->GetDirectionalShadowMapSize(), m_graphics.GetShadowMapSize());
    EXPECT_EQ(deferred->GetPointShadowMapSize(), m_graphics.GetSmallShadowMapSize());
    // A deferred frame's depth is its G-buffer's; a forward frame's the device's.
    EXPECT_EQ(deferred->GetDepthBuffer(), static_cast<GraphicsDeferredRenderer*>(deferred)->GetGBufferTarget(0));
    // Rules out that the equality above held merely because both sides were null.
    EXPECT_NE(deferred->GetDepthBuffer(), nullptr);
    // The first flag is now false, so the same deferred renderer serves a forward frame. Its depth
    // buffer follows the mode last asked for, not the renderer's type.
    EXPECT_EQ(GraphicsMTRenderer::Of(*m_canvas, false, true)->GetDepthBuffer(), m_device->GetDepthSurface());

    // Resizes the targets of the existing renderer, so the deferred pointer stays valid: 256 for
    // the directional shadow map and 128 for the point one.
    m_canvas->RecreateSceneRenderTargets(256, 128);
    EXPECT_EQ(deferred->GetDirectionalShadowMapSize(), 256u);
    EXPECT_EQ(deferred->GetPointShadowMapSize(), 128u);
    EXPECT_TRUE(deferred->AreRenderTargetsCreated());
}

TEST_F(GraphicsCanvas, DeviceResetReleasesAndRestoresTheDeviceObjects)
{
    // Counted without the renderer's targets (made at start-up) and the
    // temporary surface: the reset releases both.
    GraphicsMTRenderer* renderer = GraphicsMTRenderer::Of(*m_canvas, false, true);
    // Taken down first so that the baseline below holds just the surfaces that survive a reset,
    // then made again before the reset is tried.
    renderer->DestroyRenderTargets();
    int const surfaces = Counters().liveSurfaces;
    RenderSurface* temporary = m_canvas->CreateTemporaryTextureSurface(8, 8, RTF_A8R8G8B8, RTF_NONE, false);
    ASSERT_NE(temporary, nullptr);
    renderer->CreateRenderTargets();
    // The temporary surface accounts for one; anything beyond that belongs to the renderer's
    // targets, which proves there is something for the reset to release.
    EXPECT_GT(Counters().liveSurfaces, surfaces + 1);

    EXPECT_TRUE(m_canvas->PreDeviceReset());
    EXPECT_EQ(m_canvas->GetPrimarySurface(), nullptr);
    EXPECT_EQ(m_canvas->GetColorTarget(), nullptr);
    EXPECT_EQ(m_canvas->GetDepthTarget(), nullptr);
    EXPECT_EQ(m_canvas->GetNumTemporarySurfaces(), 0u);
    EXPECT_EQ(m_canvas->GetRotationTexture(), nullptr);
    EXPECT_FALSE(renderer->AreRenderTargetsCreated());
    HeadlessCounters counters = Counters();
    // Back at the baseline: both the temporary surface and the renderer's targets are gone.
    EXPECT_EQ(counters.liveSurfaces, surfaces);
    EXPECT_EQ(counters.liveDynamicVertexBuffers, 0);
    EXPECT_EQ(counters.liveDynamicIndexBuffers, 0);
    EXPECT_EQ(counters.liveIndexBuffers, 0);
    EXPECT_NE(m_canvas->GetVertexDeclaration(), nullptr) << "the declaration survives";

    // Rebuilds the rotation texture and the renderer's targets, but leaves the primary surface
    // null and the buffers unmade.
    m_canvas->PostDeviceReset();
    EXPECT_NE(m_canvas->GetRotationTexture(), nullptr);
    EXPECT_TRUE(renderer->AreRenderTargetsCreated());
    EXPECT_EQ(m_canvas->GetPrimarySurface(), nullptr) << "the engine hands the new surface over";
    // The buffers come back with the next operation that needs them.
    EXPECT_EQ(Counters().liveDynamicVertexBuffers, 0);
    EXPECT_NE(m_canvas->GetQuadIndexBuffer(), nullptr);
    // Asking for the quad index buffer brought the dynamic vertex buffer back as well, although
    // nothing has been drawn yet.
    EXPECT_EQ(Counters().liveDynamicVertexBuffers, 1);
    EXPECT_EQ(Counters().invalidCalls, 0);
}

TEST_F(GraphicsCanvas, DrawDynamicRectWritesClipSpaceCornersAsAStrip)
{
    SetTexelOffset(0.5f);
    // Texel offsets are read once, when the canvas is made.
    GAME::GraphicsCanvas canvas(m_device, m_graphics.GetPrimarySurface());
    m_control.ClearDrawLog(m_device);
    canvas.DrawDynamicRect(Rect(10, 20, 100, 50), Rect(0.25f, 0.5f, 0.5f, 0.25f), Color(1.0f, 0.5f, -2.0f, 7.0f),
                           0.25f);
    ASSERT_EQ(DrawCount(), 1u);
    HeadlessDrawRecord const draw = Draw(0);
    EXPECT_EQ(draw.primitiveType, RPT_TRIANGLE_STRIP);
    EXPECT_EQ(draw.primitiveCount, 2);
    EXPECT_EQ(draw.vertexCount, 4);
    // Three floats of position, a packed colour of four bytes and two floats of texture
    // coordinates: 12 + 4 + 8 = 24.
    EXPECT_EQ(draw.stride, 24u);
    EXPECT_EQ(draw.state.vertexDeclaration, canvas.GetVertexDeclaration());
    ASSERT_EQ(draw.indexCount, 4u);
    // The buffer holds the left corners first and then the right ones. The indices reorder them
    // into the strip's top pair followed by its bottom pair.
    EXPECT_EQ(std::vector<uint32_t>(draw.indices, draw.indices + 4), (std::vector<uint32_t>{0, 2, 1, 3}));

    // Vertices in index order: left-top, right-top, left-bottom, right-bottom.
    std::vector<CanvasVertex> const v = ReadVertices(draw);
    // Pixel x maps from 0..kWidth to -1..1, while y is flipped so that pixel 0 is at +1. The far
    // edges are 10 + 100 = 110 and 20 + 50 = 70, and the texel offset comes off before scaling.
    float const left = (10 - 0.5f) * 2 / kWidth - 1, right = (110 - 0.5f) * 2 / kWidth - 1;
    float const top = 1 - (20 - 0.5f) * 2 / kHeight, bottom = 1 - (70 - 0.5f) * 2 / kHeight;
    struct Expected
    {
        // Here w holds the second texture coordinate. The far values are origin plus size: 0.25 +
        // 0.5 and 0.5 + 0.25, both 0.75.
        float x, y, u, w;
    } const expected[4] = {{left, top, 0.25f, 0.5f},
                           {right, top, 0.75f, 0.5f},
                           {left, bottom, 0.25f, 0.75f},
                           {right, bottom, 0.75f, 0.75f}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(v[i].position.x, expected[i].x);
        EXPECT_FLOAT_EQ(v[i].position.y, expected[i].y);
        // Clip-space vertices carry the depth in z, unlike the 2D shapes drawn in the x/z plane,
        // which carry it in y.
        EXPECT_EQ(v[i].position.z, 0.25f);
        EXPECT_EQ(v[i].uv, Vec2(expected[i].u, expected[i].w));
        // Alpha 7 and blue -2 are clamped instead of spilling into their
        // neighbours; green 0.5 is 127.5, which rounds to the even 128.
        EXPECT_EQ(v[i].color, 0xffff8000u);
    }

    // The gradient form: the top colour on the top corners.
    m_control.ClearDrawLog(m_device);
    // This overload takes no texture rectangle; the last corner's (1, 1) below shows that it spans
    // the whole texture.
    canvas.DrawDynamicRect(Rect(0, 0, 4, 4), Color(1, 0, 0, 1), Color(0, 0, 1, 1), 0.0f);
    std::vector<CanvasVertex> const g = ReadVertices(Draw(0));
    ASSERT_EQ(g.size(), 4u);
    EXPECT_EQ(g[0].color, 0xffff0000u);
    EXPECT_EQ(g[1].color, 0xffff0000u);
    EXPECT_EQ(g[2].color, 0xff0000ffu);
    EXPECT_EQ(g[3].uv, Vec2(1, 1));
    EXPECT_EQ(Counters().invalidCalls, 0);
}

TEST_F(GraphicsCanvas, ColourBytesRoundTiesToEven)
{
    // Products that land exactly halfway in single precision: 2.5 goes down
    // to 2, 3.5 up to 4.
    for (float const half : {2.5f, 3.5f, 100.5f, 127.5f}) {
        // Dividing and multiplying back can miss the halfway value by a rounding error, so the
        // loops step c one float at a time until the product is not below and then not above it.
        float c = half / 255.0f;
        while (c * 255.0f < half)
            c = std::nextafter(c, 1.0f);
        while (c * 255.0f > half)
            c = std::nextafter(c, 0.0f);
        // The product can jump over the halfway value between two neighbouring floats. The loops
        // would then end beside it, and the tie would go untested.
        ASSERT_EQ(c * 255.0f, half);
        int const whole = static_cast<int>(half);
        // An even whole part stays and an odd one goes up: 100.5 gives 100, 127.5 gives 128.
        EXPECT_EQ(ToColorByte(c), whole % 2 == 0 ? whole : whole + 1) << half;
    }
    // Converting a NaN to an integer is undefined in C++, so it has to be caught before the
    // conversion.
    EXPECT_EQ(ToColorByte(std::nanf("")), 0);
    EXPECT_EQ(PackColor(Color(2.0f, -1.0f, 0.0f, 1.0f)), 0xffff0000u);
}

TEST_F(GraphicsCanvas, NothingIsCreatedOrDrawnWhileTheDeviceIsLost)
{
    // Releases the buffers first, so that the draws below would have to create them again and run
    // into the lost device.
    m_canvas->PreDeviceReset();
    SetKnobs([](HeadlessKnobs& knobs) { knobs.deviceLost = 1; });
    m_canvas->DrawDynamicRect(Rect(0, 0, 8, 8), Rect(0, 0, 1, 1), Color(), 0.0f);
    m_canvas->RenderRect(Rect(0, 0, 8, 8), Color());
    EXPECT_FALSE(m_canvas->CreateDynamicBuffers());
    EXPECT_EQ(m_canvas->GetDynamicVertexBuffer(), nullptr);
    HeadlessCounters counters = Counters();
    EXPECT_EQ(counters.drawCalls, 0);
    EXPECT_EQ(counters.liveDynamicVertexBuffers, 0);
    EXPECT_EQ(counters.liveDynamicIndexBuffers, 0);
    EXPECT_EQ(counters.invalidCalls, 0) << "the device was never asked";

    SetKnobs([](HeadlessKnobs& knobs) { knobs.deviceLost = 0; });
    // Drawing works again without PostDeviceReset, because the buffers are made on demand by the
    // first draw that finds the device back.
    m_canvas->DrawDynamicRect(Rect(0, 0, 8, 8), Rect(0, 0, 1, 1), Color(), 0.0f);
    counters = Counters();
    EXPECT_EQ(counters.executedDrawCalls, 1);
    EXPECT_EQ(counters.liveDynamicVertexBuffers, 1);
    EXPECT_EQ(counters.invalidDrawCalls, 0) << "no buffer was left locked";
}

TEST_F(GraphicsCanvas, QuadIndexBufferHoldsTwoTrianglesPerQuad)
{
    RenderIndexBuffer* quads = m_canvas->GetQuadIndexBuffer();
    ASSERT_NE(quads, nullptr);
    // 3000 quads * 6 indices * 2 bytes = 36000.
    EXPECT_EQ(quads->GetVideoMemoryUsage(), 36000u);
    auto const* indices = static_cast<uint16_t const*>(quads->Lock());
    ASSERT_NE(indices, nullptr);
    for (unsigned q = 0; q < 3000; ++q) {
        unsigned const b = 4 * q;
        // Both triangles share the diagonal from b to b + 2 and run the same way round. Quad 1
        // gives 4, 7, 6 and 6, 5, 4; the last quad reaches 4 * 2999 + 3 = 11999, which fits 16
        // bits.
        unsigned const expected[6] = {b, b + 3, b + 2, b + 2, b + 1, b};
        for (unsigned k = 0; k < 6; ++k)
            ASSERT_EQ(indices[6 * q + k], expected[k]) << "quad " << q;
    }
    quads->Unlock();
}

TEST_F(GraphicsCanvas, RotationTextureFollowsTheSeed)
{
    // PostDeviceReset draws its random numbers from this seed while building the texture. Seeding
    // with 7 again below replays the same sequence for the expected texels, so the two must
    // consume numbers in the same order.
    SeedRand(7);
    m_canvas->PostDeviceReset();
    uint8_t expected[64];
    SeedRand(7);
    for (int i = 0; i < 16; ++i) {
        float v[3];
        // Maps 0..32767 onto -1..1; three successive numbers make one vector, which is then
        // normalised.
        for (float& c : v)
            c = static_cast<float>(Rand()) * (1.0f / 32767.0f) * 2.0f - 1.0f;
        float const length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // Components are stored in reverse, so the third comes first in memory. A component of -1
        // becomes 0, 0 becomes 127 after truncation and 1 becomes 255.
        for (int k = 0; k < 3; ++k)
            expected[4 * i + k] = static_cast<uint8_t>(v[2 - k] / length * 0.5f * 255.0f + 127.5f);
        expected[4 * i + 3] = 255;
    }
    // Moves the generator off the sequence, so a getter that built the texture only now would fail
    // the comparison.
    SeedRand(1);
    RenderTexture* texture = m_canvas->GetRotationTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetWidth(), 4);
    int pitch = 0;
    uint8_t const* texels = texture->Lock(&pitch, 0);
    ASSERT_NE(texels, nullptr);
    // Rows are compared one by one because the locked pitch may be larger than the 16 bytes of
    // four texels.
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(std::memcmp(texels + row * pitch, expected + row * 16, 16), 0) << "row " << row;
    texture->Unlock();
}

TEST_F(GraphicsCanvas, ScratchBlocksArePooled)
{
    void* a = m_canvas->AcquireVertexScratch();
    void* b = m_canvas->AcquireVertexScratch();
    EXPECT_NE(a, b);
    m_canvas->ReleaseScratch(a);
    // A released block is handed out again before a new one is made. Block a is in use once more
    // from here, hence its second release at the end.
    EXPECT_EQ(m_canvas->AcquireVertexScratch(), a);
    auto const* indices = static_cast<uint32_t const*>(m_canvas->AcquireIndexScratch());
    EXPECT_EQ(indices[0], 0u);
    EXPECT_EQ(indices[12345], 12345u);
    // Index blocks arrive filled so that entry i holds i. The last entry checked, 262143, is
    // beyond 16 bits, which is why the block is read as 32-bit values.
    EXPECT_EQ(indices[0x3ffff], 0x3ffffu);
    m_canvas->ReleaseScratch(const_cast<uint32_t*>(indices));
    m_canvas->ReleaseScratch(a);
    m_canvas->ReleaseScratch(b);
}

} // namespace
} // namespace GAME::Test
