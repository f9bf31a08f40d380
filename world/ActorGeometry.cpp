// The geometric and physical side of Actor: boxes, hit boxes, bone and attach
// point frames, ray tests, rigid bodies, collisions and path obstacles. The
// mesh of the instance answers, posed by the instance's pose and scaled by
// the actor's current scale.

#include "world/Actor.h"

#include "core/Clock.h"
#include "core/IntVec3.h"
#include "core/Intersection.h"
#include "core/ObjectManager.h"
#include "core/Rand.h"
#include "core/Ray.h"
#include "core/Singleton.h"
#include "engine/EngineAccess.h"
#include "environment/Water.h"
#include "navigation/NavManager.h"
#include "physics/PhysicsSystem2.h"
#include "scene/GraphicsMesh.h"
#include "scene/GraphicsMeshInstance.h"
#include "world/CollisionData.h"
#include "world/Region.h"
#include "world/World.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace GAME {

namespace {

// A collision box is never thinner than this on any axis.
constexpr float kMinCollisionHalfExtent = 0.1f;
// The filter words of an actor's static bodies.
constexpr uint16_t kStaticBodyGroup = 1;
constexpr uint16_t kStaticBodyMask = 0x7C;
// CollisionCallback copies two 32-bit times, 8 bytes, in and out of such a record, so the size
// must not drop below that.
constexpr size_t kBodyRecordSize = 16;
// A body falling faster than this is put to sleep.
constexpr float kFallSleepSpeed = -25.0f;
// Contacts closer than these (game, then machine milliseconds) make nothing.
constexpr uint32_t kDisturbanceIntervalMs = 250;
constexpr uint32_t kDecalIntervalMs = 1000;
constexpr float kContactDisturbanceRadius = 1.0f;
// Water: a contact splashes and leaves no decal.
constexpr uint32_t kWaterSurface = 7;
constexpr int32_t kWaterSplash = 2;
constexpr uint32_t kRagdollDecalFlags = 0x40000;

// Multiplies component by component. Scale is kept apart from the actor's frame, so mesh-space
// points and half extents pass through here before the frame turns and moves them.
Vec3 PerAxis(Vec3 const& v, Vec3 const& scale)
{
    return Vec3(v.x * scale.x, v.y * scale.y, v.z * scale.z);
}

// Hit boxes with these two names add no shape to the compound static body. The names are created
// once, on the first call, and compared as Name values afterwards.
bool IsSkippedBodyBox(Name const& name)
{
    static Name const visibility = Name::Create("Visibility");
    static Name const transparency = Name::Create("Transparency");
    return name == visibility || name == transparency;
}

} // namespace

// ---- Boxes and sizes ----

bool Actor::GetCollisionBox(OBBox& box) const
{
    // Without a mesh the answer is false and the caller's box is left untouched.
    GraphicsMesh const* const mesh = GetAvailableMesh();
    if (mesh == nullptr)
        return false;
    ABBox const& meshBox = mesh->GetBoundingBox();
    Coords const frame = const_cast<Actor*>(this)->GetCoords().GetRegionCoords();
    Vec3 const half = PerAxis(meshBox.half, m_currentScale);
    // The minimum applies after scaling, so it is a size in the region and not in the mesh: a half
    // extent of 0.5 at scale 0.1 becomes 0.05 and is raised to 0.1. A flat mesh thus still gets a
    // box with some thickness.
    box.half = Vec3(std::max(half.x, kMinCollisionHalfExtent), std::max(half.y, kMinCollisionHalfExtent),
                    std::max(half.z, kMinCollisionHalfExtent));
    box.X = frame.X;
    box.Y = frame.Y;
    box.Z = frame.Z;
    // The centre is scaled along the mesh's own axes first and only then turned and moved by the
    // frame. In the other order a non-uniform scale would act along the region's axes.
    box.center = frame.TransformPoint(PerAxis(meshBox.center, m_currentScale));
    return true;
}

