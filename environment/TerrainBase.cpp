/*
 * Keeps a terrain's grid of blocks, its spatial index and its static physics body, and answers
 * ray, grass and geometry queries over the sample heights. ConstructBlocks cuts the sample grid
 * into blocks and inserts them into m_space, which holds pointers into m_blocks; frustum, box and
 * ray queries go through m_space and find nothing while it is absent. Blocks therefore have to
 * leave m_space and m_loadedObjects before their array is freed. Heights, normals and opacities
 * come from virtual getters in terrain-local coordinates, one unit per cell; the region offset
 * enters only for the physics body, and the caller's offset only for exported faces.
 */
#include "environment/TerrainBase.h"

#include "core/Frustum.h"
#include "core/Intersection.h"
#include "core/IntVec3.h"
#include "core/OBBox.h"
#include "core/OverlapTests.h"
#include "core/Ray.h"
#include "core/RegionSpace.h"
#include "engine/EngineAccess.h"
#include "environment/TerrainObject.h"
#include "physics/PhysicsEngine2.h"
#include "physics/PhysicsSystem2.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME {
namespace {

// Doubles as "no hit" in the ray code, so that a plain minimum and a less-than test pick the
// nearest hit without a separate flag.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// Geometry handed to the bus floats just above the ground, so that decals
// laid on it do not fight with it for depth.
constexpr float kGeometryBusLift = 0.01f;
// Vertical centre and half height of the ground's box before any block
// gave it a height.
constexpr float kDefaultHalfHeight = 12.0f;

// Doubles from 1 until the value is reached: 0 and 1 give 1, 3 gives 4, and 4 stays 4.
unsigned SmallestPowerOfTwoNotBelow(unsigned value)
{
    unsigned power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

} // namespace

TerrainBase::TerrainBase(TerrainBaseType kind, Region* region) : m_kind(kind), m_region(region) {}

TerrainBase::~TerrainBase()
{
    // An owner gone while queued or in the simulation would be called back.
    DestroyPhysics();
    // The forms unload in their own destructors; what remains is ours.
    TerrainBase::Unload();
}

// Blends the four cells around (x, z), first along x on two rows, then along z between the rows.
// Opacities 100 and 200 with fx 0.25 give 125 on a row. Cell values are taken at whole
// coordinates, not at cell centres.
unsigned char TerrainBase::InterpolateLayerOpacity(unsigned layer, float x, float z) const
{
    unsigned const cellsX = m_samplesX > 0 ? m_samplesX - 1 : 0;
    unsigned const cellsZ = m_samplesZ > 0 ? m_samplesZ - 1 : 0;
    // Clamped before the casts below, because converting a float of -1 or less to unsigned is
    // undefined.
    x = std::max(x, 0.0f);
    z = std::max(z, 0.0f);
    unsigned const i = static_cast<unsigned>(x);
    unsigned const k = static_cast<unsigned>(z);
    // In the last cell the neighbour is the cell itself, so the opacity stays flat there instead
    // of fading towards a cell beyond the grid: with 64 cells, i = 63 gives i1 = 63.
    unsigned const i1 = i + 1 < cellsX ? i + 1 : i;
    unsigned const k1 = k + 1 < cellsZ ? k + 1 : k;
    float const fx = x - static_cast<float>(i);
    float const fz = z - static_cast<float>(k);
    auto at = [&](unsigned cx, unsigned cz) { return static_cast<float>(GetLayerOpacity(layer, cx, cz)); };
    float const a = at(i, k) + (at(i1, k) - at(i, k)) * fx;
    float const b = at(i, k1) + (at(i1, k1) - at(i, k1)) * fx;
    return static_cast<unsigned char>(a + (b - a) * fz);
}

// ---- Physics ----

void TerrainBase::CreatePhysics()
{
    PhysicsEngine2* physics = CurrentPhysicsEngine();
    // A terrain has at most one physics object, so a repeated call while it has one changes
    // nothing. DestroyPhysics clears the pointer and makes a new call possible.
    if (physics == nullptr || m_physicsObject != nullptr)
        return;
    m_physicsObject = physics->AddToSimulation(this, false);
}

void TerrainBase::DestroyPhysics()
{
    if (m_physicsObject == nullptr)
        return;
    // The terrain may be freed right after, even in the middle of a step:
    // its height field is a static body, which carries no object, so the
    // physics thread's pair filter never calls this owner.
    if (PhysicsEngine2* physics = CurrentPhysicsEngine())
        physics->RemoveFromSimulation(m_physicsObject);
    // Cleared even when the engine is already gone, so that a second call, such as the one from
    // the destructor, does nothing.
    m_physicsObject = nullptr;
}

// Copies the current heights into a static height field body. Later height edits do not reach this
// copy. The result is false both when there is nothing to build and after success, so it does not
// tell a caller whether a body was made.
bool TerrainBase::PhysicsSetup(PhysicsSystem2* system)
{
    if (system == nullptr || m_samplesX == 0 || m_samplesZ == 0)
        return false;
    // Widened before multiplying, so that a large grid does not overflow 32 bits.
    size_t const count = static_cast<size_t>(m_samplesX) * m_samplesZ;
    std::shared_ptr<float[]> heights(new float[count]);
    // Starting from opposite infinities lets the first sample set both bounds; the early return
    // above guarantees at least one sample.
    float lowest = kInfinity;
    float highest = -kInfinity;
    for (unsigned z = 0; z < m_samplesZ; ++z) {
        for (unsigned x = 0; x < m_samplesX; ++x) {
            float const h = GetHeight(x, z);
            // Row by row, x running fastest.
            heights[x + static_cast<size_t>(z) * m_samplesX] = h;
            lowest = std::min(lowest, h);
            highest = std::max(highest, h);
        }
    }
    MeshBodyDescription description;
    description.motionType = PHYSICS_MOTION_STATIC;
    description.mass = 0.0f;
    description.shapeKind = PHYSICS_KIND_HEIGHT_FIELD;
    description.size = Vec3(static_cast<float>(m_samplesX), 0.0f, static_cast<float>(m_samplesZ));
    description.SetHeights(std::move(heights), count);
    // For this shape the two damping fields carry the lowest and highest height, not damping
    // values.
    description.linearDamping = lowest;
    description.angularDamping = highest;
    description.group = kPhysicsGroup;
    description.mask = kPhysicsMask;
    IntVec3 const offset = GetRegionOffset(m_region);
    // The body sits at the middle of the grid, in whole cells, and halfway between the lowest and
    // highest height, then moves by the region offset. 65 samples along x with heights from 2 to
    // 10 give x = 32 and y = 6 before the offset.
    description.coords = Coords(Vec3(static_cast<float>(static_cast<int>(m_samplesX / 2) + offset.x),
                                     (lowest + highest) * 0.5f + static_cast<float>(offset.y),
                                     static_cast<float>(static_cast<int>(m_samplesZ / 2) + offset.z)));
    system->CreateRigidBody(Name(), description);
    // The ground is static: it wants none of the per-frame callbacks.
    return false;
}

// ---- Blocks ----

void TerrainBase::ConstructBlocks()
{
    // Building over existing blocks would leave the old ones in a Space
    // nobody releases: start from none.
    if (m_blocks || m_space) {
        // The old array goes before the block counts are recomputed, because DestroyBlockArray
        // walks it with the old counts, and before the Space it has to be removed from.
        m_loadedObjects.clear();
        DestroyBlockArray();
        m_space.reset();
    }
    // Rounds the cell count, samples minus one, up to whole blocks of 9 cells: 19 samples give 2
    // blocks, 20 give 3. A single sample has no cell and gives 0 blocks.
    m_blocksX = (m_samplesX + 7) / 9;
    m_blocksZ = (m_samplesZ + 7) / 9;
    // With no blocks there is no Space either; the queries below test for that. Both counts are
    // zeroed so that a strip one sample wide does not keep a count on its other axis.
    if (m_blocksX == 0 || m_blocksZ == 0) {
        m_blocksX = 0;
        m_blocksZ = 0;
        return;
    }
    m_blocks = std::make_unique<TerrainBlock[]>(static_cast<size_t>(m_blocksX) * m_blocksZ);
    int const span = TerrainBlock::kCellsPerBlock;
    for (unsigned i = 0; i < m_blocksZ; ++i) {
        for (unsigned j = 0; j < m_blocksX; ++j) {
            // A full block has 10 samples for its 9 cells, sharing its border samples with its
            // neighbours; the last one may be shorter. With 20 samples and a span of 9, block 2
            // would end at sample 27, so it gets 19 - 27 + 10 = 2 samples.
            int const samplesX = std::min(static_cast<int>(m_samplesX) - 1, span * static_cast<int>(j + 1)) -
                                 span * static_cast<int>(j + 1) + 10;
            int const samplesZ = std::min(static_cast<int>(m_samplesZ) - 1, span * static_cast<int>(i + 1)) -
                                 span * static_cast<int>(i + 1) + 10;
            TerrainBlock& block = m_blocks[j + static_cast<size_t>(i) * m_blocksX];
            block.Initialize(this, static_cast<int>(j), static_cast<int>(i), samplesX, samplesZ);
            block.OnLayersChanged();
        }
    }
    // The Space is a square starting at the terrain's origin, its side a power of two in blocks. 3
    // by 2 blocks give a size of 4, so a span of 9 makes half 18 and covers 0 to 36 on both axes.
    unsigned const size = SmallestPowerOfTwoNotBelow(std::max(m_blocksX, m_blocksZ));
    float const half = static_cast<float>(span * size) * 0.5f;
    m_space = std::make_unique<Space<TerrainObject>>(Vec2(half, half), Vec2(half, half));
    // Inserted only after Initialize has run on the blocks. The Space receives pointers into the
    // array, which must stay in place until DestroyBlockArray removes them.
    for (size_t n = 0; n < static_cast<size_t>(m_blocksX) * m_blocksZ; ++n)
        m_space->Insert(&m_blocks[n]);
}

void TerrainBase::InitializeBlocks(bool createMapGeometry)
{
    if (createMapGeometry)
        CreateMapGeometry();
    ConstructBlocks();
}

// Removes the blocks and the map geometry but keeps the Space and the other objects in it. The
// loaded set is filtered first, while the blocks are still alive to be asked for their class.
void TerrainBase::DestroyTerrainBlocks()
{
    // Every block leaves the Space, not only the loaded ones: a block left
    // linked there would be a dangling element once the array goes.
    for (auto it = m_loadedObjects.begin(); it != m_loadedObjects.end();) {
        if ((*it)->GetRTTIClassInfo().IsA(&TerrainBlock::GetStaticClassInfo()))
            it = m_loadedObjects.erase(it);
        else
            ++it;
    }
    DestroyBlockArray();
    DestroyMapGeometry();
}

void TerrainBase::DestroyBlockArray()
{
    if (m_blocks && m_space) {
        for (size_t n = 0; n < static_cast<size_t>(m_blocksX) * m_blocksZ; ++n)
            m_space->Remove(&m_blocks[n]);
    }
    m_blocks.reset();
}

// Null for a position outside the grid and also after DestroyTerrainBlocks, which frees the array
// but leaves the block counts as they were.
TerrainBlock* TerrainBase::GetBlock(unsigned blockX, unsigned blockZ) const
{
    if (!m_blocks || blockX >= m_blocksX || blockZ >= m_blocksZ)
        return nullptr;
    return &m_blocks[blockX + static_cast<size_t>(blockZ) * m_blocksX];
}

// The order matters: the blocks are unlinked using the Space and the block counts, so both are
// given up only afterwards. With no samples left, a later ConstructBlocks builds nothing.
void TerrainBase::Unload()
{
    m_loadedObjects.clear();
    DestroyBlockArray();
    m_space.reset();
    m_blocksX = 0;
    m_blocksZ = 0;
    m_samplesX = 0;
    m_samplesZ = 0;
}

void TerrainBase::PreDeviceReset()
{
    mem::vector<TerrainObject*> all;
    GetAllObjects(all);
    for (TerrainObject* object : all)
        object->PreDeviceReset();
}

void TerrainBase::PostDeviceReset()
{
    mem::vector<TerrainObject*> all;
    GetAllObjects(all);
    for (TerrainObject* object : all)
        object->PostDeviceReset();
}

// Across the ground the box follows the sample grid, not the Space, whose square may reach
// further: 65 samples give centre 32 and half extent 32, so 0 to 64. Only the vertical part comes
// from the Space's root.
ABBox TerrainBase::GetBoundingBox() const
{
    float centreY = kDefaultHalfHeight;
    float halfY = kDefaultHalfHeight;
    if (m_space) {
        centreY = m_space->GetRoot()->GetCentre().y;
        halfY = m_space->GetRoot()->GetHalfExtents().y;
    }
    float const halfX = m_samplesX > 0 ? static_cast<float>(m_samplesX - 1) * 0.5f : 0.0f;
    float const halfZ = m_samplesZ > 0 ? static_cast<float>(m_samplesZ - 1) * 0.5f : 0.0f;
    return ABBox(Vec3(halfX, centreY, halfZ), Vec3(halfX, halfY, halfZ));
}

// ---- Objects ----

void TerrainBase::AddLoadedObject(TerrainObject* object)
{
    if (object != nullptr)
        m_loadedObjects.insert(object);
}

void TerrainBase::UnloadOldObjects()
{
    uint32_t const frame = CurrentFrameCount();
    for (auto it = m_loadedObjects.begin(); it != m_loadedObjects.end();) {
        // An object survives 10 frames without being drawn: last drawn in frame 100, it is still
        // kept in frame 110 and unloaded in 111.
        if (frame > (*it)->GetLastDrawnFrame() + 10) {
            (*it)->Unload();
            // Erasing yields the next element, so the loop must not advance again here.
            it = m_loadedObjects.erase(it);
        } else {
            ++it;
        }
    }
}

// Collects into the shared m_scratch and empties it afterwards, so the next call starts from an
// empty list. An object's Update must not call back into this method, since that would change the
// list being walked.
void TerrainBase::UpdateObjects(Frustum const* frustums, unsigned count, int elapsedMs)
{
    GetObjectsInFrustum(m_scratch, frustums, count, nullptr);
    for (TerrainObject* object : m_scratch)
        object->Update(this, elapsedMs);
    m_scratch.clear();
}

// Leaves the output as it was when there is no Space or no frustum.
void TerrainBase::GetObjectsInFrustum(mem::vector<TerrainObject*>& out, Frustum const* frustums, unsigned count,
                                      mem::vector<bool>* inFirst)
{
    if (m_space && frustums != nullptr)
        m_space->GetEntitiesInFrustums(out, frustums, count, false, false, inFirst);
}

void TerrainBase::GetObjectsInBox(mem::vector<TerrainObject*>& out, ABBox const& box) const
{
    if (m_space)
        m_space->QueryBox(out, box, false);
}

void TerrainBase::GetAllObjects(mem::vector<TerrainObject*>& out) const
{
    if (m_space)
        m_space->GetAll(out);
}

void TerrainBase::AddObjectToSpace(TerrainObject* object)
{
    if (m_space && object != nullptr)
        m_space->Insert(object);
}

void TerrainBase::RemoveObjectFromSpace(TerrainObject* object)
{
    if (m_space && object != nullptr)
        m_space->Remove(object);
}

void TerrainBase::UpdateObjectInSpace(TerrainObject* object)
{
    if (m_space && object != nullptr)
        m_space->Move(object);
}

// ---- Rays ----

TerrainBase::IntersectionFace TerrainBase::MakeFace(Vec3 const& a, Vec3 const& b, Vec3 const& c)
{
    IntersectionFace face;
    face.corners[0] = a;
    face.corners[1] = b;
    face.corners[2] = c;
    Vec3 normal = Normalize(Cross(b - a, c - a));
    if (normal.y < 0.0f)
        normal = -normal;
    face.normal = normal;
    face.d = -Dot(normal, a);
    return face;
}

// Expects a point already on the face's plane. It projects the triangle onto two axes and solves
// point - a = s * e1 + t * e2. Points on an edge count as inside, so a ray meeting the seam
// between two triangles is not excluded by either.
bool TerrainBase::IsPointInFace(IntersectionFace const& face, Vec3 const& point) const
{
    Vec3 const n(std::fabs(face.normal.x), std::fabs(face.normal.y), std::fabs(face.normal.z));
    // The two coordinates kept after dropping the normal's largest axis.
    int u;
    int v;
    // Dropping the axis along which the normal is longest keeps the projected triangle as large as
    // possible; a vertical face seen from above would collapse to a line.
    if (n.x >= n.y && n.x >= n.z) {
        u = 2;
        v = 1;
    } else if (n.y >= n.z) {
        u = 2;
        v = 0;
    } else {
        u = 0;
        v = 1;
    }
    Vec3 const& a = face.corners[0];
    float const e1u = face.corners[1][u] - a[u];
    float const e1v = face.corners[1][v] - a[v];
    float const e2u = face.corners[2][u] - a[u];
    float const e2v = face.corners[2][v] - a[v];
    float const pu = point[u] - a[u];
    float const pv = point[v] - a[v];
    float const det = e1u * e2v - e2u * e1v;
    // The projection has no area, so s and t have no solution.
    if (det == 0.0f)
        return false;
    // For a flat cell's corners (0,0), (0,1), (1,1) in x and z, the point x = 0.25, z = 0.75 gives
    // s = 0.5 and t = 0.25; their sum 0.75 is within 1, so it is inside.
    float const s = (pu * e2v - e2u * pv) / det;
    float const t = (e1u * pv - pu * e1v) / det;
    return s >= 0.0f && t >= 0.0f && s + t <= 1.0f;
}

// Returns the ray parameter t, which is a distance only when the direction has unit length.
// Parallel rays, planes behind the origin and points outside the triangle give infinity.
float TerrainBase::GetFaceIntersection(IntersectionFace const& face, Ray const& ray) const
{
    float const b = Dot(face.normal, ray.direction);
    if (b == 0.0f)
        return kInfinity;
    float const t = -(Dot(face.normal, ray.origin) + face.d) / b;
    if (t < 0.0f)
        return kInfinity;
    Vec3 const& A = face.corners[0];
    Vec3 const& B = face.corners[1];
    Vec3 const& C = face.corners[2];
    // The cross product uses the corner order, not the stored normal, which was turned upwards.
    // For the faces CellRangeIntersection builds it points down, so a ray straight down passes the
    // test and one straight up is rejected.
    if (!IsPointInFace(face, ray.GetPoint(t)) || Dot(ray.direction, Cross(B - A, B - C)) < 0.0f)
        return kInfinity;
    return t;
}

// Tests both triangles of the cells x0 to x1 and z0 to z1, bounds included, so samples up to x1 +
// 1 and z1 + 1 are read. The caller sets hit.distance beforehand: only a nearer hit replaces it,
// and hitX and hitZ stay untouched otherwise.
void TerrainBase::CellRangeIntersection(Ray const& ray, int x0, int z0, int x1, int z1, Intersection& hit, int& hitX,
                                        int& hitZ) const
{
    for (int z = z0; z <= z1; ++z) {
        for (int x = x0; x <= x1; ++x) {
            auto const ux = static_cast<unsigned>(x);
            auto const uz = static_cast<unsigned>(z);
            Vec3 const c00(static_cast<float>(x), GetHeight(ux, uz), static_cast<float>(z));
            Vec3 const c10(static_cast<float>(x + 1), GetHeight(ux + 1, uz), static_cast<float>(z));
            Vec3 const c01(static_cast<float>(x), GetHeight(ux, uz + 1), static_cast<float>(z + 1));
            Vec3 const c11(static_cast<float>(x + 1), GetHeight(ux + 1, uz + 1), static_cast<float>(z + 1));
            // Both triangles share the diagonal from c00 to c11 and wind the same way, so the side
            // test treats them alike.
            float const first = GetFaceIntersection(MakeFace(c00, c01, c11), ray);
            float const second = GetFaceIntersection(MakeFace(c11, c10, c00), ray);
            float const t = std::min(first, second);
            if (t < hit.distance) {
                hit.distance = t;
                hitX = x;
                hitZ = z;
            }
        }
    }
}

void TerrainBase::GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface filter, float maxDistance) const
{
    // Reset first, so that a miss, or a terrain without a Space, leaves an infinite distance and
    // no surface.
    hit.distance = kInfinity;
    hit.surface = PHYSICS_SURFACE_NONE;
    if (m_space)
        m_space->GetRoot()->GetIntersection(ray, hit, filter, maxDistance, nullptr, false);
}

