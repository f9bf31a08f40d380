#pragma once

#include "core/Containers.h"
#include "core/Name.h"
#include "core/Object.h"

#include <cstdint>
#include <memory>

namespace GAME {

struct UniqueId;

// Base of every object placed in the world: lights, effects, sounds, decals,
// actors and the host's own placed classes. Created, registered and deleted
// through the ObjectManager; other entities refer to it by object id, so an
// attached entity that has died is simply no longer found. Entities belong to
// the main thread, except that the level-loading thread creates and loads the
// entities of a level before handing the level over.
class Entity : public Object
{
    RTTI_DECLARE_CLASS(Entity)

public:
    Entity();

    unsigned CalculateMemoryUsage() const override;
    unsigned CalculateAllocatedMemory() const override;

    // Prepares the entity and everything attached to it for drawing; at most
    // once a second (false while the countdown runs).
    virtual bool PreLoad(bool flag);
    // The object manager queued the entity for deletion: it leaves the
    // unique-id map (the id itself stays until destruction).
    virtual void OnDestroy();

    // Persistent identity. EnsureUniqueID creates one from a new GUID when the
    // entity has none, and enters it in the UniqueIdMap when asked.
    void EnsureUniqueID(bool registerId);
    UniqueId const& GetUniqueID();
    // Replaces the id; an earlier registration of the old id is not removed.
    void SetUniqueID(UniqueId const& id, bool registerId);
    bool HasUniqueID() const { return m_uniqueId != nullptr; }
    void RemoveUniqueID();

    Entity* GetParent() const { return m_parent; }
    // Slots of the attachment list, detached (zero) slots included.
    int GetNumAttachedEntities() const { return static_cast<int>(m_attachedEntities.size()); }
    // The entity whose id stands in the slot; null for an empty slot, an index
    // out of range or an entity that no longer exists.
    Entity* GetAttachedEntity(int index) const;
    // Frees `attached` from this entity; its slot stays in the list as 0.
    void Detach(Entity* attached);

protected:
    ~Entity() override;

    // The bookkeeping half of attaching: records `child` in the attachment
    // list and makes this entity its parent. False (nothing changed) for a
    // null child or one that already has a parent.
    bool AttachChild(Entity* child, Name const& attachPoint, bool byBone, bool unscaled);

private:
    mem::vector<uint32_t> m_attachedEntities;
    std::unique_ptr<UniqueId> m_uniqueId;
    Entity* m_parent = nullptr;
    bool m_attachByBone = false;
    bool m_attachUnscaled = false;
    Name m_attachPoint;
    // Milliseconds until PreLoad may run again.
    int32_t m_preloadCountdown = 0;
};

} // namespace GAME
