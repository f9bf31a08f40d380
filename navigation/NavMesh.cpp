/*
 * Keeps three arrays, each with a count and an ownership flag, and frees with array delete just
 * those the mesh owns. The setters go through StoreArray, which replaces one slot, while a move
 * first calls Release and then takes over the source's slots. A flag has to change together with
 * its pointer, or an array is leaked or freed twice.
 */
#include "navigation/NavMesh.h"

#include <utility>

namespace GAME {

NavMesh::~NavMesh()
{
    Release();
}

// The default member values (null pointers, false flags) are in place before the assignment, so
// its Release finds nothing to free.
NavMesh::NavMesh(NavMesh&& other) noexcept
{
    *this = std::move(other);
}

NavMesh& NavMesh::operator=(NavMesh&& other) noexcept
{
    if (this == &other)
        return *this;
    Release();
    m_vertices = std::exchange(other.m_vertices, nullptr);
    m_vertexCount = std::exchange(other.m_vertexCount, 0u);
    m_ownsVertices = std::exchange(other.m_ownsVertices, false);
    m_indices = std::exchange(other.m_indices, nullptr);
    m_indexCount = std::exchange(other.m_indexCount, 0u);
    m_ownsIndices = std::exchange(other.m_ownsIndices, false);
    m_faces = std::exchange(other.m_faces, nullptr);
    m_faceCount = std::exchange(other.m_faceCount, 0u);
    m_ownsFaces = std::exchange(other.m_ownsFaces, false);
    m_bounds = other.m_bounds;
    return *this;
}

// The counts keep their old values: the destructor needs none, and move assignment overwrites them
// straight after.
void NavMesh::Release()
{
    if (m_ownsVertices)
        delete[] m_vertices;
    if (m_ownsIndices)
        delete[] m_indices;
    if (m_ownsFaces)
        delete[] m_faces;
    m_vertices = nullptr;
    m_indices = nullptr;
    m_faces = nullptr;
    m_ownsVertices = m_ownsIndices = m_ownsFaces = false;
}

namespace {
// Stores an array without copying, releasing the one the mesh owned before.
template <class T> void StoreArray(T*& slot, unsigned& count, bool& owns, T* array, unsigned newCount, bool newOwns)
{
    // Storing the pointer already held must not free it; such a call just updates the count and
    // the flag.
    if (owns && slot != array)
        delete[] slot;
    slot = array;
    count = newCount;
    owns = newOwns;
}
} // namespace

void NavMesh::SetVertexData(Vec3* vertices, unsigned count, bool owns)
{
    StoreArray(m_vertices, m_vertexCount, m_ownsVertices, vertices, count, owns);
}

void NavMesh::SetIndexData(int* indices, unsigned count, bool owns)
{
    StoreArray(m_indices, m_indexCount, m_ownsIndices, indices, count, owns);
}

void NavMesh::SetFaceData(uint8_t* faces, unsigned count, bool owns)
{
    StoreArray(m_faces, m_faceCount, m_ownsFaces, faces, count, owns);
}

} // namespace GAME
