#pragma once

#include "core/ABBox.h"
#include "core/Containers.h"
#include "core/Coords.h"
#include "core/Name.h"
#include "core/OBBox.h"
#include "core/Object.h"
#include "core/Vec3.h"
#include "core/WorldCoords.h"
#include "engine/HookPack.h"
#include "navigation/CrowdAgent.h"
#include "physics/IPhysics2.h"
#include "world/Space.h"

#include <cstdint>
#include <memory>
#include <string>

namespace GAME {

class BinaryReader;
class BinaryWriter;
class EffectEntity;
class GraphicsScene;
class Level;
class NetPacket;
class NetPacketInBuffer;
class NetPacketOutBuffer;
class PhysicsMeshBase;
class Region;
struct Intersection;
struct MinimapGameNugget;
struct Ray;
struct UniqueId;

// What of an entity is drawn.
enum Visibility : uint32_t
{
    VISIBILITY_HIDDEN = 0,
    VISIBILITY_SELF = 1,
    VISIBILITY_ATTACHMENTS = 2,
    VISIBILITY_ALL = 3,
};

// The two passes of a level's state restore.
enum Restoration : uint32_t
{
    RESTORATION_PREPARE = 0,
    RESTORATION_FULL = 1,
};

// How an entity takes part in physics; any non-zero kind simulates it.
enum PhysicsSimulation : uint32_t
{
    PHYSICS_SIMULATION_NONE = 0,
    PHYSICS_SIMULATION_STATIC = 1,
    PHYSICS_SIMULATION_DYNAMIC = 2,
    PHYSICS_SIMULATION_ACTOR = 3,
};

using CollisionType = uint32_t;
using DynamicOccluderType = uint32_t;

struct CollisionData;

// The four script hooks of an entity, called with its object id.
class EntityHookPack : public HookPack
{
public:
    enum Hook : unsigned
    {
        kOnAddToWorld = 0,
        kOnRemoveFromWorld = 1,
        kOnInitialUpdate = 2,
        kOnDestroy = 3,
        kHookCount = 4,
    };

    EntityHookPack() : HookPack(kHookCount) {}
    // Nothing without a bound function; a failing call is logged.
    void RunHook(unsigned index, unsigned objectId) const;

protected:
    bool LoadHooks(unsigned objectId, LoadTable const& table) override;
};

// Base of every object placed in the world: lights, effects, sounds, decals,
// actors and the host's own placed classes. Created, registered and deleted
// through the ObjectManager; other entities refer to it by object id, so an
// attached entity that has died is simply no longer found. Hosts derive from
// it, so the order of its virtual operations is fixed. Entities belong to
// the main thread, except that the level-loading thread creates and loads the
// entities of a level before handing the level over.
class Entity : public Object, public IPhysics2, public CROWD::ICrowdAgent
{
    RTTI_DECLARE_CLASS(Entity)

    // They place the entity (SetCoords).
    friend class Level;
    friend class Region;
    friend class World;

public:
    Entity();

