#pragma once

#include "core/Mat4.h"
#include "core/Rect.h"
#include "core/Vec2.h"
#include "core/Vec3.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "graphics/RenderDevice.h"
#include "resources/FileSystem.h"
#include "resources/ResourceLoader.h"
#include "scene/GraphicsNoiseGen.h"
#include "tests/graphics/GraphicsEngineFixture.h"
#include "tests/support/FileContents.h"
#include "tests/support/SshWriter.h"
#include "tests/support/TestResource.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace GAME::Test {

// One vertex of the canvas layout as a draw record holds it.
struct CanvasVertex
{
    Vec3 position;
    uint32_t color = 0;
    Vec2 uv;
};

// The vertices a recorded draw fetched, in index order.
inline std::vector<CanvasVertex> ReadVertices(HeadlessDrawRecord const& draw)
{
    std::vector<CanvasVertex> vertices;
    if (draw.stride < 24)
        return vertices;
    for (uint32_t i = 0; i < draw.indexCount; ++i) {
        uint8_t const* in = draw.vertices + static_cast<size_t>(i) * draw.stride;
        CanvasVertex v;
        std::memcpy(&v.position, in, 12);
        std::memcpy(&v.color, in + 12, 4);
        std::memcpy(&v.uv, in + 16, 8);
        vertices.push_back(v);
    }
    return vertices;
}

// The rectangle a recorded draw's vertices span (x, world z); empty without
// vertices.
inline Rect DrawBounds(HeadlessDrawRecord const& draw)
{
    std::vector<CanvasVertex> const vertices = ReadVertices(draw);
    if (vertices.empty())
        return Rect();
    float left = vertices[0].position.x, right = left;
    float top = vertices[0].position.z, bottom = top;
    for (CanvasVertex const& v : vertices) {
        left = std::min(left, v.position.x);
        right = std::max(right, v.position.x);
        top = std::min(top, v.position.z);
        bottom = std::max(bottom, v.position.z);
    }
    return Rect(left, top, right - left, bottom - top);
}

// A graphics engine on a 320 x 200 headless device, lent to the recording
// engine, with the 2D shaders ("shaders/basic.ssh", "shaders/basictexture.ssh",
// styles "normal" and "overwrite") in its data folder, so that its canvas
// draws for real. Resources load on first use (the loader thread is not
// started). The draw log starts empty.
class CanvasFixture : public GraphicsEngineFixture
{
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 200;

    void SetUp() override
    {
        std::filesystem::create_directories(m_dir.File("data/shaders"));
        ASSERT_TRUE(WriteFileContents(m_dir.File("data/shaders/basic.ssh"), MakeDrawingSsh()));
        ASSERT_TRUE(WriteFileContents(m_dir.File("data/shaders/basictexture.ssh"), MakeDrawingSsh(m_drawingStyles)));
        m_fileSystem.AddSource(FileSystem::PARTITION_MAIN, m_dir.File("data").c_str(), nullptr, false, false, false);
        m_engine.SetFileSystem(&m_fileSystem);
        m_engine.LendGraphicsEngine(&m_graphics);
        GetOptions().SetInt2(Options::resolution, {kWidth, kHeight});
        ASSERT_TRUE(m_graphics.CreateDevice(&m_window, HeadlessSettings(kWidth, kHeight)));
        ASSERT_TRUE(m_graphics.Initialize(&m_window, HeadlessSettings(kWidth, kHeight), &m_loader));
        m_device = m_graphics.GetRenderDevice();
        m_canvas = &m_graphics.GetCanvas();
        // No loader thread runs here to take the post-effect shaders the
        // canvas queued; count them and drop them.
        m_queuedAtInitialize = m_loader.GetQueueCount(RESOURCE_PRIORITY_HIGH);
        m_loader.PurgeAllResources();
        ResourceHooksScope::SetFrame(1000);
        // The canvas tests read the vertices each draw fetched.
        m_control.SetDrawRecording(m_device, true);
        m_control.ClearDrawLog(m_device);
    }
    void TearDown() override
    {
        GraphicsNoiseGen::Destroy();
        m_loader.StopThreads();
        m_engine.LendGraphicsEngine(nullptr);
        m_engine.SetFileSystem(nullptr);
    }

    HeadlessCounters Counters() const { return m_control.GetCounters(m_device); }
    HeadlessState State() const { return m_control.GetState(m_device); }
    unsigned DrawCount() const { return m_control.GetDrawCount(m_device); }
    HeadlessDrawRecord Draw(unsigned index) const { return m_control.GetDraw(m_device, index); }
    // The bounds of every vertex of the draws that carry `color`.
    std::vector<Rect> RectsOfColor(Color const& color) const
    {
        std::vector<Rect> rects;
        for (unsigned d = 0; d < DrawCount(); ++d) {
            std::vector<CanvasVertex> const vertices = ReadVertices(Draw(d));
            if (vertices.empty() || vertices[0].color != PackColor(color))
                continue;
            float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
            for (CanvasVertex const& v : vertices) {
                left = std::min(left, v.position.x);
                right = std::max(right, v.position.x);
                top = std::min(top, v.position.z);
                bottom = std::max(bottom, v.position.z);
            }
            rects.push_back(Rect(left, top, right - left, bottom - top));
        }
        return rects;
    }
    template <typename Change> void SetKnobs(Change const& change)
    {
        HeadlessKnobs knobs = m_control.GetKnobs(m_device);
        change(knobs);
        m_control.SetKnobs(m_device, knobs);
    }
    void SetTexelOffset(float offset)
    {
        SetKnobs([offset](HeadlessKnobs& knobs) { knobs.texelOffset = offset; });
    }

    // The objectToScreenMatrix the latest batch uploaded (vertex registers
    // 0 to 3 of the drawing shader); the identity when there was none.
    Mat4 LastObjectToScreenMatrix() const
    {
        Mat4 matrix;
        for (HeadlessConstantUpload const& upload : m_control.GetConstantUploads(m_device)) {
            if (upload.stage == 0 && upload.registerIndex == 0 && upload.wordCount == 16)
                std::memcpy(matrix.m, upload.words, sizeof(matrix.m));
        }
        return matrix;
    }
    // A position through the matrix into pixels of the fixture's viewport.
    static Vec2 ToPixels(Mat4 const& objectToScreen, Vec3 const& position)
    {
        Vec3 const clip = objectToScreen.TransformPoint(position);
        return Vec2((clip.x + 1.0f) * 0.5f * kWidth, (1.0f - clip.y) * 0.5f * kHeight);
    }

    // The styles of "shaders/basictexture.ssh": a derived fixture whose
    // drawing needs more sets them in its constructor.
    std::vector<std::string> m_drawingStyles{"normal", "overwrite"};
    FileSystem m_fileSystem;
    ResourceHooksScope m_hooks;
    ResourceLoader m_loader{1};
    TestGraphicsEngine m_graphics;
    RenderDevice* m_device = nullptr;
    GraphicsCanvas* m_canvas = nullptr;
    uint32_t m_queuedAtInitialize = 0;
};

} // namespace GAME::Test
