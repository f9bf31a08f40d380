/*
 * Implements the base behaviour of placed objects: script hooks, placement, attachment, navigation
 * obstacles, physics, saving and replication. A root entity uses its own placement, while an
 * attached one works out its own from the parent on each GetCoords call. Parents hold attachments
 * by object id and look them up on use; attachments hold the parent by pointer. Update runs the
 * entity first, then its attachments, and drops ids that no longer resolve. In physics,
 * PhysicsSetup describes the body from the entity, and PhysicsUpdate carries the body's motion
 * back and decides when the simulation ends.
 */
#include "world/Entity.h"

#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Intersection.h"
#include "core/IntVec3.h"
#include "core/Log.h"
#include "core/ObjectManager.h"
#include "core/Ray.h"
#include "core/Singleton.h"
#include "core/UniqueId.h"
#include "core/UniqueIdMap.h"
#include "core/WorldCoords.h"
#include "core/WorldVec3.h"
#include "effects/EffectEntity.h"
#include "engine/EngineAccess.h"
#include "engine/LuaGlue.h"
#include "navigation/NavManager.h"
#include "network/NetPacketBuffer.h"
#include "network/SpawnActorPacket.h"
#include "physics/PhysicsEngine2.h"
#include "physics/PhysicsSystem2.h"
#include "resources/LoadTable.h"
#include "world/CollisionData.h"
#include "world/InstanceGroup.h"
#include "world/Region.h"
#include "world/World.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace GAME {

namespace {
// How long PreLoad rests after it has run.
constexpr int32_t kPreloadIntervalMs = 1000;
// Where a punctuation entity sits on its carrier.
constexpr char const* kPunctuationAttachPoint = "Head";
// Visibility byte and three flag words after the id.
constexpr size_t kStateFlagsSize = 13;

// An effect entity, or one derived from it, changes the carrier's bounds as
// it emits.
bool IsEffectEntity(Entity const& entity)
{
    // The walk climbs from the object's own class to the root, so a derived effect class matches
    // at a later step. Unnamed classes are skipped because strcmp needs a string.
    for (RTTI_ClassInfo const* info = &entity.GetRTTIClassInfo(); info != nullptr; info = info->GetParent()) {
        if (info->GetName() != nullptr && std::strcmp(info->GetName(), "EffectEntity") == 0)
            return true;
    }
    return false;
}

} // namespace

// ---- EntityHookPack ----

bool EntityHookPack::LoadHooks(unsigned objectId, LoadTable const& table)
{
    // When the base refuses the table, none of the four events is read and the failure is passed
    // on.
    if (!HookPack::LoadHooks(objectId, table))
        return false;
    LoadEventHook(table, kOnInitialUpdate, "onInitialUpdate");
    LoadEventHook(table, kOnAddToWorld, "onAddToWorld");
    LoadEventHook(table, kOnRemoveFromWorld, "onRemoveFromWorld");
    LoadEventHook(table, kOnDestroy, "onDestroy");
    return true;
}

// The script function receives the object id, not a pointer. An event without a function is passed
// over in silence, and a script error is logged but not returned, so the caller carries on either
// way.
void EntityHookPack::RunHook(unsigned index, unsigned objectId) const
{
    LUAGLUE::LuaFunction* function = GetHookFunction(index);
    if (function == nullptr || !function->IsValid())
        return;
    if (!function->CallWithInt(objectId, &LUAGLUE::LuaGlue::BuildStackTrace))
        Log(LOG_SCRIPT_ERROR, "%s", function->GetErrorText().c_str());
}

// ---- Entity ----

RTTI_DEFINE_CLASS(Entity, Object)

Entity::Entity() = default;

Entity::~Entity()
{
    // The hook runs first, while the id and the other members of Entity still stand. Derived parts
    // are already destroyed by now, so virtual calls made from here reach Entity's own versions.
    m_hooks.RunHook(EntityHookPack::kOnDestroy, GetObjectId());
    m_uniqueId.reset();
    if (m_dynamicObstacleId != 0)
        Singleton<NavManager>::Get()->RemoveDynamicObstacle(m_dynamicObstacleId);
    // The physics engine must not call back into a deleted owner.
    SetPhysicsSimulation(PHYSICS_SIMULATION_NONE);
}

