// Region lookups of a map world of 50 x 50 regions through its world grid
// beside a linear scan of the same regions: the region holding a point and
// the regions a sphere of 100 touches.

#include "bench/BenchmarkMain.h"
#include "core/Sphere.h"
#include "tests/support/MappedWorld.h"
#include "world/Region.h"
#include "world/World.h"
#include "world/WorldGrid.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace GAME;

constexpr int kSide = 50;
constexpr int kRegionSize = 128;
constexpr int kQueries = 256;
constexpr float kSphereRadius = 100.0f;

struct Fixture
{
    Test::MappedWorld mapped;
    Vec3 points[kQueries];
    bool loaded = false;

    Fixture()
    {
        Test::MapFileWriter map;
        for (int z = 0; z < kSide; ++z)
            for (int x = 0; x < kSide; ++x)
                Test::AddBoxRegion(map, "levels/r" + std::to_string(z * kSide + x) + ".lvl",
                                   IntVec3(x * kRegionSize, 0, z * kRegionSize), kRegionSize / 2,
                                   unsigned(z * kSide + x + 1));
        loaded = mapped.Load(map, true) && mapped.world.GetWorldGrid() != nullptr;
        uint32_t seed = 2024;
        for (Vec3& point : points) {
            seed = seed * 1664525u + 1013904223u;
            float const x = static_cast<float>(seed >> 8) / float(1u << 24) * kSide * kRegionSize - kRegionSize / 2;
            seed = seed * 1664525u + 1013904223u;
            float const z = static_cast<float>(seed >> 8) / float(1u << 24) * kSide * kRegionSize - kRegionSize / 2;
            point = Vec3(x, 0.0f, z);
        }
    }
};

Fixture& TheFixture()
{
    return Bench::ProgramFixture<Fixture>();
}

// The world's first region sits at offset 0: world points are its points.
template <class Query> void RunQueries(benchmark::State& state, Query query)
{
    Fixture& fixture = TheFixture();
    if (!fixture.loaded) {
        state.SkipWithError("the map world did not load with its grid");
        return;
    }
    World& world = fixture.mapped.world;
    Region* origin = world.GetRegion(0);
    mem::vector<Region*> out;
    out.reserve(64);
    int q = 0;
    for (auto _ : state) {
        out.clear();
        query(world, origin, fixture.points[q++ % kQueries], out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void GridPoint(benchmark::State& state)
{
    RunQueries(state, [](World& world, Region* origin, Vec3 const& point, mem::vector<Region*>& out) {
        out.push_back(world.GetRegionContainingPoint(origin, point));
    });
}

void ScanPoint(benchmark::State& state)
{
    RunQueries(state, [](World& world, Region* origin, Vec3 const& point, mem::vector<Region*>& out) {
        for (int i = 0; i < world.GetNumRegions(); ++i) {
            Region* region = world.GetRegion(i);
            if (region->GetBoundingBox().Contains(point + GetOffsetDifference(origin, region))) {
                out.push_back(region);
                break;
            }
        }
    });
}

void GridSphere(benchmark::State& state)
{
    RunQueries(state, [](World& world, Region*, Vec3 const& point, mem::vector<Region*>& out) {
        world.GetRegionsInSphere(out, Sphere(point, kSphereRadius));
    });
}

void ScanSphere(benchmark::State& state)
{
    RunQueries(state, [](World& world, Region*, Vec3 const& point, mem::vector<Region*>& out) {
        for (int i = 0; i < world.GetNumRegions(); ++i) {
            Region* region = world.GetRegion(i);
            ABBox const& box = region->GetBoundingBox();
            Vec3 const centre = box.center + GetOffsetDifference(region, nullptr);
            float total = 0.0f;
            for (int axis = 0; axis < 3; ++axis) {
                float const outside = std::fabs(point[axis] - centre[axis]) - box.half[axis];
                if (outside > 0.0f)
                    total += outside * outside;
            }
            if (total <= kSphereRadius * kSphereRadius)
                out.push_back(region);
        }
    });
}

BENCHMARK(GridPoint)->Name("RegionAtPoint/engine world grid")->MinTime(0.2);
BENCHMARK(ScanPoint)->Name("RegionAtPoint/limit linear scan")->MinTime(0.2);
BENCHMARK(GridSphere)->Name("RegionsInSphere/engine world grid")->MinTime(0.2);
BENCHMARK(ScanSphere)->Name("RegionsInSphere/limit linear scan")->MinTime(0.2);

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    // The grid looks at the cells under the query: against 2500 regions it
    // must be at least ten times the scan.
    std::vector<Goal> const goals = {
        {"RegionAtPoint/engine world grid", "RegionAtPoint/limit linear scan", Goal::AT_LEAST, 10.0},
        {"RegionsInSphere/engine world grid", "RegionsInSphere/limit linear scan", Goal::AT_LEAST, 10.0},
    };
    return GAME::Bench::RunBenchmarks(argc, argv, goals);
}
