/*
 * Hides and shows editor objects in two separate ways. Setting a kind's filter only records a
 * wish; Sync later compares that wish with what was last applied to each registered object and
 * changes the visibility where they differ. Hiding by hand acts at once and remembers the ids,
 * from which ClearCustomFilter undoes it. Both ways hold objects by id and look them up on each
 * use, so an object deleted meanwhile is passed over.
 */
#include "world/EditorFilter.h"

#include "core/ObjectManager.h"
#include "graphics/GraphicsShader2.h"
#include "scene/GraphicsMeshInstance.h"
#include "world/Actor.h"
#include "world/Entity.h"

namespace GAME {

EditorFilter* EditorFilter::instance = nullptr;

EditorFilter::EditorFilter()
{
    // The seven kinds are entered here once. The setters and getters use find and never insert, so
    // a kind outside the range stays out of the map and out of GetFilterAll and GetFilterNone.
    for (int type = kFirstType; type <= kLastType; ++type)
        m_filters[static_cast<EditorFilterType>(type)] = false;
}

EditorFilter::~EditorFilter() = default;

EditorFilter* EditorFilter::Get()
{
    if (instance == nullptr)
        instance = new EditorFilter();
    return instance;
}

void EditorFilter::Destroy()
{
    delete instance;
    // Cleared so that a later Get makes a new instance instead of returning the deleted one.
    instance = nullptr;
}

void EditorFilter::SetFilter(EditorFilterType type, bool hide)
{
    auto const found = m_filters.find(type);
    if (found != m_filters.end())
        found->second = hide;
}

bool EditorFilter::GetFilter(EditorFilterType type) const
{
    auto const found = m_filters.find(type);
    return found != m_filters.end() && found->second;
}

void EditorFilter::SetFilterAll()
{
    for (auto& [type, hide] : m_filters)
        hide = true;
}

void EditorFilter::SetFilterNone()
{
    for (auto& [type, hide] : m_filters)
        hide = false;
}

bool EditorFilter::GetFilterAll() const
{
    // With only kind 4 hidden, both this and GetFilterNone answer false; the two are not
    // opposites.
    for (auto const& [type, hide] : m_filters)
        if (!hide)
            return false;
    return true;
}

bool EditorFilter::GetFilterNone() const
{
    for (auto const& [type, hide] : m_filters)
        if (hide)
            return false;
    return true;
}

void EditorFilter::AddFilterObject(uint32_t objectId, EditorFilterType type)
{
    if (objectId == 0)
        return;
    // Entering an id again resets its applied flag, so if its kind is hidden the next walk hides
    // the object once more.
    m_objects[objectId] = Entry{false, type};
}

bool EditorFilter::IsObjectFiltered(uint32_t objectId) const
{
    auto const found = m_objects.find(objectId);
    return found != m_objects.end() && found->second.applied;
}

void EditorFilter::Sync()
{
    m_timer.Update(false);
    // At exactly 500 ms the walk still waits; it runs from the first update beyond that.
    if (m_timer.GetTotalElapsedTime() <= kSyncIntervalMs)
        return;
    m_timer.Reset();
    for (auto& [id, entry] : m_objects) {
        bool const wanted = GetFilter(entry.type);
        // Objects already in the wanted state are left alone, so a visibility set elsewhere stays
        // until their kind's filter is switched.
        if (wanted == entry.applied)
            continue;
        if (Entity* entity = ObjectManager::Get()->GetObject<Entity>(id))
            entity->SetVisibility(!wanted);
        entry.applied = wanted;
    }
}

void EditorFilter::AddCustomFilter(uint32_t objectId)
{
    ObjectManager* objects = ObjectManager::Get();
    Actor* actor = objects->GetObject<Actor>(objectId);
    if (actor == nullptr || actor->GetMeshInstance() == nullptr)
        return;
    actor->GetMeshInstance()->SetOverrideShader(kHiddenShader);
    for (int i = 0; i < actor->GetNumAttachedEntities(); ++i) {
        Entity* child = actor->GetAttachedEntity(i);
        if (child == nullptr)
            continue;
        // An attached actor without a mesh instance is left as it is but still remembered;
        // ClearCustomFilter makes the same test and passes over it.
        if (auto* childActor = RegistryCast<Actor>(child)) {
            if (childActor->GetMeshInstance() != nullptr)
                childActor->GetMeshInstance()->SetOverrideShader(kHiddenShader);
        } else {
            HideShowObject(child->GetObjectId(), true);
        }
        m_customFiltered.insert(child->GetObjectId());
    }
    m_customFiltered.insert(objectId);
}

void EditorFilter::ClearCustomFilter()
{
    ObjectManager* objects = ObjectManager::Get();
    for (uint32_t id : m_customFiltered) {
        Entity* entity = objects->GetObject<Entity>(id);
        if (entity == nullptr)
            continue;
        if (auto* actor = RegistryCast<Actor>(entity)) {
            if (GraphicsMeshInstance* instance = actor->GetMeshInstance()) {
                // Only the shader this filter gave: an override installed
                // since (a dissolve's) belongs to whoever installed it.
                GraphicsShader2 const* shader = instance->GetOverrideShader();
                if (shader != nullptr && shader->GetFileNameString() == kHiddenShader)
                    instance->UnloadOverrideShader(shader);
            }
        } else {
            HideShowObject(id, false);
        }
    }
    // Emptied only after the walk, since the loop reads the ids from this set.
    m_customFiltered.clear();
}

void EditorFilter::HideShowObject(uint32_t objectId, bool hide)
{
    if (Entity* entity = ObjectManager::Get()->GetObject<Entity>(objectId))
        entity->SetVisibility(!hide);
}

} // namespace GAME
