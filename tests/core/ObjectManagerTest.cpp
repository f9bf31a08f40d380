/*
 * Exercises the object registry through a fixture that gives each test a new manager and an engine
 * that records its messages. Objects come from a class name or from a database record, and are
 * then found by id or name hash. Destruction has two steps: DestroyObjectEx takes an object out of
 * the lookups and queues it, and DestroyPendingObjects later runs the destructors in batches. The
 * test classes count these steps, with deleted ids going to a static list shared by all tests.
 * Tests that name records must call LoadDatabase first.
 */
#include "core/ObjectManager.h"

#include "core/BasicTextParser.h"
#include "core/Name.h"
#include "core/Object.h"
#include "core/UniqueId.h"
#include "core/UniqueIdMap.h"
#include "network/ConnectionManager.h"
#include "resources/DatabaseArchive.h"
#include "resources/LoadTable.h"
#include "tests/support/ArzWriter.h"
#include "tests/support/ObjectCleanup.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/StrangersFolder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TimeOut.h"
#include "world/Entity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace GAME {
namespace {

// A plain object that counts its deletions and can queue another object from
// its destructor, as owners of sub-objects do.
class CountedThing : public Object
{
    RTTI_DECLARE_CLASS(CountedThing)

public:
    void Load(LoadTable const& table) override
    {
        ++loads;
        value = table.GetInt("value", -1);
    }

    // Static because it has to outlive the objects it records. Ids are in the order the
    // destructors ran. There is no lock around it, so only one thread at a time may delete
    // CountedThings.
    static inline std::vector<uint32_t> s_deletedIds;
    int loads = 0;
    // Stays -1 until Load runs. The records hold 7 and 8, so the value also tells which record was
    // read.
    int value = -1;
    // Not owned. It must still be a live object when this one is deleted, because the destructor
    // hands it to DestroyObjectEx.
    Object* queueOnDelete = nullptr;
    std::function<void()> onDelete;

protected:
    // Protected, so a test can neither delete a thing directly nor put one on the stack; its end
    // has to come through the manager's queue. The id is recorded first, so the hooks that follow
    // already find it in s_deletedIds.
    ~CountedThing() override
    {
        s_deletedIds.push_back(GetObjectId());
        if (onDelete)
            onDelete();
        if (queueOnDelete)
            ObjectManager::Get()->DestroyObjectEx(queueOnDelete, __FILE__, __LINE__);
    }
};

// Counts the calls and passes them on to Entity, so the base behaviour under test stays in place.
class CountedEntity : public Entity
{
    RTTI_DECLARE_CLASS(CountedEntity)

public:
    bool PreLoad(bool flag) override
    {
        ++preloads;
        return Entity::PreLoad(flag);
    }
    void OnDestroy() override
    {
        ++destroyCalls;
        Entity::OnDestroy();
    }
    void AttachForTest(Entity* child) { Attach(child, Coords::Identity(), Name::noName, false, false); }

    int preloads = 0;
    int destroyCalls = 0;
};

RTTI_DEFINE_CLASS(CountedThing, Object)
RTTI_DEFINE_CLASS(CountedEntity, Entity)

struct TestClassRegistration
{
    // Runs during static initialisation, before any test. The registered strings are what
    // CreateObject and a record's Class field are matched against; a class left out here would
    // fail to spawn just as NoSuchClass does.
    TestClassRegistration()
    {
        CountedThing::GetStaticClassInfo().Register("CountedThing");
        CountedEntity::GetStaticClassInfo().Register("CountedEntity");
    }
} const s_testClassRegistration;

// A manager whose session has given this host an id (or not yet).
class SessionManager : public ConnectionManager
{
public:
    // Sets the host id directly, so no connection is needed; -1 stands for a session that has not
    // assigned one yet.
    explicit SessionManager(int localHostId) { m_localHostId = localHostId; }
};

class ObjectManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Drops whatever manager an earlier test left, so that ids start again at 1 and the
        // debugging flag and batch settings do not carry over. Tests that expect literal ids
        // depend on this.
        ObjectManager::Destroy();
        CountedThing::s_deletedIds.clear();
        manager = ObjectManager::Get();
    }

    void TearDown() override
    {
        // Objects go first, while the unique id map and the engine's archive are still there,
        // since destroying an entity also takes it out of that map. The engine then lets go of the
        // archive, which is a member of this fixture and ends with it.
        GAME::Test::DestroyEveryObject();
        UniqueIdMap::Destroy();
        engine.SetDatabaseArchive(nullptr);
    }

    // The records every test may use; names are stored normalised, as the
    // database tools write them.
    void LoadDatabase()
    {
        GAME::Test::ArzWriter writer(true);
        writer.AddRecord("records/thing.dbr").String("Class", {"CountedThing"}).Int("value", {7});
        writer.AddRecord("records/other.dbr").String("Class", {"CountedThing"}).Int("value", {8});
        writer.AddRecord("records/entity.dbr").String("Class", {"CountedEntity"});
        writer.AddRecord("records/unknown.dbr").String("Class", {"NoSuchClass"});
        writer.AddRecord("records/classless.dbr").Int("value", {1});
        bytes = writer.Build();
        // A fatal assertion returns only from this helper, which is why it has to be void. On
        // failure the engine is left without the archive.
        ASSERT_TRUE(archive.Load(bytes.data(), static_cast<uint32_t>(bytes.size())));
        engine.SetDatabaseArchive(&archive);
    }

    // Goes by class name and not by record, so it works without LoadDatabase.
    CountedThing* NewThing() { return RegistryCast<CountedThing>(manager->CreateObject("CountedThing")); }

    GAME::Test::RecordingEngine engine;
    DatabaseArchive archive;
    std::vector<uint8_t> bytes;
    ObjectManager* manager = nullptr;
};

