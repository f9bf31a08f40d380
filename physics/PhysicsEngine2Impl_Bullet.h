#pragma once

#include "core/Event.h"
#include "core/Thread.h"
#include "core/Vec3.h"
#include "physics/IPhysics2.h"
#include "physics/PhysicsEngine2Impl.h"

#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

class btBroadphaseInterface;
class btCollisionObject;
class btDefaultCollisionConfiguration;
class btDiscreteDynamicsWorld;
class btDynamicsWorld;
class btSequentialImpulseConstraintSolver;

namespace GAME {

class PhysicsDebugDrawer;
class PhysicsDispatcher;
class PhysicsEngine2Impl_Bullet;
class PhysicsShapeCache;

// Steps the world of one implementation whenever its step event is set.
class PhysicsThread : public Thread
{
public:
    explicit PhysicsThread(PhysicsEngine2Impl_Bullet* impl) : m_impl(impl) {}

protected:
    void Run() override;

private:
    PhysicsEngine2Impl_Bullet* m_impl;
};

// The physics world over Bullet. Stepped on "PhysicsThread" when threaded:
// between BeginStep (sets the step event) and the thread's clearing of that
// event, the world, the contact buffers and the collision list belong to the
// thread; the main thread touches them only outside that window. Unthreaded,
// EndStep steps on the caller's thread. The destructor stops and joins the
// thread.
class PhysicsEngine2Impl_Bullet : public PhysicsEngine2Impl
{
public:
    static constexpr int kMaxSubSteps = 4;
    static constexpr float kFixedTimeStep = 1.0f / 60.0f;
    static constexpr int kRecordCapacity = 1024;

    explicit PhysicsEngine2Impl_Bullet(bool threaded);
    ~PhysicsEngine2Impl_Bullet() override;

    bool InitializeWorld(float gravityY) override;
    void ShutdownWorld() override;
    void BeginStep(int ms) override;
    void EndStep(int ms, int& updateTime) override;
    PhysicsSystem2* CreateSystem(PhysicsObject2* object) override;
    void AddSystem(PhysicsSystem2* system) override;
    void RemoveSystem(PhysicsSystem2* system) override;
    std::vector<PhysicsCollision2> const& GetCollisions() const override { return m_collisions; }
    PhysicsMeshBase* CreatePhysicsMesh() override;
    void DebugRender() override;

    btDiscreteDynamicsWorld* GetWorld() const { return m_world.get(); }
    bool IsThreaded() const { return m_thread != nullptr; }
    size_t GetNumSystems() const { return m_systems.size(); }

private:
    friend class PhysicsThread;

    // One new contact pair of a substep: the manifold's two bodies and its
    // newest point.
    struct ContactRecord
    {
        btCollisionObject const* first;
        btCollisionObject const* other;
        Vec3 pointOnFirst;
        Vec3 pointOnSecond;
        Vec3 normalOnSecond;
        int featureFirst;
        int featureSecond;
    };
    using BodyPair = std::pair<btCollisionObject const*, btCollisionObject const*>;

    static void TickCallback(btDynamicsWorld* world, float timeStep);
    void ScanContacts();
    bool RecordedBefore(btCollisionObject const* a, btCollisionObject const* b) const;
    void EmitCollisions(btCollisionObject const* a, btCollisionObject const* b, ContactRecord const& record);
    // Physics thread, or the main thread unthreaded.
    void StepWorld();

    std::unique_ptr<btDefaultCollisionConfiguration> m_collisionConfiguration;
    std::unique_ptr<PhysicsDispatcher> m_dispatcher;
    std::unique_ptr<btBroadphaseInterface> m_broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> m_solver;
    std::unique_ptr<btDiscreteDynamicsWorld> m_world;
    std::unique_ptr<PhysicsDebugDrawer> m_debugDrawer;
    Event m_stepEvent;
    Event m_quitEvent;
    // The latest and the previous substep's records, each with its pairs
    // sorted for look-up; both preallocated, so a substep allocates nothing.
    std::vector<ContactRecord> m_records[2];
    std::vector<BodyPair> m_sortedPairs[2];
    int m_current = 0;
    std::vector<PhysicsCollision2> m_collisions;
    int m_newCollisions = 0;
    int m_totalContacts = 0;
    std::unordered_set<PhysicsSystem2*> m_systems;
    // Shared with every system made here, which may outlive the world.
    std::shared_ptr<PhysicsShapeCache> m_shapes;
    int m_stepMs = 0;
    int m_updateTime = 0;
    // Last: started once everything it reads exists.
    std::unique_ptr<PhysicsThread> m_thread;
};

} // namespace GAME
