#include "physics/PhysicsMesh_Bullet.h"

#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

namespace GAME {

// The vertex array is handed to the library as it is.
static_assert(sizeof(btScalar) == sizeof(float));

PhysicsMesh_Bullet::PhysicsMesh_Bullet() = default;

PhysicsMesh_Bullet::~PhysicsMesh_Bullet()
{
    m_collisionShape.reset();
    m_meshData.reset();
}

bool PhysicsMesh_Bullet::Initialize(void const* data, int size)
{
    if (!PhysicsMesh::Initialize(data, size))
        return false;
    // The library's tree cannot be built over no triangles.
    if (m_faces.empty())
        return true;
    // The index stride of a whole face skips its surface word.
    m_meshData = std::make_unique<btTriangleIndexVertexArray>(
        static_cast<int>(m_faces.size()), reinterpret_cast<int*>(m_faces.data()), static_cast<int>(sizeof(Face)),
        static_cast<int>(m_vertices.size()), reinterpret_cast<btScalar*>(m_vertices.data()),
        static_cast<int>(sizeof(Vec3)));
    m_collisionShape = std::make_unique<btBvhTriangleMeshShape>(m_meshData.get(), true, true);
    return true;
}

void PhysicsMesh_Bullet::Clear()
{
    m_collisionShape.reset();
    m_meshData.reset();
    PhysicsMesh::Clear();
}

unsigned PhysicsMesh_Bullet::GetAllocatedSize() const
{
    return static_cast<unsigned>(m_faces.capacity() * sizeof(Face) + m_vertices.capacity() * sizeof(Vec3));
}

} // namespace GAME
