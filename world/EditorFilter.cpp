#include "world/EditorFilter.h"

#include "core/ObjectManager.h"
#include "world/Entity.h"

namespace GAME {

EditorFilter* EditorFilter::instance = nullptr;

EditorFilter::EditorFilter()
{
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
    if (m_timer.GetTotalElapsedTime() <= kSyncIntervalMs)
        return;
    m_timer.Reset();
    for (auto& [id, entry] : m_objects) {
        bool const wanted = GetFilter(entry.type);
        if (wanted == entry.applied)
            continue;
        if (Entity* entity = ObjectManager::Get()->GetObject<Entity>(id))
            entity->SetVisibility(!wanted);
        entry.applied = wanted;
    }
}

} // namespace GAME