TEST_F(ObjectManagerTest, IdsCountFromOneWithoutNetwork)
{
    EXPECT_EQ(manager->CreateObjectID(), 1u);
    EXPECT_EQ(manager->CreateObjectID(), 2u);
    EXPECT_EQ(manager->CreateObjectID(), 3u);

    // A manager without network on, or network on without a manager, adds
    // no host bits either.
    SessionManager session(2);
    engine.SetNetwork(false, &session);
    EXPECT_EQ(manager->CreateObjectID(), 4u);
    engine.SetNetwork(true, nullptr);
    EXPECT_EQ(manager->CreateObjectID(), 5u);
    // The session is a local of this test while the engine lasts through TearDown, so the engine's
    // pointer to it is cleared before the test returns.
    engine.SetNetwork(false, nullptr);
}

TEST_F(ObjectManagerTest, HostIndexFillsTheTopFourBits)
{
    struct Case
    {
        int localHostId;
        uint32_t hostBits;
    };
    // Unassigned (-1) takes the offline host id: the standard build's four
    // hosts plus one.
    Case const cases[] = {{0, 0x00000000u}, {2, 0x20000000u}, {14, 0xE0000000u}, {-1, 0x50000000u}};
    // The counter is shared by all hosts and keeps running from case to case; only the top bits
    // change. The four ids are 0x00000001, 0x20000002, 0xE0000003 and 0x50000004.
    uint32_t counter = 1;
    for (Case const& c : cases) {
        SessionManager session(c.localHostId);
        engine.SetNetwork(true, &session);
        EXPECT_EQ(manager->CreateObjectID(), c.hostBits | counter) << c.localHostId;
        ++counter;
    }
    engine.SetNetwork(false, nullptr);
}

TEST_F(ObjectManagerTest, AfterTheCounterWrapsTheFullIdDecidesCollisions)
{
    LoadDatabase();
    SessionManager session(3);
    engine.SetNetwork(true, &session);
    // Live objects at host 3's counter 0 and at host 0's counter 1.
    Object* hostThree = manager->CreateObjectFromFile("records/thing.dbr", 0x30000000u, false);
    // A nonzero id is used as given instead of drawing from the counter, and false skips loading
    // the record's data.
    Object* hostZero = manager->CreateObjectFromFile("records/other.dbr", 0x00000001u, false);
    ASSERT_NE(hostThree, nullptr);
    ASSERT_NE(hostZero, nullptr);

    // The value set is the next one handed out, not the last one used: with host 3 in the top
    // bits, 0x0FFFFFFE comes back as 0x3FFFFFFE.
    manager->SetIdCounter(0x0FFFFFFEu, false);
    EXPECT_EQ(manager->CreateObjectID(), 0x3FFFFFFEu);
    // The counter's low bits are all ones: it wraps to 0, whose full id is
    // taken, so counter 1 it is; host 0's object with counter 1 is no
    // collision.
    CountedThing* fresh = NewThing();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetObjectId(), 0x30000001u);
    EXPECT_EQ(manager->GetObject(0x30000001u), fresh);
    EXPECT_EQ(manager->GetObject(0x30000000u), hostThree);
    EXPECT_EQ(manager->CreateObjectID(), 0x30000002u);

    // Without host bits the wrapped counter never yields id 0 (no id).
    engine.SetNetwork(false, nullptr);
    // All ones wraps to 0, which is skipped as no id. Counter 1 without host bits is the id
    // hostZero still holds, so the first free id is 2.
    manager->SetIdCounter(0x0FFFFFFFu, false);
    EXPECT_EQ(manager->CreateObjectID(), 2u);
    EXPECT_EQ(manager->CreateObjectID(), 3u);
}

