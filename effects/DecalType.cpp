/*
 * Loads decal types from records and shares them by name through a counted registry. LoadDecalType
 * finds or creates a type and hands the caller one reference, ReferenceDecalType adds one to a
 * type already registered, and UnloadDecalType takes one back and destroys the type with the last.
 * Two maps, by name and by pointer, point at the same heap entry, so they must change together
 * under the lock.
 */
#include "effects/DecalType.h"

#include "core/Log.h"
#include "core/ObjectManager.h"
#include "engine/EngineAccess.h"
#include "graphics/GraphicsEngine.h"
#include "graphics/GraphicsShader2.h"
#include "graphics/GraphicsTexture.h"
#include "resources/LoadTable.h"
#include "resources/ResourceLoader.h"

namespace GAME {

RTTI_DEFINE_CLASS(DecalType, Object)

namespace {

void EnqueueDecalTypeResource(Resource const* resource)
{
    ResourceLoader* loader = CurrentResourceLoader();
    if (loader != nullptr && resource != nullptr)
        loader->EnqueueResource(resource, RESOURCE_PRIORITY_HIGH, true, false);
}

void DestroyDecalType(DecalType* type)
{
    if (ObjectManager* objects = ObjectManager::Get())
        objects->DestroyObjectEx(type, __FILE__, __LINE__);
}

} // namespace

void DecalType::Load(LoadTable const& table)
{
    Object::Load(table);
    m_width = table.GetFloat("width", 1.0f);
    m_height = table.GetFloat("height", 1.0f);
    m_texture = table.LoadTexture("texture", 0);
    std::string const shader = table.GetValue("shader", "");
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (!shader.empty() && graphics != nullptr)
        m_shader = graphics->LoadShader2(shader);
    EnqueueDecalTypeResource(m_texture);
    EnqueueDecalTypeResource(m_shader);
}

// Gives back the texture and shader that Load obtained; without a graphics engine there is nothing
// to give them back to.
DecalType::~DecalType()
{
    GraphicsEngine* graphics = CurrentGraphicsEngine();
    if (graphics == nullptr)
        return;
    if (m_texture != nullptr)
        graphics->UnloadTexture(m_texture);
    if (m_shader != nullptr)
        graphics->UnloadShader2(m_shader);
}

DecalTypeMgr& DecalTypeMgr::Get()
{
    static DecalTypeMgr registry;
    return registry;
}

DecalTypeMgr::~DecalTypeMgr()
{
    // Each entry is in both maps, so it is deleted through this one only. Types are destroyed
    // whatever their counts.
    for (auto& [type, entry] : m_byType) {
        DestroyDecalType(entry->type);
        delete entry;
    }
    m_byType.clear();
    m_byName.clear();
}

DecalType const* DecalTypeMgr::LoadDecalType(std::string const& name)
{
    if (name.empty())
        return nullptr;
    {
        // The lock covers only the lookup, so other threads can use the registry while this one
        // reads a record from file.
        CriticalSectionLock lock(m_lock);
        auto found = m_byName.find(name);
        if (found != m_byName.end()) {
            ++found->second->referenceCount;
            return found->second->type;
        }
    }

    ObjectManager* objects = ObjectManager::Get();
    DecalType* created = objects != nullptr ? objects->CreateObjectFromFile<DecalType>(name) : nullptr;
    if (created == nullptr) {
        // A failure isn't remembered: the next call with this name tries the file again.
        Log(LOG_WARNING, "Could not create DecalType '%s'!", name.c_str());
        return nullptr;
    }

    // Another thread may have made the same name while this one read the
    // record: the first one registered wins, so one name never names two
    // types, and this thread's copy goes once the lock is let go.
    DecalType* winner = nullptr;
    {
        CriticalSectionLock lock(m_lock);
        auto found = m_byName.find(name);
        if (found != m_byName.end()) {
            ++found->second->referenceCount;
            winner = found->second->type;
        } else {
            // The count starts at 1 for the caller, who has to match it with one UnloadDecalType.
            auto* entry = new Entry{1, created};
            m_byName.emplace(name, entry);
            m_byType.emplace(created, entry);
            return created;
        }
    }
    DestroyDecalType(created);
    return winner;
}

// Returns false, adding nothing, for a pointer that isn't registered. A type loaded once and then
// referenced here stands at 2 and needs two unloads to go.
bool DecalTypeMgr::ReferenceDecalType(DecalType const* type)
{
    CriticalSectionLock lock(m_lock);
    auto found = m_byType.find(type);
    if (found == m_byType.end())
        return false;
    ++found->second->referenceCount;
    return true;
}

void DecalTypeMgr::UnloadDecalType(DecalType const* type)
{
    if (type == nullptr)
        return;
    DecalType* released = nullptr;
    {
        CriticalSectionLock lock(m_lock);
        auto found = m_byType.find(type);
        if (found == m_byType.end())
            return;
        Entry* entry = found->second;
        if (entry->referenceCount > 1) {
            --entry->referenceCount;
            return;
        }
        // The entry leaves both maps before the lock is let go, so no other thread can find the
        // type while it is being destroyed. The name is read from the object, which therefore has
        // to be still alive here.
        released = entry->type;
        m_byType.erase(found);
        m_byName.erase(released->GetObjectName());
        delete entry;
    }
    DestroyDecalType(released);
}

// The count is a snapshot that other threads may change once the lock is released; an unregistered
// type gives 0.
unsigned DecalTypeMgr::GetReferenceCount(DecalType const* type)
{
    CriticalSectionLock lock(m_lock);
    auto found = m_byType.find(type);
    return found != m_byType.end() ? found->second->referenceCount : 0u;
}

size_t DecalTypeMgr::GetNumTypes()
{
    CriticalSectionLock lock(m_lock);
    return m_byType.size();
}

} // namespace GAME
