/*
 * Checks the entity base class on real objects made by name through the object manager, with a
 * test engine that records log messages. Carrier is the probe: an Entity subclass that notes its
 * update steps, collisions and physics system, so a test can drive an entity and read back what
 * reached it. The tests cover ids, attachments, updates, script hooks, physics, obstacles, saving
 * and replication. Destroying an object and changing the simulation both take effect late, so
 * tests that check the outcome first flush pending objects or step a physics frame. Regions,
 * levels and worlds are built per test, and each fixture starts from a fresh object manager.
 */
#include "engine/EngineAccess.h"
#include "world/Entity.h"

#include "core/ObjectManager.h"
#include "core/UniqueId.h"
#include "core/UniqueIdMap.h"
#include "core/BasicTextParser.h"
#include "core/BinaryReader.h"
#include "core/BinaryWriter.h"
#include "core/Singleton.h"
#include "core/WorldCoords.h"
#include "engine/LuaManager.h"
#include "navigation/NavManager.h"
#include "network/NetPacketBuffer.h"
#include "network/SpawnActorPacket.h"
#include "physics/PhysicsEngine2.h"
#include "physics/PhysicsSystem2.h"
#include "tests/support/PhysicsOwners.h"
#include "world/CollisionData.h"
#include "resources/LoadTable.h"
#include "tests/support/LevelFixture.h"
#include "tests/support/LuaFixture.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/RegionFixture.h"
#include "tests/support/TextRecordTable.h"
#include "tests/support/TextRecordWriter.h"
#include "world/Level.h"
#include "world/Region.h"
#include "world/World.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace GAME {
namespace {

using GAME::Test::LuaFixture;

// Exposes the bookkeeping half of attaching, which the placement code builds
// on.
class Carrier : public Entity
{
    RTTI_DECLARE_CLASS(Carrier)

public:
    void AttachForTest(Entity* child) { Attach(child, Coords::Identity(), "hand", true, false); }
    void Place(WorldCoords const& coords) { SetCoords(coords); }
    void SetBounds(ABBox const& box) { SetRegionBoundingBox(box, false); }
    void CollisionCallback(CollisionData const& data) override { collisions.push_back(data); }
    // Keeps the system's pointer and then lets Entity do its own work, so a test can reach the
    // rigid body after a step, even when that step ended the entity's part in the simulation.
    void PhysicsUpdate(PhysicsSystem2* system) override
    {
        physicsSystem = system;
        Entity::PhysicsUpdate(system);
    }

    // Copies in order of arrival, so index 0 is the first contact.
    std::vector<CollisionData> collisions;
    PhysicsSystem2* physicsSystem = nullptr;

    // What the calls of one frame were, in order.
    std::string calls;
    // A balance, not a total: each create adds one and each remove takes one away. A second create
    // without a remove would show as 2, and a stray remove as -1.
    int pathObstacles = 0;
    // Borrowed from the test, and null when no script trace is wanted. The fixture is a local of
    // the test, so the pointer must be cleared before that local goes away.
    LuaFixture* lua = nullptr;

protected:
    // Notes the step after the base has run, as UpdateSelf does too, so the letters follow the
    // order in which the base steps finished.
    void InitialUpdate() override
    {
        Entity::InitialUpdate();
        Note("I");
    }
    void UpdateSelf(int dt) override
    {
        Entity::UpdateSelf(dt);
        Note("S");
    }
    void CreatePathObstacles() override { ++pathObstacles; }
    void RemovePathObstacles() override { --pathObstacles; }

private:
    // Into the same trace the script hook writes, so the order across both is
    // seen.
    void Note(char const* step)
    {
        // The member string is written with or without a script. With one, step "I" runs trace =
        // (trace or '') .. 'I', where the "or" covers the first call, when trace is still nil. The
        // step is pasted between single quotes, so it must not contain one.
        calls += step;
        if (lua != nullptr)
            lua->Run(std::string("trace = (trace or '') .. '") + step + "'");
    }
};

RTTI_DEFINE_CLASS(Carrier, Entity)

struct CarrierRegistration
{
    // Runs during static initialisation, before a test starts, so that CreateObject("Carrier") can
    // find the class by name.
    CarrierRegistration() { Carrier::GetStaticClassInfo().Register("Carrier"); }
} const s_carrierRegistration;

class EntityTest : public ::testing::Test
{
protected:
    // Throws away the manager an earlier test may have left behind; the next Get() starts a new
    // one.
    void SetUp() override { ObjectManager::Destroy(); }
    void TearDown() override
    {
        // The order matters. Objects waiting for destruction go first, while their manager still
        // exists, and the id map goes last because a dying entity removes its own entry from it.
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        ObjectManager::Destroy();
        UniqueIdMap::Destroy();
    }

    // Gives the east region a loaded level, so entities can be placed and
    // moved in it. An empty level is flat, and so is its region's box: a
    // marker 1000 high, returned for removal, makes room to fall.
    Carrier* LoadEastLevel(GAME::Test::TwoRegionWorld& world)
    {
        // Handed to the region by SetLevel below; the tests do not delete it themselves.
        auto* level = new Level(world.east);
        level->NewSpace(Vec2(512, 512));
        level->PostLoad(false);
        world.east->SetLevel(level);
        Carrier* marker = NewCarrier();
        // The box is a centre and half sizes: 500 around height 0 spans -500 to 500. The falling
        // tests rely on -500 as the lower edge of the region.
        marker->SetBounds(ABBox(Vec3(), Vec3(1, 500, 1)));
        level->AddEntity(marker, Coords::Identity());
        // Must follow AddEntity, because the region's box only grows once the marker is in the
        // level.
        world.east->UpdateBoundingBox();
        return marker;
    }
    // Takes the entity out of the world before destroying it, so the world does not keep hold of
    // an object that is about to go. The world is the current one, so the test's world object must
    // still be alive.
    void RemoveFromWorld(Entity* entity)
    {
        CurrentWorld()->RemoveEntity(entity, false);
        Destroy(entity);
    }

