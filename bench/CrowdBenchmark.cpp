// One frame of a crowd of 500, 2000 and 4000 agents walking back and forth
// between seeded pairs of points of a floor of 8 x 8 navigation tiles with
// pillars, through the engine's crowd step beside Detour's own crowd
// (dtCrowd::update) stepping the same agents on the same mesh: paths along
// the corridor, anticipated turns, separation and velocity sampling around
// neighbours with the engine's weights and pattern. An agent that arrives or
// gives up is sent back towards its other point in the frame's loop, on
// both sides. A frame's neighbour searches through the proximity map and a
// scan of every agent for every agent stay as extra rows.

#include "bench/BenchmarkMain.h"
#include "core/IntVec3.h"
#include "core/OBBox.h"
#include "navigation/AgentHandler.h"
#include "navigation/CrowdAgentHandle.h"
#include "navigation/CrowdManager.h"
#include "navigation/CrowdVelocitySampler.h"
#include "navigation/NavConfig.h"
#include "navigation/NavManagerImpl.h"
#include "navigation/ProximityMap.h"
#include "tests/support/NavCoreFixture.h"
#include "tests/support/PathingWriters.h"

#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace GAME;
using namespace GAME::CROWD;

// Ascending order matters: the floor makes as many pairs of points as the last entry says, and
// each crowd takes its first `count` pairs from them.
constexpr int kSizes[] = {500, 2000, 4000};
constexpr int kTiles = 8;
constexpr float kSide = 32.0f * kTiles;
constexpr int kFrameMs = 33;
// The engine's crowd is stepped in whole milliseconds and Detour's in seconds, so both constants
// must describe the same frame: 33 ms and 0.033 s.
constexpr float kDt = kFrameMs * 0.001f;
constexpr float kRadius = 0.5f;
constexpr float kHeight = 2.0f;
constexpr float kMaxSpeed = 2.0f;
constexpr float kMaxAcceleration = 8.0f;
// Used as the engine agents' arrival radius and, for Detour's agents, in the distance test of
// DetourCrowd::Step, so that both sides turn round equally close to the goal.
constexpr float kArrival = 0.5f;
constexpr float kSeparation = 2.0f;
// Steps run on both crowds before they are timed, so that the agents are
// under way and mixed.
constexpr int kWarmUpFrames = 60;

using Random = Bench::SeededRandom;

// Pillars 2 units across every 16 units, between the tiles' edges.
std::vector<OBBox> Pillars()
{
    // Centres run 8, 24, ... 248 along each axis, 16 by 16 or 256 pillars. With a half width of 1
    // they stay clear of the multiples of 32 where the tiles meet.
    std::vector<OBBox> pillars;
    for (float z = 8.0f; z < kSide; z += 16.0f) {
        for (float x = 8.0f; x < kSide; x += 16.0f) {
            OBBox box;
            box.center = Vec3(x, 0, z);
            box.half = Vec3(1, 2, 1);
            pillars.push_back(box);
        }
    }
    return pillars;
}

// The mesh, shared by both crowds, and the pairs of points every agent walks
// between, each pair joined by a path the engine's corridor holds.
struct Floor
{
    std::unique_ptr<NavManagerImpl> core;
    // The handler that answers the paths of the setup; each engine crowd has
    // its own.
    std::unique_ptr<AgentHandler> handler;
    // Handed to the core by pointer, so it is kept as a member for as long as the core exists.
    std::vector<uint8_t> blob;
    std::vector<std::pair<Vec3, Vec3>> pairs;
    // Only the address counts: it identifies the section when it is added and when its loading is
    // checked.
    int const key = 0;

