// A frame's neighbour searches of a crowd of 8000 agents spread over 400 x
// 400 units, through the crowd's proximity map (rebuilt each frame, as the
// crowd step does) beside a scan of every agent for every agent.

#include "bench/BenchmarkMain.h"
#include "navigation/CrowdAgentHandle.h"
#include "navigation/ProximityMap.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <deque>

namespace {

using namespace GAME;
using namespace GAME::CROWD;

constexpr int kAgents = 8000;
constexpr float kSide = 400.0f;
// The steering search radius of an agent half a unit across.
constexpr float kRadius = 4.0f;
constexpr float kHeight = 2.0f;

struct Agents
{
    std::deque<AgentHandle> handles;

    Agents()
    {
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
        };
        for (int i = 0; i < kAgents; ++i) {
            AgentHandle& handle = handles.emplace_back();
            handle.index = i;
            handle.data.position = Vec3(next() * kSide, next() * 0.5f, next() * kSide);
            handle.params.radius = 0.5f;
            handle.params.height = kHeight;
            handle.params.collisionGroup = 1;
            handle.params.collisionMask = 1;
        }
    }
};

Agents& TheAgents()
{
    static Agents agents;
    return agents;
}

void MapNeighbours(benchmark::State& state)
{
    Agents& agents = TheAgents();
    ProximityMap map;
    mem::vector<AgentHandle*> out;
    out.reserve(kAgents);
    for (auto _ : state) {
        map.Prepare(kAgents);
        for (AgentHandle& handle : agents.handles)
            map.Add(&handle);
        for (AgentHandle& handle : agents.handles) {
            out.clear();
            map.Query(handle.data.position, kRadius, kHeight, handle.params.collisionMask, &handle, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}

void ScanNeighbours(benchmark::State& state)
{
    Agents& agents = TheAgents();
    mem::vector<AgentHandle*> out;
    out.reserve(kAgents);
    float const radiusSquared = kRadius * kRadius;
    for (auto _ : state) {
        for (AgentHandle& handle : agents.handles) {
            out.clear();
            Vec3 const& position = handle.data.position;
            for (AgentHandle& other : agents.handles) {
                if (&other == &handle || (other.params.collisionGroup & handle.params.collisionMask) == 0)
                    continue;
                if (std::abs(other.data.position.y - position.y) > kHeight * 0.5f + 1.0f)
                    continue;
                if (LengthSquared(other.data.position - position) < radiusSquared)
                    out.push_back(&other);
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kAgents);
}

BENCHMARK(MapNeighbours)->Name("Neighbours/engine proximity map")->MinTime(0.2);
BENCHMARK(ScanNeighbours)->Name("Neighbours/limit linear scan")->MinTime(0.2);

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    std::vector<Goal> const goals = {
        {"Neighbours/engine proximity map", "Neighbours/limit linear scan", Goal::AT_LEAST, 5.0},
    };
    return GAME::Bench::RunBenchmarks(argc, argv, goals);
}
