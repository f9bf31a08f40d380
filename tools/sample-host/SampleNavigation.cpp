/*
 * Sends one agent round a wall through the engine's crowd and reports how it went. MakeLevelBlob
 * builds the floor and wall as pathing data; once a level with navigation data is loaded, Frame
 * makes the agent and sets it walking through Start. The crowd's callbacks write to the agent, and
 * Frame copies their results into the SampleNavigation object. Summary reads those copies only, so
 * it still works after Finish has destroyed the agent.
 */
#include "tools/sample-host/SampleNavigation.h"

#include "core/ClassInfo.h"
#include "core/ObjectManager.h"
#include "core/Singleton.h"
#include "core/Vec3.h"
#include "core/WorldVec3.h"
#include "navigation/NavManager.h"
#include "navigation/NavManagerImpl.h"
#include "navigation/NavMesh.h"
#include "tests/support/NavCoreFixture.h"
#include "tests/support/PathingWriters.h"
#include "world/Entity.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <cmath>
#include <cstdio>

using namespace GAME;

namespace {

// The floor: 32 by 32 at y 0 from (64, 0, 64) in the start region, which
// lies at the world's origin, so its frame is the navigation mesh's. The
// wall runs across x 80 from the south edge to z 88.5: the way round is the
// passage north of it.
Vec3 const kFloorCorner(64.0f, 0.0f, 64.0f);
float const kFloorSize = 32.0f;
Vec3 const kStart(72.0f, 0.0f, 72.0f);
// The straight line from kStart is 16 long but crosses the wall; going round the wall's north end
// takes at least about 37.8.
Vec3 const kGoal(88.0f, 0.0f, 72.0f);

// The host's walker: it starts where the host says, fast enough to round
// the wall in a short run, and keeps what the crowd tells it.
class SampleNavAgent final : public Entity
{
    RTTI_DECLARE_CLASS(SampleNavAgent)

public:
    void CrowdAgentCreated(Vec3& position, Vec3& movementDirection, CROWD::CrowdAgentParams& params) override
    {
        position = kStart;
        movementDirection = Vec3(1.0f, 0.0f, 0.0f);
        params.radius = 0.5f;
        params.height = 2.0f;
        params.maxSpeed = 30.0f;
        params.collisionGroup = 1;
        params.collisionMask = 1;
        params.flags = CROWD::CROWD_AGENT_PATH_FINDING;
    }
    void CrowdAgentMoved(CROWD::CrowdAgentData const& data) override
    {
        // The first report has no earlier position to measure from, so it only sets last. Reports
        // at x 72, 73 and 75 give a walked of 3.
        if (moves > 0)
            walked += Length(data.position - last);
        last = data.position;
        ++moves;
    }
    void CrowdAgentReachedGoal(CROWD::CrowdAgentData const&) override { reached = true; }
    void CrowdAgentError(CROWD::CrowdAgentData const&, CROWD::CrowdError error) override
    {
        lastError = static_cast<int>(error);
    }

    Vec3 last;
    float walked = 0.0f;
    int moves = 0;
    bool reached = false;
    int lastError = 0;
};

RTTI_DEFINE_CLASS(SampleNavAgent, Entity)

SampleNavAgent* AsAgent(Entity* entity)
{
    // Unchecked cast: it holds because Start, which sets m_agent, creates it as a SampleNavAgent.
    return static_cast<SampleNavAgent*>(entity);
}

} // namespace

SampleNavigation::SampleNavigation()
{
    // Start creates the agent by this name, so the class has to be registered before the first
    // Frame.
    SampleNavAgent::GetStaticClassInfo().Register("SampleNavAgent");
}

SampleNavigation::~SampleNavigation()
{
    Finish();
}

std::vector<uint8_t> SampleNavigation::MakeLevelBlob()
{
    std::vector<NavMesh> floors;
    floors.push_back(Test::MakeNavQuad(kFloorCorner, kFloorSize, kFloorSize, NavMesh::FACE_WALKABLE));
    OBBox wall;
    // The centre comes to (80, 0, 76), so the wall covers x 79 to 81 and z 63.5 to 88.5. It
    // overhangs the south edge by half a unit, leaving no gap there, and the passage north of it
    // is 7.5 wide, up to z 96.
    wall.center = kFloorCorner + Vec3(16.0f, 0.0f, 12.0f);
    wall.half = Vec3(1.0f, 2.0f, 12.5f);
    // A level's blob starts at its region's first tile.
    return Test::BuildPathingData(Vec3(), kFloorCorner + Vec3(kFloorSize, 0.0f, kFloorSize), std::move(floors), {wall});
}

