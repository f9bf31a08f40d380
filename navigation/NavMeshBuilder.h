#pragma once

#include "core/Containers.h"
#include "core/Vec3.h"
#include "navigation/NavMesh.h"

#include <cstdint>

namespace GAME {

class Entity;
class GraphicsMeshInstance;
class Level;
class Portal;
struct IntVec3;
struct OBBox;

// Collects the walkable and blocking geometry of one source (a level's
// terrain and grid cells, one entity, or one portal) in absolute
// coordinates and packs it into a NavMesh for the tile builder. Each Create
// starts from an empty builder and leaves it empty. One thread at a time;
// a level's geometry is read on the thread that builds its path mesh.
class NavMeshBuilder
{
public:
    NavMeshBuilder();

    // The level's editable terrain (cells the terrain's pathing copy marks
    // impassable are left out) and the collision meshes of its grid cells;
    // loads the level on the calling thread when it is not loaded. False,
    // `out` unchanged, when neither gives a triangle.
    bool Create(Level& level, NavMesh& out);
    // With `useMesh` the entity's collision mesh (faces of surface 0
    // blocking, the rest walkable); without, its hit boxes, half a unit
    // taller downwards, as blocking boxes. False, `out` unchanged, when the
    // entity has none.
    bool Create(Entity& entity, bool useMesh, NavMesh& out);
    // A walkable 2 x 2 square at the portal's choke point.
    bool Create(Portal& portal, NavMesh& out);

private:
    // False (no mesh, `out` untouched) when a list is empty; otherwise `out`
    // owns copies of the lists.
    bool CreateNavMesh(NavMesh& out) const;
    void Reset();
    bool Finish(NavMesh& out);
    void AddQuadXZ(Vec3 const& centre, float half);
    void AddBox(OBBox const& box, NavMesh::Face face);
    void AddMeshInstance(GraphicsMeshInstance const& instance, IntVec3 const& offset);
    void Grow(Vec3 const& point);

    mem::vector<Vec3> m_vertices;
    mem::vector<int> m_indices;
    mem::vector<uint8_t> m_faces;
    Vec3 m_min;
    Vec3 m_max;
};

} // namespace GAME
