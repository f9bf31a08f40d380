/*
 * Serialises a collision mesh into bytes and builds a sample layout to feed the writer.
 * MakeCollisionMesh walks the layout from front to back, and each value ends in the integer Put,
 * which fixes the byte order. MakeCollisionMeshStrip makes vertices, then faces that index them,
 * then nodes whose boxes MakeNode derives from both. The writer does not check counts, indices or
 * child links against each other.
 */
#include "tests/support/CollisionMeshWriter.h"

#include <algorithm>
#include <cstring>

namespace GAME::Test {

namespace {

void Put(std::vector<uint8_t>& out, uint32_t value)
{
    // Low byte first whatever the host's order: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Put(std::vector<uint8_t>& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    Put(out, bits);
}

void Put(std::vector<uint8_t>& out, Vec3 const& v)
{
    Put(out, v.x);
    Put(out, v.y);
    Put(out, v.z);
}

CollisionMeshNode MakeNode(std::vector<Vec3> const& vertices, std::vector<CollisionMeshFace> const& faces,
                           uint32_t firstFace, uint32_t faceCount)
{
    // The bounds start inside out so that the first vertex sets both. A range without faces would
    // keep them, giving a negative half size.
    Vec3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    for (uint32_t f = firstFace; f < firstFace + faceCount; ++f)
        for (uint32_t index : faces[f].index) {
            Vec3 const& p = vertices[index];
            lo = Vec3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = Vec3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
    CollisionMeshNode node;
    node.center = (lo + hi) * 0.5f;
    node.half = (hi - lo) * 0.5f;
    node.firstFace = firstFace;
    node.faceCount = faceCount;
    return node;
}

} // namespace

std::vector<uint8_t> MakeCollisionMesh(CollisionMeshLayout const& layout)
{
    std::vector<uint8_t> out;
    Put(out, layout.version);
    // An override changes only the number in the header; the list is still written whole, so
    // header and data can disagree.
    Put(out, layout.faceCount.value_or(static_cast<uint32_t>(layout.faces.size())));
    Put(out, layout.vertexCount.value_or(static_cast<uint32_t>(layout.vertices.size())));
    if (layout.version == 2)
        Put(out, layout.nodeCount.value_or(static_cast<uint32_t>(layout.nodes.size())));
    for (CollisionMeshFace const& face : layout.faces) {
        for (uint32_t index : face.index)
            Put(out, index);
        Put(out, face.surface);
    }
    for (Vec3 const& v : layout.vertices)
        Put(out, v);
    if (layout.version == 2)
        for (CollisionMeshNode const& node : layout.nodes) {
            Put(out, node.center);
            Put(out, node.half);
            Put(out, node.firstFace);
            Put(out, node.faceCount);
            // The cast keeps the bits, so a missing child, -1, is written as ff ff ff ff.
            Put(out, static_cast<uint32_t>(node.child0));
            Put(out, static_cast<uint32_t>(node.child1));
        }
    return out;
}

CollisionMeshLayout MakeCollisionMeshStrip(uint32_t quads, uint32_t version, uint32_t surface)
{
    CollisionMeshLayout layout;
    layout.version = version;
    if (quads == 0)
        return layout;
    // Neighbouring quads share a pair of vertices, hence one pair more than quads: 2 quads take 6
    // vertices.
    for (uint32_t i = 0; i <= quads; ++i) {
        layout.vertices.emplace_back(static_cast<float>(i), 0.0f, 0.0f);
        layout.vertices.emplace_back(static_cast<float>(i), 0.0f, 1.0f);
    }
    for (uint32_t i = 0; i < quads; ++i) {
        // Quad 1 gives faces (2, 3, 4) and (3, 5, 4). Both are wound the same way, with their
        // right-hand normal along +y.
        layout.faces.push_back({{2 * i, 2 * i + 1, 2 * i + 2}, surface});
        layout.faces.push_back({{2 * i + 1, 2 * i + 3, 2 * i + 2}, surface});
    }
    if (version != 2)
        return layout;
    uint32_t const faces = 2 * quads;
    if (quads < 2) {
        layout.nodes.push_back(MakeNode(layout.vertices, layout.faces, 0, faces));
        return layout;
    }
    CollisionMeshNode root = MakeNode(layout.vertices, layout.faces, 0, faces);
    // The root keeps the box over everything but holds no faces itself; its links are positions in
    // the node list, so the leaves must be pushed right after it, in this order.
    root.faceCount = 0;
    root.child0 = 1;
    root.child1 = 2;
    layout.nodes.push_back(root);
    // The split counts faces, not quads: 3 quads have 6 faces, the middle quad is divided, and the
    // leaf boxes overlap, covering x 0 to 2 and 1 to 3.
    layout.nodes.push_back(MakeNode(layout.vertices, layout.faces, 0, faces / 2));
    layout.nodes.push_back(MakeNode(layout.vertices, layout.faces, faces / 2, faces - faces / 2));
    return layout;
}

} // namespace GAME::Test
