#pragma once

#include "physics/PhysicsMeshBase.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace GAME {

// The plain collision mesh: faces, vertices and the box tree, answering ray
// queries. The physics library's form, PhysicsMesh_Bullet, builds on it.
// Threads as PhysicsMeshBase.
class PhysicsMesh : public PhysicsMeshBase
{
public:
    // A node of the box tree; node 0 is the root. A node with faces is a leaf
    // and its children are not used; child indices are -1 for none.
    struct Node
    {
        ABBox box;
        int32_t child0 = -1;
        int32_t child1 = -1;
        uint32_t firstFace = 0;
        uint32_t faceCount = 0;
    };

    PhysicsMesh() = default;
    ~PhysicsMesh() override;

    // Refuses, besides another version or a short block, faces that name a
    // vertex past the end, vertices that are not finite numbers, and a tree
    // whose child indices or face ranges leave their arrays or whose nodes are
    // reached twice from the root. Calling it again replaces the content.
    bool Initialize(void const* data, int size) override;
    int GetNumVertices() const override { return static_cast<int>(m_vertices.size()); }
    Vec3 GetVertex(int index) const override;
    int GetNumFaces() const override { return static_cast<int>(m_faces.size()); }
    Face GetFace(int index) const override;
    void GetIntersection(Ray const& ray, Intersection& result, PhysicsSurface excluded, Vec3 const& scale,
                         float maxDistance) const override;
    ABBox GetBoundingBox() const override { return m_boundingBox; }
    unsigned GetAllocatedSize() const override;
    void DebugRender(Coords const& coords) const override;

    int GetNumNodes() const { return static_cast<int>(m_nodes.size()); }
    Node const& GetNode(int index) const { return m_nodes[static_cast<size_t>(index)]; }

protected:
    // The content is dropped, so that a later Initialize starts clean.
    virtual void Clear();

    std::vector<Face> m_faces;
    std::vector<Vec3> m_vertices;

private:
    std::vector<Node> m_nodes;
    ABBox m_boundingBox;
};

static_assert(sizeof(PhysicsMesh::Node) == 40 && std::is_standard_layout_v<PhysicsMesh::Node>);

} // namespace GAME
