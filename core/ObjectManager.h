#pragma once

#include "core/ClassInfo.h"
#include "core/Containers.h"
#include "core/CriticalSection.h"
#include "core/Singleton.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace GAME {

class DatabaseArchive;
class EffectEntity;
class LoadTable;
class Object;
class ObjectManager;
class TableDepot;

// What the object manager reads from the engine: the host index that fills
// the top four bits of new ids and the game database its record cache reads.
// The engine installs these when it is made; without them ids carry host 0
// and every record is missing. Install before other threads create objects;
// reading is safe from any thread.
struct ObjectManagerHooks
{
    uint32_t (*getHostIndex)() = nullptr;
    DatabaseArchive* (*getDatabaseArchive)() = nullptr;
};
void SetObjectManagerHooks(ObjectManagerHooks const& hooks);
// The engine's game database, or null.
DatabaseArchive* GetObjectDatabaseArchive();

// What the object manager does for the classes above core (entities are
// preloaded when cached and take their attachments with them when queued for
// deletion). Installed with the library's class list when the library loads.
struct ObjectClassHooks
{
    // A newly created shared object, before it enters the cache.
    void (*onCached)(Object* object) = nullptr;
    // An object just queued for deletion, under the manager's main lock; it
    // may queue further objects.
    void (*onQueued)(ObjectManager& manager, Object* object) = nullptr;
};
void SetObjectClassHooks(ObjectClassHooks const& hooks);

// The process-wide registry of Objects: hands out 32-bit object ids (bits
// 0-27 a counter, bits 28-31 the host index), creates objects from database
// records by their "Class" value, maps ids and name digests to objects, keeps
// shared objects with reference counts and defers every deletion to a sweep
// that the engine runs each frame. It owns the record cache through which
// every record is loaded. Any thread may create, look up, cache, release and
// queue objects; the sweep and the dumps belong to the main thread.
class ObjectManager : public Singleton<ObjectManager>
{
public:
    // Counter values fill the low 28 bits of an id.
    static constexpr uint32_t kIdCounterMask = 0x0FFFFFFFu;
    static constexpr unsigned kDestroyAll = 0xFFFFFFFFu;

    // Creation. A result of 0 or null is a failure, already logged.
    unsigned CreateObjectID();
    // `id` 0 asks for a new id.
    Object* CreateObjectFromFile(std::string const& recordName, unsigned id, bool load);
    // The same, then a registry cast to C; an object of another class is
    // logged, queued for deletion and null is returned.
    template <class C> C* CreateObjectFromFile(std::string const& recordName, unsigned id = 0, bool load = true)
    {
        return static_cast<C*>(CreateObjectOfClass(recordName, id, load, C::GetStaticClassInfo()));
    }
    // The typed creation for effect entities; the caller includes their
    // header (the parameter only defers the class until then).
    template <class C = EffectEntity> C* CreateEffectEntityFromFile(std::string const& recordName)
    {
        return CreateObjectFromFile<C>(recordName);
    }
    // The first half: the object of the record's class, named; no id, not
    // registered, not loaded.
    Object* CreateObjectFromFilePartial(std::string const& recordName);
    // The second half: gives the id, registers the object and loads it.
    void FinishCreateObjectFromFilePartial(Object* object, unsigned id);
    // Registers a new object of the class with a new id; no record, no name.
    Object* CreateObject(std::string const& className);
    // Loads the object again from the record of its own name.
    bool LoadObjectData(Object* object);

    // Look-up. Null for an unknown id or another class.
    Object* GetObject(unsigned id);
    template <class C> C* GetObject(unsigned id) { return RegistryCast<C>(GetObject(id)); }
    // Under the main lock, so that a concurrent registration is seen whole.
    unsigned GetNumObjects() const;
    // Appends every registered object (the vector is not cleared).
    void GetObjectList(mem::vector<Object const*>& objects) const;
    // The first registered object of that name digest, or null.
    Object* GetObjectByNameHash(uint32_t nameHash) const;

    // Shared objects: one per record name, alive until the last Release.
    Object* CacheObjectEx(std::string const& recordName, char const* file, int line);
    void Release(std::string const& recordName);

    // Deletion: queued once, deleted by DestroyPendingObjects; meanwhile the
    // object stays valid but can no longer be found by id.
    void DestroyObjectEx(Object* object, char const* file, int line);
    // 0 picks the number from the backlog; kDestroyAll deletes everything,
    // including what the destructors queue meanwhile.
    void DestroyPendingObjects(unsigned count);
    void SetPanicThresholdAndRate(unsigned threshold, unsigned rate);
    bool IsObjectOnDeletedList(Object* object) const;
    bool IsObjectIdOnDeletedList(unsigned id) const;
    unsigned GetNumDeletedObjects() const;

    // Records, through the owned record cache.
    LoadTable const& GetLoadTable(std::string const& recordName) const;
    LoadTable const* LoadTableFile(std::string const& recordName);
    bool HasRecord(std::string const& recordName);
    void TableDepotDumpStats() const;
    void ClearRecordData();

    // Diagnostics.
    void EnableDebugging(bool enabled) { m_debugging = enabled; }
    void LogLeakedObjects() const;
    // "objects.txt" and "detailedObjects.txt" in the working folder.
    void DumpObjectList() const;
    void DumpDetailedObjectList() const;

    // Sets the id counter, so that tests reach its wrap without making 2^28
    // ids; ids of the new value onward are handed out as after a wrap when
    // `wrapped` is true.
    void SetIdCounter(uint32_t counter, bool wrapped);

private:
    friend class Singleton<ObjectManager>;

    struct PendingDeletion
    {
        Object* object;
        std::string file;
        int line;
    };
    struct CacheEntry
    {
        Object* object;
        int32_t references;
    };

    ObjectManager();
    ~ObjectManager();

    Object* CreateObjectOfClass(std::string const& recordName, unsigned id, bool load, RTTI_ClassInfo const& wanted);
    // Creates the object of the table's "Class"; logs nothing.
    static Object* CreateFromTable(LoadTable const& table, std::string& className);
    // Enters the object under its id and name digest; the caller holds the
    // main lock. A key already present keeps its entry.
    void Register(Object* object);
    void RemoveAwaitingId(unsigned id, Object* object);
    // The deletion steps, each under the main lock; the deletes run outside it.
    unsigned PickDeletionCount(unsigned count) const;
    bool TakeNewestPending(unsigned most, std::vector<PendingDeletion>& batch);
    void ForgetPending(Object* object);
    void AddDebugStatistics(unsigned count) const;

    // Only while a new id is made; always taken after the main lock.
    CriticalSection m_idLock;
    mutable CriticalSection m_lock;
    std::unordered_map<uint32_t, Object*> m_objects;
    std::unordered_map<uint32_t, Object*> m_objectsByName;
    mutable CriticalSection m_cacheLock;
    std::unordered_map<std::string, CacheEntry> m_cache;
    unsigned m_panicThreshold = 25000;
    unsigned m_panicRate = 250;
    std::vector<PendingDeletion> m_pendingDeletions;
    // The pending objects themselves, so that an object is queued once even
    // when its id was reused or it never had one.
    std::unordered_set<Object*> m_pendingObjects;
    std::unordered_multimap<uint32_t, Object*> m_idsAwaitingDeletion;
    uint32_t m_idCounter = 1;
    bool m_wrapped = false;
    std::unique_ptr<TableDepot> m_tableDepot;
    std::atomic<bool> m_debugging{false};
};

} // namespace GAME