    Entity* NewEntity() { return RegistryCast<Entity>(ObjectManager::Get()->CreateObject("Entity")); }
    Carrier* NewCarrier() { return RegistryCast<Carrier>(ObjectManager::Get()->CreateObject("Carrier")); }
    void Destroy(Entity* entity) { ObjectManager::Get()->DestroyObjectEx(entity, __FILE__, __LINE__); }

    // Built with the fixture, before SetUp, and destroyed after TearDown, so the entities flushed
    // there still have an engine around them.
    GAME::Test::RecordingEngine engine;
};

TEST_F(EntityTest, IsRegisteredUnderObjectAndCreatedByExactName)
{
    RTTI_ClassInfo const& info = Entity::GetStaticClassInfo();
    EXPECT_STREQ(info.GetName(), "Entity");
    EXPECT_EQ(info.GetParent(), &Object::GetStaticClassInfo());
    // The lookup starts at the parent class and respects case: a small first letter is enough to
    // find nothing.
    EXPECT_EQ(Object::GetStaticClassInfo().CreateByName("entity"), nullptr);

    Entity* entity = NewEntity();
    ASSERT_NE(entity, nullptr);
    EXPECT_EQ(&entity->GetRTTIClassInfo(), &info);
    Destroy(entity);
}

TEST_F(EntityTest, GetUniqueIDCreatesAndRegistersOnce)
{
    Entity* entity = NewEntity();
    EXPECT_FALSE(entity->HasUniqueID());
    // This read is what creates the id and puts it in the map. HasUniqueID only looks, which is
    // why it could be asked first without changing the answer.
    UniqueId const id = entity->GetUniqueID();
    EXPECT_TRUE(entity->HasUniqueID());
    EXPECT_EQ(entity->GetUniqueID(), id);
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), entity);
    // The record name, the id, and four bytes per unit of the punctuation record name.
    EXPECT_EQ(entity->CalculateAllocatedMemory(), std::string().capacity() + 4u + 4u * std::string().capacity());

    // Clears the id and its map entry together, so the old id no longer leads to the entity.
    entity->RemoveUniqueID();
    EXPECT_FALSE(entity->HasUniqueID());
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), nullptr);
    Destroy(entity);
}

TEST_F(EntityTest, SetUniqueIDRegistersOnlyWhenAsked)
{
    Entity* entity = NewEntity();
    UniqueId const id{5, 6, 7, 8};
    entity->SetUniqueID(id, false);
    EXPECT_EQ(entity->GetUniqueID(), id);
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), nullptr);
    // Setting the same id again is not a no-op: with true it adds the map entry that the first
    // call left out.
    entity->SetUniqueID(id, true);
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), entity);

    Entity* plain = NewEntity();
    // This entity has no id to remove, so the call must leave the map, and the other entity's
    // entry in it, as they were.
    plain->RemoveUniqueID();
    EXPECT_FALSE(plain->HasUniqueID());
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), entity);
    Destroy(entity);
    Destroy(plain);
}

TEST_F(EntityTest, PreLoadRestsAfterRunningAndReachesAttachments)
{
    Carrier* carrier = NewCarrier();
    Entity* child = NewEntity();
    carrier->AttachForTest(child);
    // True means the preload ran, false that it was skipped because the entity is still resting
    // from the last one.
    EXPECT_TRUE(carrier->PreLoad(true));
    EXPECT_FALSE(carrier->PreLoad(true));
    // The child was preloaded through its carrier, so it rests too.
    EXPECT_FALSE(child->PreLoad(true));
    Destroy(carrier);
}

TEST_F(EntityTest, DetachKeepsAnEmptySlot)
{
    Carrier* carrier = NewCarrier();
    Entity* child = NewEntity();
    Entity* other = NewEntity();
    carrier->AttachForTest(child);
    carrier->AttachForTest(child); // already attached: refused
    carrier->AttachForTest(other);
    ASSERT_EQ(carrier->GetNumAttachedEntities(), 2);
    EXPECT_EQ(carrier->GetAttachedEntity(0), child);
    EXPECT_EQ(child->GetParent(), carrier);

    // Only empties slot 0. The other child keeps index 1 and the count stays at 2, so a loop over
    // the attachments must expect null entries.
    carrier->Detach(child);
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(carrier->GetNumAttachedEntities(), 2);
    EXPECT_EQ(carrier->GetAttachedEntity(0), nullptr);
    EXPECT_EQ(carrier->GetAttachedEntity(1), other);
    // With two slots, 2 is the first index past the end and -1 lies before the start; both give
    // null, just like an empty slot.
    EXPECT_EQ(carrier->GetAttachedEntity(2), nullptr);
    EXPECT_EQ(carrier->GetAttachedEntity(-1), nullptr);

    // An attached entity that died is no longer found.
    Destroy(other);
    EXPECT_EQ(carrier->GetAttachedEntity(1), nullptr);
    Destroy(carrier);
    Destroy(child);
}

using Record = GAME::Test::TextRecordTable;

TEST_F(EntityTest, ReplacingAnIdDropsTheOldEntryOnlyWhenItIsThisEntitys)
{
    Entity* entity = NewEntity();
    Entity* other = NewEntity();
    UniqueId const first{1, 2, 3, 4};
    UniqueId const second{9, 9, 9, 9};
    entity->SetUniqueID(first, true);
    // The entity owns the entry under the first id, so that entry goes as the second is
    // registered. An entity is never left findable under an id it has given up.
    entity->SetUniqueID(second, true);
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(first), nullptr);
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(second), entity);

    // Another entity's entry under the same id stays.
    other->SetUniqueID(second, false);
    // The other entity gives up the second id here. If the old entry were dropped by id alone,
    // this would unregister the entity that really holds it, so the entry's owner has to be
    // compared first.
    other->SetUniqueID(first, false);
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(second), entity);

    // Called directly to show that this step by itself takes the entry out of the map, ahead of
    // the object's real destruction.
    entity->OnDestroy();
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(second), nullptr);
    Destroy(entity);
    Destroy(other);
}

