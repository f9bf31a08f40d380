/*
 * Steps the physics world once a frame and moves owners' entries in and out of it. AddToSimulation
 * and RemoveFromSimulation only queue; a queued change reaches the world when ApplyEntry runs, in
 * EndUpdate or Shutdown. An unpaused frame goes PhysicsSync, step, collisions, queued entries,
 * PhysicsUpdate, and each BeginUpdate needs its EndUpdate. An entry is in m_created from its
 * creation to its deletion, but in m_objects only after its PhysicsSetup returned true.
 */
#include "physics/PhysicsEngine2.h"

#include "core/Clock.h"
#include "core/Log.h"
#include "core/Singleton.h"
#include "physics/IPhysics2.h"
#include "physics/PhysicsEngine2Impl_Bullet.h"
#include "physics/PhysicsMeshCache.h"
#include "physics/PhysicsMesh_Bullet.h"
#include "physics/PhysicsSystem2.h"

namespace GAME {

namespace {

// Static entries applied per EndUpdate, so a level's load does not stall
// one frame.
constexpr int kStaticUpdatesPerFrame = 10;

} // namespace

PhysicsEngine2::PhysicsEngine2(PhysicsEngine2Impl::Type type, bool threaded)
{
    if (type == PhysicsEngine2Impl::Bullet)
        m_impl = std::make_unique<PhysicsEngine2Impl_Bullet>(threaded);
}

// Entries left at Shutdown, or with no Shutdown at all, go with the engine:
// their systems leave the world first, so no body outlives it inside it.
PhysicsEngine2::~PhysicsEngine2()
{
    for (PhysicsObject2* object : m_created) {
        PhysicsSystem2* const system = object->GetPhysicsSystem();
        if (system != nullptr && m_impl != nullptr)
            m_impl->RemoveSystem(system);
        delete system;
        delete object;
    }
    m_created.clear();
    m_objects.clear();
    m_impl.reset();
}

bool PhysicsEngine2::Initialize()
{
    return m_impl != nullptr && m_impl->InitializeWorld(-kGravity);
}

PhysicsMeshBase* PhysicsEngine2::CreatePhysicsMesh()
{
    return new PhysicsMesh_Bullet;
}

PhysicsObject2* PhysicsEngine2::AddToSimulation(IPhysics2* owner, bool dynamic)
{
    auto* const object = new PhysicsObject2(owner, dynamic);
    CriticalSectionLock lock(m_lock);
    m_created.insert(object);
    (dynamic ? m_dynamicQueue : m_staticQueue).push_back({object, true});
    return object;
}

void PhysicsEngine2::RemoveFromSimulation(PhysicsObject2* object)
{
    if (object == nullptr)
        return;
    CriticalSectionLock lock(m_lock);
    // An entry removed twice would be deleted twice.
    if (m_created.count(object) == 0 || !object->IsActive()) {
        Log(LOG_WARNING, "PhysicsEngine2::RemoveFromSimulation(): object is not in the simulation");
        return;
    }
    // Only an owner whose PhysicsSetup returned true is told; one whose addition is still queued
    // gets no PhysicsPost.
    if (m_objects.count(object) != 0)
        object->PhysicsPost();
    (object->IsDynamic() ? m_dynamicQueue : m_staticQueue).push_back({object, false});
    // Detach comes after PhysicsPost, which is not forwarded for an inactive entry. The cleared
    // flag also turns away a second removal. The removal waits in the same queue as the addition
    // did, so it is applied after it.
    object->Detach();
}

int PhysicsEngine2::ScaledStep(int ms) const
{
    // The fraction is cut off: 33 ms at a time scale of 0.5 is 16.5 and steps 16 ms.
    return static_cast<int>(static_cast<float>(ms) * GetTimeScale());
}

void PhysicsEngine2::BeginUpdate(int ms)
{
    m_updating = true;
    // EndUpdate goes by this copy, so SetPaused called between the two cannot leave a begun step
    // without its end.
    m_pausedThisFrame = m_paused;
    if (m_pausedThisFrame || m_impl == nullptr)
        return;
    // Owners write to their bodies before BeginStep, since from then on the physics thread may be
    // using the world.
    for (PhysicsObject2* object : m_objects)
        object->PhysicsSync();
    m_impl->BeginStep(ScaledStep(ms));
}

void PhysicsEngine2::EndUpdate(int ms)
{
    if (!m_pausedThisFrame && m_impl != nullptr) {
        m_impl->EndStep(ScaledStep(ms), m_updateTime);
        // Delivered before the queues are applied: the records hold plain pointers to objects that
        // a queued removal would delete.
        for (PhysicsCollision2 const& collision : m_impl->GetCollisions())
            collision.object->PhysicsCollision(collision);
        {
            CriticalSectionLock lock(m_lock);
            while (!m_dynamicQueue.empty()) {
                QueueEntry const entry = m_dynamicQueue.front();
                m_dynamicQueue.pop_front();
                ApplyEntry(entry);
            }
            // Removals count towards the limit too: 25 waiting entries take three frames, with 10,
            // 10 and 5 applied. While paused neither queue moves.
            for (int applied = 0; applied < kStaticUpdatesPerFrame && !m_staticQueue.empty(); ++applied) {
                QueueEntry const entry = m_staticQueue.front();
                m_staticQueue.pop_front();
                ApplyEntry(entry);
            }
        }
        // m_objects changes only through ApplyEntry, so an owner that queues additions or removals
        // in its PhysicsUpdate does not upset this loop.
        for (PhysicsObject2* object : m_objects) {
            object->PhysicsUpdate();
            object->GetPhysicsSystem()->CountStepCompleted();
        }
    }
    m_updating = false;
    if (m_debug)
        DebugRender();
}

void PhysicsEngine2::Shutdown()
{
    if (m_impl == nullptr)
        return;
    {
        CriticalSectionLock lock(m_lock);
        while (!m_dynamicQueue.empty()) {
            QueueEntry const entry = m_dynamicQueue.front();
            m_dynamicQueue.pop_front();
            ApplyEntry(entry);
        }
        while (!m_staticQueue.empty()) {
            QueueEntry const entry = m_staticQueue.front();
            m_staticQueue.pop_front();
            ApplyEntry(entry);
        }
    }
    m_impl->ShutdownWorld();
}

void PhysicsEngine2::ApplyEntry(QueueEntry const& entry)
{
    if (entry.add)
        AddObject(entry.object);
    else
        RemoveObject(entry.object);
}

void PhysicsEngine2::AddObject(PhysicsObject2* object)
{
    PhysicsSystem2* const system = m_impl->CreateSystem(object);
    // Set before PhysicsSetup, which passes the system to the owner to fill; AddSystem follows
    // once the bodies exist. An entry detached while queued skips setup, and its own queued
    // removal deletes the system again.
    object->SetPhysicsSystem(system);
    if (object->IsActive() && object->PhysicsSetup())
        m_objects.insert(object);
    m_impl->AddSystem(system);
    m_numBodies += static_cast<uint32_t>(system->GetNumRigidBodies());
    m_numConstraints += static_cast<uint32_t>(system->GetNumConstraints());
}

void PhysicsEngine2::RemoveObject(PhysicsObject2* object)
{
    PhysicsSystem2* const system = object->GetPhysicsSystem();
    if (system != nullptr) {
        // Takes off what AddObject added, which balances only if the system's numbers of bodies
        // and constraints have stayed the same since.
        m_numBodies -= static_cast<uint32_t>(system->GetNumRigidBodies());
        m_numConstraints -= static_cast<uint32_t>(system->GetNumConstraints());
        m_impl->RemoveSystem(system);
    }
    m_objects.erase(object);
    m_created.erase(object);
    delete system;
    delete object;
}

size_t PhysicsEngine2::GetNumObjects() const
{
    CriticalSectionLock lock(m_lock);
    return m_created.size();
}

size_t PhysicsEngine2::GetNumQueued(bool dynamic) const
{
    CriticalSectionLock lock(m_lock);
    return dynamic ? m_dynamicQueue.size() : m_staticQueue.size();
}

void PhysicsEngine2::DebugRender()
{
    size_t staticUpdates = 0;
    size_t dynamicUpdates = 0;
    {
        CriticalSectionLock lock(m_lock);
        staticUpdates = m_staticQueue.size();
        dynamicUpdates = m_dynamicQueue.size();
    }
    AddStatisticLine("%ums Update Time", static_cast<unsigned>(m_updateTime));
    AddStatisticLine("%u Callback Objects", static_cast<unsigned>(m_objects.size()));
    AddStatisticLine("Static Updates: %u", static_cast<unsigned>(staticUpdates));
    AddStatisticLine("Dynamic Updates: %u", static_cast<unsigned>(dynamicUpdates));
    AddStatisticLine("%u Bodies, %u Constraints", m_numBodies, m_numConstraints);
    if (m_impl != nullptr)
        m_impl->DebugRender();
    // HasInstantiated keeps the statistics from creating the cache just to count it.
    size_t const meshes =
        Singleton<PhysicsMeshCache>::HasInstantiated() ? Singleton<PhysicsMeshCache>::Get()->GetNumMeshes() : 0;
    AddStatisticLine("%u physics meshes", static_cast<unsigned>(meshes));
}

} // namespace GAME
