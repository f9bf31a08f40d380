// Debug lines queued on the debug drawing queue and flushed, beside what a
// program would write without it: each request's line kept in a std::vector
// and the vector drawn through a primitive drawer at the end of the frame.
// Drawing the same lines straight through the drawer, unqueued, shows what
// any queue costs over the drawing itself. All run on a canvas of the
// headless device without a shader, so the batches are locked, filled and
// dropped alike. The queue keeps a polymorphic record per request (lines,
// shapes and text share it): the goal is the queue within 4x of the vector,
// a ratio of 0.25 or more.

#include "bench/BenchmarkMain.h"
#include "core/Color.h"
#include "graphics/Camera.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "graphics/Viewport.h"
#include "bench/HeadlessCanvas.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr uint32_t kLines = 100000;
GAME::Viewport const kViewport{0, 0, 640, 480};

using Fixture = GAME::Bench::HeadlessCanvas;

Fixture& GetFixture()
{
    return Fixture::Get();
}

GAME::Vec3 From(uint32_t i)
{
    return GAME::Vec3(static_cast<float>(i & 1023), 0.0f, static_cast<float>(i >> 10));
}

GAME::Vec3 To(uint32_t i)
{
    return From(i) + GAME::Vec3(0.0f, 1.0f, 0.0f);
}

void QueueAndFlush(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    GAME::DebugRenderManager* manager = GAME::Singleton<GAME::DebugRenderManager>::Get();
    GAME::Camera const camera;
    GAME::Color const color(1.0f, 0.5f, 0.25f, 1.0f);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kLines; ++i)
            manager->RenderLine(nullptr, From(i), To(i), color, nullptr);
        manager->Flush(*fixture.canvas, nullptr, camera, kViewport);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}

void DrawDirectly(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    GAME::Camera const camera;
    GAME::Color const color(1.0f, 0.5f, 0.25f, 1.0f);
    for (auto _ : state) {
        GAME::GraphicsPrimitiveDrawer drawer(*fixture.canvas);
        drawer.SetCamera(nullptr, camera, kViewport);
        for (uint32_t i = 0; i < kLines; ++i) {
            drawer.SetShader(nullptr);
            drawer.SetColor(color);
            drawer.Begin(GAME::GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
            drawer.SetVertex(From(i));
            drawer.SetVertex(To(i));
        }
        drawer.Flush();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}

struct QueuedLine
{
    GAME::Vec3 from;
    GAME::Vec3 to;
    GAME::Color color;
};

void VectorAndDraw(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    GAME::Camera const camera;
    GAME::Color const color(1.0f, 0.5f, 0.25f, 1.0f);
    std::vector<QueuedLine> queued;
    for (auto _ : state) {
        for (uint32_t i = 0; i < kLines; ++i)
            queued.push_back({From(i), To(i), color});
        GAME::GraphicsPrimitiveDrawer drawer(*fixture.canvas);
        drawer.SetCamera(nullptr, camera, kViewport);
        for (QueuedLine const& line : queued) {
            drawer.SetShader(nullptr);
            drawer.SetColor(line.color);
            drawer.Begin(GAME::GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
            drawer.SetVertex(line.from);
            drawer.SetVertex(line.to);
        }
        drawer.Flush();
        queued.clear();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLines);
}

BENCHMARK(QueueAndFlush)->Name("DebugLines/engine DebugRenderManager queue and flush")->Unit(benchmark::kMillisecond);
BENCHMARK(VectorAndDraw)->Name("DebugLines/limit std::vector of lines, then drawn")->Unit(benchmark::kMillisecond);
BENCHMARK(DrawDirectly)->Name("Unqueued/limit GraphicsPrimitiveDrawer lines")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    int const result =
        GAME::Bench::RunBenchmarks(argc, argv,
                                   {Goal{"DebugLines/engine DebugRenderManager queue and flush",
                                         "DebugLines/limit std::vector of lines, then drawn", Goal::AT_LEAST, 0.25}});
    GAME::Singleton<GAME::DebugRenderManager>::Destroy();
    GetFixture().canvas.reset();
    return result;
}
