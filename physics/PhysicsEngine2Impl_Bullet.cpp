/*
 * Runs the Bullet world behind the engine and turns its contacts into collision records. BeginStep
 * starts a step and EndStep waits for it, or does the step itself when there is no thread; while
 * it runs, the world, the contact buffers and m_collisions belong to StepWorld. Bullet calls
 * TickCallback after each substep; ScanContacts then records the pairs with a fresh contact point,
 * compares them with the previous substep's, and has EmitCollisions add an entry for each owner of
 * a new pair. The world's parts refer to each other by plain pointer, so they are built in order
 * of need and deleted in reverse.
 */
#include "physics/PhysicsEngine2Impl_Bullet.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "physics/BulletMath.h"
#include "physics/PhysicsDebugDrawer.h"
#include "physics/PhysicsDispatcher.h"
#include "physics/PhysicsMesh_Bullet.h"
#include "physics/PhysicsShapeCache.h"
#include "physics/PhysicsSystem2_Bullet.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace GAME {

namespace {

PhysicsRigidBody2_Bullet* WrapperOf(btCollisionObject const* body)
{
    return static_cast<PhysicsRigidBody2_Bullet*>(body->getUserPointer());
}

PhysicsObject2* ObjectOf(PhysicsRigidBody2_Bullet const* wrapper)
{
    return wrapper != nullptr ? wrapper->GetObject() : nullptr;
}

} // namespace

void PhysicsThread::Run()
{
    Event* const events[2] = {&m_impl->m_stepEvent, &m_impl->m_quitEvent};
    for (;;) {
        Event::WaitForAny(events, 2);
        // A requested step is looked at before quitting, so with both events set the step runs
        // first and the next round ends the thread. The event has to stay set through these waits
        // and the whole step, because EndStep takes its reset as the end.
        if (!m_impl->m_stepEvent.Wait(0))
            return;
        m_impl->StepWorld();
        // The step-done signal the main thread polls for.
        m_impl->m_stepEvent.Reset();
    }
}

PhysicsEngine2Impl_Bullet::PhysicsEngine2Impl_Bullet(bool threaded) : m_shapes(std::make_shared<PhysicsShapeCache>())
{
    // ScanContacts stops at kRecordCapacity records, so these buffers never grow during a step.
    for (int i = 0; i < 2; ++i) {
        m_records[i].reserve(kRecordCapacity);
        m_sortedPairs[i].reserve(kRecordCapacity);
    }
    if (threaded) {
        m_thread = std::make_unique<PhysicsThread>(this);
        m_thread->Start("PhysicsThread");
    }
}

PhysicsEngine2Impl_Bullet::~PhysicsEngine2Impl_Bullet()
{
    // The thread is joined before the world goes, as a step still running uses it.
    if (m_thread != nullptr) {
        m_quitEvent.SetSignaled();
        m_thread->Join();
        m_thread.reset();
    }
    ShutdownWorld();
}

bool PhysicsEngine2Impl_Bullet::InitializeWorld(float gravityY)
{
    if (m_world != nullptr)
        return true;
    m_collisionConfiguration = std::make_unique<btDefaultCollisionConfiguration>();
    m_dispatcher = std::make_unique<PhysicsDispatcher>(m_collisionConfiguration.get());
    m_broadphase = std::make_unique<btDbvtBroadphase>();
    m_solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    m_world = std::make_unique<btDiscreteDynamicsWorld>(m_dispatcher.get(), m_broadphase.get(), m_solver.get(),
                                                        m_collisionConfiguration.get());
    m_debugDrawer = std::make_unique<PhysicsDebugDrawer>();
    m_world->setGravity(btVector3(0.0f, gravityY, 0.0f));
    m_world->setDebugDrawer(m_debugDrawer.get());
    // The false asks for the call after each substep, when its contacts are known; `this` becomes
    // the user info that TickCallback casts back.
    m_world->setInternalTickCallback(&PhysicsEngine2Impl_Bullet::TickCallback, this, false);
    m_debugDrawer->setDebugMode(btIDebugDraw::DBG_DrawWireframe | btIDebugDraw::DBG_DrawContactPoints);
    return true;
}

