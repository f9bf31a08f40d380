// Paths between seeded pairs of points of a generated maze of 8 x 8
// navigation tiles, through NavManager::FindPath (every output asked for)
// beside the same nearest-polygon, polygon-path and straight-path calls on a
// bare Detour query over the same mesh.

#include "bench/BenchmarkMain.h"
#include "core/ArrayAllocate.h"
#include "core/OBBox.h"
#include "core/Singleton.h"
#include "core/WorldVec3.h"
#include "navigation/NavManager.h"
#include "navigation/NavManagerImpl.h"
#include "tests/support/NavCoreFixture.h"
#include "tests/support/PathingWriters.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshQuery.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

using namespace GAME;

// With 32 units a tile, eight tiles make a maze 256 units a side; 16 cells along that side are 16
// units each, so one tile covers 2 x 2 cells.
constexpr int kTiles = 8;
constexpr float kSide = 32.0f * kTiles;
// Maze cells, each 16 units across, walls a unit thick between them.
constexpr int kCells = 16;
constexpr float kCell = kSide / kCells;
// One benchmark iteration asks for all of these paths, so a reported time is that of 256 queries,
// not of one.
constexpr int kPairs = 256;

using Random = Bench::SeededRandom;

// The walls of a maze carved by a seeded depth-first walk over the cells:
// every wall between two cells the walk did not cross, and the outer ones.
std::vector<OBBox> MazeWalls(Random& random)
{
    // Cells are numbered row by row, z * kCells + x, so east is + 1 and north is + kCells. A cell
    // is marked when it is pushed, so it enters the stack once.
    std::vector<bool> visited(kCells * kCells, false);
    // open[cell][0]: the wall east of it is gone; open[cell][1]: north.
    std::vector<std::pair<bool, bool>> open(kCells * kCells, {false, false});
    std::vector<int> stack{0};
    visited[0] = true;
    while (!stack.empty()) {
        int const cell = stack.back();
        int const x = cell % kCells;
        int const z = cell / kCells;
        int options[4];
        int count = 0;
        // The edge tests keep a step inside its row: cell 15 plus 1 would be cell 16, which lies
        // at x 0 of the next row, not east of 15.
        if (x + 1 < kCells && !visited[cell + 1])
            options[count++] = cell + 1;
        if (x > 0 && !visited[cell - 1])
            options[count++] = cell - 1;
        if (z + 1 < kCells && !visited[cell + kCells])
            options[count++] = cell + kCells;
        if (z > 0 && !visited[cell - kCells])
            options[count++] = cell - kCells;
        // A dead end: back up to the cell before it and try its other neighbours. The walk ends
        // when even cell 0 has none left, and by then all 256 cells have been reached. It also
        // keeps the modulo below from dividing by zero.
        if (count == 0) {
            stack.pop_back();
            continue;
        }
        int const next = options[random.Next() % static_cast<uint32_t>(count)];
        // A wall is recorded with the cell west or south of it, so a step west or north-to-south
        // clears the flag of the cell stepped into: from 17 to 16 sets open[16].first.
        if (next == cell + 1)
            open[cell].first = true;
        else if (next == cell - 1)
            open[next].first = true;
        else if (next == cell + kCells)
            open[cell].second = true;
        else
            open[next].second = true;
        visited[next] = true;
        stack.push_back(next);
    }
    std::vector<OBBox> walls;
    auto wall = [&walls](Vec3 const& center, Vec3 const& half) {
        OBBox box;
        box.center = center;
        box.half = half;
        walls.push_back(box);
    };
    // Only walls between two cells are built. There are 480 such places and the walk opens 255 of
    // them, one for each cell after the first, which leaves 225 boxes.
    for (int z = 0; z < kCells; ++z) {
        for (int x = 0; x < kCells; ++x) {
            auto const& cell = open[z * kCells + x];
            float const x0 = static_cast<float>(x) * kCell;
            float const z0 = static_cast<float>(z) * kCell;
            // For cell 0 the east wall is centred at (16, 0, 8) with half sizes (0.5, 2, 8.5). The
            // extra half unit at each end lets walls that meet at a corner overlap instead of
            // leaving a slit.
            if (!cell.first && x + 1 < kCells)
                wall(Vec3(x0 + kCell, 0, z0 + kCell * 0.5f), Vec3(0.5f, 2, kCell * 0.5f + 0.5f));
            if (!cell.second && z + 1 < kCells)
                wall(Vec3(x0 + kCell * 0.5f, 0, z0 + kCell), Vec3(kCell * 0.5f + 0.5f, 2, 0.5f));
        }
    }
    return walls;
}

