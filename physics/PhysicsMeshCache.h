#pragma once

#include "core/CriticalSection.h"
#include "core/Singleton.h"

#include <map>
#include <string>

namespace GAME {

class PhysicsMeshBase;

// The process-wide cache of collision meshes, keyed by the file name of the
// mesh resource that carried them, so that every load of one mesh file shares
// one copy. It owns the meshes. A mesh resource marks its entry released when
// it goes away; the engine trims released, unreferenced meshes every 10 s of
// frame time once more than 50 are cached. Every operation takes the cache's
// lock, so any thread may call them.
class PhysicsMeshCache : public Singleton<PhysicsMeshCache>
{
public:
    static constexpr int kTrimInterval = 10000;
    static constexpr size_t kTrimThreshold = 50;
    static constexpr int kMaxDeletionsPerTrim = 10;

    // The cached mesh or null; a found entry is no longer released.
    PhysicsMeshBase* Find(std::string const& name);
    // Caches `mesh` under the name and takes it over. When the name already
    // holds a mesh (another thread loaded the same file first), `mesh` is
    // deleted and the cached one is returned instead: callers use the result.
    [[nodiscard]] PhysicsMeshBase* Add(std::string const& name, PhysicsMeshBase* mesh);
    // Marks the entry released, when there is one.
    void MarkReleased(std::string const& name);

    // Counts the frame's milliseconds off the trim timer; true when the timer
    // has run out and Update is due.
    bool AdvanceTimer(int milliseconds);
    // With more than kTrimThreshold entries, deletes at most
    // kMaxDeletionsPerTrim meshes that are released and unreferenced; then
    // restarts the timer.
    void Update();

    size_t GetNumMeshes() const;
    int GetTimer() const;

private:
    friend class Singleton<PhysicsMeshCache>;

    struct Entry
    {
        PhysicsMeshBase* mesh = nullptr;
        bool released = false;
    };

    PhysicsMeshCache() = default;
    ~PhysicsMeshCache();

    mutable CriticalSection m_criticalSection;
    std::map<std::string, Entry> m_entries;
    int m_timer = kTrimInterval;
};

} // namespace GAME