void Entity::Load(LoadTable const& table)
{
    if (IsEditorMode())
        return;
    // A record that names a hook file takes its hooks from there; otherwise they are read from the
    // entity's own table.
    std::string const hookRecord = table.GetValue("entityHooks", "");
    if (!hookRecord.empty())
        m_hooks.LoadFromFile(GetObjectId(), hookRecord);
    else
        m_hooks.LoadFromTable(GetObjectId(), table);
    m_useBoundingBoxesForDynamicObstacles = table.GetBool("useBoundingBoxesForDynamicObstacles", false);
}

void Entity::LoadWithoutScripts(LoadTable const& table)
{
    // Takes the same settings as Load but leaves the hooks unset, so no script events run for this
    // entity.
    if (IsEditorMode())
        return;
    m_useBoundingBoxesForDynamicObstacles = table.GetBool("useBoundingBoxesForDynamicObstacles", false);
}

unsigned Entity::CalculateMemoryUsage() const
{
    return static_cast<unsigned>(sizeof(*this)) + CalculateAllocatedMemory();
}

unsigned Entity::CalculateAllocatedMemory() const
{
    unsigned bytes = Object::CalculateAllocatedMemory();
    // Capacity rather than size is counted, since the vector keeps the memory it has reserved.
    bytes += static_cast<unsigned>(m_attachedEntities.capacity() * sizeof(uint32_t));
    if (m_uniqueId)
        bytes += 4;
    bytes += static_cast<unsigned>(m_punctuationRecord.capacity() * 4);
    if (IsInSpace())
        bytes += 56;
    return bytes;
}

void Entity::Read(BinaryReader&) {}

void Entity::Write(BinaryWriter&) const {}

bool Entity::PreLoad(bool flag)
{
    // The countdown is set to 1000 below and lowered by Update. With updates of 16 ms, 62 of them
    // leave 8 and a call is still refused; the 63rd brings it to -8 and the next call runs. Each
    // attachment keeps a countdown of its own.
    if (m_preloadCountdown > 0)
        return false;
    for (int i = 0; i < GetNumAttachedEntities(); ++i) {
        if (Entity* attached = GetAttachedEntity(i))
            attached->PreLoad(flag);
    }
    m_preloadCountdown = kPreloadIntervalMs;
    return true;
}

void Entity::AppendDetailMapData(mem::vector<MinimapGameNugget>&) {}

bool Entity::IsInWorld() const
{
    // An attached entity is never in the world by this test, even when its root is; code that must
    // accept both also checks m_parent, as Update does.
    return m_parent == nullptr && m_placement.GetRegion() != nullptr;
}

void Entity::OnAddToWorld()
{
    m_hooks.RunHook(EntityHookPack::kOnAddToWorld, GetObjectId());
}

void Entity::OnRemoveFromWorld()
{
    // The simulation ends before the hook, so the script meets an entity that no longer has a
    // physics object.
    SetPhysicsSimulation(PHYSICS_SIMULATION_NONE);
    m_hooks.RunHook(EntityHookPack::kOnRemoveFromWorld, GetObjectId());
}

void Entity::OnUnload()
{
    // Scripts get the same event for an unload as for a removal from the world.
    m_hooks.RunHook(EntityHookPack::kOnRemoveFromWorld, GetObjectId());
}

void Entity::OnAddToLevel(Level*)
{
    // SetDynamicObstacle may have registered the obstacle already, so the id is tested to keep it
    // from being registered twice.
    if (m_useBoundingBoxesForDynamicObstacles)
        CreatePathObstacles();
    else if (m_dynamicObstacle && m_dynamicObstacleId == 0)
        m_dynamicObstacleId = Singleton<NavManager>::Get()->AddDynamicObstacle(this, 0.0f);
}

void Entity::OnRemoveFromLevel(Level*)
{
    if (m_useBoundingBoxesForDynamicObstacles) {
        RemovePathObstacles();
    } else if (m_dynamicObstacle) {
        Singleton<NavManager>::Get()->RemoveDynamicObstacle(m_dynamicObstacleId);
        // Zero stands for no obstacle: the destructor then skips its removal, and OnAddToLevel can
        // register the entity afresh.
        m_dynamicObstacleId = 0;
    }
}

// The editor's group records follow what it moves; the game never edits them.
void Entity::OnMoveInLevel(Level*)
{
    if (!IsEditorMode())
        return;
    if (InstanceGroupManager* groups = InstanceGroupManager::Existing())
        groups->UpdateEntityData(this);
}

void Entity::OnDestroy()
{
    // The map entry is removed while the id still exists, because the id is its key; the
    // destructor frees the id afterwards.
    if (m_uniqueId)
        UniqueIdMap::Get()->RemoveEntity(*m_uniqueId);
}

void Entity::ForcedUpdate(int) {}