    Floor() : core(std::make_unique<NavManagerImpl>(NavConfig()))
    {
        std::vector<NavMesh> floors;
        floors.push_back(Test::MakeNavQuad(Vec3(0, 0, 0), kSide, kSide, NavMesh::FACE_WALKABLE));
        blob = Test::BuildPathingData(Vec3(0, 0, 0), Vec3(kSide, 0, kSide), std::move(floors), Pillars());
        core->AddSection(&key, IntVec3(), blob.data(), static_cast<int>(blob.size()), "crowd");
        // The loaded state is asked for only after pumping, which the order of the conditions
        // ensures. Without a floor no pair could ever be accepted and the loop below would not
        // end, so the program stops here.
        if (blob.empty() || !Test::PumpNavCore(*core) || !core->IsNavDataLoaded(&key)) {
            std::fprintf(stderr, "the crowd's floor did not load\n");
            std::exit(1);
        }
        handler = std::make_unique<AgentHandler>(core->GetNavMesh(), core->GetQueryExtents());
        Random random{20261214u};
        // Points are drawn until enough pairs pass, 4000 for the present sizes. The generator is
        // seeded with a constant, so the same build gets the same pairs on every run.
        int const wanted = kSizes[std::size(kSizes) - 1];
        while (static_cast<int>(pairs.size()) < wanted) {
            // Unit() is below 1, so each coordinate is drawn from 1 up to 255 on the 256-unit
            // floor, a margin of one unit from the border.
            Vec3 const a = Snap(Vec3(1 + random.Unit() * (kSide - 2), 0, 1 + random.Unit() * (kSide - 2)));
            float const angle = random.Unit() * 6.2831853f;
            float const reach = 10.0f + random.Unit() * 20.0f;
            // The goal is drawn 10 to 30 units from the start. If the start found no mesh it is at
            // -100, so the goal is drawn at x = -70 or less, far off the floor.
            Vec3 const b = Snap(Vec3(a.x + std::cos(angle) * reach, 0, a.z + std::sin(angle) * reach));
            mem::vector<dtPolyRef> corridor;
            // The bounds come first because they are cheap and also reject the -100 that Snap
            // returns on a miss. The path search then drops pairs whose ends are not joined.
            if (b.x > 1 && b.x < kSide - 1 && b.z > 1 && b.z < kSide - 1 &&
                handler->FindPolyPath(&a.x, &b.x, &corridor))
                pairs.emplace_back(a, b);
        }
    }
    ~Floor()
    {
        // The handler was built on the core's navigation mesh, so it goes first. Resetting the
        // core here, before the members are destroyed, also ends it while the blob still exists;
        // by declaration order alone the blob would go first.
        handler.reset();
        core.reset();
    }
    Floor(Floor const&) = delete;
    Floor& operator=(Floor const&) = delete;

    // The nearest point of the mesh.
    Vec3 Snap(Vec3 const& p)
    {
        // FindPoly takes plain float arrays, so passing &p.x relies on Vec3 holding x, y and z
        // next to each other. A result of 0 means no polygon was found, and the point returned
        // then lies outside the floor for the caller's bounds to reject.
        float nearest[3];
        if (handler->FindPoly(&p.x, nearest) == 0)
            return Vec3(-100, 0, -100);
        return Vec3(nearest[0], nearest[1], nearest[2]);
    }
};

Floor& TheFloor()
{
    return Bench::ProgramFixture<Floor>();
}

// Every agent has group 1 and mask 1, so each one's group matches every other's mask. Speed,
// acceleration, size and separation come from the constants that Detour's agents use too.
CrowdAgentParams EngineParams()
{
    CrowdAgentParams params;
    params.radius = kRadius;
    params.height = kHeight;
    params.maxSpeed = kMaxSpeed;
    params.maxAcceleration = kMaxAcceleration;
    params.collisionGroup = 1;
    params.collisionMask = 1;
    params.arrivalRadius = kArrival;
    params.separationWeight = kSeparation;
    params.flags = CROWD_AGENT_COLLIDE | CROWD_AGENT_AVOID_AGENTS | CROWD_AGENT_SAMPLE_VELOCITY |
                   CROWD_AGENT_PATH_FINDING | CROWD_AGENT_ANTICIPATE_TURNS;
    return params;
}

// Supplies an agent's start and parameters through the references of CrowdAgentCreated, and
// remembers its direction. `outward` means heading for the second point of its pair, which is
// where EngineCrowd first sends it.
struct Walker final : ICrowdAgent
{
    explicit Walker(Vec3 const& start) : start(start) {}
    void CrowdAgentCreated(Vec3& position, Vec3&, CrowdAgentParams& params) override
    {
        position = start;
        params = EngineParams();
    }
    Vec3 start;
    bool outward = true;
};

// The engine's crowd of the first `count` pairs, on its own handler.
struct EngineCrowd
{
    std::unique_ptr<AgentHandler> handler;
    // A deque, because the crowd is given each walker's address and emplace_back leaves existing
    // elements where they are; a growing vector would move them. Index i means the same agent in
    // walkers, handles and the floor's pairs.
    std::deque<Walker> walkers;
    std::vector<AgentHandle*> handles;