TEST_F(ObjectManagerTest, QueuedObjectStaysValidButIsNoLongerFound)
{
    CountedThing* thing = NewThing();
    ASSERT_NE(thing, nullptr);
    uint32_t const id = thing->GetObjectId();
    EXPECT_EQ(manager->GetObject(id), thing);
    EXPECT_EQ(manager->GetObject<CountedThing>(id), thing);
    // A typed lookup gives null for an object of another class, even though the id is registered.
    EXPECT_EQ(manager->GetObject<Entity>(id), nullptr);

    manager->DestroyObjectEx(thing, __FILE__, __LINE__);
    // Queuing the same object twice must leave one entry; a second one would delete it twice.
    manager->DestroyObjectEx(thing, __FILE__, __LINE__);
    EXPECT_EQ(manager->GetNumDeletedObjects(), 1u);
    EXPECT_EQ(manager->GetObject(id), nullptr);
    EXPECT_TRUE(manager->IsObjectIdOnDeletedList(id));
    EXPECT_TRUE(manager->IsObjectOnDeletedList(thing));
    EXPECT_EQ(manager->GetNumObjects(), 0u);
    EXPECT_TRUE(CountedThing::s_deletedIds.empty());
    EXPECT_EQ(thing->GetObjectId(), id); // still a live object

    // Zero asks for the automatic batch size, which is large enough here to take the single
    // pending object.
    manager->DestroyPendingObjects(0);
    EXPECT_EQ(CountedThing::s_deletedIds, std::vector<uint32_t>{id});
    EXPECT_FALSE(manager->IsObjectIdOnDeletedList(id));
    EXPECT_EQ(manager->GetNumDeletedObjects(), 0u);

    manager->DestroyObjectEx(nullptr, __FILE__, __LINE__);
    EXPECT_EQ(manager->GetNumDeletedObjects(), 0u);
}

// Partially created objects share id 0 until they are finished, so a repeated request has to be
// recognised by the object and not by its id. Going by id would drop the second object; not
// checking at all would queue it twice. Three calls here leave two entries.
TEST_F(ObjectManagerTest, ObjectsWithoutIdsAreEachQueuedOnce)
{
    LoadDatabase();
    Object* first = manager->CreateObjectFromFilePartial("records/thing.dbr");
    Object* second = manager->CreateObjectFromFilePartial("records/thing.dbr");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->GetObjectId(), 0u);
    manager->DestroyObjectEx(first, __FILE__, __LINE__);
    manager->DestroyObjectEx(second, __FILE__, __LINE__);
    manager->DestroyObjectEx(second, __FILE__, __LINE__);
    EXPECT_EQ(manager->GetNumDeletedObjects(), 2u);
    manager->DestroyPendingObjects(0);
    EXPECT_EQ(CountedThing::s_deletedIds.size(), 2u);
}

// Below the threshold a batch is a tenth of the backlog, but at least 20 and at most 100, and it
// ends early when the queue is empty. From the threshold on, the configured rate replaces that
// figure, even when it is lower.
TEST_F(ObjectManagerTest, AutomaticBatchFollowsTheBacklog)
{
    struct Case
    {
        unsigned pending;
        unsigned threshold;
        unsigned rate;
        unsigned deleted;
    };
    // With 209 pending a tenth is 20, with 210 it is 21, and 3000 would give 300 but stops at 100.
    // With a threshold of 300, 299 pending still deletes 29, while 300 switches to the rate and
    // deletes 7.
    Case const cases[] = {
        {5, 25000, 250, 5},    {50, 25000, 250, 20},    {209, 25000, 250, 20},   {210, 25000, 250, 21},
        {999, 25000, 250, 99}, {1000, 25000, 250, 100}, {3000, 25000, 250, 100}, {299, 300, 7, 29},
        {300, 300, 7, 7},      {400, 300, 150, 150},
    };
    for (Case const& c : cases) {
        manager->SetPanicThresholdAndRate(c.threshold, c.rate);
        for (unsigned i = 0; i < c.pending; ++i)
            manager->DestroyObjectEx(NewThing(), __FILE__, __LINE__);
        // The previous case's final sweep added ids of its own, so the list is emptied just before
        // the sweep being measured.
        CountedThing::s_deletedIds.clear();
        manager->DestroyPendingObjects(0);
        EXPECT_EQ(CountedThing::s_deletedIds.size(), c.deleted) << c.pending;
        EXPECT_EQ(manager->GetNumDeletedObjects(), c.pending - c.deleted) << c.pending;
        // Empties the queue, so the next case starts with exactly its own number pending.
        manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    }
}