// ---- Grass pushes ----

void TerrainBase::GrassDisturbance(Vec3 const& position, Vec3 const& direction, float radius, float strength,
                                   bool fallOff)
{
    mem::vector<TerrainObject*> objects;
    GetObjectsInBox(objects, ABBox(position, Vec3(radius, radius, radius)));
    for (TerrainObject* object : objects)
        object->CreateGrassDisturbance(position, direction, radius, strength, fallOff);
}

void TerrainBase::GrassDisturbance(float x, float y, float z, float radius, float strength, bool fallOff)
{
    mem::vector<TerrainObject*> objects;
    GetObjectsInBox(objects, ABBox(Vec3(x, y, z), Vec3(radius, radius, radius)));
    for (TerrainObject* object : objects)
        object->CreateGrassDisturbance(x, y, z, radius, strength, fallOff);
}

void TerrainBase::GrassWind(Vec3 const& position, Vec3 const& direction, float radius, float strength, bool fallOff)
{
    mem::vector<TerrainObject*> objects;
    GetObjectsInBox(objects, ABBox(position, Vec3(radius, radius, radius)));
    for (TerrainObject* object : objects)
        object->CreateGrassWind(position, direction, radius, strength, fallOff);
}

// ---- Geometry bus ----

void TerrainBase::GeometryBusStop(ABBox const&, mem::vector<GeometryBusAdvanced::Vertex>&,
                                  mem::vector<GeometryBusAdvanced::Face>&, IntVec3 const&, float)
{}

