/*
 * Shares shapes of equal kind and size through weak references, so a shape dies with its last
 * holder and is made anew on the next request.
 */
#include "physics/PhysicsShapeCache.h"

#include <BulletCollision/CollisionShapes/btCollisionShape.h>

#include <algorithm>
#include <bit>

namespace GAME {

PhysicsShapeCache::Shape PhysicsShapeCache::Get(int kind, Vec3 const& size,
                                                std::function<btCollisionShape*()> const& make)
{
    // Sizes match bit for bit, so 0.0 and -0.0 give separate entries.
    Key const key(kind, std::bit_cast<uint32_t>(size.x), std::bit_cast<uint32_t>(size.y),
                  std::bit_cast<uint32_t>(size.z));
    std::weak_ptr<btCollisionShape>& entry = m_shapes[key];
    if (Shape shape = entry.lock())
        return shape;
    Shape made(make());
    entry = made;
    // Sweeping at double the surviving count keeps sweeps rare: 100 survivors put the next at 200.
    if (m_shapes.size() >= m_sweepAt) {
        DropExpired();
        m_sweepAt = std::max<size_t>(64, 2 * m_shapes.size());
    }
    return made;
}

size_t PhysicsShapeCache::GetNumLive() const
{
    return static_cast<size_t>(
        std::count_if(m_shapes.begin(), m_shapes.end(), [](auto const& entry) { return !entry.second.expired(); }));
}

void PhysicsShapeCache::DropExpired()
{
    std::erase_if(m_shapes, [](auto const& entry) { return entry.second.expired(); });
}

} // namespace GAME