// A batch is cut from the end of the queue but deleted front to back. Of 50 queued, the first
// sweep takes indexes 30 to 49 in that order. The sweep of 5 then takes 25 to 29, so the last id
// recorded is that of index 29.
TEST_F(ObjectManagerTest, SweepTakesTheNewestInQueueOrder)
{
    std::vector<uint32_t> queued;
    for (int i = 0; i < 50; ++i) {
        CountedThing* thing = NewThing();
        queued.push_back(thing->GetObjectId());
        manager->DestroyObjectEx(thing, __FILE__, __LINE__);
    }
    manager->DestroyPendingObjects(0);
    EXPECT_EQ(CountedThing::s_deletedIds, std::vector<uint32_t>(queued.begin() + 30, queued.end()));
    manager->DestroyPendingObjects(5);
    EXPECT_EQ(CountedThing::s_deletedIds.size(), 25u);
    EXPECT_EQ(CountedThing::s_deletedIds.back(), queued[29]);
}

TEST_F(ObjectManagerTest, DestroyAllDrainsWhatDestructorsQueue)
{
    // Three chains of five: each destructor queues the next link.
    for (int chain = 0; chain < 3; ++chain) {
        CountedThing* head = NewThing();
        CountedThing* link = head;
        for (int i = 0; i < 4; ++i) {
            CountedThing* next = NewThing();
            link->queueOnDelete = next;
            link = next;
        }
        manager->DestroyObjectEx(head, __FILE__, __LINE__);
    }
    // Only the three heads are queued at this point. The other twelve objects arrive while the
    // sweep runs, so it has to look at the queue again until nothing is left.
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    EXPECT_EQ(CountedThing::s_deletedIds.size(), 15u);
    EXPECT_EQ(manager->GetNumDeletedObjects(), 0u);
    EXPECT_EQ(manager->GetNumObjects(), 0u);

    // A limited sweep also deletes what its own deletions queue, up to its
    // count.
    CountedThing* head = NewThing();
    head->queueOnDelete = NewThing();
    manager->DestroyObjectEx(head, __FILE__, __LINE__);
    CountedThing::s_deletedIds.clear();
    manager->DestroyPendingObjects(0);
    // One object was pending at the start, yet both go in this sweep: the limit is the batch size,
    // whose floor is 20, and not the backlog it began with.
    EXPECT_EQ(CountedThing::s_deletedIds.size(), 2u);
}

TEST_F(ObjectManagerTest, DestructorsRunWithoutTheManagersLock)
{
    // A destructor waits for another thread's questions to the manager; had
    // it run under the main lock, the answers would never come in time.
    CountedThing* first = NewThing();
    CountedThing* second = NewThing();
    manager->DestroyObjectEx(first, __FILE__, __LINE__);
    manager->DestroyObjectEx(second, __FILE__, __LINE__);

    struct Answers
    {
        bool firstQueued;
        bool secondQueued;
        unsigned pending;
    };
    std::thread asker;
    std::optional<Answers> answers;
    // Runs inside the destructor of first, in the middle of the sweep. The locals it captures by
    // reference are declared outside it, so they are still there when DestroyPendingObjects
    // returns.
    first->onDelete = [&] {
        std::promise<Answers> promise;
        std::future<Answers> future = promise.get_future();
        // The promise moves into the thread, so a late answer still has somewhere to go after the
        // wait has given up and this function has returned. The lambda is mutable because
        // set_value changes the captured promise.
        asker = std::thread([&, promise = std::move(promise)]() mutable {
            promise.set_value({manager->IsObjectOnDeletedList(first), manager->IsObjectOnDeletedList(second),
                               manager->GetNumDeletedObjects()});
        });
        // The limited wait turns a held lock into a failed test instead of a deadlock: the
        // destructor returns, the sweep ends, and the asking thread can then finish.
        if (future.wait_for(GAME::Test::kWaitLimit) == std::future_status::ready)
            answers = future.get();
    };
    manager->DestroyPendingObjects(0);
    // Joined here and not in the destructor, where it could wait forever on a held lock. It also
    // has to come before the fatal assertion, since leaving the test with a joinable thread would
    // terminate the program.
    asker.join();

    ASSERT_TRUE(answers.has_value());
    // The registry answers as the deleting thread sees it: the object being
    // deleted has left the list, the rest of its batch is still on it.
    EXPECT_FALSE(answers->firstQueued);
    EXPECT_TRUE(answers->secondQueued);
    // The count covers only the queue, and the whole batch was taken off it before the first
    // destructor ran. That is why it is 0 while second is still reported as on the deleted list.
    EXPECT_EQ(answers->pending, 0u);
    EXPECT_EQ(CountedThing::s_deletedIds.size(), 2u);
}

