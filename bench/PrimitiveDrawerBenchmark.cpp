// A million line vertices through the primitive drawer beside locking the
// headless device's dynamic buffers and copying the same vertex and index
// bytes straight in: the floor any batching stands on. Both run on a canvas
// of the headless device without a shader, so neither draws; the drawer's
// batches are locked, filled and dropped, the limit's are locked and filled.
// The limit still copies the index sequence the drawer takes from its fixed
// buffer. The goal is the drawer within 2x of the copy, a ratio of 0.5 or more.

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

void CopyIntoBuffers(benchmark::State& state)
{
    Fixture& fixture = GetFixture();
    GAME::RenderDynamicVertexBuffer* vertices = fixture.canvas->GetDynamicVertexBuffer();
    GAME::RenderDynamicIndexBuffer* indices = fixture.canvas->GetDynamicIndexBuffer();
    // The same vertices and the running index sequence, made beforehand.
    uint32_t const batch = GAME::GraphicsCanvas::kDynamicBufferBytes / kVertexBytes;
    std::vector<uint8_t> bytes(size_t(kVertices) * kVertexBytes);
    uint32_t const color = GAME::PackColor(GAME::Color(1.0f, 0.5f, 0.25f, 1.0f));
    for (uint32_t i = 0; i < kVertices; ++i) {
        GAME::Vec3 const p = Position(i);
        float const xyz[5] = {p.x, p.y, p.z, 0.0f, 0.0f};
        std::memcpy(&bytes[size_t(i) * kVertexBytes], xyz, 12);
        std::memcpy(&bytes[size_t(i) * kVertexBytes + 12], &color, 4);
        std::memcpy(&bytes[size_t(i) * kVertexBytes + 16], xyz + 3, 8);
    }
    std::vector<uint32_t> sequence(batch);
    for (uint32_t i = 0; i < batch; ++i)
        sequence[i] = i;
    for (auto _ : state) {
        for (uint32_t first = 0; first < kVertices; first += batch) {
            uint32_t const count = std::min(batch, kVertices - first);
            void* out = vertices->Lock(count * kVertexBytes);
            std::memcpy(out, &bytes[size_t(first) * kVertexBytes], size_t(count) * kVertexBytes);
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
BENCHMARK(CopyIntoBuffers)->Name("LineVertices/limit copy into locked buffers")->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    std::vector<Goal> const goals = {
        {"LineVertices/engine GraphicsPrimitiveDrawer", "LineVertices/limit copy into locked buffers", Goal::AT_LEAST,
         0.5},
    };
    int const result = GAME::Bench::RunBenchmarks(argc, argv, goals);
    GetFixture().canvas.reset();
    return result;
}
