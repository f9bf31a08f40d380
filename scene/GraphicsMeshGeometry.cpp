// Geometry queries on the processor copies that static meshes keep: the
// triangles of a placed mesh inside a box, the raw copies, and the normal
// under a ray. Meshes without copies (skinned meshes) add nothing.

#include "scene/GraphicsMesh.h"

#include "core/Ray.h"
#include "core/RayTriangle.h"
#include "core/WorldCoords.h"

#include <cmath>
#include <limits>
#include <vector>

namespace GAME {

namespace {

// Face indices of the output lists are 16 bits.
constexpr size_t kMaxOutputVertices = 0x10000;
// Multiplied by the transformed normal, this is how far the vertex-and-face form of
// GeometryBusStop lifts its output off the mesh surface.
constexpr float kNormalPush = 0.001f;

// The triangle's axis-aligned bounds meet the box; touching counts.
bool MeetsBox(Vec3 const& a, Vec3 const& b, Vec3 const& c, ABBox const& box)
{
    // Each axis compares the distance between the centres with the sum of the half sizes. A
    // triangle spanning 1 to 3 has centre 2 and half 1; against a box at 4 with half 1 the
    // distance 2 is not greater than 2, so it passes as touching. Since just the bounds are
    // compared, a slanted triangle can pass although its surface misses the box.
    for (int axis = 0; axis < 3; ++axis) {
        float const lo = std::fmin(a[axis], std::fmin(b[axis], c[axis]));
        float const hi = std::fmax(a[axis], std::fmax(b[axis], c[axis]));
        float const center = (lo + hi) * 0.5f;
        float const half = (hi - lo) * 0.5f;
        if (std::fabs(center - box.center[axis]) > half + box.half[axis])
            return false;
    }
    return true;
}

} // namespace

// Transforms the whole vertex list first, so a vertex shared by several faces is placed a single
// time. Results are appended; what the list already holds stays.
void GraphicsMesh::GeometryBusStop(Coords const& placement, Vec3 const& scale, ABBox const& box,
                                   std::vector<GeometryBus::SimpleFace>& faces) const
{
    if (!m_hasLocalCopies)
        return;
    size_t const vertexCount = m_localVertices.size();
    std::vector<Vec3> placed(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i)
        placed[i] = placement.TransformPoint(MultiplyComponents(m_localVertices[i].position, scale));
    for (LocalFace const& face : m_localFaces) {
        uint16_t const i0 = face.index[0], i1 = face.index[1], i2 = face.index[2];
        // An index past the vertex list would read outside `placed`, so such a face is dropped and
        // the rest go on.
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
            continue;
        // Corners go out as 0, 2, 1, which makes the usual cross product of the first two edges
        // point the same way as Cross(p2 - p0, p1 - p0), the normal the other queries here use.
        if (MeetsBox(placed[i0], placed[i1], placed[i2], box))
            faces.push_back({{placed[i0], placed[i2], placed[i1]}});
    }
}

// Builds an indexed list in which kept faces share vertices, and vertices that no kept face uses
// are not written. Unlike the SimpleFace form it also filters faces by slope and keeps the corner
// order of the mesh.
void GraphicsMesh::GeometryBusStop(Coords const& placement, Vec3 const& scale, ABBox const& box,
                                   std::vector<GeometryBusAdvanced::Vertex>& vertices,
                                   std::vector<GeometryBusAdvanced::Face>& faces, float minUpComponent) const
{
    if (!GetIsLoaded(true) || !m_hasLocalCopies || m_localVertices.empty())
        return;

    struct Placed
    {
        Vec3 position;
        Vec3 normal;
        // Index in the caller's vertex list, or -1 until a kept face first uses this vertex.
        int32_t output = -1;
    };
    size_t const vertexCount = m_localVertices.size();
    std::vector<Placed> placed(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) {
        LocalVertex const& local = m_localVertices[i];
        Vec3 const normal = placement.TransformVector(local.normal);
        // The push is part of the position from here on, so the box test below sees the lifted
        // triangle.
        placed[i].position = placement.TransformPoint(MultiplyComponents(local.position, scale)) + normal * kNormalPush;
        placed[i].normal = normal;
    }
    vertices.reserve(vertices.size() + vertexCount);
    faces.reserve(faces.size() + m_localFaces.size());

    for (LocalFace const& face : m_localFaces) {
        uint16_t const index[3] = {face.index[0], face.index[1], face.index[2]};
        if (index[0] >= vertexCount || index[1] >= vertexCount || index[2] >= vertexCount)
            continue;
        Vec3 const& p0 = placed[index[0]].position;
        Vec3 const& p1 = placed[index[1]].position;
        Vec3 const& p2 = placed[index[2]].position;
        if (!MeetsBox(p0, p1, p2, box))
            continue;
        Vec3 const u2 = Normalize(p2 - p0);
        // The y of the unit normal is the cosine of the slope: a minUpComponent of 0.5 keeps faces
        // tilted up to 60 degrees from level.
        float const up = Normalize(Cross(u2, p1 - p0)).y;
        // A degenerate face has no up component (NaN) and is left out too.
        if (!(up >= minUpComponent))
            continue;
        // Counts the corners not yet written, so that a face is added whole or not at all. With
        // 65534 vertices in the list, a face needing three new ones would reach 65537, past the
        // limit of 65536, and the loop ends there.
        size_t needed = 0;
        for (uint16_t i : index)
            needed += placed[i].output < 0 ? 1 : 0;
        // Beyond 16-bit indices a face could only be written wrongly.
        if (vertices.size() + needed > kMaxOutputVertices)
            break;
        GeometryBusAdvanced::Face out;
        for (int corner = 0; corner < 3; ++corner) {
            Placed& vertex = placed[index[corner]];
            if (vertex.output < 0) {
                // The list may already hold vertices of other meshes, so the index counts from its
                // start, not from this mesh's first vertex.
                vertex.output = static_cast<int32_t>(vertices.size());
                vertices.push_back({vertex.position, vertex.normal, 1});
            }
            out.index[corner] = static_cast<uint16_t>(vertex.output);
        }
        faces.push_back(out);
    }
}

// Forwards to the virtual Coords overload, so a derived class that overrides that one serves this
// form as well.
void GraphicsMesh::GeometryBusStop(WorldCoords const& placement, Vec3 const& scale, ABBox const& box,
                                   std::vector<GeometryBusAdvanced::Vertex>& vertices,
                                   std::vector<GeometryBusAdvanced::Face>& faces, float minUpComponent) const
{
    GeometryBusStop(placement.GetRegionCoords(), scale, box, vertices, faces, minUpComponent);
}

void GraphicsMesh::GeometryBusStop(WorldCoords const& placement, Vec3 const& scale, ABBox const& box,
                                   std::vector<GeometryBus::SimpleFace>& faces) const
{
    GeometryBusStop(placement.GetRegionCoords(), scale, box, faces);
}

// Replaces the caller's list, where GeometryBusStop appends. The indices are handed out as stored,
// without the range check the loops above make.
void GraphicsMesh::GetFaces(std::vector<LocalFace>& faces) const
{
    EnsureAvailable();
    faces = m_localFaces;
}

void GraphicsMesh::GetVerts(std::vector<LocalVertex>& vertices) const
{
    EnsureAvailable();
    vertices = m_localVertices;
}

void GraphicsMesh::GetNormal(Ray const& ray, Vec3 const& scale, Vec3& normal) const
{
    normal = Vec3(0, 1, 0);
    if (!m_hasLocalCopies)
        return;
    float best = std::numeric_limits<float>::infinity();
    size_t const vertexCount = m_localVertices.size();
    for (LocalFace const& face : m_localFaces) {
        uint16_t const i0 = face.index[0], i1 = face.index[1], i2 = face.index[2];
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount)
            continue;
        Vec3 const& p0 = m_localVertices[i0].position;
        Vec3 const& p1 = m_localVertices[i1].position;
        Vec3 const& p2 = m_localVertices[i2].position;
        Vec3 hit;
        float const distance = IntersectRayTriangle(ray, MultiplyComponents(p0, scale), MultiplyComponents(p1, scale),
                                                    MultiplyComponents(p2, scale), hit);
        // Written as a negation so that a NaN distance is rejected along with one that is not
        // nearer.
        if (!(distance < best))
            continue;
        Vec3 const n = Cross(Normalize(p2 - p0), Normalize(p1 - p0));
        // `best` moves just for a front-facing triangle, so a nearer back face does not hide a
        // front face behind it.
        if (Dot(n, ray.direction) < 0.0f) {
            normal = n;
            best = distance;
        }
    }
}

} // namespace GAME
