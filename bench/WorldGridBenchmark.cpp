// Region lookups of map worlds of 20 x 20, 50 x 50 and 100 x 100 regions
// through their world grids beside the same lookups through Bullet's dynamic
// bounding-volume tree (btDbvt, incrementally optimised) over the same region
// boxes: the region holding a point (the first by world index) and the
// regions a sphere of 100 touches (in world index order). A linear scan of
// the middle size stays as an extra row.

#include "bench/BenchmarkMain.h"
#include "core/RegionSpace.h"
#include "core/Sphere.h"
#include "tests/support/MappedWorld.h"
#include "world/Region.h"
#include "world/World.h"
#include "world/WorldGrid.h"

// Classify's switch leaves its corners unset for a sign it never gets; g++
// cannot see that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <BulletCollision/BroadphaseCollision/btDbvt.h>
#pragma GCC diagnostic pop
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace GAME;

// Builds one square world per side length, puts the same region boxes into a Bullet tree, and
// sends 256 seeded points through both. Every query has the same signature and appends regions to
// a vector, so one checker and one timing loop serve them all. Prepare compares the engine's and
// Bullet's answers at each size and exits with 1 on a failed load or a difference, so that the
// rates stand for equal work. The linear scans are neither checked there nor given a goal.
constexpr int kSides[] = {20, 50, 100};
constexpr int kRegionSize = 128;
constexpr int kQueries = 256;
constexpr float kSphereRadius = 100.0f;

btVector3 ToBullet(Vec3 const& v)
{
    return btVector3(v.x, v.y, v.z);
}

// The region's box in world coordinates, as the world's lookups test it.
ABBox WorldBox(Region const* region)
{
    ABBox const& box = region->GetBoundingBox();
    // The stored box is in the region's own space. Only its centre needs the region's offset; the
    // half extents stay as they are.
    return ABBox(box.center + GetOffsetDifference(region, nullptr), box.half);
}

// Sums the squared distance from the sphere's centre to the box, where an axis on which the centre
// lies within the box adds nothing. With radius 100, a centre 70 outside on two axes gives 9800 <=
// 10000 and touches; 71 on both gives 10082 and does not. Exact contact counts.
bool WithinSphere(Region const* region, Sphere const& sphere)
{
    ABBox const box = WorldBox(region);
    float total = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        float const outside = std::fabs(sphere.center[axis] - box.center[axis]) - box.half[axis];
        if (outside > 0.0f)
            total += outside * outside;
    }
    return total <= sphere.radius * sphere.radius;
}

// One world with its tree and query points. The tree's leaves hold bare pointers to the world's
// regions, so it is declared after the world and destroyed before it.
struct Fixture
{
    Test::MappedWorld mapped;
    btDbvt tree;
    // Kept between queries so that walking the tree does not allocate a new stack each time.
    btNodeStack stack;
    Vec3 points[kQueries];
    int side = 0;
    bool loaded = false;

    explicit Fixture(int side_) : side(side_)
    {
        Test::MapFileWriter map;
        // Regions are numbered row by row. With side 20, x = 3 and z = 2 give file r43, offset
        // (384, 0, 256) and a last argument of 44.
        for (int z = 0; z < side; ++z)
            for (int x = 0; x < side; ++x)
                Test::AddBoxRegion(map, "levels/r" + std::to_string(z * side + x) + ".lvl",
                                   IntVec3(x * kRegionSize, 0, z * kRegionSize), kRegionSize / 2,
                                   unsigned(z * side + x + 1));
        // A world without a grid counts as not loaded, since the engine rows are there to time the
        // grid. The tree then stays empty and CheckSame ends the program.
        loaded = mapped.Load(map, true) && mapped.world.GetWorldGrid() != nullptr;
        for (int i = 0; loaded && i < mapped.world.GetNumRegions(); ++i) {
            Region* region = mapped.world.GetRegion(i);
            ABBox const box = WorldBox(region);
            tree.insert(btDbvtVolume::FromCE(ToBullet(box.center), ToBullet(box.half)), region);
        }
        // Refined as Bullet's broadphase refines its trees, a few passes per
        // leaf.
        tree.optimizeIncremental(side * side * 4);
        Bench::SeededRandom random{2024};
        for (Vec3& point : points) {
            // Regions are centred on multiples of 128, so the area starts half a region before 0.
            // For side 20 the points run from -64 to 2496 on each axis.
            float const x = random.Unit() * side * kRegionSize - kRegionSize / 2;
            float const z = random.Unit() * side * kRegionSize - kRegionSize / 2;
            point = Vec3(x, 0.0f, z);
        }
    }
};