TEST_F(ObjectManagerTest, CachedObjectLivesUntilItsLastRelease)
{
    LoadDatabase();
    Object* shared = manager->CacheObjectEx("records/thing.dbr", __FILE__, __LINE__);
    ASSERT_NE(shared, nullptr);
    // Caching the same record again returns the same object without a second load and adds a
    // reference, so two releases are needed before it is queued.
    EXPECT_EQ(manager->CacheObjectEx("records/thing.dbr", __FILE__, __LINE__), shared);
    EXPECT_EQ(RegistryCast<CountedThing>(shared)->loads, 1);

    manager->Release("records/thing.dbr");
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    EXPECT_TRUE(CountedThing::s_deletedIds.empty());
    EXPECT_EQ(manager->GetObject(shared->GetObjectId()), shared);

    manager->Release("records/thing.dbr");
    EXPECT_TRUE(manager->IsObjectOnDeletedList(shared));
    manager->Release("records/thing.dbr"); // no longer cached: ignored
    manager->Release("");
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    EXPECT_EQ(CountedThing::s_deletedIds.size(), 1u);

    EXPECT_EQ(manager->CacheObjectEx("", __FILE__, __LINE__), nullptr);
    EXPECT_EQ(manager->CacheObjectEx("records/unknown.dbr", __FILE__, __LINE__), nullptr);
    EXPECT_TRUE(engine.Logged("ObjectManager: Couldn't create cached object records/unknown.dbr"));
}

TEST_F(ObjectManagerTest, CachedEntityIsPreloaded)
{
    LoadDatabase();
    auto* entity = RegistryCast<CountedEntity>(manager->CacheObjectEx("records/entity.dbr", __FILE__, __LINE__));
    ASSERT_NE(entity, nullptr);
    // Caching runs PreLoad on an entity as part of the same call; the test never asks for it.
    EXPECT_EQ(entity->preloads, 1);
    manager->Release("records/entity.dbr");
}

TEST_F(ObjectManagerTest, CreatesLoadsAndRegistersFromTheRecordsClass)
{
    LoadDatabase();
    // The lookup ignores case and the kind of slash, so this spelling finds records/thing.dbr. The
    // object keeps the name exactly as it was passed, and its name hash is taken from that
    // spelling too.
    auto* thing = RegistryCast<CountedThing>(manager->CreateObjectFromFile("Records\\Thing.dbr", 0, true));
    ASSERT_NE(thing, nullptr);
    EXPECT_STREQ(thing->GetObjectName(), "Records\\Thing.dbr");
    EXPECT_EQ(thing->GetObjectNameHash(), HashString("Records\\Thing.dbr"));
    EXPECT_EQ(thing->value, 7);
    EXPECT_EQ(manager->GetObject(thing->GetObjectId()), thing);

    auto* unloaded = RegistryCast<CountedThing>(manager->CreateObjectFromFile("records/other.dbr", 0, false));
    ASSERT_NE(unloaded, nullptr);
    EXPECT_EQ(unloaded->loads, 0);
    EXPECT_TRUE(manager->LoadObjectData(unloaded));
    EXPECT_EQ(unloaded->value, 8);
    EXPECT_FALSE(manager->LoadObjectData(nullptr));

    Object* partial = manager->CreateObjectFromFilePartial("records/other.dbr");
    ASSERT_NE(partial, nullptr);
    // The partial object is not registered yet, so only thing and unloaded are counted.
    EXPECT_EQ(manager->GetNumObjects(), 2u);
    manager->DestroyObjectEx(unloaded, __FILE__, __LINE__);
    // Reading the id after the destroy call is valid because a queued object stays alive until a
    // sweep. Finishing the partial object under this id registers it, loads its data and takes the
    // id off the deleted list, while the old object stays queued.
    uint32_t const reused = unloaded->GetObjectId();
    manager->FinishCreateObjectFromFilePartial(partial, reused);
    EXPECT_EQ(manager->GetObject(reused), partial);
    EXPECT_FALSE(manager->IsObjectIdOnDeletedList(reused));
    EXPECT_EQ(RegistryCast<CountedThing>(partial)->value, 8);
    // The reused id does not let the pending object be queued again.
    manager->DestroyObjectEx(unloaded, __FILE__, __LINE__);
    EXPECT_EQ(manager->GetNumDeletedObjects(), 1u);
}