unsigned Actor::GetNumHitBoxes() const
{
    GraphicsMesh const* const mesh = GetAvailableMesh();
    return mesh != nullptr ? mesh->GetNumHitBoxes() : 0;
}

OBBox Actor::GetHitBox(int index)
{
    GraphicsMesh const* const mesh = GetAvailableMesh();
    // The sign is tested before the cast, because a negative index turned unsigned would be a huge
    // number. A bad index or an absent mesh gives a default box.
    if (mesh == nullptr || index < 0 || static_cast<uint32_t>(index) >= mesh->GetNumHitBoxes())
        return OBBox();
    // The box is taken in the instance's current pose, so it follows the animation and the same
    // index can give another box on a later frame.
    GraphicsMesh::HitBox const posed = mesh->GetHitBox(static_cast<uint32_t>(index), m_meshInstance->GetSkeletalPose());
    Coords const frame = GetCoords().GetRegionCoords();
    OBBox box;
    box.half = PerAxis(posed.half, m_currentScale);
    box.X = frame.TransformVector(posed.frame.X);
    box.Y = frame.TransformVector(posed.frame.Y);
    box.Z = frame.TransformVector(posed.frame.Z);
    box.center = frame.TransformPoint(PerAxis(posed.frame.origin, m_currentScale));
    return box;
}

Name Actor::GetHitBoxName(int index) const
{
    GraphicsMesh const* const mesh = GetAvailableMesh();
    if (mesh == nullptr || index < 0 || static_cast<uint32_t>(index) >= mesh->GetNumHitBoxes())
        return Name();
    // The name does not depend on the pose, so the form without a pose is enough here.
    return mesh->GetHitBox(static_cast<uint32_t>(index)).name;
}

Vec3 Actor::GetCenterOfMass()
{
    GraphicsMesh const* const mesh = GetAvailableMesh();
    // This is the centre of the mesh's box in object space; neither the actor's frame nor its
    // scale is applied.
    return mesh != nullptr ? mesh->GetBoundingBox().center : Vec3();
}

float Actor::GetRadius() const
{
    // The factor is the length of the scale vector, not its largest component: at scale (1, 1, 1)
    // a record radius of 1 gives about 1.73.
    return m_actorRadius * Length(m_currentScale);
}

// Null means either no mesh or a mesh without collision data. Callers can't tell the two apart
// from the result.
PhysicsMeshBase const* Actor::GetPhysicsMesh() const
{
    GraphicsMesh const* const mesh = GetAvailableMesh();
    return mesh != nullptr ? mesh->GetPhysicsMesh() : nullptr;
}

// Stores two boxes: the actor's own under the flag true, then that box merged with those of its
// attached entities under false. Does nothing outside the world.
void Actor::UpdateBoundingBox()
{
    if (!IsInWorld())
        return;
    Coords const frame = GetCoords().GetRegionCoords();
    ABBox const& local = m_meshInstance->GetObjectSpaceBoundingBox();
    Vec3 const& h = local.half;
    // The axis-aligned box around a turned box: each region axis sums the absolute share of the
    // three half extents. With half (2, 1, 1) turned 45 degrees about y, x and z both become 0.707
    // * 2 + 0.707 * 1, about 2.12, and y stays 1.
    ABBox const own(frame.TransformPoint(local.center),
                    Vec3(std::fabs(frame.X.x) * h.x + std::fabs(frame.Y.x) * h.y + std::fabs(frame.Z.x) * h.z,
                         std::fabs(frame.X.y) * h.x + std::fabs(frame.Y.y) * h.y + std::fabs(frame.Z.y) * h.z,
                         std::fabs(frame.X.z) * h.x + std::fabs(frame.Y.z) * h.y + std::fabs(frame.Z.z) * h.z));
    SetRegionBoundingBox(own, true);
    ABBox full = own;
    if (Region* const region = GetRegion()) {
        for (int i = 0; i < GetNumAttachedEntities(); ++i) {
            Entity* const attached = GetAttachedEntity(i);
            if (attached == nullptr)
                continue;
            // The child is refreshed before its box is read. An attached actor merges its own
            // attachments in the same call, so the box read below with false covers the whole
            // chain under it.
            attached->UpdateBoundingBox();
            WorldCoords const placed = attached->GetCoords();
            ABBox const box = attached->GetRegionBoundingBox(false);
            // A child with no region can't be placed relative to this one, and a box with a zero
            // half extent on any axis counts as empty. Merging either could stretch the result to
            // a meaningless point.
            if (placed.GetRegion() == nullptr || box.half.x == 0.0f || box.half.y == 0.0f || box.half.z == 0.0f)
                continue;
            ABBox moved = box;
            // The child may stand in another region, so its centre is converted to this actor's
            // region before merging. Only the centre moves; the half extents are kept.
            moved.center = region->GetRelativePosition(WorldVec3(placed.GetRegion(), box.center));
            full = full.Merge(moved);
        }
    }
    SetRegionBoundingBox(full, false);
}

