#pragma once

#include "core/Containers.h"
#include "core/CriticalSection.h"
#include "core/RegionId.h"
#include "core/UniqueId.h"
#include "core/Vec3.h"
#include "core/WorldVec3.h"

#include <string>
#include <utility>
#include <vector>

namespace GAME {

class BinaryReader;
class ChunkedBinaryWriter;
class Entity;
class GraphicsPrimitiveDrawer;
class Region;
class RTTI_ClassInfo;
struct WorldRay;

// A named set of placed entities the editor builds and the game reads back:
// a type from the host's registered group types, the members (by unique id)
// each with a small record, a centre marker and links to child groups.
// The member ids and member records are parallel lists. Main thread.
class InstanceGroup
{
public:
    struct EntityData
    {
        std::string name;
        RegionId regionId;
        Vec3 position;

        bool operator==(EntityData const&) const = default;
    };

    // The block version Save writes.
    static constexpr uint32_t kVersion = 3;

    explicit InstanceGroup(std::string const& type);

    UniqueId const& GetGroupID() const { return m_groupId; }
    std::string const& GetType() const { return m_type; }
    char const* GetTypeString() const { return m_type.c_str(); }
    // Files from older editors name two types by their former names; either
    // way a type change empties the members, whose classes may not fit.
    void SetType(char const* type);
    std::string const& GetName() const { return m_name; }
    void SetName(char const* name) { m_name = name != nullptr ? name : ""; }

    // Admitted entities only, each once; the entity gets a unique id when it
    // has none. In editor mode the centre follows.
    void AddEntity(Entity* entity);
    void RemoveEntity(Entity* entity);
    // The removed member's id; nothing removed and the all-zero id for an
    // index out of range.
    UniqueId RemoveEntity(int index);
    bool MoveEntityUp(int index);
    bool MoveEntityDown(int index);
    int GetNumID() const { return static_cast<int>(m_ids.size()); }
    UniqueId const& GetID(int index) const { return m_ids[static_cast<size_t>(index)]; }
    void FillIdList(mem::vector<UniqueId>& out) const { out.insert(out.end(), m_ids.begin(), m_ids.end()); }
    EntityData* GetEntityData(UniqueId const& id);
    EntityData* GetEntityData(int index) { return &m_records[static_cast<size_t>(index)]; }
    bool ListContains(UniqueId const& id) const;
    WorldVec3 const& GetCenter() const { return m_center; }

    void AddChild(InstanceGroup const* child);
    void RemoveChild(InstanceGroup const* child);
    int GetNumChildren() const { return static_cast<int>(m_children.size()); }
    UniqueId const& GetChildId(int index) const { return m_children[static_cast<size_t>(index)]; }

    // Refreshes the records of the members that are this entity from where
    // it stands (its exit point when it has one).
    void UpdateEntityData(Entity* entity);
    // Editor drawing: member boxes, lines to the centre, the marker, and when
    // selected arrows to the children.
    void Render(Region* drawRegion, GraphicsPrimitiveDrawer& drawer, bool selected);

    // The group block. Load is bounded by the reader: false, with the group
    // left as it was, when the block does not fit its bytes.
    bool Load(BinaryReader& reader);
    void Save(ChunkedBinaryWriter& writer) const;

private:
    void CalcCenter();
    bool FilterEntity(Entity* entity) const;

    UniqueId m_groupId;
    std::string m_type;
    std::string m_name;
    mem::vector<UniqueId> m_ids;
    mem::vector<EntityData> m_records;
    WorldVec3 m_center;
    mem::vector<UniqueId> m_children;
};

// The world's instance groups and the table of which entity classes may join
// a group of each type. One exists from the first Get to Destroy. The group
// list lock guards Load, CreateNewGroup and DeleteGroup; the host brackets its
// own walks with LockGroupList and UnlockGroupList; the rest is main thread.
class InstanceGroupManager
{
public:
    static InstanceGroupManager* Get();
    // Only when something has made it already.
    static InstanceGroupManager* Existing() { return s_manager; }
    static void Destroy();

    InstanceGroupManager(InstanceGroupManager const&) = delete;
    InstanceGroupManager& operator=(InstanceGroupManager const&) = delete;

    void AddGroupAffiliation(std::string const& type, RTTI_ClassInfo const* classInfo);
    bool FilterEntity(std::string const& type, Entity const* entity) const;
    // In registration order, which CreateNewGroup's default follows too.
    void GetGroupTypes(mem::vector<std::string>& out) const;
    int GetKeyIndex(char const* type) const;

    void CreateNewGroup();
    void DeleteGroup(int index);
    void RemoveAllLinksTo(InstanceGroup const* group);

    int GetNumGroups() const { return static_cast<int>(m_groups.size()); }
    InstanceGroup* GetGroup(int index) const { return m_groups[static_cast<size_t>(index)]; }
    InstanceGroup* GetGroup(char const* name) const;
    InstanceGroup* GetGroup(UniqueId const& id) const;
    int GetGroupIndex(UniqueId const& id) const;
    void GetGroupsOfType(std::string const& type, mem::vector<int>& out) const;
    void GetGroupsThatContain(UniqueId const& id, mem::vector<int>& out) const;
    bool IsGrouped(UniqueId const& id) const;
    InstanceGroup::EntityData* GetEntityData(UniqueId const& id) const;
    void UpdateEntityData(Entity* entity);
    // Out of every group and the id map; the entity has no unique id after.
    void DisavowAllKnowledge(Entity* entity);
    // The first group in list order whose marker the ray meets; -1 when none.
    int WorldGroupSelection(WorldRay const& ray) const;

    void LockGroupList() { m_groupListLock.Enter(); }
    void UnlockGroupList() { m_groupListLock.Exit(); }

    // The manager block. A block whose counts claim more than its bytes is
    // refused: false, with the groups read before the damaged one dropped
    // too, so that a half group list never stands for the file's.
    bool Load(BinaryReader& reader, bool append);
    void Save(ChunkedBinaryWriter& writer) const;

private:
    InstanceGroupManager() = default;
    ~InstanceGroupManager();
    void DeleteAllGroups();

    static InstanceGroupManager* s_manager;

    mem::vector<std::pair<std::string, mem::vector<RTTI_ClassInfo const*>>> m_types;
    mem::vector<InstanceGroup*> m_groups;
    CriticalSection m_groupListLock;
};

} // namespace GAME
