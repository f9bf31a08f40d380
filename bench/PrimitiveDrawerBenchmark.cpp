// A million line vertices through the primitive drawer beside a bare loop
// writing the same vertices from the same positions, with the layout's own
// two-store writer, straight into the headless device's locked dynamic
// buffers: the floor any batching stands on.
// Both run on a canvas of the headless device without a shader, so neither
// draws; the drawer's batches are locked, filled and dropped, the limit's are
// locked and filled. The limit also copies the index sequence the drawer
// takes from its fixed buffer. Both make every vertex from its position and
// store it into the same cached buffer, so when the core slows (a virtual
// machine's cores do, for seconds at a time) both slow alike; a limit copying
// 24 MB of prepared bytes waited on memory instead, which does not slow with
// the core, and the ratio swung with the core the program ran on.
// The goal is the drawer within 2x of the bare loop, a ratio of 0.5 or more.

#include "bench/BenchmarkMain.h"
#include "graphics/GraphicsCanvas.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "graphics/RenderBuffers.h"
#include "graphics/RenderVertexDeclaration.h"
#include "bench/HeadlessCanvas.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kVertices = 1000000;
constexpr uint32_t kVertexBytes = 24;

using Fixture = GAME::Bench::HeadlessCanvas;

Fixture& GetFixture()
{
    return Fixture::Get();
}

GAME::Vec3 Position(uint32_t i)
{
    return GAME::Vec3(static_cast<float>(i & 1023), 0.0f, static_cast<float>(i >> 10));
}

void SetItems(benchmark::State& state)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}

void DrawerLines(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    GAME::GraphicsPrimitiveDrawer drawer(*fixture.canvas);
    drawer.SetShader(nullptr);
    drawer.Enable2DMode(GAME::Viewport{0, 0, 640, 480}, 0.0f);
    drawer.Begin(GAME::GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
    drawer.SetColor(GAME::Color(1.0f, 0.5f, 0.25f, 1.0f));
    for (auto _ : state) {
        for (uint32_t i = 0; i < kVertices; ++i)
            drawer.SetVertex(Position(i));
        drawer.Flush();
    }
    SetItems(state);
}

void WriteIntoBuffers(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    GAME::RenderDynamicVertexBuffer* vertices = fixture.canvas->GetDynamicVertexBuffer();
    GAME::RenderDynamicIndexBuffer* indices = fixture.canvas->GetDynamicIndexBuffer();
    uint32_t const batch = GAME::GraphicsCanvas::kDynamicBufferBytes / kVertexBytes;
    std::vector<uint32_t> sequence(batch);
    for (uint32_t i = 0; i < batch; ++i)
        sequence[i] = i;
    uint32_t const color = GAME::PackColor(GAME::Color(1.0f, 0.5f, 0.25f, 1.0f));
    GAME::Vec2 const texCoord;
    for (auto _ : state) {
        for (uint32_t first = 0; first < kVertices; first += batch) {
            uint32_t const count = std::min(batch, kVertices - first);
            auto* out = static_cast<uint8_t*>(vertices->Lock(count * kVertexBytes));
            for (uint32_t i = 0; i < count; ++i) {
                GAME::Vec3 const p = Position(first + i);
                GAME::GPDDefaultVertexBuilder::Write(out + size_t(i) * kVertexBytes, p.x, p.y, p.z, texCoord, color);
            }
            uint32_t* indexOut = indices->Lock(count);
            std::memcpy(indexOut, sequence.data(), size_t(count) * 4);
            vertices->Unlock();
            indices->Unlock();
        }
        benchmark::ClobberMemory();
    }
    SetItems(state);
}

BENCHMARK(DrawerLines)->Name("LineVertices/engine GraphicsPrimitiveDrawer")->Unit(benchmark::kMillisecond);
BENCHMARK(WriteIntoBuffers)->Name("LineVertices/limit write into locked buffers")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    std::vector<Goal> const goals = {
        {"LineVertices/engine GraphicsPrimitiveDrawer", "LineVertices/limit write into locked buffers", Goal::AT_LEAST,
         0.5},
    };
    int const result = GAME::Bench::RunBenchmarks(argc, argv, goals);
    GetFixture().canvas.reset();
    return result;
}
