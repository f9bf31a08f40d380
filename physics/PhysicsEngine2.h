#pragma once

#include "core/CriticalSection.h"
#include "physics/PhysicsEngine2Impl.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <unordered_set>

namespace GAME {

class IPhysics2;
class PhysicsMeshBase;
class PhysicsObject2;

// The rigid-body simulation. The engine root owns one and steps it once a
// frame: BeginUpdate hands the world to the step (on "PhysicsThread" when
// threaded, else inside EndUpdate), EndUpdate takes it back, delivers the
// collisions and applies the queued additions and removals. Every call
// belongs to the main thread; only the owners' PhysicsTest and
// PhysicsResponse run on the physics thread (see IPhysics2).
class PhysicsEngine2
{
public:
    // A magnitude: the world falls along negative y.
    static constexpr float kGravity = 14.0f;

    // An implementation type other than Bullet leaves the engine without a
    // world; such an engine queues but must not be stepped.
    PhysicsEngine2(PhysicsEngine2Impl::Type type, bool threaded);
    ~PhysicsEngine2();
    PhysicsEngine2(PhysicsEngine2 const&) = delete;
    PhysicsEngine2& operator=(PhysicsEngine2 const&) = delete;

    bool Initialize();

    // A new, empty collision mesh of the physics library's form, owned by the
    // caller until it is given to the physics-mesh cache. Static because a
    // mesh needs nothing of a running simulation: mesh resources load before,
    // and without, a physics engine.
    static PhysicsMeshBase* CreatePhysicsMesh();

    // Queues the owner's entry: a dynamic one joins at the next EndUpdate,
    // others join at most 10 a frame. The engine owns the entry; any thread.
    PhysicsObject2* AddToSimulation(IPhysics2* owner, bool dynamic);
    // Calls the owner's PhysicsPost once and queues the removal; no callback
    // reaches the owner after this. The entry goes when the removal is
    // applied. Any thread.
    void RemoveFromSimulation(PhysicsObject2* object);

    void BeginUpdate(int ms);
    void EndUpdate(int ms);
    // Applies every queued entry, then tears the world down. Owners still in
    // the simulation keep their entries until the engine is deleted.
    void Shutdown();

    // Takes effect at the next BeginUpdate.
    void SetPaused(bool paused) { m_paused = paused; }
    void SetDebug(bool debug) { m_debug = debug; }
    bool IsUpdating() const { return m_updating; }
    int GetUpdateTime() const { return m_updateTime; }

    // Entries the engine holds (queued, in the world or waiting for removal).
    size_t GetNumObjects() const;
    size_t GetNumCallbackObjects() const { return m_objects.size(); }
    size_t GetNumQueued(bool dynamic) const;
    uint32_t GetNumBodies() const { return m_numBodies; }
    uint32_t GetNumConstraints() const { return m_numConstraints; }
    PhysicsEngine2Impl* GetImpl() const { return m_impl.get(); }

private:
    struct QueueEntry
    {
        PhysicsObject2* object;
        bool add;
    };

    void AddObject(PhysicsObject2* object);
    void RemoveObject(PhysicsObject2* object);
    void ApplyEntry(QueueEntry const& entry);
    void DebugRender();
    int ScaledStep(int ms) const;

    std::unique_ptr<PhysicsEngine2Impl> m_impl;
    // The callback objects. Main thread, and RemoveFromSimulation's look-up
    // under m_lock.
    std::unordered_set<PhysicsObject2*> m_objects;
    // Guards both queues and m_created.
    mutable CriticalSection m_lock;
    std::deque<QueueEntry> m_dynamicQueue;
    std::deque<QueueEntry> m_staticQueue;
    // Every entry made and not yet deleted, so that none outlives the engine.
    std::unordered_set<PhysicsObject2*> m_created;
    int m_updateTime = 0;
    uint32_t m_numBodies = 0;
    uint32_t m_numConstraints = 0;
    bool m_updating = false;
    bool m_pausedThisFrame = false;
    bool m_paused = false;
    bool m_debug = false;
};

} // namespace GAME