TEST_F(EntityTest, FirstUpdateRunsInitialUpdateSelfThenHookWithObjectId)
{
    LuaFixture lua;
    ASSERT_TRUE(lua.Run("Hooks = { init = function(id) trace = (trace or '') .. 'H' .. id end }"));
    Record const record(GAME::Test::TextRecordWriter().Field("onInitialUpdate", "Hooks.init"));
    Carrier* carrier = NewCarrier();
    carrier->lua = &lua;
    carrier->Load(record.Table());

    // The first update runs InitialUpdate (I), then UpdateSelf (S), then the script hook, which
    // adds H and the object id it was given. For an object with id 7 the script's trace would read
    // ISH7.
    carrier->Update(16);
    EXPECT_EQ(lua.Text("trace"), "ISH" + std::to_string(carrier->GetObjectId()));
    EXPECT_TRUE(carrier->HasDoneInitialUpdate());
    carrier->Update(16);
    // The hook writes only to the script's trace, so two updates leave I, S and S here:
    // InitialUpdate ran once and UpdateSelf twice.
    EXPECT_EQ(carrier->calls, "ISS");
    EXPECT_EQ(carrier->GetNumUpdates(), 2u);
    // The carrier may stay pending until TearDown, after the local script fixture is gone, so the
    // pointer must not be left behind.
    carrier->lua = nullptr;
    Destroy(carrier);
}

TEST_F(EntityTest, PreLoadRestsOneSecondOfUpdates)
{
    Entity* entity = NewEntity();
    EXPECT_TRUE(entity->PreLoad(false));
    // The rest lasts until 1000 has been added up from the updates: 999 is still too early, and
    // one more makes it 1000. The refused call in between does not restart the wait.
    entity->Update(999);
    EXPECT_FALSE(entity->PreLoad(false));
    entity->Update(1);
    EXPECT_TRUE(entity->PreLoad(false));
    Destroy(entity);
}

TEST_F(EntityTest, EditorModeLoadReadsNeitherKey)
{
    LuaFixture lua;
    Record const record(GAME::Test::TextRecordWriter()
                            .Field("onAddToWorld", "Hooks.add")
                            .Field("useBoundingBoxesForDynamicObstacles", "1"));
    ASSERT_TRUE(lua.Run("Hooks = { add = function(id) added = id end }"));
    // The editor pass has to come first. Once the game pass has run the hook, the script global
    // stays set, and a later check that it is nil would fail.
    for (bool const editor : {true, false}) {
        lua.Engine().SetEditorMode(editor);
        Entity* entity = NewEntity();
        entity->Load(record.Table());
        EXPECT_EQ(entity->GetUseBoundingBoxesForDynamicObstacles(), !editor);
        entity->OnAddToWorld();
        EXPECT_EQ(lua.IsNil("added"), editor);
        Destroy(entity);
    }
    lua.Engine().SetEditorMode(false);
}

struct VisibilityCase
{
    uint32_t value;
    bool visible;
};

TEST_F(EntityTest, VisibilityTable)
{
    // Only the lowest bit decides whether the entity itself is visible: 2 has it clear and counts
    // as not visible, while 3 has it set.
    VisibilityCase const cases[] = {{0, false}, {1, true}, {2, false}, {3, true}};
    Entity* entity = NewEntity();
    EXPECT_EQ(entity->GetVisibility(), VISIBILITY_ALL);
    for (VisibilityCase const& test : cases) {
        // The cast selects the form that takes a Visibility. A plain number does not convert to an
        // enum and would end up in the on/off form used further down, where 2 would just mean on.
        entity->SetVisibility(static_cast<Visibility>(test.value));
        EXPECT_EQ(entity->IsVisible(), test.visible) << test.value;
    }
    // The on/off form knows two results only: on sets all the visibility bits and off clears them,
    // whatever was set before.
    entity->SetVisibility(true);
    EXPECT_EQ(entity->GetVisibility(), VISIBILITY_ALL);
    entity->SetVisibility(false);
    EXPECT_EQ(entity->GetVisibility(), VISIBILITY_HIDDEN);
    Destroy(entity);
}

TEST_F(EntityTest, NullAttachmentIsLoggedAndParentedChildRefused)
{
    Carrier* first = NewCarrier();
    Carrier* second = NewCarrier();
    Entity* child = NewEntity();
    // Drops messages logged during setup, so the count below belongs to the null attachment alone.
    engine.ClearMessages();
    first->Attach(nullptr, Coords::Identity(), "hand", false, false);
    EXPECT_EQ(engine.CountLogged("NULL entity attachment detected."), 1u);
    EXPECT_EQ(first->GetNumAttachedEntities(), 0);

    first->AttachForTest(child);
    // An entity has one parent at a time. The second carrier is refused rather than taking the
    // child over, so moving a child needs a Detach first.
    second->AttachForTest(child);
    EXPECT_EQ(child->GetParent(), first);
    EXPECT_EQ(second->GetNumAttachedEntities(), 0);
    Destroy(first);
    Destroy(second);
    Destroy(child);
}

