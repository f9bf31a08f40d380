/*
 * Checks the immediate-mode drawer that collects vertices in the canvas's dynamic buffer and turns
 * them into draw calls. A test sets a mode or camera, calls Begin with a primitive type, feeds
 * vertices and flushes, then reads the headless device's draw log to see what was drawn. Pending
 * colour, texture coordinates and region offset go into a vertex as it is written, whereas shader,
 * textures and matrix belong to the whole batch, so changing one of those flushes first. Drawers
 * on one canvas share its buffer, which decides the order of their draws.
 */
#include "graphics/GraphicsPrimitiveDrawer.h"

#include "core/ABBox.h"
#include "core/Rect.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/RenderVertexDeclaration.h"
#include "tests/graphics/CanvasFixture.h"
#include "tests/support/RegionFixture.h"
#include "world/World.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

namespace GAME::Test {
namespace {

using Drawer = GAME::GraphicsPrimitiveDrawer;

// Inside this namespace the fixture's name hides the class under test, which is why the tests use
// the Drawer alias.
class GraphicsPrimitiveDrawer : public CanvasFixture
{
protected:
    // The count is in vertices, so n of them make n / 2 lines when the primitive type is lines.
    // The remainders just spread the points over a small grid.
    void Lines(Drawer& drawer, int count)
    {
        for (int i = 0; i < count; ++i)
            drawer.SetVertex(Vec3(float(i % 7), 0.0f, float(i % 5)));
    }
    Viewport Screen() const { return Viewport{0, 0, kWidth, kHeight}; }
};

TEST_F(GraphicsPrimitiveDrawer, BatchesAsManyVerticesAsTheBuffersHold)
{
    Drawer drawer(*m_canvas);
    drawer.Enable2DMode(Screen(), 0.0f);
    drawer.Begin(Drawer::PRIMITIVE_LINES);
    // 1 MiB of 24-byte vertices, a whole number of primitives.
    EXPECT_EQ(drawer.GetBatchLimit(), 43690u);
    Lines(drawer, 43690);
    // A full batch stays pending. It is the next vertex, or an explicit Flush, that sends it.
    EXPECT_EQ(DrawCount(), 0u);
    drawer.Flush();
    ASSERT_EQ(DrawCount(), 1u);
    HeadlessDrawRecord draw = Draw(0);
    EXPECT_EQ(draw.primitiveType, RPT_LINE_LIST);
    EXPECT_EQ(draw.vertexCount, 43690);
    EXPECT_EQ(draw.primitiveCount, 21845);
    EXPECT_EQ(draw.styleName, std::string("normal"));
    EXPECT_EQ(draw.objectName, std::string());

    m_control.ClearDrawLog(m_device);
    Lines(drawer, 43691);
    ASSERT_EQ(DrawCount(), 1u) << "the 43691st vertex flushes the full batch first";
    EXPECT_EQ(Draw(0).vertexCount, 43690);
    EXPECT_EQ(drawer.GetVertexCount(), 1u);

    drawer.Begin(Drawer::PRIMITIVE_TRIANGLES);
    // Rounded down to a multiple of three: 14563 triangles use 43689 vertices.
    EXPECT_EQ(drawer.GetBatchLimit(), 43689u);
    // The switch to triangles flushes the one vertex left over from the 43691, and half a line
    // produces no draw call.
    EXPECT_EQ(DrawCount(), 1u) << "a single line vertex forms no primitive";
    EXPECT_EQ(Counters().invalidCalls, 0);
}

TEST_F(GraphicsPrimitiveDrawer, ACanvasWithoutAGraphicsEngineLendsItsOwnDeclaration)
{
    // The canvas built below then finds no graphics engine to take a default shader from.
    m_engine.LendGraphicsEngine(nullptr);
    {
        // The inner scope ends the life of this canvas and its drawer before the engine is lent
        // out again.
        GAME::GraphicsCanvas canvas(m_device, m_graphics.GetPrimarySurface());
        Drawer drawer(canvas);
        EXPECT_EQ(drawer.GetShader(), nullptr);
        drawer.Enable2DMode(Screen(), 0.0f);
        drawer.Begin(Drawer::PRIMITIVE_LINES);
        EXPECT_EQ(drawer.GetBatchLimit(), 43690u) << "the canvas's layout is the basic one";
        Lines(drawer, 4);
        EXPECT_EQ(drawer.GetVertexCount(), 4u);
        // Setting a different shader flushes the four waiting vertices. They have no shader to be
        // drawn with, so they vanish, and the one draw counted below belongs to the next four.
        drawer.SetShader(m_graphics.GetBasicShader());
        Lines(drawer, 4);
        drawer.Flush();
        ASSERT_EQ(DrawCount(), 1u) << "the batch without a shader was dropped";
        EXPECT_EQ(Draw(0).state.vertexDeclaration, canvas.GetVertexDeclaration());
        EXPECT_EQ(Draw(0).stride, 24u);
        // The drawer lets go of the shader before it is destroyed.
        drawer.SetShader(nullptr);
    }
    m_engine.LendGraphicsEngine(&m_graphics);
}

TEST_F(GraphicsPrimitiveDrawer, VerticesBeforeBeginAreDropped)
{
    Drawer drawer(*m_canvas);
    drawer.Enable2DMode(Screen(), 0.0f);
    // The limit is 0 until Begin has chosen a primitive type, so no vertex is accepted.
    EXPECT_EQ(drawer.GetBatchLimit(), 0u);
    for (int i = 0; i < 6; ++i)
        drawer.SetVertex(Vec2(float(i), 1.0f));
    drawer.Flush();
    EXPECT_EQ(DrawCount(), 0u);
    // Usable afterwards.
    Draw2DRectangle(drawer, Rect(0, 0, 4, 4));
    drawer.Flush();
    EXPECT_EQ(DrawCount(), 1u);
}

TEST_F(GraphicsPrimitiveDrawer, WhatFlushesAndWhatDoesNot)
{
    GAME::GraphicsShader2 const* basic = m_graphics.GetBasicShader();
    Name const sampler = Name::Create("baseTexture");
    RenderTexture const* texture = m_graphics.GetDefaultTexture();
    // One change made to a drawer that holds four line vertices, and whether it must send them.
    // State shared by the batch has to flush when it really changes; setting it to its current
    // value, or giving values stored per vertex, must not.
    struct Case
    {
        char const* what;
        std::function<void(Drawer&)> change;
        bool flushes;
    };
    // An unknown primitive type and texture slot 8, one past the last valid index of 7, are
    // ignored, so the batch stays open. A slot counts as changed when either its sampler name or
    // its texture differs.
    Case const cases[] = {
        {"Begin with the current type", [](Drawer& d) { d.Begin(Drawer::PRIMITIVE_LINES); }, false},
        {"Begin with another type", [](Drawer& d) { d.Begin(Drawer::PRIMITIVE_TRIANGLES); }, true},
        {"an unknown primitive type", [](Drawer& d) { d.Begin(static_cast<Drawer::PrimitiveType>(5)); }, false},
        {"the current shader and style", [&](Drawer& d) { d.SetShader(basic); }, false},
        {"another style", [&](Drawer& d) { d.SetShader(basic, Name::Create("overwrite")); }, true},
        {"another shader", [](Drawer& d) { d.SetShader(nullptr); }, true},
        {"the current texture pair", [&](Drawer& d) { d.SetTexture(0, Name(), nullptr); }, false},
        {"a new texture", [&](Drawer& d) { d.SetTexture(0, sampler, texture); }, true},
        {"a new sampler name", [&](Drawer& d) { d.SetTexture(3, sampler, nullptr); }, true},
        {"a slot past the eighth", [&](Drawer& d) { d.SetTexture(8, sampler, texture); }, false},
        {"a colour", [](Drawer& d) { d.SetColor(Color(1, 0, 0, 1)); }, false},
        {"texture coordinates", [](Drawer& d) { d.SetTexCoord(Vec2(1, 1)); }, false},
        {"a world-to-screen matrix", [](Drawer& d) { d.SetWorldToScreenMatrix(Mat4()); }, true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        Drawer drawer(*m_canvas);
        drawer.Enable2DMode(Screen(), 0.0f);
        drawer.Begin(Drawer::PRIMITIVE_LINES);
        Lines(drawer, 4);
        // The log is cleared with the vertices still pending, so a draw counted below was caused
        // by the change.
        m_control.ClearDrawLog(m_device);
        c.change(drawer);
        EXPECT_EQ(drawer.GetVertexCount(), c.flushes ? 0u : 4u);
        // The flush uses the state from before the change: switching to a null shader still draws
        // the four vertices with the old one.
        EXPECT_EQ(DrawCount(), c.flushes ? 1u : 0u);
        // Puts the basic shader back for the case that removed it, so that what is still pending
        // can be sent.
        drawer.SetShader(basic);
        drawer.Flush();
    }
    // A ninth pair of texture coordinates for one vertex is ignored.
    Drawer drawer(*m_canvas);
    // Twelve pairs are four more than the slots can take.
    for (int i = 0; i < 12; ++i)
        drawer.SetTexCoord(Vec2(float(i), 0.0f));
    drawer.Begin(Drawer::PRIMITIVE_LINES);
    drawer.SetVertex(Vec3());
    drawer.SetVertex(Vec3());
}

// The drawer adds the region's offset from the camera's region to each position as it is written.
// One batch can therefore hold vertices of several regions, and changing the region needs no
// flush.
TEST_F(GraphicsPrimitiveDrawer, SetRegionMovesVerticesWithoutFlushing)
{
    World* world = m_engine.MakeWorld();
    AddRegionRow(*world, 2);
    Region* west = world->GetRegion(0);
    Region* east = world->GetRegion(1);
    Camera camera;
    camera.SetCoords(Coords::LookAt(Vec3(0, 0, -10), Vec3(), Vec3(0, 1, 0)));

    Drawer drawer(*m_canvas);
    // An offset is relative to the camera's region, so before SetCamera there is nothing to
    // measure it from.
    drawer.SetRegion(east);
    EXPECT_EQ(drawer.GetRegionOffset(), Vec3()) << "nothing happens without a camera region";
    drawer.SetCamera(west, camera, Screen());
    drawer.Begin(Drawer::PRIMITIVE_LINES);
    drawer.SetVertex(Vec3(1, 2, 3));
    drawer.SetRegion(east);
    // The two regions of the row lie 1024 apart along x, and the camera stands in the west one.
    EXPECT_EQ(drawer.GetRegionOffset(), Vec3(1024, 0, 0));
    EXPECT_EQ(drawer.GetVertexCount(), 1u) << "no flush";
    drawer.SetVertex(Vec3(1, 2, 3));
    // A null region brings the offset back to zero for later vertices; the one already written
    // keeps its 1025.
    drawer.SetRegion(nullptr);
    EXPECT_EQ(drawer.GetRegionOffset(), Vec3());
    drawer.Flush();
    ASSERT_EQ(DrawCount(), 1u);
    std::vector<CanvasVertex> const v = ReadVertices(Draw(0));
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].position, Vec3(1, 2, 3));
    // The same input (1, 2, 3) written while the east region was set: 1 + 1024 = 1025.
    EXPECT_EQ(v[1].position, Vec3(1025, 2, 3));
}

// A batch holds the canvas's dynamic vertex buffer from its first vertex to
// its flush; whoever fills the buffer next flushes it first, so draws come
// out in the order their vertices went in.
TEST_F(GraphicsPrimitiveDrawer, InterleavedDrawersKeepTheirOrder)
{
    Drawer first(*m_canvas);
    Drawer second(*m_canvas);
    for (Drawer* drawer : {&first, &second}) {
        drawer->Enable2DMode(Screen(), 0.0f);
        drawer->Begin(Drawer::PRIMITIVE_LINES);
    }
    auto line = [](Drawer& drawer, float x) {
        drawer.SetVertex(Vec3(x, 0, 0));
        drawer.SetVertex(Vec3(x, 0, 1));
    };
    line(first, 1);
    line(second, 2);
    // Nobody else used the buffer since this drawer's last vertex, so this line joins its open
    // batch, and 2 and 3 come out in one draw.
    line(second, 3);
    line(first, 4);
    // The canvas's own quad goes after the batch open before it.
    m_canvas->DrawDynamicRect(Rect(0, 0, 4, 4), Color(1, 0, 0, 1), Color(0, 0, 1, 1), 0.0f);
    line(second, 5);
    line(first, 6);
    // The order of these two calls does not matter: the 5 was already sent when the first drawer
    // wrote its 6, so this call finds nothing left.
    second.Flush();
    first.Flush();

    struct Expected
    {
        RenderPrimitiveType type;
        std::vector<float> xs;
    };
    // The triangle strip is the canvas's own quad; its list is empty because the loop checks just
    // its type and position in the order.
    Expected const expected[] = {
        {RPT_LINE_LIST, {1, 1}},  {RPT_LINE_LIST, {2, 2, 3, 3}}, {RPT_LINE_LIST, {4, 4}},
        {RPT_TRIANGLE_STRIP, {}}, {RPT_LINE_LIST, {5, 5}},       {RPT_LINE_LIST, {6, 6}},
    };
    ASSERT_EQ(DrawCount(), std::size(expected));
    for (unsigned i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        HeadlessDrawRecord const draw = Draw(i);
        EXPECT_EQ(draw.primitiveType, expected[i].type);
        if (expected[i].type != RPT_LINE_LIST)
            continue;
        std::vector<float> xs;
        for (CanvasVertex const& v : ReadVertices(draw))
            xs.push_back(v.position.x);
        EXPECT_EQ(xs, expected[i].xs);
    }
    EXPECT_EQ(Counters().invalidCalls, 0);
}

TEST_F(GraphicsPrimitiveDrawer, AnOpenBatchIsDrawnBeforeADeviceResetTakesTheBuffers)
{
    Drawer drawer(*m_canvas);
    drawer.Enable2DMode(Screen(), 0.0f);
    drawer.Begin(Drawer::PRIMITIVE_LINES);
    Lines(drawer, 4);
    // Before a reset the canvas has to release its dynamic buffers, so it makes the drawer send
    // its vertices first. Otherwise they would be lost with the buffer.
    EXPECT_TRUE(m_canvas->PreDeviceReset());
    EXPECT_EQ(DrawCount(), 1u);
    EXPECT_EQ(drawer.GetVertexCount(), 0u);
    EXPECT_EQ(Counters().liveDynamicVertexBuffers, 0);
    m_canvas->PostDeviceReset();
    m_control.ClearDrawLog(m_device);
    // The drawer continues without a new Begin or mode, so the reset leaves its settings alone.
    Lines(drawer, 6);
    drawer.Flush();
    ASSERT_EQ(DrawCount(), 1u) << "the drawer outlives the reset";
    EXPECT_EQ(Draw(0).vertexCount, 6);
    EXPECT_EQ(Counters().invalidCalls, 0);
}

// Points count both ends of the circle, so n points give n - 1 segments: 17 points make 16 lines,
// or 32 vertices. The count is unsigned, so subtracting 1 from 0 would give a huge number, and the
// cases 1 and 0 must draw nothing.
TEST_F(GraphicsPrimitiveDrawer, CirclesWithTooFewPointsDrawNothing)
{
    struct Case
    {
        uint32_t points;
        unsigned lineVertices;
    } const cases[] = {{17, 32}, {2, 2}, {1, 0}, {0, 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.points);
        m_control.ClearDrawLog(m_device);
        Drawer drawer(*m_canvas);
        drawer.Enable2DMode(Screen(), 0.0f);
        DrawWireframeCircle(drawer, Vec3(100, 0, 50), 10.0f, c.points);
        DrawAxisSphere(drawer, Vec3(), 1.0f, c.points);
        DrawAxisSphere(drawer, Coords(), 1.0f, c.points);
        DrawSolidCircle(drawer, Vec3(), 1.0f, c.points);
        drawer.Flush();
        // Seven circles are drawn as lines: one wireframe circle and three for each of the two
        // axis spheres. With 17 points that is 32 * 7 = 224 vertices.
        unsigned const lines = c.lineVertices * 7;
        // The solid circle has one triangle per segment: 32 / 2 * 3 = 48 vertices. Its change of
        // primitive type puts it into a second draw.
        unsigned const triangles = c.lineVertices / 2 * 3;
        ASSERT_EQ(DrawCount(), (lines ? 1u : 0u) + (triangles ? 1u : 0u));
        if (lines == 0)
            continue;
        EXPECT_EQ(Draw(0).indexCount, lines);
        EXPECT_EQ(Draw(1).indexCount, triangles);
    }
    // Sixteen segments of 22.5 degrees from angle 0.
    Drawer drawer(*m_canvas);
    drawer.Enable2DMode(Screen(), 0.0f);
    m_control.ClearDrawLog(m_device);
    DrawWireframeCircle(drawer, Vec3(100, 0, 50), 10.0f, 17);
    drawer.Flush();
    std::vector<CanvasVertex> const v = ReadVertices(Draw(0));
    ASSERT_EQ(v.size(), 32u);
    // Vertex 2 * i begins segment i, so its angle is i sixteenths of a full turn, measured from x
    // towards z.
    for (int i = 0; i < 16; ++i) {
        float const a = float(i) * (6.2831855f / 16.0f);
        EXPECT_NEAR(v[2 * i].position.x, 100 + 10 * std::cos(a), 1e-3);
        EXPECT_NEAR(v[2 * i].position.z, 50 + 10 * std::sin(a), 1e-3);
        EXPECT_EQ(v[2 * i].position.y, 0.0f);
    }
    // The end of the last segment returns to the starting point: 100 + 10 = 110.
    EXPECT_NEAR(v[31].position.x, 110.0f, 1e-3);
}

TEST_F(GraphicsPrimitiveDrawer, AShaderWithoutTheStyleDropsTheBatch)
{
    ASSERT_TRUE(WriteFileContents(m_dir.File("data/shaders/other.ssh"), MakeDrawingSsh({"other"})));
    GAME::GraphicsShader2 const* other = m_graphics.LoadShader2("shaders/other.ssh");
    Drawer drawer(*m_canvas);
    drawer.Enable2DMode(Screen(), 0.0f);
    // No style is named, so the drawer asks for its default style, which this shader does not
    // have.
    drawer.SetShader(other);
    drawer.Begin(Drawer::PRIMITIVE_LINES);
    Lines(drawer, 10);
    drawer.Flush();
    EXPECT_EQ(DrawCount(), 0u);
    // The vertices are discarded with the failed draw and do not wait for a shader that fits.
    EXPECT_EQ(drawer.GetVertexCount(), 0u);
    drawer.SetShader(other, Name::Create("other"));
    Lines(drawer, 10);
    drawer.Flush();
    EXPECT_EQ(DrawCount(), 1u);
    // The drawer must stop referring to the shader before it is unloaded.
    drawer.SetShader(nullptr);
    m_graphics.UnloadShader2(other);
}

TEST_F(GraphicsPrimitiveDrawer, TwoDRectangleCoversItsPixels)
{
    Drawer drawer(*m_canvas);
    drawer.Enable2DMode(Screen(), 0.0f);
    EXPECT_TRUE(drawer.Is2DMode());
    drawer.SetColor(Color(0, 1, 0, 1));
    Draw2DRectangle(drawer, Rect(10, 20, 100, 50));
    drawer.Flush();
    ASSERT_EQ(DrawCount(), 1u);
    HeadlessDrawRecord const draw = Draw(0);
    EXPECT_EQ(draw.primitiveType, RPT_TRIANGLE_LIST);
    EXPECT_EQ(draw.primitiveCount, 2);
    // The rectangle is stored in world units, so its pixels are checked by sending each vertex
    // through the matrix that the draw really used.
    Mat4 const objectToScreen = LastObjectToScreenMatrix();
    EXPECT_EQ(objectToScreen, drawer.GetWorldToScreenMatrix());
    // Starts with an inverted range, so the first vertex sets both corners.
    Vec2 low(1e9f, 1e9f), high(-1e9f, -1e9f);
    for (CanvasVertex const& v : ReadVertices(draw)) {
        Vec2 const p = ToPixels(objectToScreen, v.position);
        low = Vec2(std::min(low.x, p.x), std::min(low.y, p.y));
        high = Vec2(std::max(high.x, p.x), std::max(high.y, p.y));
        EXPECT_EQ(v.uv, Vec2()) << "the plain form samples only (0, 0)";
        EXPECT_EQ(v.color, 0xff00ff00u);
    }
    // The Rect holds a position and a size: 10 + 100 = 110 and 20 + 50 = 70.
    EXPECT_NEAR(low.x, 10.0f, 1e-3);
    EXPECT_NEAR(low.y, 20.0f, 1e-3);
    EXPECT_NEAR(high.x, 110.0f, 1e-3);
    EXPECT_NEAR(high.y, 70.0f, 1e-3);

    // The alpha form stretches the texture and sets the colour.
    m_control.ClearDrawLog(m_device);
    // The green set above is replaced by white at half alpha: 0.5 * 255 is 127.5, which rounds to
    // 0x80 in the top byte.
    Draw2DRectangle(drawer, Rect(10, 20, 100, 50), 0.5f);
    drawer.Flush();
    std::vector<CanvasVertex> const v = ReadVertices(Draw(0));
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[2].uv, Vec2(1, 1));
    EXPECT_EQ(v[5].uv, Vec2(0, 1));
    EXPECT_EQ(v[0].color, 0x80ffffffu);
}

