/*
 * Keeps one mesh per name and deletes those no longer wanted in small batches. Find and Add hand
 * out meshes and clear the released mark, MarkReleased sets it, and Update deletes only entries
 * that are both marked and unreferenced. AdvanceTimer merely reports that a trim is due; the
 * caller must then call Update, which restarts the timer.
 */
#include "physics/PhysicsMeshCache.h"

#include "physics/PhysicsMeshBase.h"

namespace GAME {

PhysicsMeshCache::~PhysicsMeshCache()
{
    for (auto& [name, entry] : m_entries)
        delete entry.mesh;
}

PhysicsMeshBase* PhysicsMeshCache::Find(std::string const& name)
{
    CriticalSectionLock lock(m_criticalSection);
    auto const found = m_entries.find(name);
    if (found == m_entries.end())
        return nullptr;
    // Keeps Update from trimming the mesh before the caller has counted its reference, unless the
    // entry is marked again.
    found->second.released = false;
    return found->second.mesh;
}

PhysicsMeshBase* PhysicsMeshCache::Add(std::string const& name, PhysicsMeshBase* mesh)
{
    CriticalSectionLock lock(m_criticalSection);
    // A null mesh is never stored; the call becomes a look-up that leaves the released mark alone.
    if (mesh == nullptr) {
        auto const found = m_entries.find(name);
        return found == m_entries.end() ? nullptr : found->second.mesh;
    }
    auto const [at, added] = m_entries.try_emplace(name, Entry{mesh, false});
    if (added)
        return mesh;
    // The entry stays; the caller's copy would be owned by nobody.
    if (mesh != at->second.mesh)
        delete mesh;
    at->second.released = false;
    return at->second.mesh;
}

void PhysicsMeshCache::MarkReleased(std::string const& name)
{
    CriticalSectionLock lock(m_criticalSection);
    auto const found = m_entries.find(name);
    if (found != m_entries.end())
        found->second.released = true;
}

bool PhysicsMeshCache::AdvanceTimer(int milliseconds)
{
    CriticalSectionLock lock(m_criticalSection);
    // At 16 ms a call, the 625th reaches 0 and returns true, as do later calls until Update.
    m_timer -= milliseconds;
    return m_timer <= 0;
}

void PhysicsMeshCache::Update()
{
    CriticalSectionLock lock(m_criticalSection);
    if (m_entries.size() > kTrimThreshold) {
        int deleted = 0;
        // The threshold only starts a trim: 51 entries may shrink to 41.
        for (auto at = m_entries.begin(); at != m_entries.end() && deleted < kMaxDeletionsPerTrim;) {
            Entry const& entry = at->second;
            if (entry.released && (entry.mesh == nullptr || entry.mesh->GetRefCount() == 0)) {
                delete entry.mesh;
                at = m_entries.erase(at);
                ++deleted;
            } else {
                ++at;
            }
        }
    }
    m_timer = kTrimInterval;
}

size_t PhysicsMeshCache::GetNumMeshes() const
{
    CriticalSectionLock lock(m_criticalSection);
    return m_entries.size();
}

int PhysicsMeshCache::GetTimer() const
{
    CriticalSectionLock lock(m_criticalSection);
    return m_timer;
}

} // namespace GAME
