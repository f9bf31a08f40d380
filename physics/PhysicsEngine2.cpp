#include "physics/PhysicsEngine2.h"

#include "physics/IPhysics2.h"
#include "physics/PhysicsMesh_Bullet.h"

#include <algorithm>

namespace GAME {

PhysicsEngine2::PhysicsEngine2() = default;
PhysicsEngine2::~PhysicsEngine2() = default;

PhysicsMeshBase* PhysicsEngine2::CreatePhysicsMesh()
{
    return new PhysicsMesh_Bullet;
}

PhysicsObject2* PhysicsEngine2::AddToSimulation(IPhysics2* owner, bool /*immediate*/)
{
    CriticalSectionLock lock(m_lock);
    m_objects.push_back(std::make_unique<PhysicsObject2>(owner));
    return m_objects.back().get();
}

void PhysicsEngine2::RemoveFromSimulation(PhysicsObject2* object)
{
    CriticalSectionLock lock(m_lock);
    auto const it =
        std::find_if(m_objects.begin(), m_objects.end(),
                     [object](std::unique_ptr<PhysicsObject2> const& entry) { return entry.get() == object; });
    if (it != m_objects.end())
        m_objects.erase(it);
}

size_t PhysicsEngine2::GetNumObjects() const
{
    CriticalSectionLock lock(m_lock);
    return m_objects.size();
}

} // namespace GAME