TEST_F(ObjectManagerTest, TypedCreationRefusesAnotherClass)
{
    LoadDatabase();
    EXPECT_EQ(manager->CreateObjectFromFile<Entity>("records/thing.dbr"), nullptr);
    EXPECT_TRUE(engine.Logged("Attempt to CreateObjectFromFile 'records/thing.dbr', requested class Entity, "
                              "object was class CountedThing"));
    // The object is made before its class is compared with the requested one, so a refusal has to
    // queue it for deletion. Otherwise the caller, who gets null, would leave it registered with
    // no owner.
    EXPECT_EQ(manager->GetNumDeletedObjects(), 1u);
    EXPECT_EQ(manager->GetNumObjects(), 0u);

    Entity* entity = manager->CreateObjectFromFile<Entity>("records/entity.dbr");
    ASSERT_NE(entity, nullptr);
    // A derived class satisfies the request: asking for Entity accepts a CountedEntity, and the
    // object keeps its own class.
    EXPECT_EQ(&entity->GetRTTIClassInfo(), &CountedEntity::GetStaticClassInfo());
    EXPECT_NE(manager->CreateObjectFromFile<Object>("records/thing.dbr"), nullptr);
}

// A record names another record in one of its fields; the object it
// describes is made through the manager.
TEST_F(ObjectManagerTest, RecordFieldsCreateTheObjectsTheyName)
{
    LoadDatabase();
    LoadTable fields;
    // Each line is a field name, its value and a closing comma. The three fields name a usable
    // record, nothing at all, and a record whose class is not registered.
    std::string const text = "spawn,records/thing.dbr,\nempty,,\nbroken,records/unknown.dbr,\n";
    BasicTextParser<char> parser(text.c_str(), text.size());
    fields.Deserialize(parser);

    auto* thing = RegistryCast<CountedThing>(fields.CreateObjectFromProperty("spawn"));
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(thing->value, 7);
    EXPECT_EQ(manager->GetObject(thing->GetObjectId()), thing);

    EXPECT_EQ(fields.CreateObjectFromProperty("empty"), nullptr);
    EXPECT_EQ(fields.CreateObjectFromProperty("missing"), nullptr);
    EXPECT_EQ(fields.CreateObjectFromProperty("broken"), nullptr);
    EXPECT_NE(fields.CreateObjectFromFile("records/other.dbr"), nullptr);
    EXPECT_EQ(fields.CreateObjectFromFile(nullptr), nullptr);
    // Just the two successful creations are registered; the calls that returned null left nothing
    // behind.
    EXPECT_EQ(manager->GetNumObjects(), 2u);
}

TEST_F(ObjectManagerTest, FailedCreationsAndTheirMessages)
{
    LoadDatabase();
    EXPECT_EQ(manager->CreateObjectFromFile("", 0, true), nullptr);
    EXPECT_TRUE(engine.Messages().empty());

    EXPECT_EQ(manager->CreateObjectFromFile("records/unknown.dbr", 0, true), nullptr);
    EXPECT_TRUE(engine.Logged("Unable to spawn object \"records/unknown.dbr\" from class name \"NoSuchClass\"."));
    EXPECT_EQ(manager->CreateObjectFromFilePartial("records/unknown.dbr"), nullptr);
    // The partial path names only the class in its message, while the full path above names the
    // record as well.
    EXPECT_TRUE(engine.Logged("Unable to spawn object \"NoSuchClass\"."));

    // Cleared so that the check below covers just the next two failures, which are silent: a
    // record with no Class field, and an unknown class asked for directly.
    engine.ClearMessages();
    EXPECT_EQ(manager->CreateObjectFromFile("records/classless.dbr", 0, true), nullptr);
    EXPECT_EQ(manager->CreateObject("NoSuchClass"), nullptr);
    EXPECT_TRUE(engine.Messages().empty());
    EXPECT_EQ(manager->GetNumObjects(), 0u);
}