void TerrainBase::GeometryBusStop(ABBox const&, mem::vector<GeometryBus::SimpleFace>&, IntVec3 const&) {}

namespace {

// The cells under a box, upper bounds exclusive.
struct CellRange
{
    int x0, x1, z0, z1;
};

// Rounds the box outwards to whole cells and clamps to the last sample. A centre of 5.5 with half
// extent 1 gives 4 to 7, so cells 4, 5 and 6. A box wholly beside the grid clamps to equal bounds,
// an empty range.
CellRange CellsUnder(ABBox const& box, unsigned samplesX, unsigned samplesZ)
{
    auto clampTo = [](float value, unsigned samples) {
        return static_cast<int>(std::clamp(value, 0.0f, static_cast<float>(samples > 0 ? samples - 1 : 0)));
    };
    return CellRange{clampTo(std::floor(box.center.x - box.half.x), samplesX),
                     clampTo(std::ceil(box.center.x + box.half.x), samplesX),
                     clampTo(std::floor(box.center.z - box.half.z), samplesZ),
                     clampTo(std::ceil(box.center.z + box.half.z), samplesZ)};
}

// Compares only axis-aligned bounds, so it can accept a sloped triangle that misses the box.
// Touching bounds count as overlap.
bool BoundsOverlap(Vec3 const* corners, ABBox const& box)
{
    for (int axis = 0; axis < 3; ++axis) {
        float const lo = std::min({corners[0][axis], corners[1][axis], corners[2][axis]});
        float const hi = std::max({corners[0][axis], corners[1][axis], corners[2][axis]});
        if (hi < box.center[axis] - box.half[axis] || lo > box.center[axis] + box.half[axis])
            return false;
    }
    return true;
}

} // namespace