void Entity::AddToScene(GraphicsScene& scene, Frustum const* frustum)
{
    // The base adds nothing of its own to the scene; it only passes the call on to its
    // attachments.
    for (int i = 0; i < GetNumAttachedEntities(); ++i) {
        if (Entity* attached = GetAttachedEntity(i))
            attached->AddToScene(scene, frustum);
    }
}

bool Entity::GetCollisionBox(OBBox&) const
{
    return false;
}

void Entity::SetDynamicObstacle(bool on)
{
    if (on == m_dynamicObstacle)
        return;
    // Outside the world only the flag changes, and OnAddToLevel registers the obstacle later. In
    // the world the bounding box is brought up to date before the navigation manager is told.
    if (IsInWorld()) {
        UpdateBoundingBox();
        if (on) {
            if (m_useBoundingBoxesForDynamicObstacles)
                CreatePathObstacles();
            else if (m_dynamicObstacleId == 0)
                m_dynamicObstacleId = Singleton<NavManager>::Get()->AddDynamicObstacle(this, 0.0f);
        } else {
            if (m_useBoundingBoxesForDynamicObstacles) {
                RemovePathObstacles();
            } else {
                Singleton<NavManager>::Get()->RemoveDynamicObstacle(m_dynamicObstacleId);
                m_dynamicObstacleId = 0;
            }
        }
    }
    m_dynamicObstacle = on;
}

OBBox Entity::GetHitBox(int)
{
    return OBBox();
}

void Entity::SetPhysicsSimulation(PhysicsSimulation kind)
{
    if (kind == m_physicsSimulation)
        return;
    // The kind is stored before the engine is looked up, so it is kept even when there is none.
    // PhysicsSetup reads it to choose a static or a dynamic body.
    m_physicsSimulation = kind;
    // Without an engine (or its physics) there is no simulation to join.
    PhysicsEngine2* const physics = CurrentPhysicsEngine();
    if (physics == nullptr)
        return;
    // A change from one kind to another gives up the old object first, so the entity holds at most
    // one.
    if (m_physicsObject != nullptr) {
        physics->RemoveFromSimulation(m_physicsObject);
        m_physicsObject = nullptr;
    }
    if (kind != PHYSICS_SIMULATION_NONE)
        m_physicsObject = physics->AddToSimulation(this, kind != PHYSICS_SIMULATION_STATIC);
}

void Entity::CollisionCallback(CollisionData const&) {}
void Entity::ReservedOperation2(int, int) {}
void Entity::ReservedOperation1(int) {}

void Entity::GetIntersection(Ray const&, Intersection& hit, PhysicsSurface, bool) const
{
    // The base cannot be hit: an infinite distance is farther than that of any real hit.
    hit.distance = std::numeric_limits<float>::infinity();
    hit.surface = Intersection::kNoSurface;
}

void Entity::GetIntersection(Ray const& ray, float radius, Intersection& hit, PhysicsSurface) const
{
    // A thick ray is tested as a thin one against a box grown by the radius on each side: a half
    // size of 1 and a radius of 0.5 give 1.5. Corners stay square, so near them the test reaches
    // farther than a true sphere would.
    ABBox widened = m_regionBoundingBox;
    widened.half += Vec3(radius, radius, radius);
    hit.distance = widened.IntersectRay(ray);
    hit.surface = Intersection::kNoSurface;
}

bool Entity::CheckLOS(Ray const&, float) const
{
    return true;
}

void Entity::InitialUpdate()
{
    m_needsInitialUpdate = false;
}

void Entity::SetTransparency(Frustum const&) {}

void Entity::Attach(Entity* child, Coords const& offset, Name const& attachPoint, bool byBone, bool unscaled)
{
    if (child == nullptr) {
        Log(LOG_ERROR, "NULL entity attachment detected.");
        return;
    }
    // An entity has one parent at a time. A second Attach changes nothing and logs nothing; Detach
    // must come first.
    if (child->m_parent != nullptr)
        return;
    // The list keeps the id and not the pointer, so an attachment destroyed elsewhere shows up as
    // a failed lookup instead of a dangling pointer.
    m_attachedEntities.push_back(child->GetObjectId());
    child->m_parent = this;
    child->m_attachOffset = offset;
    child->m_attachPoint = attachPoint;
    child->m_attachByBone = byBone;
    child->m_attachUnscaled = unscaled;
}

void Entity::Attach(Entity* child, Coords const& offset, char const* attachPoint, bool byBone, bool unscaled)
{
    Attach(child, offset, Name::Create(attachPoint), byBone, unscaled);
}