TEST_F(GraphicsPrimitiveDrawer, TheBatchCarriesTheDrawersParametersAndTextures)
{
    RenderTexture const* texture = m_graphics.GetDefaultTexture();
    Drawer drawer(*m_canvas);
    drawer.Enable2DMode(Screen(), 0.0f);
    drawer.SetTexture0(texture);
    DrawSolidTetrahedron(drawer, Vec3(5, 5, 5), 2.0f);
    drawer.Flush();
    ASSERT_EQ(DrawCount(), 1u);
    HeadlessDrawRecord const draw = Draw(0);
    // Eight triangles are the faces of an octahedron, despite the function's name.
    EXPECT_EQ(draw.primitiveCount, 8);
    EXPECT_EQ(draw.state.textures[0], texture);
    EXPECT_EQ(draw.state.vertexDeclaration, m_graphics.GetBasicVertexDeclaration());
    bool colorSent = false;
    // Searches the constants sent to stage 0 for register 4 and checks the first word of each
    // match: 0x3f800000 is 1.0 as a float. The flag makes the test fail if no such upload
    // happened.
    for (HeadlessConstantUpload const& upload : m_control.GetConstantUploads(m_device)) {
        if (upload.stage == 0 && upload.registerIndex == 4) {
            colorSent = true;
            EXPECT_EQ(upload.words[0], 0x3f800000u); // (1, 1, 1)
        }
    }
    EXPECT_TRUE(colorSent);
}

