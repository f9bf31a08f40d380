/*
 * Moves the crowd one frame at a time. Update runs fixed phases: agents are put on the mesh and
 * the movers collected, movers get a desired velocity, avoidance bends it, positions advance,
 * overlaps are pushed apart, and the results go to the agents. The phases share m_movers,
 * m_proximity, m_largestRadius and the neighbour list in each handle, so each builds on the ones
 * before. An agent's callback may remove agents in the middle of a phase; RemoveAgent then sets
 * the handle's index to -1, which Removed tests, so a removed handle must stay allocated until
 * Update returns.
 */
#include "navigation/Crowd.h"

#include "core/CriticalSection.h"
#include "navigation/AgentHandler.h"
#include "navigation/CrowdAssert.h"
#include "navigation/CrowdManager.h"
#include "navigation/CrowdMath.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace GAME::CROWD {

namespace {
bool Has(AgentHandle const& handle, uint32_t flag)
{
    // With several flags joined in one mask the answer is true when at least one of them is set,
    // which Avoid relies on.
    return (handle.params.flags & flag) != 0;
}

bool CollisionOn(AgentHandle const& handle)
{
    return !Has(handle, CROWD_AGENT_NO_COLLISION);
}

// Within the agent's height range, centred on its position.
bool WithinHeight(float y, Vec3 const& centre, float height)
{
    return std::fabs(y - centre.y) <= height * 0.5f;
}

void ToArray(Vec3 const& v, float out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
} // namespace

void CrowdPath::DropReachedPoints(Vec3 const& position)
{
    // A corner counts as reached within 0.01, since 0.0001 is the squared limit, and height is
    // ignored. Counting stops at the first corner farther away, so a later one that happens to lie
    // near the agent stays in the path. Detour's straight path begins at the start position, and
    // that point is dropped here.
    size_t i = 0;
    while (i < points.size() && DistanceSquared2D(points[i], position) <= 0.0001f)
        ++i;
    if (CROWD_ASSERT(i <= points.size(), nullptr, "crowdpath"))
        points.erase(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(i));
}

void CrowdPath::PopFirstPoint()
{
    if (CROWD_ASSERT(!points.empty(), nullptr, "crowdpath"))
        points.erase(points.begin());
}

bool CrowdPath::AdvanceToPolygon(dtPolyRef id)
{
    // With polygons 5, 8, 9 and id 8 the corridor becomes 8, 9. With id 7, or 0 for no polygon, it
    // is emptied, and false tells the caller to ask for a new path.
    auto const it = std::find(polygons.begin(), polygons.end(), id);
    if (it == polygons.end())
        polygons.clear();
    else
        polygons.erase(polygons.begin(), it);
    return !polygons.empty();
}

Vec3 CrowdPath::FirstPoint() const
{
    // An empty path gives the zero vector, which would be taken for a real place, so callers check
    // for corners first, as Steer does.
    if (!CROWD_ASSERT(points.size() >= 1, nullptr, "crowdpath"))
        return Vec3();
    return points[0];
}

void CrowdPath::Collapse()
{
    // Keeps only the end of the path. Lists of one or none are left alone.
    if (polygons.size() > 1)
        polygons.erase(polygons.begin(), polygons.end() - 1);
    if (points.size() > 1)
        points.erase(points.begin(), points.end() - 1);
}

Crowd::Crowd(CrowdManager* manager, AgentHandler* navigation) : m_manager(manager), m_navigation(navigation) {}

void Crowd::AddAgent(AgentHandle* handle)
{
    // The index is the handle's slot in m_agents, and RemoveAgent depends on the two staying
    // equal.
    handle->index = static_cast<int>(m_agents.size());
    m_agents.push_back(handle);
}

void Crowd::RemoveAgent(AgentHandle* handle)
{
    int const index = handle->index;
    // The slot must really hold this handle, so a second removal disturbs no other agent. The last
    // agent fills the gap: removing B from A, B, C, D leaves A, D, C with D at index 1.
    if (index >= 0 && static_cast<size_t>(index) < m_agents.size() && m_agents[static_cast<size_t>(index)] == handle) {
        AgentHandle* const last = m_agents.back();
        m_agents[static_cast<size_t>(index)] = last;
        last->index = index;
        m_agents.pop_back();
    }
    // This must follow the swap: when the handle is itself the last agent, the swap has just
    // written its old index back.
    handle->index = -1;
    // A mover without corners keeps last frame's list, and the debug display
    // reads them all: none may point at a handle about to be deleted.
    for (AgentHandle* other : m_agents)
        std::erase(other->neighbours, handle);
    std::erase(m_movers, handle);
    handle->neighbours.clear();
}

bool Crowd::Removed(AgentHandle const* handle) const
{
    return handle->index < 0;
}

AgentHandle* Crowd::FindAgentAtPoint(Vec3 const& point, AgentHandle const* exclude) const
{
    // Without an agent to exclude, every group bit matches, yet an agent whose collision group is
    // 0 is still passed over.
    uint32_t const mask = exclude != nullptr ? exclude->params.collisionMask : ~0u;
    for (AgentHandle* handle : m_agents) {
        if (handle == exclude || (handle->params.collisionGroup & mask) == 0)
            continue;
        // The first match in list order wins, not the nearest, and that order changes when
        // RemoveAgent fills a gap.
        if (Distance2D(handle->data.position, point) <= handle->params.radius &&
            WithinHeight(point.y, handle->data.position, handle->params.height))
            return handle;
    }
    return nullptr;
}

void Crowd::Fail(AgentHandle& handle, CrowdError error)
{
    // State, error and speed are set before the callback, so the agent sees the final values and
    // may remove itself from inside it. Callers check Removed before they go on with the agent.
    handle.data.state = CROWD_STATE_FAILED;
    handle.data.error = error;
    handle.desiredVelocity = Vec3();
    handle.data.speed = 0.0f;
    handle.agent->CrowdAgentError(handle.data, error);
}

void Crowd::RequestPath(AgentHandle& handle)
{
    CrowdPath& path = handle.path;
    PathTask task;
    {
        // A late task of the same path may still be writing its result.
        CriticalSectionLock lock(m_manager->GetResultLock());
        path.start = handle.data.position;
        path.goal = handle.data.goal;
        path.polygons.clear();
        path.points.clear();
        // The new number tells this request from an earlier one. It changes under the same lock as
        // the cleared lists, so a late task meets either the old request or the new one, never a
        // mixture.
        ++path.requestId;
        path.done = false;
        task = PathTask{&path, path.requestId, !Has(handle, CROWD_AGENT_PATH_FINDING)};
    }
    // A threaded request parks the agent: the waiting state keeps it out of m_movers, and
    // KeepOnMeshAndCollect looks at the path each frame until there is an answer.
    if (Has(handle, CROWD_AGENT_THREADED_PATHS)) {
        handle.data.state = CROWD_STATE_WAITING;
        handle.data.error = CROWD_ERROR_NONE;
        handle.desiredVelocity = Vec3();
        handle.data.speed = 0.0f;
        m_manager->QueueTask(task);
        return;
    }
    m_manager->RunTask(task);
    bool done;
    {
        CriticalSectionLock lock(m_manager->GetResultLock());
        done = path.done;
    }
    // Called after the lock is released, so the agent's callback does not run under it.
    if (!done)
        Fail(handle, CROWD_ERROR_NO_PATH);
}

void Crowd::Update(int ms)
{
    float const dt = static_cast<float>(ms) * 0.001f;
    // Movers and largest radius are gathered anew each frame. The radius must cover the whole
    // crowd before the first neighbour search, so collecting cannot be merged into Steer.
    m_movers.clear();
    m_largestRadius = 0.0f;
    m_proximity.Prepare(static_cast<int>(m_agents.size()));
    KeepOnMeshAndCollect();
    Steer();
    Avoid();
    Integrate(dt);
    PushApart();
    Finish(ms, dt);
    m_movers.clear();
}

void Crowd::KeepOnMeshAndCollect()
{
    // By index, as an agent's callback may add or remove agents.
    for (size_t i = 0; i < m_agents.size(); ++i) {
        AgentHandle& handle = *m_agents[i];
        CrowdAgentData& data = handle.data;
        // Taken before the snap to the mesh, so the alignment and the stuck test in Finish measure
        // the whole movement of the frame, corrections included.
        handle.previousPosition = data.position;

        if (!Has(handle, CROWD_AGENT_FREE)) {
            float position[3], nearest[3];
            ToArray(data.position, position);
            // The search by kOffMeshRange runs only when the ordinary extents find nothing.
            bool const found = m_navigation->FindPoly(position, nearest) != 0 ||
                               m_navigation->FindClosestPoint(position, kOffMeshRange, nearest);
            if (!found) {
                Fail(handle, CROWD_ERROR_OFF_MESH);
            } else {
                // A change of height alone is not reported. A sideways correction is, with 0 ms
                // because no time has passed.
                bool const sideways = nearest[0] != data.position.x || nearest[2] != data.position.z;
                data.position = Vec3(nearest[0], nearest[1], nearest[2]);
                if (sideways)
                    handle.agent->CrowdAgentUpdate(0, handle.params);
            }
            if (Removed(&handle))
                continue;
        }

        if (data.state == CROWD_STATE_WAITING) {
            bool done, answered, hasPolygons;
            {
                // The values are read together. Read apart, a task could finish between them, and
                // a good path would look abandoned: not done, yet with nothing queued.
                CriticalSectionLock lock(m_manager->GetResultLock());
                done = handle.path.done;
                answered = handle.path.queuedTasks == 0;
                hasPolygons = !handle.path.polygons.empty();
            }
            if (done) {
                data.error = CROWD_ERROR_NONE;
                if (hasPolygons) {
                    // The agent starts from rest and can join the movers in this same pass.
                    data.state = CROWD_STATE_MOVING;
                    handle.desiredVelocity = Vec3();
                    data.speed = 0.0f;
                } else {
                    Fail(handle, CROWD_ERROR_NONE);
                }
            } else if (answered) {
                // The crowd thread gave up on the path: the agent would wait
                // for ever.
                Fail(handle, CROWD_ERROR_NO_PATH);
            }
            if (Removed(&handle))
                continue;
        }

        // The wish was left by Steer or Finish in an earlier frame. A request that fails or goes
        // to the crowd thread changes the state, so the agent is not collected below; one answered
        // at once leaves it moving.
        if (data.state == CROWD_STATE_MOVING && handle.repath) {
            RequestPath(handle);
            handle.repath = false;
            if (Removed(&handle))
                continue;
        }

        // Deactivated agents neither move nor turn up in neighbour searches, but their radius
        // still counts below, which can only widen a search.
        bool const deactivated = Has(handle, CROWD_AGENT_DEACTIVATED);
        if (data.state == CROWD_STATE_MOVING && !deactivated)
            m_movers.push_back(&handle);
        if (!deactivated)
            m_proximity.Add(&handle);
        m_largestRadius = std::max(m_largestRadius, handle.params.radius);
        handle.agent->CrowdAgentMoved(data);
    }
}

void Crowd::Steer()
{
    for (size_t m = 0; m < m_movers.size(); ++m) {
        AgentHandle& handle = *m_movers[m];
        CrowdAgentData const& data = handle.data;
        CrowdPath& path = handle.path;
        float position[3];
        ToArray(data.position, position);

        if (!Has(handle, CROWD_AGENT_PATH_FINDING)) {
            float goal[3], nearest[3];
            ToArray(data.goal, goal);
            // An agent without path finding heads straight for the mesh point nearest its goal, so
            // it has one corner or none.
            path.points.clear();
            if (m_navigation->FindClosestPoint(goal, kOffMeshRange, nearest))
                path.points.push_back(Vec3(nearest[0], nearest[1], nearest[2]));
        } else {
            float goal[3];
            ToArray(data.goal, goal);
            if (m_navigation->FindStraightPath(position, goal, path.polygons, path.points)) {
                path.DropReachedPoints(data.position);
                // When the second corner can be reached in a straight line, the first is a
                // needless detour. One corner at most is cut in a frame.
                if (Has(handle, CROWD_AGENT_CUT_CORNERS) && path.points.size() >= 2) {
                    float next[3];
                    ToArray(path.points[1], next);
                    if (m_navigation->FindRaycast(position, next))
                        path.PopFirstPoint();
                }
            }
        }
        // The agent stays in m_movers with last frame's desired velocity and neighbours, and asks
        // for a path in the next Update.
        if (path.points.empty()) {
            handle.repath = true;
            continue;
        }

        float const radius = handle.params.radius;
        // The range must reach the centre of the largest agent at contact: radius 0.5 gives 4, but
        // with a largest radius of 6 it grows to 6.5.
        float const range = std::max(8.0f * radius, radius + m_largestRadius);
        handle.neighbours.clear();
        m_proximity.Query(data.position, range, handle.params.height, handle.params.collisionMask, &handle,
                          handle.neighbours);

        Vec3 const first = path.FirstPoint();
        Vec3 dir = NormalizeOrZero(first - data.position);
        if (Has(handle, CROWD_AGENT_ANTICIPATE_TURNS) && path.points.size() >= 2) {
            // Swings wide before a turn by taking away half the corner distance along the
            // direction to the corner after it. With corners at (4, 0) and (4, 4) from the agent,
            // the aim is (4, 0) less 2 times (0.71, 0.71), about (2.59, -1.41), which leans away
            // from the coming turn. The height part of dir is kept.
            Vec3 const d0(first.x - data.position.x, 0.0f, first.z - data.position.z);
            Vec3 d1(path.points[1].x - data.position.x, 0.0f, path.points[1].z - data.position.z);
            float const l1 = Length(d1);
            if (l1 > 0.001f)
                d1 *= 1.0f / l1;
            Vec3 const v = NormalizeOrZero(d0 - d1 * (Length(d0) * 0.5f));
            dir.x = v.x;
            dir.z = v.z;
        }
        handle.desiredVelocity = dir * handle.params.maxSpeed;

        float const weight = handle.params.separationWeight;
        if (weight > 0.0f && CollisionOn(handle)) {
            Vec3 sum;
            int count = 0;
            for (AgentHandle const* neighbour : handle.neighbours) {
                if (neighbour->params.separationWeight == 0.0f)
                    continue;
                Vec3 const diff(data.position.x - neighbour->data.position.x, 0.0f,
                                data.position.z - neighbour->data.position.z);
                // Squared distance less both squared radii: radii of 0.5 and a distance of 1.5
                // give 2.25 - 0.5 = 1.75, so d is 1.32. Values near zero or below are skipped, as
                // they would bring a division by zero or the root of a negative number; such
                // overlaps are left to PushApart.
                float const g = diff.x * diff.x + diff.z * diff.z - radius * radius -
                                neighbour->params.radius * neighbour->params.radius;
                if (g <= 0.0001f)
                    continue;
                float const d = std::sqrt(g);
                // The weight falls to 0 as d nears the range: with range 4, d 1.32 and a
                // separation weight of 1 it is about 0.67.
                float const w = (1.0f - (d / range) * (d / range)) * weight / d;
                sum += diff * w;
                ++count;
            }
            if (count > 0) {
                handle.desiredVelocity += sum / static_cast<float>(count);
                float const lengthSquared = LengthSquared(handle.desiredVelocity);
                float const maxSquared = handle.params.maxSpeed * handle.params.maxSpeed;
                if (lengthSquared > maxSquared)
                    handle.desiredVelocity *= maxSquared / lengthSquared;
            }
        }
    }
}

void Crowd::Avoid()
{
    for (AgentHandle* mover : m_movers) {
        AgentHandle& handle = *mover;
        CrowdAgentData const& data = handle.data;
        // The speed is still last frame's, so an agent just starting from rest keeps its steered
        // velocity.
        if (!Has(handle, CROWD_AGENT_AVOID_AGENTS | CROWD_AGENT_SAMPLE_VELOCITY) || !CollisionOn(handle) ||
            data.speed == 0.0f)
            continue;
        if (Has(handle, CROWD_AGENT_AVOID_AGENTS)) {
            // Both distances are gaps between edges. A goal 10 away, with radius and arrival
            // radius 0.5, leaves 9; a neighbour of radius 0.5 standing 3 away leaves 2 and is in
            // the way.
            float const toGoal =
                Distance(data.position, data.goal) - handle.params.radius - handle.params.arrivalRadius;
            for (AgentHandle const* neighbour : handle.neighbours) {
                float const toNeighbour =
                    Distance(data.position, neighbour->data.position) - handle.params.radius - neighbour->params.radius;
                // A neighbour whose circle reaches the arrival range is no obstacle, or the agent
                // would be steered away from its own goal. Integrate tests for that contact
                // instead.
                bool const onGoal = !(neighbour->params.radius <
                                      Distance(neighbour->data.position, data.goal) - handle.params.arrivalRadius);
                if (toNeighbour < toGoal && !onGoal) {
                    ObstacleCircle circle;
                    circle.position = neighbour->data.position;
                    circle.radius = neighbour->params.radius;
                    circle.velocity = neighbour->data.movementDirection * neighbour->data.speed;
                    // Movers earlier in the list already hold their sampled velocity here and
                    // later ones the steered one, so the order of m_movers affects the result.
                    circle.desiredVelocity = neighbour->desiredVelocity;
                    m_obstacles.push_back(circle);
                }
            }
        }
        Vec3 const v = VelocitySampler::Sample(m_obstacles, handle.params.radius, handle.params.maxSpeed, data.position,
                                               data.movementDirection * data.speed, handle.desiredVelocity);
        // The height part stays as steered, so the agent goes on climbing or descending towards
        // its corner.
        handle.desiredVelocity.x = v.x;
        handle.desiredVelocity.z = v.z;
        // The list is shared by the movers, and circles left in it would count as obstacles for
        // the next one.
        m_obstacles.clear();
    }
}

void Crowd::Integrate(float dt)
{
    for (size_t m = 0; m < m_movers.size(); ++m) {
        AgentHandle& handle = *m_movers[m];
        if (Removed(&handle))
            continue;
        CrowdAgentParams const& params = handle.params;
        CrowdAgentData& data = handle.data;
        // A maximum acceleration of 0 or less means full speed at once. Otherwise speed 1 with
        // acceleration 5 over 0.1 s may reach 1.5. Slowing down has no such limit: the next line
        // drops straight to the desired speed.
        float const s0 = params.maxAcceleration <= 0.0f
                             ? params.maxSpeed
                             : std::min(data.speed + params.maxAcceleration * dt, params.maxSpeed);
        data.speed = std::min(s0, Length(handle.desiredVelocity));
        // An agent below its minimum speed is not advanced this frame. The negated test also stops
        // a NaN speed before it reaches the position.
        if (!(data.speed >= params.minSpeed))
            continue;
        // Avoidance still chooses the direction but cannot slow this agent.
        if (Has(handle, CROWD_AGENT_KEEP_SPEED))
            data.speed = s0;
        Vec3 const& desired = handle.desiredVelocity;
        data.movementDirection =
            desired.x * desired.x + desired.z * desired.z <= 0.0001f ? Vec3() : NormalizeOrZero(desired);
        CROWD_ASSERT(data.movementDirection.IsFinite(), nullptr, "crowd");
        float step = data.speed * dt;
        // A long frame must not carry a path follower past its next corner
        // (through the wall the corner leads round): it stops there, and the
        // goal is snapped to only once it is the corner steered for.
        bool const turnsAhead = Has(handle, CROWD_AGENT_PATH_FINDING) && handle.path.points.size() >= 2;
        // Speed 6 over 0.5 s is a step of 3, cut to 1.2 when the corner is 1.2 away.
        if (turnsAhead)
            step = std::min(step, Distance2D(data.position, handle.path.points[0]));
        Vec3 const next = data.position + data.movementDirection * step;

        bool failed = false;
        if (CollisionOn(handle)) {
            bool const blockedTest = Has(handle, CROWD_AGENT_BLOCKED_TEST);
            // With avoidance on, moving neighbours are left to the sampler, and only the others
            // can block.
            bool const skipMovers = blockedTest && Has(handle, CROWD_AGENT_AVOID_AGENTS);
            Vec3 sum;
            int count = 0;
            for (AgentHandle const* neighbour : handle.neighbours) {
                if (skipMovers && neighbour->data.state == CROWD_STATE_MOVING)
                    continue;
                Vec3 const& other = neighbour->data.position;
                if (Distance2D(next, other) > params.radius + neighbour->params.radius)
                    continue;
                // Contact with a neighbour ends the walk when that neighbour covers the goal, or
                // when the agent itself would cover it from the new position.
                bool const goalOccupied =
                    (Distance2D(data.goal, other) <= neighbour->params.radius &&
                     WithinHeight(data.goal.y, other, neighbour->params.height)) ||
                    (Distance2D(data.goal, next) <= params.radius && WithinHeight(data.goal.y, next, params.height));
                if (goalOccupied) {
                    Fail(handle, CROWD_ERROR_GOAL_BLOCKED);
                    failed = true;
                    // The callback in Fail may have removed the agent and cleared this very list,
                    // so the loop must not go on.
                    break;
                }
                if (blockedTest) {
                    sum += NormalizeOrZero(next - other);
                    ++count;
                }
            }
            if (count > 0 && !Removed(&handle)) {
                // Each touching neighbour added a unit vector pointing away from it. Walking
                // straight into a single one gives a dot product of -1, walking straight away
                // gives 1.
                Vec3 const average = NormalizeOrZero(sum / static_cast<float>(count));
                if (Dot2D(data.movementDirection, average) < kBlockedThreshold) {
                    Fail(handle, CROWD_ERROR_MOVE_BLOCKED);
                    failed = true;
                }
            }
        }
        // A failed agent stays where it was. On the last leg a goal within the step is taken
        // exactly: with 0.3 left and a step of 0.5 the agent lands on it instead of passing it.
        if (!failed)
            data.position = !turnsAhead && Distance(data.position, data.goal) <= step ? data.goal : next;
    }
}

void Crowd::PushApart()
{
    for (size_t i = 0; i < m_agents.size(); ++i) {
        AgentHandle& handle = *m_agents[i];
        CrowdAgentData const& data = handle.data;
        // Pushes are only stored here and applied in Finish, so agents are measured against the
        // same positions whatever their order.
        handle.displacement = Vec3();
        if (!Has(handle, CROWD_AGENT_COLLIDE) || !CollisionOn(handle))
            continue;
        float const radius = handle.params.radius;
        // Steer fills the lists of movers only, so an agent that stands or has just failed needs a
        // fresh search.
        if (data.state != CROWD_STATE_MOVING) {
            handle.neighbours.clear();
            m_proximity.Query(data.position, std::max(4.0f * radius, radius + m_largestRadius), handle.params.height,
                              handle.params.collisionMask, &handle, handle.neighbours);
        }
        CrowdAgentKey const own{static_cast<uint32_t>(data.state), static_cast<uint32_t>(handle.params.priority)};
        float count = 0.0f;
        for (AgentHandle* neighbour : handle.neighbours) {
            if (!Has(*neighbour, CROWD_AGENT_COLLIDE))
                continue;
            CrowdAgentKey const theirs{static_cast<uint32_t>(neighbour->data.state),
                                       static_cast<uint32_t>(neighbour->params.priority)};
            // The agent's own comparison of state and priority decides whether this neighbour may
            // push it. Each of a pair is asked separately, so one can yield while the other stands
            // firm.
            if (!handle.agent->CrowdAgentCompare(own, theirs))
                continue;
            Vec3 diff(data.position.x - neighbour->data.position.x, 0.0f, data.position.z - neighbour->data.position.z);
            float const d = Length(diff);
            float const reach = radius + neighbour->params.radius;
            if (!(d < reach))
                continue;
            float pen;
            if (d <= kMinSeparation) {
                // Coincident agents part along their own directions, mirrored
                // by a fixed order between the two handles.
                pen = kMinSeparation;
                diff = Vec3(data.movementDirection.x, 0.0f, data.movementDirection.z);
                if (std::less<AgentHandle const*>()(&handle, neighbour))
                    diff.x = -diff.x;
                else
                    diff.z = -diff.z;
            } else {
                // The offset has length d, so the push is the overlap times kPushFactor: with
                // reach 1 and distance 0.8, pen is 0.25 and the push 0.2 times the factor. The
                // branch above keeps d away from zero.
                pen = ((reach - d) / d) * kPushFactor;
            }
            handle.displacement += diff * pen;
            count += 1.0f;
        }
        if (count > 0.0001f)
            handle.displacement /= count;
        Vec3 const& shift = handle.displacement;
        // Finish walks only m_movers, so an agent that is not moving must be added for its push to
        // take effect. A push shorter than about 0.032 does not add it.
        if (data.state != CROWD_STATE_MOVING && !Has(handle, CROWD_AGENT_DEACTIVATED) &&
            shift.x * shift.x + shift.z * shift.z >= 0.001f)
            m_movers.push_back(&handle);
    }
}

void Crowd::Finish(int ms, float dt)
{
    for (size_t m = 0; m < m_movers.size(); ++m) {
        AgentHandle& handle = *m_movers[m];
        if (Removed(&handle))
            continue;
        CrowdAgentParams const& params = handle.params;
        CrowdAgentData& data = handle.data;
        data.position += handle.displacement;

        if (Has(handle, CROWD_AGENT_ALIGN)) {
            Vec3 const moved(data.position.x - handle.previousPosition.x, 0.0f,
                             data.position.z - handle.previousPosition.z);
            if (moved.x * moved.x + moved.z * moved.z > 0.0001f) {
                Vec3 const direction = NormalizeOrZero(data.position - handle.previousPosition);
                // An agent pushed backwards keeps its heading instead of turning round.
                if (Dot2D(direction, data.movementDirection) > 0.0f)
                    data.movementDirection = direction;
            }
        }

        // An agent that is not moving only reports its new position; facing, arrival and the stuck
        // test are for movers.
        if (data.state != CROWD_STATE_MOVING) {
            handle.agent->CrowdAgentUpdate(ms, handle.params);
            continue;
        }

        if (params.turnRate <= 0.0f) {
            data.facing = data.movementDirection;
        } else {
            if (LengthSquared(data.facing) <= 0.0001f)
                data.facing = data.movementDirection;
            float const c = Dot2D(data.facing, data.movementDirection);
            // Rounding can carry the dot product of two unit vectors just past 1, where acos gives
            // NaN.
            float const a = std::acos(std::clamp(c, -1.0f, 1.0f));
            if (a > 0.0001f) {
                // A turn rate of 2 over 0.1 s allows 0.2 radians, or the remaining angle if that
                // is smaller.
                float const t = std::min(params.turnRate * dt, a);
                float const fx = data.facing.x, fz = data.facing.z;
                data.facing.x = fx * std::cos(t) + (data.movementDirection.x - c * fx) * std::sin(t);
                data.facing.z = fz * std::cos(t) + (data.movementDirection.z - c * fz) * std::sin(t);
            }
        }

        float position[3], nearest[3];
        ToArray(data.position, position);
        dtPolyRef ref = 0;
        if (!Has(handle, CROWD_AGENT_FREE)) {
            ref = m_navigation->FindPoly(position, nearest);
            // On the mesh only the height is corrected. An agent off it is moved to the nearest
            // point, where its corridor may no longer fit, so it asks for a new path.
            if (ref != 0) {
                data.position.y = nearest[1];
            } else if (m_navigation->FindClosestPoint(position, kOffMeshRange, nearest)) {
                data.position = Vec3(nearest[0], nearest[1], nearest[2]);
                handle.repath = true;
            }
        }

        handle.agent->CrowdAgentUpdate(ms, handle.params);
        if (Removed(&handle))
            continue;

        // The height comes from the next corner, which lies on the mesh, so a goal set above the
        // ground can still be reached within the arrival radius.
        Vec3 target = data.goal;
        if (!handle.path.points.empty())
            target.y = handle.path.points[0].y;
        if (Distance(data.position, target) <= params.arrivalRadius ||
            (data.position.x == data.goal.x && data.position.z == data.goal.z)) {
            data.state = CROWD_STATE_ARRIVED;
            data.error = CROWD_ERROR_NONE;
            handle.desiredVelocity = Vec3();
            data.speed = 0.0f;
            handle.agent->CrowdAgentReachedGoal(data);
            if (Removed(&handle))
                continue;
        }

        if (Has(handle, CROWD_AGENT_PATH_FINDING)) {
            // A free agent has looked up no polygon and a corrected one has moved since, so the
            // search is made from the present position. If it is still 0, the corridor is emptied
            // and a new path requested.
            if (ref == 0) {
                ToArray(data.position, position);
                ref = m_navigation->FindPoly(position, nearest);
            }
            if (!handle.path.AdvanceToPolygon(ref))
                handle.repath = true;
        }

        // The stuck test is on only for a stuck speed between 0 and the maximum, and a frame of 0
        // ms is left out because of the division.
        if (params.stuckSpeed > 0.0f && params.stuckSpeed < params.maxSpeed && data.state == CROWD_STATE_MOVING &&
            dt > 0.0f) {
            handle.measuredSpeed = Distance(handle.previousPosition, data.position) / dt;
            // Slow time adds up over consecutive frames, and one faster frame clears it. With
            // frames of 16 ms and a stuck time of 500, the agent fails on the 32nd slow frame, at
            // 512.
            if (handle.measuredSpeed < params.stuckSpeed) {
                handle.stuckMs += ms;
                if (handle.stuckMs > params.stuckTime) {
                    Fail(handle, CROWD_ERROR_DEACTIVATED);
                    handle.stuckMs = 0;
                }
            } else {
                handle.stuckMs = 0;
            }
        }
    }
}

} // namespace GAME::CROWD
