#pragma once

#include "physics/PhysicsMesh.h"

#include <memory>

class btBvhTriangleMeshShape;
class btTriangleIndexVertexArray;

namespace GAME {

// The collision mesh the physics engine makes: the plain mesh plus the
// physics library's triangle-mesh shape over its face and vertex arrays, for
// static rigid bodies. The physics thread reads the shape during the step,
// so nothing changes after Initialize. Threads as PhysicsMeshBase.
class PhysicsMesh_Bullet : public PhysicsMesh
{
public:
    PhysicsMesh_Bullet();
    ~PhysicsMesh_Bullet() override;

    // Builds the library shape when the block is sound; a mesh without faces
    // has no shape.
    bool Initialize(void const* data, int size) override;
    // Faces and vertices only; the tree is not counted.
    unsigned GetAllocatedSize() const override;

    // Null before a successful Initialize and for a mesh without faces.
    btTriangleIndexVertexArray* GetMeshData() const { return m_meshData.get(); }
    btBvhTriangleMeshShape* GetCollisionShape() const { return m_collisionShape.get(); }

protected:
    void Clear() override;

private:
    // Destroyed before the base's arrays, which they index; the shape goes
    // first, as it reads the index-vertex array.
    std::unique_ptr<btTriangleIndexVertexArray> m_meshData;
    std::unique_ptr<btBvhTriangleMeshShape> m_collisionShape;
};

} // namespace GAME