TEST_F(EntityTest, DetachedSlotCountsUntilUpdateThenLastEntryFillsIt)
{
    GAME::Test::TwoRegionWorld world;
    Carrier* carrier = NewCarrier();
    carrier->Place(WorldCoords(world.west));
    Entity* a = NewEntity();
    Entity* b = NewEntity();
    Entity* c = NewEntity();
    for (Entity* child : {a, b, c})
        carrier->AttachForTest(child);
    carrier->Detach(a);
    EXPECT_EQ(a->GetAttachPoint(), Name::noName);
    EXPECT_EQ(carrier->GetNumAttachedEntities(), 3);
    // Empty slots are closed here, not in Detach. From (a, b, c) the detach leaves (null, b, c),
    // and the update moves the last entry into the gap, giving (c, b). Attachment order therefore
    // changes, and an index must not be kept across an update. A time step of 0 is enough.
    carrier->Update(0);
    ASSERT_EQ(carrier->GetNumAttachedEntities(), 2);
    EXPECT_EQ(carrier->GetAttachedEntity(0), c);
    EXPECT_EQ(carrier->GetAttachedEntity(1), b);
    // The attachments were updated through their carrier.
    EXPECT_EQ(b->GetNumUpdates(), 1u);
    Destroy(carrier);
    for (Entity* child : {a, b, c})
        Destroy(child);
}

TEST_F(EntityTest, StationaryAttachmentKeepsItsWorldOrientation)
{
    GAME::Test::TwoRegionWorld world;
    Carrier* carrier = NewCarrier();
    Entity* child = NewEntity();
    carrier->AttachForTest(child);
    child->SetStationaryAttachment(true);
    for (float const angle : {0.3f, 1.2f, -2.0f}) {
        Coords frame = Coords::Rotation(Vec3(0.0f, 1.0f, 0.0f), angle);
        frame.origin = Vec3(10.0f, 2.0f, -4.0f);
        carrier->Place(WorldCoords(world.west, frame));
        carrier->Update(0);
        Coords const seen = child->GetCoords().GetRegionCoords();
        // The child was attached with an identity offset, so normally it would turn with its
        // carrier and X.x would be the cosine of the angle, about 0.96 for 0.3. Staying at 1 shows
        // that the turn is cancelled, while the origin still follows the carrier to x = 10.
        EXPECT_NEAR(seen.X.x, 1.0f, 1e-5f) << angle;
        EXPECT_NEAR(seen.Y.y, 1.0f, 1e-5f) << angle;
        EXPECT_NEAR(seen.Z.z, 1.0f, 1e-5f) << angle;
        EXPECT_NEAR(seen.origin.x, 10.0f, 1e-4f) << angle;
    }
    Destroy(carrier);
    Destroy(child);
}

TEST_F(EntityTest, FailedPunctuationRecordIsNotRetried)
{
    Entity* entity = NewEntity();
    engine.ClearMessages();
    entity->AttachPunctuation("records/missing.dbr");
    // How many messages one failure logs is left open; there must be at least one. The later calls
    // are compared with this number, so any new attempt that logs would show.
    size_t const tries = engine.CountLogged("missing.dbr");
    EXPECT_GT(tries, 0u);
    entity->AttachPunctuation("records/missing.dbr");
    EXPECT_EQ(engine.CountLogged("missing.dbr"), tries);
    EXPECT_EQ(entity->GetPunctuation(), nullptr);
    entity->AttachPunctuation(nullptr);
    EXPECT_EQ(engine.CountLogged("missing.dbr"), tries);
    Destroy(entity);
}

// A physics owner that is not an entity.
class Crate final : public IPhysics2
{
public:
    bool PhysicsSetup(PhysicsSystem2*) override { return false; }
    void PhysicsPost(PhysicsSystem2*) override {}
    void PhysicsUpdate(PhysicsSystem2*) override {}
    bool PhysicsTest(PhysicsSystem2*, PhysicsObject2*) override { return true; }
    void PhysicsCollision(PhysicsSystem2*, PhysicsCollision2 const&) override {}
};

struct PhysicsTestCase
{
    char const* name;
    // Owners as indexes: 0 none, 1 the first entity, 2 the second, 3 a third.
    int firstOwner;
    int secondOwner;
    bool collide;
};

TEST_F(EntityTest, PhysicsTestTable)
{
    // Two entities do not collide when their owner ids are equal, and 0 with 0 counts as equal, or
    // when either one owns the other. In the last row the ids differ and the owner is a third
    // entity, so the test lets them collide.
    PhysicsTestCase const cases[] = {
        {"no owners", 0, 0, false},
        {"same owner", 3, 3, false},
        {"second owned by first", 0, 1, false},
        {"first owned by second", 2, 0, false},
        {"different owners", 3, 0, true},
    };
    Entity* first = NewEntity();
    Entity* second = NewEntity();
    Entity* third = NewEntity();
    // Owners are stored as object ids, with 0 for none. The array must stay in the order of the
    // indexes described in PhysicsTestCase, so that 3 gives the id of the third entity.
    auto const ownerId = [&](int index) -> uint32_t {
        Entity* const owners[] = {nullptr, first, second, third};
        return owners[index] != nullptr ? owners[index]->GetObjectId() : 0u;
    };
    PhysicsObject2 secondObject(second);
    for (PhysicsTestCase const& test : cases) {
        first->SetOwner(ownerId(test.firstOwner));
        second->SetOwner(ownerId(test.secondOwner));
        EXPECT_EQ(first->PhysicsTest(nullptr, &secondObject), test.collide) << test.name;
    }
    // Ownership is only compared between entities. Another kind of owner, or a body without an
    // owner, always collides.
    Crate crate;
    PhysicsObject2 crateObject(&crate);
    EXPECT_TRUE(first->PhysicsTest(nullptr, &crateObject));
    PhysicsObject2 ownerless(nullptr);
    EXPECT_TRUE(first->PhysicsTest(nullptr, &ownerless));
    for (Entity* entity : {first, second, third})
        Destroy(entity);
}