    explicit EngineCrowd(int count)
    {
        Floor& floor = TheFloor();
        handler = std::make_unique<AgentHandler>(floor.core->GetNavMesh(), floor.core->GetQueryExtents());
        CrowdManager& crowd = handler->GetCrowdManager();
        for (int i = 0; i < count; ++i) {
            Walker& walker = walkers.emplace_back(floor.pairs[static_cast<size_t>(i)].first);
            handles.push_back(crowd.AddAgent(&walker));
            crowd.MoveAgent(&walker, floor.pairs[static_cast<size_t>(i)].second);
        }
        // Warm-up uses the same Step as the measurement, so agents that arrive during it are
        // already sent back.
        for (int frame = 0; frame < kWarmUpFrames; ++frame)
            Step();
    }

    void Step()
    {
        CrowdManager& crowd = handler->GetCrowdManager();
        crowd.Update(kFrameMs);
        std::vector<std::pair<Vec3, Vec3>> const& pairs = TheFloor().pairs;
        for (size_t i = 0; i < handles.size(); ++i) {
            int const state = handles[i]->data.state;
            // Failed agents are turned as well as arrived ones; otherwise they would drop out of
            // the walking crowd and the load would shrink over the frames.
            if (state != CROWD_STATE_ARRIVED && state != CROWD_STATE_FAILED)
                continue;
            Walker& walker = walkers[i];
            // Flipped before the target is chosen: an agent that reached its second point goes
            // from true to false and is sent to the first.
            walker.outward = !walker.outward;
            crowd.MoveAgent(&walker, walker.outward ? pairs[i].second : pairs[i].first);
        }
    }
};

// Detour's crowd of the same agents, avoiding with the engine's sampler.
struct DetourCrowd
{
    // Owned through a raw pointer from Detour's allocator, so it has to go back through
    // dtFreeCrowd, and copying is deleted to keep it from being freed twice.
    dtCrowd* crowd = dtAllocCrowd();
    std::vector<bool> outward;

    explicit DetourCrowd(int count)
    {
        Floor& floor = TheFloor();
        if (!crowd->init(count, kRadius, floor.core->GetNavMesh())) {
            std::fprintf(stderr, "Detour's crowd did not start\n");
            std::exit(1);
        }
        // Filter 0 gets the engine's query settings. The agents select it with queryFilterType 0,
        // and Request searches with it too, so goals are found under the same rules as paths.
        SetUpNavQueryFilter(*crowd->getEditableFilter(0));
        // Detour exposes the set read-only, so it is copied, changed and written back. Fields not
        // assigned here keep Detour's defaults; obstacleAvoidanceType 0 below picks this set for
        // every agent.
        dtObstacleAvoidanceParams avoidance = *crowd->getObstacleAvoidanceParams(0);
        avoidance.velBias = VelocitySampler::kVelocityBias;
        avoidance.weightDesVel = VelocitySampler::kWeightDesiredVelocity;
        avoidance.weightCurVel = VelocitySampler::kWeightCurrentVelocity;
        avoidance.weightSide = VelocitySampler::kWeightSide;
        avoidance.weightToi = VelocitySampler::kWeightTimeOfImpact;
        avoidance.horizTime = VelocitySampler::kTimeHorizon;
        avoidance.adaptiveDivs = VelocitySampler::kDivisions;
        avoidance.adaptiveRings = VelocitySampler::kRings;
        avoidance.adaptiveDepth = VelocitySampler::kDepth;
        crowd->setObstacleAvoidanceParams(0, &avoidance);

        dtCrowdAgentParams params{};
        params.radius = kRadius;
        params.height = kHeight;
        params.maxAcceleration = kMaxAcceleration;
        params.maxSpeed = kMaxSpeed;
        // The engine's steering range.
        params.collisionQueryRange = 8.0f * kRadius;
        params.pathOptimizationRange = 30.0f * kRadius;
        params.separationWeight = kSeparation;
        params.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
        params.obstacleAvoidanceType = 0;
        params.queryFilterType = 0;
        for (int i = 0; i < count; ++i) {
            auto const& [start, goal] = floor.pairs[static_cast<size_t>(i)];
            // Detour hands out the first free slot, so a new crowd numbers its agents 0, 1, 2 and
            // so on, and returns -1 when it is full. Step and Request rely on that index also
            // being the agent's place in `outward` and the pairs.
            if (crowd->addAgent(&start.x, &params) != i) {
                std::fprintf(stderr, "Detour's crowd refused an agent\n");
                std::exit(1);
            }
            outward.push_back(true);
            Request(i, goal);
        }
        for (int frame = 0; frame < kWarmUpFrames; ++frame)
            Step();
    }
    ~DetourCrowd() { dtFreeCrowd(crowd); }
    DetourCrowd(DetourCrowd const&) = delete;
    DetourCrowd& operator=(DetourCrowd const&) = delete;