    void Load(LoadTable const& table) override;
    unsigned CalculateMemoryUsage() const override;
    unsigned CalculateAllocatedMemory() const override;

protected:
    ~Entity() override;

public:
    virtual void Read(BinaryReader& reader);
    virtual void Write(BinaryWriter& writer) const;
    virtual bool IsSavedByEditor() const { return true; }
    virtual bool CanBePlacedInEditor() const { return true; }
    virtual void LoadWithoutScripts(LoadTable const& table);
    // Prepares the entity and everything attached to it for drawing; at most
    // once a second (false while the countdown runs).
    virtual bool PreLoad(bool flag);
    virtual void AppendDetailMapData(mem::vector<MinimapGameNugget>& nuggets);
    virtual bool IsInWorld() const;
    virtual void OnAddToWorld();
    virtual void OnRemoveFromWorld();
    virtual void OnUnload();
    virtual void OnAddToLevel(Level* level);
    virtual void OnRemoveFromLevel(Level* level);
    virtual void OnMoveInLevel(Level* level);
    // The object manager queued the entity for deletion: it leaves the
    // unique-id map (the id itself stays until destruction).
    virtual void OnDestroy();
    virtual void ForcedUpdate(int dt);
    virtual void AddToScene(GraphicsScene& scene, Frustum const* frustum);
    virtual PhysicsMeshBase const* GetPhysicsMesh() const { return nullptr; }
    virtual bool GetCollisionBox(OBBox& box) const;
    virtual void SetDynamicObstacle(bool on);
    virtual void UpdateBoundingBox() {}
    virtual bool OccludesPathing() const { return false; }
    virtual DynamicOccluderType DynamicPathingOccluder() { return 0; }
    virtual unsigned GetNumHitBoxes() const { return 0; }
    virtual OBBox GetHitBox(int index);
    virtual Vec3 GetCenterOfMass() { return Vec3(); }
    virtual void SetPhysicsSimulation(PhysicsSimulation kind);
    virtual void CollisionCallback(CollisionData const& data);
    virtual void ReservedOperation2(int a, int b);
    virtual void ReservedOperation1(int value);
    // No hit: distance infinity, no surface.
    virtual void GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface filter, bool exact) const;
    // The ray against the region bounding box widened by `radius`.
    virtual void GetIntersection(Ray const& ray, float radius, Intersection& hit, PhysicsSurface filter) const;
    virtual bool CheckLOS(Ray const& ray, float distance) const;
    virtual void InitialUpdate();
    virtual void SetTransparency(Frustum const& frustum);
    virtual bool IsStatic() const { return false; }
    virtual void Attach(Entity* child, Coords const& offset, Name const& attachPoint, bool byBone, bool unscaled);
    virtual void Attach(Entity* child, Coords const& offset, char const* attachPoint, bool byBone, bool unscaled);
    virtual WorldCoords GetAttachedCoords(Name const& attachPoint);
    virtual WorldCoords GetAttachedCoordsInRegion(Name const& attachPoint, bool scaled);
    virtual WorldCoords GetBoneCoordsInRegion(Name const& bone, bool scaled);
    virtual bool DeleteOnEnteringUnloadedLevel() const { return true; }
    virtual bool ShouldServerSpawn(int client) const;
    // A new packet the caller owns.
    virtual NetPacket* CreateSpawnNetPacket();
    virtual void WriteReplicationData(NetPacketOutBuffer& buffer);
    // Stages what the peer sent; ApplyReplicationData makes it live.
    virtual void ReadReplicationData(NetPacketInBuffer& buffer);
    virtual void ApplyReplicationData();
    virtual float GetExtents() const { return 0.0f; }
    virtual float GetRadius() const { return 0.0f; }
    virtual bool ShouldSaveState() const { return m_saveState; }
    // Sets the flag to true whatever the argument: saved levels rely on an
    // entity never opting out once asked.
    virtual void SetSaveState(bool saveState);
    // A level's saved state holds no length per entity: RestoreState must
    // read exactly what SaveState wrote, or every later entry of the level's
    // block is read shifted.
    virtual void SaveState(BinaryWriter& writer) const;
    // Kind 0 reads nothing; kind 1 reads what SaveState wrote, never past the
    // reader's end (a short block stops the read, the reader marked overrun).
    virtual void RestoreState(BinaryReader& reader, Restoration kind);
    virtual void AnimationCallback(int event, Name const& name);
    virtual void SetVisibility(bool visible);
    virtual void SetVisibility(Visibility visibility);
    virtual Visibility GetVisibility() { return m_visibility; }
    virtual bool HasParentsUniqueID() const { return false; }
    virtual void LogInfo() const;
    virtual bool IncludeInMinimap() const { return false; }
    virtual bool UseExistingObjectForRestore() const { return false; }
    virtual PhysicsShape GetCollisionShape() { return PHYSICS_SHAPE_BOX; }
    virtual CollisionType GetCollisionType() { return 0; }
    virtual float GetPhysicsMass() const { return 1.0f; }
    virtual float GetPhysicsFriction() const { return 0.0f; }
    virtual float GetPhysicsRestitution() const { return 0.0f; }
    virtual bool GetShouldRenderAcrossPortals() const { return false; }
    virtual bool GetIsPartOfLevel() const { return false; }
    virtual void BillboardPunctuation();
    virtual void UpdatePunctuation();
    virtual void WriteSimulationInformation() const;
    virtual void FastUpdate(int dt);
    virtual void OnMoved(Vec3 const& a, Vec3 const& b, Vec3 const& c);
    virtual void OnPathFailed();
    virtual void OnReachedMovementGoal();

protected:
    virtual void UpdateSelf(int dt);
    virtual void CreatePathObstacles();
    virtual void RemovePathObstacles();

public:
    // IPhysics2
    bool PhysicsSetup(PhysicsSystem2* system) override;
    void PhysicsPost(PhysicsSystem2* system) override;
    void PhysicsUpdate(PhysicsSystem2* system) override;
    // Entities of one owner, and an entity and its owner, pass through each
    // other; so do two entities without owners.
    bool PhysicsTest(PhysicsSystem2* system, PhysicsObject2* other) override;
    void PhysicsCollision(PhysicsSystem2* system, PhysicsCollision2 const& collision) override;

