/*
 * Decodes a collision-mesh block into faces, vertices and a box tree, then finds the nearest face
 * a ray hits. Initialize does all the checking: sizes before allocation, vertex indices as they
 * are read, and the tree's links at the end. GetIntersection therefore indexes the arrays without
 * range tests. The search walks the tree with an explicit stack and skips boxes that cannot hold a
 * nearer hit. A version 1 block carries no tree and gets one leaf over all its faces, so both
 * versions share the same search.
 */
#include "physics/PhysicsMesh.h"

#include "core/BinaryReader.h"
#include "core/Intersection.h"
#include "core/Log.h"
#include "core/Ray.h"
#include "core/RayTriangle.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME {

namespace {

// Bytes per record in the block: a face is four 32-bit words, a vertex three floats, a node two
// vectors (24) plus four words (16).
constexpr uint32_t kFaceBytes = 16;
constexpr uint32_t kVertexBytes = 12;
constexpr uint32_t kNodeBytes = 40;

bool Refuse(char const* reason)
{
    Log(LOG_WARNING, "PhysicsMesh::Initialize: %s", reason);
    return false;
}

Vec3 Scaled(Vec3 const& v, Vec3 const& scale)
{
    return {v.x * scale.x, v.y * scale.y, v.z * scale.z};
}

// The nodes still to visit. Trees are shallow in practice, so the first 64
// entries live on the stack; a deep (or hostile) tree spills to the heap
// instead of recursing without bound.
class NodeStack
{
public:
    // Pop needs a non-empty stack, since m_count is unsigned and would wrap below zero; callers
    // test this first.
    bool Empty() const { return m_count == 0 && m_spill.empty(); }
    void Push(int32_t node)
    {
        if (m_count < kLocal)
            m_local[m_count++] = node;
        else
            m_spill.push_back(node);
    }
    int32_t Pop()
    {
        // The spill holds the newest entries, so it must drain before the local array to keep
        // last-in, first-out order. After 66 pushes, 64 are local and 2 spilled; two pops empty
        // the spill and the third takes m_local[63].
        if (!m_spill.empty()) {
            int32_t const node = m_spill.back();
            m_spill.pop_back();
            return node;
        }
        return m_local[--m_count];
    }

private:
    static constexpr size_t kLocal = 64;
    int32_t m_local[kLocal];
    size_t m_count = 0;
    std::vector<int32_t> m_spill;
};

// Every node reached from the root must be reached once (so a search ends)
// and name only nodes and faces that exist.
bool IsTreeSound(std::vector<PhysicsMesh::Node> const& nodes, size_t faceCount)
{
    if (nodes.empty())
        return true;
    std::vector<bool> reached(nodes.size(), false);
    std::vector<int32_t> pending{0};
    // Nodes are marked when queued, not when visited, so a link back to the root or a parent
    // naming one child twice is caught at once.
    reached[0] = true;
    while (!pending.empty()) {
        PhysicsMesh::Node const& node = nodes[static_cast<size_t>(pending.back())];
        pending.pop_back();
        if (node.faceCount > 0) {
            // Added in 64 bits because a 32-bit sum could wrap: firstFace 4294967295 with
            // faceCount 2 would come out as 1 and pass.
            if (static_cast<uint64_t>(node.firstFace) + node.faceCount > faceCount)
                return false;
            continue;
        }
        for (int32_t child : {node.child0, node.child1}) {
            if (child == -1)
                continue;
            if (child < 0 || static_cast<size_t>(child) >= nodes.size() || reached[static_cast<size_t>(child)])
                return false;
            reached[static_cast<size_t>(child)] = true;
            pending.push_back(child);
        }
    }
    return true;
}

} // namespace

PhysicsMesh::~PhysicsMesh() = default;