TEST_F(EntityTest, PhysicsSimulationSwitchKeepsOneEntry)
{
    PhysicsEngine2* const physics = engine.MakePhysicsEngine(false);
    Entity* entity = NewEntity();
    entity->SetPhysicsSimulation(PHYSICS_SIMULATION_DYNAMIC);
    entity->SetPhysicsSimulation(PHYSICS_SIMULATION_STATIC);
    EXPECT_TRUE(entity->PhysicsIsSimulated());
    // The first entry's removal and the second's addition are applied by
    // the next frame's end.
    physics->BeginUpdate(16);
    physics->EndUpdate(16);
    // One entry, not two: the switch from dynamic to static replaced the old entry instead of
    // adding another beside it.
    EXPECT_EQ(physics->GetNumObjects(), 1u);
    // The entity reports at once that it is no longer simulated, but the engine's count drops only
    // after the next full frame.
    entity->OnRemoveFromWorld();
    EXPECT_FALSE(entity->PhysicsIsSimulated());
    physics->BeginUpdate(16);
    physics->EndUpdate(16);
    EXPECT_EQ(physics->GetNumObjects(), 0u);
    Destroy(entity);
}

// Runs one whole physics frame. Additions and removals asked for earlier are applied by its end,
// so object counts are read only after a call to this.
void StepPhysics(PhysicsEngine2* physics)
{
    physics->BeginUpdate(17);
    physics->EndUpdate(17);
}