// One world per size, made in order and deleted in reverse (each engine
// puts back the one before it).
struct Worlds
{
    // Held by pointer, so a fixture keeps its address while the vector grows.
    std::vector<std::unique_ptr<Fixture>> fixtures;

    Worlds()
    {
        for (int side : kSides)
            fixtures.push_back(std::make_unique<Fixture>(side));
    }
    // Popped by hand because the vector's own destructor promises no order for its elements.
    ~Worlds()
    {
        while (!fixtures.empty())
            fixtures.pop_back();
    }
    Worlds(Worlds const&) = delete;
    Worlds& operator=(Worlds const&) = delete;

    // Expects one of the sizes in kSides; any other aborts.
    Fixture& Of(int side)
    {
        for (auto& fixture : fixtures)
            if (fixture->side == side)
                return *fixture;
        std::abort();
    }
};

Fixture& TheFixture(int side)
{
    return Bench::ProgramFixture<Worlds>().Of(side);
}

// Keeps the region of least world index that holds the point.
struct PointCollector : btDbvt::ICollide
{
    explicit PointCollector(Vec3 const& point_) : point(point_) {}
    void Process(btDbvtNode const* leaf) override
    {
        auto* region = static_cast<Region*>(leaf->data);
        // Leaves arrive in tree order, so the first hit need not have the least index, as when a
        // point lies on a face shared by two regions. The cheap index test comes first and spares
        // the box test for regions that could not win.
        if ((found == nullptr || region->GetWorldIndex() < found->GetWorldIndex()) &&
            WorldBox(region).Contains(point))
            found = region;
    }
    Vec3 point;
    Region* found = nullptr;
};

// The tree is searched with the cube around the sphere, which also reaches regions near its
// corners, so each leaf gets the exact distance test. Hits go straight into the caller's vector,
// in tree order.
struct SphereCollector : btDbvt::ICollide
{
    SphereCollector(Sphere const& sphere_, mem::vector<Region*>& out_) : sphere(sphere_), out(out_) {}
    void Process(btDbvtNode const* leaf) override
    {
        auto* region = static_cast<Region*>(leaf->data);
        if (WithinSphere(region, sphere))
            out.push_back(region);
    }
    Sphere sphere;
    mem::vector<Region*>& out;
};

// The world's first region sits at offset 0: world points are its points.
void EnginePoint(Fixture& fixture, Vec3 const& point, mem::vector<Region*>& out)
{
    World& world = fixture.mapped.world;
    out.push_back(world.GetRegionContainingPoint(world.GetRegion(0), point));
}

// The point becomes a volume whose minimum and maximum are equal. One entry is pushed even when
// nothing was found, a null, so a miss can be compared with the engine's result.
void BulletPoint(Fixture& fixture, Vec3 const& point, mem::vector<Region*>& out)
{
    PointCollector collector(point);
    btVector3 const p = ToBullet(point);
    fixture.tree.collideTVNoStackAlloc(fixture.tree.m_root, btDbvtVolume::FromMM(p, p), fixture.stack, collector);
    out.push_back(collector.found);
}

// The result is not sorted here, so CheckSame also tests the order in which the engine returns the
// regions.
void EngineSphere(Fixture& fixture, Vec3 const& point, mem::vector<Region*>& out)
{
    fixture.mapped.world.GetRegionsInSphere(out, Sphere(point, kSphereRadius));
}

void BulletSphere(Fixture& fixture, Vec3 const& point, mem::vector<Region*>& out)
{
    SphereCollector collector(Sphere(point, kSphereRadius), out);
    btVector3 const reach(kSphereRadius, kSphereRadius, kSphereRadius);
    fixture.tree.collideTVNoStackAlloc(fixture.tree.m_root, btDbvtVolume::FromCE(ToBullet(point), reach),
                                       fixture.stack, collector);
    // Puts the hits into the order the engine must give. The sort is part of the timed query, as
    // the ordered list is the answer being compared.
    std::sort(out.begin(), out.end(),
              [](Region const* a, Region const* b) { return a->GetWorldIndex() < b->GetWorldIndex(); });
}

