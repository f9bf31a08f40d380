/*
 * Turns a level, an entity or a portal into one indexed triangle list with a flag per triangle, in
 * absolute coordinates. Each Create clears the shared lists, sets or grows the bounds, appends
 * geometry and ends in Finish, which copies the lists into the NavMesh and clears them again.
 * Positions are read relative to a region, so the region's world offset is added to each vertex
 * and to the bounds. A shape added after others must offset its indices by the vertex count at its
 * start.
 */
#include "navigation/NavMeshBuilder.h"

#include "core/IntVec3.h"
#include "core/OBBox.h"
#include "core/ObjectManager.h"
#include "core/WorldCoords.h"
#include "environment/Terrain.h"
#include "physics/PhysicsMeshBase.h"
#include "scene/GraphicsMesh.h"
#include "scene/GraphicsMeshInstance.h"
#include "world/Actor.h"
#include "world/Entity.h"
#include "world/GridBase.h"
#include "world/GridRegion.h"
#include "world/Level.h"
#include "world/Portal.h"
#include "world/Region.h"

#include <algorithm>
#include <limits>

namespace GAME {

namespace {
constexpr float kInfinity = std::numeric_limits<float>::infinity();

Vec3 Scaled(Vec3 const& v, Vec3 const& scale)
{
    return Vec3(v.x * scale.x, v.y * scale.y, v.z * scale.z);
}

// The mesh instances of the grid's cells around the box; only the cell
// grid forms keep cell meshes.
void GatherGridCellMeshesInBox(GridBase const& grid, ABBox const& box,
                               mem::vector<GraphicsMeshInstance const*>& instances)
{
    if (GridRegion const* cells = RegistryCast<GridRegion const>(&grid))
        cells->GetCellMeshesInBox(box, instances);
}

// Plain entities carry no scale of their own; an actor's mesh is scaled.
Vec3 EntityScale(Entity const& entity)
{
    Actor const* const actor = RegistryCast<Actor const>(&entity);
    return actor != nullptr ? actor->GetCurrentScale() : Vec3(1.0f, 1.0f, 1.0f);
}
} // namespace

NavMeshBuilder::NavMeshBuilder()
{
    Reset();
}

void NavMeshBuilder::Reset()
{
    m_vertices.clear();
    m_indices.clear();
    m_faces.clear();
    // Inverted bounds make the first point passed to Grow both the minimum and the maximum.
    m_min = Vec3(kInfinity, kInfinity, kInfinity);
    m_max = Vec3(-kInfinity, -kInfinity, -kInfinity);
}

bool NavMeshBuilder::CreateNavMesh(NavMesh& out) const
{
    // A source can leave vertices without triangles, for example a terrain whose cells are all
    // impassable; that counts as no mesh.
    if (m_vertices.empty() || m_indices.empty() || m_faces.empty())
        return false;
    // The mesh gets arrays of its own, stored with ownership set, so the lists can be cleared
    // while it lives on.
    Vec3* const vertices = new Vec3[m_vertices.size()];
    std::copy(m_vertices.begin(), m_vertices.end(), vertices);
    int* const indices = new int[m_indices.size()];
    std::copy(m_indices.begin(), m_indices.end(), indices);
    uint8_t* const faces = new uint8_t[m_faces.size()];
    std::copy(m_faces.begin(), m_faces.end(), faces);
    out.SetVertexData(vertices, static_cast<unsigned>(m_vertices.size()), true);
    out.SetIndexData(indices, static_cast<unsigned>(m_indices.size()), true);
    out.SetFaceData(faces, static_cast<unsigned>(m_faces.size()), true);
    out.SetBounds(ABBox((m_min + m_max) * 0.5f, (m_max - m_min) * 0.5f));
    return true;
}

// Resets after a failure as well, so no Create leaves geometry behind.
bool NavMeshBuilder::Finish(NavMesh& out)
{
    bool const made = CreateNavMesh(out);
    Reset();
    return made;
}

void NavMeshBuilder::Grow(Vec3 const& point)
{
    m_min = Vec3(std::min(m_min.x, point.x), std::min(m_min.y, point.y), std::min(m_min.z, point.z));
    m_max = Vec3(std::max(m_max.x, point.x), std::max(m_max.y, point.y), std::max(m_max.z, point.z));
}

bool NavMeshBuilder::Create(Level& level, NavMesh& out)
{
    Reset();
    // Without a region the offset is zero and the level's own box is used.
    Region* const region = level.GetRegion();
    IntVec3 const offset = region != nullptr ? region->GetOffsetFromWorld() : IntVec3();
    Vec3 const shift = ToVec3(offset);
    ABBox const regionBox = region != nullptr ? region->GetBoundingBox() : level.GetBoundingBox();
    // The bounds are the whole region box, not the extent of the collected vertices; neither
    // terrain nor cell meshes call Grow.
    m_min = regionBox.center - regionBox.half + shift;
    m_max = regionBox.center + regionBox.half + shift;
    // Has to come before the terrain and grid are read below.
    if (!level.IsLoaded() && region != nullptr)
        region->LoadLevel(false, false);

    if (Terrain const* const terrain = level.GetEditableTerrain()) {
        int const width = static_cast<int>(terrain->GetNumXSamples());
        int const height = static_cast<int>(terrain->GetNumYSamples());
        m_vertices.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
        // One vertex per height sample, one unit apart, row by row along x. The cell loop relies
        // on this order, and on the terrain being added first, as its indices carry no base.
        for (int z = 0; z < height; ++z)
            for (int x = 0; x < width; ++x)
                m_vertices.emplace_back(shift.x + static_cast<float>(x),
                                        terrain->GetHeight(static_cast<unsigned>(x), static_cast<unsigned>(z)) +
                                            shift.y,
                                        shift.z + static_cast<float>(z));
        // Cells lie between samples, so there is one fewer per axis than samples; a terrain one
        // sample wide gives none. Vertices of skipped cells stay in the list because neighbouring
        // cells share them.
        for (int z = 0; z + 1 < height; ++z) {
            for (int x = 0; x + 1 < width; ++x) {
                if (terrain->IsImpassable(x, z))
                    continue;
                // With width 5, the cell x = 2, z = 1 has a = 7, b = 8, c = 12 and d = 13, giving
                // triangles 7, 12, 13 and 13, 8, 7. This winding makes the normals point up, which
                // the tile builder's slope test needs to keep them walkable.
                int const a = z * width + x;
                int const b = a + 1;
                int const c = a + width;
                int const d = c + 1;
                m_indices.insert(m_indices.end(), {a, c, d, d, b, a});
                m_faces.insert(m_faces.end(), {NavMesh::FACE_WALKABLE, NavMesh::FACE_WALKABLE});
            }
        }
    }
    if (GridBase const* const grid = level.GetGrid()) {
        mem::vector<GraphicsMeshInstance const*> instances;
        // The query box stays in region coordinates, without the shift; AddMeshInstance adds the
        // offset to each vertex.
        GatherGridCellMeshesInBox(*grid, regionBox, instances);
        for (GraphicsMeshInstance const* instance : instances)
            if (instance != nullptr)
                AddMeshInstance(*instance, offset);
    }
    return Finish(out);
}

// Appends one instance's collision mesh. Each vertex is scaled first, then placed in the region,
// then moved by the region's offset. An instance without a mesh or a collision mesh adds nothing.
void NavMeshBuilder::AddMeshInstance(GraphicsMeshInstance const& instance, IntVec3 const& offset)
{
    GraphicsMesh const* const mesh = instance.GetMesh();
    PhysicsMeshBase const* const collision = mesh != nullptr ? mesh->GetPhysicsMesh() : nullptr;
    if (collision == nullptr)
        return;
    // Taken before the vertices are appended: the mesh's own indices start at 0 and must be moved
    // past those already stored.
    int const base = static_cast<int>(m_vertices.size());
    Vec3 const shift = ToVec3(offset);
    Coords const& placement = instance.GetObjectToRegionCoords();
    for (int i = 0; i < collision->GetNumVertices(); ++i)
        m_vertices.push_back(placement.TransformPoint(Scaled(collision->GetVertex(i), instance.GetScale())) + shift);
    for (int i = 0; i < collision->GetNumFaces(); ++i) {
        PhysicsMeshBase::Face const face = collision->GetFace(i);
        // Surface 0 faces are dropped here, whereas the entity path keeps them as blocking. Their
        // vertices remain, so the other faces' indices still match.
        if (face.surface == 0)
            continue;
        for (uint32_t index : face.index)
            m_indices.push_back(base + static_cast<int>(index));
        m_faces.push_back(NavMesh::FACE_WALKABLE);
    }
}

bool NavMeshBuilder::Create(Entity& entity, bool useMesh, NavMesh& out)
{
    Reset();
    Region* const region = entity.GetRegion();
    Vec3 const shift = region != nullptr ? ToVec3(region->GetOffsetFromWorld()) : Vec3();
    if (useMesh) {
        PhysicsMeshBase const* const collision = entity.GetPhysicsMesh();
        // The lists are still empty here, so Finish returns false and leaves the output as it was.
        if (collision == nullptr)
            return Finish(out);
        Vec3 const scale = EntityScale(entity);
        ABBox const box = collision->GetBoundingBox();
        Vec3 const half = Scaled(box.half, scale);
        m_min = box.center - half + shift;
        m_max = box.center + half + shift;
        Coords const placement = entity.GetCoords().GetRegionCoords();
        for (int i = 0; i < collision->GetNumVertices(); ++i)
            m_vertices.push_back(placement.TransformPoint(Scaled(collision->GetVertex(i), scale)) + shift);
        for (int i = 0; i < collision->GetNumFaces(); ++i) {
            PhysicsMeshBase::Face const face = collision->GetFace(i);
            // No base is needed, since Reset emptied the vertex list and this mesh is the sole
            // source.
            for (uint32_t index : face.index)
                m_indices.push_back(static_cast<int>(index));
            m_faces.push_back(face.surface != 0 ? NavMesh::FACE_WALKABLE : NavMesh::FACE_BLOCKING);
        }
    } else {
        for (unsigned i = 0; i < entity.GetNumHitBoxes(); ++i) {
            OBBox box = entity.GetHitBox(static_cast<int>(i));
            // Growing the half height and lowering the centre by the same amount keeps the top in
            // place and drops the bottom by one unit. An upright box with centre y 2 and half 1
            // spans 1 to 3, and afterwards 0 to 3.
            box.half.y += 0.5f;
            box.center.y -= 0.5f;
            box.center = box.center + shift;
            AddBox(box, NavMesh::FACE_BLOCKING);
        }
    }
    return Finish(out);
}

bool NavMeshBuilder::Create(Portal& portal, NavMesh& out)
{
    Reset();
    WorldCoords const choke = portal.GetChokePoint();
    // The choke point's own region comes first, as its position is relative to that region; the
    // portal's region is the fallback, and with neither the shift is zero.
    Region* const region = choke.GetRegion() != nullptr ? choke.GetRegion() : portal.GetRegion();
    Vec3 const shift = region != nullptr ? ToVec3(region->GetOffsetFromWorld()) : Vec3();
    AddQuadXZ(choke.GetOrigin().GetRegionPosition() + shift, 1.0f);
    return Finish(out);
}

// Replaces the bounds instead of growing them, so it suits a mesh whose sole shape is this square.
// Centre (10, 3, 20) with half 1 gives corners from (9, 3, 19) to (11, 3, 21) and bounds with no
// height.
void NavMeshBuilder::AddQuadXZ(Vec3 const& centre, float half)
{
    m_min = centre - Vec3(half, 0.0f, half);
    m_max = centre + Vec3(half, 0.0f, half);
    int const base = static_cast<int>(m_vertices.size());
    m_vertices.emplace_back(m_min.x, centre.y, m_min.z);
    m_vertices.emplace_back(m_max.x, centre.y, m_min.z);
    m_vertices.emplace_back(m_max.x, centre.y, m_max.z);
    m_vertices.emplace_back(m_min.x, centre.y, m_max.z);
    // Wound like the terrain cells, so both triangles face up.
    for (int index : {0, 3, 2, 2, 1, 0})
        m_indices.push_back(base + index);
    m_faces.insert(m_faces.end(), {NavMesh::FACE_WALKABLE, NavMesh::FACE_WALKABLE});
}

// Appends eight corners and twelve triangles, all with the same flag. Growing the bounds per
// corner covers rotated boxes and lets several hit boxes share one mesh.
void NavMeshBuilder::AddBox(OBBox const& box, NavMesh::Face face)
{
    // The corners come -y face first (-x -z, +x -z, +x +z, -x +z), then the
    // +y face in the same order.
    static constexpr int kTriangles[12][3] = {{0, 4, 5}, {5, 1, 0}, {1, 5, 6}, {6, 2, 1}, {3, 2, 6}, {6, 7, 3},
                                              {0, 3, 7}, {7, 4, 0}, {0, 1, 2}, {2, 3, 0}, {4, 5, 6}, {6, 7, 4}};
    Vec3 corners[8];
    box.GetCorners(corners);
    int const base = static_cast<int>(m_vertices.size());
    for (Vec3 const& corner : corners) {
        m_vertices.push_back(corner);
        Grow(corner);
    }
    for (auto const& triangle : kTriangles) {
        for (int index : triangle)
            m_indices.push_back(base + index);
        m_faces.push_back(face);
    }
}

} // namespace GAME