// ---- Attach points and bones ----

Coords Actor::ScaleFrame(Coords const& frame) const
{
    Vec3 const& s = m_currentScale;
    return Coords(PerAxis(frame.X, s), PerAxis(frame.Y, s), PerAxis(frame.Z, s), PerAxis(frame.origin, s));
}

WorldCoords Actor::GetAttachedCoordsInRegion(Name const& attachPoint, bool scaled)
{
    // Until the mesh has loaded the frame stays the identity, and what asks for the attach point
    // gets the actor's own position instead of waiting for the load.
    Coords frame = Coords::Identity();
    if (GraphicsMesh const* mesh = GetLoadedMesh())
        mesh->GetAttachedCoords(m_meshInstance->GetSkeletalPose(), attachPoint, frame);
    if (scaled)
        frame = ScaleFrame(frame);
    return GetCoords() * frame;
}

WorldCoords Actor::GetBoneCoordsInRegion(Name const& bone, bool scaled)
{
    Coords frame = Coords::Identity();
    if (GraphicsMesh const* mesh = GetLoadedMesh())
        frame = mesh->GetAbsCoords(m_meshInstance->GetSkeletalPose(), mesh->GetBoneIndex(bone));
    if (scaled)
        frame = ScaleFrame(frame);
    // A mirrored bone would turn what is attached inside out.
    if (Dot(Cross(frame.X, frame.Y), frame.Z) < 0.0f)
        frame.Z = -frame.Z;
    return GetCoords() * frame;
}

WorldCoords Actor::GetAttachedCoords(Name const& attachPoint)
{
    WorldCoords const inRegion = GetAttachedCoordsInRegion(attachPoint, true);
    // The position keeps the scale but the axes are brought back to unit length. At scale 2 a
    // point at (0, 1, 0) lies 2 units up, yet what is placed there is not enlarged.
    return WorldCoords(inRegion.GetOrigin(), Normalize(inRegion.GetXAxis()), Normalize(inRegion.GetYAxis()),
                       Normalize(inRegion.GetZAxis()));
}

WorldCoords Actor::GetBoneCoords(Name const& bone)
{
    GraphicsMesh const* const mesh = GetAvailableMesh();
    int const index = mesh != nullptr ? mesh->GetBoneIndex(bone) : -1;
    // A missing mesh and an unknown bone both fall back to the actor's own frame. Unlike
    // GetBoneCoordsInRegion, this form applies no scale and doesn't flip a mirrored bone.
    if (index < 0)
        return GetCoords();
    return GetCoords() * mesh->GetAbsCoords(m_meshInstance->GetSkeletalPose(), index);
}

bool Actor::HasAttachPoint(Name const& name) const
{
    GraphicsMesh const* const mesh = GetAvailableMesh();
    return mesh != nullptr && mesh->GetAttachPoint(name) != nullptr;
}

// ---- Attachments ----