// Both must give the same answers, in the same order, for every query.
template <class A, class B> void CheckSame(char const* what, A engine, B bullet)
{
    for (int side : kSides) {
        Fixture& fixture = TheFixture(side);
        if (!fixture.loaded) {
            std::fprintf(stderr, "the map world of %d x %d regions did not load with its grid\n", side, side);
            std::exit(1);
        }
        mem::vector<Region*> a, b;
        size_t found = 0;
        for (Vec3 const& point : fixture.points) {
            a.clear();
            b.clear();
            engine(fixture, point, a);
            bullet(fixture, point, b);
            // Both sides point into the same world, so comparing pointers compares regions, and
            // the vector comparison covers count and order too.
            if (a != b) {
                std::fprintf(stderr, "%s of %d x %d regions: the answers differ\n", what, side, side);
                std::exit(1);
            }
            // Null entries from point queries that missed are left out, so the printed average
            // counts real regions only.
            found += static_cast<size_t>(std::count_if(a.begin(), a.end(), [](Region* r) { return r != nullptr; }));
        }
        std::printf("%s of %d x %d regions: %.2f found a query\n", what, side, side, double(found) / kQueries);
    }
}

void Prepare()
{
    CheckSame("point", EnginePoint, BulletPoint);
    CheckSame("sphere", EngineSphere, BulletSphere);
}

template <class Query> void RunQueries(benchmark::State& state, Query query)
{
    Fixture& fixture = TheFixture(static_cast<int>(state.range(0)));
    mem::vector<Region*> out;
    // Reserved before timing so that growth is not measured. A sphere 200 wide spans at most 3
    // regions of 128 on an axis, so at most 9 in this flat grid.
    out.reserve(64);
    int q = 0;
    for (auto _ : state) {
        out.clear();
        // The points are used in a cycle: query 256 starts again at point 0.
        query(fixture, fixture.points[q++ % kQueries], out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void GridPoint(benchmark::State& state)
{
    RunQueries(state, EnginePoint);
}

void DbvtPoint(benchmark::State& state)
{
    RunQueries(state, BulletPoint);
}

// Stops at the first region that holds the point. It moves the point into each region's own space
// instead of moving the box into the world, and pushes nothing on a miss, unlike the other two
// point queries.
void ScanPoint(benchmark::State& state)
{
    RunQueries(state, [](Fixture& fixture, Vec3 const& point, mem::vector<Region*>& out) {
        World& world = fixture.mapped.world;
        Region* origin = world.GetRegion(0);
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
    RunQueries(state, EngineSphere);
}

void DbvtSphere(benchmark::State& state)
{
    RunQueries(state, BulletSphere);
}

// Tests every region with the same distance check as the Bullet query. Walking them by index means
// the hits need no sort.
void ScanSphere(benchmark::State& state)
{
    RunQueries(state, [](Fixture& fixture, Vec3 const& point, mem::vector<Region*>& out) {
        World& world = fixture.mapped.world;
        Sphere const sphere(point, kSphereRadius);
        for (int i = 0; i < world.GetNumRegions(); ++i) {
            if (WithinSphere(world.GetRegion(i), sphere))
                out.push_back(world.GetRegion(i));
        }
    });
}

// Google Benchmark adds each argument to the row's name, as in "/20", and passes it to RunQueries
// as range(0).
void Sides(benchmark::internal::Benchmark* b)
{
    for (int side : kSides)
        b->Arg(side);
}

BENCHMARK(GridPoint)->Name("RegionAtPoint/engine world grid")->Apply(Sides)->MinTime(0.2);
BENCHMARK(DbvtPoint)->Name("RegionAtPoint/limit bullet dbvt")->Apply(Sides)->MinTime(0.2);
BENCHMARK(ScanPoint)->Name("RegionAtPoint/linear scan")->Arg(50)->MinTime(0.2);
BENCHMARK(GridSphere)->Name("RegionsInSphere/engine world grid")->Apply(Sides)->MinTime(0.2);
BENCHMARK(DbvtSphere)->Name("RegionsInSphere/limit bullet dbvt")->Apply(Sides)->MinTime(0.2);
BENCHMARK(ScanSphere)->Name("RegionsInSphere/linear scan")->Arg(50)->MinTime(0.2);

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    // Within 1.5 times Bullet's tree over the same boxes at every size.
    std::vector<Goal> goals;
    // Two goals for each size, six in all, with the size suffix that Sides gives the rows. Each
    // asks the engine for at least 1 / 1.5, about 0.67, of Bullet's rate, so a slow size cannot
    // hide behind a fast one.
    for (int side : kSides) {
        std::string const size = "/" + std::to_string(side);
        goals.push_back({"RegionAtPoint/engine world grid" + size, "RegionAtPoint/limit bullet dbvt" + size,
                         Goal::AT_LEAST, 1 / 1.5});
        goals.push_back({"RegionsInSphere/engine world grid" + size, "RegionsInSphere/limit bullet dbvt" + size,
                         Goal::AT_LEAST, 1 / 1.5});
    }
    return GAME::Bench::RunBenchmarks(argc, argv, goals, Prepare);
}