TEST_F(ObjectManagerTest, MissingRecordGivesTheCachedEmptyTableAndNoObject)
{
    LoadDatabase();
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(manager->CreateObjectFromFile("records/missing.dbr", 0, true), nullptr);
    // Three attempts but one message, because the empty table is cached after the first failure
    // and answers the later ones.
    EXPECT_EQ(engine.CountLogged("TableDepot::Unable to open file (records/missing.dbr)"), 1u);
    LoadTable const& cached = manager->GetLoadTable("records/missing.dbr");
    // The name is normalised before the cache lookup, so another spelling gives the very same
    // table; hence the comparison of addresses.
    EXPECT_EQ(manager->LoadTableFile("RECORDS\\missing.dbr"), &cached);
    EXPECT_STREQ(cached.GetValue("Class", "none"), "none");
    EXPECT_EQ(manager->GetNumObjects(), 0u);
}

TEST_F(ObjectManagerTest, DestroyingOneOfTwoSameNamedObjectsKeepsTheOthersNameEntry)
{
    LoadDatabase();
    Object* first = manager->CreateObjectFromFile("records/thing.dbr", 0, true);
    Object* second = manager->CreateObjectFromFile("records/thing.dbr", 0, true);
    uint32_t const hash = first->GetObjectNameHash();
    // Two objects share this hash but the index holds one of them, the first registered.
    // Destroying the other must therefore check whose entry it is before removing it, or first
    // could no longer be found by name.
    EXPECT_EQ(manager->GetObjectByNameHash(hash), first);

    manager->DestroyObjectEx(second, __FILE__, __LINE__);
    EXPECT_EQ(manager->GetObjectByNameHash(hash), first);
    manager->DestroyObjectEx(first, __FILE__, __LINE__);
    EXPECT_EQ(manager->GetObjectByNameHash(hash), nullptr);
}

TEST_F(ObjectManagerTest, DestroyingAnEntityQueuesItsAttachmentsAndLeavesTheUniqueIdMap)
{
    auto* parent = RegistryCast<CountedEntity>(manager->CreateObject("CountedEntity"));
    auto* child = RegistryCast<CountedEntity>(manager->CreateObject("CountedEntity"));
    auto* grandchild = RegistryCast<CountedEntity>(manager->CreateObject("CountedEntity"));
    auto* gone = RegistryCast<CountedEntity>(manager->CreateObject("CountedEntity"));
    ASSERT_TRUE(parent && child && grandchild && gone);
    parent->AttachForTest(gone);
    parent->AttachForTest(child);
    child->AttachForTest(grandchild);
    manager->DestroyObjectEx(gone, __FILE__, __LINE__); // its slot now finds nothing
    UniqueId const id{1, 2, 3, 4};
    parent->SetUniqueID(id, true);
    ASSERT_EQ(UniqueIdMap::Get()->GetEntity(id), parent);

    manager->DestroyObjectEx(parent, __FILE__, __LINE__);
    // OnDestroy runs inside DestroyObjectEx, well before the destructor. That call also clears the
    // unique id entry and queues the attachments, so all of it shows without a sweep.
    EXPECT_EQ(parent->destroyCalls, 1);
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), nullptr);
    EXPECT_TRUE(manager->IsObjectOnDeletedList(child));
    EXPECT_TRUE(manager->IsObjectOnDeletedList(grandchild));
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(child->destroyCalls, 1);
    // The attachment slots are kept and not compacted. Slot 1 belonged to child, which is queued
    // and no longer found, so it gives null while the count stays at 2.
    EXPECT_EQ(parent->GetNumAttachedEntities(), 2);
    EXPECT_EQ(parent->GetAttachedEntity(1), nullptr);
    // Gone was queued by hand; parent brought child with it, and child brought grandchild.
    EXPECT_EQ(manager->GetNumDeletedObjects(), 4u);
}

TEST_F(ObjectManagerTest, DebugStatisticsAndMessages)
{
    LoadDatabase();
    manager->EnableDebugging(true);
    Object* thing = manager->CreateObjectFromFile("records/thing.dbr", 0, true);
    EXPECT_TRUE(engine.Logged("Creating object from file 'records/thing.dbr'"));
    EXPECT_TRUE(engine.Logged("Spawned object 1"));
    manager->DestroyObjectEx(thing, "caller.cpp", 12);
    EXPECT_TRUE(engine.Logged("Destroying object 'records/thing.dbr' id=1 from caller.cpp:12"));

    // The figures are reported before the sweep deletes anything, so the object about to go still
    // counts as awaiting deletion. The limit of 20 is the floor of the automatic batch.
    manager->DestroyPendingObjects(0);
    std::vector<std::string> const expected = {"0 objects", "0 cached objects", "1 objects awaiting deletion",
                                               "1 ids awaiting deletion", "20 objects max per frame destroyed"};
    EXPECT_EQ(engine.StatisticLines(), expected);
    engine.ClearMessages();
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    // A full sweep has no limit per frame, so that line is left out and four remain.
    EXPECT_EQ(engine.StatisticLines().size(), 4u);
}