void SampleNavigation::Frame(World& world, int frame)
{
    // Tried again each frame until the navigation manager accepts the move.
    if (!m_started)
        Start(world, frame);
    if (m_agent == nullptr)
        return;
    m_walked = AsAgent(m_agent)->walked;
    // A negative m_arrivedFrame means not yet arrived; the check keeps the first frame that sees
    // the goal reached.
    if (m_arrivedFrame < 0 && AsAgent(m_agent)->reached)
        m_arrivedFrame = frame;
}

void SampleNavigation::Start(World& world, int frame)
{
    Region* const region = world.GetNumRegions() > 0 ? world.GetRegion(0) : nullptr;
    Level* const level = region != nullptr ? region->GetLevelPtr() : nullptr;
    if (level == nullptr || level->GetNavigationData() == nullptr || !Singleton<NavManager>::HasInstantiated())
        return;
    NavManager* const navigation = Singleton<NavManager>::Get();
    // The section's tiles are built after it joins; the crowd needs them.
    if (!navigation->GetImpl().IsNavDataLoaded(level->GetNavigationData()) ||
        navigation->GetImpl().GetTileCount() == 0)
        return;
    // An agent left by an earlier try whose move was refused is used again, so retries don't add a
    // second one.
    if (m_agent == nullptr) {
        m_agent = RegistryCast<Entity>(ObjectManager::Get()->CreateObject("SampleNavAgent"));
        if (m_agent == nullptr)
            return;
        navigation->AddObject(m_agent);
    }
    m_started = navigation->MoveObject(m_agent, kGoal);
    // Overwritten by each try, so it ends as the frame of the move that was accepted.
    m_startFrame = frame;
    if (!m_started)
        return;
    // The same walk asked of the path query, for the summary.
    mem::vector<WorldVec3> points;
    float length = 0.0f;
    if (navigation->FindPath(WorldVec3(region, kStart), WorldVec3(region, kGoal), 1.0f, nullptr, nullptr, &length,
                             &points, nullptr, false)) {
        m_pathLength = length;
        // One less than the number of points: 4 points give 3. An empty list would give -1, which
        // Summary reads as no path.
        m_pathCorners = static_cast<int>(points.size()) - 1;
    }
}

void SampleNavigation::Finish()
{
    if (m_agent == nullptr)
        return;
    // The manager may already be gone at shutdown. While it exists, the agent is taken out of it
    // before being destroyed, so that it isn't left with a dangling pointer.
    if (Singleton<NavManager>::HasInstantiated())
        Singleton<NavManager>::Get()->RemoveObject(m_agent);
    ObjectManager::Get()->DestroyObjectEx(m_agent, __FILE__, __LINE__);
    // Makes a second Finish, such as the destructor's, do nothing.
    m_agent = nullptr;
}

std::string SampleNavigation::Summary() const
{
    char line[400];
    if (!m_started) {
        std::snprintf(line, sizeof(line), "navigation: the agent never set off");
        return line;
    }
    std::string path = "no path was found";
    if (m_pathCorners >= 0) {
        char text[120];
        std::snprintf(text, sizeof(text), "the path query found a path %.1f long with %d corners", m_pathLength,
                      m_pathCorners);
        path = text;
    }
    if (m_arrivedFrame >= 0)
        std::snprintf(line, sizeof(line),
                      "navigation: an agent set off at frame %d round the wall through the crowd and arrived at "
                      "frame %d, having walked %.1f; %s",
                      m_startFrame, m_arrivedFrame, m_walked, path.c_str());
    else
        std::snprintf(line, sizeof(line),
                      "navigation: an agent set off at frame %d round the wall through the crowd; it has walked "
                      "%.1f and not yet arrived; %s",
                      m_startFrame, m_walked, path.c_str());
    return line;
}