    // Once per frame from the level: the initial update on the first call,
    // then UpdateSelf, the attachments and the "onInitialUpdate" hook.
    void Update(int dt);

    // Persistent identity. EnsureUniqueID creates one from a new GUID when the
    // entity has none, and enters it in the UniqueIdMap when asked.
    void EnsureUniqueID(bool registerId);
    UniqueId const& GetUniqueID();
    // Replaces the id. The old id's registration is dropped when it names
    // this entity, so that no entry outlives the entity.
    void SetUniqueID(UniqueId const& id, bool registerId);
    bool HasUniqueID() const { return m_uniqueId != nullptr; }
    void RemoveUniqueID();

    // The placement, or for an attached entity the parent's attach point
    // followed by the attach offset.
    WorldCoords GetCoords();
    Region* GetRegion() const;
    Entity* GetParent() const { return m_parent; }
    void SetAttachOffset(Coords const& offset) { m_attachOffset = offset; }
    Coords const& GetAttachOffset() const { return m_attachOffset; }
    Name const& GetAttachPoint() const { return m_attachPoint; }
    // Slots of the attachment list, detached (zero) slots included.
    int GetNumAttachedEntities() const { return static_cast<int>(m_attachedEntities.size()); }
    // The entity whose id stands in the slot; null for an empty slot, an index
    // out of range or an entity that no longer exists.
    Entity* GetAttachedEntity(int index) const;
    // Frees `attached` from this entity; its slot stays in the list as 0 until
    // the next update. The attach point becomes Name::noName.
    void Detach(Entity* attached);
    void SetStationaryAttachment(bool stationary) { m_stationaryAttachment = stationary; }
    bool IsStationaryAttachment() const { return m_stationaryAttachment; }
    // Creates, preloads and attaches the record's object; null on failure.
    Entity* CreateAttachedEntity(std::string const& recordName, std::string const& attachPoint);
    // A record whose creation failed is remembered and not tried again until
    // another one is asked for.
    void AttachPunctuation(char const* recordName);
    void DetachPunctuation();
    Entity* GetPunctuation() const { return m_punctuation; }
    // An effect entity from the record, attached at `offset` and emitting;
    // nothing when the entity has one already or the record is not an
    // effect entity's.
    void AttachIllumination(char const* recordName, Vec3 const& offset);
    // Stops, detaches and destroys the illumination.
    void DetachIllumination();
    EffectEntity* GetIllumination() const { return m_illumination; }

    void SetRegionBoundingBox(ABBox const& box, bool own);
    ABBox GetRegionBoundingBox(bool own) const;

    PhysicsSimulation GetPhysicsSimulation() const { return m_physicsSimulation; }
    bool PhysicsIsSimulated() const { return m_physicsObject != nullptr; }
    bool GetDynamicObstacle() const { return m_dynamicObstacle; }
    uint32_t GetDynamicObstacleId() const { return m_dynamicObstacleId; }