WorldCoords Entity::GetAttachedCoords(Name const&)
{
    return GetCoords();
}

WorldCoords Entity::GetAttachedCoordsInRegion(Name const&, bool)
{
    return GetCoords();
}

WorldCoords Entity::GetBoneCoordsInRegion(Name const&, bool)
{
    return GetCoords();
}

bool Entity::ShouldServerSpawn(int) const
{
    return m_shouldServerSpawn;
}

NetPacket* Entity::CreateSpawnNetPacket()
{
    // No pointer to the packet is kept here, so releasing it falls to whoever receives it.
    auto* packet = new SpawnActorPacket;
    packet->ActorObjectId = GetObjectId();
    return packet;
}

void Entity::WriteReplicationData(NetPacketOutBuffer& buffer)
{
    // Visibility travels as a 32-bit word, followed by the obstacle flag; ReadReplicationData must
    // take them in the same order and widths.
    uint32_t const visibility = m_visibility;
    buffer.Add(&visibility);
    buffer.Add(m_dynamicObstacle);
}

void Entity::ReadReplicationData(NetPacketInBuffer& buffer)
{
    uint32_t visibility = 0;
    bool dynamicObstacle = false;
    // Both values are read into locals first, so data cut short leaves the earlier replicated pair
    // untouched. The live members change only in ApplyReplicationData.
    if (!buffer.Remove(visibility) || !buffer.Remove(dynamicObstacle)) {
        Log(LOG_ERROR, "Entity %u: replication data cut short.", GetObjectId());
        return;
    }
    m_replicatedVisibility = visibility;
    m_replicatedDynamicObstacle = dynamicObstacle;
}

void Entity::ApplyReplicationData()
{
    m_visibility = static_cast<Visibility>(m_replicatedVisibility);
    // The flag is set directly, without SetDynamicObstacle, so the navigation manager is not told
    // from here.
    m_dynamicObstacle = m_replicatedDynamicObstacle;
}

void Entity::SetSaveState(bool)
{
    m_saveState = true;
}

void Entity::SaveState(BinaryWriter& writer) const
{
    // RestoreState reads this layout back and works out its length beforehand, so a field added
    // here needs the same place there and a matching kStateFlagsSize.
    writer.WriteBool(m_uniqueId != nullptr);
    if (m_uniqueId)
        m_uniqueId->Write(writer);
    writer.WriteByte(static_cast<uint8_t>(m_visibility & 0xFFu));
    writer.WriteBool(m_saveState);
    writer.WriteBool(m_dynamicObstacle);
    writer.WriteBool(m_shouldServerSpawn);
}

void Entity::RestoreState(BinaryReader& reader, Restoration kind)
{
    if (kind == RESTORATION_PREPARE)
        return;
    // The block is taken whole or not at all: a cut one leaves the entity as
    // it was and the reader at the block's start, marked overrun.
    size_t const start = reader.GetPosition();
    bool const hasId = reader.ReadBool();
    // The whole block is measured before anything is changed: 13 bytes of state after the id flag,
    // or 16 + 13 = 29 when an id follows. The overrun test covers a reader that ended before the
    // flag itself.
    size_t const rest = (hasId ? 16u : 0u) + kStateFlagsSize;
    if (reader.HasOverrun() || reader.GetRemaining() < rest) {
        Log(LOG_ERROR, "Entity %u: saved state cut short at byte %zu.", GetObjectId(), start);
        reader.SetPosition(start);
        // Skipping one byte more than remains is what marks the reader as overrun, so that the
        // caller can tell the restore failed.
        reader.Skip(reader.GetRemaining() + 1);
        return;
    }
    if (hasId) {
        UniqueId id;
        id.Read(reader);
        // Restoring registers nothing; but an entry of this entity under
        // words the block replaces would outlive it (OnDestroy removes only
        // the current id).
        if (m_uniqueId && *m_uniqueId != id && UniqueIdMap::Get()->GetEntity(*m_uniqueId) == this)
            UniqueIdMap::Get()->RemoveEntity(*m_uniqueId);
        // This only makes sure there is an id object to write into; the generated value is
        // replaced at once and is never registered.
        EnsureUniqueID(false);
        *m_uniqueId = id;
    }
    m_visibility = static_cast<Visibility>(reader.ReadByte());
    m_saveState = reader.ReadBool();
    m_dynamicObstacle = reader.ReadBool();
    m_shouldServerSpawn = reader.ReadBool();
}

void Entity::AnimationCallback(int, Name const&) {}