void Actor::Attach(Entity* child, Coords const& offset, Name const& attachPoint, bool byBone, bool unscaled)
{
    Entity::Attach(child, offset, attachPoint, byBone, unscaled);
    // An attached actor takes over this actor's pose at once, so it is already in step before the
    // next update.
    if (Actor* const actor = RegistryCast<Actor>(child); actor != nullptr && m_meshInstance)
        actor->SetPose(m_meshInstance->GetSkeletalPose());
}

void Actor::Detach(Entity* child)
{
    if (Actor* const actor = RegistryCast<Actor>(child)) {
        // Only the effects this actor has switched on are taken off. When it has none, a highlight
        // or outline the child carries is left alone.
        if (m_highlight)
            actor->SetHighlight(false);
        if (m_outlineEnabled)
            actor->EnableOutline(false);
    }
    Entity::Detach(child);
}

// ---- Ray tests ----

Ray Actor::ToObjectSpace(Ray const& ray) const
{
    Coords const frame = const_cast<Actor*>(this)->GetCoords().GetRegionCoords();
    Vec3 const o = ray.origin - frame.origin;
    Vec3 const& d = ray.direction;
    // The dot products with the frame's axes undo its rotation, which relies on those axes being
    // unit length and at right angles. Lengths are then unchanged, so a distance along the new ray
    // is valid along the old one.
    return Ray(Vec3(Dot(o, frame.X), Dot(o, frame.Y), Dot(o, frame.Z)),
               Vec3(Dot(d, frame.X), Dot(d, frame.Y), Dot(d, frame.Z)));
}

void Actor::GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface filter, bool skipTransparent) const
{
    if (skipTransparent && m_meshInstance->IsTransparent()) {
        // A see-through mesh reports a miss, written as an infinite distance and no surface, so a
        // caller comparing distances never prefers it.
        hit.distance = std::numeric_limits<float>::infinity();
        hit.surface = Intersection::kNoSurface;
        return;
    }
    m_meshInstance->GetIntersection(ToObjectSpace(ray), hit, filter);
    if (std::isfinite(hit.distance))
        hit.point = ray.GetPoint(hit.distance);
}

bool Actor::CheckLOS(Ray const& ray, float length) const
{
    return m_meshInstance->CheckLOS(ToObjectSpace(ray), length);
}

void Actor::GetNormal(Ray const& ray, Vec3& normal) const
{
    Vec3 local;
    m_meshInstance->GetNormal(ToObjectSpace(ray), local);
    // A normal is a direction, so it is turned by the frame but not moved.
    normal = const_cast<Actor*>(this)->GetCoords().TransformVector(local);
}

// ---- Path finding ----

void Actor::GeometryBusStop(ABBox const& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                            mem::vector<GeometryBusAdvanced::Face>& faces, float minNormalY)
{
    // Moving actors add nothing here and leave the output lists as they were. CreatePathObstacles
    // serves path finding by another route, through hit boxes.
    if (!m_meshInstance || !IsStatic() || !OccludesPathing())
        return;
    if (GraphicsMesh const* mesh = GetAvailableMesh())
        mesh->GeometryBusStop(GetCoords(), m_currentScale, box, vertices, faces, minNormalY);
}

void Actor::GeometryBusStop(ABBox const& box, mem::vector<GeometryBus::SimpleFace>& faces)
{
    if (!m_meshInstance || !IsStatic() || !OccludesPathing())
        return;
    if (GraphicsMesh const* mesh = GetAvailableMesh())
        mesh->GeometryBusStop(GetCoords(), m_currentScale, box, faces);
}

void Actor::CreatePathObstacles()
{
    if (IsEditorMode())
        return;
    // Dropping the old obstacles first makes repeated calls harmless: the actor never holds two
    // sets, and a call after a move replaces boxes from the old place.
    RemovePathObstacles();
    if (GetAvailableMesh() == nullptr)
        return;
    Region* const region = GetRegion();
    NavManager* const navigation = Singleton<NavManager>::Get();
    unsigned const count = GetNumHitBoxes();
    // The ids are the only handle for removing the obstacles later. Each box is added in the pose
    // and place of this moment and doesn't follow the actor afterwards.
    for (unsigned i = 0; i < count; ++i)
        m_pathObstacleIds.push_back(navigation->AddDynamicObstacle(region, GetHitBox(static_cast<int>(i))));
}

