// Sphere and frustum queries of the space tree over 20 000 small boxes beside
// a linear scan of the same boxes, each query finding about 1 % of them.

#include "bench/BenchmarkMain.h"
#include "core/Frustum.h"
#include "core/OverlapTests.h"
#include "world/Space.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>

namespace {

using namespace GAME;

constexpr int kItems = 20000;
constexpr float kSide = 2000.0f;
// Area of 1 % of the square as a disc and as a square.
constexpr float kSphereRadius = 112.8f;
constexpr float kSlab = 200.0f;
constexpr int kQueries = 64;

struct Item
{
    explicit Item(ABBox const& box_) : box(box_) {}

    ABBox box;
    SpaceLink<Item> link;
    SpaceLink<Item>& GetSpaceLink() { return link; }
    ABBox GetSpaceBox() const { return box; }
    bool GetSpaceAltBox(ABBox&) const { return false; }
};

struct World
{
    std::deque<Item> items;
    Space<Item> space{Vec2(kSide / 2, kSide / 2), Vec2(kSide / 2, kSide / 2)};
    Vec3 centres[kQueries];

    World()
    {
        uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
        };
        for (int i = 0; i < kItems; ++i) {
            items.emplace_back(ABBox(Vec3(next() * kSide, next() * 20.0f, next() * kSide), Vec3(2, 2, 2)));
            space.Insert(&items.back());
        }
        for (Vec3& c : centres)
            c = Vec3(200.0f + next() * (kSide - 400.0f), 0.0f, 200.0f + next() * (kSide - 400.0f));
    }
};

World& TheWorld()
{
    static World world;
    return world;
}

Frustum SlabAround(Vec3 const& c)
{
    Frustum f;
    f.AddPlane(Plane(Vec3(1, 0, 0), -(c.x - kSlab / 2)));
    f.AddPlane(Plane(Vec3(-1, 0, 0), c.x + kSlab / 2));
    f.AddPlane(Plane(Vec3(0, 0, 1), -(c.z - kSlab / 2)));
    f.AddPlane(Plane(Vec3(0, 0, -1), c.z + kSlab / 2));
    return f;
}

// Runs one query a round, each about the next of the prepared centres, into
// an output cleared first.
template <class Query> void RunQueries(benchmark::State& state, Query query)
{
    World& world = TheWorld();
    mem::vector<Item*> out;
    out.reserve(kItems);
    int q = 0;
    for (auto _ : state) {
        out.clear();
        query(world, out, world.centres[q++ % kQueries]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void TreeSphere(benchmark::State& state)
{
    RunQueries(state, [](World& world, mem::vector<Item*>& out, Vec3 const& centre) {
        world.space.QuerySphere(out, Sphere(centre, kSphereRadius), false);
    });
}

void ScanSphere(benchmark::State& state)
{
    RunQueries(state, [](World& world, mem::vector<Item*>& out, Vec3 const& centre) {
        Sphere const sphere(centre, kSphereRadius);
        for (Item& item : world.items) {
            if (DoesSphereIntersectBox(item.box, sphere))
                out.push_back(&item);
        }
    });
}

void TreeFrustum(benchmark::State& state)
{
    RunQueries(state, [](World& world, mem::vector<Item*>& out, Vec3 const& centre) {
        Frustum const f = SlabAround(centre);
        world.space.GetEntitiesInFrustums(out, &f, 1, false, false, nullptr);
    });
}

void ScanFrustum(benchmark::State& state)
{
    RunQueries(state, [](World& world, mem::vector<Item*>& out, Vec3 const& centre) {
        Frustum const f = SlabAround(centre);
        for (Item& item : world.items) {
            if (IsBoxInFrustum(item.box, f))
                out.push_back(&item);
        }
    });
}

BENCHMARK(TreeSphere)->Name("Sphere/engine space")->MinTime(0.2);
BENCHMARK(ScanSphere)->Name("Sphere/limit linear scan")->MinTime(0.2);
BENCHMARK(TreeFrustum)->Name("Frustum/engine space")->MinTime(0.2);
BENCHMARK(ScanFrustum)->Name("Frustum/limit linear scan")->MinTime(0.2);

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    std::vector<Goal> const goals = {
        {"Sphere/engine space", "Sphere/limit linear scan", Goal::AT_LEAST, 10.0},
        {"Frustum/engine space", "Frustum/limit linear scan", Goal::AT_LEAST, 10.0},
        // Within 1.25 times the time of creating the objects alone.
        {"LevelLoad/engine level of 2000 entities", "LevelLoad/limit object manager alone", Goal::AT_LEAST, 0.8},
    };
    return GAME::Bench::RunBenchmarks(argc, argv, goals);
}