void Entity::SetVisibility(bool visible)
{
    m_visibility = visible ? VISIBILITY_ALL : VISIBILITY_HIDDEN;
}

void Entity::SetVisibility(Visibility visibility)
{
    m_visibility = visibility;
}

void Entity::LogInfo() const
{
    if (Region* region = m_placement.GetRegion()) {
        Log(LOG_NORMAL, "   region: %s(%u)", region->GetName().c_str(), static_cast<unsigned>(region->GetWorldIndex()));
        Vec3 const& p = m_placement.GetOrigin().GetRegionPosition();
        Log(LOG_NORMAL, "   coords position: (%f, %f, %f)", p.x, p.y, p.z);
    } else {
        Log(LOG_NORMAL, "   region: NULL");
    }
    Vec3 const& o = m_regionBoundingBox.center;
    Vec3 const& e = m_regionBoundingBox.half;
    Log(LOG_NORMAL, "   bounds origin: (%f, %f, %f)", o.x, o.y, o.z);
    Log(LOG_NORMAL, "   bounds extents: (%f, %f, %f)", e.x, e.y, e.z);
    Log(LOG_NORMAL, "   visible: %u", static_cast<unsigned>(m_visibility));
    Log(LOG_NORMAL, "   fixed: %u", m_fixed ? 1u : 0u);
    Log(LOG_NORMAL, "   space node: %p", static_cast<void*>(m_spaceLink.node));
    Log(LOG_NORMAL, "   parent: %p", static_cast<void*>(m_parent));
    if (!m_attachedEntities.empty()) {
        Log(LOG_NORMAL, "   attached entities:");
        for (uint32_t id : m_attachedEntities)
            Log(LOG_NORMAL, "       %u", id);
    }
}

void Entity::BillboardPunctuation() {}
void Entity::UpdatePunctuation() {}
void Entity::WriteSimulationInformation() const {}

void Entity::FastUpdate(int dt)
{
    Update(dt);
}

void Entity::OnMoved(Vec3 const&, Vec3 const&, Vec3 const&) {}
void Entity::OnPathFailed() {}
void Entity::OnReachedMovementGoal() {}

void Entity::UpdateSelf(int)
{
    UpdatePunctuation();
}

void Entity::CreatePathObstacles() {}
void Entity::RemovePathObstacles() {}

namespace {

// The collision filter words (group, mask) of a collision type.
void GetCollisionFilter(CollisionType type, uint16_t& group, uint16_t& mask)
{
    // The masks are sums of group bits: 0x6D is 64 + 32 + 8 + 4 + 1, which takes in the four
    // groups assigned here, and 0x41 is 64 + 1. Types without a case of their own get group 1 and
    // mask 1.
    switch (type) {
    case 0:
        group = 4;
        mask = 0x6D;
        break;
    case 1:
        group = 32;
        mask = 1;
        break;
    case 2:
        group = 64;
        mask = 1;
        break;
    case 3:
        group = 64;
        mask = 0x41;
        break;
    default:
        group = 1;
        mask = 1;
        break;
    }
}

constexpr size_t kPhysicsUserRecordSize = 16;
// A body still moving after this many steps is left where it is.
constexpr uint32_t kPhysicsStepLimit = 1000;

} // namespace

// One body of the entity's simple shape, placed in the physics world (which
// is the world's absolute space) at the entity's centre of mass.
bool Entity::PhysicsSetup(PhysicsSystem2* system)
{
    Region* const region = GetRegion();
    if (region == nullptr || system == nullptr)
        return false;
    OBBox box;
    GetCollisionBox(box);
    MeshBodyDescription description;
    description.motionType =
        m_physicsSimulation == PHYSICS_SIMULATION_STATIC ? PHYSICS_MOTION_STATIC : PHYSICS_MOTION_DYNAMIC;
    // Each half size is held to at least 0.05, so a flat or empty box still gives a body with
    // volume: half sizes of (2, 0, 1) become (2, 0.05, 1).
    description.size = Vec3(std::max(box.half.x, 0.05f), std::max(box.half.y, 0.05f), std::max(box.half.z, 0.05f));
    description.linearSleepingThreshold = 1.6f;
    description.angularSleepingThreshold = 2.5f;
    description.linearDamping = 0.05f;
    description.angularDamping = 0.95f;
    description.friction = GetPhysicsFriction();
    description.restitution = GetPhysicsRestitution();
    description.mass = GetPhysicsMass();
    description.useGravity = m_gravityEnabled;
    description.shapeKind = static_cast<int>(GetCollisionShape());
    GetCollisionFilter(GetCollisionType(), description.group, description.mask);
    Coords frame = GetCoords().GetRegionCoords();
    // Adding the region's offset turns region coordinates into absolute ones. The centre of mass
    // is in the entity's own axes, so it is rotated into the frame before it is added;
    // PhysicsUpdate takes it off again.
    frame.origin += ToVec3(region->GetOffsetFromWorld()) + frame.TransformVector(GetCenterOfMass());
    // A negative triple product means a mirrored frame, which no rotation can express. With X
    // (1,0,0), Y (0,1,0) and Z (0,0,-1) it is -1; turning Y round makes it 1.
    if (Dot(Cross(frame.X, frame.Y), frame.Z) < 0.0f)
        frame.Y = -frame.Y;
    description.coords = frame;
    // The entity owns this record and the body description carries only a raw pointer to it, so it
    // has to stay until PhysicsPost releases it.
    m_physicsUserRecord = std::make_unique<uint8_t[]>(kPhysicsUserRecordSize);
    description.userdata = m_physicsUserRecord.get();
    system->CreateRigidBody(Name::Create(""), description);
    return true;
}