    uint32_t GetLastFrameUpdated() const { return m_lastFrameUpdated; }
    uint32_t GetNumUpdates() const { return m_numUpdates; }
    void SetNumUpdates(uint32_t count) { m_numUpdates = count; }
    bool HasDoneInitialUpdate() const { return !m_needsInitialUpdate; }
    bool IsInSpace() const { return m_spaceLink.node != nullptr; }
    // For the level's Space: the node and chain, the region bounding box and
    // the own box as the alternative.
    SpaceLink<Entity>& GetSpaceLink() { return m_spaceLink; }
    ABBox GetSpaceBox() const { return m_regionBoundingBox; }
    bool GetSpaceAltBox(ABBox& box) const
    {
        if (!m_hasOwnBoundingBox)
            return false;
        box = m_ownBoundingBox;
        return true;
    }
    uint32_t GetOwner() const { return m_owner; }
    void SetOwner(uint32_t owner) { m_owner = owner; }
    bool Owns(Entity const* other) const { return other != nullptr && other->GetObjectId() == m_owner; }
    bool IsVisible() const { return m_visibility == VISIBILITY_SELF || m_visibility == VISIBILITY_ALL; }
    bool IsQuestRelated() const { return m_questRelated; }
    bool IsRestored() const { return m_restored; }
    void SetRestored(bool restored) { m_restored = restored; }
    void Activate(bool activated) { m_activated = activated; }
    bool IsActivated() const { return m_activated; }
    bool GetGravityEnabled() const { return m_gravityEnabled; }
    void SetGravityEnabled(bool enabled) { m_gravityEnabled = enabled; }
    bool IsOwnedByClient() const { return m_ownedByClient; }
    // A client made it and controls it; its own host need not be sent it.
    void SetOwnedByClient(bool owned) { m_ownedByClient = owned; }
    bool CanTriggerBoundingVolumes() const { return m_canTriggerBoundingVolumes; }
    Vec3 const& GetMotion() const { return m_motion; }
    void SetMotion(Vec3 const& motion) { m_motion = motion; }
    bool InRenderPreLoadFrustum() const;
    void SetInRenderPreLoadFrustum();
    void SetShouldServerSpawn(bool spawn) { m_shouldServerSpawn = spawn; }
    bool GetUseBoundingBoxesForDynamicObstacles() const { return m_useBoundingBoxesForDynamicObstacles; }

protected:
    // The world places the entity.
    void SetCoords(WorldCoords const& coords);
    void UpdateAttachedEntities(int dt);
    EntityHookPack const& GetHooks() const { return m_hooks; }

    bool m_questRelated = false;
    ABBox m_regionBoundingBox;
    ABBox m_ownBoundingBox;
    bool m_hasOwnBoundingBox = false;
    mem::vector<uint32_t> m_attachedEntities;
    std::unique_ptr<UniqueId> m_uniqueId;
    EffectEntity* m_illumination = nullptr;
    Entity* m_punctuation = nullptr;
    std::string m_punctuationRecord;
    bool m_canTriggerBoundingVolumes = false;
    bool m_shouldServerSpawn = false;
    bool m_useBoundingBoxesForDynamicObstacles = false;
    bool m_ownedByClient = false;
    SpaceLink<Entity> m_spaceLink;
    WorldCoords m_placement;
    bool m_gravityEnabled = true;
    bool m_fixed = false;
    bool m_stationaryAttachment = false;
    Entity* m_parent = nullptr;
    uint32_t m_owner = 0;
    bool m_attachByBone = false;
    bool m_attachUnscaled = false;
    Name m_attachPoint;
    Coords m_attachOffset;
    bool m_restored = false;
    bool m_needsInitialUpdate = true;
    uint32_t m_lastFrameUpdated = 0;
    uint32_t m_renderPreLoadFrame = 0;
    uint32_t m_numUpdates = 0;
    Visibility m_visibility = VISIBILITY_ALL;
    bool m_activated = true;
    uint32_t m_replicatedVisibility = 0;
    bool m_replicatedDynamicObstacle = false;
    EntityHookPack m_hooks;
    bool m_saveState = false;
    bool m_dynamicObstacle = false;
    uint32_t m_dynamicObstacleId = 0;
    PhysicsSimulation m_physicsSimulation = PHYSICS_SIMULATION_NONE;
    PhysicsObject2* m_physicsObject = nullptr;
    // The zeroed record the body carries as its user data, from the body's
    // set-up to PhysicsPost.
    std::unique_ptr<uint8_t[]> m_physicsUserRecord;
    Vec3 m_motion;
    // Milliseconds until PreLoad may run again.
    int32_t m_preloadCountdown = 0;
};

} // namespace GAME