TEST_F(GraphicsPrimitiveDrawer, WritesTheDefaultLayoutAsItsBuilderDoes)
{
    // The drawer writes default-layout vertices in place; each must match
    // the bytes of the builder, with the pending pair and colour, an
    // out-of-range channel clamped, and the pair index reset per vertex.
    struct Step
    {
        Vec3 position;
        Color color;
        std::vector<Vec2> pairs;
    };
    Step const steps[] = {
        {Vec3(1.5f, -2.0f, 3.25f), Color(1.0f, 0.5f, 0.25f, 1.0f), {Vec2(0.25f, 0.75f)}},
        {Vec3(-7.0f, 0.0f, 1e6f), Color(2.0f, -1.0f, 0.5f, 0.0f), {}},
        {Vec3(), Color(0.1f, 0.2f, 0.3f, 0.4f), {Vec2(5.0f, 6.0f), Vec2(7.0f, 8.0f)}},
        {Vec3(4, 5, 6), Color(), {Vec2(-1.0f, -2.0f)}},
        // Packed 0x7F808080: as a float, a signalling NaN.
        {Vec3(1, 1, 1), Color(128.0f / 255.0f, 0.5f, 0.5f, 127.0f / 255.0f), {}},
        {Vec3(-1, -1, -1), Color(0.0f, 0.0f, 0.0f, 0.0f), {Vec2(0.5f, 0.5f)}},
    };
    Drawer drawer(*m_canvas);
    drawer.Enable2DMode(Screen(), 0.0f);
    drawer.Begin(Drawer::PRIMITIVE_LINES);
    for (Step const& step : steps) {
        drawer.SetColor(step.color);
        for (Vec2 const& pair : step.pairs)
            drawer.SetTexCoord(pair);
        drawer.SetVertex(step.position);
    }
    drawer.Flush();
    ASSERT_EQ(DrawCount(), 1u);
    HeadlessDrawRecord const draw = Draw(0);
    ASSERT_EQ(draw.stride, 24u);
    ASSERT_EQ(draw.vertexCount, int(std::size(steps))) << "whole lines only";
    GPDDefaultVertexBuilder const builder(nullptr);
    // Lives outside the loop to follow the drawer's pending pairs, which also last from one vertex
    // to the next. A slot changes only when a step supplies a pair for it.
    Vec2 pairs[Drawer::kTextureSlots];
    for (size_t i = 0; i < std::size(steps); ++i) {
        if (!steps[i].pairs.empty())
            pairs[0] = steps[i].pairs[0];
        if (steps[i].pairs.size() > 1)
            pairs[1] = steps[i].pairs[1];
        uint8_t expected[24] = {};
        // The layout is 24 bytes: 12 for the position, 4 for the colour and 8 for one texture
        // pair, so a second pair has no place in it.
        ASSERT_EQ(builder.SetVertex(expected, steps[i].position, pairs, steps[i].color), 24u);
        // Compared as bytes, because a packed colour read as a float can be a NaN, which is
        // unequal even to itself.
        EXPECT_EQ(std::memcmp(draw.vertices + i * 24, expected, 24), 0) << "vertex " << i;
    }
}

