// Sphere and frustum queries of the space tree over 5 000, 20 000 and 80 000
// small boxes spread over the same square beside the same queries through
// Bullet's dynamic bounding-volume tree (btDbvt, incrementally optimised)
// over the same boxes, each query finding about 1 % of them. A linear scan of
// the middle size stays as an extra row.

#include "bench/BenchmarkMain.h"
#include "core/Frustum.h"
#include "core/OverlapTests.h"
#include "world/Space.h"

// Classify's switch leaves its corners unset for a sign it never gets; g++
// cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#pragma GCC diagnostic pop
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>

namespace {

using namespace GAME;

constexpr int kSizes[] = {5000, 20000, 80000};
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

Frustum SlabAround(Vec3 const& c)
{
    Frustum f;
    f.AddPlane(Plane(Vec3(1, 0, 0), -(c.x - kSlab / 2)));
    f.AddPlane(Plane(Vec3(-1, 0, 0), c.x + kSlab / 2));
    f.AddPlane(Plane(Vec3(0, 0, 1), -(c.z - kSlab / 2)));
    f.AddPlane(Plane(Vec3(0, 0, -1), c.z + kSlab / 2));
    return f;
}

btVector3 ToBullet(Vec3 const& v)
{
    return btVector3(v.x, v.y, v.z);
}

// Collects the leaves' items whose boxes the sphere touches.
struct SphereCollector : btDbvt::ICollide
{
    SphereCollector(Sphere const& sphere_, mem::vector<Item*>& out_) : sphere(sphere_), out(out_) {}
    void Process(btDbvtNode const* leaf) override
    {
        auto* item = static_cast<Item*>(leaf->data);
        if (SpaceDetail::SquaredDistanceToBox(sphere.center, item->box.center, item->box.half) <=
            sphere.radius * sphere.radius)
            out.push_back(item);
    }
    Sphere sphere;
    mem::vector<Item*>& out;
};

// Collects every leaf the frustum query reaches: those not wholly behind a
// plane, the test IsBoxInFrustum makes.
struct LeafCollector : btDbvt::ICollide
{
    explicit LeafCollector(mem::vector<Item*>& out_) : out(out_) {}
    void Process(btDbvtNode const* leaf) override { out.push_back(static_cast<Item*>(leaf->data)); }
    mem::vector<Item*>& out;
};

struct World
{
    std::deque<Item> items;
    Space<Item> space{Vec2(kSide / 2, kSide / 2), Vec2(kSide / 2, kSide / 2)};
    btDbvt tree;
    btNodeStack stack;
    Vec3 centres[kQueries];