    void Request(int index, Vec3 const& target)
    {
        float const* extents = TheFloor().core->GetQueryExtents();
        // Stays 0 when no polygon lies within the extents, and then no move is requested, since
        // Detour needs a valid polygon for its target.
        dtPolyRef ref = 0;
        float nearest[3];
        crowd->getNavMeshQuery()->findNearestPoly(&target.x, extents, crowd->getFilter(0), &ref, nearest);
        if (ref != 0)
            crowd->requestMoveTarget(index, ref, nearest);
    }

    void Step()
    {
        crowd->update(kDt, nullptr);
        std::vector<std::pair<Vec3, Vec3>> const& pairs = TheFloor().pairs;
        // getAgentCount gives the crowd's capacity, not the number of active agents. The
        // constructor fills every slot, so the two are equal here and no test for activity is
        // needed.
        for (int i = 0; i < crowd->getAgentCount(); ++i) {
            dtCrowdAgent const* agent = crowd->getAgent(i);
            bool arrived = false;
            // Detour has no state for having arrived, so it is worked out from the horizontal
            // distance, compared squared to avoid a root: offsets of 0.3 and 0.3 give 0.18, within
            // 0.25. An agent whose new path is still being planned does not count as arrived.
            if (agent->targetState == DT_CROWDAGENT_TARGET_VALID) {
                float const dx = agent->targetPos[0] - agent->npos[0];
                float const dz = agent->targetPos[2] - agent->npos[2];
                arrived = dx * dx + dz * dz <= kArrival * kArrival;
            }
            if (!arrived && agent->targetState != DT_CROWDAGENT_TARGET_FAILED)
                continue;
            outward[static_cast<size_t>(i)] = !outward[static_cast<size_t>(i)];
            Request(i, outward[static_cast<size_t>(i)] ? pairs[static_cast<size_t>(i)].second
                                                       : pairs[static_cast<size_t>(i)].first);
        }
    }
};

template <class Crowd> Crowd& TheCrowd(int count)
{
    // Each Crowd type has its own map, with one crowd per size. A crowd outlives the benchmark
    // call, so repeated calls and later rounds go on from where the agents stand, without building
    // or warming up again.
    static std::map<int, std::unique_ptr<Crowd>> crowds;
    std::unique_ptr<Crowd>& crowd = crowds[count];
    if (!crowd)
        crowd = std::make_unique<Crowd>(count);
    return *crowd;
}

void Prepare()
{
    // The floor must be made before the first call of TheCrowd. Exit handlers and static
    // destructors run in reverse order of registration, so the crowds are then destroyed before
    // the floor whose mesh they use.
    Floor& floor = TheFloor();
    std::printf("crowd floor: %u tiles, %zu pairs of points\n", floor.core->GetTileCount(), floor.pairs.size());
    // Building and warming up all six crowds here keeps that cost out of the timed loops, even for
    // sizes the command line leaves out.
    for (int count : kSizes) {
        TheCrowd<EngineCrowd>(count);
        TheCrowd<DetourCrowd>(count);
    }
}