void Actor::RemovePathObstacles()
{
    // With nothing registered the navigation manager isn't even looked up. The list is cleared at
    // the end, so a second call can't remove the same id twice.
    if (m_pathObstacleIds.empty())
        return;
    NavManager* const navigation = Singleton<NavManager>::Get();
    for (uint32_t id : m_pathObstacleIds)
        navigation->RemoveDynamicObstacle(id);
    m_pathObstacleIds.clear();
}

// ---- Bodies ----

Coords Actor::GetAbsoluteFrame() const
{
    WorldCoords const placed = const_cast<Actor*>(this)->GetCoords();
    Coords frame = placed.GetRegionCoords();
    // Bodies use one space across regions. With a region offset of (100, 0, 0), an origin of (5,
    // 0, 2) becomes (105, 0, 2); an actor without a region keeps its origin as it is.
    if (Region const* region = placed.GetRegion())
        frame.origin += ToVec3(region->GetOffsetFromWorld());
    return frame;
}

// True is returned for dynamic simulation only. The static case answers false even when it has
// made a body, so the result doesn't tell whether one exists.
bool Actor::PhysicsSetup(PhysicsSystem2* system)
{
    switch (GetPhysicsSimulation()) {
    case PHYSICS_SIMULATION_DYNAMIC:
        Entity::PhysicsSetup(system);
        return true;
    case PHYSICS_SIMULATION_STATIC: {
        GraphicsMesh const* const mesh = GetAvailableMesh();
        if (system == nullptr || mesh == nullptr)
            return false;
        // The collision mesh is preferred, and hit boxes stand in only when there is none. A mesh
        // with neither gets no body.
        if (PhysicsMeshBase* collision = mesh->GetPhysicsMesh())
            SetUpStaticMeshBody(*system, collision);
        else if (mesh->GetNumHitBoxes() > 0)
            SetUpHitBoxBody(*system, *mesh);
        return false;
    }
    default:
        // The host makes the bodies of simulation 3.
        return false;
    }
}

void Actor::SetUpStaticMeshBody(PhysicsSystem2& system, PhysicsMeshBase* mesh)
{
    MeshBodyDescription description;
    description.motionType = PHYSICS_MOTION_STATIC;
    description.shapeKind = PHYSICS_KIND_MESH;
    description.size = m_currentScale;
    description.mesh = mesh;
    description.group = kStaticBodyGroup;
    description.mask = kStaticBodyMask;
    description.mass = 0.0f;
    description.friction = GetPhysicsFriction();
    description.restitution = 0.0f;
    description.coords = GetAbsoluteFrame();
    // The actor owns the record and the body receives a bare pointer, so the record must live as
    // long as the body. The array starts zeroed, which reads as times of 0.
    m_physicsUserRecord = std::make_unique<uint8_t[]>(kBodyRecordSize);
    description.userdata = m_physicsUserRecord.get();
    system.CreateRigidBody(Name::Create(""), description);
}

void Actor::SetUpHitBoxBody(PhysicsSystem2& system, GraphicsMesh const& mesh)
{
    CompoundBodyDescription description;
    uint32_t const count = mesh.GetNumHitBoxes();
    description.children.reserve(count);
    description.motionType = PHYSICS_MOTION_STATIC;
    description.group = kStaticBodyGroup;
    description.mask = kStaticBodyMask;
    description.friction = GetPhysicsFriction();
    description.restitution = 0.0f;
    description.coords = GetAbsoluteFrame();
    for (uint32_t i = 0; i < count; ++i) {
        // The boxes are captured in the pose the instance has at setup.
        GraphicsMesh::HitBox const box = mesh.GetHitBox(i, m_meshInstance->GetSkeletalPose());
        if (IsSkippedBodyBox(box.name))
            continue;
        CompoundChildDescription child;
        child.shapeKind = PHYSICS_KIND_BOX;
        // The body's frame carries no scale, so the scale goes into each child's offset and size
        // instead.
        child.coords = Coords(box.frame.X, box.frame.Y, box.frame.Z, PerAxis(box.frame.origin, m_currentScale));
        child.size = PerAxis(box.half, m_currentScale);
        description.children.push_back(child);
    }
    m_physicsUserRecord = std::make_unique<uint8_t[]>(kBodyRecordSize);
    description.userdata = m_physicsUserRecord.get();
    system.CreateCompoundRigidBody(Name::Create(""), description);
}