// The body starts at the entity's place in the world's absolute space; its
// landing reaches the entity as collision data back in its region.
TEST_F(EntityTest, PhysicsBodyLandsAndReportsInTheEntitysRegion)
{
    GAME::Test::TwoRegionWorld world;
    Carrier* const marker = LoadEastLevel(world);
    PhysicsEngine2* const physics = world.engine.MakePhysicsEngine(false);
    GAME::Test::RecordingPhysicsOwner ground("ground");
    // Runs when the engine sets up this owner's system, and gives the carrier something to land
    // on.
    ground.setup = [](PhysicsSystem2* system) {
        system->CreateRigidBody(Name::Create("plane"), GAME::Test::MakeGroundPlane());
    };
    physics->AddToSimulation(&ground, true);
    Carrier* carrier = NewCarrier();
    // Starts just above the ground, so the contact comes well within the 60 frames allowed below.
    ASSERT_TRUE(world.world.AddEntity(carrier, WorldCoords(world.east, Coords(Vec3(10, 0.6f, -3))), true));
    // Switched on only once the entity stands in the region, because the body takes its starting
    // place from there.
    carrier->SetPhysicsSimulation(PHYSICS_SIMULATION_DYNAMIC);
    for (int frame = 0; frame < 60 && carrier->collisions.empty(); ++frame)
        StepPhysics(physics);
    ASSERT_FALSE(carrier->collisions.empty());
    CollisionData const& hit = carrier->collisions[0];
    ASSERT_NE(hit.body, nullptr);
    Coords placement;
    hit.body->GetTransform(placement);
    // The body lives in absolute space, where the east region begins at x = 1024: the entity's 10
    // becomes 1034. The collision point further down has been turned back into region space and
    // reads 10 again.
    EXPECT_NEAR(placement.origin.x, 1034.0f, 1e-3f);
    EXPECT_NEAR(placement.origin.z, -3.0f, 1e-3f);
    // A zeroed record rides on the body.
    ASSERT_NE(hit.body->GetUserdata(), nullptr);
    EXPECT_EQ(static_cast<uint8_t const*>(hit.body->GetUserdata())[15], 0);
    EXPECT_EQ(hit.other, nullptr);
    EXPECT_EQ(hit.surface, PHYSICS_SURFACE_NONE);
    EXPECT_EQ(hit.point.GetRegion(), world.east);
    EXPECT_NEAR(hit.point.GetRegionPosition().x, 10.0f, 0.1f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
    carrier->SetPhysicsSimulation(PHYSICS_SIMULATION_NONE);
    StepPhysics(physics);
    // The one object left is the ground; the carrier's entry went with the step above.
    EXPECT_EQ(physics->GetNumObjects(), 1u);
    RemoveFromWorld(carrier);
    RemoveFromWorld(marker);
}

struct PhysicsUpdateCase
{
    char const* name;
    float height;
    Visibility visibility;
    bool server;
    // Frames stepped at most; fewer when the entity leaves the simulation.
    int frames;
    // The body is put to sleep after each step.
    bool asleep;
    bool simulated;
};

// After each step the entity follows its body through the world, back in
// region space, until it is hidden (unless this is the server) or its body
// is out of every region or asleep.
TEST_F(EntityTest, PhysicsUpdateFollowsTheBodyOrLeavesTheSimulation)
{
    // These worlds have no ground, so a body falls freely from its starting height. At -499.9 it
    // is 0.1 above the lower edge of the region and soon drops through it, while from 100 it stays
    // inside for the whole 20 frames.
    PhysicsUpdateCase const cases[] = {
        {"falling", 100, VISIBILITY_ALL, false, 20, false, true},
        {"drawn without attachments", 100, VISIBILITY_SELF, false, 20, false, true},
        {"hidden", 100, VISIBILITY_HIDDEN, false, 1, false, false},
        {"only attachments drawn", 100, VISIBILITY_ATTACHMENTS, false, 1, false, false},
        {"hidden on the server", 100, VISIBILITY_HIDDEN, true, 20, false, true},
        {"falling out of every region", -499.9f, VISIBILITY_ALL, false, 60, false, false},
        {"asleep", 100, VISIBILITY_ALL, false, 2, true, false},
    };
    for (PhysicsUpdateCase const& test : cases) {
        GAME::Test::TwoRegionWorld world;
        Carrier* const marker = LoadEastLevel(world);
        GAME::Test::HostConnectionManager server(0);
        if (test.server)
            world.engine.SetNetworkRole(&server, false);
        PhysicsEngine2* const physics = world.engine.MakePhysicsEngine(false);
        Carrier* carrier = NewCarrier();
        ASSERT_TRUE(world.world.AddEntity(carrier, WorldCoords(world.east, Coords(Vec3(10, test.height, -3))), true));
        carrier->SetVisibility(test.visibility);
        carrier->SetPhysicsSimulation(PHYSICS_SIMULATION_DYNAMIC);
        Vec3 body;
        // Stops as soon as the entity leaves the simulation, so the body's position kept
        // afterwards is the one from that last step.
        for (int frame = 0; frame < test.frames && carrier->PhysicsIsSimulated(); ++frame) {
            StepPhysics(physics);
            ASSERT_NE(carrier->physicsSystem, nullptr) << test.name;
            Coords transform;
            carrier->physicsSystem->GetRigidBody(0)->GetTransform(transform);
            body = transform.origin;
            // The first step ends with the body asleep, and the second finds it that way and takes
            // the entity out. This is why the row needs two frames.
            if (test.asleep)
                carrier->physicsSystem->GetRigidBody(0)->Deactivate();
        }
        EXPECT_EQ(carrier->PhysicsIsSimulated(), test.simulated) << test.name;
        // Leaving also resets the kind of simulation to none, so the entity could be switched to
        // dynamic again later.
        EXPECT_EQ(carrier->GetPhysicsSimulation(),
                  test.simulated ? PHYSICS_SIMULATION_DYNAMIC : PHYSICS_SIMULATION_NONE)
            << test.name;
        WorldCoords const coords = carrier->GetCoords();
        EXPECT_EQ(coords.GetRegion(), world.east) << test.name;
        Vec3 const position = coords.GetRegionCoords().origin;
        EXPECT_NEAR(position.x, 10.0f, 1e-3f) << test.name;
        EXPECT_NEAR(position.z, -3.0f, 1e-3f) << test.name;
        // A body still inside the region must agree with its entity, shifted by 1024 in x. Once
        // the body is below -500 no region holds it, so the entity keeps its last place inside and
        // only the lower bound can be checked.
        if (body.y > -500.0f) {
            // The entity stands where its body was last seen in a region.
            EXPECT_NEAR(position.x + 1024.0f, body.x, 1e-3f) << test.name;
            EXPECT_NEAR(position.y, body.y, 1e-4f) << test.name;
        } else {
            EXPECT_GE(position.y, -500.0f) << test.name;
        }
        // Without this, a body that never moved would pass the comparisons above. It picks out the
        // rows that start at 100 and stay simulated, which must have fallen by more than 0.1.
        if (test.simulated && test.height > 1.0f) {
            EXPECT_LT(position.y, test.height - 0.1f) << test.name;
        }
        RemoveFromWorld(carrier);
        RemoveFromWorld(marker);
        // The engine must let go of the server here: it is declared after the world and so is
        // destroyed before it at the end of the pass.
        world.engine.SetNetworkRole(nullptr, true);
    }
}

// A body still moving after a thousand completed steps is left where it is.
TEST_F(EntityTest, PhysicsUpdateStopsAfterAThousandSteps)
{
    GAME::Test::TwoRegionWorld world;
    Carrier* const marker = LoadEastLevel(world);
    PhysicsEngine2* const physics = world.engine.MakePhysicsEngine(false);
    Carrier* carrier = NewCarrier();
    ASSERT_TRUE(world.world.AddEntity(carrier, WorldCoords(world.east, Coords(Vec3(10, 100, -3))), true));
    carrier->SetPhysicsSimulation(PHYSICS_SIMULATION_DYNAMIC);
    StepPhysics(physics);
    ASSERT_NE(carrier->physicsSystem, nullptr);
    // Raises the count by hand instead of simulating a thousand frames. The step taken with the
    // count at 1000 still keeps the entity, and the one after it lets go. The body is still high
    // in the region then, so neither sleep nor the lower edge can be the cause.
    while (carrier->physicsSystem->GetStepsCompleted() < 1000)
        carrier->physicsSystem->CountStepCompleted();
    StepPhysics(physics);
    EXPECT_TRUE(carrier->PhysicsIsSimulated());
    StepPhysics(physics);
    EXPECT_FALSE(carrier->PhysicsIsSimulated());
    RemoveFromWorld(carrier);
    RemoveFromWorld(marker);
}

// An entity deleted while simulated (never in the world) leaves the
// simulation: the engine would otherwise call back into freed memory.
TEST_F(EntityTest, DeletedEntityLeavesTheSimulation)
{
    PhysicsEngine2* const physics = engine.MakePhysicsEngine(false);
    Entity* entity = NewEntity();
    entity->SetPhysicsSimulation(PHYSICS_SIMULATION_DYNAMIC);
    Destroy(entity);
    // Forces the real deletion now. Otherwise the object could still be pending during the frame
    // below, and a callback into it would go unnoticed.
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    physics->BeginUpdate(17);
    physics->EndUpdate(17);
    EXPECT_EQ(physics->GetNumObjects(), 0u);
}

TEST_F(EntityTest, DynamicObstacleIsAddedOnceOrAsPathObstacles)
{
    GAME::Test::TwoRegionWorld world;
    NavManager* const nav = Singleton<NavManager>::Get();
    // Counts are compared with this starting value, so obstacles already present do not matter.
    size_t const before = nav->GetNumDynamicObstacles();
    Record const boxes(GAME::Test::TextRecordWriter().Field("useBoundingBoxesForDynamicObstacles", "1"));
    for (bool const useBoxes : {false, true}) {
        Carrier* carrier = NewCarrier();
        if (useBoxes)
            carrier->LoadWithoutScripts(boxes.Table());
        carrier->Place(WorldCoords(world.west));
        carrier->SetDynamicObstacle(true);
        carrier->SetDynamicObstacle(true);
        // The second call with true must add nothing. Without boxes the navigation manager gains
        // one obstacle; with them it gains none and CreatePathObstacles runs once instead.
        EXPECT_EQ(nav->GetNumDynamicObstacles(), before + (useBoxes ? 0 : 1)) << useBoxes;
        EXPECT_EQ(carrier->pathObstacles, useBoxes ? 1 : 0);
        carrier->SetDynamicObstacle(false);
        EXPECT_EQ(nav->GetNumDynamicObstacles(), before);
        EXPECT_EQ(carrier->pathObstacles, 0);
        // Destruction removes an obstacle still held.
        carrier->SetDynamicObstacle(true);
        Destroy(carrier);
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        EXPECT_EQ(nav->GetNumDynamicObstacles(), before);
    }
}

// Returns a copy of the saved bytes, since the writer and its buffer are gone once the function
// returns.
std::vector<uint8_t> SaveOf(Entity const& entity)
{
    BinaryWriter writer(0);
    entity.SaveState(writer);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

TEST_F(EntityTest, SavedStateSizesAndRoundTrip)
{
    Entity* entity = NewEntity();
    // Without an id: 4 bytes for the word that says so, 1 for the visibility and 3 times 4 for the
    // flags, 17 in all. An id adds four words, 16 bytes, for the 33 expected below.
    EXPECT_EQ(SaveOf(*entity).size(), 17u);
    // Too large for the single byte that is saved. Only the low byte survives, and 300 - 256 = 44
    // is what the copy reads back.
    entity->SetVisibility(static_cast<Visibility>(300));
    entity->SetSaveState(false); // still true
    entity->SetShouldServerSpawn(true);
    UniqueId const id{11, 12, 13, 14};
    entity->SetUniqueID(id, false);
    std::vector<uint8_t> const block = SaveOf(*entity);
    ASSERT_EQ(block.size(), 33u);

    Entity* copy = NewEntity();
    BinaryReader reader(block.data(), block.size());
    // The prepare pass reads nothing, so the same reader still stands at the start for the full
    // one.
    copy->RestoreState(reader, RESTORATION_PREPARE);
    EXPECT_EQ(reader.GetPosition(), 0u);
    copy->RestoreState(reader, RESTORATION_FULL);
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_FALSE(reader.HasOverrun());
    EXPECT_EQ(copy->GetVisibility(), static_cast<Visibility>(44));
    EXPECT_TRUE(copy->ShouldSaveState());
    EXPECT_TRUE(copy->ShouldServerSpawn(5));
    // Restoring does not register the id.
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), nullptr);
    EXPECT_TRUE(copy->HasUniqueID());
    EXPECT_EQ(copy->GetUniqueID(), id);
    Destroy(entity);
    Destroy(copy);
}