void Entity::PhysicsPost(PhysicsSystem2*)
{
    m_physicsUserRecord.reset();
}

// The body moved in the physics world's absolute space: bring the entity
// after it, through whichever region now holds it.
void Entity::PhysicsUpdate(PhysicsSystem2* system)
{
    PhysicsRigidBody2* const body =
        system != nullptr && system->GetNumRigidBodies() > 0 ? system->GetRigidBody(0) : nullptr;
    if (body == nullptr)
        return;
    Coords transform;
    body->GetTransform(transform);
    bool moved = false;
    if (Region* const region = GetRegion()) {
        WorldVec3 position;
        // Undoes the shift made in PhysicsSetup: the body's origin is the centre of mass, the
        // entity's is not. When no region takes the position, moved stays false and the simulation
        // ends below.
        if (position.SetFromWorldPosition(transform.origin - transform.TransformVector(GetCenterOfMass()), region)) {
            if (World* const world = position.GetRegion()->GetWorld()) {
                world->SetCoords(this, WorldCoords(position, transform.X, transform.Y, transform.Z));
                moved = true;
            }
        }
    }
    bool const server = IsNetworkServer();
    // Any one of these ends the simulation: the entity is hidden and this is not a server, it
    // could not be placed, the system has gone inactive, or more than 1000 steps are done. Step
    // 1000 itself still goes on.
    if ((!IsVisible() && !server) || !moved || !system->IsActive() || system->GetStepsCompleted() > kPhysicsStepLimit)
        SetPhysicsSimulation(PHYSICS_SIMULATION_NONE);
}

bool Entity::PhysicsTest(PhysicsSystem2*, PhysicsObject2* other)
{
    if (other == nullptr)
        return true;
    auto* otherEntity = dynamic_cast<Entity*>(other->GetOwner());
    if (otherEntity == nullptr)
        return true;
    // False when either entity owns the other, and below when both have the same owner; the test
    // works in both directions because either party may be the one asked.
    if (otherEntity->GetObjectId() == m_owner || otherEntity->m_owner == GetObjectId())
        return false;
    return otherEntity->m_owner != m_owner;
}

void Entity::PhysicsCollision(PhysicsSystem2*, PhysicsCollision2 const& collision)
{
    CollisionData data;
    data.body = collision.body;
    // Without another party the defaults stand: no entity and no surface. An owner that is not an
    // Entity also leaves the pointer null, but its surface is still reported.
    if (collision.other != nullptr) {
        data.other = dynamic_cast<Entity*>(collision.other->GetOwner());
        data.surface = collision.other->PhysicsGetSurfaceType(collision.index);
    }
    // The physics world is the absolute space: back into a region, starting
    // from the entity's own.
    Region* const region = GetRegion();
    data.point =
        WorldVec3(region, region != nullptr ? collision.point - ToVec3(region->GetOffsetFromWorld()) : collision.point);
    if (region != nullptr)
        data.point.SetFromWorldPosition(collision.point, region);
    data.normal = collision.normal;
    CollisionCallback(data);
}