TEST_F(GraphicsPrimitiveDrawer, SecondTexturePairsGoThroughTheirBuilder)
{
    // Declared before the drawer, so it outlives the drawer that points to it.
    GPDTex2VertexBuilder builder(m_device);
    Drawer drawer(*m_canvas);
    drawer.Enable2DMode(Screen(), 0.0f);
    drawer.SetVertexBuilder(&builder);
    drawer.Begin(Drawer::PRIMITIVE_LINES);
    // A second pair adds 8 bytes, and 1048576 / 32 is exactly 32768.
    EXPECT_EQ(drawer.GetBatchLimit(), 32768u);
    for (int i = 0; i < 2; ++i) {
        // Both pairs are given again for each vertex: writing a vertex sets the pair index back to
        // the first slot.
        drawer.SetTexCoord(Vec2(1, 2));
        drawer.SetTexCoord(Vec2(3, 4));
        drawer.SetVertex(Vec3(float(i), 0, 0));
    }
    drawer.Flush();
    ASSERT_EQ(DrawCount(), 1u);
    HeadlessDrawRecord const draw = Draw(0);
    ASSERT_EQ(draw.stride, 32u);
    float second[2];
    // The second pair starts after the 24 bytes of the default layout. It is copied out, since the
    // vertex data is a plain byte pointer.
    std::memcpy(second, draw.vertices + 24, 8);
    EXPECT_EQ(second[0], 3.0f);
    EXPECT_EQ(second[1], 4.0f);
    // Null goes back to the default layout, and the batch limit follows the smaller vertex at
    // once.
    drawer.SetVertexBuilder(nullptr);
    EXPECT_EQ(drawer.GetBatchLimit(), 43690u);
}

