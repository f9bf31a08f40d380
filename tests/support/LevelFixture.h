#pragma once

#include "core/Coords.h"
#include "network/ConnectionManager.h"
#include "network/NetworkEntityList.h"
#include "resources/DatabaseArchive.h"
#include "tests/support/QuietNetworkController.h"
#include "tests/support/RecordingEngine.h"
#include "world/Entity.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME {
class Level;
class Region;
class World;
} // namespace GAME

namespace GAME::Test {

// The placed class of the level tests and tools. Its record sets what the
// level asks of it: "saved" (IsSavedByEditor, true), "static" (IsStatic),
// "saveState" (ShouldSaveState), "serverSpawn" (ShouldServerSpawn) and
// "size" (the half extent of its box around its origin, 1). It carries the
// bytes of `extra` as its extra data and counts what happens to it.
class Prop : public Entity
{
    RTTI_DECLARE_CLASS(Prop)

public:
    void Load(LoadTable const& table) override;
    void Read(BinaryReader& reader) override;
    void Write(BinaryWriter& writer) const override;
    bool IsSavedByEditor() const override { return m_saved; }
    bool IsStatic() const override { return m_static; }
    bool PreLoad(bool inView) override;
    void UpdateBoundingBox() override;
    void GetIntersection(Ray const& ray, Intersection& hit, PhysicsSurface filter, bool exact) const override;
    void OnAddToLevel(Level* level) override;
    void OnRemoveFromLevel(Level* level) override;
    void OnAddToWorld() override;
    void OnRemoveFromWorld() override;
    bool IsVisibleForTest() const { return IsVisible(); }
    void SetSize(float size) { m_size = size; }

    std::vector<uint8_t> extra;
    int loads = 0;
    int preloads = 0;
    bool lastPreloadInView = false;
    int addedToLevel = 0;
    int removedFromLevel = 0;
    int addedToWorld = 0;
    int removedFromWorld = 0;
    int updates = 0;

protected:
    void UpdateSelf(int dt) override;

private:
    bool m_saved = true;
    bool m_static = false;
    float m_size = 1.0f;
};

// A prop whose state is saved with its level's state, as its class decides
// before its record is loaded.
class SaverProp : public Prop
{
    RTTI_DECLARE_CLASS(SaverProp)

public:
    SaverProp() { m_saveState = true; }
};

// A prop the server spawns on every client.
class SpawnedProp : public Prop
{
    RTTI_DECLARE_CLASS(SpawnedProp)

public:
    SpawnedProp() { m_shouldServerSpawn = true; }
};

// A host's network controller that keeps what the engine tells it and
// reports the generation the test sets.
class RecordingController : public QuietNetworkController
{
public:
    void EntityAddedToWorld(Entity*, bool accepted) override { added.push_back(accepted); }
    void EntityDropped(unsigned objectId) override { dropped.push_back(objectId); }
    uint32_t GetUpdateGeneration() override { return generation; }

    uint32_t generation = 0;
    std::vector<bool> added;
    std::vector<unsigned> dropped;
};

// A connection manager with the local host id the test gives and a plain
// entity list the test reads.
class HostConnectionManager : public ConnectionManager
{
public:
    explicit HostConnectionManager(int hostId) { m_localHostId.store(hostId); }
    NetworkEntityList* GetNetworkEntityList() const override { return &list; }
    mutable NetworkEntityList list;
};

// Registers the props with the class registry; any number of calls.
void RegisterLevelTestClasses();

// A recording engine with a world, one region ("levels/test.lvl", a cube of
// half size 512 at offset 0) and a database of Prop records:
// "records/level/rock.dbr", "records/level/tree.dbr", "records/level/ghost.dbr"
// (not saved by the editor), "records/level/crate.dbr" (static, size 3),
// "records/level/saver.dbr" (a SaverProp), "records/level/spawned.dbr"
// (a SpawnedProp) and "records/level/plain.dbr" (an Object, no entity).
// The object manager and the unique-id map are emptied on the way out.
class LevelFixture
{
public:
    LevelFixture();
    ~LevelFixture();
    LevelFixture(LevelFixture const&) = delete;
    LevelFixture& operator=(LevelFixture const&) = delete;

    // A new Prop of the record, not placed; null when it cannot be made.
    Prop* NewProp(std::string const& record = "records/level/rock.dbr");
    // Every object the manager holds goes, and the pending deletions run.
    void DestroyAllObjects();

    RecordingEngine engine;
    World& world;
    Region* region = nullptr;

private:
    std::vector<uint8_t> m_databaseBytes;
    DatabaseArchive m_database;
};

} // namespace GAME::Test