bool PhysicsMesh::Initialize(void const* data, int size)
{
    // The call is virtual: a derived mesh drops whatever points into the arrays before they are
    // replaced.
    Clear();
    if (data == nullptr || size < 0)
        return Refuse("no data");
    BinaryReader reader(data, static_cast<size_t>(size));
    uint32_t const version = reader.ReadUInt32();
    if (reader.HasOverrun())
        return Refuse("block shorter than its header");
    if (version != 1 && version != 2)
        return Refuse("unknown version");
    uint32_t const faceCount = reader.ReadUInt32();
    uint32_t const vertexCount = reader.ReadUInt32();
    uint32_t const nodeCount = version == 2 ? reader.ReadUInt32() : 0;
    if (reader.HasOverrun())
        return Refuse("block shorter than its header");
    // 64-bit sums: the counts are outside data and their byte sizes may not
    // fit 32 bits.
    if (reader.GetRemaining() < uint64_t{faceCount} * kFaceBytes + uint64_t{vertexCount} * kVertexBytes)
        return Refuse("block too short for its faces and vertices");

    // Allocated only after the size test, so a huge count cannot ask for more than the block
    // backs. Two faces and four vertices need 2 * 16 + 4 * 12 = 80 bytes.
    std::vector<Face> faces(faceCount);
    for (Face& face : faces) {
        for (uint32_t& index : face.index) {
            index = reader.ReadUInt32();
            if (index >= vertexCount)
                return Refuse("face names a vertex past the end");
        }
        face.surface = reader.ReadUInt32();
    }
    std::vector<Vec3> vertices(vertexCount);
    for (Vec3& vertex : vertices) {
        reader.ReadVec3(vertex);
        if (!vertex.IsFinite())
            return Refuse("vertex is not a finite number");
    }
    m_faces = std::move(faces);
    m_vertices = std::move(vertices);

    if (reader.GetRemaining() < uint64_t{nodeCount} * kNodeBytes)
        return Refuse("block too short for its tree");
    std::vector<Node> nodes(nodeCount);
    for (Node& node : nodes) {
        reader.ReadVec3(node.box.center);
        reader.ReadVec3(node.box.half);
        // The block stores the face range before the children, while Node declares the children
        // first, so the fields are read one by one rather than copied whole.
        node.firstFace = reader.ReadUInt32();
        node.faceCount = reader.ReadUInt32();
        node.child0 = reader.ReadInt32();
        node.child1 = reader.ReadInt32();
    }
    if (!IsTreeSound(nodes, m_faces.size()))
        return Refuse("tree names nodes or faces outside the block, or reaches a node twice");

    if (!m_vertices.empty()) {
        // Starts as a box without extent at the first vertex, so only points of the mesh shape the
        // result.
        m_boundingBox = ABBox(m_vertices[0], Vec3());
        m_boundingBox.AddPoints(m_vertices.data(), static_cast<uint32_t>(m_vertices.size()));
    }
    // With 12 faces the root becomes a leaf over faces 0 to 11. With none it has neither faces nor
    // children, and a search ends there.
    if (version == 1) {
        Node root;
        root.box = m_boundingBox;
        root.faceCount = faceCount;
        nodes.assign(1, root);
    }
    m_nodes = std::move(nodes);
    return true;
}

void PhysicsMesh::Clear()
{
    m_faces = {};
    m_vertices = {};
    m_nodes = {};
    m_boundingBox = ABBox();
}

Vec3 PhysicsMesh::GetVertex(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_vertices.size())
        return {};
    return m_vertices[static_cast<size_t>(index)];
}

PhysicsMeshBase::Face PhysicsMesh::GetFace(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= m_faces.size())
        return {};
    return m_faces[static_cast<size_t>(index)];
}

void PhysicsMesh::GetIntersection(Ray const& ray, Intersection& result, PhysicsSurface excluded, Vec3 const& scale,
                                  float maxDistance) const
{
    // The point is left untouched on a miss, so callers must check the distance or surface before
    // using it.
    result.distance = std::numeric_limits<float>::infinity();
    result.surface = PHYSICS_SURFACE_NONE;
    if (m_nodes.empty())
        return;
    // A negative scale mirrors the centre but must not make the half size negative. For scale -2,
    // a box with centre 3 and half 1 (2 to 4) becomes centre -6 and half 2 (-8 to -4).
    Vec3 const boxScale(std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z));
    // Children are visited child0 first, as a depth-first search would.
    NodeStack pending;
    pending.Push(0);
    while (!pending.Empty()) {
        Node const& node = m_nodes[static_cast<size_t>(pending.Pop())];
        ABBox const box(Scaled(node.box.center, scale), Scaled(node.box.half, boxScale));
        // With a hit at 5 and maxDistance 10, a box entered at 6 is skipped with everything below
        // it. The negated test also skips a box whose distance is not a number.
        if (!(box.IntersectRay(ray) < std::min(result.distance, maxDistance)))
            continue;
        if (node.faceCount == 0) {
            // Pushed in reverse, as the stack returns the last entry first.
            if (node.child1 != -1)
                pending.Push(node.child1);
            if (node.child0 != -1)
                pending.Push(node.child0);
            continue;
        }
        // The end of the range cannot wrap, because IsTreeSound held it within the face count.
        for (uint32_t i = node.firstFace; i < node.firstFace + node.faceCount; ++i) {
            Face const& face = m_faces[i];
            if (face.surface == excluded)
                continue;
            Vec3 hit;
            float const distance = IntersectRayTriangle(ray, Scaled(m_vertices[face.index[0]], scale),
                                                        Scaled(m_vertices[face.index[1]], scale),
                                                        Scaled(m_vertices[face.index[2]], scale), hit);
            // A face farther than maxDistance is no hit, even when its box
            // was nearer.
            if (distance < result.distance && distance <= maxDistance) {
                // Lowers the limit for every later box and face. Of two faces at equal distance,
                // the first visited stays.
                result.distance = distance;
                result.point = hit;
                result.surface = face.surface;
            }
        }
    }
}

// Counts reserved capacity, not elements in use, and leaves out the object itself.
unsigned PhysicsMesh::GetAllocatedSize() const
{
    return static_cast<unsigned>(m_vertices.capacity() * kVertexBytes + m_nodes.capacity() * kNodeBytes +
                                 m_faces.capacity() * kFaceBytes);
}

void PhysicsMesh::DebugRender(Coords const&) const {}

} // namespace GAME