// Needs a cell inside the grid, as CellsUnder provides: its exclusive upper bound keeps x + 1 and
// z + 1 on existing samples.
TerrainBase::LiftedCell TerrainBase::LiftedCorners(int x, int z) const
{
    auto corner = [&](int cx, int cz) {
        return Vec3(static_cast<float>(cx),
                    GetHeight(static_cast<unsigned>(cx), static_cast<unsigned>(cz)) + kGeometryBusLift,
                    static_cast<float>(cz));
    };
    return LiftedCell{corner(x, z), corner(x + 1, z), corner(x, z + 1), corner(x + 1, z + 1)};
}

void TerrainBase::GeometryBusFaces(ABBox const& box, mem::vector<GeometryBus::SimpleFace>& faces,
                                   IntVec3 const& offset) const
{
    CellRange const range = CellsUnder(box, m_samplesX, m_samplesZ);
    OBBox const obb(box, Coords::Identity());
    Vec3 const shift = ToVec3(offset);
    for (int z = range.z0; z < range.z1; ++z) {
        for (int x = range.x0; x < range.x1; ++x) {
            LiftedCell const c = LiftedCorners(x, z);
            Vec3 const triangles[2][3] = {{c.c00, c.c01, c.c11}, {c.c00, c.c11, c.c10}};
            for (auto const& t : triangles) {
                // Tested before the shift, because the box is in terrain coordinates; the offset
                // is applied only to the corners handed out.
                if (!DoesTriangleIntersectOBBox(obb, t[0], t[1], t[2]))
                    continue;
                GeometryBus::SimpleFace face;
                for (int i = 0; i < 3; ++i)
                    face.corners[i] = t[i] + shift;
                faces.push_back(face);
            }
        }
    }
}

