/*
 * Creates objects from database records or class names, finds them by id or name hash, shares
 * cached ones by reference count and deletes them in batches. Creation takes an id, builds the
 * object through the class info, registers it and then loads it. Destruction has two steps:
 * DestroyObjectEx unregisters and queues, and DestroyPendingObjects deletes later. m_lock guards
 * the registry and the deletion lists, m_cacheLock the cache. Where both are needed at once m_lock
 * comes first, so nothing here takes m_lock while holding m_cacheLock.
 */
#include "core/ObjectManager.h"

#include "core/Log.h"
#include "core/Log.h"
#include "core/Object.h"
#include "core/TableDepot.h"
#include "platform/FileIO.h"
#include "resources/LoadTable.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

namespace GAME {

namespace {

// Backlogs from this size on are worked off a tenth a frame.
constexpr unsigned kBacklogBatchStart = 210;
// Below the batch start this rate holds. The two meet without a drop: 209 pending objects give 20
// deletions and 210 give 21.
constexpr unsigned kNormalDeletionsPerFrame = 20;
constexpr unsigned kMaxBacklogDeletionsPerFrame = 100;

// The hooks are atomic so that they can be set while other threads call through them.
std::atomic<uint32_t (*)()> s_getHostIndex{nullptr};
std::atomic<DatabaseArchive* (*)()> s_getDatabaseArchive{nullptr};
std::atomic<void (*)(Object*)> s_onCached{nullptr};
std::atomic<void (*)(ObjectManager&, Object*)> s_onQueued{nullptr};

uint32_t CurrentHostIndex()
{
    // Loaded once into a local, so the pointer tested is the pointer called even if the hook
    // changes in between. Without a hook the host index is 0.
    auto const hook = s_getHostIndex.load();
    return hook ? hook() : 0;
}

} // namespace

void SetObjectManagerHooks(ObjectManagerHooks const& hooks)
{
    s_getHostIndex = hooks.getHostIndex;
    s_getDatabaseArchive = hooks.getDatabaseArchive;
}

DatabaseArchive* GetObjectDatabaseArchive()
{
    auto const hook = s_getDatabaseArchive.load();
    return hook ? hook() : nullptr;
}

void SetObjectClassHooks(ObjectClassHooks const& hooks)
{
    s_onCached = hooks.onCached;
    s_onQueued = hooks.onQueued;
}

ObjectManager::ObjectManager() : m_tableDepot(std::make_unique<TableDepot>()) {}

// Defined here, where TableDepot is complete, as the unique_ptr needs to delete it.
ObjectManager::~ObjectManager() = default;

unsigned ObjectManager::CreateObjectID()
{
    // The host index fills the top four bits, so hosts with different indices never produce the
    // same id: index 3 gives ids from 0x30000000 on.
    uint32_t const host = CurrentHostIndex() << 28;
    // The main lock first (the engine-wide order), since after a wrap the
    // counter is checked against the id map.
    CriticalSectionLock mainLock(m_lock);
    CriticalSectionLock idLock(m_idLock);
    // The value with all counter bits set is not handed out; it marks the wrap. Until the first
    // wrap ids are taken straight from the counter, and from then on values still in the id map
    // are skipped.
    if ((m_idCounter & kIdCounterMask) == kIdCounterMask) {
        m_wrapped = true;
        m_idCounter = 0;
    }
    if (m_wrapped) {
        // The full id decides: an id map entry only collides with the same
        // host's counter value. Id 0 means no id, so it is never handed out.
        while ((host | m_idCounter) == 0 || m_objects.count(host | m_idCounter) != 0) {
            ++m_idCounter;
            if ((m_idCounter & kIdCounterMask) == kIdCounterMask)
                m_idCounter = 0;
        }
    }
    uint32_t const taken = m_idCounter++;
    return host | taken;
}

void ObjectManager::SetIdCounter(uint32_t counter, bool wrapped)
{
    CriticalSectionLock mainLock(m_lock);
    CriticalSectionLock idLock(m_idLock);
    m_idCounter = counter;
    m_wrapped = wrapped;
}

// Hands the class name back as well, so that callers can tell a record without a "Class" value,
// which they pass over silently, from a class that could not be created.
Object* ObjectManager::CreateFromTable(LoadTable const& table, std::string& className)
{
    className = table.GetValue("Class", "");
    return static_cast<Object*>(Object::GetStaticClassInfo().CreateByName(className.c_str()));
}

// The caller holds m_lock, and the object's id and name must already be set, because they are the
// keys it is filed under.
void ObjectManager::Register(Object* object)
{
    m_objects.emplace(object->GetObjectId(), object);
    m_objectsByName.emplace(object->GetObjectNameHash(), object);
}

// Queued objects can share an id, so the entry is matched by pointer as well. The caller holds
// m_lock.
void ObjectManager::RemoveAwaitingId(unsigned id, Object* object)
{
    auto const [first, last] = m_idsAwaitingDeletion.equal_range(id);
    for (auto entry = first; entry != last; ++entry) {
        if (entry->second == object) {
            m_idsAwaitingDeletion.erase(entry);
            return;
        }
    }
}

// With id 0 a fresh id is made; any other id is used as given. Returns null for an empty record
// name or when no object could be built.
Object* ObjectManager::CreateObjectFromFile(std::string const& recordName, unsigned id, bool load)
{
    if (recordName.empty())
        return nullptr;
    if (m_debugging)
        Log(LOG_NORMAL, "Creating object from file '%s'", recordName.c_str());

    if (id != 0) {
        CriticalSectionLock lock(m_lock);
        // The id is about to belong to a live object again, so it no longer counts as awaiting
        // deletion. An old object queued under it stays queued and is still deleted.
        m_idsAwaitingDeletion.erase(id);
    } else {
        id = CreateObjectID();
    }
    if (id == 0) {
        Log(LOG_ERROR, "Unable to spawn object \"%s\".", recordName.c_str());
        return nullptr;
    }

    LoadTable const& table = *m_tableDepot->LoadFile(recordName);
    if (m_debugging)
        Log(LOG_NORMAL, "Spawned object %d", static_cast<int>(id));

    std::string className;
    Object* object = CreateFromTable(table, className);
    if (object == nullptr) {
        if (!className.empty())
            Log(LOG_ERROR, "Unable to spawn object \"%s\" from class name \"%s\".", recordName.c_str(),
                className.c_str());
        return nullptr;
    }
    // Id and name come before Register, which files the object under both.
    object->SetObjectId(id);
    object->SetObjectName(recordName);
    {
        CriticalSectionLock lock(m_lock);
        Register(object);
    }
    // Load runs after registration, so the object can already be found by id while it loads, and
    // outside the lock, so Load may call back into the manager without holding up other threads.
    if (load)
        object->Load(table);
    return object;
}

// The class is checked only after creation, so an object of the wrong class has already been
// registered, and loaded if asked. It therefore goes through the deletion queue like any other
// object.
Object* ObjectManager::CreateObjectOfClass(std::string const& recordName, unsigned id, bool load,
                                           RTTI_ClassInfo const& wanted)
{
    Object* object = CreateObjectFromFile(recordName, id, load);
    if (object == nullptr || object->GetRTTIClassInfo().IsA(&wanted))
        return object;
    Log(LOG_ERROR, "Attempt to CreateObjectFromFile '%s', requested class %s, object was class %s", recordName.c_str(),
        wanted.GetName() ? wanted.GetName() : "",
        object->GetRTTIClassInfo().GetName() ? object->GetRTTIClassInfo().GetName() : "");
    DestroyObjectEx(object, __FILE__, __LINE__);
    return nullptr;
}

// First half of a two-step creation: the object has its name but no id, is not registered and has
// not been loaded. FinishCreateObjectFromFilePartial does the rest.
Object* ObjectManager::CreateObjectFromFilePartial(std::string const& recordName)
{
    LoadTable const& table = *m_tableDepot->LoadFile(recordName);
    std::string className;
    Object* object = CreateFromTable(table, className);
    if (object == nullptr) {
        if (!className.empty())
            Log(LOG_ERROR, "Unable to spawn object \"%s\".", className.c_str());
        return nullptr;
    }
    object->SetObjectName(recordName);
    return object;
}

// The caller supplies the id; a null object or id 0 does nothing. The record is found again
// through the object's name, so the name must not change between the two halves.
void ObjectManager::FinishCreateObjectFromFilePartial(Object* object, unsigned id)
{
    if (object == nullptr || id == 0)
        return;
    LoadTable const& table = *m_tableDepot->LoadFile(object->GetObjectName());
    object->SetObjectId(id);
    {
        CriticalSectionLock lock(m_lock);
        m_idsAwaitingDeletion.erase(id);
        Register(object);
    }
    object->Load(table);
}

// No record is involved, so nothing is loaded and no name is set; the object is filed under the
// name hash its constructor left, 0 by default.
Object* ObjectManager::CreateObject(std::string const& className)
{
    unsigned const id = CreateObjectID();
    if (id == 0) {
        Log(LOG_ERROR, "Unable to create object \"%s\", ObjectID could not be created.", className.c_str());
        return nullptr;
    }
    auto* object = static_cast<Object*>(Object::GetStaticClassInfo().CreateByName(className.c_str()));
    if (object == nullptr)
        return nullptr;
    object->SetObjectId(id);
    CriticalSectionLock lock(m_lock);
    Register(object);
    return object;
}

// Loads the object from the record it is named after, leaving its id and registration alone.
bool ObjectManager::LoadObjectData(Object* object)
{
    if (object == nullptr)
        return false;
    object->Load(*m_tableDepot->LoadFile(object->GetObjectName()));
    return true;
}

// The lock covers only the lookup. The returned pointer does not keep the object from being queued
// and deleted later.
Object* ObjectManager::GetObject(unsigned id)
{
    Object* object = nullptr;
    {
        CriticalSectionLock lock(m_lock);
        auto const found = m_objects.find(id);
        if (found != m_objects.end())
            object = found->second;
    }
    return object;
}

unsigned ObjectManager::GetNumObjects() const
{
    CriticalSectionLock lock(m_lock);
    return static_cast<unsigned>(m_objects.size());
}

void ObjectManager::GetObjectList(mem::vector<Object const*>& objects) const
{
    CriticalSectionLock lock(m_lock);
    // Appends to the list; entries already in it stay.
    objects.reserve(objects.size() + m_objects.size());
    for (auto const& [id, object] : m_objects)
        objects.push_back(object);
}

Object* ObjectManager::GetObjectByNameHash(uint32_t nameHash) const
{
    CriticalSectionLock lock(m_lock);
    auto const found = m_objectsByName.find(nameHash);
    return found != m_objectsByName.end() ? found->second : nullptr;
}

// Each successful call adds one reference, to be given back with Release. The object is created
// with m_cacheLock free, because creation takes m_lock and Load may itself cache other records.
Object* ObjectManager::CacheObjectEx(std::string const& recordName, char const*, int)
{
    if (recordName.empty())
        return nullptr;
    {
        CriticalSectionLock lock(m_cacheLock);
        auto const found = m_cache.find(recordName);
        if (found != m_cache.end()) {
            ++found->second.references;
            return found->second.object;
        }
    }

    Object* object = CreateObjectFromFile<Object>(recordName);
    if (object == nullptr) {
        Log(LOG_WARNING, "ObjectManager: Couldn't create cached object %s", recordName.c_str());
        return nullptr;
    }
    // Runs before the object enters the cache, so no thread gets it from there without this call
    // having been made. An object that then loses the race below has had the call too.
    if (auto const onCached = s_onCached.load())
        onCached(object);

    Object* shared = object;
    {
        CriticalSectionLock lock(m_cacheLock);
        auto const [entry, inserted] = m_cache.emplace(recordName, CacheEntry{object, 1});
        if (!inserted) {
            // Another thread cached the name while this one was creating:
            // one entry per name, so this thread's object goes.
            ++entry->second.references;
            // If two threads create the same record, the first inserts it with one reference; the
            // second raises that to two, returns the first object and queues its own.
            shared = entry->second.object;
        }
    }
    if (shared != object)
        DestroyObjectEx(object, __FILE__, __LINE__);
    return shared;
}

// Gives back one reference; a name that is not cached is ignored. The last reference removes the
// entry under the lock, so a later request creates a new object, and the old one is queued only
// after the lock is released.
void ObjectManager::Release(std::string const& recordName)
{
    if (recordName.empty())
        return;
    Object* released = nullptr;
    {
        CriticalSectionLock lock(m_cacheLock);
        auto const found = m_cache.find(recordName);
        if (found == m_cache.end())
            return;
        if (--found->second.references == 0) {
            released = found->second.object;
            m_cache.erase(found);
        }
    }
    if (released)
        DestroyObjectEx(released, nullptr, 0);
}

// Only queues: the memory stays valid until DestroyPendingObjects reaches the object, but lookups
// by id or name no longer return it. File and line are kept with the entry and logged when
// debugging.
void ObjectManager::DestroyObjectEx(Object* object, char const* file, int line)
{
    if (object == nullptr)
        return;
    CriticalSectionLock lock(m_lock);
    if (m_debugging)
        Log(LOG_NORMAL, "Destroying object '%s' id=%u from %s:%i", object->GetObjectName(), object->GetObjectId(),
            file ? file : "", line);
    // Queued once, by the object itself: its id may have been reused or it
    // may never have had one.
    if (m_pendingObjects.count(object) != 0)
        return;

    uint32_t const id = object->GetObjectId();
    auto const byId = m_objects.find(id);
    // The id may by now belong to another object, or never have been registered, so the entry goes
    // only if it points to this one.
    if (byId != m_objects.end() && byId->second == object)
        m_objects.erase(byId);
    // Only this object's own entry: another live object of the same name
    // stays registered.
    auto const byName = m_objectsByName.find(object->GetObjectNameHash());
    if (byName != m_objectsByName.end() && byName->second == object)
        m_objectsByName.erase(byName);

    // The three containers are filled together: the vector gives the deletion order, the set
    // answers whether an object is queued, and the id map whether an id is. The hook below runs
    // with m_lock still held.
    m_pendingDeletions.push_back({object, file ? file : "", line});
    m_pendingObjects.insert(object);
    m_idsAwaitingDeletion.emplace(id, object);

    // The object itself, not whatever its id finds: an entity that was never
    // registered still leaves the unique-id map.
    if (auto const onQueued = s_onQueued.load())
        onQueued(*this, object);
}

// Reads the registry and the lists without locking them; the caller holds m_lock.
void ObjectManager::AddDebugStatistics(unsigned count) const
{
    unsigned cached = 0;
    {
        CriticalSectionLock lock(m_cacheLock);
        cached = static_cast<unsigned>(m_cache.size());
    }
    AddStatisticLine("%u objects", static_cast<unsigned>(m_objects.size()));
    AddStatisticLine("%u cached objects", cached);
    AddStatisticLine("%u objects awaiting deletion", static_cast<unsigned>(m_pendingDeletions.size()));
    AddStatisticLine("%u ids awaiting deletion", static_cast<unsigned>(m_idsAwaitingDeletion.size()));
    if (count != kDestroyAll)
        AddStatisticLine("%u objects max per frame destroyed", count);
}

// A nonzero request is passed through. For 0 the rate follows the backlog, with the panic
// threshold tested first; below it 50 pending objects give 20 deletions, 500 give 50 and 1500 are
// capped at 100.
unsigned ObjectManager::PickDeletionCount(unsigned count) const
{
    CriticalSectionLock lock(m_lock);
    if (count == 0) {
        auto const pending = static_cast<unsigned>(m_pendingDeletions.size());
        if (pending >= m_panicThreshold)
            count = m_panicRate;
        else if (pending >= kBacklogBatchStart)
            count = std::min(pending / 10, kMaxBacklogDeletionsPerFrame);
        else
            count = kNormalDeletionsPerFrame;
    }
    if (m_debugging)
        AddDebugStatistics(count);
    return count;
}

// With A to E queued and `most` 2, the batch becomes D, E, and A to C stay. Whatever the batch
// held before is replaced. Returns false when nothing was taken, which ends the caller's loop.
bool ObjectManager::TakeNewestPending(unsigned most, std::vector<PendingDeletion>& batch)
{
    CriticalSectionLock lock(m_lock);
    // The newest entries first, in the order they were queued.
    size_t const take = std::min<size_t>(most, m_pendingDeletions.size());
    auto const from = m_pendingDeletions.end() - static_cast<std::ptrdiff_t>(take);
    batch.assign(std::make_move_iterator(from), std::make_move_iterator(m_pendingDeletions.end()));
    // Removed under the same lock as they were taken, so two threads cannot delete the same
    // object.
    m_pendingDeletions.erase(from, m_pendingDeletions.end());
    return take != 0;
}

// Must run before the delete, since it reads the object's id. The pointer has to leave the set as
// well: a new object could be given the same address, and DestroyObjectEx would then take it for
// one already queued.
void ObjectManager::ForgetPending(Object* object)
{
    CriticalSectionLock lock(m_lock);
    RemoveAwaitingId(object->GetObjectId(), object);
    m_pendingObjects.erase(object);
}

void ObjectManager::DestroyPendingObjects(unsigned count)
{
    count = PickDeletionCount(count);
    unsigned deleted = 0;
    std::vector<PendingDeletion> batch;
    // Objects queued by destructors count towards the same limit. With a limit of 20 and 15
    // pending objects whose destructors queue 3 more, the rounds delete 15 and 3, and the next one
    // finds nothing.
    while (deleted < count && TakeNewestPending(count - deleted, batch)) {
        for (PendingDeletion const& entry : batch) {
            // Each object leaves the lists just before its own deletion, so a
            // destructor sees the rest of the batch still queued.
            ForgetPending(entry.object);
            // Outside the main lock: a destructor may take locks of its own or
            // wait on a thread that asks the manager something. Destructors
            // may queue further objects; the loop sees them.
            delete entry.object;
        }
        deleted += static_cast<unsigned>(batch.size());
    }
}

void ObjectManager::SetPanicThresholdAndRate(unsigned threshold, unsigned rate)
{
    // Both values change under one lock, so PickDeletionCount never combines a new threshold with
    // an old rate.
    CriticalSectionLock lock(m_lock);
    m_panicThreshold = threshold;
    m_panicRate = rate;
}

// Compares the pointer without reading through it. An object taken into a batch still counts as
// queued until just before its own deletion.
bool ObjectManager::IsObjectOnDeletedList(Object* object) const
{
    CriticalSectionLock lock(m_lock);
    return m_pendingObjects.count(object) != 0;
}

// Turns false when the id is given to a new object, even if the old one is still waiting.
bool ObjectManager::IsObjectIdOnDeletedList(unsigned id) const
{
    CriticalSectionLock lock(m_lock);
    return m_idsAwaitingDeletion.count(id) != 0;
}

// Objects already taken into a batch are no longer counted.
unsigned ObjectManager::GetNumDeletedObjects() const
{
    CriticalSectionLock lock(m_lock);
    return static_cast<unsigned>(m_pendingDeletions.size());
}

LoadTable const& ObjectManager::GetLoadTable(std::string const& recordName) const
{
    return m_tableDepot->GetLoadTable(recordName);
}

LoadTable const* ObjectManager::LoadTableFile(std::string const& recordName)
{
    return m_tableDepot->LoadFile(recordName);
}

bool ObjectManager::HasRecord(std::string const& recordName)
{
    return m_tableDepot->HasRecord(recordName);
}

void ObjectManager::TableDepotDumpStats() const
{
    m_tableDepot->DumpStats();
}

void ObjectManager::ClearRecordData()
{
    m_tableDepot->ClearCache();
}

// Reports what is still held: cache entries with their reference counts, then registered objects
// and the size of the queue. The cache lock is released before m_lock is taken, which keeps the
// lock order.
void ObjectManager::LogLeakedObjects() const
{
    {
        CriticalSectionLock lock(m_cacheLock);
        if (!m_cache.empty()) {
            Log(LOG_WARNING, "%u objects remaining in cache:", static_cast<unsigned>(m_cache.size()));
            unsigned index = 0;
            for (auto const& [name, entry] : m_cache)
                Log(LOG_WARNING, "[%u] \"%s\", %i references", index++, name.c_str(), entry.references);
        }
    }
    CriticalSectionLock lock(m_lock);
    if (!m_objects.empty())
        Log(LOG_WARNING, "%u unreleased objects:", static_cast<unsigned>(m_objects.size()));
    if (!m_pendingDeletions.empty())
        Log(LOG_WARNING, "%u objects waiting to be deleted:", static_cast<unsigned>(m_pendingDeletions.size()));
    unsigned index = 0;
    for (auto const& [id, object] : m_objects)
        Log(LOG_WARNING, "%p [%u] %u: %s", static_cast<void const*>(object), index++, id, object->GetObjectName());
}

namespace {

// An object list in the working folder, opened the way every file the
// library writes is; null, said in one line, where it cannot be (the file
// calls' own line where they said why).
FILE* OpenObjectList(char const* name)
{
    FileNoticeWatch const notices;
    FILE* const file = OpenFileToWrite(name);
    if (file == nullptr && notices.NoneSaid())
        Log(LOG_WARNING, "Could not write the object list %s: %s", name, DescribeFileError(errno));
    return file;
}

} // namespace

void ObjectManager::DumpObjectList() const
{
    // Held to the end: an object must be unregistered under this lock before it can be deleted, so
    // those listed stay alive while their names are read.
    CriticalSectionLock lock(m_lock);
    FILE* file = OpenObjectList("objects.txt");
    if (file == nullptr)
        return;
    std::vector<std::string> names;
    names.reserve(m_objects.size());
    for (auto const& [id, object] : m_objects)
        names.emplace_back(object->GetObjectName());
    // Sorted by name, so the list does not depend on ids or map order and two dumps can be
    // compared.
    std::sort(names.begin(), names.end());
    for (std::string const& name : names)
        std::fprintf(file, "%s\n", name.c_str());
    std::fclose(file);
}

// Keeps the order of the id map and writes each id twice. In an id made by CreateObjectID the
// first hexadecimal digit is the host index.
void ObjectManager::DumpDetailedObjectList() const
{
    CriticalSectionLock lock(m_lock);
    FILE* file = OpenObjectList("detailedObjects.txt");
    if (file == nullptr)
        return;
    for (auto const& [id, object] : m_objects)
        std::fprintf(file, "[0x%08x] id: %d, %s\n", id, static_cast<int>(id), object->GetObjectName());
    std::fclose(file);
}

} // namespace GAME