void Entity::Update(int dt)
{
    // The flag is read before InitialUpdate clears it, because the script hook further down
    // depends on it too.
    bool const initial = m_needsInitialUpdate;
    if (initial)
        InitialUpdate();
    UpdateSelf(dt);
    m_lastFrameUpdated = CurrentFrameCount();
    ++m_numUpdates;
    // Attachments run after the entity itself, so they see its state for this frame. A root that
    // is in no region leaves them alone.
    if (!m_attachedEntities.empty() && (IsInWorld() || m_parent != nullptr))
        UpdateAttachedEntities(dt);
    // The script's first-update event waits until the entity and its attachments have been through
    // one full update.
    if (initial)
        m_hooks.RunHook(EntityHookPack::kOnInitialUpdate, GetObjectId());
    m_preloadCountdown -= dt;
}

void Entity::UpdateAttachedEntities(int dt)
{
    bool anyEffect = false;
    for (uint32_t& id : m_attachedEntities) {
        // An id that no longer resolves is only set to zero here; removing it inside this loop
        // would upset the iteration. The second loop takes the zeros out.
        Entity* attached = id != 0 ? ObjectManager::Get()->GetObject<Entity>(id) : nullptr;
        if (attached == nullptr) {
            id = 0;
            continue;
        }
        if (IsEffectEntity(*attached))
            anyEffect = true;
        attached->Update(dt);
        if (attached->m_stationaryAttachment) {
            // The new offset is the transpose of the entity's axes. For a pure rotation that is
            // the inverse, so when GetCoords multiplies the two, the attachment keeps the region's
            // axes however the entity turns. The zero origin puts it right at the attach point.
            Coords const frame = GetCoords().GetRegionCoords();
            attached->m_attachOffset =
                Coords(Vec3(frame.X.x, frame.Y.x, frame.Z.x), Vec3(frame.X.y, frame.Y.y, frame.Z.y),
                       Vec3(frame.X.z, frame.Y.z, frame.Z.z), Vec3());
        }
    }
    // A zero slot is filled from the end and looked at again, since the value moved in may be zero
    // too: 5, 0, 9, 0 becomes 5, 0, 9 and then 5, 9. The order of attachments is therefore not
    // kept.
    for (size_t i = 0; i < m_attachedEntities.size();) {
        if (m_attachedEntities[i] == 0) {
            m_attachedEntities[i] = m_attachedEntities.back();
            m_attachedEntities.pop_back();
        } else {
            ++i;
        }
    }
    // Effects change the bounds as they emit, so the box is worked out again once, after all
    // attachments have moved on.
    if (anyEffect)
        UpdateBoundingBox();
}

void Entity::EnsureUniqueID(bool registerId)
{
    // An entity that has an id keeps it, and registerId then has no effect; it counts only when
    // the id is made here.
    if (m_uniqueId)
        return;
    m_uniqueId = std::make_unique<UniqueId>(UniqueId::CreateUnique());
    if (registerId)
        UniqueIdMap::Get()->AddEntity(*m_uniqueId, this);
}

UniqueId const& Entity::GetUniqueID()
{
    EnsureUniqueID(true);
    return *m_uniqueId;
}

void Entity::SetUniqueID(UniqueId const& id, bool registerId)
{
    // The old entry goes only if it points to this entity; another entity may be registered under
    // the same id, and its entry must stay.
    if (m_uniqueId && UniqueIdMap::Get()->GetEntity(*m_uniqueId) == this)
        UniqueIdMap::Get()->RemoveEntity(*m_uniqueId);
    EnsureUniqueID(false);
    *m_uniqueId = id;
    if (registerId)
        UniqueIdMap::Get()->AddEntity(*m_uniqueId, this);
}

void Entity::RemoveUniqueID()
{
    if (!m_uniqueId)
        return;
    // The map is told first, because the key is read through the pointer that the next step frees.
    UniqueIdMap::Get()->RemoveEntity(*m_uniqueId);
    m_uniqueId.reset();
}

WorldCoords Entity::GetCoords()
{
    // Only a root's own placement counts. For an attachment the parent is asked, which asks its
    // own parent in turn, and the stored offset is applied last.
    if (m_parent == nullptr)
        return m_placement;
    WorldCoords const at = m_attachByBone ? m_parent->GetBoneCoordsInRegion(m_attachPoint, !m_attachUnscaled)
                                          : m_parent->GetAttachedCoordsInRegion(m_attachPoint, !m_attachUnscaled);
    return at * m_attachOffset;
}

Region* Entity::GetRegion() const
{
    // Attachments may hang several levels deep, and only the root's placement gives the region.
    Entity const* root = this;
    while (root->m_parent != nullptr)
        root = root->m_parent;
    return root->m_placement.GetRegion();
}

void Entity::SetCoords(WorldCoords const& coords)
{
    // For an attached entity this is stored but does not show in GetCoords until it is detached.
    m_placement = coords;
    UpdatePunctuation();
}