void Actor::PhysicsUpdate(PhysicsSystem2* system)
{
    // Only the first body is read. Its velocity becomes the actor's motion before the base class's
    // update runs.
    if (system != nullptr && system->GetNumRigidBodies() > 0) {
        if (PhysicsRigidBody2* body = system->GetRigidBody(0)) {
            Vec3 const velocity = body->GetLinearVelocity();
            SetMotion(velocity);
            // The comparison is strict: -26 puts the body to sleep, while exactly -25 does not.
            if (velocity.y < kFallSleepSpeed)
                body->Deactivate();
        }
    }
    Entity::PhysicsUpdate(system);
}

// ---- Collisions ----

void Actor::CollisionCallback(CollisionData const& data)
{
    // Contacts that name another party are ignored here, as are those without a body, a record or
    // a current world.
    if (data.other != nullptr || data.body == nullptr)
        return;
    // The body's record holds the game time of its last disturbance and the
    // machine time of its last decal.
    auto* const record = static_cast<uint8_t*>(data.body->GetUserdata());
    World* const world = CurrentWorld();
    if (record == nullptr || world == nullptr)
        return;
    uint32_t times[2];
    std::memcpy(times, record, sizeof(times));
    uint32_t const surface = data.surface;

    uint32_t const gameNow = static_cast<uint32_t>(GetGameTime());
    // Unsigned subtraction stays right when the clock wraps: a last time 100 ms before the wrap
    // and a present time of 200 after it still give 300, which passes the 250 limit.
    if (gameNow - times[0] > kDisturbanceIntervalMs) {
        Vec3 const linear = data.body->GetLinearVelocity();
        Vec3 const angular = data.body->GetAngularVelocity();
        // Linear and angular speed are combined as one length, so a spinning body stirs its
        // surroundings too: 3 and 4 give 5.
        float const strength = std::sqrt(Dot(linear, linear) + Dot(angular, angular));
        world->CreatePointDisturbance(data.point, kContactDisturbanceRadius, strength, true,
                                      static_cast<SplashType>(surface == kWaterSurface ? kWaterSplash : 0));
        times[0] = gameNow;
    }

    if (m_ragdollDecalType != nullptr && surface != kWaterSurface) {
        // Decals run on the machine clock and have their own interval, so one contact can make a
        // disturbance, a decal, both or neither.
        uint32_t const machineNow = static_cast<uint32_t>(GetMachineTime());
        if (machineNow - times[1] > kDecalIntervalMs) {
            times[1] = machineNow;
            // Scales a Rand value of 32767 to a full turn, giving each decal its own spin about
            // the normal.
            float const angle = static_cast<float>(Rand()) * (2.0f * std::numbers::pi_v<float> / 32767.0f);
            Vec3 const& n = data.normal;
            Vec3 const t = Cross(n, Vec3(std::cos(angle), 0.0f, std::sin(angle)));
            // The surface normal is the decal's Y axis. For a floor normal (0, 1, 0) and angle 0,
            // t is (0, 0, -1) and the X axis (1, 0, 0).
            world->PlaceDecal(WorldCoords(data.point, Cross(t, n), n, t), m_ragdollDecalType, kRagdollDecalFlags);
        }
    }
    // Both times are written back together, so the one that didn't fire keeps its old value.
    std::memcpy(record, times, sizeof(times));
}

} // namespace GAME