TEST_F(EntityTest, SavedStateFieldByField)
{
    // Blocks written field by field as they are stored: the unique-id word
    // and the id's words last first, the visibility byte, then the save
    // state, dynamic obstacle and server spawn words. Restored, each field
    // lands in its member; saved again, the same bytes come out with every
    // non-zero word written as 1. A word follows each block: the entity
    // takes exactly its own bytes.
    struct Case
    {
        char const* name;
        uint32_t hasId;
        UniqueId id;
        uint8_t visibility;
        uint32_t flags[3]; // save state, dynamic obstacle, server spawn
    };
    Case const cases[] = {
        {"nothing set", 0, {}, 0, {0, 0, 0}},
        {"only save state", 0, {}, VISIBILITY_SELF, {1, 0, 0}},
        {"only dynamic obstacle", 0, {}, VISIBILITY_ATTACHMENTS, {0, 1, 0}},
        {"only server spawn", 0, {}, VISIBILITY_ALL, {0, 0, 1}},
        {"with an id", 1, UniqueId{0x11, 0x22, 0x33, 0x44}, 0xFF, {1, 1, 1}},
        {"any non-zero word is true", 7, UniqueId{5, 6, 7, 8}, VISIBILITY_SELF, {0x100, 0, 0x80000000u}},
    };
    for (Case const& test : cases) {
        // Builds both sides of the check: with false the block as it is read, with true the block
        // expected on saving again. In the last row an id word of 7 goes in and 1 comes out. The
        // flag 0x100 has an empty low byte, so testing one byte instead of the whole word would
        // lose it.
        auto const block = [&](bool normalised) {
            BinaryWriter writer(0);
            writer.WriteUInt32(normalised ? uint32_t(test.hasId != 0) : test.hasId);
            if (test.hasId != 0) {
                for (uint32_t word : {test.id.w3, test.id.w2, test.id.w1, test.id.w0})
                    writer.WriteUInt32(word);
            }
            writer.WriteBytes(&test.visibility, 1);
            for (uint32_t flag : test.flags)
                writer.WriteUInt32(normalised ? uint32_t(flag != 0) : flag);
            return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
        };
        std::vector<uint8_t> stored = block(false);
        size_t const size = stored.size();
        EXPECT_EQ(size, test.hasId != 0 ? 33u : 17u) << test.name;
        for (uint8_t byte : {0xAB, 0xCD, 0xEF, 0x01})
            stored.push_back(byte);

        Entity* entity = NewEntity();
        BinaryReader reader(stored.data(), stored.size());
        entity->RestoreState(reader, RESTORATION_FULL);
        EXPECT_EQ(reader.GetPosition(), size) << test.name;
        EXPECT_FALSE(reader.HasOverrun()) << test.name;
        EXPECT_EQ(entity->HasUniqueID(), test.hasId != 0) << test.name;
        if (test.hasId != 0) {
            EXPECT_EQ(entity->GetUniqueID(), test.id) << test.name;
        }
        EXPECT_EQ(entity->GetVisibility(), static_cast<Visibility>(test.visibility)) << test.name;
        EXPECT_EQ(entity->ShouldSaveState(), test.flags[0] != 0) << test.name;
        EXPECT_EQ(entity->GetDynamicObstacle(), test.flags[1] != 0) << test.name;
        EXPECT_EQ(entity->ShouldServerSpawn(0), test.flags[2] != 0) << test.name;
        EXPECT_EQ(SaveOf(*entity), block(true)) << test.name;
        // Leaves no navigation obstacle to remove: the flag alone came back.
        entity->SetDynamicObstacle(false);
        Destroy(entity);
    }
}