void TerrainBase::GeometryBusFaces(ABBox const& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                                   mem::vector<GeometryBusAdvanced::Face>& faces, IntVec3 const& offset) const
{
    CellRange const range = CellsUnder(box, m_samplesX, m_samplesZ);
    Vec3 const shift = ToVec3(offset);
    for (int z = range.z0; z < range.z1; ++z) {
        for (int x = range.x0; x < range.x1; ++x) {
            LiftedCell const c = LiftedCorners(x, z);
            // Cut along the same diagonal as the simple faces, but wound the opposite way.
            Vec3 const triangles[2][3] = {{c.c00, c.c10, c.c11}, {c.c00, c.c11, c.c01}};
            for (auto const& t : triangles) {
                if (!BoundsOverlap(t, box))
                    continue;
                GeometryBusAdvanced::Face face;
                for (int i = 0; i < 3; ++i) {
                    GeometryBusAdvanced::Vertex vertex;
                    vertex.position = t[i] + shift;
                    // Sampled at the unshifted position, since the lookup works in terrain
                    // coordinates.
                    vertex.normal = GetNormalInterpolated(t[i].x, t[i].z);
                    vertex.flag = 0;
                    // Counts from the start of the whole list, so faces can be appended to a list
                    // that already holds vertices. Corners are not shared: a kept triangle adds
                    // three vertices of its own.
                    face.index[i] = static_cast<uint16_t>(vertices.size());
                    vertices.push_back(vertex);
                }
                faces.push_back(face);
            }
        }
    }
}

} // namespace GAME