template <class Crowd> void StepCrowd(benchmark::State& state)
{
    Crowd& crowd = TheCrowd<Crowd>(static_cast<int>(state.range(0)));
    for (auto _ : state)
        crowd.Step();
    // One item is one agent stepped once: 10 iterations with 500 agents count as 5000. Rates can
    // therefore be compared across sizes.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Sizes(benchmark::internal::Benchmark* b)
{
    // Google Benchmark appends each argument to the name, as in "CrowdStep/engine crowd/500". The
    // goals in main spell out these full names, so a change to kSizes needs a matching change
    // there.
    for (int count : kSizes)
        b->Arg(count);
}

BENCHMARK(StepCrowd<EngineCrowd>)->Name("CrowdStep/engine crowd")->Apply(Sizes)->MinTime(0.3);
BENCHMARK(StepCrowd<DetourCrowd>)->Name("CrowdStep/limit detour crowd")->Apply(Sizes)->MinTime(0.3);

// The neighbour searches alone, 8000 agents over 400 x 400 units.
constexpr int kSearchAgents = 8000;
// This gives 0.05 agents per square unit, so a circle of radius 4, about 50 square units, holds
// some 2.5 agents on average.
constexpr float kSearchSide = 400.0f;
constexpr float kSearchRadius = 4.0f;

// Handles filled in by hand, with no crowd behind them: only the fields the two searches need are
// set. Both benchmarks share this one set, so they search the same positions.
struct Agents
{
    std::deque<AgentHandle> handles;

    Agents()
    {
        Random random{12345};
        for (int i = 0; i < kSearchAgents; ++i) {
            AgentHandle& handle = handles.emplace_back();
            handle.index = i;
            handle.data.position =
                Vec3(random.Unit() * kSearchSide, random.Unit() * 0.5f, random.Unit() * kSearchSide);
            handle.params.radius = kRadius;
            handle.params.height = kHeight;
            handle.params.collisionGroup = 1;
            handle.params.collisionMask = 1;
        }
    }
};

void MapNeighbours(benchmark::State& state)
{
    Agents& agents = Bench::ProgramFixture<Agents>();
    ProximityMap map;
    mem::vector<AgentHandle*> out;
    // Room for every agent, so that no search has to grow the vector while it is timed; clear()
    // keeps the capacity.
    out.reserve(kSearchAgents);
    for (auto _ : state) {
        // The map is rebuilt in every iteration because agents move each frame, so filling it
        // belongs to the cost. All agents are added before the first query; otherwise early
        // queries would miss later ones.
        map.Prepare(kSearchAgents);
        for (AgentHandle& handle : agents.handles)
            map.Add(&handle);
        for (AgentHandle& handle : agents.handles) {
            out.clear();
            map.Query(handle.data.position, kSearchRadius, kHeight, handle.params.collisionMask, &handle, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kSearchAgents);
}

// The baseline without any structure: each iteration looks at 8000 x 8000, or 64 million, pairs,
// with the cheaper tests ahead of the distance.
void ScanNeighbours(benchmark::State& state)
{
    Agents& agents = Bench::ProgramFixture<Agents>();
    mem::vector<AgentHandle*> out;
    out.reserve(kSearchAgents);
    float const radiusSquared = kSearchRadius * kSearchRadius;
    for (auto _ : state) {
        for (AgentHandle& handle : agents.handles) {
            out.clear();
            Vec3 const& position = handle.data.position;
            for (AgentHandle& other : agents.handles) {
                if (&other == &handle || (other.params.collisionGroup & handle.params.collisionMask) == 0)
                    continue;
                // The limit is 2 units, while the heights drawn in Agents differ by less than 0.5,
                // so this test costs time but rejects nobody here.
                if (std::abs(other.data.position.y - position.y) > kHeight * 0.5f + 1.0f)
                    continue;
                if (LengthSquared(other.data.position - position) < radiusSquared)
                    out.push_back(&other);
            }
            benchmark::DoNotOptimize(out.data());
        }
    }
    // Counted in searches, as in MapNeighbours, so the two rates compare directly.
    state.SetItemsProcessed(state.iterations() * kSearchAgents);
}

BENCHMARK(MapNeighbours)->Name("Neighbours/proximity map")->MinTime(0.2);
BENCHMARK(ScanNeighbours)->Name("Neighbours/linear scan")->MinTime(0.2);

} // namespace

int main(int argc, char** argv)
{
    using GAME::Bench::Goal;
    // Within 1.5 times Detour's crowd at every size.
    std::vector<Goal> const goals = {
        {"CrowdStep/engine crowd/500", "CrowdStep/limit detour crowd/500", Goal::AT_LEAST, 1 / 1.5},
        {"CrowdStep/engine crowd/2000", "CrowdStep/limit detour crowd/2000", Goal::AT_LEAST, 1 / 1.5},
        {"CrowdStep/engine crowd/4000", "CrowdStep/limit detour crowd/4000", Goal::AT_LEAST, 1 / 1.5},
    };
    return GAME::Bench::RunBenchmarks(argc, argv, goals, Prepare);
}