// Systems still in the world leave it first, giving back their mesh
// references, so none keeps a pointer to the deleted world.
void PhysicsEngine2Impl_Bullet::ShutdownWorld()
{
    for (PhysicsSystem2* system : m_systems)
        static_cast<PhysicsSystem2_Bullet*>(system)->RemoveFromWorld();
    m_systems.clear();
    // The drawer is deleted before the world, which must not keep a pointer to it.
    if (m_world != nullptr)
        m_world->setDebugDrawer(nullptr);
    m_debugDrawer.reset();
    m_world.reset();
    m_solver.reset();
    m_broadphase.reset();
    m_dispatcher.reset();
    m_collisionConfiguration.reset();
    // The pairs hold body addresses; left in, they could match new bodies at the same addresses in
    // a later world and hide a first collision.
    for (int i = 0; i < 2; ++i) {
        m_records[i].clear();
        m_sortedPairs[i].clear();
    }
}

void PhysicsEngine2Impl_Bullet::BeginStep(int ms)
{
    m_stepMs = ms;
    // Cleared before the signal: after it m_collisions belongs to the physics thread.
    m_collisions.clear();
    if (m_thread != nullptr)
        m_stepEvent.SetSignaled();
}

void PhysicsEngine2Impl_Bullet::EndStep(int ms, int& updateTime)
{
    if (m_thread != nullptr) {
        // The threaded step uses the time given to BeginStep; `ms` counts only without a thread.
        while (m_stepEvent.Wait(0))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        updateTime = m_updateTime;
        return;
    }
    m_stepMs = ms;
    StepWorld();
    updateTime = m_updateTime;
}

void PhysicsEngine2Impl_Bullet::StepWorld()
{
    // Reset here and not in ScanContacts, so the counters sum over the step's substeps. A step of
    // 16 ms hands Bullet 0.016 s, which it may split into none, one or several substeps.
    m_newCollisions = 0;
    m_totalContacts = 0;
    int const start = GetMachineTime();
    // A world that failed or was shut down has nothing to step.
    if (m_world != nullptr)
        m_world->stepSimulation(static_cast<float>(m_stepMs) * 0.001f, kMaxSubSteps, kFixedTimeStep);
    m_updateTime = MachineTimeElapsed(start, GetMachineTime());
}

PhysicsSystem2* PhysicsEngine2Impl_Bullet::CreateSystem(PhysicsObject2* object)
{
    return new PhysicsSystem2_Bullet(object, m_shapes);
}

void PhysicsEngine2Impl_Bullet::AddSystem(PhysicsSystem2* system)
{
    // Without a world the system is not noted in m_systems, so RemoveSystem later leaves it alone.
    if (m_world == nullptr)
        return;
    static_cast<PhysicsSystem2_Bullet*>(system)->AddToWorld(m_world.get());
    m_systems.insert(system);
}

void PhysicsEngine2Impl_Bullet::RemoveSystem(PhysicsSystem2* system)
{
    if (m_systems.erase(system) != 0)
        static_cast<PhysicsSystem2_Bullet*>(system)->RemoveFromWorld();
}

PhysicsMeshBase* PhysicsEngine2Impl_Bullet::CreatePhysicsMesh()
{
    return new PhysicsMesh_Bullet;
}

void PhysicsEngine2Impl_Bullet::DebugRender()
{
    AddStatisticLine("%u Systems", static_cast<unsigned>(m_systems.size()));
    AddStatisticLine("%i Total Contacts", m_totalContacts);
    AddStatisticLine("%i New Collisions", m_newCollisions);
    if (m_world != nullptr)
        m_world->debugDrawWorld();
}

void PhysicsEngine2Impl_Bullet::TickCallback(btDynamicsWorld* world, float)
{
    static_cast<PhysicsEngine2Impl_Bullet*>(world->getWorldUserInfo())->ScanContacts();
}