// The manager with the maze loaded, a bare query over its mesh and the
// pairs of points both are asked about.
struct Maze
{
    NavManager* nav = nullptr;
    dtNavMeshQuery* bare = nullptr;
    dtQueryFilter filter;
    std::vector<uint8_t> blob;
    std::vector<std::pair<Vec3, Vec3>> pairs;
    // AddSection is given the address of this member, not its value.
    int const key = 0;

    Maze()
    {
        // One generator with a fixed seed draws the walls first and the points after them, so
        // another draw in between changes the pairs as well.
        Random random{20261214u};
        std::vector<NavMesh> floors;
        // The floor reaches 32 units past the maze on each side.
        floors.push_back(GAME::Test::MakeNavQuad(Vec3(-32, 0, -32), kSide + 64, kSide + 64, NavMesh::FACE_WALKABLE));
        blob = GAME::Test::BuildPathingData(Vec3(0, 0, 0), Vec3(kSide, 0, kSide), std::move(floors), MazeWalls(random));
        nav = Singleton<NavManager>::Get();
        nav->GetImpl().AddSection(&key, IntVec3(), blob.data(), static_cast<int>(blob.size()), "maze");
        // The section has to be loaded before the bare query below is bound to the manager's mesh.
        if (blob.empty() || !GAME::Test::PumpNavCore(nav->GetImpl())) {
            std::fprintf(stderr, "the maze did not load\n");
            std::exit(1);
        }
        bare = dtAllocNavMeshQuery();
        // The node limit and the filter come from the manager's own code, so that both sides
        // search under the same settings.
        bare->init(nav->GetImpl().GetNavMesh(), NavManagerImpl::kMaxNodes);
        SetUpNavQueryFilter(filter);

        // Cell centres, away from every wall.
        auto point = [&random] {
            // Cell 3 gives 3.5 * 16 = 56, 8 units from the cell's borders and 7.5 from the face of
            // a wall there. Start and goal may fall in the same cell.
            float const x = (static_cast<float>(random.Next() % kCells) + 0.5f) * kCell;
            float const z = (static_cast<float>(random.Next() % kCells) + 0.5f) * kCell;
            return Vec3(x, 0.0f, z);
        };
        for (int i = 0; i < kPairs; ++i)
            pairs.emplace_back(point(), point());
        // The carved cells form one connected tree, so a path exists between any two of them. A
        // lower count means that the mesh or the query is at fault, and the timings would compare
        // failed searches.
        int found = 0;
        for (auto const& [a, b] : pairs)
            found += nav->FindPath(WorldVec3(nullptr, a), WorldVec3(nullptr, b), 1.0f, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, false)
                         ? 1
                         : 0;
        std::printf("maze: %u tiles, %d of %d pairs joined by a path\n", nav->GetImpl().GetTileCount(), found, kPairs);
        if (found < kPairs) {
            std::fprintf(stderr, "every pair of a maze must be joined\n");
            std::exit(1);
        }
    }
    ~Maze()
    {
        // The query keeps a pointer to the manager's mesh, so it is freed before the manager goes.
        dtFreeNavMeshQuery(bare);
        Singleton<NavManager>::Destroy();
    }
    Maze(Maze const&) = delete;
    Maze& operator=(Maze const&) = delete;
};