Entity* Entity::GetAttachedEntity(int index) const
{
    if (index < 0 || index >= GetNumAttachedEntities())
        return nullptr;
    uint32_t const id = m_attachedEntities[static_cast<size_t>(index)];
    // Detached slots stay in the list as zeros until the next update, so callers looping over the
    // count must expect null.
    if (id == 0)
        return nullptr;
    return ObjectManager::Get()->GetObject<Entity>(id);
}

void Entity::Detach(Entity* attached)
{
    if (attached == nullptr)
        return;
    attached->m_parent = nullptr;
    attached->m_attachOffset = Coords::Identity();
    attached->m_attachPoint = Name::noName;
    attached->m_attachByBone = false;
    uint32_t const id = attached->GetObjectId();
    for (uint32_t& slot : m_attachedEntities) {
        if (slot == id && id != 0) {
            // The slot is zeroed rather than erased, so a Detach made while UpdateAttachedEntities
            // walks the list leaves its iteration and the other indices valid.
            slot = 0;
            break;
        }
    }
}

Entity* Entity::CreateAttachedEntity(std::string const& recordName, std::string const& attachPoint)
{
    Entity* entity = ObjectManager::Get()->CreateObjectFromFile<Entity>(recordName);
    if (entity == nullptr)
        return nullptr;
    entity->PreLoad(false);
    Attach(entity, Coords::Identity(), attachPoint.c_str(), false, false);
    return entity;
}

void Entity::AttachPunctuation(char const* recordName)
{
    // Asking again for the current record is a no-op, so the existing entity is not destroyed and
    // rebuilt; a different record replaces it.
    if (recordName == nullptr || m_punctuationRecord == recordName)
        return;
    DetachPunctuation();
    m_punctuationRecord = recordName;
    Entity* punctuation = ObjectManager::Get()->CreateObjectFromFile<Entity>(m_punctuationRecord);
    if (punctuation == nullptr)
        return;
    Attach(punctuation, Coords::Identity(), kPunctuationAttachPoint, false, false);
    m_punctuation = punctuation;
    // In the world the new entity gets its first update at once, with no time passed, instead of
    // waiting for the next frame.
    if (IsInWorld())
        punctuation->Update(0);
    UpdatePunctuation();
}

void Entity::DetachPunctuation()
{
    if (m_punctuation == nullptr)
        return;
    // Detach writes to the entity and reads its id, so it must come before the entity is
    // destroyed.
    Detach(m_punctuation);
    ObjectManager::Get()->DestroyObjectEx(m_punctuation, __FILE__, __LINE__);
    m_punctuation = nullptr;
    m_punctuationRecord.clear();
}

void Entity::AttachIllumination(char const* recordName, Vec3 const& offset)
{
    // Unlike punctuation, an illumination in place is not replaced: a second call does nothing
    // until DetachIllumination has run.
    if (m_illumination != nullptr || recordName == nullptr)
        return;
    EffectEntity* illumination = ObjectManager::Get()->CreateObjectFromFile<EffectEntity>(recordName);
    if (illumination == nullptr)
        return;
    // The offset moves the effect in the attach frame without turning it.
    Coords frame = Coords::Identity();
    frame.origin = offset;
    Attach(illumination, frame, "", false, false);
    illumination->StartEmitting();
    m_illumination = illumination;
}

void Entity::DetachIllumination()
{
    if (m_illumination == nullptr)
        return;
    m_illumination->StopEmitting();
    Detach(m_illumination);
    ObjectManager::Get()->DestroyObjectEx(m_illumination, __FILE__, __LINE__);
    m_illumination = nullptr;
}

void Entity::SetRegionBoundingBox(ABBox const& box, bool own)
{
    if (own) {
        m_ownBoundingBox = box;
        m_hasOwnBoundingBox = true;
    } else {
        m_regionBoundingBox = box;
    }
}

ABBox Entity::GetRegionBoundingBox(bool own) const
{
    // Until an own box has been set, asking for it gives the region box instead.
    return own && m_hasOwnBoundingBox ? m_ownBoundingBox : m_regionBoundingBox;
}

bool Entity::InRenderPreLoadFrustum() const
{
    // The mark is a frame number, so it needs no clearing: set in frame 120, it answers true for
    // the rest of that frame and false from frame 121.
    return m_renderPreLoadFrame == CurrentFrameCount();
}

void Entity::SetInRenderPreLoadFrustum()
{
    m_renderPreLoadFrame = CurrentFrameCount();
}

} // namespace GAME