    explicit World(int count)
    {
        Bench::SeededRandom random{12345};
        auto next = [&random] { return random.Unit(); };
        for (int i = 0; i < count; ++i) {
            items.emplace_back(ABBox(Vec3(next() * kSide, next() * 20.0f, next() * kSide), Vec3(2, 2, 2)));
            space.Insert(&items.back());
            Item& item = items.back();
            tree.insert(btDbvtVolume::FromCE(ToBullet(item.box.center), ToBullet(item.box.half)), &item);
        }
        // Refined as Bullet's broadphase refines its trees, a few passes per
        // leaf: here it answers faster than after the top-down build.
        tree.optimizeIncremental(count * 4);
        for (Vec3& c : centres)
            c = Vec3(200.0f + next() * (kSide - 400.0f), 0.0f, 200.0f + next() * (kSide - 400.0f));
    }
};

World& TheWorld(int count)
{
    static std::map<int, std::unique_ptr<World>> worlds;
    std::unique_ptr<World>& world = worlds[count];
    if (!world)
        world = std::make_unique<World>(count);
    return *world;
}

void EngineSphere(World& world, mem::vector<Item*>& out, Vec3 const& centre)
{
    world.space.QuerySphere(out, Sphere(centre, kSphereRadius), false);
}

void BulletSphere(World& world, mem::vector<Item*>& out, Vec3 const& centre)
{
    SphereCollector collector(Sphere(centre, kSphereRadius), out);
    btVector3 const reach(kSphereRadius, kSphereRadius, kSphereRadius);
    world.tree.collideTVNoStackAlloc(world.tree.m_root, btDbvtVolume::FromCE(ToBullet(centre), reach), world.stack,
                                     collector);
}

void EngineFrustum(World& world, mem::vector<Item*>& out, Vec3 const& centre)
{
    Frustum const f = SlabAround(centre);
    world.space.GetEntitiesInFrustums(out, &f, 1, false, false, nullptr);
}

void BulletFrustum(World& world, mem::vector<Item*>& out, Vec3 const& centre)
{
    Frustum const f = SlabAround(centre);
    btVector3 normals[Frustum::kMaxPlanes];
    btScalar offsets[Frustum::kMaxPlanes];
    int const count = static_cast<int>(f.GetPlaneCount());
    for (int i = 0; i < count; ++i) {
        normals[i] = ToBullet(f.planes[i].normal);
        offsets[i] = f.planes[i].d;
    }
    LeafCollector collector(out);
    btDbvt::collideKDOP(world.tree.m_root, normals, offsets, count, collector);
}

// The two trees must find the same items for every query, or the pair
// compares different work.
template <class A, class B> void CheckSame(char const* what, A engine, B bullet)
{
    for (int count : kSizes) {
        World& world = TheWorld(count);
        mem::vector<Item*> a, b;
        size_t found = 0;
        for (Vec3 const& centre : world.centres) {
            a.clear();
            b.clear();
            engine(world, a, centre);
            bullet(world, b, centre);
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            if (a != b) {
                std::fprintf(stderr, "%s over %d boxes: the trees found different items\n", what, count);
                std::exit(1);
            }
            found += a.size();
        }
        std::printf("%s over %d boxes: %zu found a query\n", what, count, found / kQueries);
    }
}

void Prepare()
{
    CheckSame("sphere", EngineSphere, BulletSphere);
    CheckSame("frustum", EngineFrustum, BulletFrustum);
}

// Runs one query a round, each about the next of the prepared centres, into
// an output cleared first.
template <class Query> void RunQueries(benchmark::State& state, Query query)
{
    World& world = TheWorld(static_cast<int>(state.range(0)));
    mem::vector<Item*> out;
    out.reserve(world.items.size());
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
    RunQueries(state, EngineSphere);
}

void DbvtSphere(benchmark::State& state)
{
    RunQueries(state, BulletSphere);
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
    RunQueries(state, EngineFrustum);
}

void DbvtFrustum(benchmark::State& state)
{
    RunQueries(state, BulletFrustum);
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

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int count : kSizes)
        b->Arg(count);
}

BENCHMARK(TreeSphere)->Name("Sphere/engine space")->Apply(Sizes)->MinTime(0.2);
BENCHMARK(DbvtSphere)->Name("Sphere/limit bullet dbvt")->Apply(Sizes)->MinTime(0.2);
BENCHMARK(ScanSphere)->Name("Sphere/linear scan")->Arg(20000)->MinTime(0.2);
BENCHMARK(TreeFrustum)->Name("Frustum/engine space")->Apply(Sizes)->MinTime(0.2);
BENCHMARK(DbvtFrustum)->Name("Frustum/limit bullet dbvt")->Apply(Sizes)->MinTime(0.2);
BENCHMARK(ScanFrustum)->Name("Frustum/linear scan")->Arg(20000)->MinTime(0.2);

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    // Within 1.5 times Bullet's tree at every size.
    std::vector<Goal> const goals = {
        {"Sphere/engine space/5000", "Sphere/limit bullet dbvt/5000", Goal::AT_LEAST, 1 / 1.5},
        {"Sphere/engine space/20000", "Sphere/limit bullet dbvt/20000", Goal::AT_LEAST, 1 / 1.5},
        {"Sphere/engine space/80000", "Sphere/limit bullet dbvt/80000", Goal::AT_LEAST, 1 / 1.5},
        {"Frustum/engine space/5000", "Frustum/limit bullet dbvt/5000", Goal::AT_LEAST, 1 / 1.5},
        {"Frustum/engine space/20000", "Frustum/limit bullet dbvt/20000", Goal::AT_LEAST, 1 / 1.5},
        {"Frustum/engine space/80000", "Frustum/limit bullet dbvt/80000", Goal::AT_LEAST, 1 / 1.5},
        // Within 1.25 times the time of creating the objects alone.
        {"LevelLoad/engine level of 2000 entities", "LevelLoad/limit object manager alone", Goal::AT_LEAST, 0.8},
    };
    return GAME::Bench::RunBenchmarks(argc, argv, goals, Prepare);
}