void ManagerPaths(benchmark::State& state)
{
    Maze& maze = GAME::Bench::ProgramFixture<Maze>();
    WorldVec3 end;
    unsigned polyRef = 0;
    float length = 0.0f;
    mem::vector<WorldVec3> points;
    Vec3 direction;
    for (auto _ : state) {
        for (auto const& [a, b] : maze.pairs) {
            // The outputs are shared by all pairs, so the previous pair's points and polygon are
            // dropped first.
            points.clear();
            polyRef = 0;
            bool const found = maze.nav->FindPath(WorldVec3(nullptr, a), WorldVec3(nullptr, b), 1.0f, &end, &polyRef,
                                                  &length, &points, &direction, false);
            benchmark::DoNotOptimize(found);
            benchmark::DoNotOptimize(points.data());
        }
        // A frame's worth of requests at most between two core steps.
        maze.nav->GetImpl().Update();
    }
}

void BarePaths(benchmark::State& state)
{
    Maze& maze = GAME::Bench::ProgramFixture<Maze>();
    // Detour takes half sizes: the start is sought in a box 0.1 wide and 6 high, the goal in one 2
    // wide, its 1.0 being the figure ManagerPaths passes to FindPath.
    float const startExtents[3] = {0.05f, 3.0f, 0.05f};
    float const goalExtents[3] = {1.0f, 3.0f, 1.0f};
    // Allocated once outside the timed loop; a straight-path point takes three floats.
    std::vector<dtPolyRef> corridor(NavManagerImpl::kMaxCorridor);
    std::vector<float> straight(NavManagerImpl::kMaxStraightPoints * 3);
    std::vector<unsigned char> flags(NavManagerImpl::kMaxStraightPoints);
    for (auto _ : state) {
        for (auto const& [a, b] : maze.pairs) {
            dtPolyRef startRef = 0;
            dtPolyRef goalRef = 0;
            float startNearest[3];
            float goalNearest[3];
            maze.bare->findNearestPoly(&a.x, startExtents, &maze.filter, &startRef, startNearest);
            maze.bare->findNearestPoly(&b.x, goalExtents, &maze.filter, &goalRef, goalNearest);
            int count = 0;
            // findPath gives the corridor of polygons and findStraightPath pulls it into corner
            // points. Both counts start at 0, so a search that fails leaves an empty result rather
            // than the last pair's.
            maze.bare->findPath(startRef, goalRef, &a.x, &b.x, &maze.filter, corridor.data(), &count,
                                NavManagerImpl::kMaxCorridor);
            int points = 0;
            maze.bare->findStraightPath(startNearest, goalNearest, corridor.data(), count, straight.data(),
                                        flags.data(), nullptr, &points, NavManagerImpl::kMaxStraightPoints);
            benchmark::DoNotOptimize(points);
            benchmark::DoNotOptimize(straight.data());
        }
        // The manager's loop makes this call too, so its cost falls on both sides of the ratio.
        maze.nav->GetImpl().Update();
    }
}

// The goal in main refers to the two benchmarks by these names, so a renamed one must be changed
// there too.
BENCHMARK(ManagerPaths)->Name("MazePaths/engine NavManager FindPath")->MinTime(0.3);
BENCHMARK(BarePaths)->Name("MazePaths/limit bare Detour query")->MinTime(0.3);

} // namespace

// The limit is a ratio of times: if the bare query takes 10 ms for the pairs, the manager passes
// at up to 12 ms.
int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    // Figures are times per iteration: the manager may take at most 1.2
    // times the bare query's.
    std::vector<Goal> const goals = {
        {"MazePaths/engine NavManager FindPath", "MazePaths/limit bare Detour query", Goal::AT_MOST, 1.2},
    };
    // The callback asks for the same fixture as the benchmarks; its constructor ends the program
    // with exit code 1 when the maze does not load or a pair has no path.
    return GAME::Bench::RunBenchmarks(argc, argv, goals, [] { GAME::Bench::ProgramFixture<Maze>(); });
}