TEST_F(GraphicsPrimitiveDrawer, FreeFunctionsEmitTheirShapes)
{
    struct Case
    {
        char const* what;
        std::function<void(Drawer&)> draw;
        int primitiveType;
        unsigned vertices;
    };
    // The counts follow from the shapes: a box has 12 edges, or 24 line vertices, and 12
    // triangles, or 36. A quarter arc at 8 segments per turn has two segments, and with two
    // further lines it makes 8 vertices.
    Case const cases[] = {
        {"wire box", [](Drawer& d) { DrawWireframeBox(d, ABBox(Vec3(), Vec3(1, 1, 1))); }, RPT_LINE_LIST, 24},
        {"solid box", [](Drawer& d) { DrawSolidBox(d, ABBox(Vec3(), Vec3(1, 1, 1))); }, RPT_TRIANGLE_LIST, 36},
        {"axis lines", [](Drawer& d) { DrawAxisLines(d, Vec3(), 1.0f); }, RPT_LINE_LIST, 6},
        {"wire octahedron", [](Drawer& d) { DrawWireTetrahedron(d, Vec3(), 1.0f); }, RPT_LINE_LIST, 24},
        {"arc of a quarter", [](Drawer& d) { DrawArc(d, Vec3(), Vec3(1, 0, 0), Vec3(0, 0, 1), 0, 1.5707964f, 1, 8); },
         RPT_LINE_LIST, 2 * (2 + 1 + 1)},
        {"capsule",
         [](Drawer& d) { DrawCapsule(d, Vec3(), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, 3, 1), 4); },
         RPT_LINE_LIST, 2 * (4 + 2 * 3 * 5)},
        {"oriented quad", [](Drawer& d) { Draw2DOrientedQuad(d, Vec2(10, 10), Vec2(20, 10), Vec2(4, 6)); },
         RPT_TRIANGLE_LIST, 6},
        {"directional quad",
         [](Drawer& d) { Draw2DDirectionalQuad(d, Vec2(10, 10), Vec2(2, 3), Vec2(1, 0), Color(1, 0, 0, 1)); },
         RPT_TRIANGLE_LIST, 6},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        m_control.ClearDrawLog(m_device);
        Drawer drawer(*m_canvas);
        drawer.Enable2DMode(Screen(), 0.0f);
        c.draw(drawer);
        drawer.Flush();
        // Each shape has to arrive as a single batch, so its function may not change shared state
        // halfway through.
        ASSERT_EQ(DrawCount(), 1u);
        EXPECT_EQ(Draw(0).primitiveType, c.primitiveType);
        EXPECT_EQ(Draw(0).indexCount, c.vertices);
    }

    // The arrow: a filled tail and head and their outlines, ending on the
    // outline colour.
    m_control.ClearDrawLog(m_device);
    Drawer drawer(*m_canvas);
    drawer.Enable2DMode(Screen(), 0.0f);
    DrawArrow(drawer, Vec3(), Vec3(10, 0, 0), Color(1, 0, 0, 1), Color(0, 0, 1, 1), Vec3(0, 1, 0));
    drawer.Flush();
    // Four draws mean that no two of the arrow's four parts shared a batch.
    EXPECT_EQ(DrawCount(), 4u);
    EXPECT_EQ(drawer.GetColor(), Color(0, 0, 1, 1));
}

} // namespace
} // namespace GAME::Test