void PhysicsEngine2Impl_Bullet::ScanContacts()
{
    int const cur = m_current;
    std::vector<ContactRecord>& records = m_records[cur];
    records.clear();
    btDispatcher* const dispatcher = m_world->getDispatcher();
    int const manifolds = dispatcher->getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        btPersistentManifold* const manifold = dispatcher->getManifoldByIndexInternal(i);
        btCollisionObject const* const first = manifold->getBody0();
        btCollisionObject const* const second = manifold->getBody1();
        if (first->getActivationState() != ACTIVE_TAG && second->getActivationState() != ACTIVE_TAG)
            continue;
        int const points = manifold->getNumContacts();
        if (points == 0)
            continue;
        m_totalContacts += points;
        // Bullet raises a point's life time on each refresh, so 1 marks a point new in this
        // substep: life times 5, 1, 3 stop at index 1, while 5, 3 reach the end and the pair is
        // skipped.
        int fresh = 0;
        while (fresh < points && manifold->getContactPoint(fresh).getLifeTime() != 1)
            ++fresh;
        if (fresh == points)
            continue;
        // A full buffer ends this substep's scan; the pairs left out count
        // as new when a later substep records them.
        if (records.size() == static_cast<size_t>(kRecordCapacity))
            break;
        btManifoldPoint const& point = manifold->getContactPoint(fresh);
        records.push_back({first, second, ToVec3(point.getPositionWorldOnA()), ToVec3(point.getPositionWorldOnB()),
                           ToVec3(point.m_normalWorldOnB), point.m_index0, point.m_index1});
    }
    std::vector<BodyPair>& pairs = m_sortedPairs[cur];
    pairs.clear();
    for (ContactRecord const& record : records)
        pairs.emplace_back(record.first, record.other);
    std::sort(pairs.begin(), pairs.end());
    // Flipped before the loop so that RecordedBefore reads the other buffer: with cur 0 it
    // searches m_sortedPairs[1], the previous substep's. Unflipped, each pair would find itself
    // and none would count as new.
    m_current = 1 - cur;
    for (ContactRecord const& record : records) {
        if (RecordedBefore(record.first, record.other))
            continue;
        EmitCollisions(record.first, record.other, record);
        ++m_newCollisions;
    }
}

// Whether the previous substep recorded the pair, in either order.
bool PhysicsEngine2Impl_Bullet::RecordedBefore(btCollisionObject const* a, btCollisionObject const* b) const
{
    std::vector<BodyPair> const& previous = m_sortedPairs[m_current];
    return std::binary_search(previous.begin(), previous.end(), BodyPair(a, b)) ||
           std::binary_search(previous.begin(), previous.end(), BodyPair(b, a));
}

void PhysicsEngine2Impl_Bullet::EmitCollisions(btCollisionObject const* a, btCollisionObject const* b,
                                               ContactRecord const& record)
{
    PhysicsRigidBody2_Bullet* const bodyA = WrapperOf(a);
    PhysicsRigidBody2_Bullet* const bodyB = WrapperOf(b);
    PhysicsObject2* const objectA = ObjectOf(bodyA);
    PhysicsObject2* const objectB = ObjectOf(bodyB);
    // Equal objects mean two bodies of one owner, or two bodies without owners, where both are
    // null; neither is reported.
    if (objectA == objectB)
        return;
    // Bullet's normal points from the second body towards the first, as the first's entry needs,
    // and is turned round for the second: (0, 1, 0) becomes (0, -1, 0). Each entry carries the
    // index found on the other body.
    if (objectA != nullptr)
        m_collisions.push_back(
            {objectA, bodyA, objectB, record.pointOnFirst, record.normalOnSecond, record.featureSecond});
    if (objectB != nullptr)
        m_collisions.push_back(
            {objectB, bodyB, objectA, record.pointOnSecond, -record.normalOnSecond, record.featureFirst});
}

} // namespace GAME
