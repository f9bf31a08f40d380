// Instance groups and their manager. Group blocks come from world and map
// files, which are outside data: every count is checked against the bytes
// left before anything is allocated, and a block that does not fit is
// refused rather than read past.

#include "world/InstanceGroup.h"

#include "core/BinaryReader.h"
#include "core/ClassInfo.h"
#include "core/Color.h"
#include "core/Log.h"
#include "core/Name.h"
#include "core/RegionSpace.h"
#include "core/Singleton.h"
#include "core/UniqueIdMap.h"
#include "core/WorldRay.h"
#include "engine/EngineAccess.h"
#include "graphics/DebugRenderManager.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsPrimitiveDrawer.h"
#include "resources/ChunkedBinaryWriter.h"
#include "world/Entity.h"
#include "world/Region.h"

#include <algorithm>

namespace GAME {

namespace {

// Every id in group blocks is four words, word 0 first (unlike UniqueId's own
// stored form).
void WriteGroupId(ChunkedBinaryWriter& writer, UniqueId const& id)
{
    writer.WriteUInt32x4(id.w0, id.w1, id.w2, id.w3);
}

UniqueId ReadGroupId(BinaryReader& reader)
{
    UniqueId id;
    id.w0 = reader.ReadUInt32();
    id.w1 = reader.ReadUInt32();
    id.w2 = reader.ReadUInt32();
    id.w3 = reader.ReadUInt32();
    return id;
}

// The smallest stored member: id, region id, position (and from version 3
// the record name's length).
uint64_t MemberBytes(uint32_t version)
{
    // That is 44 bytes before version 3 and 48 from then on, so a version 3 block claiming 1000
    // members needs at least 48000 more bytes to be accepted.
    return 16 + 16 + 12 + (version >= 3 ? 4 : 0);
}

// The square of 0.5, the radius of the circle that Render draws at a group's centre, so that
// picking matches what is seen.
constexpr float kMarkerRadiusSquared = 0.25f;

} // namespace

// The fresh id lets other groups link to this one at once. Load replaces it with the stored id
// from version 2 on.
InstanceGroup::InstanceGroup(std::string const& type) : m_groupId(UniqueId::CreateUnique()), m_type(type) {}

// Changing the type empties the group, even if the new type equals the old one, because members
// were admitted by the filter of the type they were added under. Two type names are translated to
// the ones in use; a null type becomes the empty string.
void InstanceGroup::SetType(char const* type)
{
    std::string const text = type != nullptr ? type : "";
    if (text == "Unified Proxies")
        m_type = "Unified Entities";
    else if (text == "Unique Proxies")
        m_type = "Unique Entities";
    else
        m_type = text;
    m_ids.clear();
    m_records.clear();
}

// The type's classes are registered with the manager, so a group whose type is not registered
// there admits no entity.
bool InstanceGroup::FilterEntity(Entity* entity) const
{
    return InstanceGroupManager::Get()->FilterEntity(m_type, entity);
}

// Adds an entity that passes the type's filter and is not yet a member. m_ids and m_records run in
// parallel: entry i of one belongs to entry i of the other, and every change has to be made to
// both.
void InstanceGroup::AddEntity(Entity* entity)
{
    if (entity != nullptr && FilterEntity(entity)) {
        // Members are held by id and not by pointer, so the entity needs one before it is read.
        entity->EnsureUniqueID(true);
        UniqueId const& id = entity->GetUniqueID();
        if (!ListContains(id)) {
            WorldCoords const coords = entity->GetCoords();
            m_ids.push_back(id);
            m_records.push_back(
                {entity->GetObjectName(), GetRegionIdOf(coords.GetRegion()), coords.GetOrigin().GetRegionPosition()});
        }
    }
    if (IsEditorMode())
        CalcCenter();
}

void InstanceGroup::RemoveEntity(Entity* entity)
{
    if (entity == nullptr)
        return;
    // A copy, so that it stays the same while the lists change.
    UniqueId const id = entity->GetUniqueID();
    // Goes through the whole list, as Load does not refuse an id that is stored twice. The index
    // advances only when nothing was erased, since the next entry moves into the gap.
    for (size_t i = 0; i < m_ids.size();) {
        if (m_ids[i] == id) {
            m_ids.erase(m_ids.begin() + static_cast<ptrdiff_t>(i));
            m_records.erase(m_records.begin() + static_cast<ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    CalcCenter();
}

// Returns the id taken out, or a default one for an index out of range. Unlike the overload for an
// entity, it leaves the centre as it was until the next CalcCenter.
UniqueId InstanceGroup::RemoveEntity(int index)
{
    if (index < 0 || index >= GetNumID())
        return UniqueId();
    UniqueId const id = m_ids[static_cast<size_t>(index)];
    m_ids.erase(m_ids.begin() + index);
    m_records.erase(m_records.begin() + index);
    return id;
}

bool InstanceGroup::MoveEntityUp(int index)
{
    if (index < 1 || index >= GetNumID())
        return false;
    std::swap(m_ids[static_cast<size_t>(index)], m_ids[static_cast<size_t>(index - 1)]);
    std::swap(m_records[static_cast<size_t>(index)], m_records[static_cast<size_t>(index - 1)]);
    return true;
}

bool InstanceGroup::MoveEntityDown(int index)
{
    // Moving an entry down is moving the next one up: index 1 becomes MoveEntityUp(2), which swaps
    // entries 2 and 1. For an empty list the limit is -1, so every index is refused.
    if (index < 0 || index >= GetNumID() - 1)
        return false;
    return MoveEntityUp(index + 1);
}

// The pointer leads into m_records, so adding or removing members, SetType and Load can all make
// it invalid.
InstanceGroup::EntityData* InstanceGroup::GetEntityData(UniqueId const& id)
{
    auto const found = std::find(m_ids.begin(), m_ids.end(), id);
    return found != m_ids.end() ? &m_records[static_cast<size_t>(found - m_ids.begin())] : nullptr;
}

bool InstanceGroup::ListContains(UniqueId const& id) const
{
    return std::find(m_ids.begin(), m_ids.end(), id) != m_ids.end();
}

// Only the child's id is stored, so the link owns nothing. Render looks the group up again through
// the manager and skips an id that no longer leads to one.
void InstanceGroup::AddChild(InstanceGroup const* child)
{
    if (child != nullptr && std::find(m_children.begin(), m_children.end(), child->m_groupId) == m_children.end())
        m_children.push_back(child->m_groupId);
}

void InstanceGroup::RemoveChild(InstanceGroup const* child)
{
    if (child != nullptr)
        std::erase(m_children, child->m_groupId);
}

// Refreshes the name and place stored for a member. The place is that of the entity's "ExitPoint",
// whereas AddEntity stores the entity's own origin. An entity that is in no region keeps its last
// record.
void InstanceGroup::UpdateEntityData(Entity* entity)
{
    if (entity == nullptr || entity->GetCoords().GetRegion() == nullptr)
        return;
    UniqueId const id = entity->GetUniqueID();
    for (size_t i = 0; i < m_ids.size(); ++i) {
        if (m_ids[i] != id)
            continue;
        WorldCoords const exit = entity->GetAttachedCoords(Name::Create("ExitPoint"));
        m_records[i] = {entity->GetObjectName(), GetRegionIdOf(exit.GetRegion()), exit.GetOrigin().GetRegionPosition()};
    }
}

// Averages the box centres of the members that can be found and are in a region. If there are
// none, the previous centre is kept.
void InstanceGroup::CalcCenter()
{
    Region* reference = nullptr;
    Vec3 sum;
    int counted = 0;
    for (UniqueId const& id : m_ids) {
        Entity* member = UniqueIdMap::Get()->GetEntity(id);
        Region* region = member != nullptr ? member->GetRegion() : nullptr;
        if (region == nullptr)
            continue;
        // Positions in different regions cannot be added directly, so all are converted to the
        // space of the first region found, and the result is expressed in it too.
        if (reference == nullptr)
            reference = region;
        ABBox const box = member->GetRegionBoundingBox(false);
        sum += reference->GetRelativePosition(WorldVec3(region, box.center));
        ++counted;
    }
    if (counted > 0)
        m_center = WorldVec3(reference, sum * (1.0f / static_cast<float>(counted)));
}

void InstanceGroup::Render(Region* drawRegion, GraphicsPrimitiveDrawer& drawer, bool selected)
{
    // Members may have moved since the last call, so the centre is computed anew for each drawing.
    CalcCenter();
    Color const color = selected ? Color(0.85f, 0.0f, 0.0f, 1.0f) : Color(0.0f, 0.0f, 0.0f, 1.0f);
    drawer.SetColor(color);
    if (GraphicsEngine* graphics = CurrentGraphicsEngine())
        drawer.SetShader(graphics->GetOverlayShader());
    Vec3 const center = drawRegion != nullptr ? drawRegion->GetRelativePosition(m_center) : Vec3();
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    for (UniqueId const& id : m_ids) {
        Entity* member = UniqueIdMap::Get()->GetEntity(id);
        if (member == nullptr || member->GetCoords().GetRegion() == nullptr)
            continue;
        Region* region = member->GetCoords().GetRegion();
        ABBox const box = member->GetRegionBoundingBox(false);
        if (debug != nullptr)
            debug->RenderBox(region, box, color);
        // With a single member the centre is the middle of its own box, and a line to it would
        // have no length.
        if (m_ids.size() >= 2 && drawRegion != nullptr) {
            drawer.Begin(GraphicsPrimitiveDrawer::PRIMITIVE_LINES);
            drawer.SetVertex(drawRegion->GetRelativePosition(WorldVec3(region, box.center)));
            drawer.SetVertex(center);
            drawer.Flush();
        }
    }
    if (!m_ids.empty() && m_center.GetRegion() != nullptr)
        DrawSolidCircle(drawer, center, 0.5f, 24);
    if (!selected || m_center.GetRegion() == nullptr || drawRegion == nullptr)
        return;
    // Arrows to the linked groups are drawn for a selected group only. They end at the centre the
    // child last computed, and a child whose centre has no region yet is skipped.
    for (UniqueId const& childId : m_children) {
        InstanceGroup const* child = InstanceGroupManager::Get()->GetGroup(childId);
        if (child == nullptr || child->m_center.GetRegion() == nullptr)
            continue;
        DrawArrow(drawer, center, drawRegion->GetRelativePosition(child->m_center), Color(0.5f, 0.0f, 1.0f, 1.0f),
                  Color(1.0f, 0.0f, 1.0f, 1.0f), Vec3(0.0f, 1.0f, 0.0f));
    }
}

// Reads everything into locals and changes the group only at the end, so a block that is refused
// leaves it as it was. Version 2 added the group id and the children, version 3 the names of the
// members.
bool InstanceGroup::Load(BinaryReader& reader)
{
    uint32_t const version = reader.ReadUInt32();
    if (reader.HasOverrun())
        return false;
    // Such a block consists of its version word alone and counts as loaded, with the group
    // unchanged.
    if (static_cast<int32_t>(version) <= 0)
        return true;
    std::string name, type;
    if (!reader.ReadString(name) || !reader.ReadString(type))
        return false;
    uint32_t const count = reader.ReadUInt32();
    // The count is outside data, so it has to fit the bytes left before the two lists are sized by
    // it.
    if (reader.HasOverrun() || !reader.HasRecords(count, MemberBytes(version)))
        return false;
    mem::vector<UniqueId> ids(count);
    mem::vector<EntityData> records(count);
    for (uint32_t i = 0; i < count; ++i) {
        ids[i] = ReadGroupId(reader);
        if (version >= 3 && !reader.ReadString(records[i].name))
            return false;
        RegionId& region = records[i].regionId;
        region.w0 = reader.ReadUInt32();
        region.w1 = reader.ReadUInt32();
        region.w2 = reader.ReadUInt32();
        region.w3 = reader.ReadUInt32();
        reader.ReadVec3(records[i].position);
    }
    // Version 1 has neither an id nor children, so the group's current ones are carried over.
    UniqueId groupId = m_groupId;
    mem::vector<UniqueId> children = m_children;
    if (version >= 2) {
        groupId = ReadGroupId(reader);
        uint32_t const childCount = reader.ReadUInt32();
        // A child is one id of four words, 16 bytes.
        if (reader.HasOverrun() || !reader.HasRecords(childCount, 16))
            return false;
        children.resize(childCount);
        for (UniqueId& child : children)
            child = ReadGroupId(reader);
    }
    // The fixed-size reads above are not checked one by one; an overrun in any of them is caught
    // here, before the group is touched.
    if (reader.HasOverrun())
        return false;
    // Has to come before the lists are moved in, because SetType clears m_ids and m_records.
    SetType(type.c_str());
    m_name = std::move(name);
    m_ids = std::move(ids);
    m_records = std::move(records);
    m_groupId = groupId;
    m_children = std::move(children);
    return true;
}

// The order of the fields must match Load. Names, group id and children are written without
// condition, so kVersion has to be at least 3 for Load to read them back.
void InstanceGroup::Save(ChunkedBinaryWriter& writer) const
{
    writer.WriteUInt32(kVersion);
    writer.WriteString(m_name);
    writer.WriteString(m_type);
    writer.WriteUInt32(static_cast<uint32_t>(m_ids.size()));
    for (size_t i = 0; i < m_ids.size(); ++i) {
        WriteGroupId(writer, m_ids[i]);
        writer.WriteString(m_records[i].name);
        RegionId const& region = m_records[i].regionId;
        writer.WriteUInt32x4(region.w0, region.w1, region.w2, region.w3);
        writer.WriteVec3(m_records[i].position);
    }
    WriteGroupId(writer, m_groupId);
    writer.WriteUInt32(static_cast<uint32_t>(m_children.size()));
    for (UniqueId const& child : m_children)
        WriteGroupId(writer, child);
}

InstanceGroupManager* InstanceGroupManager::s_manager = nullptr;

// Creates the manager on first use, and again after Destroy; such a new manager has no groups and
// no registered types.
InstanceGroupManager* InstanceGroupManager::Get()
{
    if (s_manager == nullptr)
        s_manager = new InstanceGroupManager();
    return s_manager;
}

void InstanceGroupManager::Destroy()
{
    delete s_manager;
    s_manager = nullptr;
}

InstanceGroupManager::~InstanceGroupManager()
{
    DeleteAllGroups();
}

// The manager owns its groups, so every InstanceGroup pointer it gave out is invalid afterwards.
// Takes no lock itself; Load calls it with the list lock held.
void InstanceGroupManager::DeleteAllGroups()
{
    for (InstanceGroup* group : m_groups)
        delete group;
    m_groups.clear();
}

// Allows a class for a group type and registers the type when it is new. Further calls with the
// same type add more classes. The order of registration matters: it gives the index that
// GetKeyIndex returns, and the first type is the one CreateNewGroup uses.
void InstanceGroupManager::AddGroupAffiliation(std::string const& type, RTTI_ClassInfo const* classInfo)
{
    auto found = std::find_if(m_types.begin(), m_types.end(), [&](auto const& entry) { return entry.first == type; });
    if (found == m_types.end()) {
        m_types.emplace_back(type, mem::vector<RTTI_ClassInfo const*>());
        // Looked up anew, because adding an entry may move the storage and leave the old iterator
        // invalid.
        found = m_types.end() - 1;
    }
    found->second.push_back(classInfo);
}

bool InstanceGroupManager::FilterEntity(std::string const& type, Entity const* entity) const
{
    if (entity == nullptr)
        return false;
    auto const found =
        std::find_if(m_types.begin(), m_types.end(), [&](auto const& entry) { return entry.first == type; });
    if (found == m_types.end())
        return false;
    // The entity passes if its class is one of the type's classes or derives from one.
    RTTI_ClassInfo const& own = entity->GetRTTIClassInfo();
    return std::any_of(found->second.begin(), found->second.end(),
                       [&](RTTI_ClassInfo const* allowed) { return allowed != nullptr && own.IsA(allowed); });
}

// Appends to the list without clearing it. Into an empty list the names go in the order of
// GetKeyIndex.
void InstanceGroupManager::GetGroupTypes(mem::vector<std::string>& out) const
{
    for (auto const& entry : m_types)
        out.push_back(entry.first);
}

int InstanceGroupManager::GetKeyIndex(char const* type) const
{
    if (type == nullptr)
        return -1;
    for (size_t i = 0; i < m_types.size(); ++i)
        if (m_types[i].first == type)
            return static_cast<int>(i);
    return -1;
}

void InstanceGroupManager::CreateNewGroup()
{
    CriticalSectionLock hold(m_groupListLock);
    // With no type registered the group's type is empty.
    auto* group = new InstanceGroup(m_types.empty() ? std::string() : m_types.front().first);
    group->SetName("New Group");
    m_groups.push_back(group);
}

// The index must be valid, as it is not checked here. Groups behind the deleted one move down by
// one, so indices kept from earlier calls no longer fit.
void InstanceGroupManager::DeleteGroup(int index)
{
    CriticalSectionLock hold(m_groupListLock);
    InstanceGroup* group = m_groups[static_cast<size_t>(index)];
    m_groups.erase(m_groups.begin() + index);
    // Must come before the delete, since RemoveChild reads the id of the group being removed.
    RemoveAllLinksTo(group);
    delete group;
}

void InstanceGroupManager::RemoveAllLinksTo(InstanceGroup const* group)
{
    for (InstanceGroup* other : m_groups)
        other->RemoveChild(group);
}

// Returns the first group of that name. Names need not be unique: CreateNewGroup gives each new
// group the same one. The overload for an id is the way to find a particular group.
InstanceGroup* InstanceGroupManager::GetGroup(char const* name) const
{
    if (name == nullptr)
        return nullptr;
    for (InstanceGroup* group : m_groups)
        if (group->GetName() == name)
            return group;
    return nullptr;
}

InstanceGroup* InstanceGroupManager::GetGroup(UniqueId const& id) const
{
    int const index = GetGroupIndex(id);
    return index >= 0 ? m_groups[static_cast<size_t>(index)] : nullptr;
}

int InstanceGroupManager::GetGroupIndex(UniqueId const& id) const
{
    for (size_t i = 0; i < m_groups.size(); ++i)
        if (m_groups[i]->GetGroupID() == id)
            return static_cast<int>(i);
    return -1;
}

void InstanceGroupManager::GetGroupsOfType(std::string const& type, mem::vector<int>& out) const
{
    for (size_t i = 0; i < m_groups.size(); ++i)
        if (m_groups[i]->GetType() == type)
            out.push_back(static_cast<int>(i));
}

// Appends the indices of the groups without clearing the list; an entity can be a member of
// several groups.
void InstanceGroupManager::GetGroupsThatContain(UniqueId const& id, mem::vector<int>& out) const
{
    for (size_t i = 0; i < m_groups.size(); ++i)
        if (m_groups[i]->ListContains(id))
            out.push_back(static_cast<int>(i));
}

bool InstanceGroupManager::IsGrouped(UniqueId const& id) const
{
    return std::any_of(m_groups.begin(), m_groups.end(), [&](InstanceGroup const* g) { return g->ListContains(id); });
}

// Returns the record in the first group that has the id. Other groups may hold records of their
// own for the same entity, and UpdateEntityData refreshes them all.
InstanceGroup::EntityData* InstanceGroupManager::GetEntityData(UniqueId const& id) const
{
    for (InstanceGroup* group : m_groups)
        if (InstanceGroup::EntityData* data = group->GetEntityData(id))
            return data;
    return nullptr;
}

void InstanceGroupManager::UpdateEntityData(Entity* entity)
{
    if (entity == nullptr)
        return;
    UniqueId const id = entity->GetUniqueID();
    for (InstanceGroup* group : m_groups)
        if (group->ListContains(id))
            group->UpdateEntityData(entity);
}

// Takes the entity out of every group and then removes its id. The order matters, because the
// groups find their members by that id.
void InstanceGroupManager::DisavowAllKnowledge(Entity* entity)
{
    if (entity == nullptr || !entity->HasUniqueID())
        return;
    for (InstanceGroup* group : m_groups)
        group->RemoveEntity(entity);
    // Removes the id from the map as well.
    entity->RemoveUniqueID();
}

// Returns the index of the first group, in list order and not by distance, whose centre marker the
// ray hits, or -1. Groups whose centre has no region are passed over.
int InstanceGroupManager::WorldGroupSelection(WorldRay const& ray) const
{
    for (size_t i = 0; i < m_groups.size(); ++i) {
        WorldVec3 const& center = m_groups[i]->GetCenter();
        Region* region = center.GetRegion();
        if (region == nullptr)
            continue;
        Vec3 origin;
        if (ray.origin.GetRegion() != nullptr)
            origin = region->GetRelativePosition(ray.origin);
        Vec3 const d = center.GetRegionPosition() - origin;
        // h is how far along the ray the centre lies and g its squared distance from the origin,
        // so g - h * h is the squared distance from the ray, provided the direction has length 1.
        // For direction (1, 0, 0) and d = (3, 0.4, 0), h is 3 and g is 9.16; the 0.16 left is
        // within 0.25, a hit.
        float const h = Dot(ray.direction, d);
        float const g = Dot(d, d);
        // The centre lies behind the origin, and the origin is outside the marker. From inside the
        // marker any direction hits.
        if (h < 0.0f && g > kMarkerRadiusSquared)
            continue;
        if (g < kMarkerRadiusSquared || g - h * h <= kMarkerRadiusSquared)
            return static_cast<int>(i);
    }
    return -1;
}

// Without append the present groups are deleted before anything is read, so they are gone even if
// the block is then refused. With append they stay, whatever the outcome.
bool InstanceGroupManager::Load(BinaryReader& reader, bool append)
{
    CriticalSectionLock hold(m_groupListLock);
    if (!append)
        DeleteAllGroups();
    // The leading word is read only to step over it; Save writes 0 there.
    reader.ReadUInt32();
    uint32_t const count = reader.ReadUInt32();
    // The smallest group block is its version word.
    if (reader.HasOverrun() || !reader.HasRecords(count, 4)) {
        Log(LOG_ERROR, "Instance groups: %u groups cannot fit in their %zu bytes", count, reader.GetSize());
        return false;
    }
    // Marks where the new groups begin, so that a failure removes those alone. With 3 groups
    // present and the third new one failing, entries 3 to 5 are deleted and the list goes back to
    // 3.
    size_t const first = m_groups.size();
    m_groups.reserve(first + count);
    for (uint32_t i = 0; i < count; ++i) {
        auto* group = new InstanceGroup("Temporary");
        // Added before it is loaded, so that the clean-up below also covers the group that fails.
        m_groups.push_back(group);
        if (!group->Load(reader)) {
            Log(LOG_ERROR, "Instance groups: group %u runs past its block; the block is refused", i);
            for (size_t k = first; k < m_groups.size(); ++k)
                delete m_groups[k];
            m_groups.resize(first);
            return false;
        }
    }
    return true;
}

// Writes the leading word and the count that Load expects, then the groups in list order, so that
// their indices are the same after a load without append.
void InstanceGroupManager::Save(ChunkedBinaryWriter& writer) const
{
    writer.WriteUInt32(0);
    writer.WriteUInt32(static_cast<uint32_t>(m_groups.size()));
    for (InstanceGroup const* group : m_groups)
        group->Save(writer);
}

} // namespace GAME