TEST_F(ObjectManagerTest, LeakReportAndObjectList)
{
    LoadDatabase();
    manager->CacheObjectEx("records/thing.dbr", __FILE__, __LINE__);
    CountedThing* zed = NewThing();
    zed->SetObjectName("zed");
    CountedThing* pending = NewThing();
    manager->DestroyObjectEx(pending, __FILE__, __LINE__);

    manager->LogLeakedObjects();
    EXPECT_TRUE(engine.Logged("1 objects remaining in cache:"));
    EXPECT_TRUE(engine.Logged("[0] \"records/thing.dbr\", 1 references"));
    // The cached object counts as unreleased too, so the two are it and zed. The queued object
    // appears only in the list of those waiting to be deleted.
    EXPECT_TRUE(engine.Logged("2 unreleased objects:"));
    EXPECT_TRUE(engine.Logged("1 objects waiting to be deleted:"));
    EXPECT_TRUE(engine.Logged(": zed"));

    GAME::Test::TempDir folder;
    std::filesystem::path const previous = std::filesystem::current_path();
    // The lists are written under fixed names in the current directory, so the test moves into its
    // own folder for the two calls and goes back before checking anything.
    std::filesystem::current_path(folder.Path());
    manager->DumpObjectList();
    manager->DumpDetailedObjectList();
    std::filesystem::current_path(previous);

    std::ifstream objects(folder.File("objects.txt"));
    std::string text((std::istreambuf_iterator<char>(objects)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "records/thing.dbr\nzed\n");
    std::ifstream detailed(folder.File("detailedObjects.txt"));
    std::string details((std::istreambuf_iterator<char>(detailed)), std::istreambuf_iterator<char>());
    // Ids follow creation in a new manager: the cached object took 1, so zed has 2.
    EXPECT_NE(details.find("id: 2, zed\n"), std::string::npos);
    manager->Release("records/thing.dbr");
}

// Working in a folder every account may write, another account's links at
// the object lists' names, leading to a file of the player's, are not
// followed.
TEST_F(ObjectManagerTest, AnotherAccountsLinkAtAnObjectListsNameIsNotFollowed)
{
    NewThing()->SetObjectName("zed");
    GAME::Test::TempDir folder;
    GAME::Test::StrangersFolder shared(folder.Path().string());
    for (char const* name : {"objects.txt", "detailedObjects.txt"}) {
        ASSERT_TRUE(shared.LinkToPlayersFile(shared.File(name)));
    }
    {
        GAME::Test::WorkingFolder const working(shared.Path());
        manager->DumpObjectList();
        manager->DumpDetailedObjectList();
    }
    EXPECT_TRUE(shared.PlayersFilesAreAsTheyWere());
    // Each refused in one line, the file calls' own with the reason.
    EXPECT_EQ(engine.CountLogged("objects.txt"), 1u);
    // The capital O keeps this name from also matching the search for objects.txt, so each count
    // stands for one file.
    EXPECT_EQ(engine.CountLogged("detailedObjects.txt"), 1u);
}

TEST_F(ObjectManagerTest, ThreadsCreatingAtOnceGetDistinctIds)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    // Sized before the threads start, so the outer vector never moves and each thread appends only
    // to its own list without a lock.
    std::vector<std::vector<uint32_t>> ids(kThreads);
    std::atomic<bool> stop{false};
    // Reads the count for as long as objects are being added, so that lookups and insertions
    // overlap. The number itself is not checked here.
    std::thread counter([&] {
        while (!stop)
            (void)manager->GetNumObjects();
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                ids[t].push_back(NewThing()->GetObjectId());
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Set only after the creating threads have been joined, so the reader runs alongside them to
    // the end.
    stop = true;
    counter.join();
    std::set<uint32_t> distinct;
    for (auto const& list : ids)
        distinct.insert(list.begin(), list.end());
    // A set drops repeats, so any id given out twice would bring the size below 4 * 500 = 2000.
    EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kPerThread));
    EXPECT_EQ(manager->GetNumObjects(), static_cast<unsigned>(kThreads * kPerThread));
}

} // namespace
} // namespace GAME
