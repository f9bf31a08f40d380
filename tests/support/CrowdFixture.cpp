/*
 * Sets up a small navigation world and lets a test step its crowd. The core is made first because
 * the handler is built from the core's mesh; the handler is then registered with the core before
 * two sections are added. Pumping the core loads them, and the outcome is kept for IsLoaded().
 */
#include "tests/support/CrowdFixture.h"

#include "core/IntVec3.h"
#include "navigation/AgentHandler.h"
#include "navigation/CrowdManager.h"
#include "navigation/NavConfig.h"
#include "navigation/NavManagerImpl.h"
#include "tests/support/NavCoreFixture.h"
#include "tests/support/PathingWriters.h"

namespace GAME::Test {

CROWD::CrowdAgentParams CrowdTestParams(uint32_t flags, float arrivalRadius)
{
    CROWD::CrowdAgentParams params;
    params.radius = 0.5f;
    params.height = 2.0f;
    params.maxSpeed = 2.0f;
    params.collisionGroup = 1;
    params.collisionMask = 1;
    params.arrivalRadius = arrivalRadius;
    params.flags = flags;
    return params;
}

// Answers through the references with the start fields as they are at the time of the call, so a
// test can still change them before then.
void RecordingCrowdAgent::CrowdAgentCreated(Vec3& position, Vec3& movementDirection, CROWD::CrowdAgentParams& params)
{
    ++created;
    position = startPosition;
    movementDirection = startDirection;
    params = startParams;
}

CrowdWorld::CrowdWorld(bool corridor)
    : m_core(std::make_unique<NavManagerImpl>(NavConfig())),
      m_handler(std::make_unique<AgentHandler>(m_core->GetNavMesh(), m_core->GetQueryExtents()))
{
    m_core->SetAgentManager(m_handler.get());
    std::vector<uint8_t> tile;
    if (corridor) {
        tile = BuildCorridorTile();
    } else {
        std::vector<NavMesh> floors;
        floors.push_back(MakeNavQuad(Vec3(0, 0, 0), 32, 32, NavMesh::FACE_WALKABLE));
        tile = BuildPathingData(Vec3(0, 0, 0), Vec3(32, 0, 32), std::move(floors));
    }
    // The member's address is the key, not its value, which is why two keys that are both 0 name
    // two different sections.
    m_core->AddSection(&m_tileKey, IntVec3(), tile.data(), static_cast<int>(tile.size()), "crowd");
    std::vector<NavMesh> strip;
    strip.push_back(MakeNavQuad(Vec3(64, 0, 0), 4, 4, NavMesh::FACE_WALKABLE));
    std::vector<uint8_t> const stripData = BuildPathingData(Vec3(64, 0, 0), Vec3(96, 0, 32), std::move(strip));
    m_core->AddSection(&m_stripKey, IntVec3{64, 0, 0}, stripData.data(), static_cast<int>(stripData.size()), "strip");
    // A failed pump or a section that did not load only leaves this false; nothing is raised, so a
    // test has to ask IsLoaded() before relying on the floor.
    m_loaded = PumpNavCore(*m_core) && m_core->IsNavDataLoaded(&m_tileKey) && m_core->IsNavDataLoaded(&m_stripKey);
}

CrowdWorld::~CrowdWorld()
{
    // Every section command has run, so the core's thread no longer reaches
    // for the handler's lock.
    m_core->SetAgentManager(nullptr);
    m_handler.reset();
    m_core.reset();
}

CROWD::CrowdManager& CrowdWorld::Crowd()
{
    return m_handler->GetCrowdManager();
}

void CrowdWorld::Step(int ms)
{
    Crowd().Update(ms);
}

} // namespace GAME::Test