TEST_F(EntityTest, RestoringAnotherIdDropsTheOldEntryOfThisEntity)
{
    UniqueId const registered{1, 2, 3, 4};
    UniqueId const saved{5, 6, 7, 8};
    Entity* source = NewEntity();
    source->SetUniqueID(saved, false);
    std::vector<uint8_t> const block = SaveOf(*source);

    struct
    {
        char const* name;
        UniqueId before;
        bool stillRegistered;
    } const cases[] = {
        {"the same id stays registered", saved, true},
        {"another id leaves the map", registered, false},
    };
    for (auto const& test : cases) {
        Entity* entity = NewEntity();
        // Registered before the restore, so that the map holds an entry which the restored id
        // either keeps or makes stale.
        entity->SetUniqueID(test.before, true);
        BinaryReader reader(block.data(), block.size());
        entity->RestoreState(reader, RESTORATION_FULL);
        EXPECT_EQ(entity->GetUniqueID(), saved) << test.name;
        EXPECT_EQ(UniqueIdMap::Get()->GetEntity(test.before), test.stillRegistered ? entity : nullptr) << test.name;
        if (test.before != saved) {
            EXPECT_EQ(UniqueIdMap::Get()->GetEntity(saved), nullptr) << test.name << ": restoring registers nothing";
        }
        Destroy(entity);
        // Makes the destruction happen within this pass, so the check below sees the map after the
        // entity is really gone.
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        EXPECT_EQ(UniqueIdMap::Get()->GetEntity(test.before), nullptr) << test.name << ": no entry outlives it";
    }
    Destroy(source);
}

TEST_F(EntityTest, TruncatedStateStopsWithoutOverRead)
{
    Entity* source = NewEntity();
    source->SetUniqueID(UniqueId{1, 2, 3, 4}, false);
    source->SetVisibility(VISIBILITY_SELF);
    std::vector<uint8_t> const block = SaveOf(*source);
    // The source has an id, so this tries every length from 0 to 32 of a 33 byte block.
    for (size_t cut = 0; cut < block.size(); ++cut) {
        // Exactly the bytes kept, so ASan sees any read past them.
        std::vector<uint8_t> const part(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(cut));
        Entity* target = NewEntity();
        BinaryReader reader(part.data(), part.size());
        target->RestoreState(reader, RESTORATION_FULL);
        EXPECT_TRUE(reader.HasOverrun()) << cut;
        // A restore takes all or nothing. With 20 bytes or more the whole id is present, and at 32
        // only the last byte is missing, yet the target keeps its defaults: no id and full
        // visibility, not the source's.
        EXPECT_FALSE(target->HasUniqueID()) << cut;
        EXPECT_EQ(target->GetVisibility(), VISIBILITY_ALL) << cut;
        Destroy(target);
    }
    Destroy(source);
}

TEST_F(EntityTest, ReplicatedValuesWaitForApply)
{
    Entity* source = NewEntity();
    source->SetVisibility(VISIBILITY_ATTACHMENTS);
    NetPacketOutBuffer out;
    source->WriteReplicationData(out);
    // Four bytes of visibility followed by one byte for the dynamic obstacle flag, which is the
    // byte changed below.
    ASSERT_EQ(out.GetPayload().size(), 5u);

    Entity* target = NewEntity();
    std::vector<uint8_t> payload = out.GetPayload();
    payload[4] = 0x80; // any non-zero byte sets the flag
    NetPacketInBuffer in(payload.data(), payload.size());
    // Reading only sets the values aside. The entity stays as it was until ApplyReplicationData,
    // so the two calls must come in this order.
    target->ReadReplicationData(in);
    EXPECT_EQ(target->GetVisibility(), VISIBILITY_ALL);
    EXPECT_FALSE(target->GetDynamicObstacle());
    target->ApplyReplicationData();
    EXPECT_EQ(target->GetVisibility(), VISIBILITY_ATTACHMENTS);
    EXPECT_TRUE(target->GetDynamicObstacle());

    // A short payload stages nothing.
    NetPacketInBuffer shortIn(payload.data(), 4);
    Entity* other = NewEntity();
    other->ReadReplicationData(shortIn);
    EXPECT_TRUE(shortIn.IsMalformed());
    // Applying does not ask whether a read succeeded. The untouched staged visibility is hidden,
    // and it replaces the entity's default of fully visible, so a caller has to check the packet
    // before applying.
    other->ApplyReplicationData();
    EXPECT_EQ(other->GetVisibility(), VISIBILITY_HIDDEN);
    for (Entity* entity : {source, target, other})
        Destroy(entity);
}

TEST_F(EntityTest, SpawnPacketCarriesTheObjectId)
{
    Entity* entity = NewEntity();
    // The caller owns the returned packet. The type is asserted before the cast below, because the
    // cast itself checks nothing.
    std::unique_ptr<NetPacket> packet(entity->CreateSpawnNetPacket());
    ASSERT_EQ(packet->GetPacketType(), PACKET_TYPE_SPAWN_ACTOR);
    EXPECT_EQ(static_cast<SpawnActorPacket*>(packet.get())->ActorObjectId.GetObjectId(), entity->GetObjectId());
    Destroy(entity);
}

} // namespace
} // namespace GAME
