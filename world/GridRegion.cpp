/*
 * Turns integer marks into placed meshes: a lattice of 2n + 1 points along x and z holds a mark
 * for each cell centre, edge and corner, and the piece set maps the marks around a cell to a mesh
 * and a rotation. Changing a mark or feature leads to UpdateCell, which drops what the cell showed
 * and builds its mesh instance and, for some pieces, a portal in the region. Instances are also
 * entered in a ground-plane space for box queries. Drawing, fading and ray tests walk the cell
 * array itself. Sizes, arrays and space must change together, as in Resize and Rotate.
 */
#include "world/GridRegion.h"

#include "core/Frustum.h"
#include "core/Intersection.h"
#include "core/Log.h"
#include "core/Name.h"
#include "core/ObjectManager.h"
#include "core/Ray.h"
#include "core/Triangle.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsEngine.h"
#include "physics/PhysicsMeshBase.h"
#include "scene/GraphicsMesh.h"
#include "scene/GraphicsMeshInstance.h"
#include "scene/GraphicsScene.h"
#include "scene/RenderFlag.h"
#include "world/GridSystem.h"
#include "world/Portal.h"
#include "world/Region.h"

#include <cmath>

namespace GAME {

RTTI_DEFINE_CLASS(GridRegion, GridBase)

namespace {

constexpr float kQuarterTurn = 1.5707964f;

} // namespace

GridRegion::GridRegion() : GridRegion(static_cast<Region*>(nullptr)) {}

GridRegion::GridRegion(Region* region) : GridBase(region)
{
    // The arrays start in the shape Resize would give them for zero cells: 2 * 0 + 1 points along
    // x and z, and no floors.
    m_lattice.Resize(1, 0, 1, 0);
    m_transparency.Resize(1, 0, 1, 1.0f);
    m_visited.Resize(1, 0, 1, 1);
    if (region != nullptr)
        SetSystem(kDefaultSystem);
}

GridRegion::~GridRegion()
{
    // Cells go first, because clearing one takes it out of the cell space and hands its portal
    // back to the region, which must therefore still exist.
    DestroyCells();
    m_cellSpace.reset();
    if (m_system != nullptr)
        ObjectManager::Get()->DestroyObjectEx(m_system, __FILE__, __LINE__);
}

// ---- Size and piece set ----

Vec3 GridRegion::GetCellSize() const
{
    // Without a piece set a cell counts as one unit, so the extents equal the cell counts.
    return m_system != nullptr ? m_system->GetCellSpacing() : Vec3(1.0f, 1.0f, 1.0f);
}

float GridRegion::GetWidth() const
{
    // Five cells at a spacing of 4 make a width of 20.
    return static_cast<float>(m_sizeX) * GetCellSize().x;
}

float GridRegion::GetHeight() const
{
    return static_cast<float>(m_sizeY) * GetCellSize().y;
}

float GridRegion::GetDepth() const
{
    return static_cast<float>(m_sizeZ) * GetCellSize().z;
}

void GridRegion::SetSystem(std::string const& recordName)
{
    // The name is kept even when no object can be created from it.
    m_systemFileName = recordName;
    ObjectManager* objects = ObjectManager::Get();
    if (m_system != nullptr) {
        objects->DestroyObjectEx(m_system, __FILE__, __LINE__);
        m_system = nullptr;
    }
    // The typed creation logs and destroys an object of another class.
    m_system = recordName.empty() ? nullptr : objects->CreateObjectFromFile<GridSystem>(recordName);
    // Each cell looks its mesh up again, since meshes and rotations come from the piece set.
    UpdateAllCells();
    // Kept here so that the per-frame Update needs no piece set.
    m_minWallOpacity = m_system != nullptr ? m_system->GetMinWallOpacity() : 0.0f;
    InvalidateBoundingBox();
    // A level still loading gives its box to the region when its load is
    // done; the loading thread leaves the region's bounds alone.
    if (Region* region = GetRegion(); region != nullptr && region->IsLevelLoaded())
        region->UpdateBoundingBox();
}

void GridRegion::UpdateAllCells()
{
    for (int x = 0; x < m_sizeX; ++x)
        for (int y = 0; y < m_sizeY; ++y)
            for (int z = 0; z < m_sizeZ; ++z)
                UpdateCell(x, y, z);
}

void GridRegion::Resize(int cellsX, int cellsY, int cellsZ)
{
    // Negative sizes count as 0. Asking for the present size changes nothing, so marks and
    // variations survive it.
    cellsX = std::max(cellsX, 0);
    cellsY = std::max(cellsY, 0);
    cellsZ = std::max(cellsZ, 0);
    if (cellsX == m_sizeX && cellsY == m_sizeY && cellsZ == m_sizeZ)
        return;
    // This must precede the new sizes, because its loops run over the old ones.
    DestroyCells();
    m_cellSpace.reset();
    m_sizeX = cellsX;
    m_sizeY = cellsY;
    m_sizeZ = cellsZ;
    m_cells.Resize(cellsX, cellsY, cellsZ, nullptr);
    // Odd indices are cell centres, even ones the lines between cells. A grid of 3 x 2 cells has 7
    // x 5 points per floor, and cell (1, 0) has its centre at (3, 1).
    m_lattice.Resize(2 * cellsX + 1, cellsY, 2 * cellsZ + 1, 0);
    m_features.Resize(cellsX, cellsY, cellsZ, FeatureCell{});
    // Every cell gets a record, even one that shows nothing; the grid owns it, and UpdateCell
    // skips cells that have none.
    for (Cell*& cell : m_cells.GetData())
        cell = new Cell;
    // The space is laid out from the bounding box, so the old box is dropped first, and the space
    // must exist before UpdateAllCells inserts cells into it.
    InvalidateBoundingBox();
    BuildCellSpace();
    UpdateAllCells();
    m_transparency.Resize(2 * cellsX + 1, cellsY, 2 * cellsZ + 1, 1.0f);
    m_visited.Resize(2 * cellsX + 1, cellsY, 2 * cellsZ + 1, 1);
    ClearTransparency();
}

void GridRegion::BuildCellSpace()
{
    // Only x and z are used, so cells stacked on different floors overlap in the space.
    ABBox const box = GetBoundingBox();
    // Space enlarges the root by its looseness itself.
    m_cellSpace = std::make_unique<Space<Cell>>(Vec2(box.center.x, box.center.z), Vec2(box.half.x, box.half.z));
}

// ---- Cells ----

void GridRegion::DestroyCell(int x, int y, int z)
{
    // Clears what the cell shows but keeps its record, so the variation survives a rebuild.
    // Deleting the record is left to DestroyCells.
    if (!m_cells.Contains(x, y, z))
        return;
    Cell* cell = m_cells(x, y, z);
    if (cell == nullptr)
        return;
    // The portal was made by the region and has to be given back to it, not deleted here.
    if (cell->portal != nullptr) {
        if (Region* region = GetRegion())
            region->DestroyPortal(cell->portal);
        cell->portal = nullptr;
    }
    delete cell->meshInstance;
    cell->meshInstance = nullptr;
    // This is also reached for cells that were never inserted, for instance when UpdateCell fills
    // a cell for the first time.
    if (m_cellSpace)
        m_cellSpace->Remove(cell);
    cell->spaceLink = SpaceLink<Cell>();
}

void GridRegion::DestroyCells()
{
    // Leaves null records behind while the sizes stay, which is why the readers of the array test
    // for null.
    for (int x = 0; x < m_sizeX; ++x) {
        for (int y = 0; y < m_sizeY; ++y) {
            for (int z = 0; z < m_sizeZ; ++z) {
                DestroyCell(x, y, z);
                delete m_cells(x, y, z);
                m_cells(x, y, z) = nullptr;
            }
        }
    }
}

namespace {

// The corner key ('0' plus the mark of corners 0 to 3) and the edge key (the
// edge's mark when the corners it joins agree on a mark other than 0, else
// 'x'), as the piece set reads them.
void BuildKeys(int8_t const corners[4], int8_t const edges[4], char cornerKey[5], char edgeKey[5])
{
    // Corners 1, 1, 2, 2 with edges 3, 0, 0, 0 give the corner key "1122" and the edge key "3x0x":
    // edges 1 and 3 join differing corners, so their marks are ignored.
    for (int n = 0; n < 4; ++n)
        cornerKey[n] = static_cast<char>('0' + corners[n]);
    for (int n = 0; n < 4; ++n) {
        char const a = cornerKey[n];
        // The modulo closes the ring: edge 3 joins corner 3 to corner 0.
        char const b = cornerKey[(n + 1) % 4];
        edgeKey[n] = (a == b && a != '0') ? static_cast<char>('0' + edges[n]) : 'x';
    }
    cornerKey[4] = '\0';
    edgeKey[4] = '\0';
}

} // namespace

void GridRegion::UpdateCell(int x, int y, int z)
{
    if (m_system == nullptr || !m_cells.Contains(x, y, z) || m_cells(x, y, z) == nullptr)
        return;
    Cell& cell = *m_cells(x, y, z);
    FeatureCell const feature = m_features(x, y, z);
    GraphicsMesh const* mesh = nullptr;
    int rotation = 0;
    bool const featureCell = feature.feature >= 1;
    // A feature takes precedence over the floor mark. Features count from 1 and the piece set's
    // meshes from 0, so feature 3 shows mesh 2; with 0 or less the lattice decides.
    if (featureCell) {
        mesh = m_system->GetFeatureMesh(static_cast<unsigned>(feature.feature - 1));
        rotation = feature.rotation;
    } else if (GetLatticeValue(2 * x + 1, y, 2 * z + 1) >= 1) {
        // Corners run round the cell, and edge n lies between corners n and n + 1. For cell (1, 0)
        // the corners are the points (2, 0), (4, 0), (4, 2), (2, 2) and the edges (3, 0), (4, 1),
        // (3, 2), (2, 1).
        int8_t const corners[4] = {Mark(2 * x, y, 2 * z), Mark(2 * x + 2, y, 2 * z), Mark(2 * x + 2, y, 2 * z + 2),
                                   Mark(2 * x, y, 2 * z + 2)};
        int8_t const edges[4] = {Mark(2 * x + 1, y, 2 * z), Mark(2 * x + 2, y, 2 * z + 1),
                                 Mark(2 * x + 1, y, 2 * z + 2), Mark(2 * x, y, 2 * z + 1)};
        char cornerKey[5];
        char edgeKey[5];
        BuildKeys(corners, edges, cornerKey, edgeKey);
        // The rotation is an output: the piece set reports the quarter turns that fit its mesh to
        // these keys.
        mesh = m_system->GetMeshForCell(cornerKey, edgeKey, static_cast<unsigned>(cell.variation), rotation);
    }
    // The instance holds a reference of its own.
    if (mesh != nullptr) {
        GraphicsEngine* graphics = CurrentGraphicsEngine();
        // Without a graphics engine the mesh becomes null, and the cell ends up showing nothing.
        mesh = graphics != nullptr ? static_cast<GraphicsMesh const*>(graphics->LoadMesh(mesh->GetFileNameString()))
                                   : nullptr;
    }
    // Runs even when there is no new mesh, so a cell whose floor mark was taken away is emptied.
    DestroyCell(x, y, z);
    if (mesh != nullptr) {
        Coords const frame = GetCellCoords(x, y, z, rotation);
        // Portals, attach points and bounds are read from the mesh below, so its data has to be
        // there first.
        mesh->EnsureAvailable();
        Region* region = GetRegion();
        // Only a mesh with exactly one portal gets one in the region; a mesh with two gets none.
        if (mesh->GetNumPortals() == 1 && region != nullptr) {
            Portal* portal = region->CreatePortal();
            // The portal shares the mesh's frame, so its triangles and choke point can be passed
            // on in mesh coordinates.
            portal->SetCoords(frame);
            mem::vector<Triangle> triangles;
            for (std::array<Vec3, 3> const& entry : mesh->GetPortal(0).entries)
                triangles.push_back(Triangle{entry[0], entry[1], entry[2]});
            portal->SetTriangles(triangles);
            static Name const chokePoint = Name::Create("ChokePoint");
            if (AttachPoint const* point = mesh->GetAttachPoint(chokePoint))
                portal->SetLocalChokePoint(point->coords);
            cell.portal = portal;
        }
        auto* instance = new GraphicsMeshInstance;
        instance->SetMesh(mesh);
        instance->SetObjectToRegionCoords(frame);
        // The region-space box depends on the mesh and the frame, so it follows both; the cell's
        // box and the frustum tests use it.
        instance->UpdateRegionSpaceBoundingBox();
        instance->UpdateBoundingBox(true);
        // Wall pieces take the set's textures, features only where the set says so. The order of
        // the test matters: for a cell without a feature the index would wrap round to a huge
        // unsigned number.
        if (!featureCell || m_system->GetFeatureTexturesOverriden(static_cast<unsigned>(feature.feature - 1))) {
            if (!m_system->GetDiffuseTexture().empty())
                instance->SetBaseTexture(m_system->GetDiffuseTexture().c_str());
            if (!m_system->GetBumpTexture().empty())
                instance->SetBumpTexture(m_system->GetBumpTexture().c_str());
        }
        cell.meshInstance = instance;
        cell.rotation = rotation;
        // The box is stored before the insertion, so the space sees the cell's present extent.
        cell.box = instance->GetRegionSpaceABBox();
        if (m_cellSpace)
            m_cellSpace->Insert(&cell);
    }
    InvalidateBoundingBox();
}

Vec3 GridRegion::GetCellCenter(int x, int y, int z) const
{
    // Centred along x and z but on the floor's base in y: with cells of (4, 3, 4), cell (2, 1, 0)
    // gives (10, 3, 2).
    Vec3 const size = GetCellSize();
    return Vec3((static_cast<float>(x) + 0.5f) * size.x, static_cast<float>(y) * size.y,
                (static_cast<float>(z) + 0.5f) * size.z);
}

Coords GridRegion::GetCellCoords(int x, int y, int z, int rotation) const
{
    // The rotation counts quarter turns about y. One turn maps the mesh's x axis to region -z and
    // its z axis to region x, apart from rounding.
    float const theta = static_cast<float>(rotation) * kQuarterTurn;
    float const c = std::cos(theta);
    float const s = std::sin(theta);
    return Coords(Vec3(c, 0.0f, -s), Vec3(0.0f, 1.0f, 0.0f), Vec3(s, 0.0f, c), GetCellCenter(x, y, z));
}

// ---- Marks ----

int8_t GridRegion::GetLatticeValue(int i, int y, int k) const
{
    // Points outside read as unmarked, so callers need no range check of their own.
    return m_lattice.Contains(i, y, k) ? m_lattice(i, y, k) : int8_t(0);
}

void GridRegion::SetLatticeValue(int i, int y, int k, int8_t value)
{
    if (!m_lattice.Contains(i, y, k))
        return;
    // A mark is shared by the cells that touch it: one for a centre, two for an edge, four for a
    // corner. Setting point (4, 2) updates cells (2, 1), (2, 0), (1, 1) and (1, 0) where they
    // exist.
    m_lattice(i, y, k) = value;
    int const hx = i / 2;
    int const hz = k / 2;
    bool const evenI = i % 2 == 0;
    bool const evenK = k % 2 == 0;
    // On the far border, i = 2 * m_sizeX halves to m_sizeX, which is no cell; only the cells
    // before it are updated.
    if (hx < m_sizeX && hz < m_sizeZ)
        UpdateCell(hx, y, hz);
    if (evenK && hz > 0 && hx < m_sizeX)
        UpdateCell(hx, y, hz - 1);
    if (evenI && hx > 0 && hz < m_sizeZ)
        UpdateCell(hx - 1, y, hz);
    // No upper bounds are needed here: a point inside the lattice has hx and hz no greater than
    // the sizes, so one less is a valid cell.
    if (evenI && evenK && hx > 0 && hz > 0)
        UpdateCell(hx - 1, y, hz - 1);
}

int8_t GridRegion::GetCellFloor(int x, int y, int z) const
{
    return GetLatticeValue(2 * x + 1, y, 2 * z + 1);
}

void GridRegion::PutCellFloor(int x, int y, int z, int8_t value)
{
    // Stores the mark without rebuilding, so the cell shows its old mesh until it is next updated.
    // A valid cell always has its centre inside the lattice.
    if (m_cells.Contains(x, y, z))
        m_lattice(2 * x + 1, y, 2 * z + 1) = value;
}

void GridRegion::SetCellFloor(int x, int y, int z, int8_t value)
{
    if (!m_cells.Contains(x, y, z))
        return;
    PutCellFloor(x, y, z, value);
    // One cell is enough, since no neighbour reads this cell's centre mark.
    UpdateCell(x, y, z);
}

int GridRegion::GetCellVariation(int x, int y, int z) const
{
    Cell const* cell = GetCell(x, y, z);
    return cell != nullptr ? cell->variation : 0;
}

void GridRegion::SetCellVariation(int x, int y, int z, int variation)
{
    // Only the number changes; the mesh follows at the next UpdateCell.
    if (m_cells.Contains(x, y, z) && m_cells(x, y, z) != nullptr)
        m_cells(x, y, z)->variation = variation;
}

void GridRegion::ChangeCellVariation(int x, int y, int z)
{
    if (m_system == nullptr || !m_cells.Contains(x, y, z) || m_cells(x, y, z) == nullptr)
        return;
    // The same keys as in UpdateCell, so the meshes counted are those of the wall piece these
    // marks select.
    int8_t const corners[4] = {Mark(2 * x, y, 2 * z), Mark(2 * x + 2, y, 2 * z), Mark(2 * x + 2, y, 2 * z + 2),
                               Mark(2 * x, y, 2 * z + 2)};
    int8_t const edges[4] = {Mark(2 * x + 1, y, 2 * z), Mark(2 * x + 2, y, 2 * z + 1), Mark(2 * x + 1, y, 2 * z + 2),
                             Mark(2 * x, y, 2 * z + 1)};
    char cornerKey[5];
    char edgeKey[5];
    BuildKeys(corners, edges, cornerKey, edgeKey);
    int rotation = 0;
    size_t const count = m_system->GetWallPiece(cornerKey, edgeKey, rotation).meshes.size();
    Cell& cell = *m_cells(x, y, z);
    // Steps through the piece's meshes in a circle: with three of them, 0, 1, 2 and then 0 again.
    cell.variation += 1;
    if (static_cast<size_t>(cell.variation) == count)
        cell.variation = 0;
    UpdateCell(x, y, z);
}

GridRegion::FeatureCell GridRegion::GetCellFeature(int x, int y, int z) const
{
    return m_features.Contains(x, y, z) ? m_features(x, y, z) : FeatureCell{};
}

void GridRegion::SetCellFeature(int x, int y, int z, int feature, int rotation)
{
    // Indices past the far side move to the last cell, negative ones are refused: in a grid 10
    // wide, 12 becomes 9 and -1 does nothing. An empty grid clamps to -1 and is refused too.
    x = std::min(x, m_sizeX - 1);
    y = std::min(y, m_sizeY - 1);
    z = std::min(z, m_sizeZ - 1);
    if (!m_features.Contains(x, y, z))
        return;
    m_features(x, y, z) = FeatureCell{static_cast<int8_t>(feature), static_cast<int8_t>(rotation)};
    // Rebuilds the cell and its eight neighbours on the same floor; steps that leave the grid are
    // skipped.
    static constexpr int kOrder[9][2] = {{-1, -1}, {-1, 1}, {-1, 0}, {0, -1}, {0, 1}, {0, 0}, {1, -1}, {1, 1}, {1, 0}};
    for (auto const& step : kOrder) {
        int const cx = x + step[0];
        int const cz = z + step[1];
        if (m_cells.Contains(cx, y, cz))
            UpdateCell(cx, y, cz);
    }
}

bool GridRegion::CellContainsFeature(int x, int y, int z) const
{
    // A negative feature counts here, although UpdateCell shows a feature mesh only from 1
    // upwards.
    return GetCellFeature(x, y, z).feature != 0;
}

GridRegion::Cell const* GridRegion::GetCell(int x, int y, int z) const
{
    return m_cells.Contains(x, y, z) ? m_cells(x, y, z) : nullptr;
}

void GridRegion::Rotate()
{
    // The records (and their variations) turn with the grid; what they show
    // is rebuilt below.
    for (int x = 0; x < m_sizeX; ++x)
        for (int y = 0; y < m_sizeY; ++y)
            for (int z = 0; z < m_sizeZ; ++z)
                DestroyCell(x, y, z);
    // All five arrays turn together, because a cell finds its marks and feature by index alone.
    // The cells were cleared before this, while the old sizes and space still applied.
    m_cells.Rotate();
    m_lattice.Rotate();
    m_features.Rotate();
    m_transparency.Rotate();
    m_visited.Rotate();
    std::swap(m_sizeX, m_sizeZ);
    // The cell space was laid out for the old extents.
    InvalidateBoundingBox();
    BuildCellSpace();
    for (int x = 0; x < m_sizeX; ++x) {
        for (int y = 0; y < m_sizeY; ++y) {
            for (int z = 0; z < m_sizeZ; ++z) {
                FeatureCell const feature = m_features(x, y, z);
                // The feature turns with the grid, 3 wrapping to 0. Neighbours not yet visited are
                // built with their old rotation here and again, correctly, when their turn comes.
                SetCellFeature(x, y, z, feature.feature, (feature.rotation + 1) % 4);
                UpdateCell(x, y, z);
            }
        }
    }
}

// ---- Queries and per-frame work ----

void GridRegion::GetCellMeshesInBox(ABBox const& box, mem::vector<GraphicsMeshInstance const*>& out) const
{
    // There is no space before the first change of size, and then nothing is found. Results are
    // appended; the caller's list is not emptied.
    if (!m_cellSpace)
        return;
    mem::vector<Cell*> cells;
    m_cellSpace->QueryBox(cells, box, false);
    for (Cell const* cell : cells) {
        if (cell->meshInstance != nullptr)
            out.push_back(cell->meshInstance);
    }
}

void GridRegion::GetMeshesInFrustum(mem::vector<GraphicsMeshInstance*>& out, Frustum const* frustums, int count)
{
    // Floors above the highest visible one are left out, so with a value of 0 only the bottom
    // floor is gathered.
    for (int y = 0; y <= m_highestVisibleFloor && y < m_sizeY; ++y) {
        for (int x = 0; x < m_sizeX; ++x) {
            for (int z = 0; z < m_sizeZ; ++z) {
                GraphicsMeshInstance* instance = m_cells(x, y, z) != nullptr ? m_cells(x, y, z)->meshInstance : nullptr;
                if (instance == nullptr)
                    continue;
                for (int f = 0; f < count; ++f) {
                    // The axis-aligned box rejects most misses before the closer test with the
                    // oriented box.
                    if (IsBoxInFrustum(instance->GetRegionSpaceABBox(), frustums[f]) &&
                        IsOBBoxInFrustum(instance->GetRegionSpaceOBBox(), frustums[f])) {
                        out.push_back(instance);
                        // Stopping at the first match lists an instance once, even when several
                        // frustums see it.
                        break;
                    }
                }
            }
        }
    }
}

void GridRegion::AddToScene(GraphicsScene& scene, Frustum const& frustum, Frustum const*)
{
    if (!scene.IsRenderFlagSet(RENDER_FLAG_GRID))
        return;
    // The scratch list is shared by the per-frame methods, so none may run inside another.
    // Emptying it afterwards leaves no pointers to instances that a later rebuild deletes.
    m_scratch.clear();
    GetMeshesInFrustum(m_scratch, &frustum, 1);
    for (GraphicsMeshInstance* instance : m_scratch) {
        // An instance that has no matrices yet is posed once before it is handed to the scene.
        if (instance->GetSkinningMatrices() == nullptr)
            instance->UpdatePose(nullptr, true);
        scene.AddRenderable(instance, GetRegion());
    }
    m_scratch.clear();
}

void GridRegion::Update(Frustum const* frustums, int count, int milliseconds)
{
    m_scratch.clear();
    // Only instances in view are advanced, so the opacities of those out of sight stand still.
    GetMeshesInFrustum(m_scratch, frustums, count);
    for (GraphicsMeshInstance* instance : m_scratch)
        instance->UpdateSectionOpacities(milliseconds, m_minWallOpacity);
    m_scratch.clear();
}

void GridRegion::UpdateTransparency(Frustum const& frustum)
{
    m_scratch.clear();
    GetMeshesInFrustum(m_scratch, &frustum, 1);
    m_scratch.clear();
}

void GridRegion::PreLoadFrustums(Frustum const*, int)
{
    // The frustums play no part: the piece set is preloaded as a whole.
    if (m_system != nullptr)
        m_system->PreLoad();
}

void GridRegion::GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface surface, float maxDistance)
{
    // An infinite distance means no hit; the other fields of the result are then left as the
    // caller passed them.
    hit.distance = std::numeric_limits<float>::infinity();
    bool found = false;
    for (int y = 0; y < m_sizeY; ++y) {
        for (int x = 0; x < m_sizeX; ++x) {
            for (int z = 0; z < m_sizeZ; ++z) {
                Cell const* cell = m_cells(x, y, z);
                if (cell == nullptr || cell->meshInstance == nullptr)
                    continue;
                GraphicsMesh const* mesh = cell->meshInstance->GetMesh();
                if (mesh == nullptr)
                    continue;
                mesh->EnsureAvailable();
                PhysicsMeshBase const* collision = mesh->GetPhysicsMesh();
                if (collision == nullptr)
                    continue;
                // The ray is moved into the mesh's space instead of the mesh into the region's.
                // The frame only turns and shifts, so distances stay comparable between cells.
                Coords const toLocal = cell->meshInstance->GetObjectToRegionCoords().GetInverse();
                Ray const local(toLocal.TransformPoint(ray.origin), toLocal.TransformVector(ray.direction));
                Intersection candidate;
                collision->GetIntersection(local, candidate, surface, Vec3(1.0f, 1.0f, 1.0f), maxDistance);
                // The nearest hit wins, and at equal distances the cell visited first keeps it.
                if (candidate.distance < hit.distance) {
                    hit = candidate;
                    found = true;
                }
            }
        }
    }
    // The point found lies in the mesh's space, so it is worked out again along the region's ray.
    if (found)
        hit.point = ray.origin + ray.direction * hit.distance;
}

} // namespace GAME
