#pragma once

#include "core/ABBox.h"
#include "core/Vec3.h"

#include <cstdint>

namespace GAME {

// The triangle soup the navigation tile builder voxelises: absolute
// vertices, three indices per triangle and one face flag per triangle.
// It may own its arrays (released with array delete) or point at a caller's.
//
// Move-only: a copy would hand one owned array to two owners. A move hands
// the arrays and their ownership over and leaves the source empty. One
// thread at a time.
class NavMesh
{
public:
    // Whether a triangle may become walkable ground.
    enum Face : uint8_t
    {
        FACE_BLOCKING = 0, // never walkable
        FACE_WALKABLE = 1, // walkable where the slope allows
    };

    NavMesh() = default;
    ~NavMesh();
    NavMesh(NavMesh const&) = delete;
    NavMesh& operator=(NavMesh const&) = delete;
    NavMesh(NavMesh&& other) noexcept;
    NavMesh& operator=(NavMesh&& other) noexcept;

    // Each stores the pointer, the count and the ownership without copying;
    // an array the mesh owned before is released.
    void SetVertexData(Vec3* vertices, unsigned count, bool owns);
    void SetIndexData(int* indices, unsigned count, bool owns);
    void SetFaceData(uint8_t* faces, unsigned count, bool owns);

    Vec3 const* GetVertices() const { return m_vertices; }
    unsigned GetVertexCount() const { return m_vertexCount; }
    int const* GetIndices() const { return m_indices; }
    unsigned GetIndexCount() const { return m_indexCount; }
    uint8_t const* GetFaces() const { return m_faces; }
    // The number of triangles the builder reads.
    unsigned GetFaceCount() const { return m_faceCount; }
    bool OwnsVertices() const { return m_ownsVertices; }
    bool OwnsIndices() const { return m_ownsIndices; }
    bool OwnsFaces() const { return m_ownsFaces; }
    ABBox const& GetBounds() const { return m_bounds; }
    void SetBounds(ABBox const& bounds) { m_bounds = bounds; }

private:
    void Release();

    Vec3* m_vertices = nullptr;
    unsigned m_vertexCount = 0;
    bool m_ownsVertices = false;
    int* m_indices = nullptr;
    unsigned m_indexCount = 0;
    bool m_ownsIndices = false;
    uint8_t* m_faces = nullptr;
    unsigned m_faceCount = 0;
    bool m_ownsFaces = false;
    ABBox m_bounds;
};

} // namespace GAME
